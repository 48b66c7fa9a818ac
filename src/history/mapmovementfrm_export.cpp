// The CSV export of a movement package's positions with their status texts,
// asked for by the debug menu ("Trip Data" > "Export CSV Files").

#include "history/mapmovementfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/strfunc_text.h"
#include "history/tripdbfunc.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace tripcsv {

// Text columns go through here, numeric ones do not. The text 5" pipe comes out as "5"" pipe", and
// an empty text as a bare pair of quotes, so its column is still present.
QString quoted(const QString& text)
{
    // A quote inside a field is doubled so that the line keeps its fields.
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString coordinate(double value)
{
    // Fixed notation keeps small values out of exponent form: 0.00001234 stays as it is instead of
    // becoming 1.234e-05. QString::number ignores the locale, so the decimal point cannot turn
    // into a comma and split the field.
    return QString::number(value, 'f', 8);
}

} // namespace tripcsv

void Tmapmovementframe::writelntocsvfile(const QString& text, QIODevice& file)
{
    // The line end is added here, so callers pass the bare line. The file is opened without text
    // mode, so these two characters reach the disk unchanged.
    file.write(vo::codepage::toBytes(text + QStringLiteral("\r\n")));
}

QString Tmapmovementframe::csvfilename() const
{
    // The frame's own folder wins over the one from the options. With flogfolder "C:/logs" and
    // htableref "T1" the name is "C:/logs/T1_Positions_CSV.txt".
    const QString folder = !flogfolder.isEmpty() ? flogfolder
                                                 : (optionsifcreated() ? options().logfilesfolder : QString());
    return folder + QLatin1Char('/') + htableref + QStringLiteral("_Positions_CSV.txt");
}

void Tmapmovementframe::exporttriptocsvfile()
{
    // The prefix becomes part of table names in the SQL and of the file name, so it is checked
    // before either is built.
    if (fstopping || !tripdbfunc::validprefix(htableref))
        return;
    // Qt keeps override cursors on a stack, so this call needs its one restore at the end. The
    // catch below lets a failed export reach it too.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QFile file(csvfilename());
    try {
        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        if (!db)
            throw std::runtime_error("no system database");
        const QString positions = tripdbfunc::tablename(htableref, QStringLiteral("positions"));
        const QString status = tripdbfunc::tablename(htableref, QStringLiteral("posstatus"));
        // Joining a table that does not exist would fail the whole statement. Without it the query
        // supplies a NULL column of the same name, so the loop reads statusbytes either way. With
        // it, the LEFT JOIN keeps positions that have no status row.
        const bool hasstatus = db->tableExists(status);
        vo::db::Query exportq(db);
        exportq.setSQL(QStringLiteral("SELECT a.*,") + (hasstatus ? QStringLiteral("b.statusbytes ") : QStringLiteral("NULL AS statusbytes "))
                       + QStringLiteral("FROM ") + positions + QStringLiteral(" a ")
                       + (hasstatus ? QStringLiteral("LEFT JOIN ") + status
                                          + QStringLiteral(" b ON b.assetid=a.assetid AND b.dateid=a.dateid ")
                                    : QString())
                       + QStringLiteral("WHERE a.assetid=") + QString::number(activeassetid)
                       + QStringLiteral(" ORDER BY dateid"));
        if (file.exists())
            file.remove();
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(("unable to create " + file.fileName()).toStdString());
        // The names must stay in the order in which the loop writes its nine fields. The header
        // goes out before the query opens, so an asset without positions still gets a file with
        // this line.
        writelntocsvfile(QStringLiteral("\"regno\",\"date\",\"time\",\"longitude\",\"latitude\",\"status\",\"speed\",\"odo\",\"ign\""),
                         file);
        exportq.open();
        // Day and month names must not change with the language of the user's system.
        const QLocale english(QLocale::English);
        const QString regno = tripcsv::quoted(RTrim(assetdetails.regno));
        for (exportq.first(); !exportq.eof(); exportq.next()) {
            using namespace tripdbfunc;
            const QDateTime local = localof(std::uint32_t(fieldint(exportq, "dateid")));
            // A status that is blank after trimming is not decoded and gives an empty quoted
            // field.
            const QString bytes = RTrim(fieldtext(exportq, "statusbytes"));
            const QString described = bytes.isEmpty() ? QString() : extractstatusvalues(bytes, true, false).description;
            writelntocsvfile(regno + QLatin1Char(',') + tripcsv::quoted(english.toString(local, QStringLiteral("ddd dd MMM yyyy")))
                                 + QLatin1Char(',') + tripcsv::quoted(english.toString(local, QStringLiteral("hh:mm:ss")))
                                 + QLatin1Char(',') + tripcsv::coordinate(fielddouble(exportq, "longitude"))
                                 + QLatin1Char(',') + tripcsv::coordinate(fielddouble(exportq, "latitude"))
                                 + QLatin1Char(',') + tripcsv::quoted(described) + QLatin1Char(',')
                                 + QString::number(fieldint(exportq, "speed")) + QLatin1Char(',')
                                 + QString::number(fieldint(exportq, "odometer")) + QLatin1Char(',')
                                 + QString::number(fieldint(exportq, "ignstatus")),
                             file);
        }
        exportq.close();
    } catch (const std::exception& e) {
        report("exporttriptocsvfile", e);
    }
    // Closing is harmless when the file was never opened, so the failing route needs no test.
    file.close();
    QApplication::restoreOverrideCursor();
}

void Tmapmovementframe::exporttrippoints(const QString& data)
{
    (void)data;
    // Only the active trip is exported, and nothing makes a trip active.
    if (fstopping || factivetripuid < 0)
        return;
    try {
        const QString folder = !flogfolder.isEmpty() ? flogfolder : (optionsifcreated() ? options().logfilesfolder : QString());
        QDir().mkpath(folder);
        // Without a movement map nothing is written. For prefix "T1" and trip 7 the file is named
        // "T1_7_Points.pts".
        if (amovementmap* m = movementmap())
            m->exportpolylinestofile(folder + QLatin1Char('/') + htableref + QLatin1Char('_')
                                     + QString::number(factivetripuid) + QStringLiteral("_Points.pts"));
    } catch (const std::exception& e) {
        report("exporttriptotextfile", e);
    }
}
