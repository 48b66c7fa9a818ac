// Preparing the page text: placeholders, blank lines, failures, the key kept
// out of the debug log.

#include "webmap/googlemapfunc.h"

#include "platform/debuglog/debuglog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The helper returns void because ASSERT_TRUE needs that, and a failure leaves the helper but not
// the test that called it. The file is closed, and so flushed, when f goes out of scope.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(loadgooglehtml, fillsplaceholdersanddropsblanklines)
{
    QTemporaryDir dir;
    // The space in the folder name checks that the path enters the page as it is, without
    // percent-encoding.
    const QString folder = dir.path() + "/Map s/Google";
    QDir().mkpath(folder);
    const QString file = folder + "/googlemap.htm";
    write(file, "<html>\n   \n\nsrc=\"k=<<key>>&v=1&key=<<key>>\"\r\n\t\n<base href=\"<<folder>>\">\n last <<key>>");

    const QByteArray base = (folder + "/").toUtf8();
    // Outside developer mode the empty line and the line of spaces go, while the line holding a
    // tab stays. In both modes CR LF becomes LF, indentation is kept and the last line gains a
    // newline.
    struct { bool developer; QByteArray expected; } cases[] = {
        {false, "<html>\nsrc=\"k=AbC9&v=1&key=AbC9\"\n\t\n<base href=\"" + base + "\">\n last AbC9\n"},
        {true, "<html>\n   \n\nsrc=\"k=AbC9&v=1&key=AbC9\"\n\t\n<base href=\"" + base + "\">\n last AbC9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.developer);
        QStringList errors;
        tmapbrowserpool pool(nullptr, [&](const QString& t) { errors << t; });
        pool.setGoogleAPIKey("AbC9");
        pool.setisDeveloper(c.developer);
        // Set last, so that the key and the mode are already there when the text is built.
        pool.setGoogleMapFile(file);
        EXPECT_EQ(pool.HTMLBytes(), c.expected);
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST(loadgooglehtml, unreadablefilekeepsthepreviouspage)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/googlemap.htm";
    write(file, "one <<key>>\n");
    QStringList errors;
    tmapbrowserpool pool(nullptr, [&](const QString& t) { errors << t; });
    pool.setGoogleAPIKey("SECRETKEY");
    pool.setGoogleMapFile(file);
    ASSERT_EQ(pool.HTMLBytes(), QByteArray("one SECRETKEY\n"));

    // The failed read is reported once through the error callback, and the text built from the
    // earlier file stays in use.
    pool.setGoogleMapFile(dir.path() + "/missing.htm");
    EXPECT_EQ(pool.HTMLBytes(), QByteArray("one SECRETKEY\n"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("tmapbrowserpool loadgooglehtml : ")) << errors[0].toStdString();
}

TEST(loadgooglehtml, keyneverreachesthedebuglog)
{
    QStringList lines;
    vo::debuglog::setEnabled(true);
    // The log sink and the pool's error callback feed the same list, so the key would be caught on
    // either way out.
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) { lines << e.title + " " + e.details; });
    tmapbrowserpool pool(nullptr, [&](const QString& t) { lines << t; });
    pool.setGoogleAPIKey("SECRETKEY");
    pool.browserConsoleMessage("Uncaught error at https://x/js?key=SECRETKEY");
    pool.browserLoadError("failed https://x/js?key=SECRETKEY&v=3");
    // Taken out before the checks because the sink refers to the local list and a failed ASSERT
    // leaves the test at once.
    vo::debuglog::setExtraSink({});
    ASSERT_EQ(lines.size(), 2);
    for (const QString& l : lines)
        EXPECT_FALSE(l.contains("SECRETKEY")) << l.toStdString();
    // Shows that the message was logged with the key removed, not dropped altogether.
    EXPECT_TRUE(lines[0].startsWith("---->>> browserConsoleMessage = "));
}

TEST(loadgooglehtml, afreshmapfolderreceivesthepagefilesbeforetheload)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Maps/Google";
    QDir().mkpath(folder);
    // A file the operator's folder already holds is kept as it is.
    write(folder + "/markerwithlabel.js", "kept");
    QStringList errors;
    tmapbrowserpool pool(nullptr, [&](const QString& t) { errors << t; });
    // The folder holds no page yet, so naming the file has to bring in the page and its scripts
    // before reading it, without an error.
    pool.setGoogleMapFile(folder + "/googlemap.htm");
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/googlemap.htm"));
    EXPECT_TRUE(QFile::exists(folder + "/markerclusterer.js"));
    EXPECT_TRUE(pool.HTMLBytes().contains("<html")) << pool.HTMLBytes().left(200).toStdString();
    QFile kept(folder + "/markerwithlabel.js");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The short text written above must survive, which shows that the copying passes over files
    // already there.
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}
