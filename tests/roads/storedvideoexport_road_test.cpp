// A stored minute downloaded to the local computer, then converted to MP4
// from the system menu: the save dialog proposes a name from the file's first
// and last second, the file written reads back with a picture for every
// twenty-fifth of a second of the minute, and the convert window leaves no
// scratch file behind once it is closed.

#include "storedvideoroad.h"

#include "assets/assetdisplayfrme.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/videoexportfrm.h"

#include "data/options.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>
#include <memory>

namespace roads {
namespace {

// Arms the file dialog about to open: the name pasted into its file name
// field (typed, each letter would send its completer through the folders on
// the way), then Enter. The name the dialog proposed is kept in proposed when
// one is given.
tstepdone typefilename(const QString& path, std::shared_ptr<QString> proposed = {})
{
    return whenshown([] { return findanywhere<QFileDialog>(); },
                     [path, proposed](QWidget* w) {
                         auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                         if (!name) {
                             ADD_FAILURE() << "the file dialog has no file name field";
                             static_cast<QDialog*>(w)->reject();
                             return;
                         }
                         if (proposed)
                             *proposed = name->text();
                         name->setFocus();
                         name->setText(path);
                         QTest::keyClick(name, Qt::Key_Return);
                     });
}

// The first and last second of an own video file, as "yyyy-MM-dd_hh-mm-ss" in
// local time, read from its data header: the 40 bytes before the data, whose
// start is the 16-bit number at byte 13; each time is a day count since
// 1899-12-30 followed by its milliseconds. Then its channel, the byte at 110
// (byte 95 of the file header, which follows the first 15 bytes). Empty when
// the file is too short.
QStringList filespanandchannel(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(512);
    if (head.size() < 15)
        return {};
    const int start = quint8(head[13]) | (quint8(head[14]) << 8);
    if (start < 111 || head.size() < start)
        return {};
    QStringList out;
    for (int at : {start - 40, start - 24}) {
        double days = 0;
        std::memcpy(&days, head.constData() + at, sizeof days);
        // Whole seconds: the milliseconds stand apart, the day count holds noise only.
        const qint64 seconds = qint64(std::floor((days - 25569.0) * 86400.0 + 0.5));
        out << QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
    }
    out << QString::number(quint8(head[110]));
    return out;
}

// The scratch files of the video engine ("TMP_" + stamp + identity) in
// folder that were not there before.
QStringList newscratchfiles(const QString& folder, const QStringList& before)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("TMP_*")}, QDir::Files))
        if (!before.contains(name))
            out << name;
    return out;
}

// The pictures of a file's video stream as libavformat and the decoder read
// them, with the stream's codec name; -1 when the file does not open.
int decodedpictures(const QString& path, QString* codec)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    int pictures = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (si >= 0) {
            const AVCodecParameters* par = fmt->streams[si]->codecpar;
            *codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
            const AVCodec* c = avcodec_find_decoder(par->codec_id);
            AVCodecContext* dec = c ? avcodec_alloc_context3(c) : nullptr;
            if (dec && avcodec_parameters_to_context(dec, par) >= 0 && avcodec_open2(dec, c, nullptr) == 0) {
                pictures = 0;
                AVPacket* pkt = av_packet_alloc();
                AVFrame* frame = av_frame_alloc();
                const auto receive = [&] {
                    while (avcodec_receive_frame(dec, frame) == 0)
                        ++pictures;
                };
                while (av_read_frame(fmt, pkt) >= 0) {
                    if (pkt->stream_index == si && avcodec_send_packet(dec, pkt) >= 0)
                        receive();
                    av_packet_unref(pkt);
                }
                avcodec_send_packet(dec, nullptr);
                receive();
                av_frame_free(&frame);
                av_packet_free(&pkt);
            }
            avcodec_free_context(&dec);
        }
    }
    avformat_close_input(&fmt);
    return pictures;
}

TEST_F(troad, StoredMinuteDownloadedToALocalFileThenConvertedToMp4ReadsBackWithItsFrames)
{
    // The program's own file dialogs, not the desktop's, which a road cannot
    // type into.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        tstoredminute minute;
        ASSERT_NO_FATAL_FAILURE(requeststoredminute(t, QStringLiteral("Road seven"), minute));
        QPointer<Tstoredvideodisplayframe> shown = minute.shown;
        ASSERT_TRUE(shown);

        // The channel's menu (its image in the first column) > "Download to
        // Local Computer"; the file is saved where the operator names it.
        const QString local = QDir(dir.path()).filePath(QStringLiteral("road seven.vvf"));
        const tstepdone saved = typefilename(local);
        const tstepdone download = choosemenu({QStringLiteral("Download to Local Computer")});
        QTableWidget* channels = shown->channelgrid;
        click(channels->viewport(), channels->visualItemRect(channels->item(0, 0)).center());
        VO_TRY_VERIFY(*download);
        VO_TRY_VERIFY_WITH_TIMEOUT(*saved, 60000);
        VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(local).size() > 0, 10000);

        // System > "Convert Local Video File": the file opens in the convert
        // window, which converts it to MP4.
        const QString scratch = options().tmpfilesfolder;
        ASSERT_FALSE(scratch.isEmpty());
        const QStringList before = QDir(scratch).entryList({QStringLiteral("TMP_*")}, QDir::Files);
        const tstepdone opened = typefilename(local);
        const tstepdone convert = choosemenu({QStringLiteral("Convert Local Video File")});
        ASSERT_TRUE(mainform->systemmenubtn);
        click(mainform->systemmenubtn);
        VO_TRY_VERIFY(*convert);
        VO_TRY_VERIFY_WITH_TIMEOUT(*opened, 10000);
        Tvideoexportform* form = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((form = shownwindow<Tvideoexportform>(QStringLiteral("Video Convert"))) != nullptr,
                                   10000);
        QPointer<Tvideoexportform> alive = form;
        VO_TRY_VERIFY_WITH_TIMEOUT(alive && alive->assetnamepanel->text().contains(QStringLiteral("Demo Vehicle 02")),
                                   20000);
        EXPECT_EQ(form->fileformat->currentText(), QStringLiteral("MP4"));
        EXPECT_EQ(form->exportbtn->text(), QStringLiteral("Convert"));
        // The convert window's player keeps the open file's index while it is open.
        const QStringList index = newscratchfiles(scratch, before);
        ASSERT_EQ(index.size(), 1) << index.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(index[0].endsWith(QLatin1String(".vvi"))) << index[0].toStdString();
        const QString mp4 = QDir(dir.path()).filePath(QStringLiteral("road seven.mp4"));
        auto proposed = std::make_shared<QString>();
        const tstepdone written = typefilename(mp4, proposed);
        click(form->exportbtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(!alive || alive->exportbtn->text() == QLatin1String("Cancel") || *written, 20000);
        VO_TRY_VERIFY_WITH_TIMEOUT(*written, 120000);
        VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(mp4).size() > 0, 10000);
        // The proposed name carries the marks, untouched here: the seconds of
        // the file's first and last frame.
        const QStringList span = filespanandchannel(local);
        ASSERT_EQ(span.size(), 3);
        EXPECT_EQ(QFileInfo(*proposed).fileName(), QStringLiteral("Demo Vehicle 02_") + span[0]
                                                       + QStringLiteral(" to ") + span[1]
                                                       + QStringLiteral("_[") + span[2]
                                                       + QStringLiteral("].mp4"));

        // Saved: only the player's index is left in the scratch folder, and
        // closing the window (Escape) takes that too.
        EXPECT_EQ(newscratchfiles(scratch, before), index);
        ASSERT_TRUE(alive);
        QTest::keyClick(alive.data(), Qt::Key_Escape);
        VO_TRY_VERIFY(!alive);
        EXPECT_EQ(newscratchfiles(scratch, before), QStringList());

        // It reads back: an MPEG-4 stream of 25 pictures a second of the minute.
        QString codec;
        const int pictures = decodedpictures(mp4, &codec);
        EXPECT_EQ(codec, QStringLiteral("mpeg4"));
        EXPECT_NEAR(pictures, 25 * 60, 2);
        EXPECT_TRUE(faultlog().isEmpty()) << faultlog().toStdString();
    });
}

} // namespace
} // namespace roads
