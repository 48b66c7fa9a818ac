/*
 * Drives the SMS accounts form end to end: a fake service answers its requests, a fake side serves
 * the accounts package, and a fake site tree supplies dropped items. A test loads the two-row list
 * through openloaded(), acts on the form as a user would, then compares the exact request payload
 * with the form's local rows. Dialogs are filled by a handler that must be set before the call
 * that opens them. The option levels and service registrations are shared by the whole program, so
 * the fixture puts them in place before each form is built and takes them back afterwards.
 */
#include "data/smsmodemaccessfrm.h"

#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "data/smsformfixture.h"
#include "foundation/DnDfunc.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "support/fakeside.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QRegularExpression>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTableView>

using namespace vo::db;

namespace {

// Stands in for the site tree. It notes the kinds and agent the form last asked about, and says
// yes to every drop, so a refusal seen in a test is the form's own decision.
struct FakeSiteAdmin : asiteadminservices
{
    QObject vtree;
    QString selection;
    adataoriginset lastkinds = 0;
    std::optional<std::uint32_t> lastagent;
    // The address of vtree serves as the tree's identity: a drag that refers to another object
    // does not come from this tree. The cast is needed because the method is const but hands out a
    // plain pointer.
    QObject* tree() const override { return const_cast<QObject*>(&vtree); }
    bool validvideoaccessDnD(adataoriginset kinds, std::optional<std::uint32_t> agent) override
    {
        lastkinds = kinds;
        lastagent = agent;
        return true;
    }
    QString buildvideoaccessselected(adataoriginset kinds, std::optional<std::uint32_t> agent) override
    {
        lastkinds = kinds;
        lastagent = agent;
        return selection;
    }
};

// Adds to the shared fixture what this form needs: the download channel, the two fakes and a user
// with full rights. Tests hold the form in a QPointer, so they may delete it themselves and
// teardown then deletes null.
class SmsAccounts : public SmsFormFixture
{
protected:
    FakeSide side;
    FakeSiteAdmin site;
    LocalOpener opener;
    std::unique_ptr<acommsdownloadchannel> download;
    QPointer<Tsmsmodemaccessform> form;
    // The option levels as they were before the test, put back in TearDown so that one test's
    // rights do not leak into the next.
    struct
    {
        std::uint8_t level, function;
        std::uint16_t functions;
    } saved{};

    void SetUp() override
    {
        SmsFormFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        // The channel is built on the engine, so it can be made only after the base SetUp has
        // logged on.
        download = std::make_unique<acommsdownloadchannel>(engine.get());
        registerdownloadchannel(download.get());
        setsiteadminservices(&site);
        setaddeditopener(&opener);
        // Ties the accounts request to a file on the fake side. The file itself is set later, in
        // openloaded(), because its content depends on the form's table prefix.
        sms.setTableDownload(QStringLiteral("SMSCLIENTACCOUNTS"), side.address(),
                             QStringLiteral("accounts.zip"));
        aoptionsobj& o = options();
        saved = {o.userlevel, o.functionlevel, o.userfunctions};
        // A system administrator with the admin right, so the form allows changes unless a test
        // lowers these before building it.
        o.userlevel = ulsystem;
        o.functionlevel = fladministrator;
        o.userfunctions = 1u << ufadmin;
    }
    void TearDown() override
    {
        // The form goes first, while the engine, channel and services it was built with still
        // exist. The channel is then unregistered before it is destroyed, and the base class ends
        // the engine last.
        delete form.data();
        options().userlevel = saved.level;
        options().functionlevel = saved.function;
        options().userfunctions = saved.functions;
        setaddeditopener(nullptr);
        setsiteadminservices(nullptr);
        registerdownloadchannel(nullptr);
        download.reset();
        SmsFormFixture::TearDown();
    }

    // The service's package of the accounts table for the form's prefix.
    QByteArray package(const QString& prefix)
    {
        // Values follow the table's column order: account, client type, client id, name, credit
        // type, day, credit, increment, balance. Harbour Org is thus type 2, client 21, refreshed
        // on day 15 with 100. It is inserted before North Agent, type 1, so that the form's own
        // sorting shows.
        return smsaccountspackage(dir.filePath(QStringLiteral("server.db")), prefix,
                                  QStringLiteral("(77, 2, 21, 'Harbour Org', 1, 15, 100, 1, 100), "
                                                 "(77, 1, 10, 'North Agent', 0, 1, 0, 0, 30)"));
    }

    // A form for the modem user 77 (agent 5) with its list loaded.
    void openloaded()
    {
        // The form is built first because the package must carry its table prefix. Setting the
        // global pointer makes the open call below reuse this form, which the assertion confirms.
        form = new Tsmsmodemaccessform(nullptr, engine.get());
        smsmodemaccessform = form;
        side.setFile(QStringLiteral("accounts.zip"), package(form->tableprefix()));
        ASSERT_EQ(opensmsmodemaccessform(nullptr, engine.get(), 77, 5, QStringLiteral("Modem One"), ulsystem),
                  form.data());
        // The package carries the accounts table as the service sends it, its
        // "autoincrement" column included: the import loads it as it stands.
        ASSERT_TRUE(waitUntil([&] { return form->accounts().size() == 2 && !form->mainspinner->active(); }));
    }
    // Looks a row up by client id in the form's local list. Null means no such account, which is
    // how the delete test proves that a row has gone.
    const asmsaccountrow* account(std::uint32_t clientid) const
    {
        for (const asmsaccountrow& r : form->accounts())
            if (r.clientid == clientid)
                return &r;
        return nullptr;
    }
    // Writes a dialog field by its name, so the tests do not depend on field order. Values are the
    // texts the dialog shows, such as "False" or "Unlimited".
    static void setfield(Taddeditform* dlg, const char* name, const QString& value)
    {
        dlg->field(dlg->findeditobjectpos(QString::fromLatin1(name)))->Data = value;
    }
};

} // namespace

// Follows one list request from its payload to the sorted rows, then checks that a pending request
// blocks others and that the form cleans up its table.
TEST_F(SmsAccounts, ListArrivesThroughTheTableManager)
{
    openloaded();
    const auto sent = sms.requests(QStringLiteral("SMSCLIENTACCOUNTS"));
    ASSERT_EQ(sent.size(), 1u);
    // The modem user's id is the query's only value, and the prefix travels along so that the
    // package comes back under this form's table name.
    EXPECT_EQ(getxmltag(sent[0].payload, QStringLiteral("QUERY")), QStringLiteral("<rd-1>77</rd-1>"));
    EXPECT_EQ(getxmltag(sent[0].payload, QStringLiteral("PFN")), form->tableprefix());
    EXPECT_TRUE(form->tableprefix().contains(QRegularExpression(QStringLiteral("^VA[0-9A-F]{8}$"))));
    EXPECT_EQ(form->assetnamepanel->text(), QStringLiteral("Modem One"));

    // Ordered by type, then name.
    const auto& rows = form->accounts();
    // North Agent comes first as type 1 before type 2, though by name or by insertion Harbour Org
    // would lead.
    EXPECT_EQ(rows[0].accountname, QStringLiteral("North Agent"));
    EXPECT_EQ(rows[0].balance, 30);
    EXPECT_EQ(rows[1].accountname, QStringLiteral("Harbour Org"));
    EXPECT_EQ(rows[1].credittype, 1);
    EXPECT_EQ(rows[1].autodate, 15);
    EXPECT_TRUE(rows[1].autoincrement);
    EXPECT_FALSE(form->datagrid->horizontalHeader()->isHidden());

    // A second list request while one is outstanding is refused by the manager.
    sms.setSilent(true);
    form->triggerdatarequest();
    // The count of 2 includes the request made by openloaded(). The third attempt below must end
    // in a message box and leave the count at 2.
    ASSERT_TRUE(sms.waitForRequests(QStringLiteral("SMSCLIENTACCOUNTS"), 2));
    boxes.clear();
    form->triggerdatarequest();
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Error : Request currently active, please wait until completed")});
    EXPECT_EQ(sms.requests(QStringLiteral("SMSCLIENTACCOUNTS")).size(), 2u);
    // Opening the form for a user meanwhile is refused too.
    EXPECT_FALSE(form->loadsmsmodemaccessclients(78, 5, QStringLiteral("Other"), ulsystem));

    // The form's table goes with it.
    const QString table = form->accountstable();
    delete form.data();
    EXPECT_FALSE(ds.systemdb->tableExists(table));
}

// Drops four items and expects two to be added. A0 is agent 10, who already has an account, and A2
// is a user, a kind not taken. A1 and A3 remain.
TEST_F(SmsAccounts, DropAddsOnlyAgentsAndOrganisationsWithoutAnAccount)
{
    openloaded();
    site.selection =
        addxmltag(QString(), QStringLiteral("A0"),
                  buildxmlstr({"2", "10", "North Agent", "10", "North Agent"}, QStringLiteral("A0")));
    site.selection =
        addxmltag(site.selection, QStringLiteral("A1"),
                  buildxmlstr({"4", "20", "O'Brien Transport", "10", "x"}, QStringLiteral("A1")));
    site.selection = addxmltag(site.selection, QStringLiteral("A2"),
                               buildxmlstr({"3", "30", "A User", "10", "x"}, QStringLiteral("A2")));
    site.selection = addxmltag(site.selection, QStringLiteral("A3"),
                               buildxmlstr({"2", "11", "", "11", ""}, QStringLiteral("A3")));
    // Set before the drop because the watcher timer runs it once the dialog is up. The fixture
    // clears the handler as it uses it, so it serves one dialog.
    onaddedit = [](Taddeditform* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Add SMS Accounts"));
        setfield(dlg, "credittype", QStringLiteral("Auto-Refresh"));
        setfield(dlg, "creditamt", QStringLiteral("250"));
        dlg->okbtnClick();
    };

    QMimeData mime;
    // Marks the drag as coming from the fake site tree, which the form checks before it accepts.
    settreereference(&mime, &site.vtree);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->droppanel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->droppanel, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Two loaded rows plus two added ones.
    ASSERT_TRUE(waitUntil([&] { return form->accounts().size() == 4; }));
    // For a system-level modem user both agents and organisations are asked for, with no limit to
    // one agent.
    EXPECT_EQ(site.lastkinds, dataoriginbit(doagent) | dataoriginbit(doorg));
    EXPECT_FALSE(site.lastagent.has_value());

    const auto sent = sms.requests(QStringLiteral("SMSCLIENTACCOUNTSADD"));
    ASSERT_EQ(sent.size(), 1u);
    // Node kinds become client types here: kind 4 is sent as 2 for an organisation, and kind 2 as
    // 1 for an agent. Items keep their tags A1 and A3 from the selection instead of being
    // renumbered. The day and increment are the dialog's untouched defaults.
    EXPECT_EQ(sent[0].payload,
              QStringLiteral("<accountid>77</accountid><credittype>1</credittype><creditday>1</creditday>"
                             "<creditamt>250</creditamt><creditinc>False</creditinc><clients>"
                             "<A1><CD-1>2</CD-1><CD-2>20</CD-2><CD-3>O'Brien Transport</CD-3></A1>"
                             "<A3><CD-1>1</CD-1><CD-2>11</CD-2><CD-3></CD-3></A3></clients>"));
    const asmsaccountrow* org = account(20);
    ASSERT_NE(org, nullptr);
    EXPECT_EQ(org->accountname, QStringLiteral("O'Brien Transport"));
    EXPECT_EQ(org->clienttype, 2);
    EXPECT_EQ(org->balance, 250); // Auto-Refresh starts with its credit
    EXPECT_EQ(org->accountid, 77u);
    ASSERT_NE(account(11), nullptr);
    // The empty name is sent empty but stored locally as a single space.
    EXPECT_EQ(account(11)->accountname, QStringLiteral(" "));

    // Everything selected already has an account: nothing to add.
    ASSERT_TRUE(waitUntil([&] { return !form->mainspinner->active(); }));
    site.selection =
        addxmltag(QString(), QStringLiteral("A0"),
                  buildxmlstr({"4", "20", "O'Brien Transport", "10", "x"}, QStringLiteral("A0")));
    // Calls the drop handler directly. With no dialog handler left, the test relies on the form
    // finding nothing to add and showing a popup before any dialog opens.
    form->executeDrop(&site.vtree);
    EXPECT_TRUE(popupShows(QStringLiteral("No Selected Items found")));
    EXPECT_EQ(sms.requests(QStringLiteral("SMSCLIENTACCOUNTSADD")).size(), 1u);
}

// Changes the balance of two accounts at once. The service gets the amount as typed, while the
// local rows stop at zero.
TEST_F(SmsAccounts, BalanceChangeClampsAtZeroLocally)
{
    openloaded();
    QItemSelectionModel* sel = form->datagrid->selectionModel();
    // Selecting one cell with the Rows flag takes the whole row, so both accounts are chosen.
    for (int row : {0, 1})
        sel->select(form->datagrid->model()->index(row, 1),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // An amount of 0 changes nothing, so the form must not send a request.
    onaddedit = [](Taddeditform* dlg) { dlg->okbtnClick(); }; // amount left at 0
    form->ChangeBalance1Click();
    EXPECT_TRUE(sms.requests(QStringLiteral("SMSCLIENTACCOUNTSBALANCE")).empty());

    onaddedit = [](Taddeditform* dlg) {
        setfield(dlg, "creditamt", QStringLiteral("-50"));
        dlg->okbtnClick();
    };
    form->ChangeBalance1Click();
    const auto sent = sms.requests(QStringLiteral("SMSCLIENTACCOUNTSBALANCE"));
    ASSERT_EQ(sent.size(), 1u);
    // The amount goes out as -50, and DD-4 carries each balance from before the change.
    EXPECT_EQ(sent[0].payload,
              QStringLiteral("<accountid>77</accountid><creditamt>-50</creditamt><clients>"
                             "<D0><DD-1>1</DD-1><DD-2>10</DD-2><DD-3>North Agent</DD-3><DD-4>30</DD-4></D0>"
                             "<D1><DD-1>2</DD-1><DD-2>21</DD-2><DD-3>Harbour Org</DD-3><DD-4>100</DD-4></D1>"
                             "</clients>"));
    ASSERT_NE(account(10), nullptr);
    // 30 - 50 would be -20 and is held at 0, while 100 - 50 gives 50.
    EXPECT_EQ(account(10)->balance, 0);
    EXPECT_EQ(account(21)->balance, 50);
}

// Covers the rule for who may change accounts, then what a form accepts as a drop. The rule takes
// the user's level, function level and admin right.
TEST_F(SmsAccounts, RightsFollowTheUserLevel)
{
    const struct
    {
        auserlevel level;
        afunctionlevel function;
        bool admin;
        bool allowed;
    } cases[] = {
        {ulsystem, fladministrator, false, true}, {ulsystem, flsupervisor, true, true},
        {ulsystem, flsupervisor, false, false},   {ulagent, floperator, true, false},
        {ulorg, fladministrator, true, true},     {ulorg, fladministrator, false, false},
        {ulorg, flsupervisor, true, false},       {uluser, floperator, true, true},
        {uluser, fladministrator, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tsmsmodemaccessform::computeadminallowed(c.level, c.function, c.admin ? 1u << ufadmin : 0),
                  c.allowed)
            << int(c.level) << " " << int(c.function) << " " << c.admin;

    // The form works out adminallowed when it is built, so the options are set before each
    // construction. The admin right is still on from SetUp.
    options().userlevel = ulorg;
    options().functionlevel = flsupervisor;
    form = new Tsmsmodemaccessform(nullptr, engine.get());
    EXPECT_FALSE(form->adminallowed);
    delete form.data();
    options().userlevel = ulagent;
    options().functionlevel = fladministrator;
    form = new Tsmsmodemaccessform(nullptr, engine.get());
    EXPECT_TRUE(form->adminallowed);

    // What may be dropped depends on the level of the modem user shown.
    QMimeData fromsite, fromother;
    QObject othertree;
    settreereference(&fromsite, &site.vtree);
    settreereference(&fromother, &othertree);
    form->fformagentid = 5;
    // For a modem user at agent level the form offers organisations only, and limits them to that
    // user's agent, 5.
    form->fformuserlevel = ulagent;
    EXPECT_TRUE(form->dragaccepted(&fromsite, true));
    EXPECT_EQ(site.lastkinds, dataoriginbit(doorg));
    EXPECT_EQ(site.lastagent, std::optional<std::uint32_t>(5));
    EXPECT_FALSE(form->dragaccepted(&fromother, true));
    // At organisation level nothing can be dropped, even from the right tree.
    form->fformuserlevel = ulorg;
    EXPECT_FALSE(form->dragaccepted(&fromsite, true));
    // System level would accept this drag, so the refusal here comes from adminallowed alone.
    form->fformuserlevel = ulsystem;
    form->adminallowed = false;
    EXPECT_FALSE(form->dragaccepted(&fromsite, true));
}

// Edits one account and deletes the other, checking after each step that the request and the local
// row agree.
TEST_F(SmsAccounts, EditAndDeleteChangeTheLocalTable)
{
    openloaded();
    form->datagrid->setCurrentIndex(form->datagrid->model()->index(1, 1)); // Harbour Org

    onaddedit = [](Taddeditform* dlg) {
        // Credit type 1 reads "AutoRefresh" in this dialog, while the add dialog takes
        // "Auto-Refresh" for the same type.
        EXPECT_EQ(dlg->field(0)->Data, QStringLiteral("AutoRefresh"));
        dlg->okbtnClick(); // nothing changed
    };
    form->Edit1Click();
    EXPECT_TRUE(sms.requests(QStringLiteral("SMSCLIENTACCOUNTSEDIT")).empty());

    onaddedit = [](Taddeditform* dlg) {
        setfield(dlg, "credittype", QStringLiteral("Unlimited"));
        setfield(dlg, "creditdate", QStringLiteral("3"));
        setfield(dlg, "autoincrement", QStringLiteral("False"));
        dlg->okbtnClick();
    };
    form->Edit1Click();
    auto sent = sms.requests(QStringLiteral("SMSCLIENTACCOUNTSEDIT"));
    ASSERT_EQ(sent.size(), 1u);
    // An edit sends the full set of values, not just the changed ones: the credit of 100 was left
    // alone in the dialog and is still included.
    EXPECT_EQ(sent[0].payload,
              QStringLiteral("<accountid>77</accountid><clienttype>2</clienttype><clientid>21</clientid>"
                             "<clientname>Harbour Org</clientname><credittype>2</credittype>"
                             "<creditday>3</creditday><creditamt>100</creditamt>"
                             "<creditinc>False</creditinc>"));
    ASSERT_NE(account(21), nullptr);
    EXPECT_EQ(account(21)->credittype, 2);
    EXPECT_EQ(account(21)->autodate, 3);
    EXPECT_FALSE(account(21)->autoincrement);

    // The edit's request must have finished before the next one is started.
    ASSERT_TRUE(waitUntil([&] { return !form->mainspinner->active(); }));
    form->datagrid->setCurrentIndex(form->datagrid->model()->index(0, 1)); // North Agent
    boxes.clear();
    // Answering No must leave the service unasked. The second click answers Yes, and the row is
    // then gone without waiting for a new list.
    answerYes = false;
    form->Delete1Click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Are you sure you want to delete Agent North Agent ?")});
    EXPECT_TRUE(sms.requests(QStringLiteral("SMSCLIENTACCOUNTSDEL")).empty());
    answerYes = true;
    form->Delete1Click();
    sent = sms.requests(QStringLiteral("SMSCLIENTACCOUNTSDEL"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload,
              QStringLiteral("<accountid>77</accountid><delaccounts><D0><DD-1>1</DD-1><DD-2>10</DD-2>"
                             "<DD-3>North Agent</DD-3></D0></delaccounts>"));
    EXPECT_EQ(account(10), nullptr);
    EXPECT_EQ(form->accounts().size(), 1u);
}
