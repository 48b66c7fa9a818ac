// The live tracking map panel: what other panels ask of its map, the saved map
// defaults, floating, the filters set from outside and the hand-over to the
// editor of points and areas.

#include "tracking/maptrackfrme.h"

#include "data/options.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_search.h"
#include "shell/floatingfrm.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace {

amapeditfactory& editfactory()
{
    static amapeditfactory factory;
    return factory;
}

// A user parameter for the server: P-1 the parameter's number, P-2 its elements.
void senduserparameter(int number, const QString& elements)
{
    if (amainformservices* m = mainformservices())
        m->sendnotifymessage(ccfuncrequest, QStringLiteral("USERPARAMDATA"),
                             buildxmlstr({QString::number(number), elements}, QStringLiteral("P")));
}

// The general floating-point form, with "." whatever the locale.
QString floattext(double v) { return QString::number(v, 'g', 15); }

} // namespace

void registermapeditfactory(amapeditfactory factory) { editfactory() = std::move(factory); }

// ---------------------------------------------------------------- forwarded map operations

void Tmaptrackframe::setactivetripfile(const QString& fileid)
{
    try {
        if (wrkmapframe)
            wrkmapframe->factivetripsfile = fileid;
    } catch (const std::exception& e) {
        fault(QStringLiteral("setactivetripfile"), &e);
    }
}

void Tmaptrackframe::clearactivetripfile(const QString& fileid)
{
    try {
        // Only the caller's own file: another panel's active file stays.
        if (wrkmapframe && wrkmapframe->factivetripsfile == fileid)
            wrkmapframe->factivetripsfile.clear();
    } catch (const std::exception& e) {
        fault(QStringLiteral("clearactivetripfile"), &e);
    }
}

void Tmaptrackframe::zoomtotrip(std::int32_t tripno)
{
    try {
        if (wrkmapframe)
            wrkmapframe->zoomtotrip(tripno, false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoomtotrip"), &e);
    }
}

void Tmaptrackframe::zoomtotriplayerextents()
{
    try {
        if (wrkmapframe)
            wrkmapframe->zoomtotriplayerextents();
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoomtotriplayerextents"), &e);
    }
}

void Tmaptrackframe::triggerassetroute(std::uint32_t assetid, const QString& name)
{
    // The map frame has no route start of its own yet: nothing to hand the asset to.
    (void)assetid;
    (void)name;
}

// ---------------------------------------------------------------- filters

void Tmaptrackframe::setorgids(const QString& vorgids)
{
    try {
        if (descposobject)
            descposobject->setorgids(vorgids);
        if (wrkmapframe)
            wrkmapframe->setorgids(vorgids);
    } catch (const std::exception& e) {
        fault(QStringLiteral("setorgids"), &e);
    }
}

void Tmaptrackframe::addclientfilters(std::uint32_t vorgid, const QString& vvpfilters, bool increment)
{
    try {
        if (wrkmapframe)
            wrkmapframe->addclientfilters(vorgid, vvpfilters, increment);
        if (descposobject)
            descposobject->addclientfilters(vorgid, vvpfilters, increment);
    } catch (const std::exception& e) {
        fault(QStringLiteral("addclientfilters"), &e);
    }
}

void Tmaptrackframe::delclientfilters(std::uint32_t vorgid, const QString& vvpfilters)
{
    try {
        if (wrkmapframe)
            wrkmapframe->delclientfilters(vorgid, vvpfilters);
        if (descposobject)
            descposobject->delclientfilters(vorgid, vvpfilters);
    } catch (const std::exception& e) {
        fault(QStringLiteral("delclientfilters"), &e);
    }
}

void Tmaptrackframe::clearclientfilters()
{
    try {
        if (wrkmapframe)
            wrkmapframe->clearclientfilters();
        if (descposobject)
            descposobject->clearclientfilters();
    } catch (const std::exception& e) {
        fault(QStringLiteral("clearclientfilters"), &e);
    }
}

// ---------------------------------------------------------------- pause

bool Tmaptrackframe::getpaused() const
{
    try {
        return wrkmapframe && wrkmapframe->getpaused();
    } catch (const std::exception&) {
        return false;
    }
}

void Tmaptrackframe::setpaused(bool value)
{
    try {
        if (wrkmapframe && wrkmapframe->getpaused() != value)
            wrkmapframe->setpaused(value);
    } catch (const std::exception& e) {
        fault(QStringLiteral("setpaused"), &e);
    }
}

// ---------------------------------------------------------------- floating

void Tmaptrackframe::setcanfloat(bool value)
{
    (void)value;
    if (wrkmapframe)
        wrkmapframe->setfloatmapproc([this](QObject*) { activatefloatmap(); });
}

void Tmaptrackframe::setfloatingform(bool value)
{
    const bool floating = !ffloatingform.isNull();
    if (value == floating || !wrkmapframe)
        return;
    ffloatingform = value ? window() : nullptr;
    wrkmapframe->setfloatmapproc({});
}

void Tmaptrackframe::activatefloatmap()
{
    if (fstopping || ffloatingform)
        return;
    try {
        QDockWidget* dock = nullptr;
        for (QWidget* w = parentWidget(); w && !dock; w = w->parentWidget())
            dock = qobject_cast<QDockWidget*>(w);
        if (amainformlaunchers* l = mainformlaunchers())
            l->floatmappanel(dock, panelcaption(), this);
        if (dock)
            dock->close();
    } catch (const std::exception& e) {
        fault(QStringLiteral("activatefloatmap"), &e);
    }
}

// ---------------------------------------------------------------- saved defaults

void Tmaptrackframe::SaveasDefaultMapExtents1Click()
{
    if (!wrkmapframe)
        return;
    const afloatrect r = wrkmapframe->fliveextents;
    // Saving locally and sending to the server fail on their own.
    try {
        options().mapdefaultextents = r;
        options().save(QStringLiteral("mapextent"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapExtents1Click"), &e);
    }
    try {
        QString extents = addxmltag(QString(), QStringLiteral("left"), floattext(r.left));
        extents = addxmltag(extents, QStringLiteral("top"), floattext(r.top));
        extents = addxmltag(extents, QStringLiteral("right"), floattext(r.right));
        extents = addxmltag(extents, QStringLiteral("bottom"), floattext(r.bottom));
        senduserparameter(8, extents);
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapExtents1Click"), &e);
    }
}

void Tmaptrackframe::SaveasDefaultMapType1Click()
{
    if (!wrkmapframe)
        return;
    const std::uint8_t type = wrkmapframe->getactivemaptype();
    const bool poi = wrkmapframe->poiactivemenu && wrkmapframe->poiactivemenu->isChecked();
    const bool aoi = wrkmapframe->aoiactivemenu && wrkmapframe->aoiactivemenu->isChecked();
    try {
        aoptionsobj& o = options();
        o.mapdefaultmaptype = type;
        o.mappoiactive = poi;
        o.mapaoiactive = aoi;
        o.save(QStringLiteral("mapsetup"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapType1Click"), &e);
    }
    try {
        QString elements = addxmltag(QString(), QStringLiteral("type"), QString::number(type));
        elements = addxmltag(elements, QStringLiteral("poi"), bool2txt(poi));
        elements = addxmltag(elements, QStringLiteral("aoi"), bool2txt(aoi));
        senduserparameter(7, elements);
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapType1Click"), &e);
    }
}

void Tmaptrackframe::buildmapfunctions()
{
    mapfunctions = new QMenu(this);
    mapfunctions->addAction(QStringLiteral("Save as Default Map Type"), this, [this] { SaveasDefaultMapType1Click(); });
    mapfunctions->addAction(QStringLiteral("Save as Default Map Extents"), this,
                            [this] { SaveasDefaultMapExtents1Click(); });
    wrkmapframe->addtofunctiopopup(mapfunctions);
}

// ---------------------------------------------------------------- edit hand-over

bool Tmaptrackframe::checkifmapcanclose()
{
    if (!editmapframe)
        return true;
    try {
        return editmapframe->checkifcanclose();
    } catch (const std::exception& e) {
        fault(QStringLiteral("checkifmapcanclose"), &e);
        return true;
    }
}

void Tmaptrackframe::addPOI(double lng, double lat)
{
    if (fstopping || !editmapframe)
        return;
    try {
        if (QWidget* f = ffloatingform.data())
            f->activateWindow();
        else
            selectdockpage();
        editmapframe->addPOI(lng, lat);
    } catch (const std::exception& e) {
        fault(QStringLiteral("addPOI"), &e);
    }
}

void Tmaptrackframe::movemapframe(QWidget* into)
{
    const bool paused = wrkmapframe->getpaused();
    wrkmapframe->setpaused(true);
    try {
        if (QLayout* old = wrkmapframe->parentWidget() ? wrkmapframe->parentWidget()->layout() : nullptr)
            old->removeWidget(wrkmapframe);
        wrkmapframe->setParent(into);
        if (!into->layout()) {
            auto* l = new QVBoxLayout(into);
            l->setContentsMargins(0, 0, 0, 0);
        }
        into->layout()->addWidget(wrkmapframe);
        wrkmapframe->show();
    } catch (const std::exception& e) {
        fault(QStringLiteral("seteditmap move map"), &e);
    }
    // Unpaused whatever happened.
    wrkmapframe->setpaused(paused);
}

void Tmaptrackframe::seteditmap(bool on)
{
    if (fstopping || on == feditmap || !wrkmapframe)
        return;
    try {
        if (on) {
            if (!editmapframe) {
                const amapeditfactory& make = editfactory();
                if (!make)
                    return; // no editor in this program
                editmapframe = make(this);
                if (!editmapframe)
                    return;
                QWidget* w = editmapframe->widget();
                w->setObjectName(QStringLiteral("MEF") + QString::number(fpanelid, 16).toUpper().rightJustified(8, '0'));
                layout()->addWidget(w);
                editmapframe->setup(feditagentid, feditorgid, wrkmapframe);
            }
            feditmap = true;
            updatemaporgids();
            movemapframe(editmapframe->mappanel());
            editmapframe->widget()->show();
            wrkmapframe->fpaoizoomlevel = 4;
            editmapframe->triggerdataload();
        } else {
            feditmap = false;
            movemapframe(this);
            if (editmapframe)
                editmapframe->widget()->hide();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("seteditmap"), &e);
    }
}
