// Asset groups of both asset panels against the fake hub: the group list, the
// group menu's new, modify and remove, the save's request and local tables.

#include "assets/assetgroups.h"

#include "assetfakewindow.h"
#include "assetmanagefrme_fixture.h"
#include "assets/assetdisplayfrme.h"
#include "assets/assetmenu.h"
#include "comms/zqsecurity.h"
#include "data/commfunctions.h"
#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/UIntList.h"
#include "foundation/listcontrolobject.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "support/fakefunctions.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Drives the grid and the list panel through their group handlers and checks what comes out at
// three ends: the request bodies FakeFunctions records, the rows left in the local tables, and the
// launches the window notes. The function object is built on the engine the base fixture logs on,
// so it comes after that engine and goes before it. A fixture test serves a package, makes one
// panel with makegrid or makelist, which wait for the first load, and then calls handlers or sends
// keys. hook turns messages and questions into lists the tests read.
class groupwindow : public tassetfakewindow, public tassetfakelaunchers
{
};

// The map the grid reads its view from.
class viewmap : public tpanelfakemap
{
public:
    // Left and right hold longitudes, top and bottom latitudes, so top is the larger of its pair.
    afloatrect view;
    bool currentliveextents(afloatrect& extents) override
    {
        // Read at the time of the call, so the edges may be set at any point before the panel asks
        // for them.
        extents = view;
        return true;
    }
};

// One fixture serves both panel kinds: a test fills grid or list and the other pointer stays null.
class AssetGroups : public AssetPanelFixture
{
protected:
    FakeFunctions functions{hub};
    groupwindow window;
    std::unique_ptr<zqcommfunctionobject> funcs;
    std::unique_ptr<Tassetmanageframe> grid;
    std::unique_ptr<Tassetlistframe> list;
    // Group messages as kind, blank and text, for example "2 Group Name cannot be Empty".
    QStringList messages;
    // The confirmation questions in the order they were asked; hook answers them with yes.
    QStringList questions;
    // A reference to options shared with the rest of the process, so a change made here outlives
    // the test unless it is put back.
    aoptionsobj& opts = options();
    std::uint16_t heldfunctions = 0;

    void SetUp() override
    {
        AssetPanelFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        // Kept before the next line overwrites the word, so that TearDown can restore it.
        heldfunctions = opts.userfunctions;
        // The word is a bit set indexed by the uf constants. The organisation admin bit stays
        // clear here, which the user panel test needs for its two refusals.
        opts.userfunctions = 1u << ufadmin;
        // Takes a plain pointer to the engine and does not own it, so funcs has to be reset before
        // the base fixture takes the engine down.
        funcs = std::make_unique<zqcommfunctionobject>(auniversalerrorwrite{}, engine.get());
        funcs->busytimeout = 5000;
        window.functions = funcs.get();
        // One window is registered in both roles, so the function object it offers and the
        // launches it records can be set and read in one place.
        setmainformservices(&window);
        setmainformlaunchers(&window);
    }
    void TearDown() override
    {
        // The panels and the function object go while the engine they use lives.
        destroypanels();
        // Both globals are cleared once the panels are gone and before window dies with the
        // fixture, so neither is left pointing at a dead object.
        setmainformlaunchers(nullptr);
        setmainformservices(nullptr);
        funcs.reset();
        AssetPanelFixture::TearDown();
        // Without this the rights set by a test would leak into whatever runs next in the same
        // process.
        opts.userfunctions = heldfunctions;
    }
    // Resetting an empty pointer does nothing, so this copes with a test that made one panel or
    // none, and with a second call.
    void destroypanels() override
    {
        grid.reset();
        list.reset();
    }

    // A template because the same three members are set on two different panel classes. The
    // handlers capture the fixture, so the panel must not outlive it; destroypanels sees to that.
    template <class T> void hook(T& panel)
    {
        panel.adminallowed = true;
        panel.fgroupmessage = [this](QWidget*, int kind, const QString& text) {
            // The text is filled in last, so a percent mark and digit inside a message cannot be
            // taken for a placeholder.
            messages << QStringLiteral("%1 %2").arg(kind).arg(text);
        };
        panel.fgroupconfirm = [this](const QString& q) {
            questions << q;
            // Saying yes lets the action run on without a dialog; the test checks the question's
            // wording afterwards.
            return true;
        };
    }
    // Returns once the spinner has stopped and the first data is in, so a test may read rows at
    // once. Group 0 loads all assets. The map and the handlers are set before the load starts.
    void makegrid(int type, std::uint32_t id, std::uint32_t group = 0, amaptrackpanel* map = nullptr)
    {
        grid = std::make_unique<Tassetmanageframe>();
        grid->factivemap = map;
        hook(*grid);
        grid->resize(900, 500);
        grid->show();
        grid->loadassetmanagerecords(std::uint8_t(type), id, korg, group, 0, QString(), false, QString());
        VO_TRY_VERIFY(!grid->mainspinner->active() && grid->firstdataloaded);
    }
    // The list's counterpart of makegrid; it waits for the outstanding data request rather than
    // for the spinner.
    void makelist(int type, std::uint32_t id, std::uint32_t group = 0)
    {
        list = std::make_unique<Tassetlistframe>();
        hook(*list);
        // Set before the resize below, so that the tests do not sit through the control's usual
        // delay.
        list->flistcontrol->setresizedelay(1);
        list->resize(358, 600);
        list->show();
        list->loadassetmanagerecords(std::uint8_t(type), id, korg, group, 0, QString(), false, QString());
        VO_TRY_VERIFY(!list->datarequestbusy && list->firstdataloaded);
    }
    // The local tables are kept per owner; tests append _assetgroups or _assetgrouplinks to this
    // prefix.
    QString prefix(int type, std::uint32_t id) const
    {
        return aassettablemanager::tableprefixof(aassetownertypes(type), id);
    }
    // Returns one string per row with the cells joined by a bar, such as 77|2|1111|Yard. Row order
    // is the query's own, so a caller comparing several rows should sort in the SQL.
    QStringList rows(const QString& sql)
    {
        vo::db::Query q(ds->systemdb);
        q.setSQL(sql);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            QStringList cells;
            // Trailing blanks are cut, so a padded description compares equal to the plain text.
            for (int i = 0; i < q.fieldCount(); ++i)
                cells << RTrim(q.field(i)->asString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Asset ids in the order the grid's query holds them. A closed query, or one without an
    // assetid column, gives column -1, and the loop then stops before it touches the query.
    QList<std::uint32_t> gridassets()
    {
        QList<std::uint32_t> ids;
        const int column = grid->mainqopen() ? grid->mainq->fieldIndex(QStringLiteral("assetid")) : -1;
        // Records count from 1, so the last one is recordCount itself.
        for (int recno = 1; column >= 0 && recno <= grid->mainq->recordCount(); ++recno)
            ids << std::uint32_t(grid->mainq->cell(recno, column).toLongLong());
        return ids;
    }
    // The save's reload fetches a file the side does not have: the local
    // tables stay as the save left them.
    void keeplocaltables(int type, std::uint32_t id)
    {
        service.setPackage(type, id, side.address(), QStringLiteral("missing.zip"));
    }
    QAction* groupitem(QMenu* menu, const char* name)
    {
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    }
};

} // namespace

// Checks the plain rule functions without a panel or hub: on whose behalf a group request goes
// out, what counts as a member change, and which answers hold a usable group id.
TEST(AssetGroupRules, EffectiveRequestorAndMemberChanges)
{
    const std::uint16_t orgadmin = 1u << uforgadmin;
    // User 7 turns into organisation 99 when the flag is true and the organisation admin bit is
    // set. Taking away either one leaves user 7; an organisation requestor stays as it is.
    EXPECT_EQ(effectivegrouprequestor(aotuser, 7, 99, true, orgadmin).type, aotorg);
    EXPECT_EQ(effectivegrouprequestor(aotuser, 7, 99, true, orgadmin).id, 99u);
    EXPECT_EQ(effectivegrouprequestor(aotuser, 7, 99, false, orgadmin).type, aotuser);
    EXPECT_EQ(effectivegrouprequestor(aotuser, 7, 99, true, 0).id, 7u);
    EXPECT_EQ(effectivegrouprequestor(aotorg, 99, 99, true, orgadmin).id, 99u);

    // Members are compared as sets: {1, 2} against {2, 1} is no change.
    const agroupchange same = groupmemberchanges(false, QStringLiteral("A"), QStringLiteral("A"), {1, 2}, {2, 1});
    EXPECT_FALSE(same.changed);
    // The first list is the new one and the second the old: 3 is just in the first, so it was
    // added, and 2 is just in the second, so it was removed.
    const agroupchange moved = groupmemberchanges(false, QStringLiteral("A"), QStringLiteral("A"), {1, 3}, {1, 2});
    EXPECT_TRUE(moved.changed);
    EXPECT_EQ(moved.added, QList<std::int64_t>{3});
    EXPECT_EQ(moved.removed, QList<std::int64_t>{2});
    EXPECT_TRUE(groupmemberchanges(true, QStringLiteral("A"), QString(), {1}, {}).changed);

    struct Case {
        const char* text;
        // modified is the id of the group being edited, or 0 for a new group; an expected 0 marks
        // an answer that must not be used.
        std::uint32_t modified, expected;
    };
    // With modified 0 the answer 12 is taken as the new id. While group 5 is edited, 5 is accepted
    // but 6 gives 0, since it names another group. Zero, negative, empty and non-numeric texts
    // give 0 as well.
    const Case cases[] = {{"12", 0, 12}, {"5", 5, 5}, {"6", 5, 0}, {"0", 0, 0}, {"x1", 0, 0}, {"", 0, 0}, {"-3", 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(groupresultid(QLatin1String(c.text), c.modified), c.expected) << c.text;
    // A bracket would break the tagged request body, while an apostrophe has no meaning there and
    // must stay allowed in names.
    EXPECT_FALSE(taggedtextsafe(QStringLiteral("a<b")));
    EXPECT_TRUE(taggedtextsafe(QStringLiteral("O'Brien's")));
}

TEST_F(AssetGroups, GroupListShowsNothingWithoutGroupsAndEightRowsOfNine)
{
    servepackage(aotorg, korg, 6);
    makegrid(aotorg, korg);
    const QString p = prefix(aotorg, korg);
    // The served package brings a group of its own, so the table is emptied behind the panel's
    // back. The click has to read the table again for the container to stay hidden.
    ds->systemdb->execute(QStringLiteral("DELETE FROM ") + p + QStringLiteral("_assetgroups"));
    grid->assetgroupdisplaypanelClick();
    EXPECT_TRUE(grid->assetinfocontainer->isHidden());

    // Link type 2 with the organisation's id makes these organisation groups. %2 occurs twice and
    // one arg fills both places, so id and name agree; the blanks after the name test the
    // trimming.
    for (int g = 1; g <= 9; ++g)
        ds->systemdb->execute(QStringLiteral("INSERT INTO %1_assetgroups (groupid,linktype,linkid,description) "
                                             "VALUES (%2,2,%3,'Group %2  ')")
                                  .arg(p)
                                  .arg(g)
                                  .arg(korg));
    // A real click this time, which also covers the connection from the label to the handler
    // called directly above.
    QTest::mouseClick(grid->assetgroupdisplaypanel, Qt::LeftButton);
    ASSERT_FALSE(grid->assetinfocontainer->isHidden());
    auto* box = qobject_cast<QListWidget*>(grid->assetinfocontainer->control());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 10);
    EXPECT_EQ(box->item(0)->text(), QStringLiteral("All Assets"));
    EXPECT_EQ(box->item(1)->text(), QStringLiteral("Group 1"));
    // Ten entries, but the box stops at eight rows of 16 pixels, 128 in all, so the last two are
    // reached by scrolling.
    EXPECT_EQ(box->height(), 8 * 16);
    // The grid was loaded with group 0, so the entry for all assets is the current one.
    EXPECT_EQ(box->currentRow(), 0);

    // Ctrl on a group opens a new grid for it; the container closes.
    box->setCurrentRow(3);
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    // Row 3 is Group 3 because row 0 is taken by All Assets. The text gives the panel kind, owner
    // type, owner id, organisation id and group.
    EXPECT_EQ(window.launches, QStringList{QStringLiteral("grid 2 1111 1111 3")});
    VO_TRY_VERIFY(grid->assetinfocontainer->isHidden());
}

TEST_F(AssetGroups, ListPanelCtrlChoiceOpensANewListAndAPlainChoiceReloads)
{
    servepackage(aotorg, korg, 6);
    makelist(aotorg, korg);
    list->assetgroupdisplaypanelClick();
    auto* box = qobject_cast<QListWidget*>(list->assetinfocontainer->control());
    ASSERT_NE(box, nullptr);
    // All Assets and the package's one group, number 5.
    ASSERT_EQ(box->count(), 2);
    // The rectangle is in viewport coordinates, which is why the click below goes to the viewport
    // and not to the box itself.
    const QRect second = box->visualItemRect(box->item(1));
    QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    EXPECT_EQ(window.launches, QStringList{QStringLiteral("list 2 1111 1111 5")});
    VO_TRY_VERIFY(list->assetinfocontainer->isHidden());

    // False stands for a choice without Ctrl: the list rebinds itself to group 5 and no new panel
    // is launched.
    list->grouplistClick(5, false);
    VO_TRY_VERIFY(list->holdgroupid == 5u && !list->datarequestbusy);
    VO_TRY_COMPARE(list->assetgroupdisplaypanel->text(), QStringLiteral("North Depot"));
}

// Renames group 5 and leaves its members alone. The request still lists all three members, while
// locally one column changes and the link rows stay as they were.
TEST_F(AssetGroups, GridNameOnlyModifySendsAllMembersAndChangesOnlyTheDescription)
{
    servepackage(aotorg, korg, 6);
    makegrid(aotorg, korg, 5);
    const QString p = prefix(aotorg, korg);
    const QStringList linksbefore = rows(QStringLiteral("SELECT groupid,assetid FROM ") + p +
                                         QStringLiteral("_assetgrouplinks ORDER BY assetid"));
    grid->ModifyGroup1Click();
    ASSERT_TRUE(grid->groupeditshown());
    EXPECT_EQ(gridassets(), (QList<std::uint32_t>{1, 2, 3}));
    // While members are edited, plain Del takes one out of the group; once the editor has closed,
    // the shortcut goes back to Ctrl+Del.
    EXPECT_EQ(grid->fdeleteshortcut, QStringLiteral("Del"));
    // The item is looked up after the popup handler has run, so the shortcut is the one a user
    // would see. A missing item gives a text that matches no shortcut.
    const auto deleteshortcut = [this] {
        grid->assetpopupPopup();
        QAction* del = findassetmenuitem(grid->assetpopupmenu, QStringLiteral("Deletemenu"));
        return del ? del->shortcut().toString() : QStringLiteral("no item");
    };
    EXPECT_EQ(deleteshortcut(), QStringLiteral("Del"));

    // No change: nothing is sent.
    grid->groupeditsavebtnClick();
    EXPECT_TRUE(functions.requests().empty());

    // The second value is the group id in the hub's answer. It has to be 5, the group being
    // edited; the next test shows what happens otherwise.
    functions.setAnswer(QStringLiteral("ADDEDITASSETGROUP"), {QStringLiteral("04"), QStringLiteral("5")});
    // Set before the save, because the save itself starts the reload.
    keeplocaltables(aotorg, korg);
    grid->groupeditname->setText(QStringLiteral("O'Brien's"));
    grid->groupeditsavebtnClick();
    const auto sent = functions.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, 8);
    EXPECT_EQ(sent[0].dataid, QStringLiteral("ADDEDITASSETGROUP"));
    // The grid numbers its member tags from A1, whereas the list panel's save further down starts
    // at A0. The apostrophe travels unescaped.
    EXPECT_EQ(sent[0].body, QStringLiteral("<grpid>5</grpid><reqtype>2</reqtype><reqid>1111</reqid>"
                                           "<name>O'Brien's</name><assets><A1>1</A1><A2>2</A2><A3>3</A3></assets>"));
    // Link type 0 comes from the package. Had the row been rewritten from the request, it would
    // read 2 here.
    EXPECT_EQ(rows(QStringLiteral("SELECT groupid,linktype,linkid,description FROM ") + p + QStringLiteral("_assetgroups")),
              QStringList{QStringLiteral("5|0|1111|O'Brien's")});
    EXPECT_EQ(rows(QStringLiteral("SELECT groupid,assetid FROM ") + p + QStringLiteral("_assetgrouplinks ORDER BY assetid")),
              linksbefore);
    EXPECT_FALSE(grid->groupeditshown());
    EXPECT_EQ(grid->fdeleteshortcut, QStringLiteral("Ctrl+Del"));
    EXPECT_EQ(deleteshortcut(), QStringLiteral("Ctrl+Del"));
    // The edit works on a table of its own, which has to go when the editor closes.
    EXPECT_FALSE(ds->systemdb->tableExists(grid->groupedittable, true));
}

// Changes go to the edit's own table first. A refused answer must leave the stored links at 1, 2,
// 3 and the editor open, so the same edit can be saved again.
TEST_F(AssetGroups, GridMembersChangeThroughDeleteDropsAndAnAnswerOfAnotherGroupChangesNothing)
{
    servepackage(aotorg, korg, 6);
    makegrid(aotorg, korg, 5);
    const QString p = prefix(aotorg, korg);
    grid->ModifyGroup1Click();
    // "Delete" takes the current row out; a drop adds 5 and 6 (5 twice).
    grid->datagrid->setCurrentIndex(grid->mainsource->index(grid->mainsource->rowofrecno(1), 0));
    // Record 1 is asset 1, so 2 and 3 are left.
    grid->deletegroupmembers();
    EXPECT_EQ(gridassets(), (QList<std::uint32_t>{2, 3}));
    // The asset id is the second part of each dropped element. Gaps in the numbering, 4, 7 and 9,
    // do no harm, and the repeated 5 adds one row.
    grid->addgroupmembers(QStringLiteral("<A4><A4-1>0</A4-1><A4-2>5</A4-2></A4><A7><A7-1>0</A7-1><A7-2>6</A7-2></A7>"
                                         "<A9><A9-1>0</A9-1><A9-2>5</A9-2></A9>"));
    EXPECT_EQ(gridassets(), (QList<std::uint32_t>{2, 3, 5, 6}));

    // Answers with 6 although group 5 is being edited.
    functions.setAnswer(QStringLiteral("ADDEDITASSETGROUP"), {QStringLiteral("04"), QStringLiteral("6")});
    grid->groupeditsavebtnClick();
    ASSERT_EQ(functions.requests().size(), 1u);
    EXPECT_EQ(messages, QStringList{QStringLiteral("2 Invalid Result: Please notify Systems Administrator")});
    EXPECT_EQ(rows(QStringLiteral("SELECT assetid FROM ") + p + QStringLiteral("_assetgrouplinks WHERE groupid=5 ORDER BY assetid")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_TRUE(grid->groupeditshown());

    // A saved change writes the added and removed members only.
    functions.setAnswer(QStringLiteral("ADDEDITASSETGROUP"), {QStringLiteral("04"), QStringLiteral("5")});
    keeplocaltables(aotorg, korg);
    grid->groupeditsavebtnClick();
    // Out of 1, 2, 3 asset 1 goes and 5 and 6 come in, which leaves 2, 3, 5, 6.
    EXPECT_EQ(rows(QStringLiteral("SELECT assetid FROM ") + p + QStringLiteral("_assetgrouplinks WHERE groupid=5 ORDER BY assetid")),
              (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("6")}));
}

TEST_F(AssetGroups, GridEditsItsGroupWhileOffScreenAndCancelRestoresTheGroup)
{
    servepackage(aotorg, korg, 6);
    makegrid(aotorg, korg, 5);
    // A panel in a hidden dock tab still edits its group.
    grid->hide();
    grid->ModifyGroup1Click();
    grid->datagrid->setCurrentIndex(grid->mainsource->index(grid->mainsource->rowofrecno(1), 0));
    grid->deletegroupmembers();
    EXPECT_EQ(gridassets(), (QList<std::uint32_t>{2, 3}));
    // Cancelling drops the edit's table and the grid shows the stored members again, asset 1
    // included.
    grid->groupeditcancelbtnClick();
    EXPECT_FALSE(grid->groupeditshown());
    EXPECT_EQ(gridassets(), (QList<std::uint32_t>{1, 2, 3}));
}

TEST_F(AssetGroups, SelectMapAssetsKeepsExactlyTheAssetsInTheViewEdgesIncluded)
{
    viewmap map;
    // The view spans longitudes 10 to 20 and latitudes 40 to 50.
    map.view.left = 10;
    map.view.right = 20;
    map.view.top = 50;
    map.view.bottom = 40;
    servepackage(aotorg, korg, 6);
    makegrid(aotorg, korg, 0, &map);
    // Positions: 1 on the left edge, 2 on the top edge, 3 inside, 4 outside,
    // 5 without a valid position, 6 none.
    const struct {
        std::uint32_t id;
        double lon, lat;
        // Asset 5 sits in the middle of the view, so this flag alone keeps it out.
        bool valid;
    } positions[] = {{1, 10, 45, true}, {2, 15, 50, true}, {3, 12, 41, true}, {4, 20.001, 45, true}, {5, 15, 45, false}};
    for (const auto& p : positions) {
        auipositionrecord r;
        r.assetid = p.id;
        r.longitude = p.lon;
        r.latitude = p.lat;
        r.posvalid = p.valid;
        r.posrecordvalid = p.valid;
        // True for asset 5 as well: its record is known but unusable, which is a different case
        // from asset 6, for which nothing is stored.
        r.pospopulated = true;
        grid->fpositioncache->addassettocache(p.id);
        grid->fpositioncache->updatepositionrecord(p.id, r);
    }
    grid->NewGroup1Click();
    grid->SelectMapAssetsmenuClick();
    // Asset 4 misses the right edge by 0.001, 5 has no valid position and 6 has no record.
    EXPECT_EQ(gridassets(), (QList<std::uint32_t>{1, 2, 3}));
}

// Group 5 belongs to the organisation although a user's panel shows it. With just the admin bit
// the panel refuses to modify or remove it and sends nothing; with the organisation admin bit the
// removal goes out on the organisation's behalf.
TEST_F(AssetGroups, UserPanelKeepsOrganisationGroupsUnlessTheOperatorActsForTheOrganisation)
{
    servepackage(aotuser, kuser, 6);
    makegrid(aotuser, kuser, 5);
    grid->ModifyGroup1Click();
    grid->RemoveGroupClick();
    EXPECT_EQ(messages, (QStringList{QStringLiteral("1 Cannot Modify Group which is on Organisation Level"),
                                     QStringLiteral("1 Cannot Remove Group which is on Organisation Level")}));
    EXPECT_FALSE(grid->groupeditshown());
    EXPECT_TRUE(functions.requests().empty());

    // The rights are read when the handler runs, so the panel already open gains the new one.
    opts.userfunctions = (1u << ufadmin) | (1u << uforgadmin);
    functions.setAnswer(QStringLiteral("DELETEASSETGROUP"), {QString(), QString()});
    keeplocaltables(aotuser, kuser);
    grid->RemoveGroupClick();
    // One question in total: the refused attempt above stopped before asking.
    EXPECT_EQ(questions, QStringList{QStringLiteral("Remove Asset Group North Depot")});
    // Waits for the request, and stops the test before an index into an empty list.
    ASSERT_TRUE(functions.waitForRequests(1));
    // Type 2 and id 1111 name the organisation, not the user the panel is bound to.
    EXPECT_EQ(functions.requests()[0].body, QStringLiteral("<grpid>5</grpid><reqtype>2</reqtype><reqid>1111</reqid>"));
    const QString p = prefix(aotuser, kuser);
    EXPECT_TRUE(rows(QStringLiteral("SELECT groupid FROM ") + p + QStringLiteral("_assetgroups")).isEmpty());
    // With its group gone the panel falls back to 0, all assets.
    EXPECT_EQ(grid->holdgroupid, 0u);
}

TEST_F(AssetGroups, ListNewGroupOfTickedAssetsSavesAndOpensIt)
{
    servepackage(aotorg, korg, 6);
    makelist(aotorg, korg);
    // Ticked as 4 and then 2; the request below keeps that order.
    list->selectedassetslist->Add(4);
    list->selectedassetslist->Add(2);
    list->NewGroup1Click();
    EXPECT_TRUE(list->groupeditshown());
    EXPECT_EQ(list->groupeditname->text(), QStringLiteral("New Group"));

    // Enter with an empty name refuses; a name with "<" too.
    list->groupeditname->setText(QStringLiteral("  "));
    // A name of blanks alone is refused as empty.
    QTest::keyClick(list->groupeditname, Qt::Key_Return);
    list->groupeditname->setText(QStringLiteral("a<b>"));
    list->groupeditsavebtnClick();
    EXPECT_EQ(messages, (QStringList{QStringLiteral("2 Group Name cannot be Empty"),
                                     QStringLiteral("2 Group Name cannot contain < or >")}));

    // 77 is the id the hub gives the new group, and the local rows are stored under it.
    functions.setAnswer(QStringLiteral("ADDEDITASSETGROUP"), {QStringLiteral("04"), QStringLiteral("77")});
    list->groupeditname->setText(QStringLiteral("Yard"));
    QTest::keyClick(list->groupeditname, Qt::Key_Return);
    // The two refused names sent nothing, so this is the first request.
    ASSERT_EQ(functions.requests().size(), 1u);
    // Group id 0 asks for a new group; the member tags count from A0 in ticking order.
    EXPECT_EQ(functions.requests()[0].body, QStringLiteral("<grpid>0</grpid><reqtype>2</reqtype><reqid>1111</reqid>"
                                                           "<name>Yard</name><assets><A0>4</A0><A1>2</A1></assets>"));
    const QString p = prefix(aotorg, korg);
    // A new row takes its link type and id from the requestor, here 2 and 1111.
    EXPECT_EQ(rows(QStringLiteral("SELECT groupid,linktype,linkid,description FROM ") + p +
                   QStringLiteral("_assetgroups WHERE groupid=77")),
              QStringList{QStringLiteral("77|2|1111|Yard")});
    EXPECT_EQ(rows(QStringLiteral("SELECT assetid FROM ") + p + QStringLiteral("_assetgrouplinks WHERE groupid=77 ORDER BY assetid")),
              (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
    EXPECT_EQ(window.launches, QStringList{QStringLiteral("list 2 1111 1111 77")});
    EXPECT_FALSE(list->groupeditshown());
}

TEST_F(AssetGroups, ListModifyTicksTheMembersAndEscapeCancels)
{
    servepackage(aotorg, korg, 6);
    makelist(aotorg, korg, 5);
    list->ModifyGroup1Click();
    ASSERT_TRUE(list->groupeditshown());
    // Opening the editor turns the stored members 1, 2 and 3 into ticks.
    EXPECT_EQ(list->selectedassetslist->Count(), 3);
    // Every asset of the requestor is listed while editing.
    VO_TRY_COMPARE(list->mainq->recordCount(), 6);
    QTest::keyClick(list->groupeditname, Qt::Key_Escape);
    EXPECT_FALSE(list->groupeditshown());
    // The ticks belonged to the edit, so cancelling clears them, and the list narrows from six
    // assets to the group's three again.
    EXPECT_EQ(list->selectedassetslist->Count(), 0);
    VO_TRY_COMPARE(list->mainq->recordCount(), 3);
}
