#pragma once
// The program's own video file ".vvf": magic, version and data start, a file
// header naming asset, organisation, unit and channel, a data header with the
// time span and the index position, the frames (15-byte header, then data) and
// a per-second index at the end. zqvideostreamfileobject creates, opens,
// writes, reads, seeks and re-indexes one such file; avideoindexrule is the
// one rule by which every index is built.

#include "video/engine/videofunc_protocol.h"

#include "foundation/strfunc_dates.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QFile;
class QIODevice;
class zqvideofileframe;
struct a_VMDVR_VideoFrameHeader;

inline constexpr char videostreammagic[] = "VelmoraVideo"; // 12 characters, no terminator
inline constexpr std::uint8_t videostreamversion = 4;
inline constexpr int videostreamheaderstartposition = 15;
inline constexpr int videostreamfileheadersize = 100;
inline constexpr int videostreamdataheadersize = 40;
inline constexpr int videostreamdatastart = 155;
// An index never covers more than this many seconds: a time mark years ahead
// in a damaged file would otherwise ask for gigabytes of entries.
inline constexpr std::uint64_t videomaxindexentries = 31ull * 86400ull;
// A video frame more than this many seconds past the index mark is taken on
// trust only once the next video frame is no earlier than it.
inline constexpr std::uint64_t videoindexmaxstep = 5;
// A gap longer than this is a recorder's clock set, not a pause of its video:
// it takes one entry, not a day's worth.
inline constexpr std::uint64_t videoindexmaxgap = 86400;

struct zqvideostreamfileheader
{
    std::uint32_t assetid = 0;
    QString unitid;    // up to 20 characters
    QString assetname; // up to 30
    std::uint32_t orgid = 0;
    QString orgname;   // up to 30
    std::uint32_t capturedate = 0;    // packed GMT date-time of creation
    std::uint8_t videochannel = 0;
    std::uint32_t videostarttime = 0; // packed date-time of the requested start
};

struct zqvideostreamdataheader
{
    aMSDNDateStructure starttime;
    aMSDNDateStructure endtime;
    std::uint64_t indexposition = 0;
};

// The stored forms, field by field (100 and 40 bytes).
QByteArray videofileheaderbytes(const zqvideostreamfileheader& header);
zqvideostreamfileheader readvideofileheaderbytes(const QByteArray& bytes);
QByteArray videodataheaderbytes(const zqvideostreamdataheader& header);
zqvideostreamdataheader readvideodataheaderbytes(const QByteArray& bytes);
// An aMSDNDateStructure as stored: the date-time double, the milliseconds, 4 zero bytes.
QByteArray msdndatebytes(const aMSDNDateStructure& date);
aMSDNDateStructure readmsdndatebytes(const QByteArray& bytes, qsizetype offset);

// The index rule: only video frames count; the first sets the mark (whole
// seconds) and writes nothing; each later one n >= 1 whole seconds after the
// mark writes its position n times and moves the mark. Seconds are counted
// between time marks, so the rule holds for times before 2000 as well.
// A frame more than videoindexmaxstep seconds past the mark is held back: the
// next video frame earlier than it shows its time mark damaged (it then adds
// no entries, and the seconds after the mark keep theirs); one no earlier
// shows a real gap, which the held frame then fills.
class avideoindexrule
{
public:
    // Applies the rule to one frame; entries go to out as 8-byte little-endian
    // positions. Frames that are not video are ignored.
    void addframe(std::uint8_t frametype, std::uint64_t timemark, std::uint64_t position, QByteArray& out);
    bool started() const { return fstarted; }
    std::uint64_t entries() const { return fentries; }
    void reset();

private:
    void advance(std::uint64_t seconds, std::uint64_t position, QByteArray& out);
    void take(std::uint64_t seconds, std::uint64_t position, QByteArray& out);

    bool fstarted = false;
    std::uint64_t fmark = 0; // seconds since 1970 of the mark
    std::uint64_t fentries = 0;
    bool fheld = false;      // a frame far past the mark waits for the next
    std::uint64_t fheldseconds = 0, fheldposition = 0;
};

bool isvideoframetype(std::uint8_t frametype);

// Judges a frame on its header alone (the data not yet read): true when its
// reader will pass it over, so that its data need not be read.
using avideoframepassover = std::function<bool(const zqvideofileframe& header)>;

class zqvideostreamfileobject
{
public:
    zqvideostreamfileobject(avideoerrorwrite perrorproc, const QString& pstorefolder);
    ~zqvideostreamfileobject();
    zqvideostreamfileobject(const zqvideostreamfileobject&) = delete;
    zqvideostreamfileobject& operator=(const zqvideostreamfileobject&) = delete;

    // Written into the file header by CreateFile.
    QString FileName; // without folder
    QString AssetName;
    QString Organisation;
    std::uint32_t AssetID = 0;
    QString UnitID;
    std::uint32_t Orgid = 0;
    std::uint8_t AVChannel = 0;
    std::uint32_t VideoTime = 0;
    bool DeleteOnDestroy = true;
    bool MustValidateFile = false;
    bool CheckForEOF = false;
    // The GMT clock of CreateFile; empty: the system clock.
    avideoclock gmtclock;

    std::uint8_t Version() const { return fversion; }
    bool ValidHeader() const { return fvalidheader; }
    bool Active() const { return factive; }
    const zqvideostreamfileheader& Header() const { return fheader; }
    const zqvideostreamdataheader& DataHeader() const { return fdataheader; }
    bool Eof() const { return feof; }
    std::uint16_t DataStart() const { return fdatastart; }
    std::uint64_t BufferSize();
    std::uint64_t ReadPosition();
    bool AtStartOfBuffer();
    void setDataStartTime(const aMSDNDateStructure& t) { fdataheader.starttime = t; }
    void setDataEndTime(const aMSDNDateStructure& t) { fdataheader.endtime = t; }
    void setDataIndexPosition(std::uint64_t p) { fdataheader.indexposition = p; }
    QString storefolder() const { return fstorefolder; }
    QString filepath() const;

    bool CreateFile();
    bool Openfile(const QString& pfilename, bool preadwrite);
    void Close();
    bool readfileheader();
    bool writedataheader();
    bool resetfiledata();
    bool writeheader(const a_VMDVR_VideoFrameHeader& header);
    bool writedata(QIODevice& stream);
    bool writedata(QIODevice& stream, qint64 writelen);
    bool writedata(const QByteArray& bytes);
    // The same, but a refusal is not reported: the caller goes on in parts.
    bool trywritedata(const QByteArray& bytes);
    // The parts one after the other as one record, in one write, without
    // joining them first; the second does not report a refusal.
    bool writedata(std::span<const QByteArrayView> parts);
    bool trywritedata(std::span<const QByteArrayView> parts);
    void gotostart();
    void gotoposition(std::uint64_t pposition);
    // A frame that passover (if given) refuses is returned valid with its data
    // stepped over unread (dataskipped set, framedata empty); it is refused
    // only once it is whole in the file, like any frame read.
    bool readnextframe(zqvideofileframe& frameobject, const avideoframepassover& passover = {});
    // Bytes frame reads took from the file since this object was made, the
    // read-ahead included.
    std::uint64_t FrameBytesRead() const { return fbytesread.load(); }
    // The index bytes (index position to the end of the file); empty when the
    // index position is 0 or beyond the file.
    QByteArray readindex();
    // Rebuilds the index from the frames, read to the last whole one; the
    // file ends after the new index. outcome: why it failed, or, when the
    // file ended in bytes that are no whole frame (which are removed), that
    // it did; empty otherwise.
    bool reindexfile(QString* outcome = nullptr);
    // Makes every write and read return at once (set first when the owner stops).
    void setstopping() { fstopping = true; }

private:
    void report(const QString& step, const QString& message, const std::exception* e = nullptr) const;
    bool validatefile();
    // A whole frame with data starts at at (before size), its time within a
    // day of previousmark when one is given.
    bool framefollows(qint64 at, qint64 size, const std::uint64_t* previousmark);
    // The bytes from at to end are an index of the frames before at.
    bool indexfollows(qint64 at, qint64 end);
    // All of size bytes or none of them: a short write (a full disk, a size
    // limit) is cut back, so the file still ends on a whole record.
    // quiet: a refusal is neither reported nor counted as the run's failure.
    bool writeall(const char* data, qint64 size, const char* step, bool quiet = false);
    // The same for the parts of one record, written with one system call
    // where the file takes them so (unbuffered, no more parts than one call
    // takes), else joined first.
    bool writeparts(std::span<const QByteArrayView> parts, const char* step, bool quiet);
    // What writeall and writeparts do after a write of size bytes at at, of
    // which wrote went in (-1: an error, told as failure, else as the file
    // tells it); true when all did.
    bool written(qint64 at, qint64 sizebefore, qint64 size, qint64 wrote, int err, const char* step, bool quiet,
                 const QString& failure = QString());
    TDateTime clocknow() const;
    // n bytes at the file position at (before limit) into dst, through the read-ahead.
    bool cachedread(qint64 at, qint64 n, char* dst, qint64 limit);
    // The same as into's bytes, shared with the read-ahead where they lie in it.
    bool cachedbytes(qint64 at, qint64 n, QByteArray& into, qint64 limit);
    // Reads ahead from at (n bytes at least, up to limit); false when fewer come.
    bool fillcache(qint64 at, qint64 n, qint64 limit);
    // The position of the next read or write. Frame reads move only freadpos (a
    // seek per frame costs a system call); every other use of the file first
    // settles the file's own position on it.
    qint64 filepos() const;
    void settle();

    avideoerrorwrite ferrorproc;
    QString fstorefolder;
    std::unique_ptr<QFile> ffile;
    bool factive = false;
    bool fvalidheader = false;
    bool feof = false;
    bool fstopping = false;
    // Writes are failing (a full disk): only the first failure of a run is reported.
    bool fwritefailing = false;
    std::uint8_t fversion = 0;
    std::uint16_t fdatastart = videostreamdatastart;
    qint64 fknownsize = 0; // the file's size when last asked; 0: ask again
    // The file's size after this object's own last write, which only its
    // writes change; -1: ask the file. A stream's buffer takes a write per
    // frame, and asking the file its size twice for each costs system calls.
    qint64 fwrittensize = -1;
    QByteArray fcache;     // read-ahead: bytes of the file from fcachestart
    qint64 fcachestart = 0;
    qint64 freadpos = -1; // >= 0: the position, the file's own one lags behind
    std::atomic<std::uint64_t> fbytesread{0};
    zqvideostreamfileheader fheader;
    zqvideostreamdataheader fdataheader;
};

// The 15 stored bytes of a frame header, appended to b.
void appendvideoframeheader(QByteArray& b, const a_VMDVR_VideoFrameHeader& h);

// Indexes a saved copy of a stream buffer (folder, name) through its temporary
// ".vfi" index: start time of the first video frame, end time of the last,
// the index appended at the end. False when the file is missing or does not open.
bool addvideofileindex(const QString& folder, const QString& filename, const avideoerrorwrite& errorproc);
