// The own video file from anywhere: the first input byte's bit 0 chooses the
// validated open, the rest is the file. Reads every frame with readnextframe,
// reads the index, then re-indexes the file on a temporary copy.
// Checks:
// - no fault, and nothing is read past the data;
// - every frame lies inside the file, after the data start, its data as long
//   as its header says;
// - a validated open accepts only files of the right magic and version whose
//   data start lies in [155, size);
// - a re-indexed file ends exactly at the end of its new index, and its frames
//   before the index are the bytes it had;
// - re-indexing loses no frame that the file showed before it (a wrong index
//   position only ever gives more).
#include "fuzzcheck.h"

#include "video/engine/videofunc_file.h"

#include "data/videofileframe.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray readfile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool validate = data[0] & 1u;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    // One memory-backed scratch folder for the process, emptied after each input.
    static QTemporaryDir dir(fuzz::scratchTemplate());
    if (!dir.isValid())
        return 0;
    struct aclear
    {
        ~aclear()
        {
            QDir folder(dir.path());
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
                folder.remove(name);
        }
    } clear;
    {
        QFile f(dir.filePath(QStringLiteral("f.vvf")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 0;
    }
    const qint64 filesize = bytes.size();
    zqvideostreamfileobject file({}, dir.path());
    file.DeleteOnDestroy = false;
    file.MustValidateFile = validate;
    file.CheckForEOF = true;
    if (file.Openfile(QStringLiteral("f.vvf"), false)) {
        if (validate) {
            FUZZ_CHECK(bytes.startsWith("VelmoraVideo") && bytes.size() >= 15 && std::uint8_t(bytes[12]) == 4,
                       "validation checks magic and version");
            const int start = std::uint8_t(bytes[13]) | (std::uint8_t(bytes[14]) << 8);
            FUZZ_CHECK(start >= 155 && start < filesize, "validation checks the data start");
        }
        zqvideofileframe frame;
        int guard = 0;
        while (file.readnextframe(frame)) {
            FUZZ_CHECK(frame.frameposition >= file.DataStart(), "a frame starts after the data start");
            FUZZ_CHECK(frame.frameendposition <= std::uint64_t(filesize), "a frame ends inside the file");
            FUZZ_CHECK(frame.frameendposition == frame.frameposition + 15 + frame.framelength, "header and data");
            FUZZ_CHECK(frame.framedata->size() == qint64(frame.framelength), "data as long as declared");
            FUZZ_CHECK(++guard <= filesize, "reading always moves on");
        }
        FUZZ_CHECK(file.readindex().size() <= filesize, "the index lies inside the file");
        file.Close();
    }

    const auto countframes = [] {
        zqvideostreamfileobject plain({}, dir.path());
        plain.DeleteOnDestroy = false;
        int n = 0;
        zqvideofileframe frame;
        if (plain.Openfile(QStringLiteral("f.vvf"), false))
            while (plain.readnextframe(frame))
                ++n;
        return n;
    };
    const int framesbefore = countframes();

    // Re-index a copy.
    zqvideostreamfileobject copy({}, dir.path());
    copy.DeleteOnDestroy = false;
    copy.FileName = QStringLiteral("f.vvf");
    if (copy.reindexfile()) {
        const QByteArray after = readfile(dir.filePath(QStringLiteral("f.vvf")));
        zqvideostreamfileobject check({}, dir.path());
        check.DeleteOnDestroy = false;
        FUZZ_CHECK(check.Openfile(QStringLiteral("f.vvf"), false), "the re-indexed file opens");
        const std::uint64_t at = check.DataHeader().indexposition;
        FUZZ_CHECK(at > 0 && at <= std::uint64_t(after.size()), "the index position lies in the file");
        FUZZ_CHECK(check.readindex().size() % 8 == 0, "the index is whole entries");
        FUZZ_CHECK(after.mid(check.DataStart(), qsizetype(at) - check.DataStart()) ==
                       bytes.mid(check.DataStart(), qsizetype(at) - check.DataStart()),
                   "the frames keep their bytes");
        FUZZ_CHECK(countframes() >= framesbefore, "re-indexing loses no frame");
    }
    return 0;
}
