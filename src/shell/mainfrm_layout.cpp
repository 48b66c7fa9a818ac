// The main window's dock layout: the fixed panels built when the maps are
// ready, the three window designs, the user layout sent at log-off and read
// back from the profile, the active selection of the site tree, the site
// administration panel, the closing steps and the main dock site's events.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/options_parameters.h"
#include "data/systemnotify.h"
#include "data/uKBDynamic.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_display.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "shell/appfrm.h"
#include "shell/dockingfrme.h"
#include "shell/floatingfrm.h"
#include "shell/mainfrm_globals.h"
#include "shell/shellpanels.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using vo::docking::adocksite;
using vo::docking::adockside;

namespace {

// Sixteen upper-case digits padded with zeros, so 0x7ff0 gives 0000000000007FF0 in its last
// places. Two live objects can't share an address, which keeps names built from it distinct while
// both exist.
QString hexid(const void* p) { return QStringLiteral("%1").arg(quintptr(p), 16, 16, QLatin1Char('0')).toUpper(); }

// Writes both elements even where a zone uses one of them: 300 and 0 become a width of 300 and a
// height of 0. dockzonesize reads the elements back by these same tag names.
QString sizetext(int w, int h)
{
    return addxmltag(addxmltag(QString(), QStringLiteral("width"), QString::number(w)), QStringLiteral("height"),
                     QString::number(h));
}

// The two texts are joined with nothing between them, so the caller's text has to end with its own
// separator, as in "Tmainform.saveuserlayout : ".
void logfail(const char* where, const std::exception& e)
{
    logfaults(QString::fromLatin1(where) + QString::fromUtf8(e.what()), &e);
}

// The asset map while no tracking map is registered: a bare map frame on the
// operator's default page, showing the active map sets.
class abareassetmap : public ashellpanel
{
public:
    // The frame is given the panel as its owner, and this class keeps a plain pointer that it does
    // not delete itself.
    explicit abareassetmap(QWidget* owner) : fframe(new Tmapframe(owner, false))
    {
        const afloatrect& extents = options().mapdefaultextents;
        // Extents are passed on only if they span an area, with the top greater than the bottom:
        // left -10, right 5, bottom 40, top 60 is accepted. A left of exactly 200, or equal or
        // reversed edges, leaves the frame's own extents in force.
        if (extents.left != 200 && extents.left < extents.right && extents.bottom < extents.top)
            fframe->setdefaultextents(extents);
        fframe->changemaptype(options().mapdefaultmaptype);
    }
    QWidget* widget() override { return fframe; }
    void OnShow() override { fframe->OnShow(); }
    void Onclose() override { fframe->OnClose(); }
    void setmapids(const QString& mapids) override
    {
        // Without a map display the ids are dropped, not kept for later, so a caller has to send
        // them again once there is one.
        if (fframe->fmapdisplay)
            fframe->fmapdisplay->addvalidmaplist(mapids, false);
    }

private:
    Tmapframe* fframe;
};

} // namespace

// ---------------------------------------------------------------- top bar

void Tmainform::buildlayoutbuttons(QToolBar* bar)
{
    // Makes a button owned by the bar and returns it, so that the caller can keep the pointer and
    // connect the click. The object name repeats the member's name.
    const auto add = [bar](const QString& name, const QString& text) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(text);
        bar->addWidget(b);
        return b;
    };
    maplayoutbtn = add(QStringLiteral("maplayoutbtn"), QStringLiteral("Map"));
    assetlayoutbtn = add(QStringLiteral("assetlayoutbtn"), QStringLiteral("Assets"));
    videolayoutbtn = add(QStringLiteral("videolayoutbtn"), QStringLiteral("Video"));
    connect(maplayoutbtn, &QToolButton::clicked, this, [this] { maplayoutbtnClick(); });
    connect(assetlayoutbtn, &QToolButton::clicked, this, [this] { assetlayoutbtnClick(); });
    // The Ctrl key is read at the moment of the click and handed on as a plain flag, so the
    // handler itself does not depend on the keyboard.
    connect(videolayoutbtn, &QToolButton::clicked, this, [this] {
        videolayoutbtnClick(isCtrlDown());
    });
    fmanageassetsaction = new QAction(QStringLiteral("Manage Assets"), this);
    fmonitorassetsaction = new QAction(QStringLiteral("Monitor Assets"), this);
    fMapManagementaction = new QAction(QStringLiteral("Map Management"), this);
    connect(fmonitorassetsaction, &QAction::triggered, this, [this] { monitorassetsactionExecute(fmonitorassetsaction); });
    connect(fmanageassetsaction, &QAction::triggered, this, [this] { manageassetsactionExecute(fmanageassetsaction); });
    newmapaction = new QAction(QStringLiteral("New Map"), this);
    connect(newmapaction, &QAction::triggered, this, [this] { newmapactionExecute(newmapaction); });
    displayallassetsaction = new QAction(QStringLiteral("Display All Assets on Map"), this);
    connect(displayallassetsaction, &QAction::triggered, this, [this] { displayallassetsactionExecute(); });
    managemapbtn = add(QStringLiteral("managemapbtn"), QStringLiteral("Open New Manage Map"));
    connect(managemapbtn, &QToolButton::clicked, this, [this] { managemapmenuClick(managemapbtn); });
    setvideodownloadexecute({});
    setvideoreplayexecute({});
    // Numbering starts at 1, giving livestream1 to livestream4. The lambda copies the pointer a,
    // so each action passes itself to livestreamExecute, which can tell the channels apart by it.
    for (int i = 1; i <= 4; ++i) {
        auto* a = new QAction(QStringLiteral("Channel %1").arg(i), this);
        a->setObjectName(QStringLiteral("livestream%1").arg(i));
        a->setProperty("category", QStringLiteral("Video"));
        connect(a, &QAction::triggered, this, [this, a] { livestreamExecute(a); });
        livestreamactions.push_back(a);
    }
}

// ---------------------------------------------------------------- fixed panels

int Tmainform::dockzonesize(const QString& name, int defwidth, int defheight, bool width,
                            QList<QPair<QString, QString>>* defaults)
{
    // Reads one element of the stored size text, the width or the height as asked. With
    // AssetManageDockSize missing and defaults of 0 by 300, a call for the height returns 300 and
    // the text for both numbers is set down to be stored.
    aoptionsobj& o = options();
    const QString text = o.getparameter(name);
    bool ok = false;
    // Missing text and text that is not a number both clear ok and lead to the default. A number
    // is returned as it stands, with no range check here; the callers' frames carry the limits.
    const int value = getxmltag(text, width ? QStringLiteral("width") : QStringLiteral("height")).toInt(&ok);
    if (ok)
        return value;
    // With a list the default is only noted, and the caller must pass the list to saveparameters
    // afterwards. Without one it is saved at once.
    if (defaults)
        defaults->append({name, sizetext(defwidth, defheight)});
    else
        o.saveparameter(name, sizetext(defwidth, defheight));
    return width ? defwidth : defheight;
}

void Tmainform::setupprimarydockzones()
{
    // Each zone is built only while its own member is still null, so a repeated call adds what is
    // lacking and leaves the rest. The map comes first because the asset frames below are handed
    // mainmappanel. An exception is logged and ends the remaining steps.
    try {
        if (!maindocksite) {
            QWidget* centre = centralWidget();
            maindocksite = new adocksite(centre);
            maindocksite->setObjectName(QStringLiteral("maindock"));
            // The cast gives null for a missing centre, a centre without a layout or another kind
            // of layout. The site is then still a child of the centre, but is not placed by any
            // layout.
            if (auto* layout = qobject_cast<QVBoxLayout*>(centre ? centre->layout() : nullptr)) {
                // A leading spacer would compete with the dock site for the height. takeAt hands
                // the item over to the caller, hence the delete.
                if (QLayoutItem* stretch = layout->itemAt(0); stretch && stretch->spacerItem())
                    delete layout->takeAt(0);
                layout->insertWidget(0, maindocksite, 1);
            }
            // The site's events arrive with plain QDockWidget pointers and are cast to adockpanel
            // here. A panel of another class may close without a question, but is refused as a
            // docking target test because maindocksiteDockOver rejects null.
            maindocksite->onchange = [this](adocksite*) { maindocksiteChange(); };
            maindocksite->dockovertest = [this](QDockWidget* p, adockside side) {
                return maindocksiteDockOver(dynamic_cast<adockpanel*>(p), int(side));
            };
            maindocksite->ondockdrop = [this](QDockWidget*, adockside) { maindocksiteDockDrop(); };
            maindocksite->closequery = [this](QDockWidget* p) {
                auto* panel = dynamic_cast<adockpanel*>(p);
                return !panel || DocpanelCloseQuery(panel);
            };
        }
        // Steps shared by the fixed panels. An empty name is replaced by AM and the panel's
        // address. The name has to be set here, before any content, because contents are named
        // after their panel and later found by that name plus a suffix.
        const auto makepanel = [this](adockpaneltype type, const QString& caption, const QString& name) {
            auto* p = new adockpanel(maindocksite);
            p->fpaneltype = type;
            p->setWindowTitle(caption);
            p->setObjectName(name.isEmpty() ? QStringLiteral("AM") + hexid(p) : name);
            // Turns off Qt's own closing, moving and floating of the panel; its buttons come from
            // the dock site through setpanelbuttons.
            p->setFeatures(QDockWidget::NoDockWidgetFeatures);
            hookdocpanelclose(p);
            return p;
        };
        // Names the frame after its panel, so ASSETLISTDOCKPANEL holds
        // ASSETLISTDOCKPANELDOCKFRAME. The parameter name passed on is the one dockzonesize reads,
        // so a size saved under it is found at the next start.
        const auto makeframe = [](adockpanel* p, adockframetypes type, zqemptyaction action, const QString& param) {
            auto* f = new Tdockingframe(p);
            f->setObjectName(p->objectName() + QStringLiteral("DOCKFRAME"));
            f->setDockFrameType(type);
            f->setCloseAction(action);
            f->setResizeParamName(param);
            p->setWidget(f);
            return f;
        };

        vo::debuglog::message(QStringLiteral("Add Map Panel"));
        if (!mainmappanel) {
            adockpanel* p = makepanel(dptmap, QStringLiteral("Assets Map"), QString());
            // The mark lets maindocksiteChange take this panel as the primary one again whenever
            // it is selected.
            p->fprimarypanel = true;
            p->resize(500, 500);
            maindocksite->setpanelbuttons(p, vo::docking::dbpin | vo::docking::dbmaximise);
            // A registered tracking map is preferred; otherwise abareassetmap stands in behind the
            // same ashellpanel interface, so the code after this needs no second case.
            if (shellpanelregistered(spkmaptrack))
                mainmappanel = createshellpanel(spkmaptrack, p);
            else
                mainmappanel = std::unique_ptr<ashellpanel>(std::make_unique<abareassetmap>(p));
            mainmappanel->widget()->setObjectName(p->objectName() + QStringLiteral("MAPPANEL"));
            p->setWidget(mainmappanel->widget());
            // The map sets are given before OnShow, and OnShow follows only once the panel is
            // docked and shown, so the map starts with its sets and its place in the window.
            mainmappanel->setmapids(activemapids);
            mainmapdockpanel = p;
            fprimarydockpanel = p;
            maindocksite->docktospace(p);
            p->show();
            mainmappanel->OnShow();
        }

        // The sizes missing from the settings are written with their defaults
        // once all zones are made: one write of the file (each write waits for
        // the disk) instead of one a zone.
        QList<QPair<QString, QString>> missingsizes;
        // A fixed panel holding a docking frame, sized from its named parameter
        // (the used element: the width on the sides, the height on the top),
        // its zone limited to lo..hi and auto-hidden.
        const auto framepanel = [&](const QString& caption, const QString& name, adockframetypes type,
                                    const QString& param, int defwidth, int defheight, adockside side, int lo, int hi,
                                    ashellpanel* map) {
            // The side decides which dimension counts: top uses the height, every other side the
            // width. AssetListDockSize on the left thus takes a width held to 265..350, while
            // AssetManageDockSize on the top takes a height held to 200..500.
            adockpanel* p = makepanel(dptdockframe, caption, name);
            const bool horizontal = side != vo::docking::dstop;
            const int size = dockzonesize(param, defwidth, defheight, horizontal, &missingsizes);
            Tdockingframe* f = makeframe(p, type, eahide, param);
            if (horizontal) {
                f->setMinWidth(lo);
                f->setMaxWidth(hi);
                p->resize(size, p->height());
            } else {
                f->setMinHeight(lo);
                f->setMaxHeight(hi);
                p->resize(p->width(), size);
            }
            f->setMap(map);
            maindocksite->setpanelbuttons(p, vo::docking::dbpin | vo::docking::dbmaximise);
            // The panel needs a side before it can be auto-hidden to that side, so docking comes
            // before setautohide and sethidden.
            maindocksite->docktoside(p, side);
            maindocksite->setautohide(p, true);
            // Empty until its first tab docks: a button on the strip would
            // slide out a blank panel.
            maindocksite->sethidden(p, true);
            return f;
        };

        vo::debuglog::message(QStringLiteral("Add Asset Manage Panel"));
        if (!assetmanagedockpanel)
            assetmanagedockpanel = framepanel(QStringLiteral("Asset Management"), QStringLiteral("ASSETMANAGEDOCKPANEL"),
                                              dftassetmanage, QStringLiteral("AssetManageDockSize"), 0, 300,
                                              vo::docking::dstop, 200, 500, mainmappanel.get());

        vo::debuglog::message(QStringLiteral("Add AssetList Panel"));
        // The list's own default: as wide as its tile and scroll bar.
        if (const aassetlistwidth listwidth = assetlistwidth(); listwidth && !assetlistdockpanel)
            assetlistdefaultwidth = listwidth();
        if (!assetlistdockpanel)
            assetlistdockpanel = framepanel(QStringLiteral("Asset List"), QStringLiteral("ASSETLISTDOCKPANEL"),
                                            dftassetlist, QStringLiteral("AssetListDockSize"), assetlistdefaultwidth,
                                            0, vo::docking::dsleft, 265, 350, mainmappanel.get());

        vo::debuglog::message(QStringLiteral("Add Video Panel"));
        if (!videodockpanel) {
            adockpanel* p = makepanel(dptvideohold, QStringLiteral("Videos"), QStringLiteral("VideoHold"));
            // A starting width only: a positive foriginalwidth replaces the 300 a few lines down,
            // before the panel is docked.
            p->resize(300, p->height());
            maindocksite->setpanelbuttons(p, vo::docking::dbmenu | vo::docking::dbpin | vo::docking::dbmaximise);
            videodockpanel = createshellpanel(spkvideohold, p);
            videodockpanel->widget()->setObjectName(QStringLiteral("VideoHoldPanel"));
            // The created panel is known here only as an ashellpanel. If it is not an
            // avideoholdpanel, the remembered width and the limits are skipped and the 300 stands.
            if (auto* hold = dynamic_cast<avideoholdpanel*>(videodockpanel.get())) {
                // The remembered width, kept between the list's limits.
                if (hold->foriginalwidth > 0)
                    p->resize(hold->foriginalwidth, p->height());
                hold->fmaxwidth = 500;
                hold->fminwidth = 250;
            }
            p->setWidget(videodockpanel->widget());
            maindocksite->docktoside(p, vo::docking::dsright);
            // Auto-hidden but, unlike the frame panels, not put through sethidden, so its button
            // stays on the strip from the start.
            maindocksite->setautohide(p, true);
        }

        vo::debuglog::message(QStringLiteral("Add VideoList Panel"));
        if (!videolistdockpanel)
            videolistdockpanel = framepanel(QStringLiteral("Stored Videos"), QStringLiteral("VIDEOLISTDOCKPANEL"),
                                            dftvideolist, QStringLiteral("VideoListDockSize"), 300, 0,
                                            vo::docking::dsleft, 150, 300, nullptr);
        // Has to follow the last framepanel call, or sizes noted after it would be lost. If an
        // exception skips this line, nothing is written and the same defaults are worked out again
        // next time.
        saveparameters(options(), missingsizes);

        // Queued so that the site tree is built after this method has returned to the event loop.
        // By then the window may be gone or closing, hence both tests. Queuing it twice does no
        // harm, as checksiteadmindisplay leaves when the panel exists.
        if (options().opensiteadmin) {
            QPointer<Tmainform> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self && !self->stopping)
                        self->checksiteadmindisplay();
                },
                Qt::QueuedConnection);
        }

        // Without the strip there is no parent to hold the panel, so nothing is made and a later
        // call can try again. initialise comes last, when the widget is named and in its layout.
        if (!infopanel && infostrip) {
            infopanel = createshellpanel(spkinfopanel, infostrip);
            infopanel->widget()->setObjectName(QStringLiteral("InformationPanelsFrame"));
            if (infostrip->layout())
                infostrip->layout()->addWidget(infopanel->widget());
            infopanel->initialise();
        }
    } catch (const std::exception& e) {
        logfail("Tmainform.setupprimarydockzones : ", e);
    }
}

// ---------------------------------------------------------------- designs

void Tmainform::setupformdesign(aformdesignmodes mode)
{
    // Choosing the current design again changes nothing, so a zone the operator has since opened
    // or hidden stays as it is.
    if (mode == formdesignmode)
        return;
    try {
        // Set before the zones change, because getactiveassetdisplay and builduserlayout use it to
        // pick the frame they read.
        formdesignmode = mode;
        const auto panelof = [](Tdockingframe* f) { return f ? f->ownpanel() : nullptr; };
        // Skips a panel that is already auto-hidden, so the site is not asked to lay out again for
        // no change.
        const auto hide = [this](adockpanel* p) {
            if (p && maindocksite && !maindocksite->autohidden(p))
                maindocksite->setautohide(p, true);
        };
        // A frame without docked tabs is left hidden, since showing it would open a blank zone.
        // The click handlers fill such a frame afterwards. Auto-hide is lifted before show, so the
        // panel returns to its docked place.
        const auto show = [this](Tdockingframe* f, bool activate) {
            adockpanel* p = f ? f->ownpanel() : nullptr;
            if (!p || f->getdockedcount() == 0)
                return;
            if (maindocksite && maindocksite->autohidden(p))
                maindocksite->setautohide(p, false);
            p->show();
            if (activate)
                f->triggeractivepanel();
        };
        // The map and video designs both bring out the asset list and tuck away the management
        // grid. They differ in the last argument: the video design shows the list without
        // triggering its active tab.
        switch (mode) {
        case fdmmap:
            hide(panelof(assetmanagedockpanel));
            show(assetlistdockpanel, true);
            break;
        case fdmasset:
            hide(panelof(assetlistdockpanel));
            show(assetmanagedockpanel, true);
            break;
        case fdmvideo:
            hide(panelof(assetmanagedockpanel));
            show(assetlistdockpanel, false);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        logfail("Tmainform.setupformdesign : ", e);
    }
}

void Tmainform::maplayoutbtnClick()
{
    // The design is set first, so an existing list comes back at once. Only if the list has no
    // tab, and the user is at organisation or user level, is one opened without a choice in the
    // site tree; other levels keep an empty list.
    setupformdesign(fdmmap);
    const std::uint8_t level = options().userlevel;
    if (assetlistdockpanel && assetlistdockpanel->getdockedcount() == 0 && (level == ulorg || level == uluser)) {
        // Replaces the type that applyactiverecord took from the tree. It has to be set before the
        // call, which is given nothing but the action.
        activetype = dostartup;
        ++monitorassetscount;
        monitorassetsactionExecute(fmonitorassetsaction);
    }
}

void Tmainform::assetlayoutbtnClick()
{
    // The dock layout is built once the maps are ready; a press before that
    // is kept and acts then, rather than being lost.
    if (!assetmanagedockpanel) {
        fassetspressed = true;
        return;
    }
    // With no grid docked yet this only hides the asset list and records the design; the grid is
    // then requested below.
    setupformdesign(fdmasset);
    if (assetmanagedockpanel && assetmanagedockpanel->getdockedcount() == 0) {
        ++newassetmanagementcount;
        // The record is first asked from the asset list, so the grid opens on what is being
        // monitored. If its type stays aotunknown, organisation and user levels fall back to the
        // startup selection. Other levels pass the record on as it is.
        zqmonitordatarecord r;
        GetAssetlistAssetData(r);
        const std::uint8_t level = options().userlevel;
        if (r.monitorrecordtype == aotunknown && (level == ulorg || level == uluser)) {
            activetype = dostartup;
            GetSelecteAssetData(r);
        }
        newassetmanagementexecute(r);
    }
}

void Tmainform::videolayoutbtnClick(bool ctrl)
{
    try {
        ++newvideopanelcount;
        loadnewvideopanels(ctrl, true);
    } catch (const std::exception& e) {
        logfail("Tmainform.videolayoutbtnClick : ", e);
    }
}

QWidget* Tmainform::getactiveassetdisplay()
{
    // Returns the content of the active tab in the current design's frame, or null. The video
    // design has no frame of its own here and so gives null.
    try {
        Tdockingframe* frame = formdesignmode == fdmmap   ? assetlistdockpanel
                               : formdesignmode == fdmasset ? assetmanagedockpanel
                                                            : nullptr;
        adockpanel* tab = frame ? frame->Getactivepanel() : nullptr;
        if (!tab)
            return nullptr;
        // Tab contents are found by name: the tab's object name followed by FRAME. Renaming a tab
        // without its content would break this lookup and the one in builduserlayout.
        QWidget* content = tab->findChild<QWidget*>(tab->objectName() + QStringLiteral("FRAME"));
        auto* kind = dynamic_cast<adockframecontent*>(content);
        // The content must also be of the kind the design shows. A list found in the asset design,
        // or a widget that is no adockframecontent, counts as no display.
        const adockframetypes wanted = formdesignmode == fdmmap ? dftassetlist : dftassetmanage;
        return kind && kind->contentkind() == wanted ? content : nullptr;
    } catch (const std::exception& e) {
        logfail("Tmainform.getactiveassetdisplay : ", e);
        return nullptr;
    }
}

// ---------------------------------------------------------------- site administration

void Tmainform::checksiteadmindisplay()
{
    try {
        // A non-null siteadminpanel marks the work as done, so the panel is made once however
        // often this is called. Without the rights or the dock site it leaves quietly, and a later
        // call may succeed.
        if (!CheckHasAgentRights() || !maindocksite || siteadminpanel)
            return;
        auto* p = new adockpanel(maindocksite);
        p->fpaneltype = dpsiteadmin;
        p->resize(300, p->height());
        p->setWindowTitle(QStringLiteral("Site Administration"));
        p->setObjectName(QStringLiteral("SiteAdminDockPanel"));
        hookdocpanelclose(p);
        maindocksite->setpanelbuttons(p, vo::docking::dbmenu | vo::docking::dbpin | vo::docking::dbmaximise);
        siteadminpanel = createshellpanel(spksiteadmin, p);
        siteadminpanel->widget()->setObjectName(QStringLiteral("SiteAdminPanel"));
        p->setWidget(siteadminpanel->widget());
        mainsiteadminframe = siteadminpanel->widget();
        // The alignment is a plain byte from the saved layout and may hold a number that is no
        // side at all. Anything other than the four sides becomes left before it reaches the dock
        // site.
        adockside side = adockside(UserLayout.siteadmin_alignment);
        if (side != vo::docking::dstop && side != vo::docking::dsbottom && side != vo::docking::dsleft
            && side != vo::docking::dsright)
            side = vo::docking::dsleft;
        maindocksite->docktoside(p, side);
        maindocksite->setheadermenu(p, siteadminpanel->vtreepopup());
        // Applied after docking, because the panel is hidden to the side it was just given.
        if (UserLayout.siteadmin_hidden)
            maindocksite->setautohide(p, true);
        else
            p->show();
        // The data is asked for last, when the tree is in place to receive it. An exception in the
        // steps above skips the request.
        siteadminpanel->triggerdbrequest();
    } catch (const std::exception& e) {
        logfail("Tmainform.checksiteadmindisplay : ", e);
    }
}

void Tmainform::setactiveuserid(ashellpanel* frame)
{
    try {
        // A null frame, or one with no active record, leaves the present selection and the actions
        // untouched.
        tMydata rec;
        if (frame && frame->getactiverecord(rec))
            applyactiverecord(rec);
    } catch (const std::exception& e) {
        logfail("Tmainform setactiveuserid : ", e);
    }
}

void Tmainform::applyactiverecord(const tMydata& rec)
{
    // An invalid record must not clear anything: the former ids, names and action states all stay.
    if (!rec.valid)
        return;
    // Both asset actions are off while the ids change, and are switched on again at the end if the
    // new record allows it.
    if (fmanageassetsaction)
        fmanageassetsaction->setEnabled(false);
    if (fmonitorassetsaction)
        fmonitorassetsaction->setEnabled(false);
    activetype = rec.dataorigin;
    vo::debuglog::value(QStringLiteral("IsDataNode"), bool2txt(rec.datanode));
    activeid = rec.id;
    activedesc = rec.description;
    activemapids = rec.mapids;
    // A system record is itself the agent, so its own id and description become the agent's, and
    // the organisation and user are emptied. Left alone, they would still belong to the record
    // selected before.
    if (rec.dataorigin == dosystem) {
        activeagentid = rec.id;
        activeorgid = 0;
        activeuserid = 0;
        activeagentname = rec.description;
        activeorgname.clear();
        activeusername.clear();
    } else {
        // Other records carry their agent and organisation with them. Agent 3, organisation 7 and
        // record id 42 give 3, 7 and 42 for a user, but 3, 7 and 0 for an organisation profile,
        // whose id is not a user's. The name is still its description.
        activeagentid = rec.agentid;
        activeorgid = rec.orgid;
        activeuserid = rec.dataorigin == doorgprofile ? 0 : rec.id;
        activeagentname = rec.agentname;
        activeorgname = rec.orgname;
        activeusername = rec.description;
    }
    // A dosystemorg record enables the asset actions whatever its datanode flag. User,
    // organisation and profile records need the flag, and any other origin, dosystem included,
    // leaves them off.
    const bool enable = rec.dataorigin == dosystemorg
                        || ((rec.dataorigin == douser || rec.dataorigin == doorg || rec.dataorigin == doorgprofile)
                            && rec.datanode);
    if (fmanageassetsaction)
        fmanageassetsaction->setEnabled(enable);
    if (fmonitorassetsaction)
        fmonitorassetsaction->setEnabled(enable);
    // Follows the action's visibility and not the record: a hidden action is disabled too, so it
    // can't be triggered by other means.
    if (fMapManagementaction)
        fMapManagementaction->setEnabled(fMapManagementaction->isVisible());
}

// ---------------------------------------------------------------- user layout

QString Tmainform::builduserlayout()
{
    // Takes the side and hidden state from the dock as it is now. If the site administration panel
    // is not there, UserLayout keeps its earlier values and they are sent back unchanged.
    if (maindocksite)
        for (QDockWidget* d : maindocksite->panels())
            if (auto* p = dynamic_cast<adockpanel*>(d); p && p->fpaneltype == dpsiteadmin) {
                UserLayout.siteadmin_alignment = std::uint8_t(maindocksite->sideof(p));
                UserLayout.siteadmin_hidden = maindocksite->autohidden(p);
            }
    // The record is streamed to bytes and these are turned into text so that they fit in a tag.
    // extractuserlayout undoes the steps in reverse with toBytes and ReadFrom, using the same
    // record type, so the two must change together.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TKBDynamic::WriteTo(buffer, UserLayout, zquserlayout_type());
    QString data = addxmltag(QString(), QStringLiteral("SITEREC"), vo::codepage::toText(buffer.data()));

    const aoptionsobj& o = options();
    // Only system and agent levels add more than SITEREC, and only with a tab active in the
    // current design. In the video design the frame is null, so the monitor, user parameter and
    // billing parts are left out.
    if (o.userlevel == ulsystem || o.userlevel == ulagent) {
        Tdockingframe* frame = formdesignmode == fdmmap   ? assetlistdockpanel
                               : formdesignmode == fdmasset ? assetmanagedockpanel
                                                            : nullptr;
        adockpanel* tab = frame ? frame->Getactivepanel() : nullptr;
        if (tab) {
            // The requestor of the active list or grid.
            QWidget* content = tab->findChild<QWidget*>(tab->objectName() + QStringLiteral("FRAME"));
            // The content has to match the design: a grid in the asset design, a list in the map
            // design. Otherwise panel is null and MONITOR is omitted, while the user parameters
            // below are still added.
            auto* grid = formdesignmode == fdmasset ? dynamic_cast<aassetmanagepanel*>(content) : nullptr;
            aassetpanel* panel = grid ? static_cast<aassetpanel*>(grid)
                                      : formdesignmode == fdmmap ? dynamic_cast<aassetlistpanel*>(content) : nullptr;
            if (panel) {
                // A grid carries this flag itself; for a list it is the window's own
                // monitoruserpanel, which extractuserlayout also sets.
                const bool userpanel = grid ? grid->holdusermanager : monitoruserpanel;
                // The order is the format: extractuserlayout reads these back by position as 1
                // type, 2 id, 3 organisation, 4 caption and 5 flag. A new value belongs at the
                // end, or older saved layouts would be misread.
                const QStringList monitor{QString::number(panel->holdrecordtype), QString::number(panel->holdrecordid),
                                          QString::number(panel->holdorgid), tab->windowTitle(), bool2txt(userpanel)};
                data = addxmltag(data, QStringLiteral("MONITOR"), buildxmlstr(monitor, QStringLiteral("MD")));
            }
            QString params;
            // Pairs a parameter's number with its value. The numbers 9, 10 and 11 go with UP1, UP2
            // and UP3 below, and the tags inside each value are built first and nested whole.
            const auto param = [](int number, const QString& value) {
                return buildxmlstr({QString::number(number), value}, QStringLiteral("P"));
            };
            QString up1 = addxmltag(QString(), QStringLiteral("position"), o.OSDposition);
            up1 = addxmltag(up1, QStringLiteral("values"), o.OSDvalues);
            up1 = addxmltag(up1, QStringLiteral("visible"), bool2txt(o.OSDvisible));
            QString up2 = addxmltag(QString(), QStringLiteral("size"), o.LiveVideosize);
            up2 = addxmltag(up2, QStringLiteral("map"), bool2txt(o.LiveVideoMapDisplay));
            const QString up3 = addxmltag(QString(), QStringLiteral("coordtype"),
                                          QString::number(int(o.locationcoordinatedisplayformat)));
            params = addxmltag(params, QStringLiteral("UP1"), param(9, up1));
            params = addxmltag(params, QStringLiteral("UP2"), param(10, up2));
            params = addxmltag(params, QStringLiteral("UP3"), param(11, up3));
            data = addxmltag(data, QStringLiteral("USERPARAMS"), params);
            // There may be no billing object, and an empty result is not sent, so the tag is
            // present only when it has content.
            if (GoogleBilling) {
                const QString billing = GoogleBilling->getcurrentbilling();
                if (!billing.isEmpty())
                    data = addxmltag(data, QStringLiteral("GOOGLEBILLING"), billing);
            }
        }
    }
    QString msg = builddatarequest(8, QStringLiteral("USERLAYOUT"), data);
    // Eight upper-case hex digits, so user 255 goes out as 000000FF. With no comms engine the id
    // is 0 and the text 00000000, and the APPID below is empty.
    const std::uint32_t userid = fcommsengine ? fcommsengine->UserID() : 0;
    msg = addxmltag(msg, QStringLiteral("DUI"),
                    packagemsg(QStringLiteral("%1").arg(userid, 8, 16, QLatin1Char('0')).toUpper()));
    return addxmltag(msg, QStringLiteral("APPID"), fcommsengine ? fcommsengine->AppID() : QString());
}

void Tmainform::saveuserlayout()
{
    try {
        // Built before the connection is tested, so UserLayout is brought up to date from the dock
        // even when there is nothing to send through.
        const QString msg = builduserlayout();
        if (requestcomms)
            requestcomms->sendmessage(msg, false, 60000, true, 0);
    } catch (const std::exception& e) {
        logfail("Tmainform.saveuserlayout : ", e);
    }
}

void Tmainform::extractuserlayout(const QString& text)
{
    // The stripping has to be undone before tags are looked for. Nothing is caught in this method:
    // a bad SITEREC throws to the caller, and MONITOR is then not read, so the monitor fields keep
    // their values.
    const QString layout = SQLUnstrip(text);
    vo::debuglog::value(QStringLiteral("USERLAYOUT"), layout);
    const QString siterec = getxmltag(layout, QStringLiteral("SITEREC"));
    if (!siterec.isEmpty()) {
        // The buffer works directly on this array, so bytes must outlive it and can't be a
        // temporary.
        QByteArray bytes = vo::codepage::toBytes(siterec);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // Reading goes into a copy, and UserLayout is replaced only after the whole text has been
        // used up. A failure halfway therefore can't leave it half old and half new.
        zquserlayout read = UserLayout;
        // A wrong header or length leaves the record as it was.
        if (!TKBDynamic::ReadFrom(buffer, &read, zquserlayout_type()) || buffer.pos() != bytes.size())
            throw std::runtime_error("SITEREC is not a layout record");
        UserLayout = read;
    }
    const QString monitor = getxmltag(layout, QStringLiteral("MONITOR"));
    if (!monitor.isEmpty()) {
        // All three numbers must parse, or none of the monitor fields is changed. An empty
        // organisation, for instance, rejects the whole entry and leaves a line in the debug log.
        bool ok1 = false, ok2 = false, ok3 = false;
        const int type = getxmltag(monitor, 1).toInt(&ok1);
        // Ids are unsigned 32-bit values, so they are parsed in 64 bits first: 3000000000 would
        // not fit a signed int and toInt would report a failure.
        const qint64 id = getxmltag(monitor, 2).toLongLong(&ok2);
        const qint64 org = getxmltag(monitor, 3).toLongLong(&ok3);
        if (ok1 && ok2 && ok3) {
            monitorrecordtype = std::uint8_t(type);
            monitorrecordid = std::uint32_t(id);
            monitororgid = std::uint32_t(org);
            monitorcaption = getxmltag(monitor, 4);
            monitoruserpanel = txt2bool(getxmltag(monitor, 5));
            // The image follows the record type: 1 for aotuser, 2 for aotvisualprofile and 0 for
            // all others.
            monitorimageid = type == aotuser ? 1 : type == aotvisualprofile ? 2 : 0;
        } else {
            vo::debuglog::value(QStringLiteral("USERLAYOUT MONITOR not numeric"), monitor);
        }
    }
}

// ---------------------------------------------------------------- closing

void Tmainform::appclosequery()
{
    // Viewers are found by their panel's name plus REPORTPANEL, as in DocPanelClose. An exception
    // is logged and ends the loop, so viewers after the failing one are not prepared, but it does
    // not reach the caller.
    try {
        // Each report viewer runs its pre-close procedure; the close is always allowed.
        for (adockpanel* p : findChildren<adockpanel*>())
            if (p->fpaneltype == dpreportviewer)
                if (auto* viewer = dynamic_cast<areportviewerpanel*>(
                        p->findChild<QWidget*>(p->objectName() + QStringLiteral("REPORTPANEL"))))
                    viewer->PreCloseProcedure(this);
    } catch (const std::exception& e) {
        logfail("Tmainform.appclosequery : ", e);
    }
}

void Tmainform::preclosefunctions()
{
    try {
        // Sent to all receivers before any window is closed, so that video is told to stop while
        // its windows still exist.
        if (SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrtall, snmidstopvideo, QString());
        // Queued, so browsers close outside whatever closing step runs now; a
        // pool freed before then drops the call.
        if (mappool)
            QMetaObject::invokeMethod(
                mappool.get(),
                [pool = mappool.get()] {
                    if (auto* p = dynamic_cast<amapbrowserpool*>(pool))
                        p->CloseAllBrowsers();
                },
                Qt::QueuedConnection);
        // Two passes: every floating form is prepared first, and only then are they closed.
        // Closing one form may delete another, so guarded pointers are kept and tested before use.
        std::vector<QPointer<Tfloatingform>> floating;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w != appform && w->isVisible() && !w->objectName().isEmpty()) {
                // The main window, the application form, hidden windows and unnamed ones have been
                // passed over by now. The rest are logged, but only a Tfloatingform is prepared
                // and closed; newfloating names its forms, so they get this far.
                vo::debuglog::value(QStringLiteral("preclosefunctions PreClose"), w->objectName());
                if (auto* f = dynamic_cast<Tfloatingform*>(w)) {
                    f->precloseform();
                    floating.emplace_back(f);
                }
            }
        for (const QPointer<Tfloatingform>& f : floating)
            if (f)
                f->close();
    } catch (const std::exception& e) {
        logfail("Tmainform.preclosefunctions : ", e);
    }
}

void Tmainform::LogoffActionExecute()
{
    try {
        if (appform)
            appform->executelogoff();
    } catch (const std::exception& e) {
        logfail("Tmainform.LogoffActionExecute : ", e);
    }
}

void Tmainform::ExitActionExecute()
{
    try {
        // Goes through Qt's normal close event, as the window's own close button does.
        close();
    } catch (const std::exception& e) {
        logfail("Tmainform.ExitActionExecute : ", e);
    }
}

void Tmainform::logofftimerTimer()
{
    try {
        // Stopped before the log-off starts, so the timer can't fire a second time while that is
        // still running.
        logofftimer->stop();
        if (appform)
            appform->executelogoff();
    } catch (const std::exception& e) {
        logfail("Tmainform.logofftimerTimer : ", e);
    }
}

// ---------------------------------------------------------------- dock site events

void Tmainform::maindocksiteChange()
{
    try {
        // Having nothing selected is not the same as having nothing docked: the primary panel is
        // forgotten only when the centre space holds no panels. Selecting a panel without the
        // fprimarypanel mark also leaves the last primary one in place.
        QDockWidget* page = maindocksite ? maindocksite->selectedpanel() : nullptr;
        if (!page) {
            if (maindocksite && maindocksite->spacecount() == 0)
                fprimarydockpanel = nullptr;
            return;
        }
        if (auto* p = dynamic_cast<adockpanel*>(page); p && p->fprimarypanel)
            fprimarydockpanel = p;
    } catch (const std::exception& e) {
        logfail("maindocksiteChange : ", e);
    }
}

bool Tmainform::maindocksiteDockOver(adockpanel* panel, int side)
{
    if (!panel)
        return false;
    // Remembers the dragged panel whatever the answer is; maindocksiteDockDrop clears it after the
    // drop.
    activedockpanel = panel;
    // The site administration panel may go to the left or right only. Other panels may go anywhere
    // the site offers.
    if (panel->fpaneltype == dpsiteadmin)
        return side == vo::docking::dsleft || side == vo::docking::dsright;
    return true;
}

void Tmainform::maindocksiteDockDrop() { activedockpanel = nullptr; }

bool Tmainform::DocpanelCloseQuery(adockpanel* panel)
{
    try {
        // Only map panels can refuse to close. The main map is asked through mainmappanel, which
        // may be a bare map; the others are found as amaptrackpanel by their panel's name plus
        // MAPPANEL. If the question itself throws, it is logged and the close is allowed.
        if (panel && panel->fpaneltype == dptmap) {
            if (panel == mainmapdockpanel && mainmappanel)
                return mainmappanel->checkifmapcanclose();
            if (auto* map = dynamic_cast<amaptrackpanel*>(
                    panel->findChild<QWidget*>(panel->objectName() + QStringLiteral("MAPPANEL"))))
                return map->checkifmapcanclose();
        }
    } catch (const std::exception& e) {
        logfail("Tmainform.DocpanelCloseQuery : ", e);
    }
    return true;
}

void Tmainform::DocPanelClose(adockpanel* panel)
{
    if (!panel)
        return;
    try {
        // Marked before any close procedure runs, so code called from here can see that the panel
        // is on its way out.
        panel->fclosing = true;
        vo::debuglog::value(QStringLiteral("DocPanelClose Sender is adockpanel ") + panel->objectName(),
                            panel->isFloating() ? QStringLiteral("Is floating") : QStringLiteral("Not Floating"));
        if (panel->fpaneltype == dpreportviewer) {
            if (auto* viewer = dynamic_cast<areportviewerpanel*>(
                    panel->findChild<QWidget*>(panel->objectName() + QStringLiteral("REPORTPANEL"))))
                viewer->PreCloseProcedure(panel);
        } else if (panel->fpaneltype == dptreportselect) {
            // The selector goes with its panel, so the pointer is cleared before the panel is
            // deleted below.
            ReportSelector = nullptr;
        }
        // Has its own catch so that a failing close procedure is logged and the panel is still
        // released from the window's pointers and the dock site.
        try {
            runpanelcloseproc(panel);
        } catch (const std::exception& e) {
            logfail("Tmainform.DocPanelClose Pre-Close : ", e);
        }
        // The pointer is dropped first, then the main map is selected in its place. When the site
        // reports that selection, maindocksiteChange makes the main map primary, as it carries the
        // mark.
        if (panel == fprimarydockpanel) {
            fprimarydockpanel = nullptr;
            if (maindocksite && mainmapdockpanel && mainmapdockpanel != panel)
                maindocksite->selectpanel(mainmapdockpanel);
        }
        // Cleared ahead of the deletion, or it would point at a destroyed panel.
        if (panel == ffocuseddockpanel)
            ffocuseddockpanel = nullptr;
        // The main map is told of the close but neither removed nor deleted, so mainmapdockpanel
        // and the map handed to the asset frames stay valid.
        if (panel == mainmapdockpanel) {
            if (mainmappanel)
                mainmappanel->Onclose();
            return; // the main map lives as long as the window
        }
        if (maindocksite)
            maindocksite->removepanel(panel);
        // This runs from the panel's own close procedure, so deleting it at once would destroy an
        // object still in use further up the call. deleteLater waits for the event loop.
        panel->deleteLater();
    } catch (const std::exception& e) {
        logfail("Tmainform.DocPanelClose : ", e);
    }
}

void Tmainform::hookdocpanelclose(adockpanel* panel)
{
    // The panel keeps this procedure for its whole life. The guarded pointer turns the call into
    // nothing if the window has gone first.
    QPointer<Tmainform> self(this);
    panel->fcloseproc = [self](adockpanel* p) {
        if (self)
            self->DocPanelClose(p);
    };
}

// ---------------------------------------------------------------- floating windows

namespace {

// The common steps of the launchers: a new window of the main window, its
// client size and name, the frame moved in and told that it floats.
Tfloatingform* newfloating(QWidget* owner, const QString& prefix, QWidget* frame, QSize client, bool fill = true)
{
    // The form's name is a prefix and its address, such as VF and sixteen digits.
    // preclosefunctions passes over windows without a name, so a form left unnamed would not be
    // closed with the main window.
    auto* form = new Tfloatingform(owner);
    form->setclientsize(client.width(), client.height());
    form->setObjectName(prefix + hexid(form));
    // With fill the frame is handed to the form as its primary control; without it the frame only
    // changes parent and keeps its own placing.
    if (fill) {
        form->setprimarycontrol(frame);
    } else {
        frame->setParent(form);
    }
    // Contents that know about floating are told before they are shown. Other widgets float
    // without being told.
    if (auto* c = dynamic_cast<afloatcontent*>(frame))
        c->setfloatingform(true);
    // Qt hides a widget when its parent changes, so it has to be shown again explicitly.
    frame->show();
    return form;
}

} // namespace

Tfloatingform* Tmainform::floatvideopanel(QWidget* pfloatsite)
{
    // As in the other launchers, null comes back both for a missing widget and after a logged
    // exception, so callers have to test the result.
    if (!pfloatsite)
        return nullptr;
    try {
        // Playback is paused while the widget moves to its new parent and restarted only after the
        // form is visible. A widget that is no afloatcontent is moved without either.
        auto* c = dynamic_cast<afloatcontent*>(pfloatsite);
        if (c)
            c->pause();
        Tfloatingform* form = newfloating(this, QStringLiteral("VF"), pfloatsite, pfloatsite->size());
        form->setmousemovepanel(pfloatsite);
        // The form's right edge is set at the pointer: with the pointer at x 900 and a form 300
        // wide, the form starts at x 600.
        const QPoint at = QCursor::pos();
        form->move(at.x() - form->width(), at.y());
        form->show();
        if (c)
            c->restart();
        return form;
    } catch (const std::exception& e) {
        logfail("floatvideopanel : ", e);
        return nullptr;
    }
}

Tfloatingform* Tmainform::floatlivevideopanel(QWidget* pfloatsite)
{
    if (!pfloatsite)
        return nullptr;
    try {
        // Taken before the move, because afterwards the widget's position would be that of the new
        // form. The window so opens where the panel stood.
        const QPoint at = pfloatsite->mapToGlobal(QPoint(0, 0));
        Tfloatingform* form = newfloating(this, QStringLiteral("LVP"), pfloatsite, pfloatsite->size());
        // The closure holds a plain pointer, so the content must still exist when the form reports
        // its closing.
        if (auto* c = dynamic_cast<afloatcontent*>(pfloatsite))
            form->OnFormClosed = [c](Tfloatingform*) { c->stop(); };
        form->move(at);
        form->show();
        return form;
    } catch (const std::exception& e) {
        logfail("floatlivevideopanel : ", e);
        return nullptr;
    }
}

Tfloatingform* Tmainform::floatliveholdpanel(QWidget* pfloatsite)
{
    if (!pfloatsite)
        return nullptr;
    try {
        // The dock panel has to be noted before the widget gets a new parent. It stays null if the
        // direct parent is not an adockpanel, and the guard covers a panel deleted in the
        // meantime.
        QPointer<adockpanel> former = dynamic_cast<adockpanel*>(pfloatsite->parentWidget());
        const QPoint at = pfloatsite->mapToGlobal(QPoint(0, 0));
        // The left margin is added to the width, so 320 with a margin of 4 asks for a client width
        // of 324.
        const QSize client(pfloatsite->width() + pfloatsite->contentsMargins().left(), pfloatsite->height());
        Tfloatingform* form = newfloating(this, QStringLiteral("VHP"), pfloatsite, client);
        auto* c = dynamic_cast<afloatcontent*>(pfloatsite);
        if (c)
            form->OnFormClosed = [c](Tfloatingform*) { c->OnOwnerClose(); };
        form->setmousemovepanel(pfloatsite);
        form->setcaptiontext(QStringLiteral("Live Video"));
        form->setcaptionpanel(true);
        form->move(at);
        form->show();
        // Done after the form is shown, when the content has its new size to arrange its panels
        // in.
        if (c)
            c->resetpanels();
        vo::debuglog::message(QStringLiteral("FloatLivePanel - close dockpanel"));
        // Closed last, when the content already belongs to the form; closed any earlier, the panel
        // could take the content with it.
        if (former)
            former->close();
        return form;
    } catch (const std::exception& e) {
        logfail("floatliveholdpanel : ", e);
        return nullptr;
    }
}

Tfloatingform* Tmainform::floatsingleassetview(QWidget* pfloatsite)
{
    if (!pfloatsite)
        return nullptr;
    try {
        // The single-asset view keeps its own alignment.
        Tfloatingform* form = newfloating(this, QStringLiteral("SAM"), pfloatsite, pfloatsite->size(), false);
        // Opens with its top left corner at the pointer, not where the view stood before.
        form->move(QCursor::pos());
        form->show();
        return form;
    } catch (const std::exception& e) {
        logfail("floatsingleassetview : ", e);
        return nullptr;
    }
}

Tfloatingform* Tmainform::floatmappanel(QWidget* pfloatsite, const QString& captionstr, amaptrackpanel* map)
{
    if (!pfloatsite)
        return nullptr;
    try {
        // Despite its name the parameter holds a width and a height, and each falls back by
        // itself: a stored width of 800 with no height gives 800 by the panel's present height.
        const QString saved = options().getparameter(QStringLiteral("MapFloatWidth"));
        bool okw = false, okh = false;
        const int w = getxmltag(saved, QStringLiteral("width")).toInt(&okw);
        const int h = getxmltag(saved, QStringLiteral("height")).toInt(&okh);
        // Ten pixels right of and below the old place, measured before the panel moves to the
        // form.
        const QPoint at = pfloatsite->mapToGlobal(QPoint(0, 0)) + QPoint(10, 10);
        Tfloatingform* form = newfloating(this, QStringLiteral("MF"), pfloatsite,
                                          QSize(okw ? w : pfloatsite->width(), okh ? h : pfloatsite->height()));
        form->setcaptiontext(captionstr);
        form->setcaptionpanel(true);
        if (map)
            form->OnFormClosed = [ref = amapref(map)](Tfloatingform*) {
                // The map is held through a reference that can come back null, so a map that has
                // gone before its window closes is passed over.
                if (amaptrackpanel* m = ref.get())
                    m->Onclose();
            };
        // The same name as read at the top of this method, so that a size saved by the form is the
        // one the next floating map opens with.
        form->SizeSaveID = QStringLiteral("MapFloatWidth");
        form->move(at);
        form->show();
        return form;
    } catch (const std::exception& e) {
        logfail("floatmappanel : ", e);
        return nullptr;
    }
}
