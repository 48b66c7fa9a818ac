// The record dialogs of the administration tree: their checks, the stored
// user attribute the edit dialog reads, and the texts the record and account
// actions send to the service.

#include "siteadmin_fixture.h"

#include "admin/funcselectfrm.h"
#include "admin/siteadminfunc.h"
#include "comms/zqsecurity.h"
#include "data/addeditopener.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "support/fakefunctions.h"

#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Stored attributes written out: level type, level id (hexadecimal), password
// and attribute bits, the check value, scrambled and in hexadecimal.
// 1, 11, "secret1", 6C8000: organisation level, Supervisor, Administration,
// Asset Management and Alarm Monitoring.
const QString krecorguser = QStringLiteral("559E624B873E5048167A274B877B7613542F633F47");
// The same with its check digit changed.
const QString krecbadcheck = QStringLiteral("559E624B873E5048167A274B877B7613542F633F46");
// Level id 12 in place of 11.
const QString krecotherid = QStringLiteral("559E6248873E5048167A274B877B7613542F633F3F");
// Level bits "10" (agent) in place of "01".
const QString krecagentbits = QStringLiteral("559E624B873E5048167A274B870C7613542F634340");
// 0, 1, "Sup3rvisor", FFFF20: system level, Administrator.
const QString krecsystemuser = QStringLiteral("549E62FB5538451816693A09693FB46D22591548360F05");
// 1, 11, "modem99", 40: organisation level, Customer.
const QString krecmodem = QStringLiteral("559E624B87205A4F01726A438779056F54");

// One value to put into a dialog field before its check runs. The hidden part is the stored code
// behind a displayed text, as in {2, "Video Server", "7"}, and it is ignored for fields that do
// not use one.
struct arecsetfield
{
    int index;
    QString data, hidden;
};

// Puts the frame between a fake service on the hub and recording hooks. What the frame would show
// the operator lands in errors, questions and popups, and what it sends can be read back from the
// hub through sent() or functions.requests(). Dialogs go through frame->fmodal, which validate,
// inspect and confirm set in different ways.
class SiteAdminRecords : public SiteAdminFixture
{
protected:
    FakeFunctions functions{hub};
    // Owned here, while setaddeditopener receives just the raw pointer, so it must be unregistered
    // before it is destroyed.
    std::unique_ptr<adataaddeditopener> opener;
    QStringList errors, questions;
    std::vector<std::pair<int, QString>> popups;
    // The hooks read answer and rights through this when they are called, so a test can change
    // either one between two actions.
    bool answer = true;
    bool rights = true;

    // The rows and hooks are put in place before load() runs at the end. Level id 17 in the rows
    // is the 11 in the stored attributes, which hold it in hexadecimal. User 100 becomes type 0 so
    // that a later change to another type can be told apart, and user 42 gets an empty attribute.
    void SetUpOnSession() override
    {
        vo::db::Database& db = *session.ds->systemdb;
        db.execute(QStringLiteral("UPDATE SA_user SET usertype=0, useratt='%1' WHERE userid=100").arg(krecsystemuser));
        db.execute(QStringLiteral("UPDATE SA_user SET useratt='%1' WHERE userid=102").arg(krecorguser));
        db.execute(QStringLiteral("INSERT INTO SA_user VALUES (105,'modem',9,1,17,'F',0,0,'','','%1')").arg(krecmodem));
        db.execute(QStringLiteral("INSERT INTO SA_user VALUES (42,'fortytwo',1,1,17,'F',0,0,'','','')"));
        opener = std::make_unique<adataaddeditopener>(session.ds.get());
        setaddeditopener(opener.get());
        frame->fadminrights = [this] { return rights; };
        frame->ferrormessage = [this](const QString& t) { errors << t; };
        frame->faskyesno = [this](const QString& q) {
            questions << q;
            return answer;
        };
        frame->fpopupmessage = [this](int kind, const QString& t) { popups.emplace_back(kind, t); };
        load();
    }
    // The order matters: the frame goes first, while the opener is still registered and alive,
    // then the opener is unregistered and freed, and the base class cleans up last. The shift
    // state source is global, so it is reset here even if a test ended early.
    void TearDown() override
    {
        setkeyboardshiftstatesource(nullptr);
        frame.reset();
        setaddeditopener(nullptr);
        opener.reset();
        SiteAdminFixture::TearDown();
    }
    // Runs the action with a modal step that sets the fields and answers
    // the dialog's check (the index and the message at it).
    std::pair<int, QString> validate(const std::function<void()>& action, const std::vector<arecsetfield>& set)
    {
        // -99 is neither a field index nor the -1 of a passed check, so it shows that the action
        // never opened a dialog.
        std::pair<int, QString> result{-99, QString()};
        frame->fmodal = [&](QDialog* dialog) {
            auto* d = static_cast<Taddeditform*>(dialog);
            // Fields not listed keep the value the dialog opened with.
            for (const arecsetfield& s : set) {
                d->field(s.index)->Data = s.data;
                if (d->field(s.index)->usehidden)
                    d->field(s.index)->hiddendata = s.hidden;
            }
            // The check is called directly, without showing the dialog or pressing OK. It answers
            // the index of the field in error, or -1 when all is well; with -1 no field is found
            // and the message stays empty.
            result.first = d->fvalidateproc(d);
            if (const taeditobject* f = d->field(result.first))
                result.second = f->errormsg;
            // Rejected ends the action as a cancel would.
            return int(QDialog::Rejected);
        };
        action();
        // The hook holds references to locals of this call, so it must not outlive it.
        frame->fmodal = {};
        return result;
    }
    // The dialog the action opens, looked at and closed.
    void inspect(const std::function<void()>& action, const std::function<void(Taddeditform*)>& look)
    {
        // Without this flag an action that opens no dialog would pass, because the checks inside
        // look would never run.
        bool seen = false;
        frame->fmodal = [&](QDialog* dialog) {
            seen = true;
            look(static_cast<Taddeditform*>(dialog));
            return int(QDialog::Rejected);
        };
        action();
        frame->fmodal = {};
        EXPECT_TRUE(seen);
    }
    // A dialog that is confirmed with OK and runs until the service answers.
    void confirm(const std::function<void(Taddeditform*)>& fill = {})
    {
        // fill is captured by value because the hook is called after confirm has returned. The
        // hook also stays set after use, so a test that needs other behaviour must replace or
        // clear it.
        frame->fmodal = [fill](QDialog* dialog) {
            auto* d = dynamic_cast<Taddeditform*>(dialog);
            // The zero timer fires once exec() below runs its event loop, so the fields are filled
            // and OK is pressed in an open dialog. With d as its context the timer is dropped if
            // the dialog is gone first. A dialog of another kind is simply executed.
            if (d)
                QTimer::singleShot(0, d, [d, fill] {
                    if (fill)
                        fill(d);
                    d->okbtnClick();
                });
            return dialog->exec();
        };
    }
    // Collects the mdata text of the messages with id 05 that the hub has received so far, in
    // order of arrival. It is a new snapshot on each call, so sent().last() is the latest text at
    // that moment.
    QStringList sent() const
    {
        QStringList out;
        for (const auto& r : hub.receivedWithId(QStringLiteral("05")))
            out << thubserver::requestField(r, QStringLiteral("mdata"));
        return out;
    }
    // The path is walked once to see whether Org Y is there and again to step down to its Users
    // node. Without Org Y the answer is nullptr, so callers check the node they get. Looking it up
    // anew avoids holding a pointer over a change of the tree.
    tsiteadminnode* orgusers()
    {
        return child(child(child(child(frame->root.get(), QStringLiteral("Agents")), QStringLiteral("Agent X")),
                           QStringLiteral("Organisations")),
                     QStringLiteral("Org Y"))
                   ? child(child(child(child(child(frame->root.get(), QStringLiteral("Agents")), QStringLiteral("Agent X")),
                                       QStringLiteral("Organisations")),
                                 QStringLiteral("Org Y")),
                           QStringLiteral("Users"))
                   : nullptr;
    }
    tsiteadminnode* orguser(const QString& name) { return child(orgusers(), name); }
    // Reads the local table and not the tree, so a test can check the stored value apart from the
    // icon on the node.
    int blockedof(int userid)
    {
        vo::db::Query q(session.ds->systemdb);
        q.setSQL(QStringLiteral("SELECT blocked FROM SA_user WHERE userid=%1").arg(userid));
        q.open();
        return q.cell(1, 0).toInt();
    }
};

// Each row opens its dialog anew, sets a few fields and compares the answer of the check. Nothing
// is sent, since validate cancels the dialog.
TEST_F(SiteAdminRecords, ChecksAnswerTheFieldInErrorWithItsMessage)
{
    auto* f = frame.get();
    const std::function<void()> addagent = [f] { f->Add_Agent(); };
    // Agent 5 is Agent X and organisation 17 is Org Y. The rows with 6 and 18 use another parent
    // to show how far a name must be unique.
    const std::function<void()> addorguser = [f] { f->Add_User(5, 17, ulorg); };
    const std::function<void()> addsysuser = [f] { f->Add_User(1, 0, ulsystem); };
    const QString ok = QStringLiteral("secret1");
    struct acase
    {
        const char* name;
        std::function<void()> open;
        std::vector<arecsetfield> set;
        int index;
        QString message;
    };
    // Names are compared without regard to case, and a record does not clash with itself: agent 5
    // may become "AGENT X" but not "Blocked Agent". Organisations are unique within their agent,
    // so "Blocked Org" is refused under 5 and accepted under 6. Profiles are unique within their
    // organisation, 17 against 18 in the last two rows. The password rows sit on both sides of the
    // limit, five characters and six.
    const std::vector<acase> cases = {
        {"system", addagent, {{0, "system", ""}}, 0, "Agent Name already exists"},
        {"SYSTEM", addagent, {{0, "SYSTEM", ""}}, 0, "Agent Name already exists"},
        {"at sign", addagent, {{0, "a@b", ""}}, 0, "Agent Name may not contain \"@\""},
        {"tag sign", addagent, {{0, "a<b", ""}}, 0, "Agent Name cannot contain < or >"},
        {"agent exists", addagent, {{0, "Agent X", ""}}, 0, "Agent already exists"},
        {"new agent", addagent, {{0, "Agent Z", ""}}, -1, ""},
        {"agent case rename", [f] { f->Edit_Agent(5); }, {{0, "AGENT X", ""}}, -1, ""},
        {"agent rename to another", [f] { f->Edit_Agent(5); }, {{0, "Blocked Agent", ""}}, 0, "Agent already exists"},
        {"org exists", [f] { f->Add_Org(5); }, {{0, "Blocked Org", ""}}, 0, "Organisation already exists"},
        {"org under another agent", [f] { f->Add_Org(6); }, {{0, "Blocked Org", ""}}, -1, ""},
        {"org case rename", [f] { f->Edit_Org(18, 5); }, {{0, "blocked org", ""}}, -1, ""},
        {"blank user", addorguser, {{0, "   ", ""}, {1, ok, ""}}, 0, "User Name cannot be left empty"},
        {"quoted user", addorguser, {{0, "O'Brien", ""}, {1, ok, ""}}, -1, ""},
        {"user other case", addorguser, {{0, "ORGUSER", ""}, {1, ok, ""}}, 0, "User already exists"},
        {"password of 5", addorguser, {{0, "new", ""}, {1, "12345", ""}}, 1, "Password must contain 6 or more digits"},
        {"password of 6", addorguser, {{0, "new", ""}, {1, "123456", ""}}, -1, ""},
        {"external video server", addorguser,
         {{0, "cam", ""}, {1, ok, ""}, {2, "Video Server", "7"}, {6, "True", ""}}, 6,
         "Video Server may not be marked as External"},
        {"external asset manager", addorguser, {{0, "cam", ""}, {1, ok, ""}, {6, "True", ""}}, -1, ""},
        {"email with tag", addsysuser, {{0, "mail", ""}, {1, ok, ""}, {7, "a<b@c", ""}}, 7, "Email cannot contain < or >"},
        {"gsm modem to asset manager", [f] { f->Edit_User(105, 5, ulorg, 17); }, {{2, "Asset Manager", "1"}}, 2,
         "User type cannot be changed, Delete and re-add if it needs to be changed"},
        {"profile exists", [f] { f->Add_Profile(17); }, {{0, "profile a", ""}}, 0, "Profile already exists"},
        {"profile in another org", [f] { f->Add_Profile(18); }, {{0, "profile a", ""}}, -1, ""},
    };
    for (const acase& c : cases) {
        const auto [index, message] = validate(c.open, c.set);
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
    // The quoted name once stored is found again in another case.
    session.ds->systemdb->execute(QStringLiteral("INSERT INTO SA_user VALUES (106,'O''Brien',1,1,17,'F',0,0,'','','')"));
    // In the table above O'Brien passed because no such user existed. Now the lookup has to cope
    // with the apostrophe and the different case together.
    EXPECT_EQ(validate(addorguser, {{0, "o'brien", ""}, {1, ok, ""}}),
              std::make_pair(0, QStringLiteral("User already exists")));
    // A failed check is reported through the field's index and message, never through the general
    // error hook.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(SiteAdminRecords, ATypeChangeAsksAndGoesOnOnlyAfterYes)
{
    // The setup stored type 0 for user 100, so "Technician" with code 8 is a real change.
    const auto edit = [this] { frame->Edit_User(100, 1, ulsystem, 0); };
    answer = false;
    // Answering no is treated like an error on the type field, index 2, which keeps the dialog
    // from going on.
    EXPECT_EQ(validate(edit, {{2, "Technician", "8"}}).first, 2);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("User Type has changed, this might remove current user profile links. Continue ?"));
    answer = true;
    EXPECT_EQ(validate(edit, {{2, "Technician", "8"}}).first, -1);
    // With no field set the type stays 0, so the check passes and the number of questions remains
    // two.
    EXPECT_EQ(validate(edit, {}).first, -1);
    EXPECT_EQ(questions.size(), 2); // the unchanged type asks nothing
}

TEST_F(SiteAdminRecords, UserDialogsHaveTheirLevelsFields)
{
    inspect([this] { frame->Add_User(5, 17, ulorg); }, [](Taddeditform* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("User Add"));
        // The organisation dialog has nine fields and the system one eight. Field 6 is the
        // External User flag in the former, so code that uses field indexes has to know which
        // level it deals with.
        EXPECT_EQ(d->fieldcount(), 9);
        EXPECT_EQ(d->field(6)->caption, QStringLiteral("External User"));
        EXPECT_EQ(d->field(2)->Data, QStringLiteral("Asset Manager"));
        EXPECT_EQ(d->field(2)->hiddendata, QStringLiteral("1"));
        EXPECT_EQ(d->field(2)->dropdownlist,
                  QStringList({"Asset Manager", "Video Server", "GSM Modem", "SMS Gateway"}));
        EXPECT_EQ(d->field(4)->Data, QStringLiteral("[]"));
        // The ids are eight hexadecimal digits, so organisation 17 appears as 00000011.
        EXPECT_EQ(unpackedfield(d->fprepdata),
                  QStringLiteral("<IDS-1>00000005</IDS-1><IDS-2>00000011</IDS-2><IDS-3>2</IDS-3>"));
    });
    inspect([this] { frame->Add_User(1, 0, ulsystem); }, [](Taddeditform* d) {
        EXPECT_EQ(d->fieldcount(), 8);
        EXPECT_EQ(d->field(2)->dropdownlist,
                  QStringList({"Site User", "Technician", "Video Server", "GSM Modem", "SMS Gateway"}));
        // The codes match the captions above by position: Site User is 0, Technician 8, Video
        // Server 7, GSM Modem 9 and SMS Gateway 10. Reordering one list without the other would
        // store the wrong type.
        EXPECT_EQ(d->field(2)->dropvalues, QStringLiteral("0;8;7;9;10"));
        EXPECT_EQ(d->field(2)->hiddendata, QStringLiteral("0"));
    });
}

TEST_F(SiteAdminRecords, TheStoredAttributeOpensTheEditOrIsRefused)
{
    auseratt att;
    // Stops on failure, because the fields compared below would hold nothing useful.
    ASSERT_TRUE(decodeuseratt(krecorguser, att));
    EXPECT_EQ(att.leveltype, 1);
    // The attribute holds the id in hexadecimal: 11 is 17.
    EXPECT_EQ(att.levelid, 17);
    EXPECT_EQ(att.password, QStringLiteral("secret1"));
    EXPECT_EQ(att.userlevel, ulorg);
    EXPECT_EQ(att.functionlevel, flsupervisor);
    EXPECT_EQ(att.userfunctions, (1u << ufadmin) | (1u << ufassetmanage) | (1u << ufalarms));
    // Four ways to be unreadable: empty, not hexadecimal, a single digit that makes no full byte,
    // and a wrong check value.
    for (const QString& bad : {QString(), QStringLiteral("zz"), QStringLiteral("5"), krecbadcheck})
        EXPECT_FALSE(decodeuseratt(bad, att)) << bad.toStdString();

    inspect([this] { frame->Edit_User(102, 5, ulorg, 17); }, [](Taddeditform* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("User Edit"));
        EXPECT_EQ(d->field(0)->Data, QStringLiteral("orguser"));
        // The password comes out of the decoded attribute. It is put into a field of the password
        // kind, as the next check confirms.
        EXPECT_EQ(d->field(1)->Data, QStringLiteral("secret1"));
        EXPECT_EQ(d->field(1)->selecttype, etwpassword);
        EXPECT_EQ(d->field(2)->Data, QStringLiteral("Incident Cluster"));
        EXPECT_EQ(d->field(2)->hiddendata, QStringLiteral("3"));
        EXPECT_EQ(d->field(3)->Data, QStringLiteral("Supervisor"));
        // The three function bits decoded above come back as captions in a bracketed list.
        EXPECT_EQ(d->field(4)->Data, QStringLiteral("[Administration,Asset Management,Alarm Monitoring]"));
        EXPECT_EQ(d->field(6)->Data, QStringLiteral("False"));
    });
    struct acase
    {
        QString att;
        QString message;
    };
    // The cases fail at different stages. The first does not decode. The second decodes, but its
    // id 12 is 18 and the user belongs to 17. The third has the right id but agent level bits,
    // while the edit is called with ulorg.
    for (const acase& c : {acase{krecbadcheck, "Corrupted User Entry - Check with Administrator"},
                           acase{krecotherid, "Invalid User Entry - Check with Administrator"},
                           acase{krecagentbits, "System Level and user attribute do no match - Check with Adminitrator"}}) {
        session.ds->systemdb->execute(QStringLiteral("UPDATE SA_user SET useratt='%1' WHERE userid=102").arg(c.att));
        // The hook appends, so the list is emptied to leave just this case's message.
        errors.clear();
        // A refused entry must stop before the dialog, so merely reaching this hook is a failure.
        frame->fmodal = [](QDialog*) {
            ADD_FAILURE() << "the dialog opened";
            return int(QDialog::Rejected);
        };
        frame->Edit_User(102, 5, ulorg, 17);
        EXPECT_EQ(errors, QStringList{c.message});
    }
}

// Editing goes through a dialog and ends in command 3. Deleting asks a question instead, and
// removes the node only after the service has confirmed it.
TEST_F(SiteAdminRecords, EditAndDeleteSendTheRecordsIds)
{
    confirm([](Taddeditform* d) { d->field(0)->Data = QStringLiteral("Org Z"); });
    frame->Edit_Org(17, 5);
    auto requests = functions.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().cmd, 3);
    EXPECT_EQ(requests.back().dataid, QStringLiteral("ORG"));
    // The record's own id comes first and its parent's second, both in hexadecimal: organisation
    // 17 is 00000011, agent 5 is 00000005.
    EXPECT_EQ(requests.back().idflds, QStringLiteral("<IDS-1>00000011</IDS-1><IDS-2>00000005</IDS-2>"));
    frame->fmodal = {};

    // Delete of a user: unconfirmed, the node stays; confirmed (kind 4), it goes.
    tsiteadminnode* n = orguser(QStringLiteral("orguser"));
    ASSERT_NE(n, nullptr);
    select({n});
    // The service is set up to give no confirmation next, and a short limit keeps the wait from
    // holding up the test.
    frame->requesttimeoutms = 50;
    functions.setAnswer(QStringLiteral("USER"), {QString(), QString()});
    // Counted before the click, so that the new request can be told from those sent earlier.
    const int before = int(sent().size());
    frame->PopupeditaddrequestClick(2);
    EXPECT_EQ(questions.value(0), QStringLiteral("Are you sure you want to delete User orguser"));
    EXPECT_NE(frame->lastbusyresult, mrOk);
    EXPECT_EQ(orguser(QStringLiteral("orguser")), n);
    // Unanswered, the wait ends at its short limit: the request may still be
    // on its way to the hub then.
    VO_TRY_COMPARE(int(sent().size()), before + 1);
    const QString del = sent().last();
    EXPECT_TRUE(del.startsWith(QLatin1String("04<DATAID>USER</DATAID><IDFLDS>*PACKED*"))) << del.toStdString();
    // mid(8) drops the eight characters of the *PACKED* marker, and the rest is unpacked. The ids
    // run from agent to organisation to user, where 102 is 00000066, with the name at the end.
    EXPECT_EQ(unpackagemsg(getxmltag(del, QStringLiteral("IDFLDS")).mid(8)),
              QStringLiteral("<IDS-1>00000005</IDS-1><IDS-2>00000011</IDS-2><IDS-3>00000066</IDS-3><IDS-4>orguser</IDS-4>"));
    // While the spinner turns (the request still open) a delete does nothing.
    VO_TRY_VERIFY(!frame->mainspinner->active());
    // Back to a long limit, so that the wait ends by the service's answer and not by the clock.
    frame->requesttimeoutms = 60000;
    functions.setAnswer(QStringLiteral("USER"), {QStringLiteral("04"), QString()});
    frame->PopupeditaddrequestClick(2);
    EXPECT_EQ(frame->lastbusyresult, mrOk);
    // Looked up by name again, because n may point to a freed node after the delete and must not
    // be used.
    EXPECT_EQ(orguser(QStringLiteral("orguser")), nullptr);
}

// Shows that the stored lock follows the value in the service's answer and not the one asked for.
// The first part has both at 3; in the second the frame sends 0, the service answers 1, and 1 is
// stored.
TEST_F(SiteAdminRecords, SoftLockSendsTheValueAndShowsTheServicesAnswer)
{
    tsiteadminnode* n = orguser(QStringLiteral("fortytwo"));
    ASSERT_NE(n, nullptr);
    select({n});
    // The frame reads the keyboard through this source, so the test can hold down Control without
    // a real key. With it the lock value sent in I-3 is 3, and I-2 carries user id 42 in decimal.
    setkeyboardshiftstatesource([] { return Qt::KeyboardModifiers(Qt::ControlModifier); });
    functions.setAnswer(QStringLiteral("SOFTLOCK"), {QStringLiteral("17"), QStringLiteral("3")}); // kind 23
    frame->Softlockprocedure(true);
    EXPECT_EQ(sent().last(),
              QStringLiteral("08<DATAID>SOFTLOCK</DATAID><PACDATA><I-1>3</I-1><I-2>42</I-2><I-3>3</I-3></PACDATA>"));
    EXPECT_EQ(blockedof(42), 3);
    // The node is fetched anew in case the answer led to the tree being rebuilt.
    n = orguser(QStringLiteral("fortytwo"));
    EXPECT_EQ(n->data.imageindex, Tsiteadminframe::setusericon(1, false, true, false));
    EXPECT_TRUE(popups.empty());

    // An unlock that leaves a system lock.
    setkeyboardshiftstatesource([] { return Qt::KeyboardModifiers(); });
    functions.setAnswer(QStringLiteral("SOFTLOCK"), {QStringLiteral("17"), QStringLiteral("1")});
    select({n});
    frame->Softlockprocedure(false);
    EXPECT_TRUE(sent().last().endsWith(QLatin1String("<I-3>0</I-3></PACDATA>")));
    EXPECT_EQ(blockedof(42), 1);
    ASSERT_EQ(popups.size(), 1u);
    // The value 1 left after an unlock is what brings up this message. The plain lock before it
    // showed none.
    EXPECT_EQ(popups[0], std::make_pair(int(ncterror), QStringLiteral("User is still locked on a System level")));

    // Confirmed without a value: the row stays and the tables are asked again.
    functions.setAnswer(QStringLiteral("SOFTLOCK"), {QStringLiteral("04"), QString()});
    frame->Softlockprocedure(false);
    EXPECT_EQ(blockedof(42), 1);
    // The request for the tables may reach the hub a little later, so this waits for it where the
    // checks above read at once.
    VO_TRY_VERIFY(sent().last().contains(QLatin1String("SITEADMIN")));
}

TEST_F(SiteAdminRecords, LogoffAndHostsCarryTheirIds)
{
    tsiteadminnode* n = orguser(QStringLiteral("orguser"));
    ASSERT_NE(n, nullptr);
    select({n});
    functions.setAnswer(QStringLiteral("LOGOFFUSER"), {QStringLiteral("04"), QString()});
    frame->LogoutUser1Click();
    EXPECT_EQ(sent().last(), logoffrequest(102, session.engine->AppID(), session.engine->MachineID()));
    // The line above compares with the text logoffrequest builds. This one takes the field out of
    // the message itself, so it does not depend on that function for the place of the application
    // id.
    EXPECT_EQ(getxmltag(getxmltag(sent().last(), QStringLiteral("PACDATA")), QStringLiteral("I-2")),
              session.engine->AppID());
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back().second, QStringLiteral("User Logoff Successfully Sent"));

    tsiteadminnode* org = child(child(child(child(frame->root.get(), QStringLiteral("Agents")), QStringLiteral("Agent X")),
                                      QStringLiteral("Organisations")),
                                QStringLiteral("Org Y"));
    ASSERT_NE(org, nullptr);
    select({org});
    // The answer fills two of the settings, so the dialog can be checked for fields that received
    // a value and for one that did not.
    functions.setAnswer(QStringLiteral("GETORGHOSTDATA"),
                        {QStringLiteral("1F"), QStringLiteral("<GSMHost>g.example</GSMHost><USERPort>29300</USERPort>")});
    functions.setAnswer(QStringLiteral("SETORGHOSTDATA"), {QStringLiteral("04"), QString()});
    frame->fmodal = [](QDialog* dialog) {
        auto* d = static_cast<Taddeditform*>(dialog);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Organisation Host Setup"));
        EXPECT_EQ(d->fieldcount(), 9);
        // Started from a timer so that it runs inside exec(), where the service's answer can be
        // processed while it waits.
        QTimer::singleShot(0, d, [d] {
            // The current values arrive first.
            QTest::qWaitFor([d] { return d->field(1)->Data == QLatin1String("g.example"); }, 5000);
            // The wait ends after five seconds at the latest without failing by itself, so the
            // value is checked again here.
            EXPECT_EQ(d->field(1)->Data, QStringLiteral("g.example"));
            // The answer had no value for this field, so it stays empty.
            EXPECT_EQ(d->field(4)->Data, QString());
            EXPECT_EQ(d->field(8)->Data, QStringLiteral("29300"));
            d->okbtnClick();
        });
        return d->exec();
    };
    frame->PreferredHostSettingsClick();
    const auto requests = functions.requests();
    ASSERT_EQ(requests.back().dataid, QStringLiteral("SETORGHOSTDATA"));
    // Here the id is plain decimal, 17, unlike the eight hexadecimal digits in the IDS fields of
    // the record dialogs.
    EXPECT_EQ(getxmltag(requests.back().body, QStringLiteral("PD-2")),
              QStringLiteral("<D0><DD-1>17</DD-1><DD-2>Org Y</DD-2></D0>"));
    // The host was not edited, so the value loaded from the service must go back unchanged, now
    // under a tag in capitals.
    EXPECT_EQ(getxmltag(getxmltag(requests.back().body, QStringLiteral("PD-3")), QStringLiteral("GSMHOST")),
              QStringLiteral("g.example"));
}

TEST_F(SiteAdminRecords, PasswordChangeRefusesBlankAndUnmatched)
{
    tsiteadminnode* n = orguser(QStringLiteral("orguser"));
    select({n});
    struct acase
    {
        QString old, fresh, confirm;
        int index;
        QString message;
    };
    // A lone space counts as blank. The comparison with the confirmation respects case, so
    // "Secret2" and "secret2" differ. An error in the confirmation is reported at the new
    // password, index 1, not at the confirmation field.
    for (const acase& c : {acase{"", "secret2", "secret2", 0, "Old password cannot be left blank"},
                           acase{"secret1", " ", " ", 1, "New password cannot be left blank"},
                           acase{"secret1", "Secret2", "secret2", 1, "New password does not match confirmation"},
                           acase{"secret1", "x", "x", -1, ""}}) {
        const auto r = validate([this] { frame->ChangeUserPasswordClick(); },
                                {{0, c.old, ""}, {1, c.fresh, ""}, {2, c.confirm, ""}});
        EXPECT_EQ(r, std::make_pair(c.index, c.message)) << c.message.toStdString();
    }
    inspect([this] { frame->ChangeUserPasswordClick(); }, [](Taddeditform* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Change Password"));
        EXPECT_EQ(d->frequestID, QStringLiteral("PASSWORDCHANGE"));
        // Agent 5, organisation 17 and user 102 in hexadecimal. The dialog has to carry the ids
        // itself, as its three fields hold just passwords.
        EXPECT_EQ(unpackedfield(d->fprepdata),
                  QStringLiteral("<IDS-1>00000005</IDS-1><IDS-2>00000011</IDS-2><IDS-3>00000066</IDS-3>"));
        // The field data goes packed.
        EXPECT_TRUE(d->fpostmodifyproc(QStringLiteral("<FI_1>x</FI_1>")).startsWith(QLatin1String("*PACKED*")));
    });
}

// Covers three outcomes: a key for a normal user, a message in place of a key for an external one,
// and neither when the operator lacks administrator rights.
TEST_F(SiteAdminRecords, ApiKeysNeedAdministratorsAndDifferEachTime)
{
    options().universalcode = QStringLiteral("the master code");
    QStringList keys;
    frame->fkeymessage = [&keys](const QString& k) { keys << k; };
    select({orguser(QStringLiteral("orguser"))});
    frame->APIKey1Click();
    frame->APIKey1Click();
    ASSERT_EQ(keys.size(), 2);
    // Same user, same settings, two clicks: the keys must still differ, so a caller cannot expect
    // to get an earlier key again.
    EXPECT_NE(keys[0], keys[1]);
    // The key is cut into blocks of eight characters joined by hyphens, and the last block may be
    // shorter. Twenty characters would give blocks of 8, 8 and 4.
    const QRegularExpression blocks(QStringLiteral("^([A-Za-z0-9+/=]{8}-)*[A-Za-z0-9+/=]{1,8}$"));
    for (const QString& k : keys)
        EXPECT_TRUE(blocks.match(k).hasMatch()) << k.toStdString();

    select({orguser(QStringLiteral("extuser"))});
    frame->APIKey1Click();
    EXPECT_EQ(keys.size(), 2);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0], std::make_pair(int(nctinfo), QStringLiteral("Key not available for External User")));

    rights = false;
    select({orguser(QStringLiteral("orguser"))});
    frame->APIKey1Click();
    EXPECT_EQ(keys.size(), 2);
    // Still the one message from the external user: without rights the click ends silently.
    EXPECT_EQ(popups.size(), 1u);
}

TEST(SiteAdminFunctionSelector, TicksComeBackInListOrder)
{
    Tfuncselectform form(nullptr);
    EXPECT_EQ(form.size(), QSize(336, 88));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.checklist->count(), 15);
    struct acase
    {
        QString in, out;
    };
    // Names are matched without regard to case and come back in the order of the list, not of the
    // input. An unknown name is dropped. An empty item ends the reading, so Alarm Monitoring after
    // the double comma is lost.
    for (const acase& c : {acase{"[]", "[]"},
                           acase{"[Send SMS Messages,administration]", "[Administration,Send SMS Messages]"},
                           acase{"[Administration,No Such Function]", "[Administration]"},
                           acase{"[Administration,,Alarm Monitoring]", "[Administration]"}}) {
        // Something else is ticked first, so that a load which failed to clear old ticks would
        // show up in the result.
        form.loaddata(QStringLiteral("[Show Warning LED]"));
        form.loaddata(c.in);
        EXPECT_EQ(form.generateresult(), c.out) << c.in.toStdString();
    }
}

} // namespace

namespace {

// Goes the whole way from key presses in the editors to the request at the service, where other
// tests set the fields' Data directly. This also covers the step from editor to field.
TEST_F(SiteAdminRecords, ANewUserTypedIntoTheTreesDialogGoesToTheService)
{
    tsiteadminnode* users = orgusers();
    ASSERT_NE(users, nullptr);
    select({users});
    QString info;
    confirm([&info](Taddeditform* d) {
        for (int i : {0, 1}) {
            QWidget* e = d->editorof(i);
            // The editor may be a line edit itself or a widget that contains one.
            QLineEdit* line = e ? (qobject_cast<QLineEdit*>(e) ? qobject_cast<QLineEdit*>(e) : e->findChild<QLineEdit*>()) : nullptr;
            // A failed ASSERT leaves just this lambda, so confirm still presses OK afterwards.
            ASSERT_NE(line, nullptr) << i;
            line->setFocus();
            QTest::keyClicks(line, i == 0 ? QStringLiteral("Night Driver") : QStringLiteral("secret77"));
        }
        // This cannot run before okbtnClick, which confirm calls straight after this function
        // without going back to the event loop. It therefore picks up a message raised by pressing
        // OK.
        QTimer::singleShot(0, d, [d, &info] { info = d->lastinfomessage(); });
    });
    frame->PopupeditaddrequestClick(0);
    // An empty text means that OK was not held up by a message in the dialog.
    EXPECT_EQ(info, QString());
    const auto requests = functions.requests();
    ASSERT_FALSE(requests.empty());
    // Adding is command 2, where the edit of an organisation above was 3.
    EXPECT_EQ(requests.back().cmd, 2);
    EXPECT_EQ(requests.back().dataid, QStringLiteral("USER"));
}

} // namespace
