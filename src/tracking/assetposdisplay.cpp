/*
 * Paints the latest position record of one asset and keeps its age, place text and warning flags
 * current. Records come in through loadasset or as notices of the position cache; both end in
 * populatepositioninfo, which checks the record, fills the labels and asks for the place in words
 * when the record lacks it. Notices and place answers may arrive on other threads, so they pass
 * through queued calls and two 10 ms one-shot timers before a widget is touched. flastposdate and
 * flastposrecchange remember what is on screen: the first matches late place answers, the second
 * tells a changed record from one that merely grew older. The destructor raises fstopping and
 * drops falive before it takes the cache down, and the painting methods give up once fstopping is
 * set.
 */
#include "tracking/assetposdisplay.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/tatukgisfunc_search.h"
#include "shell/appfrm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

QColor colorrefcolor(std::uint32_t value)
{
    // The lowest byte is red and the third one blue, so 0xFF0000 gives red 0, green 0, blue 255.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void paintcolorref(QWidget* w, std::uint32_t colorref)
{
    // A plain child widget does not fill its own background by default, so without this flag the
    // palette colour would not show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colorrefcolor(colorref));
    w->setPalette(p);
    // populatepositioninfo reads this number back when the video light has to copy the tracking
    // light.
    w->setProperty("colorref", colorref);
}

void restarttimerlater(QTimer* timer)
{
    // The guarded pointer is tested when the queued call runs, because the timer may have been
    // deleted since the call was posted. QTimer must be stopped and started on its own thread,
    // which the queued connection on the timer itself ensures.
    QPointer<QTimer> t(timer);
    QMetaObject::invokeMethod(
        timer,
        [t] {
            if (t) {
                t->stop();
                t->start();
            }
        },
        Qt::QueuedConnection);
}

QString speedtext(double kmh, bool imperial)
{
    // The factor turns 50 km/h into 31.07, shown as "31 mph". The metric branch does not round to
    // whole numbers, so 24.5 stays "24.5 km/h".
    return imperial ? QString::number(qint64(std::nearbyint(kmh * 0.6214))) + QStringLiteral(" mph")
                    : QString::number(kmh) + QStringLiteral(" km/h");
}

namespace {

// These numbers have blue in the high byte and red in the low one, the reverse of the usual RGB
// notation.
constexpr std::uint32_t clwhite = 0xFFFFFF;
constexpr std::uint32_t clgreen = 0x00FF00;  // RGB 00FF00
constexpr std::uint32_t clblue = 0xFF0000;   // RGB 0000FF
constexpr std::uint32_t clred = 0x0000FF;
constexpr std::uint32_t clyellow = 0x00FFFF;

// Starting such a timer again while it runs begins the 10 ms anew, so a burst of triggers ends in
// a single timeout.
QTimer* oneshot10(QObject* owner)
{
    auto* t = new QTimer(owner);
    t->setSingleShot(true);
    t->setInterval(10);
    return t;
}

// The label starts hidden and at a fixed size: populatepositioninfo decides whether it shows, and
// placeflags uses the width to pack the flags side by side.
QLabel* flaglabel(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setToolTip(hint);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(22, 16);
    l->hide();
    return l;
}

} // namespace

tassetposdisplay::tassetposdisplay(tposdisplaykind kind, QWidget* parent) : QWidget(parent), fkind(kind)
{
    setObjectName(QStringLiteral("assetposdisplay"));
    try {
        flastposrecchange = date2int(Now());
        // Without a user profile both formats keep their initial 0.
        if (userprofile) {
            fcoordformat = int(userprofile->coordformat);
            fmeasureformat = int(userprofile->speedunit);
        }
        TimeExpiredTimer = oneshot10(this);
        despostimer = oneshot10(this);
        connect(TimeExpiredTimer, &QTimer::timeout, this, [this] { TimeExpiredTimerTimer(); });
        connect(despostimer, &QTimer::timeout, this, [this] { despostimerTimer(); });
        // The controls must exist before clearpanel paints them at the end of this constructor,
        // and before a cache notice can lead to painting.
        buildcontrols();

        fpositioncache = std::make_unique<zqassetpositioncacheobject>(registeredmapengine(), universalerror().callback());
        fpositioncache->setDebugName(kind == tposdisplaykind::pdkmapinfo     ? QStringLiteral("Map Info Panel")
                                     : kind == tposdisplaykind::pdkliveview ? QStringLiteral("Live Video")
                                                                            : QStringLiteral("Single Asset View"));
        // The notices come on the cache's threads: they hand over to the main thread,
        // which arms the 10 ms timer; after destruction they do nothing.
        QPointer<tassetposdisplay> self(this);
        // The copy shares ownership of the flag, so a cache thread can still read it after the
        // widget is gone. The QPointer is tested a second time on the main thread, because the
        // widget may end between posting and running.
        auto alive = falive;
        fpositioncache->setPositionUpdateProc([self, alive](QObject*) {
            if (!alive->load())
                return;
            QMetaObject::invokeMethod(
                self.data(), [self] { if (self) self->triggerrefresh(); }, Qt::QueuedConnection);
        });
        // The record is captured by value, since the reference is good for the length of the
        // notice while the queued call runs later.
        fpositioncache->setActiveAssetPosNotify([self, alive](const auipositionrecord& r) {
            if (!alive->load())
                return;
            QMetaObject::invokeMethod(
                self.data(), [self, r] { if (self) self->activeassetposition(r); }, Qt::QueuedConnection);
        });
        fpositioncache->setNotifyDescPosChange(false);
        fpositioncache->setMeasureformat(static_cast<ameasureformat>(fmeasureformat));
        fpositioncache->setCoordformat(static_cast<tcoordformat>(fcoordformat));
        // The manager gets a bare pointer; the destructor hands the same pointer to removecache
        // before the cache is deleted.
        if (datasystem && datasystem->AssetTableManager)
            datasystem->AssetTableManager->registerCache(fpositioncache.get());
        clearpanel();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

// The order matters: the two flags stop new work first, then the timers, then the cache is closed,
// taken from the manager and deleted. Calls already queued for this widget find it stopping or
// gone. While the application itself is ending, the manager is left alone and the cache is just
// deleted.
tassetposdisplay::~tassetposdisplay()
{
    fstopping = true;
    falive->store(false);
    TimeExpiredTimer->stop();
    despostimer->stop();
    try {
        if (fpositioncache) {
            fpositioncache->setClosed(true);
            if (!appstopping && !appterminating && datasystem && datasystem->AssetTableManager)
                datasystem->AssetTableManager->removecache(fpositioncache.get());
            fpositioncache.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

// Builds four rows from top to bottom: icon, status, age and colour mark; the age bar for the
// single view; the description; and the status bar. The speed and the lights have fixed places in
// the status bar, while the flags get theirs from placeflags.
void tassetposdisplay::buildcontrols()
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    auto* top = new QHBoxLayout;
    activestatus = new QLabel(this);
    activestatus->setObjectName(QStringLiteral("activestatus"));
    activestatus->setFixedSize(20, 20);
    statuslabel = new QLabel(this);
    statuslabel->setObjectName(QStringLiteral("statuslabel"));
    statuslabel->setStyleSheet(QStringLiteral("color: grey"));
    durationlabel = new QLabel(this);
    durationlabel->setObjectName(QStringLiteral("durationlabel"));
    durationlabel->setStyleSheet(QStringLiteral("color: grey"));
    durationlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeindicator = new QWidget(this);
    timeindicator->setObjectName(QStringLiteral("timeindicator"));
    timeindicator->setFixedSize(8, 14);
    top->addWidget(activestatus);
    top->addWidget(statuslabel, 1);
    top->addWidget(durationlabel);
    top->addWidget(timeindicator);
    v->addLayout(top);

    timebar = new QWidget(this);
    timebar->setObjectName(QStringLiteral("timebar"));
    timebar->setFixedHeight(3);
    timebar->resize(0, 3);
    timebar->setVisible(fkind == tposdisplaykind::pdksingleview);
    // The bar changes its width with the age, so it sits outside any layout in a holder of fixed
    // design width. The holder is aligned right, and the bar grows from the holder's left edge.
    if (fkind == tposdisplaykind::pdksingleview) {
        auto* barrow = new QWidget(this);
        barrow->setFixedSize(timebardesignwidth, 3);
        timebar->setParent(barrow);
        timebar->move(0, 0);
        v->addWidget(barrow, 0, Qt::AlignRight);
    }

    descriptionlabel = new QLabel(this);
    descriptionlabel->setObjectName(QStringLiteral("descriptionlabel"));
    descriptionlabel->setStyleSheet(QStringLiteral("color: grey"));
    descriptionlabel->setWordWrap(true);
    descriptionlabel->setMinimumHeight(30);
    v->addWidget(descriptionlabel, 1);

    sbpanel = new QWidget(this);
    sbpanel->setObjectName(QStringLiteral("sbpanel"));
    sbpanel->setFixedHeight(18);
    sbpanel->setMinimumWidth(180);
    auto* leds = new QWidget(sbpanel);
    leds->setObjectName(QStringLiteral("connectledpanel"));
    leds->setGeometry(2, 3, 26, 12);
    trackconnectled = new QLabel(leds);
    trackconnectled->setObjectName(QStringLiteral("trackconnectled"));
    trackconnectled->setGeometry(0, 0, 10, 10);
    videoconnectled = new QLabel(leds);
    videoconnectled->setObjectName(QStringLiteral("videoconnectled"));
    videoconnectled->setGeometry(13, 0, 10, 10);
    speedlabel = new QLabel(sbpanel);
    speedlabel->setObjectName(QStringLiteral("speedlabel"));
    speedlabel->setGeometry(32, 1, 70, 16);
    sdflag = flaglabel(sbpanel, "sdflag", QStringLiteral("SD"), QStringLiteral("SD Card Fault"));
    hddflag = flaglabel(sbpanel, "hddflag", QStringLiteral("HDD"), QStringLiteral("Hard Drive Fault"));
    videoflag = flaglabel(sbpanel, "videoflag", QStringLiteral("VID"), QStringLiteral("Video Fault"));
    batteryflag = flaglabel(sbpanel, "batteryflag", QStringLiteral("BAT"), QStringLiteral("Battery Fault"));
    gpsunlockflag = flaglabel(sbpanel, "gpsunlockflag", QStringLiteral("GPS"), QStringLiteral("GPS Not Locked"));
    v->addWidget(sbpanel);
    // The flags are placed from the right edge, so they have to move whenever the status bar
    // changes its width; eventFilter watches for that.
    sbpanel->installEventFilter(this);
}

// The log line carries a class name chosen by the display kind, which shows which sort of panel
// the fault came from. A null exception is allowed and leaves the text after the colon empty.
void tassetposdisplay::fault(const QString& method, const std::exception* e) const
{
    const QString cls = fkind == tposdisplaykind::pdkmapinfo    ? QStringLiteral("Tmapinfoframe")
                        : fkind == tposdisplaykind::pdkliveview ? QStringLiteral("Tvideoliveframe")
                                                                : QStringLiteral("Tassetsingleviewframe");
    logfaults(cls + QLatin1Char('.') + method + QStringLiteral(" : ") +
                  (e ? QString::fromUtf8(e->what()) : QString()),
              e);
}

TDateTime tassetposdisplay::utcnow() const
{
    return fclock ? fclock() : GMTNow();
}

void tassetposdisplay::loadasset(std::uint32_t assetid, std::uint32_t videodevice, std::uint32_t orgid)
{
    try {
        // The id has to be set before populatepositioninfo runs, because that method refuses a
        // record whose assetid differs from it.
        fassetid = assetid;
        holdvideodevice = videodevice;
        forgid = orgid;
        if (!fpositioncache)
            return;
        fpositioncache->addassettocache(assetid);
        fpositioncache->setActiveAsset(assetid);
        // Without a table manager the record keeps its default values and goes through the same
        // check as a real one.
        auipositionrecord r;
        if (datasystem && datasystem->AssetTableManager)
            r = datasystem->AssetTableManager->getassetposition(assetid);
        populatepositioninfo(r);
        fpositioncache->triggerrefreshtimer(r.posdate);
    } catch (const std::exception& e) {
        fault(QStringLiteral("loadasset"), &e);
    }
}

// Restarting a running timer delays the work by another 10 ms, so several cache notices in quick
// succession cause one refresh.
void tassetposdisplay::triggerrefresh()
{
    if (!fstopping)
        TimeExpiredTimer->start();
}

void tassetposdisplay::activeassetposition(const auipositionrecord& r)
{
    populatepositioninfo(r);
}

void tassetposdisplay::TimeExpiredTimerTimer()
{
    TimeExpiredTimer->stop();
    if (fstopping || !fpositioncache)
        return;
    try {
        auipositionrecord r;
        if (fpositioncache->getpositionrecord(fassetid, r) && r.posrecordvalid) {
            // An unchanged lastrecchange means the record is already painted, so just the age is
            // redrawn and no new place request goes out. If 500 was painted and 500 comes again,
            // the text stays; 501 repaints everything.
            if (r.lastrecchange == flastposrecchange)
                drawtimeexpired();
            else
                populatepositioninfo(r);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("TimeExpiredTimerTimer"), &e);
    }
}

void tassetposdisplay::setlight(QLabel* led, std::uint32_t state, const QString& what)
{
    // States other than 1 and 2 count as disconnected and give white.
    std::uint32_t colour = clwhite;
    QString hint = what + QStringLiteral(" Disconnected");
    if (state == 1) {
        colour = clgreen;
        hint = what + QStringLiteral(" Connected 3G");
    } else if (state == 2) {
        colour = clblue;
        hint = what + QStringLiteral(" Connected WIFI");
    }
    paintcolorref(led, colour);
    led->setToolTip(hint);
}

// Checks, paints and then completes the record. The prefix of the description, made of time and
// statuses, is kept apart in holdpredescription so that a place arriving later can be appended
// without working the record out again.
void tassetposdisplay::populatepositioninfo(const auipositionrecord& r)
{
    if (fstopping)
        return;
    try {
        // An invalid record, one for another asset, or no asset at all empties the panel. Setting
        // flastposdate to 0 also makes haslastposition false and keeps an answer to an earlier
        // nonzero postime from matching.
        if (!(r.posvalid && r.assetid == fassetid && fassetid != 0)) {
            flastposdate = 0;
            holdpredescription.clear();
            holddescription.clear();
            holdlocation.clear();
            clearpanel();
            if (fonnoposition)
                fonnoposition();
            return;
        }
        activestatus->show();
        setlight(trackconnectled, r.connected, QStringLiteral("Tracking Device"));
        if (holdvideodevice != 0) {
            setlight(videoconnectled, r.videoconnected, QStringLiteral("Video Device"));
        } else {
            // With no separate video device the video light mirrors the tracking light, so it must
            // be painted after it.
            paintcolorref(videoconnectled, trackconnectled->property("colorref").toUInt());
            videoconnectled->setToolTip(trackconnectled->toolTip());
        }
        // Both values are stored before drawtimeexpired and the place request below, which work
        // from flastposdate.
        flastposdate = r.posdate;
        flastposrecchange = r.lastrecchange;

        QString timetext;
        if (r.posdate != 0) {
            const TDateTime fixutc = int2date(r.posdate);
            const TDateTime fixlocal = GetLocalTime(fixutc);
            const TDateTime now = utcnow();
            // The map card subtracts local times and the other kinds UTC times. The two can differ
            // by an hour when the clocks changed between the fix and now.
            const double days = fkind == tposdisplaykind::pdkmapinfo ? GetLocalTime(now) - fixlocal : now - fixutc;
            const QDateTime shown = TDateTimeToDateTime(fixlocal);
            // Below two whole days the time alone is shown: 1.9 days floors to 1 and gives
            // "hh:mm", 2.0 days gives the full date. A fix in the future has a negative age and
            // also gets the short form. The C locale keeps the day and month names English
            // whatever the system language.
            timetext = QLocale::c().toString(shown, std::floor(days) < 2 ? QStringLiteral("hh:mm")
                                                                         : QStringLiteral("ddd dd MMM yyyy hh:mm"));
        }
        flastlongitude = r.longitude;
        flastlatitude = r.latitude;
        drawtimeexpired();

        const astatusresultrecord status = extractstatusvalues(r.status, true, false);
        // An invalid status leaves the id at 0, which then selects the icon from the standard
        // list.
        int statusid = 0;
        if (status.valid) {
            statuslabel->setText(status.activestatus);
            statusid = getmapstatusid(r.status, 0);
        } else {
            statuslabel->setText(QStringLiteral("Unknown"));
        }
        timagelist* images = nullptr;
        int index = 0;
        // The moving icons are chosen by heading, the standard ones by status id, each from its
        // own image list.
        if (statusid == st_moving) {
            images = datasystem ? datasystem->movestatusimages : nullptr;
            index = getmovingstatusimageindex(std::uint16_t(r.heading));
        } else {
            images = datasystem ? datasystem->stdstatusimages : nullptr;
            index = getSTDstatusimageindex(std::uint16_t(statusid));
        }
        activestatus->setProperty("imageindex", index);
        activestatus->setProperty("statusid", statusid);
        if (images && index >= 0 && index < images->count())
            activestatus->setPixmap(images->pixmap(index).scaled(activestatus->size(), Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation));

        QStringList items;
        // The parts are trimmed and joined again, so "A,B" and "A , B" both read "A, B".
        if (!status.description.isEmpty())
            for (const QString& item : status.description.split(QLatin1Char(',')))
                items << item.trimmed();
        const QString statuslist = items.join(QStringLiteral(", "));

        sdflag->setVisible(CheckforStatus(r.status, {0x2F}));
        hddflag->setVisible(CheckforStatus(r.status, {0x2E}));
        videoflag->setVisible(CheckforStatus(r.status, {0x30}));
        batteryflag->setVisible(CheckforStatus(r.status, {0x07, 0x36}));
        gpsunlockflag->setVisible(CheckforGPSUnlock(r.status));
        // Must follow the visibility changes above, because hidden flags take no room in the row.
        placeflags();

        if (statusid == st_moving || statusid == st_idle) {
            speedlabel->setText(speedtext(r.speed, fmeasureformat == int(mfimperial)));
            speedlabel->show();
        } else {
            speedlabel->hide();
        }

        QString place;
        // A record that already has its place is shown at once. Otherwise the line first appears
        // without one, and the answer completes it through populatedescposition and the timer.
        if (r.posdescpopulated) {
            place = r.posdesc;
        } else {
            tposdescquery q;
            q.assetid = r.assetid;
            q.reftime = flastposdate;
            q.longitude = r.longitude;
            q.latitude = r.latitude;
            q.previous = r.posdesc;
            q.measureformat = fmeasureformat;
            q.coordformat = fcoordformat;
            q.mapids = r.mapids;
            q.mapprofiles = r.mapprofiles;
            // The single view searches with the organisation of the record, the other kinds with
            // the one given to loadasset.
            q.orgid = fkind == tposdisplaykind::pdksingleview ? r.maporg : forgid;
            QPointer<tassetposdisplay> self(this);
            auto alive = falive;
            // The answer runs on whichever thread delivers it. Even if it came before this method
            // returned, the text would be painted later by the queued timer, when
            // holdpredescription is already set.
            auto answer = [self, alive](const QString& reply) {
                if (alive->load() && self)
                    self->populatedescposition(reply);
            };
            if (fdescrequest) {
                fdescrequest(q, answer);
            } else if (datasystem && datasystem->PosDescription) {
                datasystem->PosDescription->requestposition(
                    q.assetid, q.reftime, answer, afloatpoint{q.longitude, q.latitude}, dprtfinal, q.previous,
                    static_cast<ameasureformat>(q.measureformat), static_cast<tcoordformat>(q.coordformat), false,
                    q.mapids, q.mapprofiles, q.orgid);
            }
        }
        holdlocation = place;
        holdpredescription = timetext + QStringLiteral(" : [") + statuslist + QStringLiteral("] ");
        holddescription = holdpredescription + place;
        descriptionlabel->setText(holddescription);
        // The host is told last, when the panel already shows the new record.
        if (fonposition)
            fonposition(r);
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatepositioninfo"), &e);
    }
}

void tassetposdisplay::placeflags()
{
    // The shown flags stand packed from the right edge in this order.
    int x = sbpanel->width() - hddflag->width() - 1;
    // In a bar 180 wide the first shown flag stands at 180 - 22 - 1 = 157 and the next at 135.
    // isHidden is asked rather than isVisible, because it also gives the right answer while the
    // panel itself is not on screen yet.
    for (QLabel* flag : {sdflag, hddflag, videoflag, batteryflag, gpsunlockflag})
        if (!flag->isHidden()) {
            flag->move(x, 1);
            x -= flag->width();
        }
}

bool tassetposdisplay::eventFilter(QObject* watched, QEvent* event)
{
    // The bar got its width only after the flags were placed.
    if (watched == sbpanel && event->type() == QEvent::Resize && !fstopping)
        placeflags();
    // The event is passed on, so the status bar still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void tassetposdisplay::populatedescposition(const QString& reply)
{
    if (fstopping)
        return;
    try {
        // An answer for another asset or an older fix describes a place no longer shown.
        const QString refid = getxmltag(reply, QStringLiteral("refid"));
        const QString postime = getxmltag(reply, QStringLiteral("postime"));
        // Text that is not a number reads as 0, so a reply without a usable refid cannot match a
        // shown asset, whose id is not 0.
        if (refid.toULongLong() != fassetid || postime.toULongLong() != flastposdate)
            return;
        {
            // This may run on a foreign thread while despostimerTimer reads the text on the main
            // thread, hence the lock. No widget is touched here.
            std::lock_guard g(fdesclock);
            fnewplace = getxmltag(reply, QStringLiteral("posdesc"));
        }
        restarttimerlater(despostimer);
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatedescposition"), &e);
    }
}

// Paints the newest place behind the stored prefix. Answers that came within the same 10 ms have
// overwritten each other in fnewplace, so one text is drawn.
void tassetposdisplay::despostimerTimer()
{
    despostimer->stop();
    if (fstopping)
        return;
    try {
        std::lock_guard g(fdesclock);
        holdlocation = fnewplace;
        holddescription = holdpredescription + fnewplace;
        descriptionlabel->setText(holddescription);
    } catch (const std::exception& e) {
        fault(QStringLiteral("despostimerTimer"), &e);
    }
}

void tassetposdisplay::drawtimeexpired()
{
    TimeExpiredTimer->stop();
    if (fstopping)
        return;
    try {
        // No fix is shown: the age, the colour mark and the bar go blank together.
        if (flastposdate == 0) {
            durationlabel->clear();
            paintcolorref(timeindicator, clwhite);
            paintcolorref(timebar, clwhite);
            timebar->resize(0, timebar->height());
            return;
        }
        const TDateTime fix = int2date(flastposdate);
        const TDateTime now = utcnow();
        const QString age = datestimexpired(GetLocalTime(now), GetLocalTime(fix));
        // A fix still to come is marked, as the elapsed-time text does it.
        durationlabel->setText(fix > now && !age.isEmpty() ? QLatin1Char('-') + age : age);
        // The other two kinds have no bar, so the colour mark alone tells the age, in the colour
        // that GetTimeExpiredColor gives.
        if (fkind != tposdisplaykind::pdksingleview) {
            paintcolorref(timeindicator, std::uint32_t(GetTimeExpiredColor(now, fix, false)));
            return;
        }
        const double w = timebardesignwidth;
        std::uint32_t colour = clgreen;
        double width = 0;
        if (fix <= now) {
            const std::int64_t total = zqsecondsbetween(now, fix);
            // Each value is the whole age in that unit, not a remainder: 90 minutes give h = 1 and
            // m = 90. The largest unit that reaches 1 picks the colour, and the bar starts again
            // from near zero at each step.
            const std::int64_t d = total / 86400, h = total / 3600, m = total / 60, s = total;
            if (d >= 100) {
                // On the 56 wide bar 30 seconds give 28 in green, 15 minutes 14 in blue, 6 hours
                // 14 in yellow and 50 days 28 in red. From 100 days on the bar is full. A fix in
                // the future stays green with width 0.
                colour = clred;
                width = w;
            } else if (d >= 1) {
                colour = clred;
                width = d * w / 100;
            } else if (h >= 1) {
                colour = clyellow;
                width = h / 24.0 * 100 * w / 100;
            } else if (m >= 1) {
                colour = clblue;
                width = m / 60.0 * 100 * w / 100;
            } else {
                width = s / 60.0 * 100 * w / 100;
            }
        }
        paintcolorref(timeindicator, colour);
        paintcolorref(timebar, colour);
        // Giving the bar its holder as new parent in buildcontrols hid it, as Qt does on a change
        // of parent, so it has to be shown explicitly.
        timebar->show();
        timebar->resize(int(std::nearbyint(width)), timebar->height());
    } catch (const std::exception& e) {
        fault(QStringLiteral("drawtimeexpired"), &e);
    }
}

// Leaves the panel as it looks without a position. What is hidden here comes back in
// populatepositioninfo: the icon with each valid record, the speed and the flags as the status
// asks for.
void tassetposdisplay::clearpanel()
{
    for (QLabel* led : {trackconnectled, videoconnectled}) {
        paintcolorref(led, clwhite);
        led->setToolTip(QString());
    }
    durationlabel->clear();
    statuslabel->clear();
    descriptionlabel->clear();
    paintcolorref(timeindicator, clwhite);
    paintcolorref(timebar, clwhite);
    timebar->resize(0, timebar->height());
    for (QWidget* w : std::initializer_list<QWidget*>{activestatus, speedlabel, sdflag, hddflag, videoflag,
                                                      batteryflag, gpsunlockflag})
        w->hide();
}
