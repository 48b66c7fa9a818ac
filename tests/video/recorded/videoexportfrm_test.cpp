// The export form, offscreen with injected dialogs, key modifiers and download
// jobs: sizing, the span marks and their refusals, the buffering steps, the
// proposed save name, a whole conversion saved through the dialog, and server
// files downloaded once, their copies deleted and late reports dropped.
#include "video/recorded/videoexportfrm.h"

#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_fileplayer.h"

#include "data/options.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

using namespace vo::videofx;

namespace {

// 2021-03-05 in UTC; Europe/Berlin is an hour ahead in March.
std::uint32_t vefutc(int hour, int minute, int second)
{
    return date2int(QDateTime(QDate(2021, 3, 5), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch() / 86400.0
                    + 25569.0);
}

TDateTime vefutctime(int hour, int minute, int second)
{
    return int2date(vefutc(hour, minute, second));
}

// An own file of one picture a second from 10:00:00 UTC, indexed.
QString vefwritefile(const QString& folder, const QString& name, int seconds, bool realvideo = false)
{
    const std::uint32_t start = std::uint32_t(QDateTime(QDate(2021, 3, 5), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
    QByteArray file;
    if (realvideo) {
        file = vvfclipfile(h264clip(96, 64, 5, 5 * seconds), start);
    } else {
        QByteArray body;
        for (int i = 0; i < seconds; ++i)
            body += vvfframe(std::uint16_t(i + 1), 0, timemark(start + std::uint32_t(i), 0), h264sample(true, 40, i));
        file = vvffile(body, 155 + std::uint64_t(body.size()));
    }
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(file);
    f.close();
    QString error;
    return ReindexVelmoraVideofile(path, error, {}) ? path : QString();
}

// A download that copies a prepared file, or one that never ends until it is freed.
class vefjob : public aremotevideodownloadjob
{
public:
    QString source, target;
    bool hang = false;
    std::thread worker;
    std::atomic<bool> release{false};

    void DownloadRemoteVideoFile(const avideofileref&, std::uint64_t) override
    {
        worker = std::thread([this] {
            while (hang && !release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!hang) {
                QFile::copy(source, target);
                fdownloadedfile = target;
                fdownloaded = true;
                fprogressperc = 100;
                if (fprogressproc)
                    fprogressproc(this);
            }
            if (fcompletedproc)
                fcompletedproc(this);
        });
    }
    ~vefjob() override
    {
        release = true;
        if (worker.joinable())
            worker.join();
    }
};

class VideoExportForm : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString oldtmp, oldsave, oldsettings;
    QByteArray oldtz;
    QPointer<Tvideoexportform> form;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    int jobs = 0;
    bool hangnext = false;
    // The form's own download job maker, before the test's replaces it.
    std::function<std::unique_ptr<aremotevideodownloadjob>(const QString&)> madejob;

    void SetUp() override
    {
        oldtz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        aoptionsobj& o = options();
        // Settings of this test's own: tests run side by side.
        oldsettings = o.filepath;
        o.filepath = dir.filePath(QStringLiteral("settings"));
        oldtmp = o.tmpfilesfolder;
        oldsave = o.videosavefolder;
        o.tmpfilesfolder = dir.filePath(QStringLiteral("tmp"));
        o.videosavefolder = dir.filePath(QStringLiteral("saved"));
        QDir().mkpath(o.tmpfilesfolder);
        QDir().mkpath(o.videosavefolder);
        form = new Tvideoexportform();
        videoexportform = form;
        form->resizedebouncems = 0;
        form->downloadwait = std::chrono::milliseconds(100);
        form->keymodifiers = [this] { return mods; };
        madejob = form->newdownloadjob;
        form->newdownloadjob = [this](const QString& tmp) -> std::unique_ptr<aremotevideodownloadjob> {
            auto j = std::make_unique<vefjob>();
            j->source = dir.filePath(QStringLiteral("server.vvf"));
            j->target = tmp + QStringLiteral("/download%1.vvf").arg(++jobs);
            j->hang = hangnext;
            return j;
        };
    }
    void TearDown() override
    {
        delete form.data();
        EXPECT_EQ(videoexportform, nullptr);
        options().tmpfilesfolder = oldtmp;
        options().filepath = oldsettings;
        options().videosavefolder = oldsave;
        if (oldtz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldtz);
        tzset();
    }
    void load(const QString& file)
    {
        form->openvideofile(file, true);
        VO_TRY_VERIFY(form->player()->FileIsLoaded() && form->frequestseconds > 0);
    }
    // A server file downloaded and opened; the name of its copy.
    QString downloadandopen(const avideofileref& ref)
    {
        if (vefwritefile(dir.path(), QStringLiteral("server.vvf"), 5).isEmpty())
            return {};
        form->openRemoteVideoFile(ref);
        if (!QTest::qWaitFor([&] { return form->player()->FileIsLoaded() && !form->fdownloadbusy; }, 5000))
            return {};
        return form->fvideofilename;
    }
    void click(Qt::KeyboardModifiers m, TDateTime at)
    {
        mods = m;
        form->skiptodate = at;
        form->videopositionMouseUp(Qt::LeftButton);
        mods = Qt::NoModifier;
    }
};

} // namespace

TEST_F(VideoExportForm, FirstStartAndSizing)
{
    EXPECT_EQ(form->windowTitle(), QLatin1String("Video Convert"));
    EXPECT_EQ(form->width(), 400);
    EXPECT_EQ(form->pictureheight(), 264);
    EXPECT_EQ(form->fileformat->currentText(), QLatin1String("MP4"));
    EXPECT_EQ(form->imagesize->currentText(), QLatin1String("Original Size"));
    EXPECT_EQ(form->minimumSize(), QSize(340, 224 + form->fheightdiff));
    form->show();
    form->resize(500, form->height());
    VO_TRY_COMPARE(form->pictureheight(), 330);
    EXPECT_EQ(form->width(), 500);
    form->resize(form->width(), 300 + form->fheightdiff);
    VO_TRY_COMPARE(form->width(), 456);
    EXPECT_EQ(form->pictureheight(), 300);
    EXPECT_EQ(options().getparameter(QStringLiteral("VideoExportWidth")), QLatin1String("456"));
}

TEST_F(VideoExportForm, MarksByCtrlAndShiftClicks)
{
    load(vefwritefile(dir.path(), QStringLiteral("five.vvf"), 300));
    EXPECT_EQ(form->frequestseconds, 300u);
    EXPECT_EQ(form->fstartexporttime, vefutc(10, 0, 0));
    EXPECT_EQ(form->fendexporttime, vefutc(10, 4, 59));

    click(Qt::ControlModifier, vefutctime(10, 2, 0));
    EXPECT_EQ(form->fstartexporttime, vefutc(10, 1, 59));
    EXPECT_EQ(form->videoposition->Level1Perc(), 40);
    EXPECT_EQ(form->skiptodate, 0);
    click(Qt::ShiftModifier, vefutctime(10, 4, 59));
    EXPECT_EQ(form->fendexporttime, vefutc(10, 4, 59));
    EXPECT_EQ(form->videoposition->Level2Perc(), 100);

    click(Qt::ShiftModifier, vefutctime(10, 3, 0));
    EXPECT_EQ(form->fendexporttime, vefutc(10, 3, 1));
    // Refused: a start at or after the end mark, an end at or before the start mark.
    click(Qt::ControlModifier, vefutctime(10, 3, 2));
    click(Qt::ShiftModifier, vefutctime(10, 1, 58));
    EXPECT_EQ(form->fstartexporttime, vefutc(10, 1, 59));
    EXPECT_EQ(form->fendexporttime, vefutc(10, 3, 1));
    EXPECT_EQ(form->videoposition->Level1Perc(), 40);
}

// The bar's hover timing on an injected clock: a move within 500 ms of
// entering shows nothing, a later one (or the 600 ms timer) shows the time
// under the mouse; entering again within a second of leaving shows it at the
// next move.
TEST_F(VideoExportForm, HoverTimings)
{
    load(vefwritefile(dir.path(), QStringLiteral("hover.vvf"), 300));
    std::int64_t now = 100000;
    form->hoverclock = [&] { return now; };
    const int half = form->videoposition->width() / 2;
    ASSERT_GT(half, 0);
    const std::int64_t seconds = std::llround(double(half) / form->videoposition->width() * 300);
    const TDateTime middle = int2date(vefutc(10, 0, 0)) + double(seconds) / 86400.0;
    const QString shown = QTime(11, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss")); // Berlin
    struct step
    {
        const char* what;
        std::int64_t at;
        int event; // 0 enter, 1 move, 2 leave, 3 the hover timer
        bool shown;
    };
    const step steps[] = {
        {"a move soon after entering", 0, 0, false},
        {"", 499, 1, false},
        {"a move 500 ms after entering", 500, 1, true},
        {"leaving ends the hover", 700, 2, false},
        {"entering within a second of leaving", 1700, 0, false},
        {"shows at the next move", 1701, 1, true},
        {"", 1800, 2, false},
        {"entering later waits again", 3000, 0, false},
        {"", 3100, 1, false},
        {"the hover timer shows it", 3600, 3, true},
    };
    for (const step& s : steps) {
        now = 100000 + s.at;
        switch (s.event) {
        case 0: form->videopositionMouseEnter(); break;
        case 1: form->videopositionMouseMove(half); break;
        case 2: form->videopositionMouseLeave(); break;
        default: form->bufferpositiontimerTimer(); break;
        }
        EXPECT_EQ(form->skiptodate != 0, s.shown) << s.what << " at " << s.at;
        if (s.shown) {
            EXPECT_EQ(form->skiptodate, middle) << s.what;
            EXPECT_EQ(form->videotimepanel->text(), shown);
        }
    }
}

TEST_F(VideoExportForm, BufferingStepsAndTheProposedName)
{
    load(vefwritefile(dir.path(), QStringLiteral("buf.vvf"), 5));
    std::vector<int> steps;
    mods = Qt::ControlModifier;
    for (int i = 0; i < 5; ++i) {
        form->realtimebufferbtnClick();
        steps.push_back(form->player()->IgnoreTimeBuffering());
    }
    EXPECT_EQ(steps, (std::vector<int>{300, 500, 1000, 0, 300}));
    mods = Qt::NoModifier;
    form->realtimebufferbtnClick();
    EXPECT_EQ(form->player()->IgnoreTimeBuffering(), 0);

    form->fassetname = QStringLiteral("Truck 7");
    form->fchannel = 2;
    form->fstartexporttime = vefutc(9, 1, 59); // 10:01:59 in Berlin
    form->fendexporttime = vefutc(9, 4, 59);
    EXPECT_EQ(form->proposedsavename(QStringLiteral("mp4")),
              dir.filePath(QStringLiteral("saved/Truck 7_2021-03-05_10-01-59 to 2021-03-05_10-04-59_[2].mp4")));
    form->fassetname = QStringLiteral("Bus/12\\a");
    EXPECT_TRUE(form->proposedsavename(QStringLiteral("mp4")).contains(QLatin1String("/Bus_12_a_2021")));
}

TEST_F(VideoExportForm, ConvertsAndSavesThroughTheDialog)
{
    load(vefwritefile(dir.path(), QStringLiteral("clip.vvf"), 3, true));
    QString proposed;
    const QString target = dir.filePath(QStringLiteral("out/mine.mp4"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    form->savefiledialog = [&](QWidget*, const QString&, const QString& p, const QString&) {
        proposed = p;
        return target;
    };
    form->imagesize->setCurrentIndex(1);
    form->exportbtnClick();
    EXPECT_EQ(form->exportbtn->text(), QLatin1String("Cancel"));
    VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(target), 60000);
    EXPECT_TRUE(proposed.endsWith(QLatin1String("Bus_2021-03-05_11-00-00 to 2021-03-05_11-00-02_[1].mp4")))
        << proposed.toStdString();
    EXPECT_EQ(form->exportbtn->text(), QLatin1String("Convert"));
    EXPECT_EQ(options().getparameter(QStringLiteral("VideoExportSize")), QLatin1String("1"));
    EXPECT_EQ(options().getfolder(QStringLiteral("VideoSaveFolder")), dir.filePath(QStringLiteral("out")));
    EXPECT_FALSE(QFileInfo::exists(form->player()->ConvertedFile()));
}

// Closing the form while it converts: the conversion is cancelled and its
// completion, which the encoder's thread hands over as it ends, reaches no
// form; the form clears that callback only after the encoder is done with it,
// so the encoder still finds it set (were it cleared meanwhile, the two
// threads would write and copy one callback at once).
TEST_F(VideoExportForm, ClosingWhileConvertingEndsTheConversionFirst)
{
    load(vefwritefile(dir.path(), QStringLiteral("long.vvf"), 20, true));
    zqvideofileplayerobj* player = form->player();
    // The encoder holds at its first progress report until the form closes.
    std::atomic<int> statuses{0};
    std::atomic<bool> closing{false};
    struct release
    {
        std::atomic<bool>& flag;
        ~release() { flag = true; } // also when an assertion ends the test early
    } guard{closing};
    std::atomic<int> completionset{-1};
    player->OnCompletionRead = [&completionset](bool set) { completionset = set ? 1 : 0; };
    const avideofileplayernotify shown = player->OnConvertStatus;
    player->OnConvertStatus = [&statuses, &closing, shown](zqvideofileplayerobj* s) {
        ++statuses;
        while (!closing)
            std::this_thread::yield();
        shown(s);
    };
    QTest::mouseClick(form->exportbtn, Qt::LeftButton);
    ASSERT_EQ(form->exportbtn->text(), QLatin1String("Cancel"));
    VO_TRY_VERIFY_WITH_TIMEOUT(statuses.load() >= 1, 60000);
    ASSERT_TRUE(player->ConvertBusy());
    const QString converted = player->ConvertedFile();
    closing = true;
    delete form.data();
    EXPECT_EQ(videoexportform, nullptr);
    EXPECT_EQ(completionset.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(converted));
}

TEST_F(VideoExportForm, ServerFileIsDownloadedOnceAndItsCopyDeleted)
{
    avideofileref ref;
    ref.playfile = QStringLiteral("srv/recording.bin");
    const QString copy = downloadandopen(ref);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_FALSE(form->flocalfile);
    form->openRemoteVideoFile(ref);
    EXPECT_EQ(form->downloadsstarted, 1);

    // Another server file that never arrives: the open copy goes at once, and
    // closing during the download waits a bounded time and drops its late report.
    hangnext = true;
    ref.playfile = QStringLiteral("srv/other.bin");
    form->openRemoteVideoFile(ref);
    EXPECT_EQ(form->downloadsstarted, 2);
    EXPECT_TRUE(form->fdownloadbusy);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(form->exportbtn->text(), QLatin1String("Cancel"));
    delete form.data();
    EXPECT_EQ(videoexportform, nullptr);
    QCoreApplication::processEvents();
}

// With no job registered (the program registers none: the main window keeps
// its own) the form still downloads, through the video engine's job.
TEST_F(VideoExportForm, DownloadsThroughTheEnginesJobWhenNoneIsRegistered)
{
    ASSERT_FALSE(registeredstoredvideoservices().newdownloadjob);
    ASSERT_TRUE(madejob);
    const std::unique_ptr<aremotevideodownloadjob> job = madejob(options().tmpfilesfolder);
    EXPECT_NE(dynamic_cast<aremotevideodownloadadapter*>(job.get()), nullptr);
}

TEST_F(VideoExportForm, ClosingDeletesTheOpenDownloadedCopy)
{
    avideofileref ref;
    ref.playfile = QStringLiteral("srv/recording.bin");
    const QString copy = downloadandopen(ref);
    ASSERT_TRUE(QFileInfo::exists(copy));
    delete form.data();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST_F(VideoExportForm, FileThatDoesNotLoadLeavesTheFormEmpty)
{
    form->openvideofile(dir.filePath(QStringLiteral("none.vvf")), true);
    VO_TRY_VERIFY(form->firstvideoloaded);
    EXPECT_FALSE(form->player()->FileIsLoaded());
    EXPECT_EQ(form->player()->LastError(), QLatin1String("Unable to find Video File"));
    EXPECT_EQ(form->frequestseconds, 0u);
}

namespace {

// At the form's 400 pixels the bottom strip's texts keep their width while a
// download runs, and a long asset name is cut with an ellipsis, not clipped.
TEST_F(VideoExportForm, TextsFitTheFormsWidth)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
    ASSERT_EQ(form->width(), 400);
    hangnext = true;
    avideofileref ref;
    ref.playfile = QStringLiteral("srv/recording.bin");
    form->openRemoteVideoFile(ref);
    ASSERT_TRUE(form->fdownloadbusy);
    form->loadstatuspercent->setText(QStringLiteral("100%"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->loadstatuspanel->isVisible());
    QLabel* downloading = nullptr;
    for (QLabel* l : form->loadstatuspanel->findChildren<QLabel*>())
        if (l->text() == QLatin1String("Downloading ..."))
            downloading = l;
    ASSERT_NE(downloading, nullptr);
    for (QLabel* l : {downloading, form->loadstatuspercent})
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
    EXPECT_LE(form->exportbtn->geometry().right(), form->exportbtn->parentWidget()->width());

    const QString name = QStringLiteral("Demo Vehicle with a very long fleet name and its trailer number 0042");
    form->fassetname = name;
    form->showassetname();
    const QString shown = form->assetnamepanel->text();
    EXPECT_NE(shown, name);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString() << " in " << form->assetnamepanel->width();
    EXPECT_LE(form->assetnamepanel->fontMetrics().horizontalAdvance(shown), form->assetnamepanel->width());
    EXPECT_EQ(form->assetnamepanel->toolTip(), name);
    EXPECT_EQ(form->width(), 400) << "the name does not widen the form";
    delete form.data();
    QCoreApplication::processEvents();
}

} // namespace
