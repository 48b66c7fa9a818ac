#pragma once
// Dataset XML: the rows of one table as an XML document. The writer produces the
// row form (root "RECORDS", one "RECORD" per row, one element per non-null column
// named by its field); the reader also accepts the data-packet form (root
// "DATAPACKET" with METADATA/FIELDS/FIELD and ROWDATA/ROW attributes). Numbers
// always use "." as the decimal separator; binary values travel as base64.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace vo::db {

class Database;
class Dataset;

// One row as read: (field name, text) for each column present in the row.
using DatasetXmlRow = QVector<QPair<QString, QString>>;

struct DatasetXmlField {
    QString name;
    QString fieldType;   // data-packet form only ("string", "i4", "r8", "bin.hex", ...)
    QString subType;
    int width = 0;
};

struct DatasetXmlData {
    QList<DatasetXmlField> fields;   // data-packet form only
    QVector<DatasetXmlRow> rows;
};

// Parses either form; false with error set when the document is not one of them
// or is not well-formed.
bool readDatasetXml(const QByteArray& xml, DatasetXmlData& out, QString* error = nullptr);

// Every row of the open dataset in the row form (UTF-8). The current record is
// left where it was.
QByteArray writeDatasetXml(const Dataset& ds);

// Imports the rows of xml into the existing table, columns matched by field name
// without regard to case; columns absent from a row stay NULL. A value that does
// not fit its column is reported to onError and stored as NULL; the other rows
// and values are still imported. Returns the number of rows imported. Throws
// DbError when the document cannot be read or the table cannot be written
// (nothing of the document is then stored).
int importDatasetXml(Database& db, const QString& table, bool inMemory, const QByteArray& xml,
                     const std::function<void(const QString&)>& onError = {});

} // namespace vo::db
