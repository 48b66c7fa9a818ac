#include "platform/db/datasetxml.h"

#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>
#include <utility>

namespace vo::db {

namespace {

// Documents declared in a single-byte code page are decoded here, since the
// XML reader itself only knows the Unicode encodings.
std::unique_ptr<QXmlStreamReader> makeReader(const QByteArray& xml, QString& decoded)
{
    static const QRegularExpression enc(QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = enc.match(QString::fromLatin1(xml.left(256)));
    if (m.hasMatch()) {
        const QString e = m.captured(1).toLower();
        if (e == QLatin1String("windows-1252") || e == QLatin1String("iso-8859-1") || e == QLatin1String("latin1")
            || e == QLatin1String("ansi") || e == QLatin1String("cp1252")) {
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
    virtual void field(const DatasetXmlField&) {}
    virtual void value(QStringView name, QString text) = 0;
    virtual void endRow() = 0;
};

void readRowForm(QXmlStreamReader& r, RowSink& sink)
{
    while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("RECORD")) {
            r.skipCurrentElement();
            continue;
        }
        while (r.readNextStartElement()) {
            QString text = r.readElementText(QXmlStreamReader::IncludeChildElements);
            if (r.hasError())
                return;
            // The reader now stands on the element's end, which carries its name.
            sink.value(r.name(), std::move(text));
        }
        if (r.hasError())
            return;
        sink.endRow();
    }
}

void readPacketForm(QXmlStreamReader& r, RowSink& sink)
{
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
                    r.skipCurrentElement();
                }
            }
        } else if (r.name() == QLatin1String("ROWDATA")) {
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String("ROW")) {
                    const auto a = r.attributes();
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

// Reads either form into sink; false with error set as readDatasetXml reports it.
bool readDatasetXmlRows(const QByteArray& xml, RowSink& sink, QString* error)
{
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
    if (r.hasError()) {
        if (error)
            *error = QStringLiteral("Dataset XML line %1: %2").arg(r.lineNumber()).arg(r.errorString());
        return false;
    }
    return true;
}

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
    for (int rec = 1; rec <= ds.recordCount(); ++rec) {
        w.writeStartElement(QStringLiteral("RECORD"));
        for (int c = 0; c < defs.size(); ++c) {
            const QVariant v = ds.cell(rec, c);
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

// Converts one text value to what its column stores; ok false when it does not fit.
QVariant convertValue(const FieldDef& def, const QString& text, bool& ok)
{
    ok = true;
    if (isTextType(def.type) || def.type == FieldType::Unknown)
        return text;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QVariant();
    if (isIntegerType(def.type)) {
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return qlonglong(1);
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return qlonglong(0);
        bool iok = false;
        const qlonglong n = t.toLongLong(&iok);
        if (iok)
            return n;
        const double d = t.toDouble(&iok);
        if (iok && d >= -9.2e18 && d <= 9.2e18)
            return qlonglong(d);
        ok = false;
        return QVariant();
    }
    if (isFloatType(def.type)) {
        const double d = t.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    if (def.type == FieldType::Blob || def.type == FieldType::Graphic || def.type == FieldType::Bytes
        || def.type == FieldType::VarBytes) {
        const auto r = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) {
            ok = false;
            return QVariant();
        }
        return *r;
    }
    return text;
}

} // namespace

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
            if (idx < 0)
                return;
            bool ok = true;
            values[idx] = convertValue(cols.at(idx), text, ok);
            if (!ok)
                faults << QStringLiteral("Record %1 field %2: invalid value [%3]")
                              .arg(record + 1)
                              .arg(name.toString(), text.left(64));
        }
        void endRow() override
        {
            ++record;
            st.reset();
            for (int i = 0; i < cols.size(); ++i) {
                st.bind(i + 1, values.at(i));
                values[i] = QVariant();
            }
            try {
                st.step();
                ++count;
            } catch (const DbError& e) {
                faults << QStringLiteral("Record %1: %2").arg(record).arg(e.message());
            }
        }
    };

    db.execute(QStringLiteral("SAVEPOINT vo_import"));
    int count = 0;
    QStringList faults;
    try {
        Statement st(db, sql);
        Importer importer(cols, st);
        QString err;
        if (!readDatasetXmlRows(xml, importer, &err))
            throw DbError(err);
        count = importer.count;
        faults = std::move(importer.faults);
    } catch (...) {
        try {
            db.execute(QStringLiteral("ROLLBACK TO vo_import"));
            db.execute(QStringLiteral("RELEASE vo_import"));
        } catch (...) {
        }
        throw;
    }
    db.execute(QStringLiteral("RELEASE vo_import"));
    if (onError)
        for (const QString& f : std::as_const(faults))
            onError(f);
    return count;
}

} // namespace vo::db
