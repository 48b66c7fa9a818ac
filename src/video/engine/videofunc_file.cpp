#include "video/engine/videofunc_file.h"

#include "video/engine/videofunc_bytes.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <climits>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

using namespace vo::videobytes;

namespace {

constexpr qint64 kCopyChunk = 64 * 1024;
// Frames are read through a read-ahead of this size: a frame's header and data
// cost a copy from memory instead of two reads of the file.
constexpr qint64 kReadAhead = 256 * 1024;

void putshortstring(QByteArray& b, const QString& text, int maxlen)
{
    const QByteArray chars = vo::codepage::toBytes(text).left(maxlen);
    b.append(char(chars.size()));
    b.append(chars);
    b.append(QByteArray(maxlen - chars.size(), '\0'));
}

QString readshortstring(const QByteArray& b, qsizetype at, int maxlen)
{
    const int n = std::min<int>(int(u8at(b, at)), maxlen);
    return vo::codepage::toText(b.constData() + at + 1, n);
}

void putdouble(QByteArray& b, double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    putle64(b, bits);
}

double readdouble(const QByteArray& b, qsizetype at)
{
    const std::uint64_t bits = le64(b, at);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QString trimfolder(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

} // namespace

void appendvideoframeheader(QByteArray& b, const a_VMDVR_VideoFrameHeader& h)
{
    putle16(b, h.Frameno);
    putle32(b, h.FrameLen);
    b.append(char(h.Frametype));
    putle64(b, h.TimeMark);
}

// ---------------------------------------------------------------- stored forms

QByteArray msdndatebytes(const aMSDNDateStructure& date)
{
    QByteArray b;
    putdouble(b, date.Date);
    putle32(b, date.Microsecond);
    putle32(b, 0);
    return b;
}

aMSDNDateStructure readmsdndatebytes(const QByteArray& bytes, qsizetype offset)
{
    aMSDNDateStructure d;
    d.Date = readdouble(bytes, offset);
    d.Microsecond = le32(bytes, offset + 8);
    return d;
}

QByteArray videofileheaderbytes(const zqvideostreamfileheader& h)
{
    QByteArray b;
    b.reserve(videostreamfileheadersize);
    putle32(b, h.assetid);
    putshortstring(b, h.unitid, 20);
    putshortstring(b, h.assetname, 30);
    putle32(b, h.orgid);
    putshortstring(b, h.orgname, 30);
    putle32(b, h.capturedate);
    b.append(char(h.videochannel));
    putle32(b, h.videostarttime);
    return b;
}

zqvideostreamfileheader readvideofileheaderbytes(const QByteArray& b)
{
    zqvideostreamfileheader h;
    if (b.size() < videostreamfileheadersize)
        return h;
    h.assetid = le32(b, 0);
    h.unitid = readshortstring(b, 4, 20);
    h.assetname = readshortstring(b, 25, 30);
    h.orgid = le32(b, 56);
    h.orgname = readshortstring(b, 60, 30);
    h.capturedate = le32(b, 91);
    h.videochannel = std::uint8_t(u8at(b, 95));
    h.videostarttime = le32(b, 96);
    return h;
}

QByteArray videodataheaderbytes(const zqvideostreamdataheader& h)
{
    QByteArray b = msdndatebytes(h.starttime) + msdndatebytes(h.endtime);
    putle64(b, h.indexposition);
    return b;
}

zqvideostreamdataheader readvideodataheaderbytes(const QByteArray& b)
{
    zqvideostreamdataheader h;
    if (b.size() < videostreamdataheadersize)
        return h;
    h.starttime = readmsdndatebytes(b, 0);
    h.endtime = readmsdndatebytes(b, 16);
    h.indexposition = le64(b, 32);
    return h;
}

// ---------------------------------------------------------------- index rule

bool isvideoframetype(std::uint8_t frametype)
{
    return frametype == vvdtiframe || frametype == vvdtbframe || frametype == vvdtpframe;
}

void avideoindexrule::addframe(std::uint8_t frametype, std::uint64_t timemark, std::uint64_t position,
                               QByteArray& out)
{
    if (!isvideoframetype(frametype))
        return;
    const std::uint64_t seconds = timemark >> 32;
    if (!fstarted) {
        fstarted = true;
        fmark = seconds;
        return;
    }
    if (fheld) {
        fheld = false;
        if (seconds >= fheldseconds)
            advance(fheldseconds, fheldposition, out);
    }
    take(seconds, position, out);
}

void avideoindexrule::take(std::uint64_t seconds, std::uint64_t position, QByteArray& out)
{
    if (seconds <= fmark)
        return;
    if (seconds - fmark > videoindexmaxstep) {
        fheld = true;
        fheldseconds = seconds;
        fheldposition = position;
        return;
    }
    advance(seconds, position, out);
}

void avideoindexrule::advance(std::uint64_t seconds, std::uint64_t position, QByteArray& out)
{
    std::uint64_t n = seconds - fmark;
    fmark = seconds;
    if (n > videoindexmaxgap)
        n = 1;
    if (fentries + n > videomaxindexentries)
        n = fentries < videomaxindexentries ? videomaxindexentries - fentries : 0;
    QByteArray entry;
    putle64(entry, position);
    if (n == 1)
        out.append(entry);
    else if (n > 1)
        out.append(entry.repeated(qsizetype(n)));
    fentries += n;
}

void avideoindexrule::reset()
{
    fstarted = false;
    fmark = 0;
    fentries = 0;
    fheld = false;
    fheldseconds = 0;
    fheldposition = 0;
}

// ---------------------------------------------------------------- file object

zqvideostreamfileobject::zqvideostreamfileobject(avideoerrorwrite perrorproc, const QString& pstorefolder)
    : ferrorproc(std::move(perrorproc)), fstorefolder(trimfolder(pstorefolder))
{
}

zqvideostreamfileobject::~zqvideostreamfileobject()
{
    fstopping = true;
    Close();
    if (DeleteOnDestroy && !FileName.isEmpty() && QFile::exists(filepath()) && !QFile::remove(filepath()))
        report(QStringLiteral("destroy"), QStringLiteral("cannot delete ") + filepath());
}

QString zqvideostreamfileobject::filepath() const
{
    return fstorefolder + QLatin1Char('/') + FileName;
}

void zqvideostreamfileobject::report(const QString& step, const QString& message, const std::exception* e) const
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(QStringLiteral("zqvideostreamfileobject.") + step + QStringLiteral(" : ") + message, e);
    } catch (...) {
        // A failing error writer is ignored.
    }
}

std::uint64_t zqvideostreamfileobject::BufferSize()
{
    if (!ffile || !ffile->isOpen())
        return 0;
    return std::uint64_t(fwrittensize >= 0 ? fwrittensize : ffile->size());
}

std::uint64_t zqvideostreamfileobject::ReadPosition()
{
    return ffile && ffile->isOpen() ? std::uint64_t(filepos()) : 0;
}

bool zqvideostreamfileobject::AtStartOfBuffer()
{
    return ffile && ffile->isOpen() && filepos() == fdatastart;
}

qint64 zqvideostreamfileobject::filepos() const
{
    return freadpos >= 0 ? freadpos : ffile->pos();
}

void zqvideostreamfileobject::settle()
{
    if (freadpos >= 0 && ffile && ffile->isOpen())
        ffile->seek(freadpos);
    freadpos = -1;
}

bool zqvideostreamfileobject::writeall(const char* data, qint64 size, const char* step, bool quiet)
{
    if (fstopping || !factive || !ffile)
        return false;
    fcache.resize(0);
    settle();
    const qint64 at = ffile->pos();
    const qint64 sizebefore = fwrittensize >= 0 ? fwrittensize : ffile->size();
    // The file is unbuffered: readers of a growing buffer see each write at once.
    errno = 0;
    const qint64 wrote = ffile->write(data, size);
    return written(at, sizebefore, size, wrote, errno, step, quiet);
}

bool zqvideostreamfileobject::writeparts(std::span<const QByteArrayView> parts, const char* step, bool quiet)
{
    if (fstopping || !factive || !ffile)
        return false;
    // Straight onto the descriptor, which only an unbuffered file leaves in
    // step with what it wrote; more parts than one call takes would let a
    // reader meet a record in halves, so they are joined first.
    if (!(ffile->openMode() & QIODevice::Unbuffered) || ffile->handle() < 0 || parts.size() > std::size_t(IOV_MAX)) {
        QByteArray joined;
        qsizetype total = 0;
        for (const QByteArrayView& p : parts)
            total += p.size();
        joined.reserve(total);
        for (const QByteArrayView& p : parts)
            joined.append(p);
        return writeall(joined.constData(), joined.size(), step, quiet);
    }
    fcache.resize(0);
    settle();
    const qint64 at = ffile->pos();
    const qint64 sizebefore = fwrittensize >= 0 ? fwrittensize : ffile->size();
    std::vector<iovec> io;
    io.reserve(parts.size());
    qint64 size = 0;
    for (const QByteArrayView& p : parts)
        if (!p.isEmpty()) {
            io.push_back(iovec{const_cast<char*>(p.data()), size_t(p.size())});
            size += p.size();
        }
    // As the file's own write does: on until all is in or the system refuses.
    errno = 0;
    qint64 wrote = 0;
    int err = 0;
    std::size_t first = 0;
    while (first < io.size()) {
        const ssize_t n = ::writev(ffile->handle(), io.data() + first, int(io.size() - first));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (n == 0)
            break;
        wrote += n;
        for (std::size_t left = std::size_t(n); left > 0 && first < io.size();) {
            if (left >= io[first].iov_len) {
                left -= io[first].iov_len;
                ++first;
            } else {
                io[first].iov_base = static_cast<char*>(io[first].iov_base) + left;
                io[first].iov_len -= left;
                left = 0;
            }
        }
    }
    // The file's own position follows the descriptor's.
    ffile->seek(at + wrote);
    if (wrote < size && err == 0)
        err = ENOSPC;
    // Nothing in and an error: told as the file's own write tells it.
    if (wrote == 0 && size > 0 && err != 0)
        return written(at, sizebefore, size, -1, err, step, quiet, qt_error_string(err));
    return written(at, sizebefore, size, wrote, err, step, quiet);
}

bool zqvideostreamfileobject::written(qint64 at, qint64 sizebefore, qint64 size, qint64 wrote, int err,
                                      const char* step, bool quiet, const QString& failure)
{
    if (wrote == size) {
        fwritefailing = false;
        fwrittensize = std::max(sizebefore, at + size);
        return true;
    }
    fwrittensize = -1;
    const QString why = wrote >= 0 ? QStringLiteral("short write of %1 of %2 bytes (%3)")
                                         .arg(wrote)
                                         .arg(size)
                                         .arg(err != 0 ? QString::fromLocal8Bit(std::strerror(err))
                                                         : QStringLiteral("no space left"))
                                   : (failure.isNull() ? ffile->errorString() : failure);
    // The bytes that did go in are no record: whoever reads or writes next
    // must find the file as it was before this write.
    const qint64 keep = std::max(at, sizebefore);
    if (ffile->size() > keep && !ffile->resize(keep))
        report(QLatin1String(step), QStringLiteral("cannot cut back a short write: ") + ffile->errorString());
    ffile->seek(at);
    fknownsize = 0;
    if (quiet)
        return false;
    if (!fwritefailing)
        report(QLatin1String(step), why);
    fwritefailing = true;
    return false;
}

bool zqvideostreamfileobject::CreateFile()
{
    Close();
    if (FileName.isEmpty()) {
        report(QStringLiteral("CreateFile"), QStringLiteral("no file name"));
        return false;
    }
    if (!QDir().mkpath(fstorefolder)) {
        report(QStringLiteral("CreateFile"), QStringLiteral("cannot create folder ") + fstorefolder);
        return false;
    }
    const QString path = filepath();
    if (QFile::exists(path))
        QFile::remove(path);
    ffile = std::make_unique<QFile>(path);
    // The fleet's video is the owner's alone, whatever the umask.
    if (!ffile->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        report(QStringLiteral("CreateFile"), ffile->errorString());
        ffile.reset();
        return false;
    }
    const TDateTime now = clocknow();
    fheader = zqvideostreamfileheader();
    fheader.assetid = AssetID;
    fheader.unitid = UnitID;
    fheader.assetname = AssetName;
    fheader.orgid = Orgid;
    fheader.orgname = Organisation;
    fheader.capturedate = date2int(now);
    fheader.videochannel = AVChannel;
    fheader.videostarttime = VideoTime;
    fdataheader = zqvideostreamdataheader();
    fdataheader.starttime.Date = int2date(date2int(now));
    fdataheader.endtime.Date = fdataheader.starttime.Date;
    fversion = videostreamversion;
    fdatastart = videostreamdatastart;
    QByteArray head(videostreammagic, 12);
    head.append(char(videostreamversion));
    putle16(head, videostreamdatastart);
    head += videofileheaderbytes(fheader);
    head += videodataheaderbytes(fdataheader);
    factive = true;
    fvalidheader = true;
    feof = false;
    if (!writeall(head.constData(), head.size(), "CreateFile")) {
        Close();
        return false;
    }
    return true;
}

TDateTime zqvideostreamfileobject::clocknow() const
{
    return gmtclock ? gmtclock() : GMTNow();
}

bool zqvideostreamfileobject::Openfile(const QString& pfilename, bool preadwrite)
{
    Close();
    FileName = pfilename;
    const QString path = filepath();
    if (!QFileInfo(path).isFile())
        return false;
    ffile = std::make_unique<QFile>(path);
    if (!ffile->open((preadwrite ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::Unbuffered)) {
        report(QStringLiteral("Openfile"), ffile->errorString());
        ffile.reset();
        return false;
    }
    if (MustValidateFile && !validatefile()) {
        Close();
        return false;
    }
    factive = true;
    readfileheader();
    gotostart();
    return true;
}

void zqvideostreamfileobject::Close()
{
    fknownsize = 0;
    fwrittensize = -1;
    fcache.resize(0);
    freadpos = -1;
    if (ffile) {
        ffile->close();
        ffile.reset();
    }
    factive = false;
}

bool zqvideostreamfileobject::validatefile()
{
    settle();
    const qint64 size = ffile->size();
    if (size < videostreamheaderstartposition)
        return false;
    ffile->seek(0);
    const QByteArray b = ffile->read(videostreamheaderstartposition);
    if (b.size() < videostreamheaderstartposition)
        return false;
    if (b.left(12) != QByteArray(videostreammagic, 12) || std::uint8_t(b[12]) != videostreamversion)
        return false;
    const std::uint16_t start = le16(b, 13);
    return start >= videostreamdatastart && start < size;
}

bool zqvideostreamfileobject::readfileheader()
{
    fvalidheader = false;
    fdataheader = zqvideostreamdataheader();
    if (!ffile || !ffile->isOpen())
        return false;
    settle();
    const qint64 keep = ffile->pos();
    const qint64 size = ffile->size();
    ffile->seek(0);
    const QByteArray head = ffile->read(videostreamdatastart);
    bool ok = head.size() >= videostreamheaderstartposition;
    if (ok) {
        fversion = std::uint8_t(head[12]);
        const std::uint16_t start = le16(head, 13);
        // A data start below the fixed headers would put the data header over them.
        ok = start >= videostreamdatastart && start <= size && head.left(12) == QByteArray(videostreammagic, 12);
        fdatastart = ok ? start : videostreamdatastart;
    }
    if (ok && head.size() >= videostreamheaderstartposition + videostreamfileheadersize)
        fheader = readvideofileheaderbytes(head.mid(videostreamheaderstartposition, videostreamfileheadersize));
    else
        ok = false;
    if (ok) {
        // The data header lives just before the data, wherever the data starts.
        ffile->seek(fdatastart - videostreamdataheadersize);
        const QByteArray dh = ffile->read(videostreamdataheadersize);
        ok = dh.size() == videostreamdataheadersize;
        if (ok)
            fdataheader = readvideodataheaderbytes(dh);
    }
    ffile->seek(keep);
    fvalidheader = ok;
    return ok;
}

bool zqvideostreamfileobject::writedataheader()
{
    if (fstopping || !factive || !ffile)
        return false;
    settle();
    const qint64 keep = ffile->pos();
    const QByteArray b = videodataheaderbytes(fdataheader);
    fcache.resize(0);
    fwrittensize = -1;
    bool ok = ffile->seek(fdatastart - videostreamdataheadersize) && ffile->write(b) == b.size();
    if (!ok)
        report(QStringLiteral("writedataheader"), ffile->errorString());
    ffile->seek(keep);
    return ok;
}

bool zqvideostreamfileobject::resetfiledata()
{
    if (fstopping || !factive || !ffile)
        return false;
    fknownsize = 0;
    fwrittensize = -1;
    fcache.resize(0);
    freadpos = -1;
    if (!ffile->resize(fdatastart) || !ffile->seek(fdatastart)) {
        report(QStringLiteral("resetfile"), ffile->errorString());
        return false;
    }
    feof = false;
    return true;
}

bool zqvideostreamfileobject::writeheader(const a_VMDVR_VideoFrameHeader& header)
{
    QByteArray b;
    b.reserve(a_VMDVR_VideoFrameHeader::size);
    appendvideoframeheader(b, header);
    return writeall(b.constData(), b.size(), "writeheader");
}

bool zqvideostreamfileobject::writedata(const QByteArray& bytes)
{
    return writeall(bytes.constData(), bytes.size(), "writedata");
}

bool zqvideostreamfileobject::trywritedata(const QByteArray& bytes)
{
    return writeall(bytes.constData(), bytes.size(), "writedata", true);
}

bool zqvideostreamfileobject::writedata(std::span<const QByteArrayView> parts)
{
    return writeparts(parts, "writedata", false);
}

bool zqvideostreamfileobject::trywritedata(std::span<const QByteArrayView> parts)
{
    return writeparts(parts, "writedata", true);
}

bool zqvideostreamfileobject::writedata(QIODevice& stream)
{
    return writedata(stream, stream.size() - stream.pos());
}

bool zqvideostreamfileobject::writedata(QIODevice& stream, qint64 writelen)
{
    if (fstopping || !factive || !ffile)
        return false;
    char chunk[kCopyChunk];
    while (writelen > 0) {
        const qint64 got = stream.read(chunk, std::min(writelen, kCopyChunk));
        if (got <= 0) {
            report(QStringLiteral("writedata"), QStringLiteral("the stream ended early"));
            return false;
        }
        if (!writeall(chunk, got, "writedata"))
            return false;
        writelen -= got;
    }
    return true;
}

void zqvideostreamfileobject::gotostart()
{
    feof = false;
    fcache.resize(0);
    freadpos = -1;
    if (ffile && ffile->isOpen())
        ffile->seek(fdatastart);
}

void zqvideostreamfileobject::gotoposition(std::uint64_t pposition)
{
    feof = false;
    fcache.resize(0);
    if (!ffile || !ffile->isOpen()) {
        freadpos = -1;
        return;
    }
    if (pposition < fdatastart)
        pposition = fdatastart;
    if (pposition > std::uint64_t(ffile->size())) {
        vo::debuglog::value(QStringLiteral("Video File Goto Position"), qint64(pposition));
        vo::debuglog::value(QStringLiteral("Video Buffer Size"), ffile->size());
        vo::debuglog::value(QStringLiteral("Video Buffer Position"), filepos());
    }
    freadpos = -1;
    ffile->seek(qint64(pposition));
}

namespace {

// n bytes at the file offset at, without moving the descriptor's position;
// fewer only at the end of the file or on an error (-1).
qint64 readat(int fd, qint64 at, char* dst, qint64 n)
{
    errno = 0;
    qint64 done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, dst + done, std::size_t(n - done), off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done > 0 ? done : -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

QString readerror()
{
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the file ended early");
}

} // namespace

bool zqvideostreamfileobject::cachedread(qint64 at, qint64 n, char* dst, qint64 limit)
{
    if (at >= fcachestart && at + n <= fcachestart + fcache.size()) {
        std::memcpy(dst, fcache.constData() + (at - fcachestart), std::size_t(n));
        return true;
    }
    if (n >= kReadAhead) {
        fcache.resize(0);
        const qint64 got = readat(ffile->handle(), at, dst, n);
        fbytesread += std::uint64_t(std::max<qint64>(got, 0));
        return got == n;
    }
    if (!fillcache(at, n, limit))
        return false;
    std::memcpy(dst, fcache.constData(), std::size_t(n));
    return true;
}

bool zqvideostreamfileobject::fillcache(qint64 at, qint64 n, qint64 limit)
{
    // A frame may still hold the bytes read before: they stay its own, and
    // the read-ahead goes into a buffer of its own.
    if (!fcache.isDetached())
        fcache = QByteArray();
    const qint64 want = std::max(n, std::min(kReadAhead, limit - at));
    fcache.resize(qsizetype(want));
    const qint64 got = readat(ffile->handle(), at, fcache.data(), want);
    fbytesread += std::uint64_t(std::max<qint64>(got, 0));
    if (got < n) {
        fcache.resize(0);
        return false;
    }
    fcache.resize(qsizetype(got));
    fcachestart = at;
    return true;
}

bool zqvideostreamfileobject::cachedbytes(qint64 at, qint64 n, QByteArray& into, qint64 limit)
{
    if (n <= 0)
        return true;
    if (n >= kReadAhead) {
        if (!into.isDetached())
            into = QByteArray();
        into.resize(qsizetype(n));
        return cachedread(at, n, into.data(), limit);
    }
    if (!(at >= fcachestart && at + n <= fcachestart + fcache.size()) && !fillcache(at, n, limit))
        return false;
    // The frame's bytes are a part of the read-ahead, shared rather than
    // copied: the one copy of a frame is the file's into the read-ahead. A
    // holder that changes them gets a copy of its own; the read-ahead is
    // never written while a frame shares it (fillcache).
    QByteArray::DataPointer part(fcache.data_ptr());
    part.ptr += at - fcachestart;
    part.size = n;
    into = QByteArray(std::move(part));
    return true;
}

bool zqvideostreamfileobject::readnextframe(zqvideofileframe& frame, const avideoframepassover& passover)
{
    // A: clear the frame
    frame.valid = false;
    frame.eof = false;
    frame.errorcode = 0;
    frame.dataskipped = false;
    QByteArray& data = frame.framedata->buffer();
    // Keeps an allocation of its own for the next frame; the part of a
    // read-ahead it shared goes back.
    if (data.isDetached())
        data.resize(0);
    else
        data = QByteArray();
    frame.framedata->seek(0);
    if (fstopping || !ffile || !ffile->isOpen())
        return false;
    // B: from the data start at the earliest
    if (filepos() < fdatastart)
        freadpos = fdatastart;
    const qint64 p = filepos();
    // C: the limit, never beyond the file; the size is asked again only when
    // the one known last is too short (a buffer grows while it is read)
    auto limitof = [this](qint64 size) {
        return fdataheader.indexposition != 0
                   ? qint64(std::min<std::uint64_t>(fdataheader.indexposition, std::uint64_t(size)))
                   : size;
    };
    qint64 limit = limitof(fknownsize);
    if (limit - p < a_VMDVR_VideoFrameHeader::size) {
        fknownsize = ffile->size();
        limit = limitof(fknownsize);
    }
    // D: the end of the data
    if (p >= limit) {
        frame.eof = true;
        if (CheckForEOF)
            feof = true;
        return false;
    }
    if (limit - p < a_VMDVR_VideoFrameHeader::size) {
        if (CheckForEOF)
            feof = true;
        return false;
    }
    // E: the frame header
    char head[a_VMDVR_VideoFrameHeader::size];
    if (!cachedread(p, sizeof head, head, limit)) {
        report(QStringLiteral("readnextframe [E]"), readerror());
        freadpos = p;
        return false;
    }
    const QByteArray h = QByteArray::fromRawData(head, sizeof head);
    frame.frameposition = std::uint64_t(p);
    // The header's fields; false (the read ended) when its length cannot be a frame's.
    const auto takeheader = [&] {
        frame.frameserialno = le16(h, 0);
        frame.framelength = le32(h, 2);
        frame.frametype = std::uint8_t(u8at(h, 6));
        frame.frametimemark = le64(h, 7);
        frame.originalframetimemark = frame.frametimemark;
        frame.MSDNTime = MSDN_2_date(std::int64_t(frame.frametimemark), false);
        // F: a frame larger than any frame can be is damage, not data still to come
        if (frame.framelength > videomaxframelength) {
            report(QStringLiteral("readnextframe [F]"),
                   QStringLiteral("frame length %1 at position %2 exceeds the limit").arg(frame.framelength).arg(p));
            frame.errorcode = 18;
            feof = true;
            freadpos = p;
            return false;
        }
        return true;
    };
    if (!takeheader())
        return false;
    // G: a frame still being written is read once it is whole
    const qint64 datapos = p + a_VMDVR_VideoFrameHeader::size;
    if (limit - datapos < qint64(frame.framelength)) {
        // Not whole as far as the file was known: the read-ahead may hold the
        // first bytes of a write that failed and was cut back, with another
        // frame written there since, so the header is read again from the file.
        fcache.resize(0);
        fknownsize = ffile->size();
        limit = limitof(fknownsize);
        if (limit - p < a_VMDVR_VideoFrameHeader::size || !cachedread(p, sizeof head, head, limit)) {
            if (CheckForEOF)
                feof = true;
            freadpos = p;
            return false;
        }
        if (!takeheader())
            return false;
    }
    if (limit - datapos < qint64(frame.framelength)) {
        // What the read-ahead holds of it is read again with the rest.
        fcache.resize(0);
        if (CheckForEOF)
            feof = true;
        freadpos = p;
        return false;
    }
    // H: the data, unless the reader passes the frame over: then the read
    // position steps past it (the read-ahead may hold its first bytes, the
    // rest of a large frame is never read)
    if (passover && passover(frame)) {
        freadpos = datapos + qint64(frame.framelength);
        frame.frameendposition = std::uint64_t(freadpos);
        frame.dataskipped = true;
        frame.valid = true;
        return true;
    }
    if (!cachedbytes(datapos, frame.framelength, data, limit)) {
        report(QStringLiteral("readnextframe [H]"), readerror());
        data.clear();
        frame.errorcode = 18;
        feof = true;
        freadpos = p;
        return false;
    }
    // I: done
    frame.framedata->seek(0);
    freadpos = datapos + qint64(frame.framelength);
    frame.frameendposition = std::uint64_t(freadpos);
    frame.valid = true;
    return true;
}

QByteArray zqvideostreamfileobject::readindex()
{
    if (fstopping || !ffile || !ffile->isOpen())
        return {};
    settle();
    const qint64 size = ffile->size();
    const std::uint64_t at = fdataheader.indexposition;
    if (at == 0 || at > std::uint64_t(size))
        return {};
    const qint64 keep = ffile->pos();
    ffile->seek(qint64(at));
    const QByteArray b = ffile->read(size - qint64(at));
    ffile->seek(keep);
    return b;
}

bool zqvideostreamfileobject::indexfollows(qint64 at, qint64 end)
{
    // Entries of a whole number, each the position of a frame before at, never going back.
    if ((end - at) % 8 != 0)
        return false;
    std::uint64_t previous = fdatastart;
    QByteArray chunk;
    for (qint64 from = at; from < end; from += chunk.size()) {
        chunk.resize(qsizetype(std::min<qint64>(kCopyChunk, end - from)));
        if (readat(ffile->handle(), from, chunk.data(), chunk.size()) != chunk.size())
            return false;
        for (qsizetype i = 0; i + 8 <= chunk.size(); i += 8) {
            const std::uint64_t entry = le64(chunk, i);
            if (entry < previous || entry >= std::uint64_t(at))
                return false;
            previous = entry;
        }
    }
    return true;
}

bool zqvideostreamfileobject::framefollows(qint64 at, qint64 size, const std::uint64_t* previousmark)
{
    // The bytes at an index position read as a frame header only by chance:
    // index entries give frames without data, or with a time mark near 1970.
    char head[a_VMDVR_VideoFrameHeader::size];
    if (size - at < qint64(sizeof head) || readat(ffile->handle(), at, head, sizeof head) != qint64(sizeof head))
        return false;
    const QByteArray h = QByteArray::fromRawData(head, sizeof head);
    const std::uint32_t length = le32(h, 2);
    const std::uint8_t type = std::uint8_t(u8at(h, 6));
    const std::uint64_t seconds = le64(h, 7) >> 32;
    if (length == 0 || length > videomaxframelength || qint64(length) > size - at - qint64(sizeof head)
        || type > vvdtunknown)
        return false;
    if (!previousmark)
        return true;
    const std::uint64_t before = *previousmark >> 32;
    return (seconds > before ? seconds - before : before - seconds) <= 86400;
}

bool zqvideostreamfileobject::reindexfile(QString* outcome)
{
    Close();
    const auto tell = [outcome](const QString& text) {
        if (outcome)
            *outcome = text;
    };
    tell(QString());
    bool result = false;
    ffile = std::make_unique<QFile>(filepath());
    if (!ffile->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        report(QStringLiteral("reindexfile"), ffile->errorString());
        tell(QStringLiteral("Unable to Open Video File"));
        Close();
        return false;
    }
    factive = true;
    if (!readfileheader()) {
        report(QStringLiteral("reindexfile"), QStringLiteral("invalid header in ") + FileName);
        tell(QStringLiteral("Not an Velmora Video File"));
        Close();
        return false;
    }
    // The frames end at the index position only when they end exactly there
    // and no frame follows; an index position that is wrong (at a frame,
    // inside one, beyond the file) is no guide, and the frames are read to
    // the last whole one of the file.
    const qint64 size = ffile->size();
    if (fdataheader.indexposition > std::uint64_t(size) || fdataheader.indexposition < fdatastart)
        fdataheader.indexposition = 0;
    gotostart();
    avideoindexrule rule;
    QByteArray index;
    zqvideofileframe frame;
    std::uint64_t lastmark = 0;
    bool video = false, any = false;
    aMSDNDateStructure last;
    // Past a wrong index position the old index may still lie after the
    // frames: each frame there is judged before it is read.
    bool judged = false;
    for (;;) {
        while ((!judged || framefollows(filepos(), size, any ? &lastmark : nullptr)) && readnextframe(frame)) {
            if (isvideoframetype(frame.frametype)) {
                if (!video)
                    fdataheader.starttime = frame.MSDNTime;
                video = true;
                rule.addframe(frame.frametype, frame.frametimemark, frame.frameposition, index);
            }
            last = frame.MSDNTime;
            lastmark = frame.frametimemark;
            any = true;
        }
        const qint64 stop = filepos();
        if (fdataheader.indexposition == 0 || frame.errorcode != 0
            || (stop == qint64(fdataheader.indexposition) && !framefollows(stop, size, any ? &lastmark : nullptr)))
            break;
        fdataheader.indexposition = 0; // read on to the end of the file
        judged = true;
    }
    const qint64 dataend = fdataheader.indexposition != 0 ? qint64(fdataheader.indexposition) : size;
    if (!video) {
        tell(QStringLiteral("No Video Found in File"));
    } else {
        // After the last whole frame: the new index goes here, and what the
        // file held beyond (a damaged or half-written frame, the old index)
        // would be read back as index entries, so the file ends after it.
        settle();
        const qint64 at = ffile->pos();
        fdataheader.endtime = last;
        fdataheader.indexposition = std::uint64_t(at);
        result = writedataheader() && ffile->seek(at) && writedata(index);
        if (result) {
            fknownsize = 0;
            fwrittensize = -1;
            result = ffile->resize(at + index.size());
        }
        if (!result) {
            report(QStringLiteral("reindexfile"), ffile->errorString());
            tell(QStringLiteral("Unable to Write Video File Index : ") + ffile->errorString());
        } else if (at < dataend && !indexfollows(at, dataend)) {
            report(QStringLiteral("reindexfile"),
                   QStringLiteral("%1 bytes at position %2 of %3 are no whole frame").arg(dataend - at).arg(at).arg(FileName));
            tell(QStringLiteral("Video File Damaged : the video up to %1 is kept, the %2 bytes after it could not "
                                "be read and were removed")
                     .arg(TDateTimeToDateTime(last.Date).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                     .arg(dataend - at));
        }
    }
    Close();
    return result;
}

// ---------------------------------------------------------------- saved copies

bool addvideofileindex(const QString& folder, const QString& filename, const avideoerrorwrite& errorproc)
{
    const QString dir = trimfolder(folder);
    const QString indexname = QFileInfo(filename).completeBaseName() + QStringLiteral(".vfi");
    const QString indexpath = dir + QLatin1Char('/') + indexname;
    if (QFile::exists(indexpath))
        QFile::remove(indexpath);
    bool result = false;
    if (QFileInfo(dir + QLatin1Char('/') + filename).isFile()) {
        zqvideostreamfileobject file(errorproc, dir);
        file.DeleteOnDestroy = false;
        if (file.Openfile(filename, true)) {
            file.gotostart();
            file.setDataIndexPosition(file.BufferSize());
            QFile temp(indexpath);
            if (temp.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
                avideoindexrule rule;
                QByteArray entries;
                zqvideofileframe frame;
                bool first = true;
                // Every write counts: an index cut short by a full disk would
                // leave a copy that looks whole and is not.
                bool written = true;
                while (file.readnextframe(frame)) {
                    if (!isvideoframetype(frame.frametype))
                        continue;
                    if (first)
                        file.setDataStartTime(frame.MSDNTime);
                    first = false;
                    file.setDataEndTime(frame.MSDNTime);
                    rule.addframe(frame.frametype, frame.frametimemark, frame.frameposition, entries);
                    if (entries.size() >= kCopyChunk) {
                        written = written && temp.write(entries) == entries.size();
                        entries.clear();
                    }
                }
                written = written && temp.write(entries) == entries.size() && temp.flush() && temp.seek(0);
                if (!written && errorproc)
                    errorproc(QStringLiteral("addvideofileindex : ") + temp.errorString(), nullptr);
                if (written && file.writedataheader()) {
                    file.gotoposition(file.BufferSize());
                    result = file.writedata(temp);
                }
                temp.close();
            } else if (errorproc) {
                errorproc(QStringLiteral("addvideofileindex : ") + temp.errorString(), nullptr);
            }
            file.Close();
        }
    }
    QFile::remove(indexpath);
    return result;
}
