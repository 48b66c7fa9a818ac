/*
 * Shows a video file in a small stay-on-top window, lets the operator mark a span on its position
 * bar, and converts that span to a file saved where the operator chooses. A remote file is first
 * downloaded to a temporary file and then takes the same path as a local one: close the old file,
 * load on a worker thread, finish on the form's thread. Reports from the download and the
 * conversion store values in shared fields and fire one trigger, which updates the widgets.
 * Destruction must stop the worker, the download, the player and the trigger in that order.
 */
#include "video/recorded/videoexportfrm.h"

#include "video/engine/videofunc_fileplayer.h"
#include "video/engine/videosurface.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

// The one open form, or null. exportformfor sets it and the form's destructor clears it, so a
// closed form is never reused.
Tvideoexportform* videoexportform = nullptr;

namespace {


// Seconds since 1970 of a date-time (days since 1899-12-30).
qint64 exportepochseconds(TDateTime t)
{
    // 25569 is the day number of 1970-01-01 in this count. 25569.5 gives 0.5 * 86400 = 43200, noon
    // of that day. Rounding rather than truncating keeps a fraction of a day that is stored
    // slightly low from losing a second.
    return qint64(std::llround((t - 25569.0) * 86400.0));
}

// The player's times are handled as UTC throughout the form. They become local time here, only
// when they are turned into text for a label or a file name.
QDateTime exportlocal(TDateTime utc)
{
    return QDateTime::fromSecsSinceEpoch(exportepochseconds(utc), Qt::UTC).toLocalTime();
}

// Whole seconds from a to b (b later), never negative.
std::int64_t exportsecondsfrom(TDateTime a, TDateTime b)
{
    const qint64 s = exportepochseconds(b) - exportepochseconds(a);
    // A b before a gives 0, so the percentages and play positions worked out from the result
    // cannot go below the start of the bar.
    return s > 0 ? s : 0;
}

// A negative s moves the time back, which setstartmark uses with -1.
TDateTime exportaddseconds(TDateTime t, std::int64_t s)
{
    return t + double(s) / 86400.0;
}

// Reads a stored option. On empty or non-numeric text it returns false and leaves 0 in value, so
// callers test the result, and then their own range, before they use value.
bool exportnumeric(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok && !text.trimmed().isEmpty();
}

// A name fit for a file: separators and control characters of an asset name become "_".
QString exportplainname(const QString& name)
{
    QString out = name;
    // The loop takes each character by reference and so changes the copy in place: "Truck/7"
    // becomes "Truck_7". The length stays the same.
    for (QChar& c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char('_');
    return out;
}

// Draws white bold text on a transparent picture three times as wide as size and half as high.
// Size 32 gives 96 x 16 pixels with 12 pixel letters, size 64 gives 192 x 32 with 24 pixel
// letters.
QImage exportlogo(int size)
{
    QImage img(size * 3, size / 2, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("Sans"));
    f.setBold(true);
    f.setPixelSize(size * 3 / 8);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("Velmora"));
    return img;
}

} // namespace

// ---------------------------------------------------------------- creation

Tvideoexportform::Tvideoexportform(QWidget* owner) : QDialog(owner)
{
    // Closing the window deletes the form, so all the clean-up sits in the destructor and no
    // pointer to the form may be kept after a close, apart from videoexportform, which the
    // destructor clears.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Video Convert"));
    try {
        // The keyboard state and both file dialogs are reached through replaceable functions, so
        // the click handlers can run without a real keyboard or a modal dialog.
        keymodifiers = [] { return QGuiApplication::keyboardModifiers(); };
        const astoredvideoservices& services = registeredstoredvideoservices();
        // The main window keeps its own job maker to itself: without a
        // registered one the form would have none and never download.
        newdownloadjob = services.newdownloadjob ? services.newdownloadjob : newremotevideodownloadjob;
        openfiledialog = [](QWidget* o, const QString& folder, const QString& filter) {
            return QFileDialog::getOpenFileName(o, QString(), folder, filter);
        };
        // The folder argument is ignored here because the proposed name from proposedsavename
        // already begins with the folder.
        savefiledialog = [](QWidget* o, const QString&, const QString& proposed, const QString& filter) {
            return QFileDialog::getSaveFileName(o, QString(), proposed, filter);
        };
        // 1
        buildform();
        aoptionsobj& o = options();
        // 2
        int value = 0;
        // A stored position counts only if it is a number from 0 to 9. Missing text or "12" falls
        // back to the bottom right, and for the logo below to the bottom left.
        fOSDdisplayposition =
            exportnumeric(o.getparameter(QStringLiteral("OSDposition")), value) && value >= 0 && value <= 9
                ? zqtrackinfoposition(value)
                : tipbottomright;
        flogoposition = exportnumeric(o.getparameter(QStringLiteral("LogoPosition")), value) && value >= 0 && value <= 9
                            ? zqtrackinfoposition(value)
                            : tipbottomleft;
        // 3
        logos[0] = exportlogo(32);
        logos[1] = exportlogo(48);
        logos[2] = exportlogo(64);
        // The player draws on the surface made in buildform, so the controls must exist before
        // this line. The options chosen above are handed over once it is made.
        videoplayer = std::make_unique<zqvideofileplayerobj>(universalerror().callback(), o.tmpfilesfolder,
                                                             o.videodllfolder, o.tmpfilesfolder,
                                                             videodisplaypanel->surfaceid());
        zqvideofileplayerobj* p = videoplayer.get();
        p->CallbackContext = this;
        // The callbacks hold their own share of this flag. It therefore outlives the form, and a
        // late report can still read it and find that the form is gone.
        const std::shared_ptr<std::atomic<bool>> alive = falive;
        // The tick is posted to the form's thread, since playticktime changes widgets. Because the
        // form is the context object of the call, Qt drops a posted call that is still waiting
        // when the form is destroyed.
        p->OnTimeTick = [this, alive](zqvideofileplayerobj*) {
            if (*alive)
                QMetaObject::invokeMethod(this, [this] { playticktime(); }, Qt::QueuedConnection);
        };
        p->OnEOF = [this, alive](zqvideofileplayerobj*) {
            if (*alive)
                QMetaObject::invokeMethod(this, [this] { OnEofproc(); }, Qt::QueuedConnection);
        };
        p->OnProcessTrackingStatus = [](const apositionrecord& r) {
            // The table is built once, on the first call, and shared by later ones. The callback
            // uses nothing of the form, so it needs no check of the alive flag.
            static const std::vector<zqstatusrecord> table = defaultstatuscodes();
            return extractstatusvalues(r.statusbytes, table, {}, false, false, false);
        };
        p->OnConvertStatus = [this](zqvideofileplayerobj*) { onconvertstatus(); };
        p->OnConvertCompleted = [this](zqvideofileplayerobj*) { onendofconvert(); };
        // The player gets pointers to images that belong to the form. The destructor frees the
        // player in its body, before the logos member goes away.
        p->SmallLogo = &logos[0];
        p->MediumLogo = &logos[1];
        p->LargeLogo = &logos[2];
        p->setTrackInfoPosition(fOSDdisplayposition);
        p->setLogoPosition(flogoposition);
        // 4
        convertstatustrigger = std::make_unique<ttriggerthread>([this](QObject*) { displayconvertstatus(); });
        // This one trigger serves both the download percentage and the conversion progress.
        // displayconvertstatus decides which of the two to show when it runs.
        convertstatustrigger->setSyncProcedure(true);
        convertstatustrigger->setOwner(this);
        convertstatustrigger->setSkipFirstExecute(true);
        convertstatustrigger->Start();
        // 5
        clearfiledetails();
        // The limits match the entries of the two boxes: four formats give 0 to 3, three sizes
        // give 0 to 2. Whoever adds an entry must raise the limit here too, or the new choice is
        // saved but not restored.
        fileformat->setCurrentIndex(
            exportnumeric(o.getparameter(QStringLiteral("VideoExportFormat")), value) && value >= 0 && value < 4 ? value
                                                                                                                 : 0);
        imagesize->setCurrentIndex(
            exportnumeric(o.getparameter(QStringLiteral("VideoExportSize")), value) && value >= 0 && value < 3 ? value
                                                                                                               : 0);
        // 6
        fsavefolder = o.getfolder(QStringLiteral("VideoSaveFolder"));
        // With no remembered folder the general video folder is taken and stored at once, so the
        // next form finds an entry.
        if (fsavefolder.isEmpty()) {
            fsavefolder = o.videosavefolder;
            o.savefolder(QStringLiteral("VideoSaveFolder"), fsavefolder);
        }
        // 7
        fheightdiff = 18 + 20 + 27 + 1;
        // fheightdiff is 66, the three strips of 18, 20 and 27 pixels plus 1. The default width of
        // 400 gives a picture of 400 * 0.66 = 264 and a form height of 330. The smallest form is
        // 340 x 290, again in that proportion.
        const int width = exportnumeric(o.getparameter(QStringLiteral("VideoExportWidth")), value) && value >= 340
                              ? value
                              : 400;
        setMinimumSize(340, 224 + fheightdiff);
        // While fsizing is set, resizeEvent does not start the timer that corrects the
        // proportions, so the form's own resize is not taken for one by the operator.
        fsizing = true;
        resize(width, int(width * 0.66) + fheightdiff);
        fsizing = false;
        // applysizing measures the next change against this size. A resize event that arrives
        // later with the same size shows no difference and is left alone.
        lastsizeval = size();
    } catch (const std::exception& e) {
        fault(QStringLiteral("FormCreate"), e);
    }
}

// Makes the strips from top to bottom, then the timers and the menus. The player does not exist
// yet at this point, so the menu and button handlers look at videoplayer when they are clicked and
// not now.
void Tvideoexportform::buildform()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Makes a strip of fixed height with its own background and returns it with its row layout.
    // The heights passed in are the ones added up in fheightdiff, so a change of one needs a
    // change of the other.
    const auto bar = [this](int height, const QColor& colour) {
        auto* w = new QWidget(this);
        w->setFixedHeight(height);
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, colour);
        w->setPalette(pal);
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        return std::make_pair(w, l);
    };
    // A short face with the full text as its hint, so that the strip leaves
    // the asset name its room at the form's width.
    const auto tool = [](QWidget* parent, const QString& text, const QString& face) {
        auto* b = new QToolButton(parent);
        b->setText(face);
        b->setToolTip(text);
        b->setAutoRaise(true);
        return b;
    };
    // top
    auto [top, tl] = bar(18, QColor(0xF6, 0xF6, 0xF6));
    auto* openbtn = tool(top, QStringLiteral("Open Video File"), QStringLiteral("Open"));
    connect(openbtn, &QToolButton::clicked, this, [this] { openewfilebtnClick(); });
    tl->addWidget(openbtn);
    tl->addSpacing(3);
    channelnopanel = new QLabel(top);
    channelnopanel->setFixedWidth(18);
    tl->addWidget(channelnopanel);
    auto* mirrorbtn = tool(top, QStringLiteral("Mirror Image"), QStringLiteral("Mirror"));
    connect(mirrorbtn, &QToolButton::clicked, this, [this] { mirrorbtnClick(); });
    tl->addWidget(mirrorbtn);
    auto* osdbtn = tool(top, QStringLiteral("On Screen Display"), QStringLiteral("OSD"));
    connect(osdbtn, &QToolButton::clicked, this, [this] {
        if (videoplayer)
            videoplayer->settrackinfoflag(!videoplayer->TrackInfoDisplay());
    });
    tl->addWidget(osdbtn);
    assetnamepanel = new QLabel(top);
    assetnamepanel->setAlignment(Qt::AlignCenter);
    // The name takes what room is left and is cut with an ellipsis to it.
    assetnamepanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The filter cuts the name again whenever the label gets a new width.
    assetnamepanel->installEventFilter(this);
    tl->addWidget(assetnamepanel, 1);
    auto* menubtn = tool(top, QStringLiteral("Menu"), QStringLiteral("Menu"));
    tl->addWidget(menubtn);
    root->addWidget(top);

    // picture
    videodisplaypanel = new avideosurface(this);
    videodisplaypanel->setAutoFillBackground(true);
    root->addWidget(videodisplaypanel, 1);
    videodisplaypanel->installEventFilter(this);
    // The label is a child of the picture and in no layout, so resizeEvent and
    // starttoexportvideofile centre it by hand.
    loadinglabel = new QLabel(QStringLiteral("  Loading ...  "), videodisplaypanel);
    loadinglabel->setStyleSheet(QStringLiteral("color: white; background: rgb(0,114,198); font: bold 10pt;"));
    loadinglabel->adjustSize();
    loadinglabel->hide();

    // play
    auto [play, pl] = bar(20, palette().color(QPalette::Window));
    playbtn = tool(play, QStringLiteral("Play"), QStringLiteral("Play"));
    connect(playbtn, &QToolButton::clicked, this, [this] { playbtnClick(); });
    pl->addWidget(playbtn);
    auto* nextbtn = tool(play, QStringLiteral("Next Frame"), QStringLiteral("Next Frame"));
    connect(nextbtn, &QToolButton::clicked, this, [this] { nextframebtnClick(); });
    pl->addWidget(nextbtn);
    realtimebufferbtn = tool(play, QStringLiteral("Real Time Buffering"), QStringLiteral("Real Time Buffering"));
    // A checkable button flips its own state before the click arrives. realtimebufferbtnClick
    // therefore sets the state again from what the player really uses.
    realtimebufferbtn->setCheckable(true);
    connect(realtimebufferbtn, &QToolButton::clicked, this, [this] { realtimebufferbtnClick(); });
    pl->addWidget(realtimebufferbtn);
    videotimepanel = new QLabel(QStringLiteral("00:00:00"), play);
    videotimepanel->setFixedWidth(54);
    videotimepanel->setAlignment(Qt::AlignCenter);
    videotimepanel->setAutoFillBackground(true);
    pl->addWidget(videotimepanel);
    // The whole file is shown (position 100), the export span in blue.
    videoposition = new avideopositionbar(play);
    videoposition->setspanbar(true);
    videoposition->setPosition(100);
    videoposition->setMinimumHeight(12);
    pl->addWidget(videoposition, 1);
    videoposition->onenter = [this] { videopositionMouseEnter(); };
    videoposition->onmove = [this](int x) { videopositionMouseMove(x); };
    videoposition->onleave = [this] { videopositionMouseLeave(); };
    // The bar reports only an x of its own. It is turned into a screen point at half the bar's
    // height, where the popup menu can open.
    videoposition->onmouseup = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x) {
        videopositionMouseUp(b, videoposition->mapToGlobal(QPoint(x, videoposition->height() / 2)));
    };
    // The red play mark lies in no layout. It is moved by hand over the bar, which is why each
    // position below starts from videoposition->x(). It is as high as the strip.
    playposition = new QWidget(play);
    playposition->setAutoFillBackground(true);
    QPalette red = playposition->palette();
    red.setColor(QPalette::Window, Qt::red);
    playposition->setPalette(red);
    playposition->setFixedSize(3, 20);
    // Without this the mark would take the mouse when it lies under the pointer, and the bar would
    // see a leave in the middle of a hover.
    playposition->setAttribute(Qt::WA_TransparentForMouseEvents);
    root->addWidget(play);

    // bottom
    auto [sb, sl] = bar(27, palette().color(QPalette::Window));
    sl->setContentsMargins(4, 2, 4, 2);
    auto* formatlabel = new QLabel(QStringLiteral("Format "), sb);
    sl->addWidget(formatlabel);
    fileformat = new QComboBox(sb);
    fileformat->addItems({QStringLiteral("MP4"), QStringLiteral("FLV"), QStringLiteral("WebM"), QStringLiteral("WMV")});
    sl->addWidget(fileformat);
    auto* sizelabel = new QLabel(QStringLiteral(" Size "), sb);
    sl->addWidget(sizelabel);
    imagesize = new QComboBox(sb);
    imagesize->addItems({QStringLiteral("Original Size"), QStringLiteral("CIF  (352 x 240)"),
                         QStringLiteral("D1   (704 x 576)")});
    sl->addWidget(imagesize);
    // The choices keep the width of their longest item.
    for (QComboBox* box : {fileformat, imagesize})
        box->setMinimumWidth(box->sizeHint().width());
    // These are the controls that eventFilter hides while one of the two progress panels is shown.
    foptioncontrols = {formatlabel, fileformat, sizelabel, imagesize};
    loadstatuspanel = new QWidget(sb);
    loadstatuspanel->setStyleSheet(QStringLiteral("background: rgb(0,114,198); color: white;"));
    auto* ll = new QHBoxLayout(loadstatuspanel);
    ll->setContentsMargins(4, 0, 4, 0);
    // The label and its percentage, centred as a pair, each at its full width.
    ll->addStretch(1);
    auto* downloading = new QLabel(QStringLiteral("Downloading ..."), loadstatuspanel);
    downloading->setMinimumWidth(downloading->sizeHint().width());
    ll->addWidget(downloading);
    loadstatuspercent = new QLabel(loadstatuspanel);
    // Room for the longest text is kept from the start, so the pair does not shift as the number
    // grows from one digit to three.
    loadstatuspercent->setMinimumWidth(loadstatuspercent->fontMetrics().horizontalAdvance(QStringLiteral(" 100%")));
    ll->addWidget(loadstatuspercent);
    ll->addStretch(1);
    loadstatuspanel->hide();
    loadstatuspanel->installEventFilter(this);
    sl->addWidget(loadstatuspanel, 1);
    convertbusypanel = new QWidget(sb);
    auto* cl = new QHBoxLayout(convertbusypanel);
    cl->setContentsMargins(4, 0, 4, 0);
    auto* spinner = new Tsmallspinner(convertbusypanel);
    spinner->setObjectName(QStringLiteral("busyspinner"));
    cl->addWidget(spinner);
    converttimepanel = new QLabel(QStringLiteral("hh:nn:ss"), convertbusypanel);
    cl->addWidget(converttimepanel);
    convertprogress = new QProgressBar(convertbusypanel);
    convertprogress->setRange(0, 100);
    convertprogress->setTextVisible(false);
    convertprogress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: rgb(0,114,198); }"));
    cl->addWidget(convertprogress, 1);
    convertbusypanel->hide();
    convertbusypanel->installEventFilter(this);
    sl->addWidget(convertbusypanel, 1);
    sl->addStretch(0);
    exportbtn = new QPushButton(QStringLiteral("Convert"), sb);
    exportbtn->setFixedSize(75, 23);
    connect(exportbtn, &QPushButton::clicked, this, [this] { exportbtnClick(); });
    sl->addWidget(exportbtn);
    root->addWidget(sb);

    // timers
    bufferpositiontimer = new QTimer(this);
    bufferpositiontimer->setInterval(avideopositionhover::timerms);
    bufferpositiontimer->setSingleShot(true);
    connect(bufferpositiontimer, &QTimer::timeout, this, [this] { bufferpositiontimerTimer(); });
    delaytimedisplay = new QTimer(this);
    delaytimedisplay->setInterval(avideopositionhover::displayms);
    delaytimedisplay->setSingleShot(true);
    connect(delaytimedisplay, &QTimer::timeout, this, [this] { delaytimedisplayTimer(); });
    resizetimer = new QTimer(this);
    resizetimer->setSingleShot(true);
    connect(resizetimer, &QTimer::timeout, this, [this] { applysizing(); });

    // menus
    VideoMenu = new QMenu(this);
    QMenu* osd = VideoMenu->addMenu(QStringLiteral("On Screen Display"));
    QMenu* where = osd->addMenu(QStringLiteral("Screen Location"));
    // An entry without text stands for a separator, and its position is not used.
    const std::pair<const char*, zqtrackinfoposition> places[] = {
        {"Top Left Side", tiptopleft},       {"Top Centered", tiptopcenter},         {"Top Right Side", tiptopright},
        {nullptr, tiptopleft},               {"Bottom Left Side", tipbottomleft},    {"Bottom Centered", tipbottomcenter},
        {"Bottom Right Side", tipbottomright}, {nullptr, tiptopleft},                {"Top Left Corner", tiplefttop},
        {"Top Right Corner", tiprighttop},   {"Bottom Left Corner", tipleftbottom},  {"Bottom Right Corner", tiprightbottom},
    };
    for (const auto& [text, place] : places) {
        if (!text) {
            where->addSeparator();
            continue;
        }
        // The value is copied to a plain variable because a lambda cannot capture a structured
        // binding before C++20.
        const zqtrackinfoposition at = place;
        where->addAction(QLatin1String(text), this, [this, at] {
            if (!videoplayer)
                return;
            // The position is applied at once and also stored, and the constructor of the next
            // form reads it back.
            videoplayer->setTrackInfoPosition(at);
            options().saveparameter(QStringLiteral("OSDposition"), QString::number(int(at)));
        });
    }
    QMenu* info = osd->addMenu(QStringLiteral("Display Info"));
    const std::pair<const char*, zqtrackinfoselect> items[] = {
        {"Status", tisstatus}, {"Longitude && Latitude", tislonglat}, {"G-Sensor", tisgsensor}};
    for (const auto& [text, item] : items) {
        const zqtrackinfoselect it = item;
        info->addAction(QLatin1String(text), this, [this, it] {
            if (!videoplayer)
                return;
            zqtrackinfoselectset s = videoplayer->TrackingInfoObjects();
            // Flips one bit and leaves the others as they are. For an item with value 1 the mask
            // is 2, so bits 101 become 111, and a second click brings back 101. This choice is not
            // stored in the options.
            s.bits = std::uint8_t(s.bits ^ (1u << it));
            videoplayer->setTrackingInfoObjects(s);
        });
    }
    QMenu* logo = VideoMenu->addMenu(QStringLiteral("Logo"));
    QMenu* logowhere = logo->addMenu(QStringLiteral("Screen Position"));
    const std::pair<const char*, zqtrackinfoposition> logoplaces[] = {
        {"Top Left", tiptopleft}, {"Top Right", tiptopright}, {"Bottom Left", tipbottomleft}, {"Bottom Right", tipbottomright}};
    for (const auto& [text, place] : logoplaces) {
        const zqtrackinfoposition at = place;
        logowhere->addAction(QLatin1String(text), this, [this, at] {
            if (!videoplayer)
                return;
            videoplayer->setLogoPosition(at);
            options().saveparameter(QStringLiteral("LogoPosition"), QString::number(int(at)));
        });
    }
    logohideshow = logo->addAction(QStringLiteral("Hide/Show"), this, [this] {
        if (videoplayer)
            videoplayer->setlogoflag(!videoplayer->LogoDisplay());
    });
    connect(VideoMenu, &QMenu::aboutToShow, this, [this] { VideoMenuPopup(); });
    connect(menubtn, &QToolButton::clicked, this, [this, menubtn] {
        VideoMenu->popup(menubtn->mapToGlobal(QPoint(0, menubtn->height() + 2)));
    });
    // The menu entries use mskiptodate, a copy taken when the button was released. Leaving the bar
    // for the menu sets skiptodate to 0, so it can no longer be relied on when an entry is chosen.
    posmenu = new QMenu(this);
    posmenu->addAction(QStringLiteral("Set Start Time"), this, [this] { setstartmark(mskiptodate); });
    posmenu->addAction(QStringLiteral("Set End Time"), this, [this] { setendmark(mskiptodate); });
    QMenu* reset = posmenu->addMenu(QStringLiteral("Reset"));
    reset->addAction(QStringLiteral("Start Time"), this, [this] {
        fstartexporttime = fstarttime;
        displayvideoposition();
    });
    reset->addAction(QStringLiteral("End Time"), this, [this] {
        fendexporttime = fendtime;
        displayvideoposition();
    });
    reset->addAction(QStringLiteral("Start && End Time"), this, [this] {
        fstartexporttime = fstarttime;
        fendexporttime = fendtime;
        displayvideoposition();
    });
}

// The level is read each time the menu opens, so the entry follows the present user level and not
// the one at creation.
void Tvideoexportform::VideoMenuPopup()
{
    logohideshow->setVisible(options().userlevel == ulsystem);
}

Tvideoexportform::~Tvideoexportform()
{
    vo::debuglog::message(QStringLiteral("Export Video Destroy Start"));
    // 1
    fstopping = true;
    // Timers and trigger are quieted first, so nothing starts new work on the form while the steps
    // below wait. Handlers that still run see fstopping and return.
    bufferpositiontimer->stop();
    delaytimedisplay->stop();
    if (convertstatustrigger)
        convertstatustrigger->setPause(true);
    // 2
    vo::debuglog::message(QStringLiteral("Export Video Destroy A"));
    // The load worker is joined before all else, because it uses the player through a plain
    // pointer and the player is freed further down.
    try {
        if (floadthread.joinable())
            floadthread.join();
        // A load still marked as pending has not had its finishloading, so its wait cursor is
        // taken off here. Otherwise the cursor would stay on the whole application.
        if (floadpending) {
            floadpending = false;
            QApplication::restoreOverrideCursor();
        }
        // The alive flag must still be true during this wait. The completion callback returns
        // early when it is false and would then not clear fdownloadbusy, and the wait would run to
        // its full limit.
        if (fdownloadbusy) {
            canceldownloadandwait();
        } else if (videoplayer && videoplayer->ConvertBusy()) {
            videoplayer->cancelconvert();
        }
        // Late reports of the job and the player reach no form from here on.
        *falive = false;
        fdownloadjob.reset();
    } catch (const std::exception& e) {
        fault(QStringLiteral("FormDestroy Cancel Download/Convert"), e);
    }
    // 3
    vo::debuglog::message(QStringLiteral("Export Video Destroy B"));
    try {
        if (videoplayer) {
            // Playback stops first, then the encoder is cancelled and waited for, and only then
            // are the callback and the player released.
            videoplayer->stop();
            // The encoder's thread copies the completion callback as it ends:
            // it is cleared only once that thread is done with it.
            videoplayer->cancelconvert();
            videoplayer->waitfornotbusy();
            videoplayer->OnConvertCompleted = nullptr;
            videoplayer.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("FormDestroy Free Video Player"), e);
    }
    // 4
    vo::debuglog::message(QStringLiteral("Export Video Destroy C"));
    try {
        if (convertstatustrigger) {
            // The trigger goes after the player and the download job, since both of them fire it
            // through the form.
            convertstatustrigger->terminate();
            convertstatustrigger.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("FormDestroy Free Convert Status Trigger"), e);
    }
    // 5
    vo::debuglog::message(QStringLiteral("Export Video Destroy D"));
    // A downloaded file is a temporary copy and is deleted with the form. This comes after the
    // player is freed, because an open file cannot be deleted on some platforms. A file the
    // operator opened locally is kept.
    if (!flocalfile && !fvideofilename.isEmpty() && QFileInfo::exists(fvideofilename))
        QFile::remove(fvideofilename);
    // 6
    vo::debuglog::message(QStringLiteral("Export Video Destroy E"));
    if (videoexportform == this)
        videoexportform = nullptr;
    vo::debuglog::message(QStringLiteral("Export Video Destroy End"));
}

// The handlers end their catch blocks here. The error is logged and not thrown again, so it does
// not pass into Qt's event loop.
void Tvideoexportform::fault(const QString& where, const std::exception& e) const
{
    logfaults(QStringLiteral("Tvideoexportform.") + where + QStringLiteral(" : ") + QString::fromUtf8(e.what()));
}

void Tvideoexportform::closeEvent(QCloseEvent* e)
{
    QDialog::closeEvent(e);
}

// A press on the picture drags the window.
bool Tvideoexportform::eventFilter(QObject* watched, QEvent* e)
{
    // The event is only watched and goes on to the label as usual.
    if (watched == assetnamepanel && e->type() == QEvent::Resize)
        showassetname();
    // While a download or a conversion shows its progress, the format and
    // size choices (of no use meanwhile) give it their room, so that nothing
    // of the strip is clipped at the form's width.
    if ((watched == loadstatuspanel || watched == convertbusypanel) &&
        (e->type() == QEvent::Show || e->type() == QEvent::Hide) && loadstatuspanel && convertbusypanel) {
        // isHidden tells whether the panel itself was hidden, whatever state the form is in.
        // isVisible would also be false while the form is not shown, and the choices would then
        // come back in the middle of a download.
        const bool busy = !loadstatuspanel->isHidden() || !convertbusypanel->isHidden();
        for (QWidget* w : foptioncontrols)
            w->setVisible(!busy);
    }
    if (watched == videodisplaypanel && e->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && windowHandle()) {
        // The window system takes over the drag. It needs a native window, hence the test for
        // windowHandle above, and the press is then kept from the picture.
        windowHandle()->startSystemMove();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------- sizing

void Tvideoexportform::showassetname()
{
    // Four pixels are left as a margin, and a label narrower than that gives a width of 0 and not
    // a negative one. The label holds only the cut text, so the full name is read from fassetname
    // each time.
    assetnamepanel->setText(
        assetnamepanel->fontMetrics().elidedText(fassetname, Qt::ElideRight, qMax(0, assetnamepanel->width() - 4)));
    assetnamepanel->setToolTip(fassetname);
}

// The height left for the picture under the three strips: a form 330 high leaves 264.
int Tvideoexportform::pictureheight() const
{
    return height() - fheightdiff;
}

void Tvideoexportform::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The checks for null let a resize event pass that comes before buildform has made the
    // controls.
    if (loadinglabel)
        loadinglabel->move((videodisplaypanel->width() - loadinglabel->width()) / 2,
                           (videodisplaypanel->height() - loadinglabel->height()) / 2);
    displayvideoposition();
    // Each event of a drag starts the timer again, so the proportions are corrected once, after
    // the size has been still for resizedebouncems.
    if (!fsizing && resizetimer)
        resizetimer->start(resizedebouncems);
}

// Brings the picture back to its proportions after a resize. The side that changed more is kept
// and the other follows from it. From 400 x 330 to 510 x 340 the width wins, and the height
// becomes 336 + 66 = 402. From 400 x 330 to 400 x 466 the height wins, and the width becomes 400 *
// 1.52 = 608.
void Tvideoexportform::applysizing()
{
    try {
        const QSize now = size();
        const int dw = std::abs(now.width() - lastsizeval.width());
        const int dh = std::abs(now.height() - lastsizeval.height());
        if (dw == 0 && dh == 0)
            return;
        fsizing = true;
        if (dw >= dh)
            resize(now.width(), int(now.width() * 0.66) + fheightdiff);
        else
            resize(int(std::nearbyint((now.height() - fheightdiff) * 1.52)), now.height());
        fsizing = false;
        lastsizeval = size();
        // Only the width is stored, because the constructor works out the height from it.
        options().saveparameter(QStringLiteral("VideoExportWidth"), QString::number(width()));
    } catch (const std::exception& e) {
        // The flag is taken back on an error too, or later resizes by the operator would be
        // ignored.
        fsizing = false;
        fault(QStringLiteral("WMExitSizeMove"), e);
    }
}

// ---------------------------------------------------------------- files

TDateTime Tvideoexportform::filestart() const
{
    return int2date(fstarttime);
}

// Puts the labels and the bar in the state of no file. The export marks are left alone on purpose
// of the next load: finishloading keeps them if they overlap the new file and resets them if they
// do not.
void Tvideoexportform::clearfiledetails()
{
    fstarttime = 0;
    fendtime = 0;
    fchannel = 99;
    fassetname.clear();
    showassetname();
    channelnopanel->clear();
    assetnamepanel->clear();
    // Zero stands for no file in the bar code: displayvideoposition shows the full span and
    // buffermousemoveproc ignores the pointer. It also keeps both from dividing by zero.
    frequestseconds = 0;
    videoposition->setLevel1Perc(0);
    videoposition->setLevel2Perc(100);
    playposition->move(videoposition->x() - 1, 0);
    videotimepanel->setText(QStringLiteral("00:00:00"));
}

void Tvideoexportform::openewfilebtnClick()
{
    try {
        aoptionsobj& o = options();
        QString folder = o.getfolder(QStringLiteral("OpenVideoFiles"));
        if (folder.isEmpty())
            folder = o.videosavefolder;
        const QString file = openfiledialog ? openfiledialog(this, folder, QStringLiteral("Velmora Video File (*.vvf)"))
                                            : QString();
        // An empty name means that the dialog was cancelled, and the present file stays open.
        if (file.isEmpty())
            return;
        const QString chosen = QFileInfo(file).absolutePath();
        if (chosen.compare(folder, Qt::CaseInsensitive) != 0)
            o.savefolder(QStringLiteral("OpenVideoFiles"), chosen);
        clearfiledetails();
        openvideofile(file, true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("openewfilebtnClick"), e);
    }
}

// Opens a file that is already on disk. The same name with the same kind is not loaded again, only
// the bar is redrawn. The local flag also decides the file's end: false marks a temporary copy,
// which is deleted once it is closed.
void Tvideoexportform::openvideofile(const QString& name, bool local)
{
    try {
        if (fstopping || !videoplayer)
            return;
        if (name.compare(fvideofilename, Qt::CaseInsensitive) != 0 || local != flocalfile) {
            clearfiledetails();
            // This must come before the new name and flag are stored. closeactivefiles reads both
            // to decide which file to delete, and with the new values it would delete the file
            // about to be opened.
            closeactivefiles();
            fvideofilename = name;
            flocalfile = local;
            skiptodate = 0;
            videoplayer->setmirrorimage(false);
            videoplayer->setIgnoreTimeBuffering(0);
            realtimebufferbtn->setChecked(false);
            // The load is posted and starts when control is back in the event loop, after this
            // call and its caller are done.
            QMetaObject::invokeMethod(this, [this] { starttoexportvideofile(); }, Qt::QueuedConnection);
        }
        displayvideoposition();
    } catch (const std::exception& e) {
        fault(QStringLiteral("openvideofile"), e);
    }
}

// Asks a running download to stop and waits for its end, 100 ms at a time, at most downloadwait.
void Tvideoexportform::canceldownloadandwait()
{
    // The request is left in two places: the form's flag, which the next progress report picks up,
    // and the job's own flag.
    fcanceldownloadflag = true;
    if (fdownloadjob)
        fdownloadjob->fcanceldownload = true;
    // The wait blocks the event loop, so it cannot depend on a posted call. It works because the
    // completion callback clears fdownloadbusy directly. The steady clock keeps the limit right if
    // the system time is changed.
    const auto until = std::chrono::steady_clock::now() + downloadwait;
    while (fdownloadbusy && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(100, downloadwait.count())));
}

// Lets go of the present file in a fixed order: the download, the load worker, playback, the
// player's file, and last the temporary copy on disk. Each step ends something that the next one
// touches.
void Tvideoexportform::closeactivefiles()
{
    try {
        if (fdownloadbusy)
            canceldownloadandwait();
        // If the job has not ended within the wait, it is left in place here, since destroying it
        // while it still runs would pull its fields away from under it.
        if (fdownloadjob && !fdownloadbusy) {
            // The operator moved on: what it brought is not opened any more.
            if (fdownloadjob->fdownloaded && QFileInfo::exists(fdownloadjob->fdownloadedfile))
                QFile::remove(fdownloadjob->fdownloadedfile);
            fdownloadjob.reset();
            loadstatuspanel->hide();
            exportbtn->setText(QStringLiteral("Convert"));
        }
        if (floadthread.joinable()) {
            // Joining blocks until the load is done, which keeps closevideofile below from running
            // at the same time as loadvideofile. The report already posted by that load later
            // finds floadpending false and shows nothing.
            floadthread.join();
            if (floadpending) {
                floadpending = false;
                QApplication::restoreOverrideCursor();
            }
        }
        if (playbtn->property("tag").toInt() == 1)
            setplaying(false);
        // The player closes the file before it is deleted. Only a downloaded copy is deleted,
        // never a local file.
        videoplayer->closevideofile();
        if (!flocalfile && !fvideofilename.isEmpty() && QFileInfo::exists(fvideofilename))
            QFile::remove(fvideofilename);
    } catch (const std::exception& e) {
        fault(QStringLiteral("closeactivefiles"), e);
    }
}

// Starts the load of fvideofilename on a worker. A joinable thread means that a load has not been
// finished yet, and a second one is then not started.
void Tvideoexportform::starttoexportvideofile()
{
    try {
        if (fstopping || fvideofilename.isEmpty() || floadthread.joinable())
            return;
        // 1
        if (!firstvideoloaded) {
            loadinglabel->move((videodisplaypanel->width() - loadinglabel->width()) / 2,
                               (videodisplaypanel->height() - loadinglabel->height()) / 2);
            loadinglabel->show();
            loadinglabel->raise();
        }
        // Override cursors are stacked, so each one set needs exactly one restore. floadpending,
        // set below, records that a restore is due, and whoever clears it also restores the
        // cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // 2: a server file is converted while loading, so the load runs on a worker
        const QString name = fvideofilename;
        // The worker gets plain copies of the name, the pointer and the generation. The player
        // stays valid for it because both closeactivefiles and the destructor join the thread
        // before they touch the player.
        zqvideofileplayerobj* p = videoplayer.get();
        const std::shared_ptr<std::atomic<bool>> alive = falive;
        // Each load gets its own number. A report that carries an older number belongs to a file
        // that has since been replaced.
        const int generation = ++floadgeneration;
        floadpending = true;
        floadthread = std::thread([this, p, name, alive, generation] {
            // The outcome is not read here. finishloading asks the player, on the form's thread,
            // whether a file is loaded and what the error was.
            p->loadvideofile(name);
            if (*alive)
                QMetaObject::invokeMethod(this, [this, generation] { finishloading(generation); },
                                          Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("starttoexportvideofile"), e);
    }
}

// Runs on the form's thread when the worker has reported. It joins the thread first, which also
// makes floadthread free for the next load, then drops outdated reports, and then shows either the
// file's details or the player's error.
void Tvideoexportform::finishloading(int generation)
{
    try {
        if (floadthread.joinable())
            floadthread.join();
        // A load that another file replaced before its report came is not shown.
        if (generation != floadgeneration || !floadpending)
            return;
        floadpending = false;
        QApplication::restoreOverrideCursor();
        if (fstopping)
            return;
        zqvideofileplayerobj* p = videoplayer.get();
        // 3
        if (p->FileIsLoaded()) {
            fstarttime = p->StartTime();
            fendtime = p->EndTime();
            // Both ends count, hence the 1: a file from second 0 to second 59 lasts 60 seconds.
            // The 1 also keeps the value above zero for a loaded file, so the bar can divide by
            // it.
            frequestseconds = std::uint32_t(exportsecondsfrom(int2date(fstarttime), int2date(fendtime)) + 1);
            // The marks may come from the file before. If they do not overlap the new file at all,
            // they are set to its full span. If they overlap, they are kept, so the same moment
            // can be exported from another file.
            if (fstartexporttime >= fendtime || fstarttime >= fendexporttime) {
                fstartexporttime = fstarttime;
                fendexporttime = fendtime;
            }
            displayvideoposition();
            fchannel = p->Channel();
            // Channels 1 to 4 use pictures 0 to 3 of the list. Another channel, or a missing list,
            // is shown as a number.
            if (fchannel >= 1 && fchannel <= 4 && datasystem && datasystem->videoimages)
                channelnopanel->setPixmap(datasystem->videoimages->pixmap(fchannel - 1));
            else
                channelnopanel->setText(QString::number(fchannel));
            fassetname = p->AssetName;
            showassetname();
            // Asks for one frame, as the Next Frame button does, so the picture appears without
            // starting playback.
            p->setGetSingleFrame(true);
            displayvideoposition();
            delaytimedisplayTimer();
        } else {
            // 4
            showmsgwindow(videodisplaypanel, ncterror, p->LastError(), {});
        }
        // 5
        firstvideoloaded = true;
        // Both lines run after a failed load as well, so the label is taken away in either case
        // and is shown for the first load only.
        loadinglabel->hide();
    } catch (const std::exception& e) {
        fault(QStringLiteral("starttoexportvideofile"), e);
    }
}

// Downloads a remote file and lets the completion open it. The comparison is with the remote name,
// because fvideofilename holds the name of the temporary copy. The Convert button serves as Cancel
// until the download has ended.
void Tvideoexportform::openRemoteVideoFile(const avideofileref& file)
{
    try {
        if (fstopping || !videoplayer)
            return;
        if (file.playfile.compare(foriginalfilename, Qt::CaseInsensitive) != 0 || flocalfile) {
            clearfiledetails();
            foriginalfilename = file.playfile;
            closeactivefiles();
            loadstatuspanel->show();
            loadstatuspercent->clear();
            exportbtn->setText(QStringLiteral("Cancel"));
            // Without a job maker the panel and the button are put back, since no completion will
            // come to do it.
            if (!newdownloadjob) {
                vo::debuglog::error(QStringLiteral("Tvideoexportform.openRemoteVideoFile"),
                                    QStringLiteral("no download job"));
                loadstatuspanel->hide();
                exportbtn->setText(QStringLiteral("Convert"));
                return;
            }
            fdownloadjob = newdownloadjob(options().tmpfilesfolder);
            const std::shared_ptr<std::atomic<bool>> alive = falive;
            // The report goes straight to the progress method, without posting. That method
            // touches no widget: it only sets flags, stores the percentage and fires the trigger.
            fdownloadjob->fprogressproc = [this, alive](aremotevideodownloadjob* job) {
                if (*alive)
                    DownloadRemoteVideoFileProgress(job);
            };
            fdownloadjob->fcompletedproc = [this, alive](aremotevideodownloadjob*) {
                if (!*alive)
                    return;
                // The flag is cleared at once and not in the posted call, because
                // canceldownloadandwait may be blocking the form's thread while it waits for it.
                fdownloadbusy = false;
                QMetaObject::invokeMethod(this, [this] { DownloadRemoteVideoFileCompleted(); }, Qt::QueuedConnection);
            };
            // Both flags are set before the job starts. A job that ended at once would otherwise
            // have its completion overwritten by the busy flag.
            fcanceldownloadflag = false;
            fdownloadbusy = true;
            ++downloadsstarted;
            fdownloadjob->DownloadRemoteVideoFile(file, 0);
        }
        displayvideoposition();
    } catch (const std::exception& e) {
        fault(QStringLiteral("openRemoteVideoFile"), e);
    }
}

void Tvideoexportform::DownloadRemoteVideoFileProgress(aremotevideodownloadjob* job)
{
    // exchange reads and clears the request in one step, so it is handed to the job once and does
    // not linger for the next download.
    if (fcanceldownloadflag.exchange(false)) {
        job->fcanceldownload = true;
        return;
    }
    fdownloadpercent = job->fprogressperc.load();
    if (convertstatustrigger)
        convertstatustrigger->trigger();
}

// Runs on the form's thread after the job has ended. It finds no job if closeactivefiles has
// already dropped it, and then does nothing.
void Tvideoexportform::DownloadRemoteVideoFileCompleted()
{
    try {
        if (fstopping || !fdownloadjob)
            return;
        // The job is moved out of the form first. openvideofile below starts closeactivefiles,
        // which deletes the file of a job still held in fdownloadjob, and that would be the file
        // just downloaded. The job itself is freed when this method ends.
        std::unique_ptr<aremotevideodownloadjob> job = std::move(fdownloadjob);
        loadstatuspanel->hide();
        exportbtn->setText(QStringLiteral("Convert"));
        const QString file = job->fdownloadedfile;
        if (job->fdownloaded) {
            vo::debuglog::value(QStringLiteral("Export File Downloaded"), file);
            clearfiledetails();
            openvideofile(file, false);
        } else {
            vo::debuglog::value(QStringLiteral("Export File Failed !!!!"), file);
            // What a failed or cancelled download left on disk is removed.
            if (!file.isEmpty() && QFileInfo::exists(file))
                QFile::remove(file);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("DownloadRemoteVideoFileCompleted"), e);
    }
}

// ---------------------------------------------------------------- playback

void Tvideoexportform::setplaying(bool playing)
{
    // The player, the text and the tag change together here. The tag is what the other methods
    // read to know whether playback runs: 1 for playing, 0 for paused.
    videoplayer->setpause(!playing);
    playbtn->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    playbtn->setProperty("tag", playing ? 1 : 0);
}

void Tvideoexportform::playbtnClick()
{
    try {
        if (fstopping || !videoplayer || floadthread.joinable())
            return;
        if (playbtn->property("tag").toInt() == 1) {
            setplaying(false);
            return;
        }
        if (!videoplayer->FileIsLoaded())
            return;
        // At the end of the file, play starts again from the first second, and the red mark is
        // moved back at once without waiting for the next tick.
        if (videoplayer->EOF_()) {
            videoplayer->changeplayposition(0);
            playposition->move(videoposition->x() - 1, 0);
        }
        const Qt::KeyboardModifiers m = keymodifiers();
        // With Ctrl held, one frame is fetched and playback does not start. Ctrl and Shift
        // together also set the player's flag for all single frames.
        if (m & Qt::ControlModifier) {
            videoplayer->setGetSingleFrame(true);
            if (m & Qt::ShiftModifier)
                videoplayer->setGetAllSingleFrame(true);
            return;
        }
        setplaying(true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("playbtnClick"), e);
    }
}

// Works only while the player is paused, since running playback brings its own frames.
void Tvideoexportform::nextframebtnClick()
{
    if (fstopping || !videoplayer || !videoplayer->FileIsLoaded() || !videoplayer->paused())
        return;
    videoplayer->setGetSingleFrame(true);
    if (keymodifiers() & Qt::ShiftModifier)
        videoplayer->setGetAllSingleFrame(true);
}

void Tvideoexportform::mirrorbtnClick()
{
    if (fstopping || !videoplayer)
        return;
    videoplayer->setmirrorimage(!videoplayer->MirrorImage());
    // While paused no new frame arrives to show the change, so the present picture is drawn again.
    if (videoplayer->paused())
        videoplayer->setRefreshImage(true);
}

void Tvideoexportform::realtimebufferbtnClick()
{
    if (fstopping || !videoplayer || !videoplayer->FileIsLoaded()) {
        // The click has already flipped the button, so without a file it is set back to the
        // player's true state.
        realtimebufferbtn->setChecked(videoplayer && videoplayer->IgnoreTimeBuffering() != 0);
        return;
    }
    const std::uint16_t now = videoplayer->IgnoreTimeBuffering();
    std::uint16_t next = 0;
    // Ctrl steps through 0, 300, 500, 1000 and back to 0. A plain click switches between 0 and
    // 300, and from 500 or 1000 it goes straight to 0.
    if (keymodifiers() & Qt::ControlModifier)
        next = now == 0 ? 300 : now == 300 ? 500 : now == 500 ? 1000 : 0;
    else
        next = now == 0 ? 300 : 0;
    videoplayer->setIgnoreTimeBuffering(next);
    realtimebufferbtn->setChecked(next != 0);
}

void Tvideoexportform::playticktime()
{
    // After a jump the last frame still has the old time. Ticks are skipped until the player has
    // cleared ResetPending, or the red mark would spring back for a moment.
    if (fstopping || !videoplayer || videoplayer->ResetPending())
        return;
    displayvideoposition();
    // While the pointer is over the bar, the label shows the time under it and playback leaves it
    // alone.
    if (!fhoverdisplay)
        videotimepanel->setText(exportlocal(videoplayer->LastPlayFrameTime().Date).toString(QStringLiteral("HH:mm:ss")));
}

void Tvideoexportform::OnEofproc()
{
    if (fstopping || !videoplayer)
        return;
    // The end time and the right edge are set directly, since the last frame may lie a little
    // before the end and rounding could leave the mark short of it.
    videotimepanel->setText(exportlocal(int2date(fendtime)).toString(QStringLiteral("HH:mm:ss")));
    playposition->move(videoposition->x() + videoposition->width() - 2, 0);
    if (playbtn->property("tag").toInt() == 1) {
        vo::debuglog::message(QStringLiteral("PLAYBTN Click H (false)"));
        setplaying(false);
    }
}

// Ends the hover display and gives the label back to the play time. Besides the timer, mouse
// leave, mouse release and the end of a load call it directly, hence the stop at the top.
// skiptodate stays as it is.
void Tvideoexportform::delaytimedisplayTimer()
{
    delaytimedisplay->stop();
    fhoverdisplay = false;
    videotimepanel->setPalette(palette());
    if (videoplayer && videoplayer->FileIsLoaded())
        videotimepanel->setText(exportlocal(videoplayer->LastPlayFrameTime().Date).toString(QStringLiteral("HH:mm:ss")));
}

// ---------------------------------------------------------------- the bar and the marks

void Tvideoexportform::displayvideoposition()
{
    if (!videoposition)
        return;
    // With no file loaded the whole bar counts as the export span.
    if (frequestseconds == 0) {
        videoposition->setLevel1Perc(0);
        videoposition->setLevel2Perc(100);
    } else {
        const TDateTime start = filestart();
        // A mark at the file's own start or end is set to exactly 0 or 100, since the counted
        // value could miss it. In a 60 second file a start mark 15 seconds in gives 16 / 60, or 27
        // percent, and an end mark at 45 seconds gives 46 / 60, or 77 percent.
        videoposition->setLevel1Perc(
            fstartexporttime == fstarttime
                ? 0
                : int(std::nearbyint(double(exportsecondsfrom(start, int2date(fstartexporttime)) + 1) / frequestseconds * 100.0)));
        videoposition->setLevel2Perc(
            fendexporttime == fendtime
                ? 100
                : int(std::nearbyint(double(exportsecondsfrom(start, int2date(fendexporttime)) + 1) / frequestseconds * 100.0)));
        if (videoplayer) {
            // The play position is rounded to a whole percent first and then turned into pixels.
            // 30 seconds into 60 gives 50 percent, and on a bar 200 wide the mark stands 99 pixels
            // right of the bar's left edge, as it starts one pixel before it.
            const double p = std::nearbyint(
                double(exportsecondsfrom(start, videoplayer->LastPlayFrameTime().Date)) / frequestseconds * 100.0);
            playposition->move(videoposition->x() - 1 + int(std::nearbyint(videoposition->width() * p / 100.0)), 0);
        }
    }
    playposition->raise();
}

std::int64_t Tvideoexportform::hovernow() const
{
    // A clock set from outside takes the place of the real one. Both count milliseconds.
    if (hoverclock)
        return hoverclock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Tvideoexportform::videopositionMouseEnter()
{
    fhover.enter(hovernow());
    // If the pointer enters and then rests, no move follows, so the timer makes sure the time
    // under it is shown.
    bufferpositiontimer->start();
}

void Tvideoexportform::videopositionMouseMove(int x)
{
    if (fstopping)
        return;
    // The position is stored even when fhover holds the update back, so the timer later uses the
    // latest place of the pointer.
    fbufferxpos = x;
    if (fhover.move(hovernow()))
        buffermousemoveproc();
}

void Tvideoexportform::bufferpositiontimerTimer()
{
    buffermousemoveproc();
}

void Tvideoexportform::videopositionMouseLeave()
{
    fhover.leave(hovernow());
    bufferpositiontimer->stop();
    // With no hovered time, a mouse release is ignored until the pointer has shown a new one.
    skiptodate = 0;
    delaytimedisplayTimer();
}

void Tvideoexportform::buffermousemoveproc()
{
    bufferpositiontimer->stop();
    if (fstopping || frequestseconds == 0 || videoposition->width() <= 0)
        return;
    // The share of the width becomes whole seconds from the start: x 50 on a bar 200 wide in a 60
    // second file gives second 15. An x of 0 or less, as in a drag past the left edge, gives the
    // start.
    const TDateTime at =
        fbufferxpos > 0
            ? exportaddseconds(filestart(), std::llround(double(fbufferxpos) / videoposition->width() * frequestseconds))
            : filestart();
    // Small moves within the same second change nothing and do not start the display timer again.
    if (skiptodate != 0 && skiptodate == at)
        return;
    skiptodate = at;
    fhoverdisplay = true;
    QPalette pal = videotimepanel->palette();
    pal.setColor(QPalette::Window, avideopositionbar::playedcolor());
    pal.setColor(QPalette::WindowText, setlabelcolor(avideopositionbar::playedcolor()));
    videotimepanel->setPalette(pal);
    videotimepanel->setText(exportlocal(skiptodate).toString(QStringLiteral("HH:mm:ss")));
    // Each new time starts the countdown again, and when it runs out the label returns to the play
    // time.
    delaytimedisplay->start();
}

// Places the start mark one second before the given time. displayvideoposition adds a second
// again, so a click at second 15 of 60 stores second 14 and shows the edge at 15 / 60, or 25
// percent.
void Tvideoexportform::setstartmark(TDateTime at)
{
    const std::uint32_t t = date2int(exportaddseconds(at, -1));
    if (t >= fendexporttime)
        return; // at or after the end mark: refused
    // The step back may fall before the first second of the file, so the mark is held at the
    // file's start.
    fstartexporttime = std::max(t, fstarttime);
    skiptodate = 0;
    displayvideoposition();
}

// Places the end mark one second after the given time and holds it at the file's end. Together
// with the check in setstartmark this keeps the start mark before the end mark, so the span to
// convert is not empty.
void Tvideoexportform::setendmark(TDateTime at)
{
    const std::uint32_t t = date2int(exportaddseconds(at, 1));
    if (t <= fstartexporttime)
        return; // at or before the start mark: refused
    fendexporttime = std::min(t, fendtime);
    skiptodate = 0;
    displayvideoposition();
}

void Tvideoexportform::videopositionMouseUp(Qt::MouseButton button, QPoint global)
{
    try {
        // This resets only the label. skiptodate keeps the hovered time, which the rest of the
        // method needs.
        delaytimedisplayTimer();
        if (skiptodate == 0 || fstopping)
            return;
        fhover.end();
        bufferpositiontimer->stop();
        const Qt::KeyboardModifiers m = keymodifiers();
        const bool ctrl = m & Qt::ControlModifier, shift = m & Qt::ShiftModifier;
        if (button == Qt::RightButton) {
            // The menu is not modal and returns at once, so the time is kept apart for the entry
            // that is chosen later.
            mskiptodate = skiptodate;
            posmenu->popup(global);
        } else if (ctrl && !shift) {
            setstartmark(skiptodate);
        } else if (shift && !ctrl) {
            setendmark(skiptodate);
        } else {
            // A click without keys, or with both Ctrl and Shift, jumps to the time. The hovered
            // time is then cleared, so a second release on the same spot needs a new hover.
            skipvideoposition(skiptodate);
            skiptodate = 0;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("videopositionMouseUp"), e);
    }
}

void Tvideoexportform::skipvideoposition(TDateTime target)
{
    if (!videoplayer || !videoplayer->FileIsLoaded())
        return;
    const TDateTime start = filestart();
    const std::int64_t s = exportsecondsfrom(start, target);
    const TDateTime last = videoplayer->LastPlayFrameTime().Date;
    // A target one second after the last frame shown is where playback is about to be, so no jump
    // is made.
    if (s == exportsecondsfrom(start, last) + 1)
        return;
    const bool ateof = videoplayer->EOF_();
    // Once the end is reached, a target at or behind the last frame has nothing to show.
    if (ateof && target >= last)
        return;
    // Set before the jump, so that playticktime does not move the red mark back to the old frame's
    // time in the meantime.
    videoplayer->setResetPending(true);
    if (frequestseconds > 0)
        playposition->move(videoposition->x() - 1
                               + int(std::nearbyint(videoposition->width() * std::nearbyint(double(s) / frequestseconds * 100.0) / 100.0)),
                           0);
    videoplayer->changeplayposition(std::uint32_t(s));
    videoplayer->resetOSD();
    // A paused player would keep the old picture. One frame is fetched to show the new place, but
    // if the file had run to its end, playback goes on from there.
    if (videoplayer->paused()) {
        if (ateof)
            setplaying(true);
        else
            videoplayer->setGetSingleFrame(true);
    }
}

// ---------------------------------------------------------------- conversion

void Tvideoexportform::exportbtnClick()
{
    // The button has three uses, tested in this order: cancel a running download, cancel a running
    // conversion (tag 1), or start one. The download comes first because no file may be loaded
    // during it.
    try {
        if (fstopping || !videoplayer)
            return;
        if (fdownloadbusy) {
            fcanceldownloadflag = true;
            if (fdownloadjob)
                fdownloadjob->fcanceldownload = true;
            return;
        }
        if (!videoplayer->FileIsLoaded())
            return;
        if (exportbtn->property("tag").toInt() == 1) {
            // This only asks the player to stop. The tag goes back to 0 in onendofconvert.
            videoplayer->cancelconvert();
            return;
        }
        options().saveparameter(QStringLiteral("VideoExportFormat"), QString::number(fileformat->currentIndex()));
        options().saveparameter(QStringLiteral("VideoExportSize"), QString::number(imagesize->currentIndex()));
        // The player gets the places in the two boxes as numbers and the two marks as the span.
        if (videoplayer->startconvert(std::uint8_t(fileformat->currentIndex()), std::uint8_t(imagesize->currentIndex()),
                                      fstartexporttime, fendexporttime)) {
            // The length is kept for the progress bar. It is the divisor in displayconvertstatus,
            // which leaves the bar alone when it is 0.
            fconvertseconds = std::uint32_t(exportsecondsfrom(int2date(fstartexporttime), int2date(fendexporttime)));
            convertprogress->setValue(0);
            converttimepanel->setText(QStringLiteral("hh:nn:ss"));
            convertbusypanel->show();
            if (auto* s = convertbusypanel->findChild<Tsmallspinner*>())
                s->setactive(true);
            exportbtn->setProperty("tag", 1);
            exportbtn->setText(QStringLiteral("Cancel"));
        } else if (!videoplayer->LastError().isEmpty()) {
            showmsgwindow(videodisplaypanel, ncterror, videoplayer->LastError(), {});
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("exportbtnClick"), e);
    }
}

// Stores the time of the last encoded frame and fires the trigger. It changes no widget itself, so
// it can be called directly, without posting.
void Tvideoexportform::onconvertstatus()
{
    if (fstopping || !videoplayer)
        return;
    convertstatusvalue = videoplayer->LastEncodeFrameTime().Date;
    if (convertstatustrigger)
        convertstatustrigger->trigger();
}

// Shows the progress of whichever job runs. A download has priority, and its percentage was stored
// by DownloadRemoteVideoFileProgress.
void Tvideoexportform::displayconvertstatus()
{
    if (fstopping)
        return;
    if (fdownloadbusy) {
        loadstatuspercent->setText(QString::number(fdownloadpercent.load()) + QStringLiteral("%"));
        return;
    }
    const TDateTime at = convertstatusvalue.load();
    // Zero means that no frame time has been stored yet.
    if (at == 0)
        return;
    converttimepanel->setText(exportlocal(at).toString(QStringLiteral("HH:mm:ss")));
    // The share is counted from the start mark, not from the file's start: a frame 15 seconds into
    // a 60 second span gives 25.
    if (fconvertseconds > 0)
        convertprogress->setValue(int(std::nearbyint(
            double(exportsecondsfrom(int2date(fstartexporttime), at)) / fconvertseconds * 100.0)));
}

// Builds folder/asset_start to end_[channel].extension, with the marks in local time. Hyphens
// stand in the time because a colon is not allowed in file names on Windows.
QString Tvideoexportform::proposedsavename(const QString& extension) const
{
    const auto stamp = [](std::uint32_t packed) {
        return exportlocal(int2date(packed)).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    };
    QString folder = fsavefolder;
    // Slashes at the end are cut so that the one added below stays single. A folder of just "/"
    // becomes empty and is made whole again by it.
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + exportplainname(fassetname) + QLatin1Char('_') + stamp(fstartexporttime)
           + QStringLiteral(" to ") + stamp(fendexporttime) + QStringLiteral("_[") + QString::number(fchannel)
           + QStringLiteral("].") + extension;
}

void Tvideoexportform::onendofconvert()
{
    if (fstopping || !videoplayer)
        return;
    // Declared outside the try block so that the clean-up at the end still knows the file after an
    // error.
    QString converted;
    try {
        if (auto* s = convertbusypanel->findChild<Tsmallspinner*>())
            s->setactive(false);
        // Hiding the panel also brings back the format and size choices, through eventFilter.
        convertbusypanel->hide();
        exportbtn->setProperty("tag", 0);
        exportbtn->setText(QStringLiteral("Convert"));
        converted = videoplayer->ConvertedFile();
        if (converted.isEmpty())
            return;
        // An unsuccessful conversion may leave part of a file, which is removed without asking for
        // a name.
        if (!videoplayer->ConvertSuccessful()) {
            QFile::remove(converted);
            return;
        }
        const QString extension = QFileInfo(converted).suffix();
        const QString filter = QStringLiteral("Converted Video File (*.") + extension + QStringLiteral(")");
        // Asks again after a failed save, so a full disk or a locked target does not cost the
        // finished conversion. The loop ends when the file is saved or the dialog is cancelled.
        for (;;) {
            QString chosen = savefiledialog ? savefiledialog(this, fsavefolder, proposedsavename(extension), filter)
                                            : QString();
            if (chosen.isEmpty())
                break;
            // A name typed without an extension gets that of the converted file.
            if (QFileInfo(chosen).suffix().isEmpty())
                chosen += QLatin1Char('.') + extension;
            if (replacefilesafely(converted, chosen)) {
                const QString folder = QFileInfo(chosen).absolutePath();
                if (folder.compare(fsavefolder, Qt::CaseInsensitive) != 0) {
                    fsavefolder = folder;
                    options().savefolder(QStringLiteral("VideoSaveFolder"), fsavefolder);
                }
                break;
            }
            showmsgwindow(videodisplaypanel, ncterror, QStringLiteral("Unable to Save Converted File"), {});
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("onendofconvert"), e);
    }
    // Reached after a save, a cancelled dialog or an error. A converted file that still lies in
    // its temporary place is deleted.
    if (!converted.isEmpty() && QFileInfo::exists(converted))
        QFile::remove(converted);
}

// ---------------------------------------------------------------- the one instance

namespace {

// Returns the open form or makes one, so a second request goes to the same window and replaces its
// file. A new form is centred on the owner's window, while an open one stays where the operator
// put it.
Tvideoexportform* exportformfor(QWidget* owner)
{
    if (!videoexportform) {
        videoexportform = new Tvideoexportform(owner);
        if (owner)
            videoexportform->move(owner->window()->frameGeometry().center() - videoexportform->rect().center());
    }
    videoexportform->show();
    videoexportform->raise();
    return videoexportform;
}

} // namespace

void exportlocalvideofile(QWidget* owner, const QString& file)
{
    exportformfor(owner)->openvideofile(file, true);
}

void exportremotevideofile(QWidget* owner, const avideofileref& file)
{
    exportformfor(owner)->openRemoteVideoFile(file);
}

// Offers the two ways to open the form to the rest of the program as services, so callers need not
// know the form. The owner is the window active at the time of the call. It may be null, and the
// form then opens without being centred.
void registervideoexportform()
{
    astoredvideoservices services;
    services.exportlocalfile = [](const QString& file) { exportlocalvideofile(QApplication::activeWindow(), file); };
    services.exportremotefile = [](const avideofileref& file) {
        exportremotevideofile(QApplication::activeWindow(), file);
    };
    registerstoredvideoservices(services);
}
