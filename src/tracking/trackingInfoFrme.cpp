/*
 * Shows the latest state of one asset in a small panel: its name, status, time, place and a strip
 * of flags. setassetid chooses the asset and blanks the fields; populatepositioninfo then fills
 * them, but only from a record for that asset. When the record has no place text, a request goes
 * to the describer, and its answer returns on the main thread to populatedescposition, which
 * checks that asset and time still match. fassetid, flasttimereceived and fholdlist carry the
 * state between these calls.
 */
#include "tracking/trackingInfoFrme.h"

#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "foundation/strfunc_xml.h"
#include "gis/positionstatusview.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_search.h"

#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QCoreApplication>
#include <QToolButton>

#include <cmath>


Ttrackinfoframe::Ttrackinfoframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Ttrackinfoframe"));
    resize(designwidth, designheight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without a user profile both formats keep the values they already have.
    if (userprofile) {
        fcoordformat = userprofile->coordformat;
        fmeasureformat = userprofile->speedunit;
    }
    toppanel = new QWidget(this);
    toppanel->setObjectName(QStringLiteral("toppanel"));
    toppanel->setGeometry(0, 0, designwidth, 20);
    toppanel->setAutoFillBackground(true);
    QPalette grey = toppanel->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    grey.setColor(QPalette::WindowText, Qt::white);
    toppanel->setPalette(grey);
    assetname = positionlabel(toppanel, "assetname", QRect(4, 0, designwidth - 48, 20));
    setbold(assetname);
    menubtn = new QToolButton(toppanel);
    menubtn->setObjectName(QStringLiteral("menubtn"));
    menubtn->setGeometry(designwidth - 42, 1, 20, 18);
    menubtn->setAutoRaise(true);
    menubtn->setText(QStringLiteral("\u2261"));
    closebtn = new QToolButton(toppanel);
    closebtn->setObjectName(QStringLiteral("closebtn"));
    closebtn->setGeometry(designwidth - 21, 1, 20, 18);
    closebtn->setAutoRaise(true);
    closebtn->setText(QStringLiteral("\u2190"));
    closebtn->setToolTip(QStringLiteral("Back"));
    connect(closebtn, &QToolButton::clicked, this, [this] { closebtnClick(); });
    connect(menubtn, &QToolButton::clicked, this, [this] { menubtnClick(); });
    functionmenu = new QMenu(this);
    functionmenu->setObjectName(QStringLiteral("functionmenu"));
    functionmenu->addAction(QStringLiteral("Toggle Time Format"), this, [this] { timelabelClick(); });

    activestatus = positionlabel(this, "activestatus", QRect(4, 24, 20, 20));
    statuslabel = positionlabel(this, "statuslabel", QRect(28, 26, 160, 16));
    timelabel = positionlabel(this, "timelabel", QRect(190, 22, 106, 16));
    timelabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setbold(timelabel);
    datelabel = positionlabel(this, "datelabel", QRect(190, 38, 106, 14));
    datelabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    descriptionlabel = positionlabel(this, "descriptionlabel", QRect(4, 52, designwidth - 8, 30));
    descriptionlabel->setWordWrap(true);
    descriptionlabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sbpanel = new QWidget(this);
    sbpanel->setObjectName(QStringLiteral("sbpanel"));
    sbpanel->setGeometry(0, designheight - 20, designwidth, 20);
    // statusview() copies the pointers held so far, so the labels above and sbpanel must exist
    // first. makestrip sets the strip's pointers in this local copy only; unless they are copied
    // back, later views would lack them.
    apositionstatusview strip = statusview();
    strip.makestrip();
    speedlabel = strip.speedlabel;
    sdflag = strip.sdflag;
    hddflag = strip.hddflag;
    videoflag = strip.videoflag;
    batteryflag = strip.batteryflag;
    gpsunlockflag = strip.gpsunlockflag;
    // Comes last because it clears through a new view, which needs every pointer in place.
    cleardata();
}

Ttrackinfoframe::~Ttrackinfoframe()
{
    // From here on, methods that test fstopping return at once. Qt deletes the child widgets after
    // this body.
    fstopping = true;
    fassetid = 0;
}

void Ttrackinfoframe::fault(const QString& method, const std::exception& e) const
{
    logfaults(QStringLiteral("Ttrackinfoframe.") + method + QStringLiteral(" : ") + QString::fromUtf8(e.what()), &e);
}

void Ttrackinfoframe::setinfotype(zqtrackinfotype value)
{
    if (fstopping || value == ftrackinfotype)
        return;
    // Forgetting the asset makes the next setassetid count as a change even for the same id. With
    // asset 7 shown, a new type followed by setassetid(7) picks the caption again. Set the type
    // first, then the asset.
    fassetid = 0;
    ftrackinfotype = value;
}

void Ttrackinfoframe::setassetid(std::uint32_t value)
{
    if (fstopping || value == fassetid)
        return;
    try {
        fassetid = value;
        cleardata();
        // With the type unknown the fields are blank, but the old caption stays.
        if (ftrackinfotype == titunknown)
            return;
        zqassetdetailsrecord details;
        if (datasystem && datasystem->AssetTableManager)
            details = datasystem->AssetTableManager->getassetdetails(value);
        // An asset without valid details gets a caption that depends on the panel's type.
        if (details.valid)
            assetname->setText(details.assetname);
        else
            assetname->setText(ftrackinfotype == titfollow     ? QStringLiteral("Follow Asset")
                               : ftrackinfotype == titmovement ? QStringLiteral("Track Positions")
                                                               : QStringLiteral("Video Replay"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("setassetid"), e);
    }
}

void Ttrackinfoframe::setassetcaption(const QString& value)
{
    if (fstopping)
        return;
    // The caption lasts until setassetid switches to another asset and writes its own.
    fassetcaption = value;
    assetname->setText(value);
}

void Ttrackinfoframe::populatepositioninfo(const auipositionrecord& r)
{
    if (fstopping)
        return;
    try {
        QString list;
        QString place;
        // Zero means that no asset is chosen, so a record with id 0 is refused even though the ids
        // are equal.
        if (r.posvalid && r.assetid == fassetid && fassetid != 0) {
            // Must be set before the request below, because the answer is compared with this time.
            flasttimereceived = r.posdate;
            list = statusview().show(r, fmeasureformat, fshorttimeformat);
            if (r.posdescpopulated)
                place = r.posdesc;
            else
                requestdescription(r);
        } else {
            // A zero time also turns away any answer still on its way.
            flasttimereceived = 0;
            cleardata();
        }
        // Kept so that the answer can redraw the same list with its place. The answer is queued,
        // so it is handled after this line even if the describer replies at once.
        fholdlist = list;
        statusview().showdescription(list, place);
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatepositioninfo"), e);
    }
}

void Ttrackinfoframe::requestdescription(const auipositionrecord& r)
{
    if (!datasystem || !datasystem->PosDescription)
        return;
    // The search may read map sets from disk: it runs on the describer's own
    // thread, and its answer comes back to this window on the main thread.
    QPointer<Ttrackinfoframe> self(this);
    auto answer = [self](const QString& reply) {
        // The application object is the target because the window may be gone by now. The pointer
        // is tested only on the main thread, where the window is also destroyed, so it cannot
        // vanish between test and call.
        QMetaObject::invokeMethod(
            qApp,
            [self, reply] {
                if (self)
                    self->populatedescposition(reply);
            },
            Qt::QueuedConnection);
    };
    // The asset id and time sent here are what the answer is matched against, as refid and
    // postime.
    datasystem->PosDescription->requestposition(
        fassetid, r.posdate, answer, afloatpoint{r.longitude, r.latitude}, dprtfinal, QString(),
        static_cast<ameasureformat>(fmeasureformat), static_cast<tcoordformat>(fcoordformat), false,
        mapengine ? mapengine->defaultmaps() : QString(), QString(), 0);
}

void Ttrackinfoframe::populatedescposition(const QString& answer)
{
    if (fstopping)
        return;
    // If a fix at 1060 follows one at 1000, the answer with postime 1000 is dropped. A missing tag
    // reads as 0, which the zero tests refuse.
    try {
        // An answer for another asset or an older fix describes a place no longer shown.
        if (getxmltag(answer, QStringLiteral("refid")).toULongLong() != fassetid || fassetid == 0 ||
            getxmltag(answer, QStringLiteral("postime")).toULongLong() != flasttimereceived ||
            flasttimereceived == 0)
            return;
        statusview().showdescription(fholdlist, getxmltag(answer, QStringLiteral("posdesc")));
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatedescposition"), e);
    }
}

void Ttrackinfoframe::displaythetime()
{
    if (fstopping)
        return;
    try {
        statusview().showtime(flasttimereceived, fshorttimeformat);
    } catch (const std::exception& e) {
        fault(QStringLiteral("displaythetime"), e);
    }
}

void Ttrackinfoframe::cleardata()
{
    if (fstopping)
        return;
    // Blanks the widgets only; the asset id, held time and held list stay.
    statusview().clear();
}

apositionstatusview Ttrackinfoframe::statusview() const
{
    // The view only borrows the widgets, which the panel keeps. A new strip label has to be added
    // here and in the constructor's copy back.
    apositionstatusview v;
    v.activestatus = activestatus;
    v.statuslabel = statuslabel;
    v.timelabel = timelabel;
    v.datelabel = datelabel;
    v.descriptionlabel = descriptionlabel;
    v.sbpanel = sbpanel;
    v.speedlabel = speedlabel;
    v.sdflag = sdflag;
    v.hddflag = hddflag;
    v.videoflag = videoflag;
    v.batteryflag = batteryflag;
    v.gpsunlockflag = gpsunlockflag;
    return v;
}

void Ttrackinfoframe::closebtnClick()
{
    if (fcloseproc)
        fcloseproc();
}

void Ttrackinfoframe::timelabelClick()
{
    // The new format also applies to later positions; the held time is redrawn at once.
    fshorttimeformat = !fshorttimeformat;
    displaythetime();
}

void Ttrackinfoframe::menubtnClick()
{
    functionmenu->popup(menubtn->mapToGlobal(QPoint(0, menubtn->height() + 2)));
}

void registertrackinginfoframe()
{
    // The frame is created with the owner as its Qt parent, which then deletes it.
    registertrackinfostrip([](QWidget* owner) -> atrackinfostrip* {
        return new Ttrackinfoframe(owner);
    });
}
