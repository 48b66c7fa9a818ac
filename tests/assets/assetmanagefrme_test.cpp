/*
 * Drives the asset grid from a served package to what a user sees: rows, captions, cell texts,
 * images, colours and the order of the rows. The usual path is servepackage, makeframe, bind; bind
 * returns once the grid has its data, and the helpers then read the grid's model by field name.
 * Some tests go round the hub, by handing tablesloaded an answer of their own or by changing the
 * grid's tables through SQL, to reach states that a normal download does not give. Effects on the
 * map and the bus are read from the fixture's records.
 */
#include "assets/assetmanagefrme.h"

#include "assetmanagefrme_fixture.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "platform/db/dataset.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QToolBox>

#include <map>

namespace {

// Holds one grid at a time, together with the texts it wanted to show the user.
class AssetGrid : public AssetPanelFixture
{
protected:
    std::unique_ptr<Tassetmanageframe> frame;
    QStringList messages;

    // The frame belongs to this derived class, so without the override it would live on past
    // TearDown and be destroyed after the session and the bus.
    void destroypanels() override { frame.reset(); }

    void makeframe(amaptrackpanel* withmap = nullptr)
    {
        // The new grid is built before the assignment destroys an old one, so for a moment both
        // exist. A test that wants them apart resets frame first.
        frame = std::make_unique<Tassetmanageframe>();
        // The map has to be in place before bind, because the grid registers its assets with the
        // map while binding.
        frame->factivemap = withmap;
        frame->fshowmessage = [this](const QString& text, ataskicons, bool) { messages << text; };
        frame->resize(1200, 800);
        frame->show();
    }
    void bind(int type, std::uint32_t id, std::uint32_t group = 0, bool force = false)
    {
        const int before = service.count(QStringLiteral("ASSETTABLE"));
        // With force the flag is cleared, so the wait below cannot pass on data of an earlier
        // binding. Without force a second bind finds the flag still set and rests on the spinner
        // alone.
        frame->firstdataloaded = frame->firstdataloaded && !force;
        frame->loadassetmanagerecords(std::uint8_t(type), id, korg, group, 0, QString(), force, QString());
        (void)before;
        // The package comes through the hub and a download from the side
        // server: the limit only ends a hang, and many test programs at once
        // on a few cores stretch the road to several seconds.
        VO_TRY_VERIFY_WITH_TIMEOUT(!frame->mainspinner->active() && frame->firstdataloaded, 30000);
    }
    QStringList captions() const
    {
        QStringList out;
        for (const auto& c : frame->mainsource->columns())
            out << c.caption;
        return out;
    }
    // Same order as captions(), so a position in this list can be used as the column number that
    // sorting and header clicks take.
    QStringList fields() const
    {
        QStringList out;
        for (const auto& c : frame->mainsource->columns())
            out << c.fieldname;
        return out;
    }
    // Looks the column up by field name, so tests do not depend on its position. A field without a
    // column gives a text that no cell is expected to hold, which keeps a missing column apart
    // from an empty cell.
    QString cell(int row, const QString& field) const
    {
        const auto& cols = frame->mainsource->columns();
        for (int i = 0; i < int(cols.size()); ++i)
            if (cols[std::size_t(i)].fieldname == field)
                return frame->mainsource->index(row, i).data().toString();
        return QStringLiteral("<none>");
    }
};

// Uses no fixture: the grid has to be constructible without a session, a bus or a hub. The panel
// is a child of owner, which deletes it at the end of the test.
TEST(AssetGridRegistry, TheShellMakesTheGridThroughItsFactory)
{
    registerassetmanageframe();
    QWidget owner;
    auto* panel = createtypedpanel<aassetmanagepanel>(spkassetgrid, &owner);
    ASSERT_NE(panel, nullptr);
    auto* grid = dynamic_cast<Tassetmanageframe*>(panel);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->parentWidget(), &owner);
    EXPECT_EQ(panel->contentkind(), dftassetmanage);
    EXPECT_NE(panel->listcaption, nullptr);
    EXPECT_NE(grid->datagrid, nullptr);
    EXPECT_TRUE(grid->groupedittable.startsWith(QStringLiteral("GROUPEDITTABLE")));
    // The fixed part has 14 letters, so 8 more characters follow it.
    EXPECT_EQ(grid->groupedittable.size(), 22);
    // Overwrites the factory with an empty one, so that the registration does not carry over into
    // tests that run later.
    registershellpanel(spkassetgrid, {});
}

TEST_F(AssetGrid, OrganisationBindingShowsViewThenProfileColumnsSortedByDescription)
{
    servepackage(aotorg, korg, 30);
    makeframe(&map);
    bind(aotorg, korg);
    EXPECT_FALSE(frame->allassetsflag->isVisible());
    EXPECT_EQ(frame->mainsource->rowCount(), 30);
    EXPECT_EQ(frame->recordcountpanel->text(), QStringLiteral("30"));
    // The first eleven columns are the grid's own view columns. The seven after them come from the
    // profile and stand in the order of their captions, from "Chassis No" to "Registration".
    EXPECT_EQ(captions(), (QStringList{QString(), QStringLiteral("Video"), QStringLiteral("SRS"),
                                       QStringLiteral("Status"), QStringLiteral("Description"),
                                       QStringLiteral("Last Position"), QStringLiteral("Time Expired"),
                                       QStringLiteral("Speed"), QStringLiteral("ODO"), QStringLiteral("Hour Meter"),
                                       QStringLiteral("Location"), QStringLiteral("Chassis No"),
                                       QStringLiteral("Colour"), QStringLiteral("Comment"), QStringLiteral("Engine No"),
                                       QStringLiteral("Make"), QStringLiteral("Model"),
                                       QStringLiteral("Registration")}));
    EXPECT_EQ(cell(0, QStringLiteral("description")), QStringLiteral("Asset 001"));
    EXPECT_EQ(cell(29, QStringLiteral("description")), QStringLiteral("Asset 030"));
    EXPECT_EQ(cell(0, QStringLiteral("regno")), QStringLiteral("CA 1001"));
    EXPECT_TRUE(frame->datagrid->horizontalHeader()->isVisible());
    ASSERT_EQ(map.registrations.size(), 1u);
    // The first binding registers its assets with the forced flag set, and it does so exactly
    // once.
    EXPECT_TRUE(map.registrations[0].forced);
    VO_TRY_COMPARE(buscount(snmidfocuswindowregister), 1);
}

TEST_F(AssetGrid, AllAssetsFlagFollowsTheRequestorAndItsTable)
{
    struct scenario
    {
        const char* name;
        int type;
        std::uint32_t id;
        tpackagegridtables tables;
        bool shown;
        int tag;
        int image;
    };
    // Four states of the table behind the flag: absent, value 1, another value, and present
    // without a row. Only the value 1 switches the flag on; the last scenario shows that the value
    // set in norow has no effect when the row is missing.
    tpackagegridtables none, on, off, norow;
    on.allassets = 1;
    off.allassets = 2;
    norow.allassets = 1;
    norow.allassetsrow = false;
    // For the two requestors that hide the flag, tag and image are -1 and are not compared. Each
    // profile scenario has an id of its own, and so a package and table prefix of its own, which
    // keeps one scenario from being answered with the tables of another.
    const scenario scenarios[] = {
        {"organisation", aotorg, korg, on, false, -1, -1},
        {"user", aotuser, kuser, on, false, -1, -1},
        {"profile without the table", aotvisualprofile, kprofile, none, true, 0, 12},
        {"profile with allassets 1", aotvisualprofile, kprofile + 1, on, true, 1, 13},
        {"profile with another value", aotvisualprofile, kprofile + 2, off, true, 0, 12},
        {"profile with no row", aotvisualprofile, kprofile + 3, norow, true, 0, 12},
    };
    for (const scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        servepackage(s.type, s.id, 3, s.tables);
        makeframe();
        bind(s.type, s.id);
        EXPECT_EQ(frame->allassetsflag->isVisible(), s.shown);
        if (s.shown) {
            EXPECT_EQ(frame->allassetsflag->property("tag").toInt(), s.tag);
            EXPECT_EQ(frame->allassetsimage->property("imageindex").toInt(), s.image);
            EXPECT_EQ(frame->allassetsflag->palette().color(QPalette::Window),
                      s.tag ? QColor(0x00, 0xFF, 0x00) : QColor(0xC0, 0xC0, 0xC0));
        }
        // Destroys the grid before the next round builds one, so two grids never listen on the
        // same bus and session.
        frame.reset();
    }
}

TEST_F(AssetGrid, RebindingReopensAndARepeatedAnswerRefreshesInPlace)
{
    servepackage(aotorg, korg, 30);
    makeframe(&map);
    bind(aotorg, korg);
    // A group of the same requestor: the query re-opens with the join and the columns are rebuilt.
    frame->mainsource->columnsref().pop_back();
    bind(aotorg, korg, 5);
    EXPECT_EQ(frame->mainsource->rowCount(), 3);
    EXPECT_EQ(frame->assetgroupdisplaypanel->text(), QStringLiteral("North Depot"));
    // One column was taken away before the second binding, which left 17, so 18 shows that the
    // columns were built anew and not just kept.
    EXPECT_EQ(captions().size(), 18);
    ASSERT_EQ(map.registrations.size(), 2u);
    EXPECT_EQ(map.registrations[1].ids, (QList<std::uint32_t>{1, 2, 3}));
    // The group binding was served from the tables already loaded: the hub has been asked for the
    // package once in all.
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), 1);
    // Back to the whole organisation, where sorting by description puts asset 5 in row 4.
    bind(aotorg, korg);
    frame->datagrid->setCurrentIndex(frame->mainsource->index(4, 0));
    ASSERT_EQ(frame->currentassetid(), 5u);

    // The manager answers again for the unchanged binding: a row arrived that
    // sorts first, the columns stay, the current row stays on asset 5.
    const QString prefix = frame->holdtableprefix;
    vo::db::Query ins(ds->systemdb);
    // Written straight into the grid's table, so the grid learns of the row only through the
    // answer sent below. "Asset 000" sorts before "Asset 001" and pushes asset 5 from row 4 to row
    // 5.
    ins.setSQL(QStringLiteral("INSERT INTO ") + prefix + QStringLiteral("_asset (assetid, description) VALUES (77, 'Asset 000')"));
    ins.execSQL();
    // The changed caption is a marker: a rebuild of the columns would bring the old caption back.
    frame->mainsource->columnsref().back().caption = QStringLiteral("kept");
    // The call is handed over for later delivery, so it holds a guarded pointer and does nothing
    // if the grid has gone by then.
    QPointer<Tassetmanageframe> f(frame.get());
    const QString info = QStringLiteral("<TYPE>2</TYPE><ID>%1</ID><PFN>%2</PFN>").arg(korg).arg(prefix);
    syncexecute([f](QObject* s) { if (f) f->tablesloaded(s); }, nullptr, info);
    VO_TRY_COMPARE(frame->mainsource->rowCount(), 31);
    EXPECT_EQ(captions().back(), QStringLiteral("kept"));
    EXPECT_EQ(cell(0, QStringLiteral("description")), QStringLiteral("Asset 000"));
    EXPECT_EQ(frame->currentassetid(), 5u);
    EXPECT_EQ(frame->datagrid->currentIndex().row(), 5);
}

TEST_F(AssetGrid, EmptyTableShowsNoTitleRow)
{
    servepackage(aotorg, korg, 0);
    makeframe();
    bind(aotorg, korg);
    EXPECT_EQ(frame->mainsource->rowCount(), 0);
    EXPECT_FALSE(frame->datagrid->horizontalHeader()->isVisible());
    EXPECT_EQ(frame->recordcountpanel->text(), QStringLiteral("0"));
    // Without rows the dialogs go to the grid's centre on the screen.
    QPoint p;
    // With no current row there is no cell to place a dialog at, so the centre of the viewport is
    // expected, in screen coordinates.
    frame->getfocusedclickpoint(p);
    EXPECT_EQ(p, frame->datagrid->viewport()->mapToGlobal(frame->datagrid->viewport()->rect().center()));
}

TEST_F(AssetGrid, UserLinksShowProfilesAndUsersOfOtherOrganisationsWithTheirName)
{
    tpackagegridtables t;
    t.withuserlinks = true;
    // The third value sends an entry to the profiles (0) or the users (1). Users of another
    // organisation get its name after an "@", while Zed, of the bound organisation 1111, stays
    // bare. The expected order follows the organisation names, Alpha Haulage, Bravo Transport, Own
    // Fleet, and then the user names; by user name alone Amy would come first.
    t.userlinks = {{QStringLiteral("Night Shift"), 7, 0, korg, QStringLiteral("Own")},
                   {QStringLiteral("Day Shift"), 8, 0, korg, QStringLiteral("Own")},
                   {QStringLiteral("Zed"), 21, 1, korg, QStringLiteral("Own Fleet")},
                   {QStringLiteral("Amy"), 22, 1, 2222, QStringLiteral("Bravo Transport")},
                   {QStringLiteral("Bob"), 23, 1, 2222, QStringLiteral("Bravo Transport")},
                   {QStringLiteral("Cat"), 24, 1, 3333, QStringLiteral("Alpha Haulage")}};
    servepackage(aotuser, kuser, 3, t);
    makeframe();
    frame->SetUserManager(true);
    EXPECT_TRUE(frame->userlinkpanel->isVisible());
    bind(aotuser, kuser);
    const auto column = [](tassetgridmodel* m) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    };
    EXPECT_EQ(column(frame->profiles), (QStringList{QStringLiteral("Day Shift"), QStringLiteral("Night Shift")}));
    EXPECT_EQ(column(frame->users),
              (QStringList{QStringLiteral("Cat @ Alpha Haulage"), QStringLiteral("Amy @ Bravo Transport"),
                           QStringLiteral("Bob @ Bravo Transport"), QStringLiteral("Zed")}));
    frame->SetUserManager(false);
    EXPECT_FALSE(frame->userlinkpanel->isVisible());
    // Switching the user manager off also empties the list, so no stale names wait behind the
    // hidden panel.
    EXPECT_EQ(frame->users->rowCount(), 0);
}

TEST_F(AssetGrid, BusMessagesAtBindingDestructionAndTheAttachedMapClosing)
{
    servepackage(aotorg, korg, 5);
    makeframe(&map);
    // A closing map is announced by its object name without the leading "MF", so this map answers
    // to "00ABCDEF" and not to "00000001".
    map.view.setObjectName(QStringLiteral("MF00ABCDEF"));
    bind(aotorg, korg);
    bind(aotorg, korg, 5);
    VO_TRY_COMPARE(buscount(snmidfocuswindowregister), 2);
    const QString handle = QString::number(frame->identity());
    EXPECT_EQ(busdata(snmidfocuswindowregister).front(),
              QStringLiteral("<handle>%1</handle><primary>true</primary><owntype>2</owntype><ownid>1111</ownid>"
                             "<assetid>0</assetid><focus>true</focus>")
                  .arg(handle));

    // Another map's closing changes nothing; the attached map's leaves the grid without one.
    bus->sendnotifymsg(&busreceiver, snrtassetmanage, snmidmapclosed, QStringLiteral("00000001"));
    bus->sendnotifymsg(&busreceiver, snrtassetmanage, snmidmapclosed, QStringLiteral("00ABCDEF"));
    VO_TRY_VERIFY(frame->factivemap.get() == nullptr);
    bind(aotorg, korg);
    EXPECT_EQ(frame->mainsource->rowCount(), 5);
    // Still the two registrations of the earlier bindings: the third binding ran without a map and
    // had nothing to register with.
    EXPECT_EQ(map.registrations.size(), 2u);

    // Taken before the reset, since the identity cannot be read from a destroyed grid. The display
    // message carries it as eight upper-case hex digits, 255 as 000000FF, while the focus messages
    // carry the same number in decimal.
    const QString hex = QStringLiteral("%1").arg(frame->identity(), 8, 16, QLatin1Char('0')).toUpper();
    frame.reset();
    VO_TRY_COMPARE(buscount(snmidfocuswindowclose), 1);
    VO_TRY_COMPARE(buscount(snmidassetdisplayclose), 1);
    EXPECT_EQ(busdata(snmidfocuswindowclose).front(), QStringLiteral("<handle>%1</handle>").arg(handle));
    EXPECT_EQ(busdata(snmidassetdisplayclose).front(), hex);
}

TEST_F(AssetGrid, ErrorAndInvalidRepliesLeaveTheGrid)
{
    makeframe();
    service.setRefusal(aotorg, 2222, QStringLiteral("No such organisation"));
    // Called directly and not through bind, because bind waits for loaded data and a refusal
    // brings none.
    frame->loadassetmanagerecords(aotorg, 2222, 2222, 0, 0, QString(), false, QString());
    VO_TRY_COMPARE(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Error : No such organisation"));
    EXPECT_FALSE(frame->mainspinner->active());
    QPointer<Tassetmanageframe> f(frame.get());
    // The prefix is joined into SQL as plain text, so an answer whose prefix cannot be part of a
    // table name has to end in a message, with the main query still closed.
    syncexecute([f](QObject* s) { if (f) f->tablesloaded(s); }, nullptr,
                QStringLiteral("<TYPE>2</TYPE><ID>2222</ID><PFN>x; DROP</PFN>"));
    VO_TRY_COMPARE(messages.size(), 2);
    EXPECT_EQ(messages[1], QStringLiteral("Error : Internal Systems Error. Please nofity your System Administrator"));
    EXPECT_FALSE(frame->mainq->active());
}

// The cells of the live columns from the records in the grid's cache (asset i
// is record i), with now injected for the age colours.
TEST_F(AssetGrid, LiveCellsTextsImagesAndColours)
{
    servepackage(aotorg, korg, 8);
    makeframe();
    bind(aotorg, korg);
    const TDateTime now = EncodeDateTime(QDate(2026, 7, 1), QTime(12, 0));
    frame->fgmtnow = [now] { return now; };
    // A long refresh interval keeps the cache from replacing the records written below while the
    // test reads them.
    frame->fpositioncache->setRefreshInterval(3600000);
    // Each call starts from a fresh record marked valid and applies the change to that. The second
    // put for asset 3 therefore passes on neither the date nor the odometer of the first.
    const auto put = [this](std::uint32_t id, auto change) {
        auipositionrecord r;
        r.assetid = id;
        r.posvalid = r.posrecordvalid = r.connectvalid = true;
        change(r);
        frame->fpositioncache->addassettocache(id);
        frame->fpositioncache->updatepositionrecord(id, r);
    };
    // TDateTime counts in days, so seconds are divided by the 86400 of a day before they are
    // subtracted.
    const auto ago = [now](int seconds) { return date2int(now - seconds / 86400.0); };
    put(2, [&](auipositionrecord& r) {
        r.posdate = ago(59);
        r.speed = 5;
        r.odo = 123;
        r.hourmeter = 45000;
        r.srs = 4;
        r.connected = 1;
        r.videoconnected = 2;
        r.posdesc = QStringLiteral("Main Road  ");
    });
    put(3, [&](auipositionrecord& r) {
        r.posdate = ago(90);
        r.odo = 12345678;
    });
    put(4, [&](auipositionrecord& r) { r.posdate = ago(61 * 60); });
    put(5, [&](auipositionrecord& r) { r.posdate = ago(25 * 3600); });
    put(6, [&](auipositionrecord& r) { r.posrecordvalid = false; });
    const auto text = [this](const char* field, int recno) {
        return frame->assetgettext(QLatin1String(field), recno);
    };

    // Asset 1 has no position at all, asset 6 a record that is not valid.
    for (int recno : {1, 6}) {
        // Both ways of having no position must look the same to the user: placeholders in the
        // measured columns, and empty age and location cells.
        SCOPED_TRACE(recno);
        EXPECT_EQ(text("xpostime", recno), QStringLiteral("No Position"));
        EXPECT_EQ(text("xposstatus", recno), QStringLiteral("No Position"));
        EXPECT_EQ(text("xspeed", recno), QStringLiteral("---"));
        EXPECT_EQ(text("xodo", recno), QStringLiteral("-------"));
        EXPECT_EQ(text("xhourmeter", recno), QStringLiteral("-----.-"));
        EXPECT_EQ(text("xposexpired", recno), QString());
        EXPECT_EQ(text("xposition", recno), QString());
    }
    EXPECT_EQ(text("xsrs", 1), QStringLiteral("-"));
    EXPECT_EQ(text("xspeed", 2), QStringLiteral("5 km/h"));
    // The odometer is padded to seven digits but not cut, so 12345678 keeps its eight. The hour
    // meter is held in seconds: 45000 / 3600 is 12.5, shown as 00012.5.
    EXPECT_EQ(text("xodo", 2), QStringLiteral("0000123"));
    EXPECT_EQ(text("xodo", 3), QStringLiteral("12345678"));
    EXPECT_EQ(text("xhourmeter", 2), QStringLiteral("00012.5"));
    EXPECT_EQ(text("xsrs", 2), QStringLiteral("4"));
    EXPECT_EQ(text("xposition", 2), QStringLiteral("Main Road"));
    frame->fmeasureformat = 1;
    // The values are converted when the text is made and the record stays metric: 5 km/h is about
    // 3.1 mph, and 123 km about 76.4 miles, both shown without decimals.
    EXPECT_EQ(text("xspeed", 2), QStringLiteral("3 mph"));
    EXPECT_EQ(text("xodo", 2), QStringLiteral("0000076"));
    frame->fmeasureformat = 0;

    const auto& cols = frame->mainsource->columns();
    // Returns a copy of the column. The field must be one of the grid's columns, as the search
    // result is used without a test for the end.
    const auto column = [&cols](const char* field) {
        return *std::find_if(cols.begin(), cols.end(), [field](const tassetgridcolumn& c) { return c.fieldname == QLatin1String(field); });
    };
    const struct
    {
        int recno;
        QColor colour;
    } ages[] = {{2, QColor(0x00, 0xFF, 0x00)}, {3, QColor(0x00, 0x00, 0xFF)},
                {4, QColor(0xFF, 0xFF, 0x00)}, {5, QColor(0xFF, 0x00, 0x00)}};
    // The four ages, 59 seconds, 90 seconds, 61 minutes and 25 hours, each fall into a band with
    // its own colour. The font colour is derived from the cell colour, so the text stays tied to
    // its background.
    for (const auto& a : ages) {
        SCOPED_TRACE(a.recno);
        QColor cell, font;
        frame->datagridPaintColumnCell(column("xposexpired"), a.recno, false, cell, font);
        EXPECT_EQ(cell, a.colour);
        EXPECT_EQ(font, setlabelcolor(a.colour));
    }
    // Images: connected, and the recorder's video state (asset 3 has a
    // recorder, asset 2 none).
    EXPECT_EQ(frame->datagridCalcImageIndex(column("xconnected"), 2), 0);
    EXPECT_EQ(frame->datagridCalcImageIndex(column("xconnected"), 1), -1);
    // The record of asset 2 does carry a video state, but without a recorder no image is drawn:
    // the asset decides first, then the state.
    EXPECT_EQ(frame->datagridCalcImageIndex(column("xvideoconnected"), 2), -1);
    put(3, [&](auipositionrecord& r) { r.videoconnected = 3; });
    EXPECT_EQ(frame->datagridCalcImageIndex(column("xvideoconnected"), 3), 3);
    // Asset 1 has a recorder but no position record, so it gets image 0 and not the -1 of an asset
    // without one.
    EXPECT_EQ(frame->datagridCalcImageIndex(column("xvideoconnected"), 1), 0);

    // Texts of the asset's own fields.
    vo::db::Query q(ds->systemdb);
    q.setSQL(QStringLiteral("ALTER TABLE ") + frame->holdtableprefix + QStringLiteral("_asset ADD servicetag INTEGER"));
    q.execSQL();
    q.setSQL(QStringLiteral("UPDATE ") + frame->holdtableprefix +
             QStringLiteral("_asset SET servicetag=1, visualprofiles='<A>North </A><B>South</B>' WHERE assetid=1"));
    q.execSQL();
    // An open query does not know a column added after it was opened, so the tables are opened
    // again before the new fields are read.
    frame->openmaintables();
    EXPECT_EQ(text("servicetag", 1), QStringLiteral("True"));
    // Only asset 1 was given a value; the NULL that the new column holds for asset 2 reads as
    // False.
    EXPECT_EQ(text("servicetag", 2), QStringLiteral("False"));
    EXPECT_EQ(text("visualprofiles", 1), QStringLiteral("North<BR>South"));
}

TEST_F(AssetGrid, ProfileColumnWidthsComeFromTheGridFont)
{
    // Each entry gives caption, field name, type letter and width in characters. The order here is
    // deliberately not the one the grid shows.
    servepackage(aotorg, korg, 2, {},
                 QStringLiteral("<vehicle><comment>Comment,comment,C,100,0</comment><regno>Registration,regno,C,3,0</regno>"
                                "<missing>Absent,missing,N,4,0</missing><make>Make,make,Q,9,0</make></vehicle>"));
    makeframe();
    bind(aotorg, korg);
    const QFontMetrics fm(frame->datagrid->font());
    std::map<QString, int> widths;
    for (const auto& c : frame->mainsource->columns())
        widths[c.fieldname] = c.width;
    // A hundred characters would be far wider than this, so a long text field ends at 250, while
    // the three characters of regno take the real width of three capital W.
    EXPECT_EQ(widths[QStringLiteral("comment")], 250);
    EXPECT_EQ(widths[QStringLiteral("regno")], fm.horizontalAdvance(QStringLiteral("WWW")));
    // A field the table lacks stays until the query opens again; an unknown
    // type letter takes the width of the field before it (Comment).
    EXPECT_EQ(widths[QStringLiteral("missing")], fm.horizontalAdvance(QStringLiteral("Absent ")));
    EXPECT_EQ(widths[QStringLiteral("make")], 250);
    EXPECT_EQ(fields().mid(11), (QStringList{QStringLiteral("missing"), QStringLiteral("comment"),
                                             QStringLiteral("make"), QStringLiteral("regno")}));
    // An order field that is not a column of the query never reaches SQL.
    const QString before = frame->mainq->sql();
    // Column 11 is the missing field, the first one behind the eleven view columns, as the list
    // just checked shows.
    frame->datagridOrderChanged(11, Qt::AscendingOrder);
    EXPECT_EQ(frame->mainq->sql(), before);
    // A sort through SQL opens the query again: the missing column goes.
    const int description = int(fields().indexOf(QStringLiteral("description")));
    frame->datagridOrderChanged(description, Qt::DescendingOrder);
    EXPECT_TRUE(frame->mainq->sql().endsWith(QStringLiteral(" ORDER BY \"description\" DESC")));
    // There are two assets, so descending order puts Asset 002 on top.
    EXPECT_EQ(cell(0, QStringLiteral("description")), QStringLiteral("Asset 002"));
    EXPECT_FALSE(fields().contains(QStringLiteral("missing")));
}

TEST_F(AssetGrid, TimeExpiredHeaderOrdersTheRowsByAge)
{
    servepackage(aotorg, korg, 4);
    makeframe();
    bind(aotorg, korg);
    // Positions of assets 3, 1 and 2, youngest first: asset 4 has none.
    const TDateTime base = EncodeDateTime(QDate(2026, 7, 1), QTime(10, 0));
    // Pairs of asset id and age in minutes. Divided by the 1440 minutes of a day they give 09:50
    // for asset 3, 09:40 for asset 1 and 09:30 for asset 2, an order that neither the ids nor the
    // descriptions would produce.
    const std::pair<int, int> ages[] = {{1, 20}, {2, 30}, {3, 10}};
    for (auto [id, minutes] : ages) {
        apositionrecord p;
        p.valid = true;
        p.date = base - minutes / 1440.0;
        p.longitude = 18.4;
        p.latitude = -33.9;
        p.statusbytes = QStringLiteral("03");
        service.pushposition(addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QString::number(id)),
                                       QStringLiteral("POS-2"), buildpositionstring(p)));
    }
    // The positions travel through the hub and arrive later. Sorting before the table manager
    // holds all three would treat the late ones as assets without a position.
    for (auto [id, minutes] : ages)
        VO_TRY_VERIFY_WITH_TIMEOUT(ds->AssetTableManager->getassetposition(std::uint32_t(id)).posrecordvalid, 30000);
    const int expired = int(fields().indexOf(QStringLiteral("xposexpired")));
    // Emits the header's signal itself, which takes the same path as a click without needing mouse
    // coordinates.
    frame->datagrid->horizontalHeader()->sectionClicked(expired);
    const auto order = [this] {
        QStringList out;
        for (int r = 0; r < frame->mainsource->rowCount(); ++r)
            out << cell(r, QStringLiteral("description"));
        return out;
    };
    EXPECT_EQ(order(), (QStringList{QStringLiteral("Asset 003"), QStringLiteral("Asset 001"),
                                    QStringLiteral("Asset 002"), QStringLiteral("Asset 004")}));
    frame->datagrid->horizontalHeader()->sectionClicked(expired);
    // The second click turns the order round for assets with a position only: Asset 004 has no age
    // and stays at the end both ways.
    EXPECT_EQ(order(), (QStringList{QStringLiteral("Asset 002"), QStringLiteral("Asset 001"),
                                    QStringLiteral("Asset 003"), QStringLiteral("Asset 004")}));
    // The cache follows the rows in view, read by value.
    frame->syncvisiblerows();
    // Asset 4 is in view and therefore held, although it has no position: the cache follows the
    // visible rows and not the positions received.
    EXPECT_TRUE(frame->fpositioncache->holdsasset(4));
    EXPECT_EQ(frame->fpositioncache->cachecount(), 4);
}

} // namespace
