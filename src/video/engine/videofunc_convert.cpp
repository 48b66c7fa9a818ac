/*
 * Turns foreign video files into the program's own format and rebuilds the index of an own file.
 * The converters read their source through a windowed reader that checks its reads against the
 * file's size, and walk the records in file order. The video converters hand each frame to an
 * output object that writes it, feeds the index rule and notes whether video has passed; that
 * output must be created before the first frame and finished after the last, because the header
 * needs the index position. The audio extractor writes to the file object itself and builds no
 * index. Helpers throw on failure; the public converters catch standard exceptions, log the detail
 * and return a fixed text.
 */
#include "video/engine/videofunc_convert.h"

#include "video/engine/videofunc_bytes.h"
#include "video/engine/videofunc_file.h"

#include "data/nvnetfunc.h"
#include "platform/codepage/codepage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace vo::videobytes;

namespace {

// The one text a caller gets for an exception; what really happened goes to the error writer only.
const QString kSystemFailure = QStringLiteral("System Failure. Notify your System Administrator");

// Called from the converters' catch blocks, so nothing the error writer throws may leave here: it
// would escape from the function that has just dealt with the first failure. An empty errorproc is
// allowed.
void report(const avideoerrorwrite& errorproc, const QString& text, const std::exception* e)
{
    if (!errorproc)
        return;
    try {
        errorproc(text, e);
    } catch (...) {
        // A failing error writer is ignored.
    }
}

// The last character is kept whatever it is, so "/" stays the root and does not become an empty
// path; "/data//" gives "/data".
QString trimfolder(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

// The source file's name up to its first ".".
QString nametoken(const QString& source)
{
    // "unit7.part2.vvf" gives "unit7"; a name that begins with a dot gives an empty token.
    return QFileInfo(source).fileName().section(QLatin1Char('.'), 0, 0);
}

// A source read front to back; every read is checked against what remains.
class asourcefile
{
public:
    explicit asourcefile(const QString& path) : fname(path), f(path) {}
    const QString& name() const { return fname; }
    bool open()
    {
        // Unbuffered, because the class keeps a window of its own and QFile's buffer would copy
        // the bytes twice.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        // Taken once; remaining() and the end check in read() go by this size, not by a later one.
        fsize = f.size();
        return true;
    }
    qint64 size() const { return fsize; }
    qint64 pos() const { return fpos; }
    qint64 remaining() const { return fsize - fpos; }
    // The next n bytes; the array is the reader's own and holds them until the next read.
    const QByteArray& read(qint64 n)
    {
        // A caller that stores the result in an array of its own keeps its bytes: QByteArray
        // shares them and gives the reader fresh storage on this resize. One that holds only the
        // reference sees them overwritten by the next read.
        fbuffer.resize(qsizetype(n));
        char* to = fbuffer.data();
        qint64 left = n;
        while (left > 0) {
            // Records are read a piece of the file at a time: a system call per
            // record header costs more than the copy.
            if (fpos >= fwinstart && fpos < fwinstart + fwindow.size()) {
                // Takes what the window still has and lets the loop fetch the rest. With 100 bytes
                // left in the window and 300 wanted, 100 are copied, the window is refilled at the
                // new position and 200 come from there.
                const qint64 take = std::min(left, fwinstart + fwindow.size() - fpos);
                std::memcpy(to, fwindow.constData() + (fpos - fwinstart), std::size_t(take));
                to += take;
                fpos += take;
                left -= take;
                continue;
            }
            // The size is compared separately because QFile::seek accepts a position past the end
            // of a file.
            if (fpos >= fsize || !f.seek(fpos))
                throw std::runtime_error("read beyond the end of " + f.fileName().toStdString());
            // A rest of a window or more goes straight to the destination in one read. The window
            // is left alone and still describes the bytes at fwinstart, so a later seek back could
            // use it.
            if (left >= kWindow) {
                if (f.read(to, left) != left)
                    throw std::runtime_error("read beyond the end of " + f.fileName().toStdString());
                fpos += left;
                break;
            }
            // Sized for a full window before the read and cut to what came, since the last part of
            // a file is usually shorter. On failure it is emptied, so that no later read takes
            // stale bytes for file content.
            fwindow.resize(qsizetype(kWindow));
            const qint64 got = f.read(fwindow.data(), kWindow);
            if (got <= 0) {
                fwindow.resize(0);
                throw std::runtime_error("read beyond the end of " + f.fileName().toStdString());
            }
            fwindow.resize(qsizetype(got));
            // Set only after a good read, so that start and content of the window belong together.
            fwinstart = fpos;
        }
        return fbuffer;
    }
    void skip(qint64 n)
    {
        if (fpos + n < 0)
            throw std::runtime_error("seek beyond the end of " + f.fileName().toStdString());
        // Only the start of the file is checked here; a position past the end shows at the next
        // read that wants bytes. The callers below compare with remaining() before they skip.
        fpos += n;
    }
    void seek(qint64 p) { fpos = std::max<qint64>(0, p); }

private:
    static constexpr qint64 kWindow = 256 * 1024;
    QString fname;
    QFile f;
    qint64 fsize = 0;
    qint64 fpos = 0;
    QByteArray fwindow; // bytes of the file from fwinstart
    qint64 fwinstart = 0;
    QByteArray fbuffer;
};

// Time mark one millisecond after t.
std::uint64_t plusonems(std::uint64_t t)
{
    // A time mark holds seconds in its upper 32 bits and microseconds in the lower. 999500
    // microseconds plus 1000 is 1000500, which becomes 500 in the next second; without the carry
    // the lower half would leave its range.
    std::uint64_t seconds = t >> 32;
    std::uint64_t micro = (t & 0xFFFFFFFFu) + 1000u;
    if (micro >= 1000000u) {
        micro -= 1000000u;
        ++seconds;
    }
    return (seconds << 32) | micro;
}

// Time marks compared to the millisecond.
bool earlierms(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t sa = a >> 32, sb = b >> 32;
    if (sa != sb)
        return sa < sb;
    // Whole milliseconds are compared, so 200 and 900 microseconds of the same second count as
    // equal and neither is earlier.
    return (a & 0xFFFFFFFFu) / 1000u < (b & 0xFFFFFFFFu) / 1000u;
}

// The output being written: frames, the index rule and the span.
struct aoutput
{
    zqvideostreamfileobject file;
    avideoindexrule rule;
    // Grows in memory while frames pass and is written by finish() behind the last of them.
    QByteArray index;
    // Set by the first video frame and not cleared again; the converters give out a result only
    // when it is set.
    bool video = false;
    // Numbers the records that bring no frame number of their own; after 65535 it goes on at 0.
    std::uint16_t counter = 0;
    QByteArray pending; // frames not yet written: a write per frame costs a system call each

    aoutput(const avideoerrorwrite& e, const QString& folder) : file(e, folder) { file.DeleteOnDestroy = false; }
    // Frames read before a failure stay in the file, as when each was written at once.
    ~aoutput()
    {
        // flush() can throw, and an exception leaving a destructor ends the program. After
        // finish() nothing is pending and this does nothing.
        try {
            flush();
        } catch (...) {
        }
    }

    void frame(std::uint16_t number, std::uint8_t type, std::uint64_t timemark, const QByteArray& data)
    {
        a_VMDVR_VideoFrameHeader h;
        h.Frameno = number;
        h.FrameLen = std::uint32_t(data.size());
        h.Frametype = type;
        h.TimeMark = timemark;
        // Where this frame's header will stand once pending is written, so it has to be taken
        // before the header is appended. With 1000 bytes written and 300 waiting it is 1300.
        const std::uint64_t at = file.ReadPosition() + std::uint64_t(pending.size());
        appendvideoframeheader(pending, h);
        pending.append(data);
        // Checked only after header and data are both in, so a frame is not split between two
        // writes; a frame above the limit goes out at once.
        if (pending.size() >= kFlushAt)
            flush();
        // Audio and GPS frames are written like the others but neither reach the index rule nor
        // set the start time, which is that of the first video frame.
        if (isvideoframetype(type)) {
            if (!video)
                file.setDataStartTime(MSDN_2_date(std::int64_t(timemark)));
            video = true;
            rule.addframe(type, timemark, at, index);
        }
    }

    void flush()
    {
        if (pending.isEmpty())
            return;
        if (!file.writedata(pending))
            throw std::runtime_error("cannot write " + file.filepath().toStdString());
        pending.resize(0);
    }

    // The order matters. Waiting frames go out first, so that the size read afterwards is where
    // the index begins; end time and index position must both be set before the header is written,
    // and the index follows last.
    void finish(std::uint64_t endtime)
    {
        flush();
        file.setDataEndTime(MSDN_2_date(std::int64_t(endtime)));
        const std::uint64_t at = file.BufferSize();
        file.setDataIndexPosition(at);
        if (!file.writedataheader() || !file.writedata(index))
            throw std::runtime_error("cannot write " + file.filepath().toStdString());
    }

    static constexpr qsizetype kFlushAt = 256 * 1024;
};

// What the converters need of the server file's header. The end position bounds the frame loop,
// and the video start dates GPS frames that come before any other frame.
struct aserverheader
{
    std::uint32_t unitid = 0;
    std::uint8_t channel = 0;
    std::uint32_t videostart = 0;
    std::uint64_t endposition = 0;
};

// Reads the server file's header; false for a file that is none.
bool readserverheader(asourcefile& src, aserverheader& h)
{
    // Tested before reading, because read() throws on a short file and the caller would then get
    // the system failure text instead of being told that the file is none of this kind.
    if (src.size() < servervideoheadersize)
        return false;
    // The whole header is read although only some fields are used: this leaves the source at the
    // first frame header.
    const QByteArray b = src.read(servervideoheadersize);
    if (b.left(16) != QByteArrayLiteral("VelmoraVideoFile"))
        return false;
    // The fields are little-endian at unaligned offsets; the last one taken covers bytes 46 to 53
    // of the 70 read.
    h.unitid = le32(b, 16);
    h.channel = std::uint8_t(u8at(b, 24));
    h.videostart = le32(b, 25);
    h.endposition = le64(b, 46);
    return true;
}

// Opens a server file and reads its header; false with the error text for a
// missing file or one that is none.
bool openserverfile(asourcefile& src, aserverheader& h, QString& error)
{
    error.clear();
    // Also true for a folder, which is then reported like a missing file.
    if (!QFileInfo(src.name()).isFile()) {
        error = QStringLiteral("Cannot find file ") + src.name();
        return false;
    }
    // A file that exists but cannot be opened is thrown, not returned as error text: the path
    // reaches the log and the user sees the general failure.
    if (!src.open())
        throw std::runtime_error("cannot open " + src.name().toStdString());
    if (!readserverheader(src, h)) {
        error = QStringLiteral("Invalid Server Video File");
        return false;
    }
    return true;
}

// The frames of a server file in order; the callback gets each whole frame.
// Stops at the end position, at a header that does not fit, and at a frame
// longer than what remains or than any frame can be.
template <class F> void servervideoframes(asourcefile& src, const aserverheader& h, F&& each)
{
    std::uint64_t previous = shorttime2timemark(0, h.videostart);
    // The end position is tested against the start of a frame, so a frame that begins before it is
    // still delivered whole. The second test keeps the loop inside the file when the header names
    // an end beyond it.
    while (std::uint64_t(src.pos()) < h.endposition && src.remaining() >= aserverframeheader::size) {
        const aserverframeheader fh = readserverframeheader(src.read(aserverframeheader::size));
        // Both limits must hold before the callback runs, since it may load the whole frame into
        // memory.
        if (fh.framelength > videomaxframelength || qint64(fh.framelength) > src.remaining())
            break;
        // The mark in a GPS frame's own header is not used; the frame gets the time of the one
        // before it, or the file's video start when it is the first.
        const std::uint64_t timemark = fh.frametype == vvdtgps ? previous : fh.timemark;
        // The callback must read or skip exactly framelength bytes, because the next header is
        // taken from wherever it leaves the source.
        each(fh, timemark, src);
        previous = timemark;
    }
}

} // namespace

// ---------------------------------------------------------------- older generation

QString convertGen3Videofile(const QString& source, const QString& destfolder, QString& error,
                             const avideoerrorwrite& errorproc)
{
    error.clear();
    QString result;
    try {
        if (!QFileInfo(source).isFile()) {
            error = QStringLiteral("Cannot find file ") + source;
            return result;
        }
        asourcefile src(source);
        if (!src.open())
            throw std::runtime_error("cannot open " + source.toStdString());
        QByteArray head;
        // A file that is too short leaves head empty and fails the next test, without an
        // exception.
        if (src.size() >= gen3videoheadersize)
            head = src.read(gen3videoheadersize);
        // The signature includes its closing zero, so the length 15 is given: a plain literal
        // would end before that byte. The byte after it must be 1.
        if (head.size() < gen3videoheadersize || head.left(15) != QByteArray("*VELMORAVIDEO*\0", 15) ||
            u8at(head, 15) != 1) {
            error = QStringLiteral("Invalid Gen3 Video File");
            return result;
        }
        // The name field has 31 bytes and ends at its first zero; without a zero all 31 are taken
        // as the name.
        const QByteArray namebytes = head.mid(28, 31);
        const qsizetype zero = namebytes.indexOf('\0');
        const std::uint32_t videostart = le32(head, 61);

        // Made only after the header was accepted, so a file of another kind leaves nothing in the
        // destination folder.
        aoutput out(errorproc, trimfolder(destfolder));
        out.file.FileName = nametoken(source) + QStringLiteral("_Gen4.vvf");
        out.file.AssetName = vo::codepage::toText(zero < 0 ? namebytes : namebytes.left(zero));
        out.file.AssetID = le32(head, 16);
        out.file.Organisation = QStringLiteral("Unknown");
        out.file.Orgid = 0;
        // Raised by one here, while the server converter takes its channel as stored.
        out.file.AVChannel = std::uint8_t(u8at(head, 60) + 1);
        out.file.UnitID = QStringLiteral("000000000");
        out.file.VideoTime = videostart;
        if (!out.file.CreateFile())
            throw std::runtime_error("cannot create " + out.file.filepath().toStdString());

        // Records before any video take the file's video start as their time.
        std::uint64_t previous = shorttime2timemark(0, videostart);
        // Each record starts with type and length, four bytes each, and the length counts these
        // eight as well.
        while (src.remaining() >= 8) {
            const QByteArray tl = src.read(8);
            const std::uint32_t type = le32(tl, 0);
            const std::uint32_t length = le32(tl, 4);
            // Bytes of the record that come before its payload. An I-frame record of length 1016
            // has 8 bytes of type and length, 8 of time and 1000 of picture data.
            qint64 fixed = 8;
            if (type == doraz_Media_Video_IFrame || type == doraz_Media_Video_VFrame ||
                type == doraz_Velmora_replaygpsdata)
                fixed = 16;
            else if (type == doraz_VelmoraMDVR_Video)
                fixed = 20;
            // A length below the record's fixed part is damage: the records after it cannot be found.
            if (qint64(length) < fixed || qint64(length) - 8 > src.remaining())
                break;
            // Only types whose payload is loaded into memory are held to the frame limit; other
            // records are skipped, so their size costs nothing.
            if (qint64(length) - fixed > qint64(videomaxframelength) &&
                (type == doraz_Media_Video_IFrame || type == doraz_Media_Video_VFrame ||
                 type == doraz_Velmora_gpsdata || type == doraz_Velmora_replaygpsdata ||
                 type == doraz_VelmoraMDVR_Video))
                break;
            switch (type) {
            case doraz_Media_Video_IFrame:
            case doraz_Media_Video_VFrame: {
                const QByteArray st = src.read(8);
                std::uint64_t t = shorttime2timemark(le32(st, 0), le32(st, 4));
                // Keeps the marks from running backwards once video has begun: after 10.500 s a
                // frame marked 10.400 s gets 10.501 s. The first video frame keeps its own time
                // even when it lies before the header's start, and frames within the same
                // millisecond are left as they are.
                if (out.video && earlierms(t, previous))
                    t = plusonems(previous);
                out.frame(out.counter++, type == doraz_Media_Video_IFrame ? vvdtiframe : vvdtpframe, t,
                          src.read(qint64(length) - 16));
                previous = t;
                break;
            }
            case doraz_Velmora_gpsdata:
                // These records hold no time of their own and take that of the record before them.
                out.frame(out.counter++, vvdtvelmoragps, previous, src.read(qint64(length) - 8));
                break;
            case doraz_Velmora_replaygpsdata:
                // The eight bytes ahead of the payload are passed over, and the frame is dated by
                // the record before it.
                src.skip(8);
                out.frame(out.counter++, vvdtnetgps, previous, src.read(qint64(length) - 16));
                break;
            case doraz_VelmoraMDVR_Video: {
                // QBuffer reads from this array without owning it, so the array must live as long
                // as the stream.
                QByteArray mh = src.read(velmoramdvrvideoheadersize);
                QBuffer stream(&mh);
                stream.open(QIODevice::ReadOnly);
                const avelmoramdvrvideoheader h = getVelmoraMDVRVideoHeader(stream, false);
                // Number, type and time come from the embedded header, so the running counter does
                // not move here.
                out.frame(h.frameno, h.datatype, h.timemark, src.read(qint64(length) - 20));
                previous = h.timemark;
                break;
            }
            default:
                // Unknown types are stepped over by their length, which keeps the loop on a record
                // boundary.
                src.skip(qint64(length) - 8);
                break;
            }
        }
        if (out.video) {
            out.finish(previous);
            result = out.file.filepath();
        } else {
            error = QStringLiteral("No Video Data Found");
            // The path is fetched and the file closed before the removal, since Windows does not
            // remove an open file.
            const QString path = out.file.filepath();
            out.file.Close();
            QFile::remove(path);
        }
    } catch (const std::exception& e) {
        error = kSystemFailure;
        result.clear();
        report(errorproc, QStringLiteral("convertGen3Videofile : ") + QString::fromStdString(e.what()), &e);
    }
    return result;
}

// ---------------------------------------------------------------- server files

namespace {

// The common body of both public overloads. It lets exceptions pass, so that each overload can log
// them under its own name.
QString convertserver(const QString& source, const QString& destfolder, std::uint32_t assetid,
                      const QString& assetname, std::uint32_t orgid, const QString& orgname, QString& error,
                      const avideoerrorwrite& errorproc)
{
    asourcefile src(source);
    aserverheader h;
    if (!openserverfile(src, h, error))
        return {};
    aoutput out(errorproc, trimfolder(destfolder));
    out.file.FileName = QStringLiteral("Server Video_") + nametoken(source) + QStringLiteral("_Gen4.vvf");
    // Without an asset name the unit number from the source's header is used, as in "Unit : 1234".
    out.file.AssetName = assetname.isEmpty() ? QStringLiteral("Unit : ") + QString::number(h.unitid) : assetname;
    out.file.AssetID = assetid;
    out.file.Organisation = orgname;
    out.file.Orgid = orgid;
    out.file.AVChannel = h.channel;
    out.file.UnitID = QString::number(h.unitid);
    out.file.VideoTime = h.videostart;
    if (!out.file.CreateFile())
        throw std::runtime_error("cannot create " + out.file.filepath().toStdString());
    std::uint64_t endtime = 0;
    servervideoframes(src, h, [&](const aserverframeheader& fh, std::uint64_t timemark, asourcefile& s) {
        // Frames of every type are copied with their own number; only GPS frames get another time,
        // from the loop.
        out.frame(fh.frameno, fh.frametype, timemark, s.read(fh.framelength));
        endtime = timemark;
    });
    // error is still empty here, which is how a caller tells a file without video from a failure.
    if (!out.video)
        return {};
    out.finish(endtime);
    return out.file.filepath();
}

} // namespace

QString convertServerVideofile(const QString& source, const QString& destfolder, std::uint32_t assetid,
                               const QString& assetname, std::uint32_t orgid, const QString& orgname,
                               QString& error, const avideoerrorwrite& errorproc)
{
    try {
        return convertserver(source, destfolder, assetid, assetname, orgid, orgname, error, errorproc);
    } catch (const std::exception& e) {
        error = kSystemFailure;
        report(errorproc, QStringLiteral("convertServerVideofile : ") + QString::fromStdString(e.what()), &e);
    }
    return {};
}

QString convertServerVideofile(const QString& source, const QString& destfolder, QString& error,
                               const avideoerrorwrite& errorproc)
{
    try {
        // The empty asset name makes the shared body name the asset after the unit.
        return convertserver(source, destfolder, 0, QString(), 0, QStringLiteral("Unknown"), error, errorproc);
    } catch (const std::exception& e) {
        error = kSystemFailure;
        report(errorproc, QStringLiteral("convertServerVideofile Simple Version : ") + QString::fromStdString(e.what()),
               &e);
    }
    return {};
}

// Walks the same frame loop as the video converter but writes audio frames only, one by one and
// with no index behind them.
QString extractaudiofromServerVideofile(const QString& source, const QString& destfolder, QString& error,
                                        const avideoerrorwrite& errorproc)
{
    try {
        asourcefile src(source);
        aserverheader h;
        if (!openserverfile(src, h, error))
            return {};
        zqvideostreamfileobject out(errorproc, trimfolder(destfolder));
        out.DeleteOnDestroy = false;
        out.FileName = QStringLiteral("Server Video_") + nametoken(source) + QStringLiteral("_Gen4.vaf");
        out.AssetName = QStringLiteral("Unit : ") + QString::number(h.unitid);
        out.AssetID = 0;
        out.Organisation = QStringLiteral("Unknown");
        out.Orgid = 0;
        out.AVChannel = h.channel;
        out.UnitID = QString::number(h.unitid);
        out.VideoTime = h.videostart;
        if (!out.CreateFile())
            throw std::runtime_error("cannot create " + out.filepath().toStdString());
        bool audio = false;
        servervideoframes(src, h, [&](const aserverframeheader& fh, std::uint64_t timemark, asourcefile& s) {
            if (fh.frametype != vvdtaudio) {
                // The payload has to be passed over, or the next header would be read from the
                // middle of this frame.
                s.skip(fh.framelength);
                return;
            }
            a_VMDVR_VideoFrameHeader oh;
            oh.Frameno = fh.frameno;
            oh.FrameLen = fh.framelength;
            oh.Frametype = fh.frametype;
            oh.TimeMark = timemark;
            // The exception passes through the frame loop and ends it; the catch below turns it
            // into the error text.
            if (!out.writeheader(oh) || !out.writedata(s.read(fh.framelength)))
                throw std::runtime_error("cannot write " + out.filepath().toStdString());
            audio = true;
        });
        // A file without audio gives an empty path and leaves error empty.
        return audio ? out.filepath() : QString();
    } catch (const std::exception& e) {
        error = kSystemFailure;
        report(errorproc, QStringLiteral("extractaudiofromServerVideofile : ") + QString::fromStdString(e.what()), &e);
    }
    return {};
}

bool ReindexVelmoraVideofile(const QString& file, QString& error, const avideoerrorwrite& errorproc)
{
    error.clear();
    const QFileInfo info(file);
    if (!info.isFile()) {
        error = QStringLiteral("Cannot find file ") + file;
        return false;
    }
    // The file object takes folder and name apart, so the path is split; the folder is made
    // absolute and no longer depends on the current directory.
    zqvideostreamfileobject object(errorproc, info.absolutePath());
    object.DeleteOnDestroy = false;
    object.FileName = info.fileName();
    return object.reindexfile(&error);
}
