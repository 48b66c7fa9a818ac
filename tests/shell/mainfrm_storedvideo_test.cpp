/*
 * Drives the stored-video side of the main form: asking for downloads, saving a finished download,
 * playing, converting and re-indexing files, and applying change messages to the table of video
 * requests. Dialogs, file choosers and the player are replaced by queues of prepared answers and
 * lists of what was shown, so a test fills the queues first, acts, and then reads the lists. Local
 * downloads run on a real second thread, which moves one step for each release of its gate; a test
 * therefore releases a step and waits for its effect before it releases the next. The
 * change-message tests start from the same three table rows and compare the whole table after each
 * message.
 */
#include "shell/storedvideofixture.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "support/videofixtures.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTime>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A download period: GMT packed start and end, length in seconds.
adateresult period(int seconds, std::uint8_t medium, std::uint8_t channels = 1, bool multi = false)
{
    adateresult r;
    r.valid = true;
    r.startgmt = date2int(EncodeDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
    // period(600, ...) runs from 08:00:00 to 08:10:00. The date stays fixed while the time wraps
    // at midnight, so the length has to stay below 16 hours.
    r.endgmt = date2int(EncodeDateTime(QDate(2026, 3, 2), QTime(8, 0, 0).addSecs(seconds)));
    // The local dates simply repeat the GMT ones, so the limits work out the same in any time
    // zone.
    r.startdate = r.startgmt;
    r.enddate = r.endgmt;
    r.channels = channels;
    r.downloadchannel = medium;
    r.multisend = multi;
    return r;
}

int downloadrequests(const FakeFunctions& f)
{
    int n = 0;
    // Each comparison adds 1 or 0, so n ends as the number of matching requests.
    for (const auto& r : f.requests())
        n += r.dataid == QLatin1String("VIDEODOWNLOADREQUEST");
    return n;
}

// A download job on a thread of its own: it reports each percentage of its
// script once the test lets it, stops at a report when cancelled, and ends by
// writing its temporary file.
class FakeDownloadJob : public aremotevideodownloadjob
{
public:
    FakeDownloadJob(QString folder, std::vector<int> steps) : m_folder(std::move(folder)), m_steps(std::move(steps)) {}
    ~FakeDownloadJob() override
    {
        // The thread may still be waiting at its gate. This lets it through all the remaining
        // steps, so that join can return; destroying a std::thread that is still joinable would
        // end the program.
        release(1000);
        if (m_thread.joinable())
            m_thread.join();
    }
    void DownloadRemoteVideoFile(const avideofileref& file, std::uint64_t) override
    {
        m_file = file;
        // Takes one permit for each percentage and one more for writing the file, so the default
        // three steps need four releases to finish.
        m_thread = std::thread([this] {
            for (int p : m_steps) {
                wait();
                // The flag is read after the gate and before the report. A cancel set during one
                // report therefore takes effect at the next release, and the percentage of that
                // step is never reported.
                if (fcanceldownload) {
                    fdownloaded = false;
                    fcompletedproc(this);
                    return;
                }
                // Set before the callback, which is handed only the job and has to read the
                // percentage from it.
                fprogressperc = p;
                fprogressproc(this);
            }
            wait();
            fdownloadedfile = m_folder + QStringLiteral("/download.tmp");
            QFile f(fdownloadedfile);
            f.open(QIODevice::WriteOnly);
            f.write("new video");
            // Closed before completion is reported, so the whole content is on disk when the
            // receiver moves the file.
            f.close();
            // A cancel that arrives after the last percentage still leaves a temporary file, but
            // the job then reports that nothing was downloaded.
            fdownloaded = !fcanceldownload;
            fcompletedproc(this);
        });
    }
    // Lets n more steps run.
    void release(int n)
    {
        std::lock_guard g(m_lock);
        // Permits add up, so a release made before the thread reaches its wait is not lost.
        m_gate += n;
        m_cv.notify_all();
    }
    avideofileref m_file;

private:
    void wait()
    {
        std::unique_lock g(m_lock);
        // The condition is checked under the lock, so a spurious wake-up or an early release does
        // no harm. Each return uses up exactly one permit.
        m_cv.wait(g, [this] { return m_gate > 0; });
        --m_gate;
    }
    QString m_folder;
    std::vector<int> m_steps;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_cv;
    // The permits not yet used; read and written only while m_lock is held.
    int m_gate = 0;
};

} // namespace

TEST_F(StoredVideoWindow, DownloadPeriodLimitsFollowTheOperatorAndTheMedium)
{
    open();
    struct Case
    {
        std::uint8_t level, function;
        adateresult refused;
        int accepted;
        QString message;
    };
    // The refused lengths lie one second above their limit and the accepted ones exactly on it, so
    // the limits are inclusive. Medium 0 allows 10 minutes to the operator and 30 to the system
    // administrator, and medium 1 allows an hour. The last case has a fitting length but no
    // channel.
    const Case cases[] = {
        {ulorg, floperator, period(601, 0), 600, "Maximum Request Time Period = 10 min"},
        {ulsystem, fladministrator, period(1801, 0), 1800, "Maximum Request Time Period = 30 min"},
        {ulorg, floperator, period(3601, 1), 3600, "Maximum Request Time Period = 1 Hour"},
        {ulorg, floperator, period(60, 0, 0), 60, "At least one Video Channel must be selected"},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        options().userlevel = c.level;
        options().functionlevel = c.function;
        options().userfunctions = 0;
        messages.clear();
        // The first answer is refused with a message and the dialog comes back for the second, so
        // each case shows one message and sends exactly one request.
        dialogs = {c.refused, period(c.accepted, c.refused.downloadchannel)};
        EXPECT_TRUE(form->executevideodownload(77, dtvelmoraR7410, 0, 0, 1));
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(downloadrequests(*functions), ++sent);
        // Zero means that no request is waiting for its answer any more, so the next one can
        // start.
        EXPECT_EQ(form->VideoResponseNo.load(), 0);
    }
    // Replay rights blocked: no dialog at all.
    options().userfunctions = std::uint16_t(1u << ufblockreplayvideo);
    const int before = dialogshown;
    EXPECT_FALSE(form->executevideodownload(77, dtvelmoraR7410, 0, 0, 1));
    EXPECT_EQ(dialogshown, before);
}

TEST_F(StoredVideoWindow, DownloadRequestCarriesItsPayloadAndMultipleRequestsComeBack)
{
    open();
    adateresult first = period(300, 1, 0x05, true);
    first.downloadcomment = "left door";
    first.forcedSD = true;
    // The first period asks for multiple requests, which brings the dialog back once; the second
    // does not, which ends the loop.
    dialogs = {first, period(120, 0, 0x02)};
    EXPECT_TRUE(form->executevideodownload(77, dtvelmoraR7410, 0, 0, 1));
    // The second one had no "Multiple Requests": the dialog was not shown a third time.
    EXPECT_EQ(dialogshown, 2);
    ASSERT_EQ(downloadrequests(*functions), 2);
    // The list is kept in a variable because r below refers into it. The count checked just above
    // guarantees that the search finds an entry, and the first match is the first period.
    const auto requests = functions->requests();
    const auto& r = *std::find_if(requests.begin(), requests.end(),
                                  [](const auto& q) { return q.dataid == "VIDEODOWNLOADREQUEST"; });
    EXPECT_EQ(r.cmd, 8);
    const QString start = QString::number(first.startgmt), end = QString::number(first.endgmt);
    // The channels are a bit mask sent as a decimal number: 0x05, the first and third bits,
    // becomes 5, and 0x0C further down becomes 12.
    EXPECT_EQ(r.body, "<asset>77</asset><channels>5</channels><startdate>" + start + "</startdate><enddate>" + end
                          + "</enddate><medium>1</medium><comment>left door</comment><sd>True</sd>");
    // Adding channels waits the same way.
    EXPECT_TRUE(form->executevideoaddchanneldownload(5, 500, 0x0C));
    const auto after = functions->requests();
    EXPECT_EQ(after.back().dataid, "VIDEOADDTODOWNLOADREQUEST");
    EXPECT_EQ(after.back().body, "<device>5</device><request>500</request><channels>12</channels>");
    EXPECT_EQ(form->getvideodownloadreqdata(), QString());
}

TEST_F(StoredVideoWindow, UnansweredDownloadRequestEndsWithFalse)
{
    open();
    functions->setAnswer("VIDEODOWNLOADREQUEST", FakeFunctions::Answer{QString(), QString()});
    // Shortens the wait for an answer, so that the time-out comes within the test's time.
    form->busywindowms = 50;
    // The first period asks for multiple requests, so a second dialog would follow if the time-out
    // did not end the loop.
    dialogs = {period(60, 0, 1, true), period(60, 0)};
    EXPECT_FALSE(form->executevideodownload(77, dtvelmoraR7410, 0, 0, 1));
    EXPECT_EQ(dialogshown, 1);  // no second round after a time-out
    EXPECT_EQ(form->VideoResponseNo.load(), 0);
}

// Runs a local download with FakeDownloadJob in place of the real job, and follows it through its
// row in NOTIFYCONTROL, the save dialog and the files on disk.
class LocalDownload : public StoredVideoWindow
{
protected:
    // Borrowed: the unique_ptr goes to the caller of newdownloadjob. Use it only while that
    // download is still running.
    FakeDownloadJob* job = nullptr;
    QString tmp, videos;
    // Copied into the job when it is created, so a test that wants other steps has to change them
    // before start().
    std::vector<int> steps{25, 50, 75};

    void start(const QString& asset = "Truck/7")
    {
        open();
        // The popup queue is counted, not shown.
        nc()->setOnNotifyTrigger({});
        tmp = dir.filePath("tmpfiles");
        videos = dir.filePath("videos");
        QDir().mkpath(tmp);
        QDir().mkpath(videos);
        options().tmpfilesfolder = tmp;
        options().videosavefolder = videos;
        form->storedvideo.newdownloadjob = [this](const QString& folder) {
            auto j = std::make_unique<FakeDownloadJob>(folder, steps);
            job = j.get();
            return j;
        };
        // The times are given as local ones and converted to GMT, so that the row and the proposed
        // file name show 08:00 in whatever time zone the test runs.
        const std::uint32_t s = date2int(GetGMTTime(EncodeDateTime(QDate(2026, 3, 2), QTime(8, 0, 0))));
        const std::uint32_t e = date2int(GetGMTTime(EncodeDateTime(QDate(2026, 3, 2), QTime(8, 5, 0))));
        form->DownloadRemoteVideoFile("f1.vvf", "<IPs>10.0.0.1</IPs>", 29400, 2, s, e, "SN1", 9, asset, 22, "Org", 5,
                                      50, 0);
        ASSERT_NE(job, nullptr);
    }
    QStringList rows() { return column("SELECT title,details,statusmsg,refdetails FROM NOTIFYCONTROL"); }
};

TEST_F(LocalDownload, ProgressUpdatesTheRowAndTheFileIsSavedUnderItsProposedName)
{
    start();
    EXPECT_EQ(rows(), QStringList{"Truck/7 08:00:00 to 08:05:00 [AV2]|Video Download|Received|"
                                  "<localrequest>true</localrequest>"});
    const int popups = nc()->getpopupmsgcount();
    for (int i = 0; i < 3; ++i) {
        job->release(1);
        // One release gives one report, one new status text and one more popup message. Waiting
        // for both before the next release keeps a later percentage from overtaking the one being
        // checked.
        const QString want = QStringLiteral("Video Download : %1%").arg(steps[std::size_t(i)]);
        VO_TRY_VERIFY(column("SELECT statusmsg FROM NOTIFYCONTROL") == QStringList{want});
        VO_TRY_COMPARE(nc()->getpopupmsgcount(), popups + i + 1);
    }
    // The temporary file itself is refused, then the chosen name takes it.
    const QString target = videos + "/kept.vvf";
    // Two answers for the save dialog: the first names the temporary file and is refused with a
    // message, so the dialog asks again and gets the second.
    saves = {tmp + "/download.tmp", target};
    // The fourth permit: the three percentages are used up, so this one lets the job write its
    // file and complete.
    job->release(1);
    VO_TRY_VERIFY(QFile::exists(target));
    // The slash of the asset's name and the colons of the times are replaced, because they cannot
    // stand in a file name on every platform.
    EXPECT_EQ(proposals.first(), "Truck_7_2026-03-02_08-00-00 to 2026-03-02_08-05-00_[2].vvf");
    EXPECT_EQ(savefolders.first(), videos);
    EXPECT_EQ(messages, QStringList{"Converted Downloaded File cannot be the same name as the temporary file"});
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(QFile::exists(tmp + "/download.tmp"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new video");
}

TEST_F(LocalDownload, CancelledFromTheListItStopsWithoutASaveDialog)
{
    start();
    job->release(1);
    VO_TRY_VERIFY(column("SELECT statusmsg FROM NOTIFYCONTROL") == QStringList{"Video Download : 25%"});
    // The list's cancel button on the row.
    form->notifywindowbtnClick(form->notificationwindowbtn);
    ASSERT_EQ(form->notifylistcontroller->itemcount(), 1);
    auto* frame = dynamic_cast<Tnotifydisplayframe*>(form->notifylistcontroller->item(0)->control());
    ASSERT_NE(frame, nullptr);
    frame->genericonclick(frame->workbtn);
    // The button only notes the wish to cancel; the job learns of it when it next reports its
    // progress.
    ASSERT_EQ(form->requestcancellist.size(), 1u);
    // The next report takes the cancel; the job stops before the one after.
    job->release(1);
    // The flag has to be seen before the next release. Otherwise the job could pass its own check
    // first and report 75%. As it is, 25% was reported, the report of 50% takes the cancel, and
    // the third release ends the job.
    VO_TRY_VERIFY(job->fcanceldownload.load());
    EXPECT_TRUE(form->requestcancellist.empty());
    job->release(1);
    VO_TRY_VERIFY(rows().isEmpty());
    EXPECT_TRUE(form->requestcancellist.empty());
    EXPECT_TRUE(proposals.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    // Nothing went to the service for a local download.
    for (const auto& r : functions->requests())
        EXPECT_NE(r.dataid, "CANCELREQUEST");
}

TEST_F(LocalDownload, ExistingTargetIsReplacedAndKeptWhenTheMoveFails)
{
    // Without percentages the job waits only once, so a single release completes it.
    steps.clear();
    start();
    const QString target = videos + "/old.vvf";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // The first answer takes the temporary file away, so that the move fails.
    bool removed = false;
    form->storedvideo.savefile = [&](QWidget*, const QString&, const QString&) -> QString {
        if (!removed) {
            removed = true;
            // Moving the temporary file away while the save dialog is open makes the later move
            // fail, although the chosen target is valid.
            QFile::rename(tmp + "/download.tmp", tmp + "/gone.tmp");
            return target;
        }
        // After the failure the dialog asks again; the empty name cancels it, which removes the
        // row.
        return QString();
    };
    job->release(1);
    VO_TRY_VERIFY(rows().isEmpty());
    VO_TRY_COMPARE(messages, QStringList{"Unable to Save Converted Downloaded File"});
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old file outlives the failed move, so it must not be given up before the new one is in
    // place.
    EXPECT_EQ(kept.readAll(), "old");
    kept.close();

    // A second download replaces it.
    job = nullptr;
    form->storedvideo.savefile = [&](QWidget*, const QString&, const QString&) { return target; };
    form->DownloadRemoteVideoFile("f2.vvf", "", 29400, 1, 1000, 2000, "SN1", 9, "Bus", 22, "Org", 5, 51, 0);
    ASSERT_NE(job, nullptr);
    job->release(1);
    // Nine bytes is the length of "new video" and the old content has three, so the size tells
    // when the replacement is done.
    VO_TRY_COMPARE(QFile(target).size(), qint64(9));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "new video");
    // No helper file may stay beside the target after a successful replacement.
    EXPECT_FALSE(QFile::exists(target + ".saving"));
}

TEST_F(StoredVideoWindow, LocalFilesRememberTheirFolderAndConversionsCleanUp)
{
    open();
    const QString videos = dir.filePath("videos"), elsewhere = dir.filePath("elsewhere"), tmp = dir.filePath("tmp");
    for (const QString& d : {videos, elsewhere, tmp})
        QDir().mkpath(d);
    options().videosavefolder = videos;
    options().tmpfilesfolder = tmp;
    QFile(elsewhere + "/a.vvf").open(QIODevice::WriteOnly);
    // "OpenVideoFiles" unset: the save folder; then the folder chosen last.
    opens = {elsewhere + "/a.vvf", QString()};
    form->PlayLocalVideoFile1Click();
    form->PlayLocalVideoFile1Click();
    // The second chooser opens in the folder of the file picked in the first, although that second
    // choice was cancelled and played nothing.
    EXPECT_EQ(openfolders, (QStringList{videos, elsewhere}));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].requesttype, vcrlocalfileplay);
    EXPECT_EQ(played[0].streamfilename, "a.vvf");
    EXPECT_EQ(played[0].streamfilelocation, elsewhere);
    EXPECT_EQ(played[0].caption, "File Replay ...");
    EXPECT_FALSE(played[0].deletefileonexit);

    // A missing file plays nothing.
    form->PlayLocalVideoFile(elsewhere + "/missing.vvf", false);
    EXPECT_EQ(played.size(), 1u);

    // A conversion whose save is cancelled leaves no temporary file and plays nothing.
    form->storedvideo.convertGen3Videofile = [&](const QString&, const QString& folder, QString&) {
        // The file is closed when this local object goes out of scope, so the caller gets the path
        // of a finished file.
        QFile f(folder + "/converted.vvf");
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return folder + "/converted.vvf";
    };
    opens = {elsewhere + "/a.vvf"};
    form->ConvertGen3VideoFile1Click();
    EXPECT_EQ(proposals, QStringList{"converted.vvf"});
    EXPECT_FALSE(QFile::exists(tmp + "/converted.vvf"));
    EXPECT_EQ(played.size(), 1u);

    // Played straight from the temporary folder, the panel deletes it on closing.
    opens = {elsewhere + "/a.vvf"};
    form->PlayGen3VideoFile1Click();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[1].deletefileonexit);
    EXPECT_EQ(played[1].streamfilelocation, tmp);

    // A failed conversion names its error.
    form->storedvideo.convertServerVideofile = [](const QString&, const QString&, QString& error) {
        error = "bad header";
        // The empty path marks the failure, and the text in error ends up in the message.
        return QString();
    };
    opens = {elsewhere + "/a.vvf"};
    messages.clear();
    form->ConvertServerVideoFile1Click();
    EXPECT_EQ(messages, QStringList{"Unable to Convert File : bad header"});
}

// "Re-Index Video File" from the menu: a file whose index position points at
// a frame keeps all of its video; a damaged file keeps what lies before the
// damage and the operator is told; one that cannot be re-indexed says why.
TEST_F(StoredVideoWindow, ReindexFromTheMenuKeepsTheVideoAndTellsWhatHappened)
{
    open();
    // 250 frames at 25 a second make ten seconds of video, starting at 2026-03-14 10:00:00 GMT.
    const QByteArray clip = vo::videofx::vvfclipfile(vo::videofx::h264clip(64, 48, 25, 250), 1773482400u);
    std::vector<int> frames; // header positions
    // The first frame header stands at 155, and each header has 15 bytes with the payload length
    // from byte 2, low byte first. A payload of 500 bytes is stored as F4 01, so the next header
    // is at 155 + 15 + 500 = 670. Only the low 16 bits are read, which holds for frames this
    // small.
    for (int p = 155; p < clip.size(); p += 15 + int(std::uint8_t(clip[p + 2]) | std::uint8_t(clip[p + 3]) << 8))
        frames.push_back(p);
    // Guards the walk above as well as the uses of frames[200] and frames[100] below.
    ASSERT_EQ(frames.size(), 250u);
    const auto write = [&](const QString& name, QByteArray bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const auto trigger = [&](const QString& file) {
        opens = {file};
        messages.clear();
        form->reindexvideofilemenu->trigger();
    };
    // The index position at frame 200.
    QByteArray wrong = clip;
    // The index position takes the eight bytes from 147 to 154, just before the first frame. It
    // now points at a frame, so trusting it would cut the video off at second 8.
    wrong.replace(115 + 32, 8, vo::videofx::le64(std::uint64_t(frames[200])));
    const QString file = write(QStringLiteral("wrong.vvf"), wrong);
    trigger(file);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    f.close();
    // All bytes from the first frame on are unchanged; only the part before 155 may differ.
    EXPECT_EQ(after.left(clip.size()).mid(155), clip.mid(155));
    // The rebuilt index follows the video with eight bytes for each entry, 72 bytes in all.
    EXPECT_EQ(after.size(), clip.size() + 9 * 8); // seconds 1 to 9

    // A frame of a length no frame has: the first 4 seconds stay.
    QByteArray damaged = clip;
    // The length runs far past the end of the file. Frame 100 is the first of the fifth second, so
    // frames 0 to 99 stay, and the last of them falls in second 3, hence 10:00:03 in the message.
    damaged.replace(frames[100] + 2, 4, vo::videofx::le32(0xFFFFFFF0u));
    trigger(write(QStringLiteral("damaged.vvf"), damaged));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QLatin1String("Video File Damaged : the video up to 2026-03-14 10:00:03 is kept")))
        << messages[0].toStdString();

    trigger(write(QStringLiteral("empty.vvf"), vo::videofx::vvffile(QByteArray())));
    EXPECT_EQ(messages, QStringList{"Unable to Re-Index Video File : No Video Found in File"});
}

TEST_F(StoredVideoWindow, ServerTestFilePlaysInTheTestContext)
{
    open();
    opens = {dir.filePath("srv/clip.264")};
    form->PlayServerVideoFile1Click();
    ASSERT_EQ(played.size(), 1u);
    const avideopanelplay& p = played[0];
    EXPECT_EQ(p.requesttype, vcrremotefileplay);
    // The folder is stripped from the chosen path and only the name is passed on, together with a
    // fixed server context whose period lasts 60 seconds.
    EXPECT_EQ(p.streamfilename, "clip.264");
    EXPECT_EQ(p.file.serveraddress, "<D1>127.0.0.1</D1><M1>255.0.0.0</M1><P1>localhost</P1>");
    EXPECT_EQ(p.file.serverport, 29400);
    EXPECT_EQ(p.file.starttime, 849495632u);
    EXPECT_EQ(p.file.endtime, 849495692u);
    EXPECT_EQ(p.file.unitid, "150510044");
    EXPECT_EQ(p.file.assetid, 407861123u);
    EXPECT_EQ(p.caption, "Test Server Replay");
    EXPECT_EQ(p.file.orgname, "Dummy Organisation");
}

// ---------------------------------------------------------------- stored-video changes

class VideoChanges : public StoredVideoWindow
{
protected:
    void SetUp() override
    {
        // The table and its rows need the opened form, so the order is base set-up, open, table,
        // rows.
        StoredVideoWindow::SetUp();
        open();
        makevideotable();
        // Two requests: 500 of device 5 with downloads 50 and 51, both with status 6 and result 1,
        // and 600 of device 6 with download 60 alone, still at status 0.
        addchannel(5, 500, 50, 1, 6, 1);
        addchannel(5, 500, 51, 2, 6, 1);
        addchannel(6, 600, 60, 1);
    }
    QString msg(int cmd, const QString& more) const
    {
        return "<cmd>" + QString::number(cmd) + "</cmd>" + more;
    }
    QStringList rowsof(const char* columns)
    {
        // The fixed order lets a test compare the rows as a plain list, whatever order they were
        // inserted in.
        return column(QStringLiteral("SELECT %1 FROM SYSTEM_videorequests ORDER BY deviceid,downloadref")
                          .arg(QLatin1String(columns)));
    }
};

TEST_F(VideoChanges, CommandsChangeTheirRows)
{
    // The owner the rows belong to. The cases with owner 34 or owner type 2 differ from it in one
    // value and must leave the table as it was.
    const QString mine = "<ownertype>1</ownertype><ownerref>33</ownerref>";
    struct Case
    {
        const char* name;
        QString message;
        const char* columns;
        QStringList rows;
    };
    // With fullreset True, reqref names a whole request, such as 500; with False it names a single
    // download, such as 51. Added channels take download, channel and status from RI-1 to RI-3,
    // and the asset name and comment from the request's existing row. Quotes in a text are stored
    // as they stand, while a number field holding anything but a number makes the message change
    // nothing.
    const Case cases[] = {
        {"comment", msg(1, "<deviceid>5</deviceid><reqref>500</reqref><comment>it's'; DROP TABLE x; --</comment>"),
         "comment", {"it's'; DROP TABLE x; --", "it's'; DROP TABLE x; --", "note"}},
        {"lock", msg(2, "<deviceid>6</deviceid><reqref>600</reqref><deldate>4711</deldate>"), "deletedate",
         {"0", "0", "4711"}},
        {"reset one", msg(3, "<deviceid>5</deviceid><reqref>51</reqref><fullreset>False</fullreset>"),
         "downloadref,filename,status,resultstatus", {"50|f50.vvf|6|1", "51| |0|0", "60|f60.vvf|0|0"}},
        {"reset all", msg(3, "<deviceid>5</deviceid><reqref>500</reqref><fullreset>True</fullreset>"),
         "downloadref,status,appdata", {"50|0| ", "51|0| ", "60|0|<IPs>10.0.0.1</IPs><PORT>29400</PORT>"}},
        {"add channels", msg(4, "<deviceid>6</deviceid><reqref>600</reqref>" + mine +
                                    "<notifydata><c1><RI-1>61</RI-1><RI-2>3</RI-2><RI-3>1</RI-3><RI-5>0</RI-5></c1>"
                                    "<c2><RI-1>62</RI-1><RI-2>4</RI-2><RI-3>2</RI-3><RI-5>0</RI-5></c2></notifydata>"),
         "deviceid,requestref,downloadref,channel,status,assetname,comment",
         {"5|500|50|1|6|Truck 7|note", "5|500|51|2|6|Truck 7|note", "6|600|60|1|0|Truck 7|note",
          "6|600|61|3|1|Truck 7|note", "6|600|62|4|2|Truck 7|note"}},
        {"add for another user", msg(4, "<deviceid>6</deviceid><reqref>600</reqref><ownertype>1</ownertype>"
                                        "<ownerref>34</ownerref><notifydata><c1><RI-1>61</RI-1><RI-2>3</RI-2>"
                                        "<RI-3>1</RI-3><RI-5>0</RI-5></c1></notifydata>"),
         "downloadref", {"50", "51", "60"}},
        {"delete one", msg(5, "<deviceid>5</deviceid><reqref>50</reqref><fullreset>False</fullreset>"),
         "downloadref", {"51", "60"}},
        {"delete all", msg(5, "<deviceid>5</deviceid><reqref>500</reqref><fullreset>True</fullreset>"),
         "downloadref", {"60"}},
        {"seen", msg(6, "<deviceid>5</deviceid><reqref>500</reqref>"), "downloadref", {"50", "51", "60"}},
        {"status", msg(7, "<deviceid>6</deviceid><downloadref>60</downloadref>" + mine +
                              "<notifydata><filename>v.vvf</filename><status>6</status><resultstatus>1</resultstatus>"
                              "<lasterrorcode>0</lasterrorcode><lasttimestamp>123456789012</lasttimestamp>"
                              "<appdata>x'y</appdata></notifydata>"),
         "downloadref,filename,status,resultstatus,lasttimestamp,appdata",
         {"50|f50.vvf|6|1|0|<IPs>10.0.0.1</IPs><PORT>29400</PORT>",
          "51|f51.vvf|6|1|0|<IPs>10.0.0.1</IPs><PORT>29400</PORT>", "60|v.vvf|6|1|123456789012|x'y"}},
        // The recorder's stamp is unsigned: its top byte is the low byte of
        // the seconds, set for half of all moments; the table keeps its bits.
        {"status with the stamp's top bit set",
         msg(7, "<deviceid>6</deviceid><downloadref>60</downloadref>" + mine +
                    "<notifydata><filename>v.vvf</filename><status>2</status><resultstatus>0</resultstatus>"
                    "<lasterrorcode>0</lasterrorcode><lasttimestamp>15896033687481876480</lasttimestamp>"
                    "<appdata>x</appdata></notifydata>"),
         "downloadref,status,lasttimestamp", {"50|6|0", "51|6|0", "60|2|-2550710386227675136"}},
        {"status for another owner type", msg(7, "<deviceid>6</deviceid><downloadref>60</downloadref>"
                                                 "<ownertype>2</ownertype><ownerref>33</ownerref><notifydata>"
                                                 "<filename>v.vvf</filename><status>6</status></notifydata>"),
         "filename", {"f50.vvf", "f51.vvf", "f60.vvf"}},
        {"device not a number", msg(5, "<deviceid>5 OR 1=1</deviceid><reqref>500</reqref><fullreset>True</fullreset>"),
         "downloadref", {"50", "51", "60"}},
        {"status value not a number", msg(7, "<deviceid>6</deviceid><downloadref>60</downloadref>" + mine +
                                                 "<notifydata><status>6,filename='x'</status><resultstatus>1"
                                                 "</resultstatus><lasterrorcode>0</lasterrorcode><lasttimestamp>0"
                                                 "</lasttimestamp></notifydata>"),
         "status", {"6", "6", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same three rows, so what one deletes or resets does not reach
        // the next.
        exec("DELETE FROM SYSTEM_videorequests");
        addchannel(5, 500, 50, 1, 6, 1);
        addchannel(5, 500, 51, 2, 6, 1);
        addchannel(6, 600, 60, 1);
        form->applyvideochange(c.message);
        // The large stamp is compared as the signed number with the same 64 bits:
        // 15896033687481876480 less 2^64 is -2550710386227675136.
        EXPECT_EQ(rowsof(c.columns), c.rows);
    }
}

TEST_F(VideoChanges, BusMessageReachesTheTableOnTheMainThreadAndRefreshesTheBadge)
{
    EXPECT_TRUE(form->videowindowbadgepanel->isHidden());
    // Goes in by way of the bus entry and not straight to applyvideochange. The change is carried
    // out later on the main thread, so the badge has to be waited for.
    form->videosystemmessages(snmidstoredvideoupdate,
                              "<cmd>3</cmd><deviceid>5</deviceid><reqref>500</reqref><fullreset>True</fullreset>");
    // (5,500) and (6,600): channels not seen with result 0 or 1.
    VO_TRY_COMPARE(form->videowindowbadge->text(), QString("2"));
    EXPECT_FALSE(form->videowindowbadgepanel->isHidden());
    // Other bus ids are not applied.
    form->videosystemmessages(snmidstoredvideorefresh, "<cmd>5</cmd><deviceid>6</deviceid><reqref>600</reqref>"
                                                       "<fullreset>True</fullreset>");
    // Gives a change that was wrongly queued the chance to run, so that the three remaining rows
    // really show the message was ignored.
    QCoreApplication::processEvents();
    EXPECT_EQ(rowsof("downloadref").size(), 3);
    // Add-channels without a first row inserts nothing and refreshes nothing.
    form->videowindowbadge->setText("unchanged");
    form->applyvideochange("<cmd>4</cmd><deviceid>9</deviceid><reqref>900</reqref><ownertype>1</ownertype>"
                           "<ownerref>33</ownerref><notifydata><c1><RI-1>1</RI-1><RI-2>1</RI-2><RI-3>1</RI-3>"
                           "<RI-5>0</RI-5></c1></notifydata>");
    QCoreApplication::processEvents();
    EXPECT_EQ(rowsof("downloadref").size(), 3);
    EXPECT_EQ(form->videowindowbadge->text(), "unchanged");
    // Every request seen or finished without video: no badge.
    exec("UPDATE SYSTEM_videorequests SET ownerviewed=1 WHERE deviceid=6");
    // Request 600 drops out because its owner has viewed it and request 500 because of its result
    // 2, so the count falls to zero and the badge is hidden.
    exec("UPDATE SYSTEM_videorequests SET resultstatus=2 WHERE deviceid=5");
    form->triggervideoupdate();
    EXPECT_TRUE(form->videowindowbadgepanel->isHidden());
}
