/*
 * Reads and edits an INI file while keeping its comments, blank lines and order. The lines in
 * m_lines are the real content; m_sections is an index over them, built by parse, that holds line
 * numbers and is stale once lines are inserted or removed. Reads use the index and do not touch
 * the disk. Writes load the file again, change the lines, and save them through a temporary file,
 * rebuilding the index on the way.
 */
#include "platform/ini/inifile.h"

#include "platform/codepage/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace vo::ini {

// A file that does not exist is no error: the object starts without sections and reads return
// their defaults.
IniFile::IniFile(const QString& fileName, bool ownerOnly) : m_fileName(fileName), m_ownerOnly(ownerOnly)
{
    reload();
}

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool isHeader(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

// Only a semicolon starts a comment; a line starting with # is taken as a key.
bool isIgnored(const QString& trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'));
}

} // namespace

void IniFile::reload()
{
    m_lines.clear();
    m_utf8 = false;
    QFile f(m_fileName);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray bytes = f.readAll();
        // The encoding found here is kept for save, so a file with a byte order mark is written
        // back as UTF-8 with the mark, and another one in the code page.
        m_utf8 = bytes.startsWith(kUtf8Bom);
        const QString text = m_utf8 ? QString::fromUtf8(bytes.constData() + kUtf8Bom.size(), bytes.size() - kUtf8Bom.size())
                                    : vo::codepage::toText(bytes);
        // split returns at least one element, so last() is valid even for an empty file.
        // "a\r\nb\r\n" gives "a\r", "b\r" and an empty string; the last is dropped and the others
        // lose their "\r".
        m_lines = text.split(QLatin1Char('\n'));
        if (m_lines.last().isEmpty())
            m_lines.removeLast();  // the line end of the last line
        for (QString& line : m_lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
    }
    parse();
}

// Rebuilds the index from m_lines alone, so it can be run after each edit without reading the
// file.
void IniFile::parse()
{
    m_sections.clear();
    int current = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines[i];
        const QString trimmed = line.trimmed();
        if (isIgnored(trimmed))
            continue;
        if (isHeader(trimmed)) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            // A header seen before, in whatever case, continues the first section of that name.
            // Its line joins headers, so EraseSection can find all the blocks.
            current = findSection(name);
            if (current < 0) {
                m_sections.append({name, {}, -1, {}});
                current = static_cast<int>(m_sections.size()) - 1;
            }
            m_sections[current].headers.append(i);
            m_sections[current].lastLine = i;
            continue;
        }
        if (current < 0)
            continue;  // lines before the first section belong to none
        // Only the first "=" divides: "k = a=b" gives the key "k" and the value " a=b", its
        // leading space kept. A line without "=" is a key with an empty value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        if (key.isEmpty())
            continue;
        Section& sec = m_sections[current];
        // Comments and blank lines do not move lastLine, so a new key goes directly below the last
        // key, or below the header of an empty section, and not after the gap before the next
        // header.
        sec.lastLine = i;
        const int k = findKey(sec, key);
        if (k < 0)
            sec.values.append({key, eq < 0 ? QString() : line.mid(eq + 1), {i}});
        else
            sec.values[k].lines.append(i);  // a repeated key keeps its first value
    }
}

int IniFile::findSection(const QString& name) const
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The stored keys were trimmed by parse, but key is compared as given, so one with outer spaces
// finds nothing.
int IniFile::findKey(const Section& s, const QString& key) const
{
    for (int i = 0; i < s.values.size(); ++i)
        if (s.values[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool IniFile::SectionExists(const QString& section) const { return findSection(section) >= 0; }

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(m_sections[s], key) >= 0;
}

// def is for a missing section or key; a key that is present with nothing after "=" returns an
// empty string.
QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const int s = findSection(section);
    if (s < 0)
        return def;
    const int k = findKey(m_sections[s], key);
    return k < 0 ? def : m_sections[s].values[k].value;
}

// "$1F" and "0x1F" both give 31. The whole text must be a number that fits, so "12abc" gives def,
// as does an empty value.
qint64 IniFile::ReadInteger(const QString& section, const QString& key, qint64 def) const
{
    const QString v = ReadString(section, key, QString()).trimmed();
    if (v.isEmpty())
        return def;
    bool ok = false;
    qint64 n = 0;
    if (v.startsWith(QLatin1Char('$')))
        n = v.mid(1).toLongLong(&ok, 16);
    else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toLongLong(&ok, 16);
    else
        n = v.toLongLong(&ok, 10);
    return ok ? n : def;
}

// Only decimal numbers count: "1" and "-1" are true, "0" is false, and a word such as "true" gives
// def.
bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const QString v = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n != 0 : def;
}

double IniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    const QString v = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    const double d = v.toDouble(&ok);  // QString::toDouble uses the C locale
    return ok ? d : def;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    const int s = findSection(section);
    if (s >= 0)
        for (const auto& kv : m_sections[s].values)
            keys.append(kv.key);
    return keys;
}

// A repeated key appears once, with its first value, and a line that had no "=" gains one.
QStringList IniFile::ReadSectionValues(const QString& section) const
{
    QStringList lines;
    const int s = findSection(section);
    if (s >= 0)
        for (const auto& kv : m_sections[s].values)
            lines.append(kv.key + QLatin1Char('=') + kv.value);
    return lines;
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (const Section& s : m_sections)
        names.append(s.name);
    return names;
}

// Changes the lines in memory only; the callers reload before and save after.
void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    // A value is one line: line breaks would start new keys when read back.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int s = findSection(section);
    if (s < 0) {
        // Puts one blank line between the existing text and a new section, unless the text already
        // ends in one.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines << QLatin1Char('[') + section + QLatin1Char(']') << key + QLatin1Char('=') + v << QString();
    } else {
        const Section& sec = m_sections[s];
        const int k = findKey(sec, key);
        if (k < 0)
            m_lines.insert(sec.lastLine + 1, key + QLatin1Char('=') + v);
        else
            m_lines[sec.values[k].lines.first()] = sec.values[k].key + QLatin1Char('=') + v;
    }
    // The insertions above shift line numbers, and WriteStrings calls again at once, so the index
    // must be renewed here.
    parse();
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    reload();  // another writer may have changed other groups since we read
    setValue(section, key, value);
    return save();
}

// One load and one save for the whole group, so the file gets all the values or none. An empty
// list leaves the disk alone.
bool IniFile::WriteStrings(const QString& section, const QList<QPair<QString, QString>>& values)
{
    if (values.isEmpty())
        return true;
    reload();
    for (const auto& [key, value] : values)
        setValue(section, key, value);
    return save();
}

bool IniFile::WriteInteger(const QString& section, const QString& key, qint64 value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    // 15 significant digits keep short decimals short: 0.1 is stored as "0.1", where 17 digits
    // would give 0.10000000000000001.
    return WriteString(section, key, QString::number(value, 'g', 15));
}

// A missing section counts as erased, and the file is then not rewritten. Comments inside a block
// go with it.
bool IniFile::EraseSection(const QString& section)
{
    reload();
    const int s = findSection(section);
    if (s < 0)
        return true;
    // Each block of the section runs from its header to the next header.
    QList<int> headers;
    for (const Section& sec : m_sections)
        headers += sec.headers;
    // Sections are listed by first appearance, so with repeated headers the collected line numbers
    // may be out of order, and upper_bound needs them sorted.
    std::sort(headers.begin(), headers.end());
    const QList<int> own = m_sections[s].headers;
    for (auto it = own.crbegin(); it != own.crend(); ++it) {
        const auto next = std::upper_bound(headers.cbegin(), headers.cend(), *it);
        const int end = next == headers.cend() ? static_cast<int>(m_lines.size()) : *next;
        m_lines.remove(*it, end - *it);
    }
    return save();
}

bool IniFile::DeleteKey(const QString& section, const QString& key)
{
    reload();
    const int s = findSection(section);
    if (s < 0)
        return true;
    const int k = findKey(m_sections[s], key);
    if (k < 0)
        return true;
    // Repeats go too, or the next one would read as the key's value.
    const QList<int> lines = m_sections[s].values[k].lines;
    // Backwards again, because the stored numbers hold only for lines above the one removed.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        m_lines.removeAt(*it);
    return save();
}

// Each line is written with CR LF, whichever line end it had when read.
bool IniFile::save()
{
    QString text;
    for (const QString& line : m_lines)
        text += line + QStringLiteral("\r\n");
    parse();  // the reads see what the lines now say, written or not
    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot write ") + m_fileName + QStringLiteral(": ") + out.errorString();
        return false;
    }
    // Set on the temporary file before the text is written to it, so the permissions are in place
    // before commit puts it under the real name.
    if (m_ownerOnly)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = m_utf8 ? kUtf8Bom + text.toUtf8() : vo::codepage::toBytes(text);
    // After a short write commit is not reached, and the temporary file is dropped with out,
    // leaving the old file in place.
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        m_error = QStringLiteral("Cannot write ") + m_fileName + QStringLiteral(": ") + out.errorString();
        return false;
    }
    m_error.clear();
    return true;
}

} // namespace vo::ini
