/*
 * Checks the ini file class down to the exact bytes on disk. Each test works in its own temporary
 * folder, where a file is either seeded with writeAll or created by the class's first write.
 * Values are read back through the class, often through a new IniFile on the same name, which
 * shows that a write reached the disk and not just the object's memory. Section and key names
 * match without regard to case, and a write keeps the order of the lines it doesn't concern but
 * ends them all with CRLF.
 */
#include "platform/ini/inifile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using vo::ini::IniFile;

namespace {
QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper; the calling
// test is marked as failed but runs on.
void writeAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(IniFile, ReadsRawValuesAndKeepsOrderWithoutCase)
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath("s.ini");
    // The seed mixes CRLF and LF line ends. A line is split at its first equals sign, so
    // Orginisation=A=B reads as A=B, and quotes and semicolons inside a value are kept.
    writeAll(name, "[Login]\r\nUser=\"quoted\" stays ; as is\r\nOrginisation=A=B\r\n\r\n[Logins]\r\n"
                     "login-0=<P-1>u</P-1>\r\nlogin-1=\r\n[Maps]\nExtentLeft=12.5\nMapType=$1F\nSilent=0\nBad=x\n");
    IniFile ini(name);
    EXPECT_EQ(ini.ReadString("login", "USER", "d"), QString("\"quoted\" stays ; as is"));
    EXPECT_EQ(ini.ReadString("Login", "Orginisation", "d"), QString("A=B"));
    EXPECT_EQ(ini.ReadString("Login", "none", "dflt"), QString("dflt"));
    // The whole lines come back, including a key with an empty value.
    EXPECT_EQ(ini.ReadSectionValues("Logins"), QStringList({"login-0=<P-1>u</P-1>", "login-1="}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Login", "Logins", "Maps"}));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Maps", "ExtentLeft", 0), 12.5);
    // A leading dollar sign marks hexadecimal: $1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(ini.ReadInteger("Maps", "MapType", 0), 31);
    EXPECT_FALSE(ini.ReadBool("Maps", "Silent", true));
    EXPECT_TRUE(ini.ReadBool("Maps", "Bad", true));  // not a number: the default
    EXPECT_EQ(ini.ReadInteger("Maps", "Bad", 7), 7);
    EXPECT_TRUE(ini.ValueExists("logins", "LOGIN-1"));
    EXPECT_FALSE(ini.SectionExists("Debug"));

    // Reading a file that doesn't exist gives the defaults and must not create it.
    IniFile missing(tmp.filePath("none.ini"));
    EXPECT_EQ(missing.ReadString("a", "b", "def"), QString("def"));
    EXPECT_FALSE(QFile::exists(tmp.filePath("none.ini")));
}

TEST(IniFile, WritesGoToDiskInPlaceAndOtherWritersSurvive)
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath("s.ini");
    // The file that this object creates with the flag set must be open to its owner alone, as the
    // 0600 check below shows.
    IniFile a(name, true);
    ASSERT_TRUE(a.WriteString("Login", "User", "Ann"));
    ASSERT_TRUE(a.WriteBool("Alarms", "Soundactive", true));
    ASSERT_TRUE(a.WriteFloat("Maps", "ExtentTop", -33.25));
    ASSERT_TRUE(a.WriteString("Login", "user", "Bob"));  // same key, other case
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    IniFile b(name);  // a second writer of another group
    ASSERT_TRUE(b.WriteInteger("Local", "MonitorNo", 2));
    // Object a was opened before b wrote [Local], so it has to take in the file's current state
    // before writing, or that section would be lost. The line break becomes a space, since a value
    // has to stay on one line.
    ASSERT_TRUE(a.WriteString("Connection", "BindIP", "line\nbreak"));
    // The second write to the key replaced Ann with Bob and kept the first spelling, User.
    // Sections stand in the order in which they were first written.
    EXPECT_EQ(readAll(name), QByteArray("[Login]\r\nUser=Bob\r\n\r\n[Alarms]\r\nSoundactive=1\r\n\r\n"
                                        "[Maps]\r\nExtentTop=-33.25\r\n\r\n[Local]\r\nMonitorNo=2\r\n\r\n"
                                        "[Connection]\r\nBindIP=line break\r\n\r\n"));
    // Deleting a section's last key leaves its header, so Maps still exists below.
    ASSERT_TRUE(a.DeleteKey("Maps", "ExtentTop"));
    ASSERT_TRUE(a.EraseSection("login"));
    IniFile c(name);
    EXPECT_FALSE(c.SectionExists("Login"));
    EXPECT_TRUE(c.SectionExists("Maps"));
    EXPECT_FALSE(c.ValueExists("Maps", "ExtentTop"));
    EXPECT_EQ(c.ReadInteger("Local", "MonitorNo", 0), 2);

    IniFile bad(tmp.filePath("no/such/folder/s.ini"));
    EXPECT_FALSE(bad.WriteString("a", "b", "c"));
    EXPECT_FALSE(bad.error().isEmpty());
}

TEST(IniFile, Windows1252TextSurvives)
{
    QTemporaryDir tmp;
    IniFile a(tmp.filePath("s.ini"));
    ASSERT_TRUE(a.WriteString("Login", "Orginisation", QString::fromUtf8("Café €")));
    // In Windows-1252 each of the two special characters is one byte, E9 and 80, where UTF-8 would
    // take two and three.
    EXPECT_EQ(readAll(tmp.filePath("s.ini")), QByteArray("[Login]\r\nOrginisation=Caf\xE9 \x80\r\n\r\n"));
    EXPECT_EQ(IniFile(tmp.filePath("s.ini")).ReadString("Login", "Orginisation", ""), QString::fromUtf8("Café €"));
}

// A file written by an editor: a UTF-8 byte-order mark, a comment, blank lines and
// lines before the first section. Writes change only the lines of what is written.
TEST(IniFile, KeepsTheLinesItDoesNotUse)
{
    QTemporaryDir tmp;
    const QString name = tmp.filePath("s.ini");
    // The first header directly follows the byte-order mark, so Login is found only if the mark is
    // skipped.
    writeAll(name, "\xEF\xBB\xBF[Login]\r\nUser=anna\r\n; the hub of the test site\r\n\r\n"
                     "[Connection]\r\nHostName=hub\r\n");
    IniFile ini(name);
    EXPECT_EQ(ini.ReadString("Login", "User", "d"), QString("anna"));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Login", "Connection"}));
    ASSERT_TRUE(ini.WriteInteger("Local", "MonitorNo", 1));
    EXPECT_EQ(readAll(name), QByteArray("\xEF\xBB\xBF[Login]\r\nUser=anna\r\n; the hub of the test site\r\n\r\n"
                                        "[Connection]\r\nHostName=hub\r\n\r\n[Local]\r\nMonitorNo=1\r\n\r\n"));
    // After a byte-order mark the text is UTF-8.
    ASSERT_TRUE(ini.WriteString("Login", "Orginisation", QString::fromUtf8("Caf\xC3\xA9")));
    EXPECT_EQ(IniFile(name).ReadString("Login", "Orginisation", ""), QString::fromUtf8("Caf\xC3\xA9"));

    // This seed has text before the first header, an indented key, a repeated key, a second block
    // of the same section and no line end after the last line.
    writeAll(name, "; written by hand\n\n[Login]\n  User = anna\n; users\nUser=shadowed\n\n"
                     "[Maps]\nSilent=1\n\n[login]\nLast=x\n; end");
    IniFile hand(name);
    // Blanks around the key are dropped, but the one behind the equals sign belongs to the value.
    // The first of the repeated keys wins.
    EXPECT_EQ(hand.ReadString("Login", "User", "d"), QString(" anna"));
    ASSERT_TRUE(hand.WriteString("Login", "User", "bob"));  // the first line of the key
    ASSERT_TRUE(hand.WriteString("LOGIN", "New", "1"));      // behind the section's last key
    // Both [Login] blocks count as one section, so New lands after Last=x in the second block,
    // ahead of the closing comment. The rewritten User line loses its indent.
    EXPECT_EQ(readAll(name), QByteArray("; written by hand\r\n\r\n[Login]\r\nUser=bob\r\n; users\r\nUser=shadowed\r\n\r\n"
                                        "[Maps]\r\nSilent=1\r\n\r\n[login]\r\nLast=x\r\nNew=1\r\n; end\r\n"));
    ASSERT_TRUE(hand.DeleteKey("Login", "user"));  // its repeat goes too
    EXPECT_FALSE(IniFile(name).ValueExists("Login", "User"));
    ASSERT_TRUE(hand.EraseSection("Login"));  // both blocks, up to the next header or the end
    // Comments inside the erased blocks go with them, including the closing one; the comment
    // before the first header belongs to no section and stays.
    EXPECT_EQ(readAll(name), QByteArray("; written by hand\r\n\r\n[Maps]\r\nSilent=1\r\n\r\n"));
}

// Several keys written at once end as the same file as written one by one: a
// key of a section made by an earlier key of the same write goes into it, a
// known key keeps its line.
TEST(IniFile, SeveralKeysWrittenAtOnceGiveTheFileOfOneByOne)
{
    QTemporaryDir tmp;
    const QByteArray start = "; sizes\n[PARAMETERS]\nMapFloatWidth=<width>400</width>\n\n[Maps]\nSilent=1\n";
    // One new key, one that exists in PARAMETERS under another case, and one new key whose value
    // has a line break.
    const QList<QPair<QString, QString>> values{{"AssetListDockSize", "<width>265</width><height>0</height>"},
                                                {"mapfloatwidth", "<width>500</width>"},
                                                {"VideoListDockSize", "a\nb"}};
    // PARAMETERS is in the seed and Sizes isn't, so the second round also covers a section created
    // by the first key and reused by the other two.
    for (const QString& section : {QStringLiteral("PARAMETERS"), QStringLiteral("Sizes")}) {
        const QString once = tmp.filePath(section + "-once.ini"), each = tmp.filePath(section + "-each.ini");
        writeAll(once, start);
        writeAll(each, start);
        IniFile a(once);
        ASSERT_TRUE(a.WriteStrings(section, values));
        IniFile b(each);
        for (const auto& [key, value] : values)
            ASSERT_TRUE(b.WriteString(section, key, value));
        EXPECT_EQ(readAll(once), readAll(each)) << section.toStdString();
        // The byte comparison alone would pass if both ways went wrong alike, so one value is also
        // checked by itself.
        EXPECT_EQ(IniFile(once).ReadString(section, "VideoListDockSize", ""), QString("a b"));
    }
    IniFile bad(tmp.filePath("no/such/folder/s.ini"));
    EXPECT_FALSE(bad.WriteStrings("a", {{"b", "c"}}));
    EXPECT_FALSE(bad.error().isEmpty());
}
