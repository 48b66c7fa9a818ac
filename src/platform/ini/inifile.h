#pragma once
// The settings file: a plain sectioned INI file ("[Section]" lines and
// "key=value" lines) with the semantics the program's settings rely on: values
// are raw text (no quoting or escaping), sections and keys keep their order,
// names compare without regard to case, text is stored in Windows-1252 (UTF-8
// when the file begins with a byte-order mark). Every
// write goes to disk at once (written whole to a temporary file and renamed), so
// the file never needs an explicit flush; a missing file or key reads as the
// default.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vo::ini {

class IniFile {
public:
    // ownerOnly: the file is created and kept readable by its owner alone (0600),
    // for files that hold settings of the installation that are secret.
    explicit IniFile(const QString& fileName, bool ownerOnly = false);

    QString fileName() const { return m_fileName; }
    // Reads the file again (every read method works on the state read last).
    void reload();

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Integer text in decimal or "$"/"0x" hexadecimal; default when not a number.
    qint64 ReadInteger(const QString& section, const QString& key, qint64 def) const;
    // "0" is false, any other integer true; default when not an integer.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // "." decimals whatever the locale; default when not a number.
    double ReadFloat(const QString& section, const QString& key, double def) const;
    QStringList ReadSection(const QString& section) const;        // keys in order
    QStringList ReadSectionValues(const QString& section) const;  // "key=value" lines in order
    QStringList ReadSections() const;

    // Writers return false when the file cannot be written; error() says why.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    // Several keys of one section, in order, with one write of the file.
    bool WriteStrings(const QString& section, const QList<QPair<QString, QString>>& values);
    bool WriteInteger(const QString& section, const QString& key, qint64 value);
    bool WriteBool(const QString& section, const QString& key, bool value);  // "1" / "0"
    bool WriteFloat(const QString& section, const QString& key, double value);
    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);

    QString error() const { return m_error; }

private:
    struct Entry {
        QString key;
        QString value;
        QList<int> lines;  // the line of the key, then those of any repeats
    };
    struct Section {
        QString name;
        QList<int> headers;  // every "[name]" line of the section
        int lastLine = -1;   // the last header or key line of the section
        QList<Entry> values;
    };
    void parse();
    int findSection(const QString& name) const;
    int findKey(const Section& s, const QString& key) const;
    // Changes the lines (and what the reads see), writing nothing.
    void setValue(const QString& section, const QString& key, const QString& value);
    bool save();

    QString m_fileName;
    bool m_ownerOnly;
    // The file's lines as they stand: a write changes only the lines of the key or
    // section written, so comments, blank lines and lines before the first section
    // stay where they were.
    QStringList m_lines;
    // The file began with a UTF-8 byte-order mark: it is read as UTF-8 and written
    // back the same way.
    bool m_utf8 = false;
    QList<Section> m_sections;
    QString m_error;
};

} // namespace vo::ini
