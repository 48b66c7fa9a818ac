/*
 * Runs a dialog that requests the live stream of one channel, lists the frames that arrive and
 * shows the decoded I-frames. The player calls framereceive on its own thread; it queues a text
 * line for displayframetext and gives I-frames to the image engine, whose result passes through
 * imagecompleted to displayimage. Two locks guard the line list and the picture bytes between
 * those steps. The tag property of the request button holds the streaming state. Shutting down
 * follows the data: stream first, then engine, then triggers. A slot object at the end creates the
 * dialog on demand and reuses it while it is open.
 */
#include "video/viewing/testvideofrm.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/videofileframe.h"
#include "foundation/CRLabel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "shell/mainformservices.h"
#include "video/engine/videofunc_imageengine.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videofunc_player.h"

#include <QBuffer>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The form created last, or null. The constructor sets it at its end, and the destructor clears it
// only if it still points to that form.
Ttestvideoform* g_testvideoform = nullptr;

// Names the frame type for the text list; an unknown type gives an empty string, so its field in
// the line stays blank.
QString testvideoframekind(std::uint8_t type)
{
    switch (type) {
    case 0:
        return QStringLiteral("I-Frame");
    case 1:
        return QStringLiteral("B-Frame");
    case 2:
        return QStringLiteral("P-Frame");
    case 3:
        return QStringLiteral("Audio");
    case 4:
        return QStringLiteral("GPS");
    default:
        return QString();
    }
}

QSpinBox* testvideospin(QWidget* parent, QHBoxLayout* row, const QString& caption, int maximum, int value)
{
    auto* label = new QLabel(caption, parent);
    auto* spin = new QSpinBox(parent);
    // The caption decides the lower limit: Channel starts at 1, the two limits at 0. Changing that
    // caption would also change the range.
    spin->setRange(caption == QLatin1String("Channel") ? 1 : 0, maximum);
    spin->setValue(value);
    row->addWidget(label);
    row->addWidget(spin);
    row->addSpacing(10);
    return spin;
}

} // namespace

Ttestvideoform* Ttestvideoform::current()
{
    return g_testvideoform;
}

Ttestvideoform::Ttestvideoform(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Test Video"));
    resize(948, 396);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    assetnamepanel = new QLabel(this);
    assetnamepanel->setFixedHeight(25);
    assetnamepanel->setAlignment(Qt::AlignCenter);
    assetnamepanel->setFrameShape(QFrame::Panel);
    layout->addWidget(assetnamepanel);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 4, 6, 4);
    controls->setSpacing(6);
    channelselect = testvideospin(this, controls, QStringLiteral("Channel"), 6, 1);
    limitediframevalue = testvideospin(this, controls, QStringLiteral("Limited I-Frame"), 60, 10);
    limitedgpsvalue = testvideospin(this, controls, QStringLiteral("Limited GPS-Frame"), 60, 10);
    requestbtn = new QPushButton(QStringLiteral("Request"), this);
    // 0 means idle and 1 means a stream was requested; streaming() reads it back.
    requestbtn->setProperty("tag", 0);
    displaydatacheck = new QCheckBox(QStringLiteral("Display Data"), this);
    displaydatacheck->setChecked(true);
    controls->addWidget(requestbtn);
    controls->addWidget(displaydatacheck);
    controls->addStretch(1);
    layout->addLayout(controls);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    framedata = new QPlainTextEdit(this);
    framedata->setReadOnly(true);
    framedata->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    framedata->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A text edit gets its mouse events on the viewport, so a filter on the edit itself would miss
    // the double click.
    framedata->viewport()->installEventFilter(this);
    imagecontainer = new QLabel(this);
    imagecontainer->setFixedWidth(352);
    imagecontainer->setAlignment(Qt::AlignCenter);
    middle->addWidget(framedata, 1);
    middle->addWidget(imagecontainer);
    layout->addLayout(middle, 1);

    auto* statuspanel = new QWidget(this);
    statuspanel->setFixedHeight(23);
    auto* status = new QHBoxLayout(statuspanel);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(0);
    infolabel = new TRunLabel(statuspanel);
    infolabel->SetRText(QString());
    imagetimepanel = new QLabel(statuspanel);
    imagetimepanel->setFixedWidth(84);
    imagetimepanel->setAlignment(Qt::AlignCenter);
    imagetimepanel->setFrameShape(QFrame::Panel);
    status->addWidget(infolabel, 1);
    status->addWidget(imagetimepanel);
    layout->addWidget(statuspanel);

    limitedgpstimer = new QTimer(this);
    limitedgpstimer->setSingleShot(false);
    limitedgpstimer->setInterval(1000);

    connect(requestbtn, &QPushButton::clicked, this, [this] { requestbtnClick(); });
    // Connected after the spin box got its starting value, so building the form doesn't start the
    // timer.
    connect(limitedgpsvalue, &QSpinBox::valueChanged, this, [this](int) { limitedgpsvalueChange(); });
    connect(limitedgpstimer, &QTimer::timeout, this, [this] { limitedgpstimerTimer(); });

    // A failure in here is logged and the form still opens, possibly without engine or triggers.
    // The destructor therefore tests each of them before use.
    try {
        // The two hand-overs to the window: the frame lines and the pictures.
        displaythread = std::make_unique<ttriggerthread>([this](QObject*) { displayframetext(); });
        imagetrigger = std::make_unique<ttriggerthread>([this](QObject*) { displayimage(); });
        // Both procedures touch widgets, which Qt allows in the GUI thread only. Any change to
        // these settings has to keep that true.
        for (ttriggerthread* t : {displaythread.get(), imagetrigger.get()}) {
            t->setSyncProcedure(true);
            t->setOwner(this);
            t->setSkipFirstExecute(true);
            t->Start();
        }
        const aoptionsobj& o = options();
        fimageengine = std::make_unique<zqvideoimageengine>(universalerror().callback(), o.videodllfolder,
                                                            o.tmpfilesfolder);
        // The width matches the fixed 352 pixels of imagecontainer, so the two numbers belong
        // together.
        fimageengine->setimagesize(352, 240);
        // The display client's key: this form's identity for the run.
        fdisplayhandle = getpanelidentity();
        if (datasystem && datasystem->fcommsengine) {
            fusername = datasystem->fcommsengine->UserName();
            fuserorg = datasystem->fcommsengine->OrgName();
            fuserid = datasystem->fcommsengine->UserID();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.FormCreate : "), e);
    }
    // Puts the middle of the form on the middle of the usable screen. With 1920 by 1040 usable
    // pixels and a form of 948 by 396, (959, 519) less (473, 197) gives (486, 322).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    g_testvideoform = this;
}

Ttestvideoform::~Ttestvideoform()
{
    // Set before anything is taken down, so that callbacks which still arrive return at once.
    fstopping = true;
    limitedgpstimer->stop();
    try {
        // The stream goes first because the player's frame callback holds a plain pointer to this
        // form and uses both the engine and a trigger.
        stopstream();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.FormDestroy Stream : "), e);
    }
    try {
        if (fimageengine) {
            // Paused so that no new work begins, then waited for, then freed. The triggers are
            // still alive at this point because a finishing picture may yet call them.
            fimageengine->setPaused(true);
            fimageengine->waitfornotbusy();
            fimageengine.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.FormDestroy ImageEngine : "), e);
    }
    // The list holds pointers because a unique_ptr can't be copied. Each trigger has its own try
    // block, so a failure with one doesn't keep the other from being ended.
    for (std::unique_ptr<ttriggerthread>* t : {&displaythread, &imagetrigger}) {
        try {
            if (*t) {
                (*t)->setPause(true);
                (*t)->waitfornotbusy();
                (*t)->terminate();
                t->reset();
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("Ttestvideoform.FormDestroy Trigger : "), e);
        }
    }
    if (g_testvideoform == this)
        g_testvideoform = nullptr;
}

void Ttestvideoform::fault(const QString& text, const std::exception& e) const
{
    logfaults(text + QString::fromUtf8(e.what()), &e);
}

QDateTime Ttestvideoform::now() const
{
    // fclock, if set, replaces the system time for both the arrival times and the measured picture
    // times.
    return fclock ? fclock() : QDateTime::currentDateTime();
}

bool Ttestvideoform::streaming() const
{
    return requestbtn->property("tag").toInt() == 1;
}

void Ttestvideoform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Brings the form to its idle state for the current asset. While a stream runs, requestbtnClick
// acts as the stop button, so showing the form ends a stream and never starts one.
void Ttestvideoform::FormShow()
{
    try {
        assetnamepanel->setText(AssetName);
        deactivatemessagepanel();
        if (streaming())
            requestbtnClick();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.FormShow : "), e);
    }
}

bool Ttestvideoform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == framedata->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        framedataDblClick();
        // Returning true swallows the double click; otherwise the text edit would also select a
        // word.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Ttestvideoform::stopstream()
{
    // The manager went first (the main window frees it before its children):
    // the stream and the player went with it.
    if (livevideomanager != fmanager) {
        // The pointers are dropped without a call, since the objects behind them are gone. The
        // tests below then skip the whole release.
        VideoStreamPlayer = nullptr;
        VideoStreamObject = nullptr;
    }
    if (VideoStreamPlayer) {
        try {
            // The player is shut down and waited for before the stream is released, so that no
            // frame is being delivered while its source goes away. An error here is logged, and
            // the release below still takes place.
            VideoStreamPlayer->ShutDown();
            // The start counted as one of the shared stream's plays.
            VideoStreamPlayer->stopplay();
            VideoStreamPlayer->waitfornotbusy();
        } catch (const std::exception& e) {
            fault(QStringLiteral("Ttestvideoform.requestbtnClick Stop VideoStreamPlayer : "), e);
        }
    }
    if (VideoStreamObject) {
        try {
            // The stream is released under the key it was registered with,
            // whatever the details were changed to since.
            fmanager->deregisterlivestream(fdisplayhandle, fstreamassetid, fvchannel, flimitediframe);
        } catch (const std::exception& e) {
            fault(QStringLiteral("Ttestvideoform.requestbtnClick Release VideoStreamObject : "), e);
        }
    }
    // Cleared even after a logged error, so a second call finds nothing to release.
    VideoStreamPlayer = nullptr;
    VideoStreamObject = nullptr;
}

// One button for both directions: streaming() decides whether this click stops or starts. The
// start copies the entries into members, because the release needs the same values later even if
// the user has changed the fields.
void Ttestvideoform::requestbtnClick()
{
    if (fstopping)
        return;
    try {
        if (streaming()) {
            stopstream();
            requestbtn->setProperty("tag", 0);
            requestbtn->setText(QStringLiteral("Request"));
            return;
        }
        // The range of 1 to 6 fits the eight bits, and the 0 to 60 of the interval fits the
        // sixteen.
        fvchannel = std::uint8_t(channelselect->value());
        fforcedSD = false;
        flimitediframe = std::uint16_t(limitediframevalue->value());
        fstreamassetid = Assetid;
        const aoptionsobj& o = options();
        zqvideostatusproc status;
        status.context = this;
        // A QPointer turns null when the form is destroyed, so a status message or first-frame
        // notice that comes late does nothing.
        QPointer<Ttestvideoform> self(this);
        status.proc = [self](const QString& info) {
            if (self)
                self->receivestatusproc(info);
        };
        // Remembered so that stopstream can tell whether the manager that registered this stream
        // is still the current one.
        fmanager = livevideomanager;
        if (fmanager)
            VideoStreamObject = fmanager->registerlivestream(
                fdisplayhandle, status, Assetid, UnitID, UnitConnectAddress, UnitMac, fvchannel, flimitediframe,
                fusername, fuserorg, fuserid, Server, ServerPort, o.tmpfilesfolder, o.videodllfolder, o.videodllfolder);
        // The tag stays 0 here, so the next click is a new attempt.
        if (!VideoStreamObject) {
            activatemessagepanel(QStringLiteral("System Error : Unable to activate Live Stream"));
            return;
        }
        VideoStreamObject->AssetName = AssetName;
        VideoStreamObject->OrgID = AssetOrgID;
        VideoStreamObject->Organisation = Organisation;
        // The cast gives null for a player of another kind; started then stays false and the
        // failure message appears.
        VideoStreamPlayer = dynamic_cast<zqvideostreamplayerobj*>(VideoStreamObject->getstreamplayer(fdisplayhandle));
        bool started = false;
        if (VideoStreamPlayer) {
            VideoStreamPlayer->FirstFrameContext = this;
            VideoStreamPlayer->OnFirstFrame = [self](zqvideostreamplayerobj*) {
                if (self)
                    self->OnVideoStarted();
            };
            // The frames the player passes on in stream mode: the key frames of
            // the interval and the recorder's GPS records, not what the limits
            // drop. On the player's thread; the form lives until the player is
            // shut down.
            VideoStreamPlayer->OnVideFrameRX = [this](zqvideofileframe& frame) { framereceive(frame); };
            // Called after the callbacks are in place, otherwise the first frames could pass
            // unseen.
            started = VideoStreamPlayer->startplay();
        }
        if (!started)
            activatemessagepanel(QStringLiteral("System Error : Unable to Start Playing"));
        // Set even if playing did not start, because the stream is registered by now. The next
        // click then goes to stopstream, which releases it.
        requestbtn->setProperty("tag", 1);
        requestbtn->setText(QStringLiteral("Terminate"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.requestbtnClick : "), e);
    }
}

// Reads the command number and the message from a tagged text. A text without a numeric cmd is
// ignored, and so are commands not listed here.
void Ttestvideoform::receivestatusproc(const QString& info)
{
    if (fstopping)
        return;
    try {
        bool ok = false;
        const int cmd = getxmltag(info, QStringLiteral("cmd")).toInt(&ok);
        if (!ok)
            return;
        switch (cmd) {
        case vscclear:
            deactivatemessagepanel();
            break;
        case vscmsg:
        case vscerror:
            activatemessagepanel(getxmltag(info, QStringLiteral("msg")));
            break;
        case vscconnect:
            // Connection progress matters only until the player has started; after that it would
            // cover a running picture's empty status line.
            if (!VideoStreamPlayer || !VideoStreamPlayer->Started())
                activatemessagepanel(getxmltag(info, QStringLiteral("msg")));
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.receivestatusproc : "), e);
    }
}

void Ttestvideoform::OnVideoStarted()
{
    if (fstopping)
        return;
    try {
        // The first frame has arrived, so a connection message still on show is out of date.
        deactivatemessagepanel();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.OnVideoStarted : "), e);
    }
}

void Ttestvideoform::activatemessagepanel(const QString& text)
{
    try {
        // The running text is stopped and emptied before the step width and the new text are set.
        infolabel->RLStop();
        infolabel->SetRText(QString());
        // Long texts scroll right to left; short ones stand still.
        infolabel->SetStepToView(infolabel->width() < 20 ? 0 : 10);
        infolabel->autotext(QLatin1Char(' ') + text + QLatin1Char(' '), rdRightToLeft);
    } catch (const std::exception& e) {
        // Logs the message along with the error, so that a text which couldn't be shown is not
        // lost.
        logfaults(QStringLiteral("Ttestvideoform.activatemessagepanel [") + text + QStringLiteral("] : ") +
                      QString::fromUtf8(e.what()),
                  &e);
    }
}

void Ttestvideoform::deactivatemessagepanel()
{
    try {
        // isVisible is also false while the form itself is hidden; the text is then left as it is.
        if (infolabel->isVisible()) {
            infolabel->RLStop();
            infolabel->SetRText(QString());
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.deactivatemessagepanel : "), e);
    }
}

QString Ttestvideoform::framelinetext(const zqvideofileframe& frame, const QTime& arrived)
{
    // The time to the second, then the time mark's own microseconds.
    const QTime frametime = TimeOf(frame.MSDNTime.Date);
    // An example line is "10:15:30.123 : I-Frame, 42, 10:15:29.250000, 8200": arrival, kind,
    // serial number, frame time with the mark, and length. Only the low 32 bits of the time mark
    // are printed.
    return arrived.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(" : ") +
           testvideoframekind(frame.frametype) + QStringLiteral(", ") + QString::number(frame.frameserialno) +
           QStringLiteral(", ") + frametime.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char('.') +
           QString::number(std::uint32_t(frame.frametimemark & 0xFFFFFFFFu)) + QStringLiteral(", ") + QString::number(frame.framelength);
}

// Touches no widget, as it runs outside the GUI thread. The arrival time is taken and the line
// built here, so a delay in the display doesn't change the time shown.
void Ttestvideoform::framereceive(zqvideofileframe& frame)
{
    if (fstopping)
        return;
    try {
        const QDateTime arrived = now();
        const QString line = framelinetext(frame, arrived.time());
        {
            // The lock ends with this block, before the trigger is called, so displayframetext
            // doesn't have to wait for this thread to return.
            std::lock_guard g(displaylistlock);
            displaytextlist.append(line);
        }
        displaythread->trigger();
        // Type 0 is the I-frame, which can be decoded without its neighbours. B- and P-frames
        // depend on others and appear in the text list only.
        if (frame.frametype == 0 && fimageengine) {
            zqvideoimagerequest r = fimageengine->LoadVideoFrame(zqvideoimageengine::NewRequest(), frame);
            r.syncresult = true;
            QPointer<Ttestvideoform> self(this);
            r.resultproc = [self](QObject* sender) {
                if (self)
                    self->imagecompleted(sender);
            };
            // Stored before the request is added; a quick result could otherwise be measured from
            // the previous picture's start.
            stime = arrived.toMSecsSinceEpoch();
            fimageengine->AddImageRequest(r);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.framereceive : "), e);
    }
}

void Ttestvideoform::displayframetext()
{
    if (fstopping)
        return;
    try {
        QStringList waiting;
        {
            // Works on a copy, so the player's thread isn't held up while the text edit takes the
            // lines.
            std::lock_guard g(displaylistlock);
            waiting = displaytextlist;
        }
        // With the box unticked the waiting lines are still removed below, so they are discarded
        // and don't appear when it is ticked again.
        if (displaydatacheck->isChecked())
            for (const QString& line : waiting)
                framedata->appendPlainText(line);
        // Lines that came meanwhile stay for the next run.
        std::lock_guard g(displaylistlock);
        // New lines are appended at the end, so the first ones are those already copied. If 3 were
        // copied and 2 came meanwhile, the list holds 5; the first 3 go and 2 remain.
        displaytextlist.erase(displaytextlist.begin(),
                              displaytextlist.begin() + std::min(waiting.size(), displaytextlist.size()));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.displayframetext : "), e);
    }
}

void Ttestvideoform::imagecompleted(QObject* sender)
{
    if (fstopping)
        return;
    try {
        const zqvideoimageresult* result = zqvideoimageresult::of(sender);
        // An empty result is logged, and the previous picture and time stay on show.
        if (!result || result->VideoImage.isEmpty()) {
            logfaults(QStringLiteral("Ttestvideoform.imagecompleted : Image with zero Bytes Found"));
            return;
        }
        // The wall clock can be set back between the two readings, so a negative difference is
        // raised to 0. 1234 ms is shown as 01.234; whole minutes drop out of the display.
        const qint64 ms = std::max<qint64>(0, now().toMSecsSinceEpoch() - stime.load());
        imagetimepanel->setText(QStringLiteral("%1.%2")
                                    .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                                    .arg(ms % 1000, 3, 10, QLatin1Char('0')));
        {
            // Holds one picture, the newest. If a second is finished before displayimage runs, it
            // replaces the first, which is then never drawn.
            std::lock_guard g(imagelock);
            imageholder = result->VideoImage;
        }
        imagetrigger->trigger();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.imagecompleted : "), e);
    }
}

void Ttestvideoform::displayimage()
{
    if (fstopping)
        return;
    try {
        QImage picture;
        {
            std::lock_guard g(imagelock);
            picture = QImage::fromData(imageholder, "BMP");
        }
        // Bytes that don't decode as a bitmap leave the previous picture standing.
        if (!picture.isNull())
            imagecontainer->setPixmap(QPixmap::fromImage(picture));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.displayimage : "), e);
    }
}

void Ttestvideoform::limitedgpsvalueChange()
{
    if (fstopping)
        return;
    // A run of changes is applied once, a while after the last.
    limitedgpstimer->start();
}

void Ttestvideoform::limitedgpstimerTimer()
{
    // The timer repeats, so it is stopped here to apply a change once.
    limitedgpstimer->stop();
    if (fstopping)
        return;
    try {
        if (!VideoStreamPlayer)
            return;
        const auto value = std::uint16_t(limitedgpsvalue->value());
        if (value != VideoStreamPlayer->LimitedGPSframe()) {
            VideoStreamPlayer->setlimitedgpsframe(value);
            // The player's own value is written back in case it differs from the one asked for.
            // Without the blocker that would count as a user change and start the timer again.
            const QSignalBlocker quiet(limitedgpsvalue);
            limitedgpsvalue->setValue(VideoStreamPlayer->LimitedGPSframe());
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Ttestvideoform.limitedgpstimerTimer : "), e);
    }
}

void Ttestvideoform::framedataDblClick()
{
    // Empties the visible text only; lines still waiting in displaytextlist are added afterwards.
    framedata->clear();
}

// ---------------------------------------------------------------- the asset list's road

ttestvideoformslot::~ttestvideoformslot()
{
    // The pointer is null if the form was already closed and deleted, and deleting null does
    // nothing.
    delete fform.data();
}

// Returns the open form or creates one. The owner is the widget given to the slot, else the main
// window; if neither exists the form has no parent.
Ttestvideoform* ttestvideoformslot::form()
{
    if (!fform) {
        QWidget* owner = fowner.data();
        if (!owner)
            if (amainformservices* s = mainformservices())
                owner = s->mainwindow();
        fform = new Ttestvideoform(owner);
        // Closing the form deletes it, which ends its stream through the destructor and sets fform
        // to null. The next call then builds a fresh form.
        fform->setAttribute(Qt::WA_DeleteOnClose);
    }
    return fform.data();
}

void ttestvideoformslot::showform()
{
    try {
        Ttestvideoform* f = form();
        // show() on a visible window sends no show event, so FormShow is called directly. Either
        // way the form is reset and a running stream is stopped.
        if (f->isVisible())
            f->FormShow();
        else
            f->show();
        f->raise();
        f->activateWindow();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Ttestvideoform.showform : ") + QString::fromUtf8(e.what()), &e);
    }
}
