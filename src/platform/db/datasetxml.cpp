/*
 * Writes datasets as XML, reads such XML back and imports it into a table. Reading pushes: the
 * RECORDS form and the DATAPACKET form both feed a RowSink one value at a time, and the sink
 * either collects rows or binds them to an INSERT. The writer makes the RECORDS form only. An
 * import first tries PlainRowForm, a byte reader for just that layout; if it refuses, the import
 * rolls back to its savepoint and runs the full XML reader from the start. An import that throws
 * is rolled back to the same savepoint.
 */
#include "platform/db/datasetxml.h"

#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <QStringDecoder>

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace vo::db {

namespace {

// Documents declared in a single-byte code page are decoded here, since the
// XML reader itself only knows the Unicode encodings.
std::unique_ptr<QXmlStreamReader> makeReader(const QByteArray& xml, QString& decoded)
{
    static const QRegularExpression enc(QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 turns each byte into one character, so the declaration can be searched before the
    // encoding is known; only the first 256 bytes are looked at.
    const auto m = enc.match(QString::fromLatin1(xml.left(256)));
    if (m.hasMatch()) {
        const QString e = m.captured(1).toLower();
        if (e == QLatin1String("windows-1252") || e == QLatin1String("iso-8859-1") || e == QLatin1String("latin1")
            || e == QLatin1String("ansi") || e == QLatin1String("cp1252")) {
            // A reader built from text does not go by the encoding the document declares, so the
            // bytes are not decoded a second time.
            decoded = vo::codepage::toText(xml);
            return std::make_unique<QXmlStreamReader>(decoded);
        }
    }
    return std::make_unique<QXmlStreamReader>(xml);
}

// Where the rows go as they are read, one value at a time: the fields of the
// data-packet form before its first row, then per row its values and its end.
// name is valid only during the call.
struct RowSink {
    virtual ~RowSink() = default;
    // Called by the packet form only; a sink with no use for the field list keeps this empty body.
    virtual void field(const DatasetXmlField&) {}
    virtual void value(QStringView name, QString text) = 0;
    virtual void endRow() = 0;
};

// Expects the reader to stand on the root element. Errors are not returned: they stay in the
// reader, where the caller looks for them.
void readRowForm(QXmlStreamReader& r, RowSink& sink)
{
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("RECORD")) {
            r.skipCurrentElement();
            continue;
        }
        while (r.readNextStartElement()) {
            // Text of nested elements is joined to the value instead of raising an error: x
            // followed by a child holding y gives "xy".
            QString text = r.readElementText(QXmlStreamReader::IncludeChildElements);
            if (r.hasError())
                return;
            // The reader now stands on the element's end, which carries its name.
            sink.value(r.name(), std::move(text));
        }
        // The inner loop ends in the same way at the end of a RECORD and on an error; without this
        // check a half-read record would be stored as a row.
        if (r.hasError())
            return;
        sink.endRow();
    }
}

void readPacketForm(QXmlStreamReader& r, RowSink& sink)
{
    // Filled from METADATA and used for ROWDATA, so the fields have to come first in the document;
    // an attribute that no field names is not delivered.
    QList<DatasetXmlField> fields;
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("METADATA")) {
            while (r.readNextStartElement()) {
                if (r.name() != QLatin1String("FIELDS")) {
                    r.skipCurrentElement();
                    continue;
                }
                while (r.readNextStartElement()) {
                    if (r.name() == QLatin1String("FIELD")) {
                        const auto a = r.attributes();
                        DatasetXmlField f;
                        f.name = a.value(QLatin1String("attrname")).toString();
                        f.fieldType = a.value(QLatin1String("fieldtype")).toString();
                        f.subType = a.value(QLatin1String("subtype")).toString();
                        f.width = a.value(QLatin1String("width")).toInt();
                        fields.append(f);
                        sink.field(f);
                    }
                    // Moves to the end of this element, so that the loop goes on with its next
                    // sibling and does not descend into its children.
                    r.skipCurrentElement();
                }
            }
        } else if (r.name() == QLatin1String("ROWDATA")) {
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String("ROW")) {
                    const auto a = r.attributes();
                    // Values go out in field order, not attribute order. A field without an
                    // attribute sends nothing, while an empty attribute sends empty text.
                    for (const DatasetXmlField& f : fields)
                        if (a.hasAttribute(f.name))
                            sink.value(f.name, a.value(f.name).toString());
                    sink.endRow();
                }
                r.skipCurrentElement();
            }
        } else {
            r.skipCurrentElement();
        }
    }
}

// The row form exactly as the writer makes it, read straight from its bytes:
// an optional plain declaration, RECORDS, RECORD elements whose children hold
// only text and the five named or numeric character references. Anything else
// (another encoding, a byte-order mark, comments, CDATA, attributes, nested
// elements, text the XML reader would normalise or refuse, a damaged end) makes
// it return false, perhaps after feeding some rows: the caller then undoes those
// and reads the document again with the full XML reader, which gives the same
// rows for every document this accepts.
class PlainRowForm {
public:
    // Holds pointers into the bytes without owning them, so xml must outlive the object. The
    // position only moves forward, so one object reads one document once.
    explicit PlainRowForm(const QByteArray& xml) : p(xml.constData()), end(xml.constData() + xml.size()) {}

    bool read(RowSink& sink)
    {
        static const char* const kDeclarations[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                                    "<?xml version=\"1.0\"?>"};
        for (const char* d : kDeclarations)
            if (take(d))
                break;
        skipSpace();
        // A declaration not listed above, such as one naming windows-1252, is still unread at this
        // point and fails here, so only UTF-8 goes on.
        if (!take("<RECORDS>"))
            return false;
        for (;;) {
            skipSpace();
            if (take("</RECORDS>")) {
                skipSpace();
                // Anything after the root element refuses the document, although all its rows have
                // been delivered by then; the caller must be able to take them back.
                return p == end;
            }
            if (!take("<RECORD>"))
                return false;
            for (;;) {
                skipSpace();
                if (take("</RECORD>"))
                    break;
                if (!field(sink))
                    return false;
            }
            sink.endRow();
        }
    }

private:
    const char* p;
    const char* const end;
    // Element names as they appeared, each turned into text once.
    std::vector<std::pair<QByteArray, QString>> names;
    // The current value with its references replaced, in UTF-8: filled by resolve() and decoded
    // straight afterwards.
    QByteArray buf;
    // Stateless makes a sequence cut off at the end of a value an error there, instead of carrying
    // it into the next value.
    QStringDecoder utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};

    bool take(const char* lit)
    {
        // The length is compared first so that memcmp stays inside the document; the position
        // moves only on a full match, which lets callers try one literal after another.
        const size_t n = std::strlen(lit);
        if (size_t(end - p) < n || std::memcmp(p, lit, n) != 0)
            return false;
        p += n;
        return true;
    }
    void skipSpace()
    {
        // A carriage return is not skipped, so a document with CR LF line ends is refused and goes
        // to the full reader.
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\t'))
            ++p;
    }
    // ASCII names only: a colon or an accented letter in a name refuses the document. This is also
    // why nameOf() may read the bytes as Latin-1.
    static bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    // The returned reference points into the vector and holds only until another new name is
    // added, which is enough because a sink may use the name only during its call.
    const QString& nameOf(QByteArrayView n)
    {
        for (const auto& [bytes, text] : names)
            if (QByteArrayView(bytes) == n)
                return text;
        names.emplace_back(n.toByteArray(), QString::fromLatin1(n));
        return names.back().second;
    }

    // One child element of a RECORD, from its "<".
    bool field(RowSink& sink)
    {
        if (p >= end || *p != '<')
            return false;
        const char* n0 = ++p;
        if (p >= end || !nameStart(*p))
            return false;
        while (p < end && nameChar(*p))
            ++p;
        const QByteArrayView name(n0, p - n0);
        if (p < end && *p == '>') {
            ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '>') {
            p += 2;
            // An empty element is still a value and reaches the sink as empty text, unlike an
            // element that is missing.
            sink.value(nameOf(name), QString());
            return true;
        } else {
            return false;
        }
        // One pass over the text both checks it and notes what it contains; ascii and refs then
        // choose the cheapest way to build the string.
        const char* t0 = p;
        bool ascii = true;
        bool refs = false;
        for (; p < end && *p != '<'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20) {
                if (c != '\t' && c != '\n')
                    return false;  // a control character, or a line end the reader would normalise
            } else if (c >= 0x80) {
                ascii = false;
            } else if (c == '&') {
                refs = true;
            } else if (c == '>' && p - t0 >= 2 && p[-1] == ']' && p[-2] == ']') {
                // XML does not allow "]]>" in plain text, so the full reader is left to judge it.
                return false;
            }
        }
        const char* t1 = p;
        // The end tag must repeat the name with no space in it; a comment or nested element fails
        // at the slash. Size plus 3 covers "</", the name and ">", so NAME needs 7 bytes, and
        // testing that first keeps the later reads in range.
        if (end - p < name.size() + 3 || p[1] != '/' || std::memcmp(p + 2, n0, name.size()) != 0
            || p[2 + name.size()] != '>')
            return false;
        p += name.size() + 3;
        QString text;
        // With references the value is rebuilt in buf and decoded from there. Pure ASCII is the
        // same in Latin-1 and needs no decoder; other text is decoded in place as UTF-8.
        if (refs) {
            if (!resolve(t0, t1))
                return false;
            if (!decode(buf, text))
                return false;
        } else if (ascii) {
            text = QString::fromLatin1(t0, t1 - t0);
        } else if (!decode(QByteArrayView(t0, t1 - t0), text)) {
            return false;
        }
        sink.value(nameOf(name), std::move(text));
        return true;
    }

    bool decode(QByteArrayView bytes, QString& text)
    {
        text = utf8.decode(bytes);
        if (utf8.hasError())
            return false;
        // U+FFFE and U+FFFF are valid UTF-8 but not XML characters, so the decoder alone would let
        // them pass.
        for (QChar c : std::as_const(text))
            if (c.unicode() >= 0xFFFE)
                return false;
        return true;
    }

    // The text between t0 and t1 into buf with its references replaced.
    bool resolve(const char* t0, const char* t1)
    {
        buf.clear();
        for (const char* q = t0; q < t1;) {
            if (*q != '&') {
                buf.append(*q++);
                continue;
            }
            // The search stops at the end of the value, so an ampersand without a semicolon
            // refuses the document instead of reaching into the next element.
            const char* semi = static_cast<const char*>(std::memchr(q, ';', t1 - q));
            if (!semi)
                return false;
            const QByteArrayView ref(q + 1, semi - q - 1);
            if (ref == "amp")
                buf.append('&');
            else if (ref == "lt")
                buf.append('<');
            else if (ref == "gt")
                buf.append('>');
            else if (ref == "quot")
                buf.append('"');
            else if (ref == "apos")
                buf.append('\'');
            else if (!charRef(ref))
                return false;
            // Replaced text is not looked at again: &amp;lt; gives the four characters &lt; and
            // not a less-than sign.
            q = semi + 1;
        }
        return true;
    }

    bool charRef(QByteArrayView ref)
    {
        if (ref.size() < 2 || ref[0] != '#')
            return false;
        const bool hex = ref[1] == 'x';
        const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
        // Eight digits at most keep the sum within 32 bits: FFFFFFFF just fits.
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        char32_t v = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            // For "#x41" v is 4 and then 4 * 16 + 1 = 65, the letter A; "#65" gives the same.
            v = v * (hex ? 16 : 10) + char32_t(d);
        }
        // The characters XML 1.0 permits, which leaves out surrogates and most control characters.
        // A carriage return is accepted here though not as a raw byte, because a reference is not
        // subject to line-end normalisation.
        const bool allowed = v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF)
                             || (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
        if (!allowed)
            return false;
        buf.append(QString::fromUcs4(&v, 1).toUtf8());
        return true;
    }
};

// Reads either form into sink; false with error set as readDatasetXml reports it.
bool readDatasetXmlRows(const QByteArray& xml, RowSink& sink, QString* error)
{
    // Declared before the reader so that it is destroyed after it, as the reader may have been
    // built on this text.
    QString decoded;
    auto reader = makeReader(xml, decoded);
    QXmlStreamReader& r = *reader;
    if (!r.readNextStartElement()) {
        if (error)
            *error = r.hasError() ? r.errorString() : QStringLiteral("Empty dataset XML");
        return false;
    }
    if (r.name() == QLatin1String("RECORDS")) {
        readRowForm(r, sink);
    } else if (r.name() == QLatin1String("DATAPACKET")) {
        readPacketForm(r, sink);
    } else {
        if (error)
            *error = QStringLiteral("Unknown dataset XML root ") + r.name().toString();
        return false;
    }
    // Rows may already have reached the sink when an error shows up, so each caller has to discard
    // them: readDatasetXml() empties its result and the import rolls back.
    if (r.hasError()) {
        if (error)
            *error = QStringLiteral("Dataset XML line %1: %2").arg(r.lineNumber()).arg(r.errorString());
        return false;
    }
    return true;
}

// Counterpart of convertValue(): doubles get the shortest digits that read back to the same value,
// and BLOBs become Base64, since raw bytes cannot stand in XML.
QString valueText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray().toBase64());
    default:
        return v.toString();
    }
}

} // namespace

bool readDatasetXml(const QByteArray& xml, DatasetXmlData& out, QString* error)
{
    struct Collect : RowSink {
        DatasetXmlData& out;
        explicit Collect(DatasetXmlData& o) : out(o) {}
        DatasetXmlRow row;
        void field(const DatasetXmlField& f) override { out.fields.append(f); }
        void value(QStringView name, QString text) override { row.append({name.toString(), std::move(text)}); }
        void endRow() override
        {
            out.rows.append(row);
            row.clear();
        }
    } collect(out);
    // Drops what the caller's object held before; collect refers to that object, which the
    // assignment keeps in place.
    out = DatasetXmlData();
    if (!readDatasetXmlRows(xml, collect, error)) {
        out = DatasetXmlData();
        return false;
    }
    return true;
}

QByteArray writeDatasetXml(const Dataset& ds)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("RECORDS"));
    const auto& defs = ds.fieldDefs();
    // Goes by record number through cell(), so the dataset's current record does not move and no
    // signal is sent.
    for (int rec = 1; rec <= ds.recordCount(); ++rec) {
        w.writeStartElement(QStringLiteral("RECORD"));
        for (int c = 0; c < defs.size(); ++c) {
            const QVariant v = ds.cell(rec, c);
            // NULL is expressed by leaving the element out, whereas an empty string gets an
            // element without text.
            if (!v.isValid() || v.isNull())
                continue;
            w.writeTextElement(defs.at(c).name, valueText(v));
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

namespace {

// A decimal number as the writer prints it ("-12.5", "1e-05"), read without the
// locale machinery; false for any other text, which QString::toDouble then
// reads. Both round correctly, so they agree wherever this one answers.
bool plainDouble(QStringView t, double& out)
{
    char buf[64];
    // Text of 64 characters or more does not fit the buffer and is left to the slower conversion.
    const qsizetype n = t.size();
    if (n == 0 || n >= qsizetype(sizeof buf))
        return false;
    qsizetype i = 0;
    // Skips a run of digits and tells whether there was at least one. That is why ".5" and "5."
    // are not answered here, while "-12.5" passes as a sign, 12, a point and 5.
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9')
            ++i;
        return i > from;
    };
    if (t[i] == u'-')
        ++i;
    if (!digits())
        return false;
    if (i < n && t[i] == u'.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'-' || t[i] == u'+'))
            ++i;
        if (!digits())
            return false;
    }
    if (i != n)
        return false;
    // Each character has been matched as a digit, sign, point or exponent letter by now, so
    // narrowing to char loses nothing.
    for (qsizetype k = 0; k < n; ++k)
        buf[k] = static_cast<char>(t[k].unicode());
    const auto r = std::from_chars(buf, buf + n, out);
    return r.ec == std::errc() && r.ptr == buf + n;
}

// Converts one text value to what its column stores; ok false when it does not fit.
QVariant convertValue(const FieldDef& def, const QString& text, bool& ok)
{
    ok = true;
    // Text is stored as it came, spaces included; a column of Unknown type is treated in the same
    // way.
    if (isTextType(def.type) || def.type == FieldType::Unknown)
        return text;
    const QString t = text.trimmed();
    // Blank text in a column that is not text becomes a null value and is not reported as a fault.
    if (t.isEmpty())
        return QVariant();
    if (isIntegerType(def.type)) {
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return qlonglong(1);
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return qlonglong(0);
        bool iok = false;
        // Tried before the double, which cannot hold every 64-bit number: 9007199254740993 would
        // turn into 9007199254740992.
        const qlonglong n = t.toLongLong(&iok);
        if (iok)
            return n;
        const double d = t.toDouble(&iok);
        // Lets "1e3" in as 1000 and cuts "12.9" to 12. The bounds keep the cast inside the 64-bit
        // range, where it is defined, and also turn away "nan", which fails both comparisons.
        if (iok && d >= -9.2e18 && d <= 9.2e18)
            return qlonglong(d);
        ok = false;
        return QVariant();
    }
    if (isFloatType(def.type)) {
        double d = 0;
        if (plainDouble(t, d))
            return d;
        d = t.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    if (def.type == FieldType::Blob || def.type == FieldType::Graphic || def.type == FieldType::Bytes
        || def.type == FieldType::VarBytes) {
        // Strict decoding makes a damaged value a reported fault, where the lenient mode would
        // skip bad characters and yield other bytes.
        const auto r = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) {
            ok = false;
            return QVariant();
        }
        return *r;
    }
    // The types not handled above, dates and times among them, keep the text exactly as given,
    // without a check.
    return text;
}

} // namespace

// Returns the number of rows stored. A bad value or a rejected row goes to onError and the import
// continues; a table without columns or a damaged document throws DbError.
int importDatasetXml(Database& db, const QString& table, bool inMemory, const QByteArray& xml,
                     const std::function<void(const QString&)>& onError)
{
    Table t(&db);
    t.setTableName(table);
    t.setInMemory(inMemory);
    const QList<FieldDef> cols = t.tableFieldDefs();
    if (cols.isEmpty())
        throw DbError(QStringLiteral("Table %1 has no columns").arg(table));
    const QString schema = (inMemory && !db.memoryOnly()) ? QStringLiteral("mem.") : QString();
    QStringList names, marks;
    for (int i = 0; i < cols.size(); ++i) {
        names << quoteIdentifier(cols.at(i).name);
        // Columns are numbered from 1, matching bind(i + 1) in endRow(): two columns give ?1,?2.
        // Since the INSERT names every column, a field absent from a record does not get the
        // column's default.
        marks << QStringLiteral("?%1").arg(i + 1);
    }
    const QString sql = QStringLiteral("INSERT INTO %1%2 (%3) VALUES (%4)")
                            .arg(schema, quoteIdentifier(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));

    // Each row is bound and stepped as soon as it is read, so only one row is ever
    // held. The whole import is one savepoint: a document found damaged part way
    // leaves the table as it was, and its faults are reported only once the
    // document has been read to the end, as when it was read before storing.
    struct Importer : RowSink {
        const QList<FieldDef>& cols;
        Statement& st;
        QStringList faults;
        QVector<QVariant> values;
        // Element names as they appeared, each mapped once to its column (-1: none).
        QList<QPair<QString, int>> known;
        // Counts the rows read, while count below grows only for those stored; a rejected row
        // makes them differ.
        int record = 0;
        int count = 0;
        Importer(const QList<FieldDef>& c, Statement& s) : cols(c), st(s), values(c.size()) {}

        int columnOf(QStringView name)
        {
            for (const auto& [n, idx] : std::as_const(known))
                if (n == name)
                    return idx;
            int idx = -1;
            for (int i = 0; i < cols.size(); ++i)
                if (cols.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
                    idx = i;
                    break;
                }
            known.append({name.toString(), idx});
            return idx;
        }
        void value(QStringView name, QString text) override
        {
            const int idx = columnOf(name);
            // An element that matches no column is ignored without a fault.
            if (idx < 0)
                return;
            bool ok = true;
            // An element repeated in a record overwrites the earlier value. A value that cannot be
            // converted leaves a null here, so the rest of its row is still inserted.
            values[idx] = convertValue(cols.at(idx), text, ok);
            // record is raised in endRow(), so the row being read is number record + 1.
            if (!ok)
                faults << QStringLiteral("Record %1 field %2: invalid value [%3]")
                              .arg(record + 1)
                              .arg(name.toString(), text.left(64));
        }
        void endRow() override
        {
            ++record;
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            st.reset();
            for (int i = 0; i < cols.size(); ++i) {
                st.bind(i + 1, values.at(i));
                // Cleared right after binding, so that a value cannot carry over into a next
                // record that lacks the element.
                values[i] = QVariant();
            }
            // A row the database rejects is noted and skipped, and the following rows are still
            // tried.
            try {
                st.step();
                ++count;
            } catch (const DbError& e) {
                faults << QStringLiteral("Record %1: %2").arg(record).arg(e.message());
            }
        }
    };

    // Unlike BEGIN, a savepoint also works inside a transaction that is already open.
    db.execute(QStringLiteral("SAVEPOINT vo_import"));
    int count = 0;
    QStringList faults;
    try {
        // Created inside the try block, so on an exception the statement is gone before the
        // handler rolls back.
        Statement st(db, sql);
        bool done = false;
        {
            // Has its own counters and fault list, which are copied out only on success; after a
            // refusal they vanish, so no row is counted or reported twice.
            Importer plain(cols, st);
            if (PlainRowForm(xml).read(plain)) {
                count = plain.count;
                faults = std::move(plain.faults);
                done = true;
            }
        }
        if (!done) {
            // Not the writer's plain form: undo what was stored of it and let the
            // full reader take the document from the start.
            st.reset();
            // ROLLBACK TO removes the rows but leaves the savepoint open, so the second pass is
            // covered by it as well.
            db.execute(QStringLiteral("ROLLBACK TO vo_import"));
            Importer importer(cols, st);
            QString err;
            if (!readDatasetXmlRows(xml, importer, &err))
                throw DbError(err);
            count = importer.count;
            faults = std::move(importer.faults);
        }
    } catch (...) {
        // A failure while undoing is swallowed, so that the exception which caused it all is the
        // one the caller gets.
        try {
            db.execute(QStringLiteral("ROLLBACK TO vo_import"));
            // Still needed after the rollback, which does not end the savepoint.
            db.execute(QStringLiteral("RELEASE vo_import"));
        } catch (...) {
        }
        throw;
    }
    db.execute(QStringLiteral("RELEASE vo_import"));
    // Runs after the release, so an exception thrown by the callback no longer undoes the import.
    if (onError)
        for (const QString& f : std::as_const(faults))
            onError(f);
    return count;
}

} // namespace vo::db
