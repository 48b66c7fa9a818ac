// The CSV export of a package's positions: the file's bytes as written out
// here, its replacement, and one file per panel.

#include "history/mapmovementfrm.h"
#include "history/movementfixture.h"
#include "history/tripdbfunc.h"

#include <QFile>

namespace {

// A file that cannot be opened yields the text <missing>, so a failed comparison says why, and an
// absent file is not taken for an empty export.
QByteArray readall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct movementexport : ::testing::Test
{
    amovementzone zone{"Europe/Berlin"};
    amovementpackage pkg;
    QString logs;
    void SetUp() override
    {
        logs = pkg.dir.filePath(QStringLiteral("logs"));
        QDir().mkpath(logs);
    }
    // activatedisplay is not called: the export runs from the prefix, the asset list and the
    // folder alone, and the registration is put in by hand.
    std::unique_ptr<Tmapmovementframe> panel(const QString& prefix, const QString& regno)
    {
        auto p = std::make_unique<Tmapmovementframe>(nullptr);
        p->flogfolder = logs;
        p->settablenames(prefix);
        p->setassets(QStringLiteral("<A0>5</A0>"));
        p->assetdetails.regno = regno;
        return p;
    }
};

} // namespace

TEST_F(movementexport, PositionsWithoutStatusTextsInWindows1252)
{
    // 14 Dec 2026 09:15:07 in Berlin, and one second later.
    const std::uint32_t t1 = packedat(QDate(2026, 12, 14), QTime(9, 15, 7));
    // The later position goes in first. The expected file has 09:15:07 above 09:15:08, so the rows
    // must be sorted by time and not left in the order of insertion.
    pkg.addposition(5, 9, t1 + 1, 0, 44);
    pkg.addposition(5, 9, t1, 0, 12);
    pkg.addposition(6, 9, t1, 0, 99); // another asset
    // Only the row at t1 has speed 12. The other one keeps the fixture's own values, which return
    // in the second expected line.
    pkg.exec("UPDATE " + pkg.table("positions") + " SET longitude=-0.5, latitude=51.25, odometer=1234, ignstatus=1 WHERE speed=12");
    // The status worker has not run yet: its table is empty.
    pkg.exec(tripdbfunc::posstatuscreatesql(pkg.prefix));
    auto p = panel(pkg.prefix, QString::fromUtf8("CA \"Bl\u00e9\" 1"));
    p->exporttriptocsvfile();
    // The accented letter is the single byte E9, where UTF-8 would need two. Quotes inside a
    // quoted text are doubled, numbers stand bare, and the last line ends in CR LF too.
    const QByteArray expected = QByteArray("\"regno\",\"date\",\"time\",\"longitude\",\"latitude\",\"status\",\"speed\",\"odo\",\"ign\"\r\n")
                                + "\"CA \"\"Bl\xe9\"\" 1\",\"Mon 14 Dec 2026\",\"09:15:07\",-0.50000000,51.25000000,\"\",12,1234,1\r\n"
                                + "\"CA \"\"Bl\xe9\"\" 1\",\"Mon 14 Dec 2026\",\"09:15:08\",28.10000000,-26.10000000,\"\",44,1000,1\r\n";
    EXPECT_EQ(readall(p->csvfilename()), expected);
    EXPECT_EQ(p->csvfilename(), logs + '/' + pkg.prefix + QStringLiteral("_Positions_CSV.txt"));
}

TEST_F(movementexport, ASecondExportReplacesTheFileAndTwoPanelsWriteTwoFiles)
{
    pkg.addposition(5, 9, packedat(QDate(2026, 12, 14), QTime(9, 0)), 0);
    auto p = panel(pkg.prefix, QStringLiteral("R1"));
    QFile old(p->csvfilename());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Far longer than a header and one row, so a write that did not truncate would leave some of
    // these letters behind.
    old.write(QByteArray(5000, 'x'));
    old.close();
    p->exporttriptocsvfile();
    p->exporttriptocsvfile();
    const QByteArray once = readall(p->csvfilename());
    // One header and one position make two line ends; an export that appended would give four.
    EXPECT_EQ(once.count("\r\n"), 2);
    EXPECT_FALSE(once.contains('x'));

    // A second package of the same database under its own prefix.
    const QString first = pkg.prefix;
    pkg.prefix = QStringLiteral("TRACK00000000000000B2");
    pkg.createtables();
    pkg.addposition(5, 9, packedat(QDate(2026, 12, 14), QTime(10, 0)), 0);
    auto q = panel(pkg.prefix, QStringLiteral("R2"));
    pkg.prefix = first;
    q->exporttriptocsvfile();
    EXPECT_NE(q->csvfilename(), p->csvfilename());
    EXPECT_TRUE(readall(q->csvfilename()).contains("\"R2\""));
}
