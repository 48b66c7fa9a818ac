// The operator's password change and the organisation's web map key, through
// the add/edit dialog against the fake hub.

#include "shell/mainfrm_focusfakes.h"

#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/notifypanelfrm.h"
#include "shell/dockingfrme.h"
#include "shell/modaldialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

// Gives the tests the steps they share on the add/edit dialog. A script given to withdialog must
// end the dialog itself, with okbtnClick or cancelbtnClick, or the action stays in its modal loop
// until the dialog is refused.
class Password : public FocusWindow
{
protected:
    // Runs action with the modal dialog handed to script once it shows; the
    // dialog is refused after a while so that a fault cannot hang the test.
    void withdialog(const std::function<void()>& action, const std::function<void(Taddeditform*)>& script)
    {
        EXPECT_TRUE(withmodaldialog<Taddeditform>(form, action, script));
    }
    // Focuses the field before asking for its editor, so a script can jump between fields. The
    // result is null when the editor is not a QLineEdit.
    static QLineEdit* line(Taddeditform* d, int index)
    {
        d->focusfield(index);
        return qobject_cast<QLineEdit*>(d->editorof(index));
    }
    // Sends real key clicks rather than setting the text, so the field's key filtering applies to
    // what is typed. A failed assertion here leaves only this helper; the calling script goes on.
    static void type(Taddeditform* d, int index, const QString& text)
    {
        QLineEdit* edit = line(d, index);
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, text);
    }
    // Copies the recorded requests with this data id, in the order they were sent, so that a test
    // can count them and look at each one.
    std::vector<FakeFunctions::Request> edits(const char* dataid) const
    {
        std::vector<FakeFunctions::Request> out;
        for (const auto& r : functions->requests())
            if (r.dataid == QLatin1String(dataid))
                out.push_back(r);
        return out;
    }
    // Looks through all widgets of the application, since the popup is a window of its own and the
    // test holds no pointer to it.
    static bool popupshows(const QString& text)
    {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->htmltext().contains(text))
                return true;
        return false;
    }
};

// Pads to eight upper-case hexadecimal digits: 11 becomes 0000000B.
QString hex8(std::uint32_t v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

} // namespace

TEST(PasswordKeys, SpaceAndCharactersFrom128AreDropped)
{
    for (const auto& [in, kept] : {std::pair{u'a', true}, std::pair{u' ', false}, std::pair{u'\u00e9', false},
                                   std::pair{u'~', true}, std::pair{u'\u0080', false}, std::pair{u'9', true}}) {
        // The handler drops a key by setting the character it was given to null, so a kept key is
        // one that is still not null afterwards.
        QChar key(in);
        Tmainform::user_passwordkey(key);
        EXPECT_EQ(!key.isNull(), kept) << int(in);
    }
}

TEST_F(Password, ChecksRunInOrderOnTheirField)
{
    start();
    const QString pw = engine->Password();
    ASSERT_FALSE(pw.isEmpty());
    struct row
    {
        QString old, fresh, confirm;
        int field;
        const char* message;
    };
    // Each row fails at one check while the earlier ones pass, which pins their order. The second
    // row leaves all three fields blank, yet only the old password is reported. The upper-case and
    // "New1" rows show that both comparisons heed case. A field of -1 means that nothing was
    // refused.
    const row rows[] = {
        {"", "new1", "new1", 0, "Old Password cannot be left blank"},
        {"  ", "", "", 0, "Old Password cannot be left blank"},
        {pw.toUpper(), "new1", "new1", 0, "Old Password is incorrect"},
        {pw, " ", " ", 1, "New Password cannot be left blank"},
        {pw, "new1", "New1", 1, "New Password does not match confirmation"},
        {pw, "new1", "new1", -1, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        Taddeditform d(nullptr);
        const taespinrecord spin = buildspinrecord();
        d.addeditobject("Old Password", {}, r.old, {}, "oldpassword", {}, 15, spin, etwpassword);
        d.addeditobject("New Password", {}, r.fresh, {}, "newpassword", {}, 15, spin, etwpassword);
        d.addeditobject("Confirm Password", {}, r.confirm, {}, "confirmpassword", {}, 15, spin, etwpassword);
        EXPECT_EQ(form->passwordchangecheck(&d), r.field);
        if (r.field >= 0)
            EXPECT_EQ(d.field(r.field)->errormsg, r.message);
    }
    // An object that is not an add/edit dialog is answered with 0, the same value as a fault in
    // the first field, and not with the -1 of a pass.
    QObject other;
    EXPECT_EQ(form->passwordchangecheck(&other), 0);
}

TEST_F(Password, OldPasswordMessageComesFirstAndNothingIsSent)
{
    start();
    QString message, shown;
    withdialog([&] { form->changepasswordactionExecute(); },
               [&](Taddeditform* d) {
                   // Only the new password and its confirmation are filled in. The refused OK
                   // leaves the dialog open, so the script reads the message and then has to
                   // cancel.
                   type(d, 1, "fresh1");
                   type(d, 2, "fresh1");
                   d->okbtnClick();
                   message = d->lastinfomessage();
                   d->focusfield(0);
                   d->cancelbtnClick();
               });
    EXPECT_EQ(message, "Old Password cannot be left blank");
    EXPECT_TRUE(edits("PASSWORDCHANGE").empty());
}

TEST_F(Password, ValidChangeIsSentPackedAndTheNewPasswordIsUsed)
{
    start();
    const QString old = engine->Password();
    QString typed;
    QString caption;
    withdialog([&] { form->changepasswordactionExecute(); },
               [&](Taddeditform* d) {
                   caption = d->windowTitle();
                   type(d, 0, old);
                   type(d, 1, "n w");
                   // The accented letter goes in as a key event built by hand, with its text set
                   // explicitly. Of "n w", this letter and "Pass", the space and the accented
                   // letter are dropped, which leaves "nwPass".
                   QKeyEvent eacute(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
                   QApplication::sendEvent(line(d, 1), &eacute);
                   type(d, 1, "Pass");
                   typed = line(d, 1)->text();
                   type(d, 2, "nwPass");
                   d->okbtnClick();
               });
    EXPECT_EQ(caption, "Change Password");
    EXPECT_EQ(typed, "nwPass");
    const auto sent = edits("PASSWORDCHANGE");
    ASSERT_EQ(sent.size(), 1u);
    const FakeFunctions::Request& r = sent.front();
    EXPECT_EQ(r.cmd, 3);
    // The three ids travel as eight hexadecimal digits each, in the order agent, organisation,
    // user.
    EXPECT_EQ(r.idflds, "<IDS-1>" + hex8(engine->AgentID()) + "</IDS-1><IDS-2>" + hex8(engine->OrgID())
                            + "</IDS-2><IDS-3>" + hex8(engine->UserID()) + "</IDS-3>");
    EXPECT_EQ(r.fupd, "False");
    // Each field is packed as name, new value and previous value. The previous value is empty here
    // because the dialog opened with blank passwords; the key test below shows it filled.
    EXPECT_EQ(r.sdata, "<FI_1><FI_1-1>oldpassword</FI_1-1><FI_1-2>" + old
                           + "</FI_1-2><FI_1-3></FI_1-3></FI_1>"
                             "<FI_2><FI_2-1>newpassword</FI_2-1><FI_2-2>nwPass</FI_2-2><FI_2-3></FI_2-3></FI_2>"
                             "<FI_3><FI_3-1>confirmpassword</FI_3-1><FI_3-2>nwPass</FI_3-2><FI_3-3></FI_3-3></FI_3>");
    EXPECT_EQ(engine->Password(), "nwPass");
    VO_TRY_VERIFY(popupshows("Password Change Successful"));

    // The next reconnection logs on with the new password.
    const std::size_t binds = hub.receivedWithId("01").size();
    // The count of log-ons was taken before the drop, so only a log-on made after it can end the
    // wait, and back() is then that newer one.
    hub.dropConnections();
    VO_TRY_VERIFY(hub.receivedWithId("01").size() > binds);
    EXPECT_EQ(FakeHub::bindFields(hub.receivedWithId("01").back())["p8"], "nwPass");
}

TEST_F(Password, SystemOperatorWithShiftOrNoAssetPanelGetsNoKeyDialog)
{
    start();
    options().userlevel = ulsystem;
    // Opening the key dialog starts with a request for the current key, so an unchanged request
    // count shows that neither click got that far.
    const std::size_t before = functions->requests().size();
    focuskeys() = Qt::ShiftModifier;
    form->GoogleAPIKeymenuClick();
    // Shift is released before the second click, so that the missing asset panel alone has to stop
    // it.
    focuskeys() = Qt::NoModifier;
    form->setupformdesign(fdmvideo); // no asset panel is active
    form->GoogleAPIKeymenuClick();
    EXPECT_EQ(functions->requests().size(), before);
}

TEST_F(Password, OrganisationOperatorWhoClearsTheKeyStopsUsingIt)
{
    start();
    aoptionsobj& o = options();
    o.userlevel = ulorg;
    o.CustomerGoogleKey = "ORGKEY123";
    o.ValidCustomerGoogleKey = true;
    form->activeorgid = 42;
    functions->setAnswer("GETGOOGLEAPIKEY", {"20", "ORGKEY123"}); // a text result
    QString caption, shownkey;
    withdialog([&] { form->GoogleAPIKeymenuClick(); },
               [&](Taddeditform* d) {
                   caption = d->windowTitle();
                   QLineEdit* key = line(d, 0);
                   ASSERT_NE(key, nullptr);
                   shownkey = key->text();
                   // Select all and Delete empty the field through the keyboard, and OK then sends
                   // an empty new value beside the old key.
                   key->selectAll();
                   QTest::keyClick(key, Qt::Key_Delete);
                   d->okbtnClick();
               });
    EXPECT_EQ(caption, "Google API Key");
    EXPECT_EQ(shownkey, "ORGKEY123");
    const auto reads = edits("GETGOOGLEAPIKEY");
    ASSERT_EQ(reads.size(), 1u);
    // The organisation id is decimal here and in the change below, unlike the hexadecimal ids of
    // the password change.
    EXPECT_EQ(reads.front().body, "<orgid>42</orgid>");
    const auto changes = edits("GOOGLEAPIKEY");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().idflds, "<IDS-1>42</IDS-1>");
    EXPECT_EQ(changes.front().sdata,
              "<FI_1><FI_1-1>googleapikey</FI_1-1><FI_1-2></FI_1-2><FI_1-3>ORGKEY123</FI_1-3></FI_1>");
    // The operator's own organisation lost its key, so both the text and its valid flag are reset,
    // and mapservicekey falls back to the general key at once, without a new log-on.
    EXPECT_TRUE(o.CustomerGoogleKey.isEmpty());
    EXPECT_FALSE(o.ValidCustomerGoogleKey);
    EXPECT_EQ(o.mapservicekey(), o.VelmoraGoogleKey);
}

TEST_F(Password, AgentOperatorsChangeLeavesTheLogOnsKey)
{
    // With this fake registered, newassetlist builds a focuslist, which the cast below depends on.
    registerfake<focuslist>(spkassetlist);
    start();
    aoptionsobj& o = options();
    o.userlevel = ulagent;
    o.CustomerGoogleKey = "OWNKEY";
    o.ValidCustomerGoogleKey = true;
    functions->setAnswer("GETGOOGLEAPIKEY", {"20", "OLDKEY"});
    // The active asset list, of organisation 7.
    auto* list = dynamic_cast<focuslist*>(form->newassetlist(aotorg, 7, 7, 0, 0, "Acme", QString(), 0));
    ASSERT_NE(list, nullptr);
    // The key is read for the organisation the active list holds: this 7 comes back in the request
    // body, and the panel's title comes back in the dialog's caption.
    list->holdorgid = 7;
    adockpanel* panel = dockpanelof(list);
    ASSERT_NE(panel, nullptr);
    panel->setWindowTitle("Acme");
    ASSERT_EQ(form->assetlistdockpanel->Getactivepanel(), panel);
    QString caption;
    withdialog([&] { form->GoogleAPIKeymenuClick(); },
               [&](Taddeditform* d) {
                   caption = d->windowTitle();
                   QLineEdit* key = line(d, 0);
                   ASSERT_NE(key, nullptr);
                   key->selectAll();
                   QTest::keyClicks(key, "NEWKEY");
                   d->okbtnClick();
               });
    EXPECT_EQ(caption, "Acme Google API Key");
    ASSERT_EQ(edits("GOOGLEAPIKEY").size(), 1u);
    EXPECT_EQ(edits("GETGOOGLEAPIKEY").front().body, "<orgid>7</orgid>");
    // The new key belongs to organisation 7 and not to the operator's log-on, so the options keep
    // their own key and flag although the change was sent.
    EXPECT_EQ(o.CustomerGoogleKey, "OWNKEY");
    EXPECT_TRUE(o.ValidCustomerGoogleKey);
}
