// The video panel's clicks, floating, extra channels and maps, its video
// menu and capture, and the history images viewer.
#include "vtpanelfixture.h"

#include "support/fsizelimit.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/CRLabel.h"
#include "shell/floatingfrm.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_stream.h"
#include "video/viewing/imagesdisplayfrme.h"

#include <QAction>
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vtfx;

namespace {

// Exercises one video panel and its history viewer by calling their click handlers directly, while
// hooks stand in for the save dialog, the clipboard and the main window and record what was asked
// of them. Tests that need a filled buffer answer the stream's requests from the fake server in
// order, send frames, and wait until the stream reports the last one before they check anything.
// Held modifier keys live in a variable shared by the tests, so a test that sets it puts it back
// to none. The pictures get a different red for each seed from 0 to 8, so a wrong picture in the
// viewer shows up as a difference.
QByteArray vcpicture(int seed)
{
    QImage i(40, 30, QImage::Format_RGB32);
    i.fill(QColor(seed * 25 % 255, 40, 90));
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    i.save(&buf, "BMP");
    return b;
}

} // namespace

TEST(VideoPanelClicks, FloatingWindowsAreWiderUpToALimit)
{
    world w;
    window mainwindow;
    struct row
    {
        int panel, window;
    };
    // A panel 400 wide floats at 480, one of 300 is raised to 450, and one of 700 stops at 704
    // rather than growing in proportion.
    for (const row r : {row{400, 480}, row{300, 450}, row{700, 704}}) {
        panel p(vcrlivevideo);
        p.f.resize(r.panel, 300);
        p.f.LimitedFloat = true;
        p.f.floatframebtnClick(p.f.floatframebtn);
        ASSERT_FALSE(mainwindow.plays.empty());
        EXPECT_EQ(mainwindow.plays.back().width, r.window) << r.panel;
        EXPECT_TRUE(mainwindow.plays.back().floating);
        // The height is 0.66 of the window's width, not of the panel's, with the fraction cut off:
        // 480 gives 316.8, so 316.
        EXPECT_EQ(Tvideoframe::floatsize(r.panel).height(), int(r.window * 0.66));
    }
    // Kept on the screen: past the right or bottom edge 20 inside, past the left or top 5 inside.
    const QRect area(0, 0, 1600, 1000);
    // Right edge: 1600 - 400 - 20 = 1180. Bottom edge: 1000 - 300 - 20 = 680. The size is left out
    // of the check; only the corner is compared.
    EXPECT_EQ(Tvideoframe::keepinworkarea(QRect(1500, 950, 400, 300), area).topLeft(), QPoint(1180, 680));
    EXPECT_EQ(Tvideoframe::keepinworkarea(QRect(-50, -10, 400, 300), area).topLeft(), QPoint(5, 5));
}

TEST(VideoPanelClicks, OnlyAHeldPressReachesTheOwnerAndOnceOnly)
{
    world w;
    panel p(vcrlivevideo);
    int downs = 0;
    p.f.OnMouseDownEvent = [&](QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        // The owner is called from the timer's timeout and not from the press itself, so the
        // sender is the timer, and the coordinates are those kept from the press.
        EXPECT_EQ(sender, p.f.clicktimer);
        EXPECT_EQ(QPoint(x, y), QPoint(12, 9));
        ++downs;
    };
    // A short hold keeps the test quick; the press counts as held once this interval has run out.
    p.f.clicktimer->setInterval(20);
    p.f.videodisplaypanelMouseDown(Qt::LeftButton, Qt::NoModifier, 12, 9);
    p.f.videodisplaypanelMouseUp(); // released in time
    EXPECT_FALSE(p.f.clicktimer->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(downs, 0);
    p.f.videodisplaypanelMouseDown(Qt::LeftButton, Qt::NoModifier, 12, 9);
    VO_TRY_COMPARE(downs, 1);
    // The timer must be stopped after firing, or one long press would reach the owner again after
    // each interval.
    EXPECT_FALSE(p.f.clicktimer->isActive());
}

TEST(VideoPanelClicks, ThePressAfterAHandledDoubleClickOnlyReleasesTheMouse)
{
    world w;
    panel p(vcrlivevideo);
    int doubles = 0;
    p.f.OnDblClick = [&](Tvideoframe*) { ++doubles; };
    p.f.videodisplaypanelDblClick(QPoint(0, 0));
    EXPECT_EQ(doubles, 1);
    p.f.videodisplaypanelMouseDown(Qt::LeftButton, Qt::NoModifier, 1, 1);
    // A double click that the owner handled leaves a mark which uses up the next press: no timer
    // starts, so no long click can follow. The mark is gone after that one press, and the second
    // press starts the timer as usual.
    EXPECT_FALSE(p.f.clicktimer->isActive());
    p.f.videodisplaypanelMouseDown(Qt::LeftButton, Qt::NoModifier, 1, 1);
    EXPECT_TRUE(p.f.clicktimer->isActive());
}

TEST(VideoPanelClicks, TheOwnChannelOpensNothingExceptFullLiveFromLimitedLive)
{
    world w;
    window mainwindow;
    panel live(vcrlivevideo);
    live.f.openadditionalchannelclick(1);
    EXPECT_TRUE(mainwindow.plays.empty());
    live.f.openadditionalchannelclick(2);
    ASSERT_EQ(mainwindow.panels.size(), 1u);
    EXPECT_EQ(mainwindow.panels.back()->Channel(), 2);
    EXPECT_EQ(mainwindow.panels.back()->VideoRequest(), vcrlivevideo);

    panel limited(vcrlimitedlive);
    // The own channel may be opened again only because this panel is limited. With the limit at 0
    // the next click would not show the exception, so the test stops here.
    ASSERT_GT(limited.f.ActiveLimitedIframe(), 0);
    limited.f.openadditionalchannelclick(1);
    ASSERT_EQ(mainwindow.panels.size(), 2u);
    EXPECT_EQ(mainwindow.panels.back()->Channel(), 1);
    EXPECT_EQ(mainwindow.panels.back()->VideoRequest(), vcrlivevideo);

    // An owner that opens channels itself hears of the choice after the click.
    std::vector<int> asked;
    live.f.OnNewChannelClick = [&](Tvideoframe*, std::uint8_t c) { asked.push_back(c); };
    live.f.openadditionalchannelclick(3);
    // The owner is told through the event loop, not inside the click, so the list is still empty
    // here and fills while the next line waits. The panel count stays at 2 because the owner's
    // handler replaces the opening of a window.
    EXPECT_TRUE(asked.empty());
    VO_TRY_COMPARE(asked, std::vector<int>{3});
    EXPECT_EQ(mainwindow.panels.size(), 2u);
}

TEST(VideoPanelClicks, ShowOnMapOfALivePanelNeedsItsRequestor)
{
    world w;
    window mainwindow;
    FakeVideoServer server;
    panel p(vcrlivevideo, server.hosts(), server.port());
    p.f.start();
    ASSERT_NE(p.f.player(), nullptr);
    // The player is running, yet no map opens, since the request owner's type and id are not set.
    // Setting both is enough for the second click.
    p.f.showonmapbtnClick();
    EXPECT_EQ(mainwindow.maps, 0);
    p.f.frequestownertype = aotorg;
    p.f.frequestownerid = 4;
    p.f.showonmapbtnClick();
    EXPECT_EQ(mainwindow.maps, 1);
}

TEST(VideoPanelMenu, OnScreenDataChoicesAreKeptForNewPanels)
{
    world w;
    FakeVideoServer server;
    // Both settings are cleared first, so that the panel starts from the default mask of 1 and not
    // from choices another test left behind.
    options().OSDvalues.clear();
    options().OSDposition.clear();
    {
        panel p(vcrlivevideo, server.hosts(), server.port());
        p.f.start();
        ASSERT_NE(p.f.player(), nullptr);
        EXPECT_EQ(p.f.OSDset(), 1); // status
        // From the default 1, the first click adds the g-sensor and the second takes the status
        // away. The stored text then holds the value 2, while the next panel's player receives the
        // mask 4.
        p.f.OSDobjGsensormenuClick();
        p.f.OSDobjStatusmenuClick();
        EXPECT_EQ(options().OSDvalues, QLatin1String("<V2>2</V2>"));
        EXPECT_EQ(options().getparameter(QStringLiteral("OSDset")), QLatin1String("<V2>2</V2>"));
        ASSERT_EQ(p.f.locationentries.size(), 10u);
        struct row
        {
            int entry;
            const char* caption;
            const char* stored;
        };
        // Menu order and stored number differ for these two corners: entry 8 stores 7 and entry 7
        // stores 8. The order of the rows matters, as the last one triggered leaves entry 7
        // checked and gives the next panel position 8.
        for (const row r : {row{8, "Bottom Left Corner", "7"}, row{7, "Top Right Corner", "8"}}) {
            EXPECT_EQ(p.f.locationentries[std::size_t(r.entry)]->text(), QLatin1String(r.caption));
            p.f.locationentries[std::size_t(r.entry)]->trigger();
            EXPECT_EQ(options().getparameter(QStringLiteral("OSDposition")), QLatin1String(r.stored));
        }
        p.f.VideoMenuPopup();
        EXPECT_TRUE(p.f.OSDobjGsensormenu->isChecked());
        EXPECT_FALSE(p.f.OSDobjStatusmenu->isChecked());
        EXPECT_TRUE(p.f.locationentries[7]->isChecked());
        EXPECT_FALSE(p.f.DownloadFiletoLocalComputermenu->isVisible());
    }
    panel next(vcrlivevideo, server.hosts(), server.port());
    next.f.start();
    ASSERT_NE(next.p(), nullptr);
    EXPECT_EQ(next.p()->items, 4); // g-sensor only
    EXPECT_EQ(next.p()->position, 8);
}

TEST(VideoPanelMenu, CaptureProposesTheAssetTimeAndChannelOrFillsTheClipboard)
{
    // The proposed name carries local time: 13:03:07 UTC becomes 14-03-07 in Berlin, one hour
    // ahead in March before summer time.
    zone z("Europe/Berlin");
    world w;
    FakeVideoServer server;
    panel p(vcrvelmorareplay, server.hosts(), server.port());
    p.f.setstarttime(utc(2021, 3, 5, 13, 0, 0));
    p.f.setendtime(utc(2021, 3, 5, 13, 5, 0));
    p.f.setchannel(2);
    p.f.setassetcaption(QStringLiteral("Truck 5"));
    p.f.start();
    ASSERT_NE(p.p(), nullptr);
    p.p()->frame = QImage(64, 48, QImage::Format_RGB32);
    // The name takes the time last played, three minutes and seven seconds into the replay, and
    // not the start of the request.
    p.p()->lastplay = int2date(utc(2021, 3, 5, 13, 3, 7));
    QStringList proposed;
    // An empty name is what a cancelled dialog returns, so the proposal is recorded and no picture
    // is written.
    p.f.fsavedialog = [&](const QString& name, const QString&) {
        proposed << name;
        return QString();
    };
    std::vector<QImage> clipboard;
    p.f.fclipboardimage = [&](const QImage& i) { clipboard.push_back(i); };
    p.f.imagecapturebtnClick();
    ASSERT_EQ(proposed.size(), 1);
    EXPECT_EQ(proposed.front(), options().videosavefolder + QStringLiteral("/Truck 5_2021-03-05_14-03-07_[2].jpg"));
    EXPECT_TRUE(QDir(options().videosavefolder).exists());
    EXPECT_TRUE(clipboard.empty());

    // A name from the server never leaves the folder.
    p.f.setassetcaption(QStringLiteral("../Truck\\5"));
    p.f.imagecapturebtnClick();
    EXPECT_EQ(proposed.back(), options().videosavefolder + QStringLiteral("/.._Truck_5_2021-03-05_14-03-07_[2].jpg"));

    keys = Qt::ControlModifier;
    p.f.imagecapturebtnClick();
    // With Ctrl held the picture goes to the clipboard and no dialog opens, so the count of
    // proposals stays at 2.
    EXPECT_EQ(proposed.size(), 2);
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_FALSE(clipboard.front().isNull());
    // Alt keeps the picture's own size.
    keys = Qt::ControlModifier | Qt::AltModifier;
    p.f.imagecapturebtnClick();
    EXPECT_EQ(clipboard.back().size(), QSize(64, 48));
    keys = Qt::ControlModifier | Qt::ShiftModifier;
    shiftsides = 2; // right Shift: width from the height
    // The picture is 64 by 48. Right Shift keeps the height of 48 and widens it to 73; left Shift
    // below keeps the width of 64 and lowers the height to 43.
    p.f.imagecapturebtnClick();
    EXPECT_EQ(clipboard.back().size(), QSize(73, 48));
    shiftsides = 1; // left Shift: height from the width
    p.f.imagecapturebtnClick();
    EXPECT_EQ(clipboard.back().size(), QSize(64, 43));
    keys = Qt::NoModifier;
    shiftsides = 0;
}

TEST(VideoPanelMenu, ALimitedLivePanelWithoutAnImageCapturesNothing)
{
    world w;
    FakeVideoServer server;
    panel p(vcrlimitedlive, server.hosts(), server.port());
    p.f.start();
    ASSERT_NE(p.f.player(), nullptr);
    int asked = 0;
    // One counter serves both hooks, so a single 0 at the end shows that neither the plain capture
    // nor the Ctrl capture got as far as its target.
    p.f.fsavedialog = [&](const QString&, const QString&) { return ++asked, QString(); };
    p.f.fclipboardimage = [&](const QImage&) { ++asked; };
    p.f.imagecapturebtnClick();
    keys = Qt::ControlModifier;
    p.f.imagecapturebtnClick();
    keys = Qt::NoModifier;
    EXPECT_EQ(asked, 0);
}

TEST(VideoPanelMenu, DownloadRequestsCoverWhatTheKindOffers)
{
    world w;
    window mainwindow;
    FakeVideoServer server;
    panel live(vcrlivevideo, server.hosts(), server.port());
    live.f.start();
    live.f.servervideodownloadmenuClick();
    ASSERT_EQ(mainwindow.downloads.size(), 1u);
    zqvideostreamobj* s = live.f.streamobject();
    // A live panel has no requested end, so the download runs from the stream's start to its last
    // frame.
    EXPECT_EQ(mainwindow.downloads[0].start, date2int(s->VideoStartTime().Date));
    EXPECT_EQ(mainwindow.downloads[0].end, date2int(s->LastFrameTime().Date));
    EXPECT_EQ(mainwindow.downloads[0].mask, 1);

    panel replay(vcrvelmorareplay, server.hosts(), server.port());
    const std::uint32_t start = utc(2026, 3, 4, 10, 0, 0);
    replay.f.setstarttime(start);
    replay.f.setendtime(plus(start, 600));
    replay.f.setchannel(2);
    replay.f.start();
    replay.later(1000);
    replay.f.playbtnClick(replay.f.playbtn);
    ASSERT_FALSE(replay.f.Playing());
    // The replay is paused before its last played time is put at 100 seconds after the start,
    // which gives the Ctrl download a known point to work from.
    replay.p()->lastplay = int2date(plus(start, 100));
    keys = Qt::ControlModifier;
    replay.f.servervideodownloadmenuClick();
    keys = Qt::NoModifier;
    ASSERT_EQ(mainwindow.downloads.size(), 2u);
    // Ctrl asks for the part around the last played time: 60 seconds before it, 100 - 60 = 40, to
    // 240 seconds after it, 100 + 240 = 340. Without Ctrl, below, the whole requested span of 600
    // seconds is asked for.
    EXPECT_EQ(mainwindow.downloads[1].start, plus(start, 40));
    EXPECT_EQ(mainwindow.downloads[1].end, plus(start, 340));
    // The channel goes out as a mask: channel 2 gives 2, as channel 1 gave 1 for the live panel.
    EXPECT_EQ(mainwindow.downloads[1].mask, 2);
    replay.f.servervideodownloadmenuClick();
    EXPECT_EQ(mainwindow.downloads[2].start, start);
    EXPECT_EQ(mainwindow.downloads[2].end, plus(start, 600));
}

TEST(VideoPanelMenu, ACancelledBufferSaveDeletesTheWrittenCopy)
{
    world w;
    FakeVideoServer server;
    panel p(vcrvelmorareplay, server.hosts(), server.port());
    p.f.setstarttime(utc(2026, 3, 4, 10, 0, 0));
    p.f.setendtime(utc(2026, 3, 4, 10, 5, 0));
    p.f.start();
    VO_TRY_COMPARE(server.requestsof(4, 0).size(), std::size_t(1));
    // The stream's second request comes only after this answer to its first, and frames are sent
    // once that second request has arrived.
    server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
    VO_TRY_COMPARE(server.requestsof(4, 2).size(), std::size_t(1));
    sendreplayframes(server, utc(2026, 3, 4, 10, 0, 0), {0, 1, 2});
    VO_TRY_COMPARE(date2int(p.f.streamobject()->LastFrameTime().Date), utc(2026, 3, 4, 10, 0, 2));
    const auto files = [&] {
        QSet<QString> all;
        QDirIterator it(w.dir.path(), {QStringLiteral("*.vvf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            all.insert(it.next());
        return all;
    };
    const QSet<QString> before = files();
    QSet<QString> during;
    QString proposed;
    p.f.fsavedialog = [&](const QString& name, const QString&) {
        proposed = name;
        // The files are listed inside the dialog hook because the copy exists only while the
        // dialog is open; after the empty answer it is deleted.
        during = files();
        return QString();
    };
    p.f.SaveCurrentBufferFile1Click();
    ASSERT_FALSE(proposed.isEmpty());
    EXPECT_TRUE(proposed.startsWith(options().videosavefolder + QStringLiteral("/Save Video File ")));
    EXPECT_TRUE(proposed.endsWith(QLatin1String(".vvf")));
    // The copy written for the dialog (the stopped stream drops its own buffer).
    const QSet<QString> written = during - before;
    // Taking away the files seen before the click leaves exactly the new copy, whatever buffers
    // the folder already held.
    ASSERT_EQ(written.size(), 1);
    EXPECT_FALSE(QFile::exists(*written.begin()));
}

namespace {

// Finds an entry by its exact caption and returns null when there is none, so a caller has to
// check before triggering it.
QAction* vcmenuentry(Tvideoframe& f, const QString& text)
{
    for (QAction* a : f.VideoMenu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QSet<QString> vcvideofiles(const QString& root)
{
    QSet<QString> all;
    // Both endings are listed, so a leftover of either kind makes the comparison with the earlier
    // list fail.
    QDirIterator it(root, {QStringLiteral("*.vvf"), QStringLiteral("*.vfi")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all.insert(it.next());
    return all;
}

} // namespace

// On a full disk the copy of the buffer is refused wherever it runs out of
// room (in the frames, in the index appended after them): the partial copy
// goes, the operator is told, no save dialog opens and the stream plays on.
// Once there is room again the same entry saves a copy that reads back whole,
// and only then is the stream stopped.
TEST(VideoPanelMenu, ABufferCopyThatDoesNotFitIsDeletedAndSaidAndTheStreamGoesOn)
{
    world w;
    FakeVideoServer server;
    panel p(vcrvelmorareplay, server.hosts(), server.port());
    p.f.setstarttime(utc(2026, 3, 4, 10, 0, 0));
    p.f.setendtime(utc(2026, 3, 4, 10, 5, 0));
    p.f.start();
    VO_TRY_COMPARE(server.requestsof(4, 0).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
    VO_TRY_COMPARE(server.requestsof(4, 2).size(), std::size_t(1));
    sendreplayframes(server, utc(2026, 3, 4, 10, 0, 0), {0, 1, 2, 3, 4, 5});
    zqvideostreamobj* s = p.f.streamobject();
    ASSERT_NE(s, nullptr);
    VO_TRY_COMPARE(date2int(s->LastFrameTime().Date), utc(2026, 3, 4, 10, 0, 5));
    const qint64 buffered = qint64(s->LastDataPosition());
    QFile buffer(s->bufferfilepath());
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The first 155 bytes are left out here and again when the saved copy is read back, so the two
    // are compared from byte 155 up to where the buffered data ends.
    const QByteArray frames = buffer.readAll().mid(155, buffered - 155);
    buffer.close();
    const QSet<QString> before = vcvideofiles(w.dir.path());
    const QString saved = w.dir.path() + QStringLiteral("/saved.vvf");
    int dialogs = 0;
    p.f.fsavedialog = [&](const QString&, const QString&) {
        ++dialogs;
        return saved;
    };
    QAction* save = vcmenuentry(p.f, QStringLiteral("Save Current Buffer File"));
    ASSERT_NE(save, nullptr);

    struct row
    {
        const char* where;
        qint64 room;
    };
    // The index of six seconds is 5 entries of 8 bytes.
    for (const row r : {row{"in the frames", buffered / 2}, row{"in the index", buffered + 12}}) {
        p.shown.clear();
        {
            // The limit holds only inside this block, so it is lifted again before the checks and
            // before the next save.
            tfilesizelimit full(std::uint64_t(r.room));
            ASSERT_TRUE(full.active());
            save->trigger();
        }
        EXPECT_EQ(p.shown, QStringList{QStringLiteral("Unable to Save Video File")}) << r.where;
        EXPECT_EQ(dialogs, 0) << r.where;
        EXPECT_EQ(vcvideofiles(w.dir.path()), before) << r.where;
        EXPECT_TRUE(s->Active()) << r.where;
        // A refused save must not touch the running buffer: the stream is still active and its
        // data ends at the same position as before the click.
        EXPECT_EQ(s->LastDataPosition(), std::uint64_t(buffered)) << r.where;
    }

    p.shown.clear();
    save->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(p.shown.isEmpty()) << p.shown.join(QLatin1Char('\n')).toStdString();
    // The stream is stopped by the save that worked, in contrast to the two refused ones above.
    EXPECT_FALSE(s->Active());
    zqvideostreamfileobject copy({}, w.dir.path());
    copy.DeleteOnDestroy = false;
    copy.MustValidateFile = true;
    ASSERT_TRUE(copy.Openfile(QStringLiteral("saved.vvf"), false));
    // The index starts right where the frames end, so its position equals the buffered size. Six
    // frames one second apart give 5 entries, 40 bytes.
    EXPECT_EQ(copy.DataHeader().indexposition, std::uint64_t(buffered));
    EXPECT_EQ(copy.readindex().size(), 5 * 8);
    QFile back(saved);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll().mid(155, buffered - 155), frames);
}

// A live panel whose buffer's disk fills: the operator reads that the disk is
// full for as long as frames are refused, and the message goes with the first
// frame that goes in again.
TEST(VideoPanelMenu, ALivePanelSaysTheDiskIsFullWhileItsBufferRefusesFrames)
{
    world w;
    FakeVideoServer server;
    panel p(vcrlivevideo, server.hosts(), server.port());
    p.f.start();
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    zqvideostreamobj* s = p.f.streamobject();
    ASSERT_NE(s, nullptr);
    const std::uint32_t packed = utc(2026, 3, 4, 10, 0, 0);
    auto frame = [&](int i) {
        server.sendenvelope(0, doraz_Media_Video_IFrame,
                            vo::videofx::shorttime(0, packed + std::uint32_t(i)) + vo::videofx::h264sample(true, 100, i));
    };
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    frame(0);
    // The first frame has to be in the buffer before its end is taken as the baseline; otherwise
    // the limit below would be set from too small a size.
    VO_TRY_VERIFY(s->LastDataPosition() > 155);
    const std::uint64_t whole = s->LastDataPosition();
    const QString full = QStringLiteral(" Disk Full : Unable to Write Video Buffer ");
    {
        // Twenty bytes beyond the stored data are too few for the next frame, so it is refused
        // while the first one stays whole.
        tfilesizelimit limit(whole + 20);
        ASSERT_TRUE(limit.active());
        frame(1);
        VO_TRY_COMPARE(p.f.infolabel->RText(), full);
    }
    // A refused frame does not move the end of the data, so the next frame that fits follows the
    // last whole one.
    EXPECT_EQ(s->LastDataPosition(), whole);
    // The limit ended with the block above. This frame is stored, and storing it is what takes the
    // message away.
    frame(2);
    VO_TRY_VERIFY(s->LastDataPosition() > whole);
    VO_TRY_VERIFY(p.f.infolabel->RText() != full);
}

namespace {

// A video panel with n pictures in its history, and a viewer of them.
struct vchistory
{
    world w;
    panel p{vcrlimitedlive};
    // Declared after the panel, the viewer is destroyed before it and so does not outlive the
    // panel whose pictures it shows.
    Timagesdisplayframe viewer;
    int closes = 0;
    explicit vchistory(int n)
    {
        for (int i = 0; i < n; ++i)
            p.f.imagecompleted(vcpicture(i));
        // The width of 400 fixes the click zones used by the tests: the left quarter ends at 100
        // and the right one begins at 300.
        viewer.resize(400, 300);
        viewer.fcloseowner = [this] { ++closes; };
        viewer.setvideoparent(&p.f);
    }
    // Decodes the stored bytes again, so the viewer's picture is compared with what the panel
    // really keeps.
    QImage picture(int i) const { return QImage::fromData(p.f.ImagesList()[std::size_t(i)]); }
};

} // namespace

TEST(VideoHistoryImages, NinePicturesFillTheSheetAndTheSingleViewWrapsAround)
{
    vchistory h(9);
    EXPECT_EQ(h.viewer.totalimages(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(h.viewer.cellimage(i).isNull()) << i;
    EXPECT_EQ(h.viewer.currentfullimage(), 8);
    EXPECT_EQ(h.viewer.fullimagepicture(), h.picture(8));
    // The viewer opened on the newest picture, 8. A click at 390 lies in the right quarter and
    // steps past the end to 0; the click at 10 steps back from 0 to 8.
    h.viewer.imageClick(390);
    EXPECT_EQ(h.viewer.currentfullimage(), 0);
    h.viewer.imageClick(10);
    EXPECT_EQ(h.viewer.currentfullimage(), 8);
}

TEST(VideoHistoryImages, EdgeQuartersStepAndTheMiddleClosesOnADoubleClick)
{
    vchistory h(4);
    struct row
    {
        int x, step;
    };
    // The limits belong to the edge zones: 100 still steps back and 300 already steps forward,
    // while 150 does nothing.
    for (const row r : {row{0, -1}, row{100, -1}, row{150, 0}, row{300, 1}, row{400, 1}}) {
        const int at = h.viewer.currentfullimage();
        h.viewer.imageClick(r.x);
        // Adding 4 before the remainder keeps the expected number from going negative: from
        // picture 0, a step back gives (0 - 1 + 4) % 4 = 3.
        EXPECT_EQ(h.viewer.currentfullimage(), (at + r.step + 4) % 4) << r.x;
    }
    EXPECT_EQ(h.closes, 0);
    // The cell number -1 stands for a double click on the single view, and 150 lies in its middle
    // zone, so the viewer asks its owner to close.
    h.viewer.imageobjDblClick(-1, 150);
    EXPECT_EQ(h.closes, 1);
}

TEST(VideoHistoryImages, TheSheetOpensAPictureOrClosesOnAnEmptyCell)
{
    vchistory h(4);
    EXPECT_TRUE(h.viewer.cellimage(5).isNull());
    keys = Qt::ControlModifier;
    // The same double click with Ctrl held switches from the single view to the sheet instead of
    // closing.
    h.viewer.imageobjDblClick(-1, 150);
    keys = Qt::NoModifier;
    EXPECT_FALSE(h.viewer.singleview());
    // Four pictures fill cells 0 to 3, so cell 5 is empty and the click asks to close. The hook
    // only counts, which leaves the sheet open for the next double click.
    h.viewer.imageobjDblClick(5, 150); // cell 6
    EXPECT_EQ(h.closes, 1);
    h.viewer.imageobjDblClick(1, 150); // cell 2
    EXPECT_TRUE(h.viewer.singleview());
    EXPECT_EQ(h.viewer.currentfullimage(), 1);
    EXPECT_EQ(h.viewer.fullimagepicture(), h.picture(1));
    // Ctrl on the sheet closes.
    h.viewer.pagselectbtnClick();
    ASSERT_FALSE(h.viewer.singleview());
    keys = Qt::ControlModifier;
    // Cell 1 holds a picture and would open without Ctrl; with it held, closing comes first.
    h.viewer.imageobjDblClick(1, 150);
    keys = Qt::NoModifier;
    EXPECT_EQ(h.closes, 2);
}

TEST(VideoHistoryImages, ThePanelOpensTheViewerInAWindowOfItsOwn)
{
    world w;
    panel p(vcrlimitedlive);
    // With an empty history no window is made at all, so the pointer stays null instead of leading
    // to an empty viewer.
    p.f.displayhistoryimages(nullptr);
    EXPECT_EQ(p.f.historyimageswindow(), nullptr); // nothing to show yet
    p.f.imagecompleted(vcpicture(1));
    p.f.resize(300, 250);
    p.f.displayhistoryimages(nullptr);
    Tfloatingform* form = p.f.historyimageswindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->CloseOnDeactivate);
    // The panel is 300 wide and the window's inner width comes out at 600, so the panel has to be
    // resized before the viewer is opened.
    EXPECT_EQ(form->clientsize().width(), 600);
    auto* viewer = dynamic_cast<Timagesdisplayframe*>(form->PrimaryControl());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->totalimages(), 1);
}
