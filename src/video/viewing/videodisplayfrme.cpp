/*
 * Runs up to four live channels of one asset in a grid, with a fifth panel that can fill the frame
 * with one of them. setassetid resets the panels and gives them the asset's identity; the
 * connection address is fetched only when a button starts an idle channel. Button clicks and long
 * clicks both end in avbtnclick, which starts or toggles the channel and makes the full panel
 * follow when it shows the same one. A double click swaps between grid and full view. The function
 * members, when set, replace the panels' own start, toggle and state queries.
 */
#include "video/viewing/videodisplayfrme.h"

#include "video/viewing/videofrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

Tvideodisplayframe::Tvideodisplayframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Tvideodisplayframe"));
    try {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        topbar = new QWidget(this);
        topbar->setObjectName(QStringLiteral("topbar"));
        topbar->setFixedHeight(20);
        topbar->setAutoFillBackground(true);
        topbar->setStyleSheet(QStringLiteral("background: #F6F6F6"));
        topbar->installEventFilter(this);
        auto* bar = new QHBoxLayout(topbar);
        bar->setContentsMargins(1, 1, 1, 1);
        bar->setSpacing(1);
        // Addresses of the member pointers, so that the loop can fill the members themselves.
        QToolButton** buttons[] = {&av1btn, &av2btn, &av3btn, &av4btn};
        for (int n = 0; n < 4; ++n) {
            auto* b = new QToolButton(topbar);
            b->setObjectName(QStringLiteral("av%1btn").arg(n + 1));
            b->setText(QStringLiteral("AV%1").arg(n + 1));
            // Must be set before setavbutton runs below, which reads it to work out the image
            // index.
            b->setProperty("tag", n);
            b->setMinimumSize(19, 18);
            bar->addWidget(b);
            connect(b, &QToolButton::clicked, this, [this, b] { avbtnclick(b); });
            *buttons[n] = b;
            setavbutton(b, false);
        }
        stopallvideobtn = new QToolButton(topbar);
        stopallvideobtn->setObjectName(QStringLiteral("stopallvideobtn"));
        stopallvideobtn->setText(QStringLiteral("\u25a0"));
        stopallvideobtn->setToolTip(QStringLiteral("Stop All"));
        stopallvideobtn->setAutoRaise(true);
        bar->addSpacing(5);
        bar->addWidget(stopallvideobtn);
        bar->addStretch(1);
        connect(stopallvideobtn, &QToolButton::clicked, this, [this] { stopallvideobtnClick(); });
        v->addWidget(topbar);

        videogridpanel = new QWidget(this);
        videogridpanel->setObjectName(QStringLiteral("videogridpanel"));
        videogrid = new QGridLayout(videogridpanel);
        videogrid->setContentsMargins(0, 0, 0, 0);
        videogrid->setSpacing(1);
        // Four equal quarters whatever the size.
        for (int n = 0; n < 2; ++n) {
            videogrid->setColumnStretch(n, 1);
            videogrid->setRowStretch(n, 1);
        }
        Tvideoframe** panels[] = {&videoframeAv1, &videoframeAv2, &videoframeAv3, &videoframeAv4};
        for (int n = 0; n < 4; ++n) {
            *panels[n] = makepanel(videogridpanel, n + 1, true);
            // Fills row by row: n = 2, channel 3, lands in row 1, column 0.
            videogrid->addWidget(*panels[n], n / 2, n % 2);
        }
        v->addWidget(videogridpanel, 1);
        fullvideopanel = new QWidget(this);
        fullvideopanel->setObjectName(QStringLiteral("fullvideopanel"));
        auto* fl = new QVBoxLayout(fullvideopanel);
        fl->setContentsMargins(0, 0, 0, 0);
        // Channel 1 is only a starting value; a double click on a grid panel sets the real one.
        videoframefull = makepanel(fullvideopanel, 1, false);
        fl->addWidget(videoframefull);
        v->addWidget(fullvideopanel, 1);
        // Grid and full panel share the same place in the layout, so one of them is hidden
        // whenever the other is shown.
        fullvideopanel->hide();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

// The flag is raised first so that clicks arriving during the shutdown are ignored. Pointers are
// checked for null because a constructor that failed midway leaves the later panels unset.
Tvideodisplayframe::~Tvideodisplayframe()
{
    fstopping = true;
    try {
        for (Tvideoframe* v : {videoframeAv1, videoframeAv2, videoframeAv3, videoframeAv4, videoframefull})
            if (v && v->Active())
                v->stop();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

void Tvideodisplayframe::fault(const QString& method, const std::exception* e) const
{
    logfaults(QStringLiteral("Tvideodisplayframe.") + method + QStringLiteral(" : ") +
                  (e ? QString::fromUtf8(e->what()) : QString()),
              e);
}

// Makes a panel whose plain click does nothing here, while long and double clicks come back to
// this frame. The image engine is borrowed from the data system, not owned, and stays null when
// there is none.
Tvideoframe* Tvideodisplayframe::makepanel(QWidget* parent, int channel, bool channelname)
{
    auto* v = new Tvideoframe(parent);
    v->setsimpledisplay(true);
    v->IgnoreClickPlay = true;
    v->DisplayChannelName = channelname;
    v->setObjectName(QStringLiteral("VDV") +
                     QStringLiteral("%1").arg(quintptr(v) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper());
    v->setchannel(std::uint8_t(channel));
    v->setrequesttype(vcrlivevideo);
    v->fImageEngine = datasystem ? datasystem->ImageEngine.get() : nullptr;
    v->onpanelclick = [](Tvideoframe*) {};
    v->OnLongClick = [this](Tvideoframe* p) { onvideopanellongclick(p); };
    v->OnDblClick = [this](Tvideoframe* p) { onvideopaneldblclick(p); };
    return v;
}

Tvideoframe* Tvideodisplayframe::panelof(int channel) const
{
    switch (channel) {
    case 1: return videoframeAv1;
    case 2: return videoframeAv2;
    case 3: return videoframeAv3;
    case 4: return videoframeAv4;
    default: return nullptr;
    }
}

QToolButton* Tvideodisplayframe::buttonof(int channel) const
{
    switch (channel) {
    case 1: return av1btn;
    case 2: return av2btn;
    case 3: return av3btn;
    case 4: return av4btn;
    default: return nullptr;
    }
}

// Keeps the state in the "on" property, which buttonon reads back. The image index is the tag when
// off and eight more when on: AV3 has tag 2 and so uses 2 or 10.
void Tvideodisplayframe::setavbutton(QToolButton* b, bool on)
{
    const int tag = b->property("tag").toInt();
    b->setProperty("on", on);
    b->setProperty("imageindex", on ? tag + 8 : tag);
    b->setAutoRaise(!on);
    b->setStyleSheet(on ? QStringLiteral("QToolButton { color: white; background: qlineargradient(x1:0, y1:0, x2:0, "
                                         "y2:1, stop:0 #0072C6, stop:1 #005A9E); }")
                        : QString());
}

bool Tvideodisplayframe::buttonon(int channel) const
{
    const QToolButton* b = buttonof(channel);
    return b && b->property("on").toBool();
}

bool Tvideodisplayframe::fullviewshown() const
{
    // isHidden reports the panel's own hide and show calls, so the answer holds even while the
    // whole frame is not on screen.
    return !fullvideopanel->isHidden();
}

bool Tvideodisplayframe::active(const Tvideoframe* v) const
{
    return factive ? factive(v) : v->Active();
}

bool Tvideodisplayframe::playing(const Tvideoframe* v) const
{
    return fplaying ? fplaying(v) : v->Playing();
}

void Tvideodisplayframe::start(Tvideoframe* v)
{
    if (fstartpanel)
        fstartpanel(v);
    else
        v->start();
}

void Tvideodisplayframe::toggle(Tvideoframe* v)
{
    if (ftoggleplay)
        ftoggleplay(v);
    else
        v->toggleplay();
}

// Setting the same asset again returns at once and leaves running channels alone. As the id starts
// at 0, setting 0 on a new frame does nothing either.
void Tvideodisplayframe::setassetid(std::uint32_t value)
{
    if (fstopping || value == fassetid)
        return;
    try {
        vo::debuglog::message(QStringLiteral("Tvideodisplayframe.setassetid"));
        fassetid = value;
        // The panels are reset while they still carry the former asset's details; the new ones are
        // written further down. Each button is then set from what its panel reports, not assumed
        // to be off.
        for (int c = 1; c <= 4; ++c) {
            panelof(c)->reset();
            setavbutton(buttonof(c), active(panelof(c)) && playing(panelof(c)));
        }
        videoframefull->reset();
        fullvideopanel->hide();
        videogridpanel->show();
        // Without a table manager the record keeps its defaults, and the panels still get the new
        // id.
        zqassetdetailsrecord d;
        if (datasystem && datasystem->AssetTableManager)
            d = datasystem->AssetTableManager->getassetdetails(value);
        for (Tvideoframe* v : {videoframeAv1, videoframeAv2, videoframeAv3, videoframeAv4, videoframefull}) {
            v->fassetid = value;
            v->fassetname = d.assetname;
            v->fassetorg = d.orgname;
            v->fassetorgid = d.orgid;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("setassetid"), &e);
    }
}

// Copies the address only. The asset's identity is already the same in all five panels through
// setassetid, and the channel is set by the double click.
void Tvideodisplayframe::connectfull(const Tvideoframe* from)
{
    videoframefull->funitid = from->funitid;
    videoframefull->fmac = from->fmac;
    videoframefull->fconnectaddress = from->fconnectaddress;
    videoframefull->fhost = from->fhost;
    videoframefull->fportno = from->fportno;
}

// An active channel is paused or resumed without asking for the asset's details; an idle one needs
// fresh details and a connected asset before it starts.
void Tvideodisplayframe::avbtnclick(QToolButton* sender)
{
    if (fstopping)
        return;
    try {
        int channel = 0;
        for (int c = 1; c <= 4; ++c)
            if (buttonof(c) == sender)
                channel = c;
        if (channel == 0)
            return;
        Tvideoframe* v = panelof(channel);
        // True when the full view is showing this very channel, which then has to follow whatever
        // happens to the small panel.
        const bool fullsame = fullviewshown() && videoframefull->Channel() == channel;
        if (active(v)) {
            toggle(v);
            setavbutton(sender, playing(v));
            if (fullsame) {
                // The full panel is toggled only when its state differs. If the small panel has
                // just paused and the full one is paused already, a blind toggle would set it
                // playing again.
                if (active(videoframefull)) {
                    if (playing(videoframefull) != playing(v))
                        toggle(videoframefull);
                } else if (playing(v)) {
                    // The full panel may be idle because it was opened on a paused channel;
                    // resuming that channel starts it now.
                    connectfull(v);
                    start(videoframefull);
                }
            }
            return;
        }
        zqvideodetailsrecord details;
        if (fgetassetvideodata)
            details = fgetassetvideodata(fassetid);
        else if (datasystem && datasystem->AssetTableManager)
            details = datasystem->AssetTableManager->getassetvideodata(fassetid);
        // Off-line ends here with a message: no panel is started and the button keeps its state.
        if (!(details.valid && details.connected)) {
            const QString text = QStringLiteral("Asset is currently Off-Line");
            if (fmessage)
                fmessage(text);
            else
                showmsgwindow(this, nctinfo, text, {});
            return;
        }
        // The unit's id, MAC and connect address are taken by position, 1 to 3, from the info
        // text; host and port come from the record. All must be in place before the start below.
        v->funitid = getxmltag(details.info, 1);
        v->fmac = getxmltag(details.info, 2);
        v->fconnectaddress = getxmltag(details.info, 3);
        v->fhost = details.server;
        v->fportno = details.port;
        start(v);
        // Asks the panel whether it became active, so a start that did not take leaves the button
        // off.
        setavbutton(sender, active(v));
        if (fullsame && !active(videoframefull)) {
            connectfull(v);
            start(videoframefull);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("avbtnclick"), &e);
    }
}

// Double-clicking the full panel returns to the grid and resets only that panel; the small one is
// not touched and carries on as it was. Double-clicking a grid panel opens it in full.
void Tvideodisplayframe::onvideopaneldblclick(Tvideoframe* panel)
{
    if (fstopping || !panel)
        return;
    try {
        if (panel == videoframefull) {
            videoframefull->reset();
            fullvideopanel->hide();
            videogridpanel->show();
            return;
        }
        // A panel with neither a stream nor a picture has nothing to enlarge.
        if (!active(panel) && !panel->VideoDisplayed())
            return;
        videogridpanel->hide();
        fullvideopanel->show();
        videoframefull->setchannel(panel->Channel());
        connectfull(panel);
        // Hands over the current picture so that the full panel has something to show before its
        // own stream delivers. For a paused channel this picture is all it gets, since the start
        // below is skipped.
        videoframefull->setvideobitmap(panel->VideoBitmap());
        if (playing(panel))
            start(videoframefull);
    } catch (const std::exception& e) {
        fault(QStringLiteral("onvideopaneldblclick"), &e);
    }
}

// Works as a press of the channel's button. On the full panel the channel leads to the small
// panel's button, so both are paused or resumed together.
void Tvideodisplayframe::onvideopanellongclick(Tvideoframe* panel)
{
    if (fstopping || !panel)
        return;
    if (QToolButton* b = buttonof(panel->Channel()))
        avbtnclick(b);
}

// Turns the buttons off even for channels that were idle. The view is not switched: an open full
// panel stays open with its stream stopped.
void Tvideodisplayframe::closevideos()
{
    try {
        for (int c = 1; c <= 4; ++c) {
            Tvideoframe* v = panelof(c);
            if (active(v))
                v->stop();
            setavbutton(buttonof(c), false);
        }
        if (active(videoframefull))
            videoframefull->stop();
    } catch (const std::exception& e) {
        fault(QStringLiteral("closevideos"), &e);
    }
}

// Idle panels are skipped, so this does not start a channel nobody asked for, and the buttons are
// left as they are.
void Tvideodisplayframe::restartvideos()
{
    try {
        for (Tvideoframe* v : {videoframeAv1, videoframeAv2, videoframeAv3, videoframeAv4, videoframefull})
            if (active(v))
                v->restart();
    } catch (const std::exception& e) {
        fault(QStringLiteral("restartvideos"), &e);
    }
}

// A diagnostic aid: writes two handles of the first panel to the debug log, in decimal.
void Tvideodisplayframe::topbarDblClick()
{
    vo::debuglog::message(QStringLiteral("AV1 Handle ") + QString::number(quintptr(videoframeAv1->videodisplaypanel)));
    vo::debuglog::message(QStringLiteral("AV1 Hold Handle ") + QString::number(videoframeAv1->HoldHandle()));
}

// The constructor installs this filter on the top bar. The double click is consumed there;
// everything else goes on to the base class.
bool Tvideodisplayframe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == topbar && event->type() == QEvent::MouseButtonDblClick && !fstopping) {
        topbarDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void registerliveviewgrid()
{
    // Starts from the parts already registered and replaces only the grid, so a channel picker
    // registered earlier survives.
    aassetvideoparts parts = assetvideoparts();
    // Each call makes a new frame as a child of the given owner, which deletes it in the usual Qt
    // way.
    parts.livegrid = [](QWidget* owner) -> aassetlivevideogrid* { return new Tvideodisplayframe(owner); };
    registerassetvideoparts(parts);
}
