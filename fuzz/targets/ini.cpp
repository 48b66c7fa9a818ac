// The settings file reader and writer. The input is the file's bytes.
// Checks:
// - reading any file is without fault, and every key listed reads back its value;
// - one write of a key (into a section of the file when it has one, and into a
//   new section) changes only that key: every other section, key and value
//   reads as before, in the same order, and the key reads the value written;
// - a write into a new section keeps every line of the file as it stood (after
//   a byte-order mark, lines in UTF-8) and only adds lines behind them;
// - deleting that key again leaves every other value as it was.
#include "fuzzcheck.h"

#include "platform/codepage/codepage.h"
#include "platform/ini/inifile.h"

#include <QFile>
#include <QTemporaryDir>

using vo::ini::IniFile;

namespace {

struct Snapshot {
    QStringList sections;
    QList<QStringList> values;  // ReadSectionValues of each section
};

Snapshot snapshot(const IniFile& ini)
{
    Snapshot s;
    s.sections = ini.ReadSections();
    for (const QString& name : s.sections)
        s.values.append(ini.ReadSectionValues(name));
    return s;
}

// Everything of before, with key = value in section added or changed.
void expectOnlyChanged(const Snapshot& before, const Snapshot& after, const QString& section, const QString& key,
                       const QString* value)
{
    Snapshot want = before;
    qsizetype s = -1;
    for (qsizetype i = 0; i < want.sections.size(); ++i)
        if (want.sections[i].compare(section, Qt::CaseInsensitive) == 0)
            s = i;
    if (s < 0 && value) {
        want.sections.append(section);
        want.values.append(QStringList());
        s = want.sections.size() - 1;
    }
    if (s >= 0) {
        QStringList& lines = want.values[s];
        qsizetype k = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
                k = i;
                break;
            }
        if (value && k >= 0)
            lines[k] = lines[k].section(QLatin1Char('='), 0, 0) + QLatin1Char('=') + *value;
        else if (value)
            lines.append(key + QLatin1Char('=') + *value);
        else if (k >= 0)
            lines.removeAt(k);
    }
    FUZZ_CHECK(after.sections == want.sections, "the sections stay as they were");
    FUZZ_CHECK(after.values == want.values, "only the key written changes");
}

// The file's lines as text, without their line ends.
QStringList lines(const QString& name)
{
    QFile f(name);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    const QByteArray bom("\xEF\xBB\xBF");
    QStringList out = (bytes.startsWith(bom) ? QString::fromUtf8(bytes.mid(3)) : vo::codepage::toText(bytes))
                          .split(QLatin1Char('\n'));
    if (out.last().isEmpty())
        out.removeLast();
    for (QString& line : out)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir(fuzz::scratchTemplate());
    const QString name = dir.filePath(QStringLiteral("fuzz.ini"));
    {
        QFile f(name);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file");
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    IniFile ini(name);
    const Snapshot before = snapshot(ini);
    if (!ini.SectionExists(QStringLiteral("FuzzNew"))) {
        const QStringList original = lines(name);
        FUZZ_CHECK(ini.WriteString(QStringLiteral("FuzzNew"), QStringLiteral("K"), QStringLiteral("1")), "a write");
        FUZZ_CHECK(lines(name).mid(0, original.size()) == original, "the file's lines stay as they stood");
        FUZZ_CHECK(ini.EraseSection(QStringLiteral("FuzzNew")), "an erase");
    }
    for (qsizetype i = 0; i < before.sections.size(); ++i)
        for (const QString& key : ini.ReadSection(before.sections[i]))
            FUZZ_CHECK(ini.ValueExists(before.sections[i], key), "a listed key exists");

    // A key of the file's first section (when there is one) and a new section.
    const QString value = QStringLiteral("v=1");
    const QString section = before.sections.isEmpty() ? QStringLiteral("Login") : before.sections.first();
    const QStringList keys = before.sections.isEmpty() ? QStringList() : ini.ReadSection(section);
    const QString key = keys.isEmpty() ? QStringLiteral("User") : keys.first();
    if (key.contains(QLatin1Char('=')) || section.contains(QLatin1Char(']')))
        return 0;
    FUZZ_CHECK(ini.WriteString(section, key, value), "the write succeeds");
    const Snapshot written = snapshot(IniFile(name));
    expectOnlyChanged(before, written, section, key, &value);
    FUZZ_CHECK(IniFile(name).ReadString(section, key, QString()) == value, "the key reads what was written");

    FUZZ_CHECK(ini.WriteString(QStringLiteral("FuzzNew"), QStringLiteral("K"), value), "a new section");
    const Snapshot added = snapshot(IniFile(name));
    expectOnlyChanged(written, added, QStringLiteral("FuzzNew"), QStringLiteral("K"), &value);

    FUZZ_CHECK(ini.DeleteKey(section, key), "the delete succeeds");
    expectOnlyChanged(added, snapshot(IniFile(name)), section, key, nullptr);
    return 0;
}
