#include "platform/ini/inifile.h"

#include "platform/codepage/codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vo::ini {

IniFile::IniFile(const QString& fileName, bool ownerOnly) : m_fileName(fileName), m_ownerOnly(ownerOnly)
{
    reload();
}

void IniFile::reload()
{
    m_sections.clear();
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = vo::codepage::toText(f.readAll());
    Section* current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            const int i = findSection(name);
            if (i >= 0) {
                current = &m_sections[i];
            } else {
                m_sections.append({name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        if (!current)
            continue;  // lines before the first section belong to none
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        if (key.isEmpty())
            continue;
        const int k = findKey(*current, key);
        if (k < 0)
            current->values.append({key, value});
        // a repeated key keeps its first value, as readers see the first one
    }
}

int IniFile::findSection(const QString& name) const
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int IniFile::findKey(const Section& s, const QString& key) const
{
    for (int i = 0; i < s.values.size(); ++i)
        if (s.values[i].first.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool IniFile::SectionExists(const QString& section) const { return findSection(section) >= 0; }

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(m_sections[s], key) >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const int s = findSection(section);
    if (s < 0)
        return def;
    const int k = findKey(m_sections[s], key);
    return k < 0 ? def : m_sections[s].values[k].second;
}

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
            keys.append(kv.first);
    return keys;
}

QStringList IniFile::ReadSectionValues(const QString& section) const
{
    QStringList lines;
    const int s = findSection(section);
    if (s >= 0)
        for (const auto& kv : m_sections[s].values)
            lines.append(kv.first + QLatin1Char('=') + kv.second);
    return lines;
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (const Section& s : m_sections)
        names.append(s.name);
    return names;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    reload();  // another writer may have changed other groups since we read
    int s = findSection(section);
    if (s < 0) {
        m_sections.append({section, {}});
        s = static_cast<int>(m_sections.size()) - 1;
    }
    // A value is one line: line breaks would start new keys when read back.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section& sec = m_sections[s];
    const int k = findKey(sec, key);
    if (k < 0)
        sec.values.append({key, v});
    else
        sec.values[k].second = v;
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
    return WriteString(section, key, QString::number(value, 'g', 15));
}

bool IniFile::EraseSection(const QString& section)
{
    reload();
    const int s = findSection(section);
    if (s < 0)
        return true;
    m_sections.removeAt(s);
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
    m_sections[s].values.removeAt(k);
    return save();
}

bool IniFile::save()
{
    QString text;
    for (const Section& s : m_sections) {
        text += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const auto& kv : s.values)
            text += kv.first + QLatin1Char('=') + kv.second + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot write ") + m_fileName + QStringLiteral(": ") + out.errorString();
        return false;
    }
    if (m_ownerOnly)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = vo::codepage::toBytes(text);
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        m_error = QStringLiteral("Cannot write ") + m_fileName + QStringLiteral(": ") + out.errorString();
        return false;
    }
    m_error.clear();
    return true;
}

} // namespace vo::ini
