/*
 * Builds a row of live, replay, download and stored-video buttons for one asset and carries a
 * press through to the main window's launchers and services. Outside the shortcuts, a press on one
 * of the first three puts a channel picker into a flying container. The choice for live and replay
 * comes back through a callback, while download toggles are collected when the container closes
 * and sent by a second press. Everything acts on the asset, device and periods last stored in the
 * group, so these must be set before a press. A small adapter at the end offers the same group to
 * the trip map.
 */
#include "tracking/assetvideobuttons.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/flyingcontainer.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/universal.h"
#include "gis/maptripvideobuttons.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "shell/shellpanels.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <QCursor>

#include <utility>

namespace {

// Set once at program start, before any panel exists.
aassetvideoparts& registeredparts()
{
    // Built on first use, so registration works however early it runs. Until then the parts are
    // empty and avbtnclick finds no picker.
    static aassetvideoparts parts;
    return parts;
}

} // namespace

QToolButton* makeflatbutton(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

namespace {
constexpr double videoperiodsecondsperday = 86400.0;
}

// Both offsets are seconds, and length counts from the shifted start, not from the moment: with 30
// and 300 the period runs from 30 seconds before the moment to 270 seconds after it. The division
// is needed because TDateTime counts in days. A zero moment means none is known and gives an empty
// period.
avideoperiod videoperiodaround(std::uint32_t gmtmoment, int before, int length)
{
    if (gmtmoment == 0)
        return {};
    const TDateTime start = int2date(gmtmoment) - before / videoperiodsecondsperday;
    return {date2int(start), date2int(start + length / videoperiodsecondsperday)};
}

// Widens a known period by before and after, both in seconds. The result is empty only when both
// ends are zero.
avideoperiod videoperiodbetween(std::uint32_t gmtstart, std::uint32_t gmtend, int before, int after)
{
    if (gmtstart == 0 && gmtend == 0)
        return {};
    return {date2int(int2date(gmtstart) - before / videoperiodsecondsperday), date2int(int2date(gmtend) + after / videoperiodsecondsperday)};
}

// An empty period is returned as it is; converting its zeros could turn it into one that looks
// set.
avideoperiod localvideoperiod(const avideoperiod& gmt)
{
    if (gmt.start == 0 && gmt.end == 0)
        return {};
    return {date2int(GetLocalTime(int2date(gmt.start))), date2int(GetLocalTime(int2date(gmt.end)))};
}

void registerassetvideoparts(aassetvideoparts parts)
{
    registeredparts() = std::move(parts);
}

// The reference stays valid for the whole run, and avbtnclick asks for it on each press, so parts
// registered after a group was built are still found.
const aassetvideoparts& assetvideoparts()
{
    return registeredparts();
}

tassetvideobuttons::tassetvideobuttons(const avideobuttonsettings& settings, const QString& ownerclass,
                                       QWidget* owner)
    : QWidget(owner), fsettings(settings), fownerclass(ownerclass)
{
    setObjectName(QStringLiteral("avbtnpanel"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    avlivebtn = makeflatbutton(this, "avlivebtn", QStringLiteral("Live"), QStringLiteral("Live Video"));
    avreplaybtn = makeflatbutton(this, "avreplaybtn", QStringLiteral("Replay"), QStringLiteral("Replay Video"));
    avdownloadbtn = makeflatbutton(this, "avdownloadbtn", QStringLiteral("Download"), QStringLiteral("Download Video"));
    avplaybtn = makeflatbutton(this, "avplaybtn", QStringLiteral("Stored"), QStringLiteral("Stored Videos"));
    for (QToolButton* b : {avlivebtn, avreplaybtn, avdownloadbtn, avplaybtn})
        h->addWidget(b);
    // Pictures of the camera symbols; a button styled as text keeps its caption.
    if (datasystem && datasystem->pngimage18x16)
        for (const auto& [b, image] : {std::pair{avlivebtn, 0}, std::pair{avreplaybtn, 1}, std::pair{avdownloadbtn, 2},
                                       std::pair{avplaybtn, 6}}) {
            // Reached only when the shared image list exists; without it the buttons show just
            // their captions.
            b->setIcon(datasystem->pngimage18x16->icon(image));
            b->setIconSize(datasystem->pngimage18x16->size());
        }
    // These three share one handler that tells them apart by the captured pointer. The stored
    // button has its own handler because it needs no picker.
    for (QToolButton* b : {avlivebtn, avreplaybtn, avdownloadbtn})
        connect(b, &QToolButton::clicked, this, [this, b] { avbtnclick(b); });
    connect(avplaybtn, &QToolButton::clicked, this, [this] { avplaybtnClick(); });
    fdownloadclicktime = now();
    avselectcontainer = new tflyingcontainer(this);
    avselectcontainer->setObjectName(QStringLiteral("avselectcontainer"));
    avselectcontainer->setdelayedfocus(settings.delayedfocus);
    // Every close of the container should end here, since this is where the picker is let go and
    // the download toggles are kept.
    avselectcontainer->fonclose = [this] { avselectcontainerClose(); };
}

tassetvideobuttons::~tassetvideobuttons()
{
    // The container was made with this group as owner and can still exist while the group is being
    // torn down. Clearing its callback keeps a late close from calling into a half-destroyed
    // object.
    fstopping = true;
    if (avselectcontainer)
        avselectcontainer->fonclose = nullptr;
}

// Only stores the values. They are read when a press or a queued call runs, so nothing has to be
// rebuilt for another asset.
void tassetvideobuttons::setasset(std::uint32_t assetid, const QString& assetname, std::uint8_t ownertype,
                                  std::uint32_t ownerid, std::uint32_t orgid, std::uint32_t videodevice,
                                  std::uint8_t videodevtype)
{
    fassetid = assetid;
    fassetname = assetname;
    frequestownertype = ownertype;
    frequestownerid = ownerid;
    forgid = orgid;
    holdvideodevice = videodevice;
    holdvideodevtype = videodevtype;
}

void tassetvideobuttons::sethostcontainer(tflyingcontainer* container)
{
    fhostcontainer = container;
}

// Called from the catch blocks of the handlers, so that no exception escapes into Qt's event loop.
// The log line starts with the owner's class, as in "Tmaptripinfoframe.livevideo : ", and a null
// exception leaves the text after it empty.
void tassetvideobuttons::fault(const QString& method, const std::exception* e) const
{
    logfaults(fownerclass + QLatin1Char('.') + method + QStringLiteral(" : ") +
                  (e ? QString::fromUtf8(e->what()) : QString()),
              e);
}

// True means do not act: the group is stopping, or the fguard hook refuses. Without a hook only
// stopping counts.
bool tassetvideobuttons::guarded() const
{
    return fstopping || (fguard && !fguard());
}

// A hook, when set, takes the place of the real keyboard state; shift() does the same, and now()
// does it for the clock.
bool tassetvideobuttons::ctrl() const
{
    return fctrldown ? fctrldown() : isCtrlDown();
}

bool tassetvideobuttons::shift() const
{
    return fshiftdown ? fshiftdown() : isShiftDown();
}

tassetvideobuttons::clock::time_point tassetvideobuttons::now() const
{
    return fclock ? fclock() : clock::now();
}

void tassetvideobuttons::later(std::function<void()> work)
{
    // After the picker's click handler has returned; dropped with the group.
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)] {
            // Tested again because stopping can begin between queuing and running, while the group
            // still exists.
            if (!fstopping)
                work();
        },
        Qt::QueuedConnection);
}

// Returns true when the stored device can deliver video. A missing device is tested first, since
// its type would mean nothing. The refusal goes to the fmessage hook, or else to the data system;
// with neither, the caller just gets false.
bool tassetvideobuttons::devicechecks()
{
    QString text;
    if (holdvideodevice == 0)
        text = QStringLiteral("Asset does not have a video streaming device installed");
    else if (holdvideodevtype != dtnvnet && holdvideodevtype != dtvelmoramdvr && holdvideodevtype != dtvelmoraR7410)
        text = QStringLiteral("Installed device does not have video functionality");
    if (text.isEmpty())
        return true;
    if (fmessage)
        fmessage(text);
    else if (datasystem)
        datasystem->showInfoMessage(text, ttiinfo, true);
    return false;
}

void tassetvideobuttons::avbtnclick(QToolButton* sender)
{
    if (guarded() || !sender)
        return;
    try {
        // A press within the confirmation window after the download picker
        // closed sends the channels toggled there.
        if (sender == avdownloadbtn && fdownloadtag > 0 && now() - fdownloadclicktime < fconfirmwindow) {
            // The toggles are copied and cleared before sending, so the next press opens the
            // picker again instead of ordering the same channels twice.
            const std::uint8_t mask = fdownloadtag;
            fdownloadtag = 0;
            downloadvideos(mask);
            return;
        }
        // This hook comes before the built-in shortcuts, so an owner that sets it replaces them.
        if (fonctrllive && sender == avlivebtn && ctrl()) {
            fonctrllive();
            return;
        }
        // Ctrl with Shift opens the live panel, Ctrl alone the live view. The press ends here even
        // without launchers, so no picker appears.
        if (fsettings.liveshortcuts && sender == avlivebtn && ctrl()) {
            if (amainformlaunchers* l = mainformlaunchers()) {
                if (shift())
                    l->newlivevideopanel(fassetid, static_cast<aassetownertypes>(frequestownertype),
                                         frequestownerid, false, nullptr);
                else
                    l->newlivevideoview(fassetid, static_cast<aassetownertypes>(frequestownertype),
                                        frequestownerid, nullptr, false);
            }
            return;
        }
        const auto& make = assetvideoparts().picker;
        if (!make) {
            // Without the video library there is no picker: the device checks
            // still answer, the rest is logged.
            if (devicechecks())
                logfaults(fownerclass + QStringLiteral(".avbtnclick : video viewing is not installed"));
            return;
        }
        // An open picker is closed first so that avselectcontainerClose can dispose of it before
        // fpicker is overwritten below.
        if (avselectcontainer->isVisible())
            avselectcontainer->closecontainer();
        avideochannelpicker* p = make(avselectcontainer);
        if (!p)
            return;
        fpicker = p;
        // Six channels need both the setting and an R7410 device. The trip buttons switch the
        // setting off, so they offer four even for that device.
        p->fnochannels = fsettings.sixchannelsR7410 && holdvideodevtype == dtvelmoraR7410 ? 6 : 4;
        p->fclickowner = sender;
        p->forientation = fsettings.orientation;
        p->BuildSelector();
        avselectcontainer->setcontrol(p->widget());
        if (sender == avlivebtn) {
            p->fchannelclickfunc = [this](avideochannelpicker* picker) { avchannelselected(picker); };
            // Live leaves the picker open, so several channels can be started one after another.
            p->fselecttype = avstmultipleclick;
        } else if (sender == avreplaybtn) {
            p->fchannelclickfunc = [this](avideochannelpicker* picker) { avchannelselected(picker); };
            p->fselecttype = avstsingleclick;
        } else {
            // Toggles left from the last download picker come back preselected when the
            // confirmation window has run out. No click callback is set, because the choice is
            // read at close.
            p->setselectbtns(fdownloadtag);
            p->fselecttype = avstavselect;
        }
        // Cleared for all three buttons: opening a live or replay picker drops waiting download
        // toggles, while a download picker stores its own again when it closes.
        fdownloadtag = 0;
        // Using the picker means leaving the host, which must not close for that.
        // avselectcontainerClose turns the behaviour back on.
        if (fsettings.hostcontainer && fhostcontainer)
            fhostcontainer->setcloseonexit(false);
        avselectcontainer->adjustSize();
        if (fsettings.orientation == avohorizontal)
            avselectcontainer->showbeside(sender, tflyingside::fsleft);
        else
            avselectcontainer->showbeside(sender, fsettings.selectorbelow ? tflyingside::fsbelow : tflyingside::fsabove);
    } catch (const std::exception& e) {
        fault(QStringLiteral("avbtnclick"), &e);
    }
}

void tassetvideobuttons::avselectcontainerClose()
{
    try {
        if (avideochannelpicker* p = fpicker) {
            // Forgotten before the cleanup, so a repeated close finds no picker and cannot dispose
            // of it twice.
            fpicker = nullptr;
            if (p->fclickowner == avdownloadbtn) {
                // This starts the confirmation window. With nothing toggled the mask is zero, and
                // the next press opens the picker instead of sending.
                fdownloadtag = p->fselectedbtns;
                fdownloadclicktime = now();
            }
            QWidget* w = p->widget();
            avselectcontainer->setcontrol(nullptr);
            w->hide();
            // Deletion waits for the event loop because the close can come from the picker's own
            // click handler, which is still running then.
            w->deleteLater();
        }
        if (fstopping || !fsettings.hostcontainer || !fhostcontainer)
            return;
        fhostcontainer->setcloseonexit(true);
        // Closed by a press somewhere else than the host (or by Escape there):
        // Escape brings the host's window back, any other close takes the host along.
        const QPoint at = fcursorpos ? fcursorpos() : QCursor::pos();
        const bool escape = avselectcontainer->escapeclosed();
        // A pointer still inside the visible host leaves it open, unless Escape closed the picker.
        // The work is queued so that the host is not closed in the middle of this close.
        if (escape || !fhostcontainer->isVisible() || !fhostcontainer->frameGeometry().contains(at))
            later([this, escape] { closecontainer(!escape); });
    } catch (const std::exception& e) {
        fault(QStringLiteral("avselectcontainerClose"), &e);
    }
}

void tassetvideobuttons::closecontainer(bool close)
{
    // The host is tested again because this runs queued and things may have changed since.
    if (fstopping || !fhostcontainer)
        return;
    try {
        if (close)
            fhostcontainer->closecontainer();
        else
            fhostcontainer->window()->activateWindow();
    } catch (const std::exception& e) {
        fault(QStringLiteral("closecontainer"), &e);
    }
}

void tassetvideobuttons::avchannelselected(avideochannelpicker* picker)
{
    if (guarded() || !picker)
        return;
    try {
        // Read now, since closing the picker disposes of it; the queued calls carry the number and
        // not the picker.
        const int channel = picker->fselectedbutton;
        switch (picker->fselecttype) {
        case avstmultipleclick: later([this, channel] { livevideo(channel); }); break;
        case avstsingleclick:
            if (fsettings.hostcontainer && fhostcontainer)
                fhostcontainer->window()->activateWindow();
            // One click is enough for replay, so the picker closes before the replay is queued.
            // Live has no such step.
            avselectcontainer->closecontainer();
            later([this, channel] { replayvideo(channel); });
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("avchannelselected"), &e);
    }
}

void tassetvideobuttons::livevideo(int channel)
{
    if (guarded())
        return;
    try {
        // This hook replaces the whole built-in path, including the device checks.
        if (fonlive) {
            fonlive(channel);
            return;
        }
        if (!devicechecks())
            return;
        amainformlaunchers* l = mainformlaunchers();
        avideopanel* v = l ? l->videoplay(fassetid, fsettings.floatbyctrl && ctrl(), -1, -999, -999) : nullptr;
        if (!v)
            return;
        v->setchannel(std::uint8_t(channel));
        startvideo(v, vcrlivevideo, fsettings.copyrequester);
    } catch (const std::exception& e) {
        fault(QStringLiteral("livevideo"), &e);
    }
}

// Caption, request type and requester are set before start() so they are in place when the video
// begins. Replay passes false and leaves the panel's requester untouched.
void tassetvideobuttons::startvideo(avideopanel* v, std::uint8_t requesttype, bool withrequester)
{
    v->setassetcaption(fassetname);
    v->setrequesttype(requesttype);
    if (withrequester) {
        v->frequestownertype = frequestownertype;
        v->frequestownerid = frequestownerid;
    }
    v->start();
}

void tassetvideobuttons::replayvideo(int channel)
{
    if (guarded())
        return;
    try {
        if (!devicechecks())
            return;
        // Unlike live video, replay hands channel and period to the launcher at creation, so only
        // the caption and type remain for startvideo.
        amainformlaunchers* l = mainformlaunchers();
        avideopanel* v = l ? l->videoreplayplay(fassetid, freplayperiod.start, freplayperiod.end, std::uint8_t(channel), false,
                                                static_cast<adevicetype>(holdvideodevtype))
                           : nullptr;
        if (!v)
            return;
        startvideo(v, vcrvelmorareplay, false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("replayvideo"), &e);
    }
}

void tassetvideobuttons::downloadvideos(std::uint8_t mask)
{
    if (guarded())
        return;
    try {
        // The device is checked only now and not when the picker opens, so a refusal appears after
        // the channels were chosen.
        if (!devicechecks())
            return;
        if (amainformservices* m = mainformservices())
            m->executevideodownload(fassetid, holdvideodevtype, fdownloadperiod.start, fdownloadperiod.end, mask);
    } catch (const std::exception& e) {
        fault(QStringLiteral("downloadvideos"), &e);
    }
}

// There is no device check, so an asset without a video device can still show its stored list.
// With storedbutton off a press does nothing.
void tassetvideobuttons::avplaybtnClick()
{
    if (guarded() || !fsettings.storedbutton)
        return;
    try {
        if (amainformservices* m = mainformservices())
            m->activatestoredvideolist(fassetname, vrlasset, fassetid, forgid, vldnotspecified, 0);
    } catch (const std::exception& e) {
        fault(QStringLiteral("avplaybtnClick"), &e);
    }
}

namespace {

// Adapts the button group to the interface the trip map uses. Live and stored are hidden, which
// leaves replay and download.
class ttripvideobuttons final : public atripvideobuttons
{
public:
    explicit ttripvideobuttons(QWidget* owner)
    {
        avideobuttonsettings vs;
        vs.sixchannelsR7410 = false;
        vs.hostcontainer = true;
        vs.copyrequester = false;
        vs.storedbutton = false;
        fgroup = new tassetvideobuttons(vs, QStringLiteral("Tmaptripinfoframe"), owner);
        fgroup->avlivebtn->hide();
        fgroup->avplaybtn->hide();
    }
    QWidget* widget() override { return fgroup; }
    QToolButton* replaybutton() override { return fgroup->avreplaybtn; }
    QToolButton* downloadbutton() override { return fgroup->avdownloadbtn; }
    void setposition(std::uint32_t assetid, const QString& assetname, std::uint32_t videodevice,
                     std::uint8_t videodevtype, std::uint32_t gmtmoment) override
    {
        if (!fgroup)
            return;
        // Owner and organisation can be zero because only the hidden live and stored buttons use
        // them.
        fgroup->setasset(assetid, assetname, 0, 0, 0, videodevice, videodevtype);
        // Replay gets GMT times and download local ones, with different lengths. For a moment of
        // 10000 the replay runs from about 9970 to 10270, and the download covers about 9970 to
        // 10090 before conversion to local time.
        fgroup->setvideoperiods(videoperiodaround(gmtmoment, 30, 300),
                                localvideoperiod(videoperiodaround(gmtmoment, 30, 120)));
    }
    void sethostcontainer(QWidget* container) override
    {
        // A widget that is no flying container becomes null, which counts as having no host, and
        // the host steps are skipped.
        if (fgroup)
            fgroup->sethostcontainer(dynamic_cast<tflyingcontainer*>(container));
    }
    void setstopping() override
    {
        if (fgroup)
            fgroup->setstopping();
    }

private:
    // The group belongs to its parent widget and may be deleted before this adapter. The pointer
    // then turns null, which the setters test for.
    QPointer<tassetvideobuttons> fgroup;
};

} // namespace

// The adapter has no Qt parent, so the caller must look after its lifetime; the button widget
// itself belongs to owner.
atripvideobuttons* maketripvideobuttons(QWidget* owner)
{
    return new ttripvideobuttons(owner);
}
