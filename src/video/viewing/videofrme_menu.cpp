// The video panel's commands on its picture and its video: mirror, capture,
// the on-screen data and its settings, and the video menu (download
// requests, server files, the stream buffer, diagnostics).

#include "video/viewing/videofrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "shell/storedvideoservices.h"
#include "video/engine/videofunc_stream.h"
#include "video/engine/videosurface.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QToolButton>

#include <cmath>

namespace {

// The ten places of the on-screen data, in menu order.
struct vmnlocation
{
    const char* caption;
    // The number given to the player, which is not the menu row. Counting rows from 0, Top Right
    // Corner is row 7 with position 8, and Bottom Left Corner is row 8 with position 7.
    std::uint8_t position;
};
// The order matters twice: buildmenucontrols puts separators after rows 2 and 5, and
// VideoMenuPopup pairs each row with the menu action of the same index.
constexpr vmnlocation vmnlocations[] = {
    {"Top Left Side", 0},     {"Top Centered", 1},      {"Top Right Side", 2},    {"Bottom Left Side", 3},
    {"Bottom Centered", 4},   {"Bottom Right Side", 5}, {"Top Left Corner", 6},   {"Top Right Corner", 8},
    {"Bottom Left Corner", 7}, {"Bottom Right Corner", 9}};

// The panel's own message hook takes the place of the data system's message. With neither present
// the failure passes silently.
void unabletosavevideo(Tvideoframe& f)
{
    if (f.fshowinfomessage)
        f.fshowinfomessage(QStringLiteral("Unable to Save Video File"));
    else if (datasystem)
        datasystem->showInfoMessage(QStringLiteral("Unable to Save Video File"), ttiinfo, false);
}

} // namespace

// Builds the menu and connects the panel's buttons, which must therefore exist already. Call it
// once per panel: a second call would connect each click twice and make locationentries longer
// than vmnlocations, so that VideoMenuPopup would read past the table.
void Tvideoframe::buildmenucontrols()
{
    VideoMenu = new QMenu(this);
    VideoMenu->setObjectName(QStringLiteral("VideoMenu"));
    OnScreenDisplay1 = VideoMenu->addMenu(QStringLiteral("On Screen Display"));
    Location1 = OnScreenDisplay1->addMenu(QStringLiteral("Screen Location"));
    for (std::size_t i = 0; i < std::size(vmnlocations); ++i) {
        // Copied so that the lambda can capture it by value; a reference to anything in the loop
        // would be dead by the time the entry is clicked.
        const std::uint8_t position = vmnlocations[i].position;
        QAction* a = Location1->addAction(QString::fromLatin1(vmnlocations[i].caption), this,
                                          [this, position] { SetOSDscreenLocation(position); });
        a->setCheckable(true);
        locationentries.push_back(a);
        if (i == 2 || i == 5)
            Location1->addSeparator();
    }
    Items1 = OnScreenDisplay1->addMenu(QStringLiteral("Display Info"));
    OSDobjStatusmenu = Items1->addAction(QStringLiteral("Status"), this, [this] { OSDobjStatusmenuClick(); });
    // The doubled ampersand shows as one; a single one would mark a keyboard shortcut in a Qt
    // menu.
    OSDobjLongLatmenu =
        Items1->addAction(QStringLiteral("Longitude && Latitude"), this, [this] { OSDobjLongLatmenuClick(); });
    OSDobjGsensormenu = Items1->addAction(QStringLiteral("G-Sensor"), this, [this] { OSDobjGsensormenuClick(); });
    // Qt flips the tick of a checkable action by itself on a click. The true state lies in the
    // player, and VideoMenuPopup sets the ticks from it each time the menu opens.
    for (QAction* a : {OSDobjStatusmenu, OSDobjLongLatmenu, OSDobjGsensormenu})
        a->setCheckable(true);
    servervideodownloadmenu = VideoMenu->addAction(QStringLiteral("Request Video Download"), this,
                                                   [this] { servervideodownloadmenuClick(); });
    DownloadFiletoLocalComputermenu = VideoMenu->addAction(QStringLiteral("Download Video to Local Computer"), this,
                                                           [this] { DownloadFiletoLocalComputermenuClick(); });
    ConvertVideo1 = VideoMenu->addAction(QStringLiteral("Convert Video"), this, [this] { ConvertVideo1Click(); });
    VideoMenu->addSeparator();
    currvehicleinfomenu = VideoMenu->addAction(QStringLiteral("Current Tracking Information"), this,
                                               [this] { currvehicleinfomenuClick(); });
    LiveVideoTracking1 =
        VideoMenu->addAction(QStringLiteral("Live Video Tracking"), this, [this] { LiveVideoTracking1Click(); });
    SyncVideosmenu = VideoMenu->addAction(QStringLiteral("Sync Videos"), this, [this] { SyncVideosmenuClick(); });
    VideoMenu->addSeparator();
    SaveCurrentBufferFile1 = VideoMenu->addAction(QStringLiteral("Save Current Buffer File"), this,
                                                  [this] { SaveCurrentBufferFile1Click(); });
    VideoStreamID1 = VideoMenu->addAction(QStringLiteral("Video Stream ID"), this, [this] { VideoStreamID1Click(); });
    DropConnectionTest1 =
        VideoMenu->addAction(QStringLiteral("Drop Connection Test"), this, [this] { DropConnectionTest1Click(); });
    // VideoMenuPopup does not touch this entry's visibility, so opening the menu leaves it hidden.
    DropConnectionTest1->setVisible(false);
    connect(VideoMenu, &QMenu::aboutToShow, this, [this] { VideoMenuPopup(); });
    connect(VideoMenuBtn, &QToolButton::clicked, this, [this] { VideoMenuBtnClick(); });
    connect(mirrorbtn, &QToolButton::clicked, this, [this] { mirrorbtnClick(); });
    connect(imagecapturebtn, &QToolButton::clicked, this, [this] { imagecapturebtnClick(); });
    connect(OSDBtn, &QToolButton::clicked, this, [this] { OSDBtnClick(); });
}

void Tvideoframe::VideoMenuBtnClick()
{
    if (fstopping)
        return;
    // Opens the menu two pixels below the button. Showing it emits aboutToShow, so VideoMenuPopup
    // has set entries and ticks before the operator sees them.
    VideoMenu->popup(VideoMenuBtn->mapToGlobal(QPoint(0, VideoMenuBtn->height() + 2)));
}

void Tvideoframe::VideoMenuPopup()
{
    // Qt does not support exceptions leaving a slot, so the handlers that may throw catch them
    // here and log them under their own name.
    try {
        // Which entries show depends on the kind of video: a server request for the live kinds and
        // recorder replay, a local download for remote files, and conversion for both file kinds.
        servervideodownloadmenu->setVisible(fvideorequest == vcrlivevideo || fvideorequest == vcrvelmorareplay ||
                                            fvideorequest == vcrlimitedlive);
        DownloadFiletoLocalComputermenu->setVisible(fvideorequest == vcrremotefileplay);
        ConvertVideo1->setVisible(fvideorequest == vcrlocalfileplay || fvideorequest == vcrremotefileplay);
        // Without a player the ticks fall back to items 1, which is Status alone, and position 9,
        // which is Bottom Right Corner.
        const std::uint8_t items = VideoStreamPlayer ? VideoStreamPlayer->TrackingInfoObjects() : 1;
        const std::uint8_t position = VideoStreamPlayer ? VideoStreamPlayer->TrackInfoPosition() : 9;
        // The bits are 1 for Status, 2 for Longitude & Latitude and 4 for G-Sensor, so a value of
        // 5 ticks the first and the last.
        OSDobjStatusmenu->setChecked(items & 1);
        OSDobjLongLatmenu->setChecked(items & 2);
        OSDobjGsensormenu->setChecked(items & 4);
        for (std::size_t i = 0; i < locationentries.size(); ++i)
            locationentries[i]->setChecked(vmnlocations[i].position == position);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.VideoMenuPopup : "), e);
    }
}

// ---------------------------------------------------------------- on-screen data

void Tvideoframe::applyosd()
{
    // Gives the player all three remembered values in one call. Without a player nothing is lost,
    // because the fields keep the choices for a later call.
    if (VideoStreamPlayer)
        VideoStreamPlayer->setosd(fOSDdisplayposition, fOSDcurrOSDSet, fOSDvisible);
}

void Tvideoframe::OSDBtnClick()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        // The player's present flag decides the new one, not fOSDvisible. The player, the panel's
        // field, the options in memory and the stored parameter are then brought to the same
        // value, and a new setting of this kind must update all four.
        const bool visible = !VideoStreamPlayer->TrackInfoDisplay();
        VideoStreamPlayer->settrackinfoflag(visible);
        fOSDvisible = visible;
        options().OSDvisible = visible;
        options().saveparameter(QStringLiteral("OSDvisible"), bool2txt(visible));
        // Limited live shows single pictures, so the last one is sent again for the change to be
        // seen without waiting for the next.
        if (fvideorequest == vcrlimitedlive)
            resendlastimageframe();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.OSDBtnClick : "), e);
    }
}

void Tvideoframe::SetOSDscreenLocation(std::uint8_t position)
{
    // 9 is the highest position in vmnlocations. The limit matters because the engine adapter
    // casts the number to its enum unchecked.
    if (fstopping || !VideoStreamPlayer || position > 9)
        return;
    try {
        VideoStreamPlayer->setTrackInfoPosition(position);
        fOSDdisplayposition = position;
        options().OSDposition = QString::number(position);
        options().saveparameter(QStringLiteral("OSDposition"), options().OSDposition);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.SetOSDscreenLocation : "), e);
    }
}

// Stores the item set as text with one tagged number for each bit that is set. For example, 5
// becomes "<V0>0</V0><V2>2</V2>", and 0 becomes an empty text. It does not touch the player, which
// the caller must have set already.
void Tvideoframe::saveOSDvalues(std::uint8_t set)
{
    QString text;
    for (int n = 0; n < 8; ++n)
        if (set & (1U << n))
            text += QStringLiteral("<V%1>%1</V%1>").arg(n);
    // Options, stored parameter and fOSDcurrOSDSet change together, so that a later applyosd hands
    // the player the same set that was saved.
    options().OSDvalues = text;
    options().saveparameter(QStringLiteral("OSDset"), text);
    fOSDcurrOSDSet = set;
}

namespace {

// Flips one item in the player's set and passes the whole new set to save. The other bits survive
// because the exclusive-or touches only the chosen one: with set 5, bit 1 gives 7, and a second
// click gives 5 again.
void vmntoggleitem(avideopanelplayer* player, int bit, const std::function<void(std::uint8_t)>& save)
{
    if (!player)
        return;
    const std::uint8_t set = player->TrackingInfoObjects() ^ std::uint8_t(1U << bit);
    player->setTrackingInfoObjects(set);
    save(set);
}

} // namespace

// The bit numbers in this and the next two handlers must match the masks in VideoMenuPopup: bit 0
// is mask 1, bit 1 is mask 2 and bit 2 is mask 4. Otherwise a click would change one item and tick
// another.
void Tvideoframe::OSDobjStatusmenuClick()
{
    if (!fstopping)
        vmntoggleitem(VideoStreamPlayer.get(), 0, [this](std::uint8_t s) { saveOSDvalues(s); });
}

void Tvideoframe::OSDobjLongLatmenuClick()
{
    if (!fstopping)
        vmntoggleitem(VideoStreamPlayer.get(), 1, [this](std::uint8_t s) { saveOSDvalues(s); });
}

void Tvideoframe::OSDobjGsensormenuClick()
{
    if (!fstopping)
        vmntoggleitem(VideoStreamPlayer.get(), 2, [this](std::uint8_t s) { saveOSDvalues(s); });
}

// ---------------------------------------------------------------- mirror and capture

void Tvideoframe::mirrorbtnClick()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        // The player's flag is turned first, because the steps below only bring the picture now on
        // the screen into line with it.
        VideoStreamPlayer->setmirrorimage(!VideoStreamPlayer->MirrorImage());
        if (!Playing()) {
            if (livekind()) {
                if (!fpaintbitmap.isNull()) {
                    // Without playback the live kinds have the panel's own bitmap to show, so it
                    // is flipped left to right in place. Flipping twice restores the picture,
                    // which keeps it in step with the flag.
                    fpaintbitmap = fpaintbitmap.mirrored(true, false);
                    drawvideobitmap();
                }
            } else {
                // For the other kinds the player is asked to draw its image again.
                VideoStreamPlayer->setRefreshImage(true);
            }
        } else if (fvideorequest == vcrlimitedlive) {
            resendlastimageframe();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.mirrorbtnClick : "), e);
    }
}

// Makes an asset name usable as one part of a file name. Slashes, backslashes and control
// characters become underscores, so "Unit 7/A" gives "Unit 7_A" and cannot add a folder to the
// path. Other characters and the length stay as they are.
QString Tvideoframe::safefilename(const QString& name)
{
    QString s = name;
    for (QChar& c : s)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    return s;
}

namespace {

// Returns an empty string when the operator cancels, which callers take as no choice. The suffix
// is added only to a name typed without one. The call does not return until the dialog closes.
QString vmnsavedialog(QWidget* parent, const QString& proposed, const QString& filter, const QString& suffix)
{
    QFileDialog d(parent, QString(), proposed, filter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(suffix);
    d.selectFile(proposed);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
}

} // namespace

// Captures the picture now shown and puts it on the clipboard or in a JPEG file. The held keys
// choose both the size and the destination.
void Tvideoframe::imagecapturebtnClick()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        // 1. The source and its moment.
        QImage source;
        TDateTime moment = 0;
        // With an active limited frame the picture comes from imagehistory; otherwise limited live
        // is captured through the player, like the other kinds.
        const bool limitedimage = fvideorequest == vcrlimitedlive && factivelimitedframe > 0;
        if (limitedimage) {
            if (imagehistory.empty())
                return;
            // The newest stored picture. Data that cannot be decoded leaves source null, and the
            // test below ends the capture.
            source.loadFromData(imagehistory.back());
            moment = flastframetime.Date;
        } else {
            if (!VideoStreamPlayer->FirstFramePlayed())
                return;
            source = VideoStreamPlayer->CurrentFrame();
            moment = VideoStreamPlayer->LastPlayFrameTime().Date;
        }
        if (source.isNull())
            return;
        // 2. The size, tested in this order.
        const Qt::KeyboardModifiers keys = getkeyboardshiftstate();
        // The size on the screen applies when none of the cases below does.
        QSize size = videodisplaypanel->size();
        // The first match wins, so Alt beats either Shift key. Left Shift keeps the width: 720
        // gives a height of 480. Right Shift, or limited live taken from the player, keeps the
        // height: 480 times 1.52 is 729.6, giving a width of 730.
        if (limitedimage || (keys & Qt::AltModifier))
            size = source.size();
        else if (isLeftShiftDown())
            size = QSize(source.width(), int(std::nearbyint(source.width() * 0.666666)));
        else if (fvideorequest == vcrlimitedlive || isRightShiftDown())
            size = QSize(int(std::nearbyint(source.height() * 1.52)), source.height());
        // 3.
        const QImage capture = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // 4.
        if (keys & Qt::ControlModifier) {
            // Control ends the capture here with no file written. It combines with the size keys,
            // so Control with Alt copies the picture at its source size.
            if (fclipboardimage)
                fclipboardimage(capture);
            else if (QClipboard* c = QApplication::clipboard())
                c->setImage(capture);
            return;
        }
        // 5.
        const QString folder = options().videosavefolder;
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        // The moment is turned into local time for the name. Hyphens stand between hours, minutes
        // and seconds because Windows does not allow colons in file names. The channel in brackets
        // keeps apart pictures of several channels taken at the same second.
        const QString proposed = folder + QLatin1Char('/') + safefilename(fassetname) + QLatin1Char('_') +
                                 TDateTimeToDateTime(GetLocalTime(moment))
                                     .toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) +
                                 QStringLiteral("_[") + QString::number(fchannel) + QStringLiteral("].jpg");
        const QString filter = QStringLiteral("Jpg (*.jpg)");
        const QString chosen =
            fsavedialog ? fsavedialog(proposed, filter) : vmnsavedialog(this, proposed, filter, QStringLiteral("jpg"));
        // An empty choice means the dialog was cancelled and is no error. A failed write goes to
        // the log only.
        if (!chosen.isEmpty() && !capture.save(chosen, "JPG"))
            logfaults(QStringLiteral("Tvideoframe.imagecapturebtnClick : unable to write ") + chosen);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.imagecapturebtnClick : "), e);
    }
}

// ---------------------------------------------------------------- the video menu

void Tvideoframe::servervideodownloadmenuClick()
{
    if (fstopping || !VideoStreamObject || fassetid == 0)
        return;
    // 1. Replay close messages wait until the request has been made.
    fdownloadrequestbusy = true;
    // From here each way out must clear fdownloadrequestbusy, or close messages would go on
    // waiting. The two early returns clear it themselves; the normal end and the exception path
    // reach the line at the bottom.
    try {
        // 2.
        const auto mask = std::uint8_t(1U << std::max(0, fchannel - 1));
        // 3. The span by kind (GMT).
        const bool ctrl = getkeyboardshiftstate() & Qt::ControlModifier;
        TDateTime start = 0, end = 0;
        // TDateTime counts in days, hence the division by 86400 seconds. The span runs from one
        // minute before the last played frame to four minutes after it, 300 seconds in all. It
        // uses the player without a test, so each case checks for one before calling it.
        const auto aroundplay = [&] {
            start = VideoStreamPlayer->LastPlayFrameTime().Date - 60.0 / 86400.0;
            end = start + 300.0 / 86400.0;
        };
        switch (fvideorequest) {
        case vcrlivevideo:
        case vcrlimitedlive:
            // A live request covers what this stream has brought so far, from its start to its
            // last frame.
            start = VideoStreamObject->VideoStartTime().Date;
            end = VideoStreamObject->LastFrameTime().Date;
            break;
        case vcrvelmorareplay:
            // Control narrows the request to the minutes around the picture on the screen; without
            // it the whole replay span is asked for.
            if (ctrl && VideoStreamPlayer) {
                aroundplay();
            } else {
                start = int2date(fstarttime);
                end = int2date(fendtime);
            }
            break;
        case vcrlocalfileplay:
        case vcrremotefileplay:
            // Until a first frame has been played there is no play time to build on, so the span
            // of the whole file is used.
            if (VideoStreamPlayer && VideoStreamPlayer->FirstFramePlayed()) {
                aroundplay();
            } else {
                start = int2date(VideoStreamObject->StartTime);
                end = int2date(VideoStreamObject->EndTime);
            }
            break;
        default:
            // Without a known kind there is no span to ask for, so nothing is requested.
            logfaults(QStringLiteral("Tvideoframe.servervideodownloadmenuClick : unknown video request ") +
                      QString::number(int(fvideorequest)));
            fdownloadrequestbusy = false;
            return;
        }
        // 4. The download entry takes packed GMT, as its other callers give it.
        amainformservices* m = mainformservices();
        // The mask holds one bit for the channel: channel 3 gives 4, while channels 0 and 1 both
        // give 1. The kind is tested after the call, so the request goes out for every kind
        // handled above, but only an accepted one from a recorder replay closes the panel's
        // replay.
        if (m && m->executevideodownload(fassetid, fdevicetype, date2int(start), date2int(end), mask) &&
            fvideorequest == vcrvelmorareplay) {
            // 5. The recorder is left to the download.
            fdownloadrequestbusy = false;
            // The busy flag is cleared before this call because close messages wait while it is
            // set. The return follows at once, so the panel is not touched again after the close.
            forcedreplayclose(this);
            return;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.servervideodownloadmenuClick : "), e);
    }
    // Reached by live and file requests, by replay requests that were not accepted, and after an
    // exception.
    fdownloadrequestbusy = false;
}

void Tvideoframe::DownloadFiletoLocalComputermenuClick()
{
    if (fstopping || !VideoStreamObject || fassetid == 0)
        return;
    try {
        // Without launchers the click does nothing. The connection and asset details go along, so
        // the download does not depend on this panel's stream.
        if (amainformlaunchers* m = mainformlaunchers())
            m->DownloadRemoteVideoFile(VideoFile, fhost, fportno, fchannel, fstarttime, fendtime, funitid, fassetid,
                                       fassetname, fassetorgid, fassetorg, DeviceID, DownloadRef, 0);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.DownloadFiletoLocalComputermenuClick : "), e);
    }
}

void Tvideoframe::ConvertVideo1Click()
{
    if (fstopping)
        return;
    try {
        amainformlaunchers* m = mainformlaunchers();
        if (!m)
            return;
        // A local file needs only its path, so neither stream nor asset is checked. A remote file
        // needs both, and other kinds do nothing.
        if (fvideorequest == vcrlocalfileplay) {
            m->ConvertlocalVideoFile(VideoFileFolder + QLatin1Char('/') + VideoFile);
        } else if (fvideorequest == vcrremotefileplay && VideoStreamObject && fassetid != 0) {
            m->ConvertRemoteVideoFile(VideoFile, fhost, fportno, fchannel, fstarttime, fendtime, funitid, fassetid,
                                      fassetname, fassetorgid, fassetorg, DeviceID, DownloadRef, 0);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.ConvertVideo1Click : "), e);
    }
}

// Copies the stream's buffer to a file, stops the stream, and only then asks where the copy should
// go. Cancelling the dialog therefore discards the copy but does not start the stream again.
void Tvideoframe::SaveCurrentBufferFile1Click()
{
    if (fstopping || !VideoStreamObject)
        return;
    try {
        // 1. A copy that could not be written whole is no saved video: the
        // operator hears of it and the stream goes on.
        bool failed = false;
        const QString written = VideoStreamObject->SaveBufferFile(&failed);
        // An empty path has two meanings: with failed set the operator is told, otherwise the
        // method ends quietly. In both cases the stream has not been stopped.
        if (written.isEmpty()) {
            if (failed)
                unabletosavevideo(*this);
            return;
        }
        // 2. Only now that the copy is whole.
        VideoStreamObject->stop();
        // 3.
        const QString folder = options().videosavefolder;
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        // The C locale keeps day and month names in English whatever the system language, and the
        // time is written without colons.
        const QString proposed =
            folder + QLatin1Char('/') + QStringLiteral("Save Video File ") +
            QLocale::c().toString(TDateTimeToDateTime(Now()), QStringLiteral("ddd dd MMM yyyy hhmmss")) +
            QStringLiteral(".vvf");
        const QString filter = QStringLiteral("Velmora Video File (*.vvf)");
        const QString chosen =
            fsavedialog ? fsavedialog(proposed, filter) : vmnsavedialog(this, proposed, filter, QStringLiteral("vvf"));
        // 4.
        if (chosen.isEmpty()) {
            // The copy was made before the operator was asked, so a cancelled dialog has to remove
            // it or it would be left on the disk.
            if (QFile::exists(written))
                QFile::remove(written);
            return;
        }
        // Moves on to the chosen name only now, and a failure is reported just like a failed copy.
        if (!replacefilesafely(written, chosen))
            unabletosavevideo(*this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.SaveCurrentBufferFile1Click : "), e);
    }
}

void Tvideoframe::VideoStreamID1Click()
{
    // The number is the low 32 bits of this panel object's address, as eight upper-case hex digits
    // with leading zeros: 0x1a2b3c shows as 001A2B3C. It tells panels apart within one run and
    // means nothing in the next. Only the digits are upper-cased, not the label.
    const QString text = QStringLiteral("Video ID : ") +
                         QStringLiteral("%1").arg(std::uint32_t(reinterpret_cast<quintptr>(this)), 8, 16,
                                                  QLatin1Char('0')).toUpper();
    // The hook, when set, takes the place of the message box, which would otherwise block until it
    // is closed.
    if (fshowinfomessage)
        fshowinfomessage(text);
    else
        QMessageBox::information(this, QString(), text);
}

void Tvideoframe::DropConnectionTest1Click()
{
    // Acts on the stream object alone and leaves the panel's own fields unchanged.
    if (!fstopping && VideoStreamObject)
        VideoStreamObject->dropconnection();
}
