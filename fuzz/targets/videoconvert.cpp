// The converters of foreign video files: the first input byte picks the older
// generation's converter, the server file's or the audio extraction; the rest
// is the source file, converted into a temporary folder.
// Checks:
// - no fault;
// - a file that is refused leaves no output (older generation), the headers
//   and its other frames (a server file without video) or the headers only
//   (audio extraction without audio);
// - every written file is a valid own file whose frames lie inside it, and a
//   video output's index lies at its end.
#include "fuzzcheck.h"

#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_file.h"

#include "data/videofileframe.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int which = data[0] % 3;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    QTemporaryDir dir(fuzz::scratchTemplate());
    if (!dir.isValid())
        return 0;
    const QString source = dir.filePath(QStringLiteral("src.bin"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 0;
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QString error;
    QString result;
    if (which == 0)
        result = convertGen3Videofile(source, out, error, {});
    else if (which == 1)
        result = convertServerVideofile(source, out, error, {});
    else
        result = extractaudiofromServerVideofile(source, out, error, {});
    const QStringList written = QDir(out).entryList(QDir::Files);
    if (result.isEmpty()) {
        FUZZ_CHECK(written.size() <= 1, "at most one output");
        FUZZ_CHECK(which != 0 || written.isEmpty(), "an older-generation file without video leaves no output");
        if (!written.isEmpty()) {
            // A server file without video (or audio) keeps what was written: the
            // headers, and for the converter its other frames.
            QFile f(QDir(out).filePath(written[0]));
            FUZZ_CHECK(f.open(QIODevice::ReadOnly) && f.size() >= 155 && f.read(12) == "VelmoraVideo",
                       "a refused file leaves the headers");
            FUZZ_CHECK(which != 2 || f.size() == 155, "audio extraction without audio leaves headers only");
        }
        return 0;
    }
    FUZZ_CHECK(error.isEmpty(), "a result comes without an error");
    FUZZ_CHECK(written.size() == 1, "one output");
    const QFileInfo info(result);
    zqvideostreamfileobject file({}, info.absolutePath());
    file.DeleteOnDestroy = false;
    file.MustValidateFile = true;
    FUZZ_CHECK(file.Openfile(info.fileName(), false), "the output is a valid own file");
    const qint64 filesize = info.size();
    zqvideofileframe frame;
    int frames = 0;
    while (file.readnextframe(frame)) {
        FUZZ_CHECK(frame.frameendposition <= std::uint64_t(filesize), "frames lie inside the output");
        ++frames;
    }
    FUZZ_CHECK(frames > 0, "a result holds frames");
    const std::uint64_t at = file.DataHeader().indexposition;
    if (which != 2)
        FUZZ_CHECK(file.ReadPosition() == at, "the index follows the frames");
    return 0;
}
