/*
 * Tests how the log-on dialog and its helper functions turn typed fields into a log-on and into
 * stored settings. The plain tests call the helpers for port checks, host names, saved logins and
 * refusal texts directly. The LogonForm tests drive a dialog without an engine, on settings kept
 * in a temporary directory. LogonAgainstHub adds an engine and a FakeHub: its logon fills the
 * boxes, presses the button and waits until the dialog is accepted or idle again. The roots must
 * be set before the options are created, and a dialog must be gone before the options or the
 * engine it was given.
 */
#include "shell/logonfrm.h"

#include "comms/commsobject_engine.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// GoogleTest builds a new fixture for each test, so each one has its own directory and does not
// see settings that another has written.
class LogonForm : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<aoptionsobj> opts;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        opts = std::make_unique<aoptionsobj>(QCoreApplication::applicationFilePath());
    }
    void TearDown() override
    {
        // The options go first, while the roots still point to the temporary directory. The roots
        // are then cleared, because the directory is deleted together with the fixture.
        opts.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    QString ini(const QString& section, const QString& key)
    {
        vo::ini::IniFile file(opts->settingsfile(), true);
        return file.ReadString(section, key, QStringLiteral("<none>"));
    }
};

TEST(ConnectionSettings, ValidationGivesTheFieldAndItsMessage)
{
    const QString numbers = QStringLiteral("Additional Ports can only contain a list of numbers separated by ;");
    const QString range = QStringLiteral("Port Numbers must be between 0 and 65,535");
    const QString duplicate = QStringLiteral("Port Numbers cannot be duplicated");
    struct Case {
        const char* host;
        const char* main;
        const char* add;
        // The position of the field at fault, 0 for the host and 2 for the additional ports, or -1
        // when the settings are accepted.
        int field;
        QString message;
    };
    // A separator must stand between two numbers, so "3000;" and ";;" are refused, while a list
    // left empty is fine. 65535 is the highest port taken and 65536 is out of range. A number too
    // long for an integer also counts as out of range, not as malformed.
    const Case cases[] = {
        {"", "29300", "", 0, QStringLiteral("Host may not be empty")},
        {"hub", "29300", "29300", 2, duplicate},
        {"hub", "29300", "3000;3000", 2, duplicate},
        {"hub", "29300", "65536", 2, range},
        {"hub", "29300", "29300,3000", 2, numbers},
        {"hub", "29300", "3000 3001", 2, numbers},
        {"hub", "29300", ";;", 2, numbers},
        {"hub", "29300", "3000;", 2, numbers},
        {"hub", "29300", "99999999999999999999999", 2, range},
        {"hub", "29300", "3000", -1, QString()},
        {"hub", "29300", "3000;29301;65535", -1, QString()},
        {"hub", "29300", "", -1, QString()},
    };
    for (const Case& c : cases) {
        // New for each case, so the message of the case before cannot remain.
        QString message;
        const int field = validateconnectionsettings(QString::fromLatin1(c.host), QString::fromLatin1(c.main),
                                                     QString::fromLatin1(c.add), message);
        EXPECT_EQ(field, c.field) << c.add;
        EXPECT_EQ(message, c.message) << c.add;
    }
}

TEST(ConnectionSettings, LoopbackBecomesLocalhost)
{
    EXPECT_EQ(loopbacktolocalhost("127.0.0.1:8080"), "localhost:8080");
    EXPECT_EQ(loopbacktolocalhost("127.0.0.1"), "localhost");
    // The address has to match as a whole host: replacing just the leading characters would turn
    // this one into "localhost0:8080".
    EXPECT_EQ(loopbacktolocalhost("127.0.0.10:8080"), "127.0.0.10:8080");
    EXPECT_EQ(loopbacktolocalhost("hub.example:127"), "hub.example:127");
}

// rememberlogin returns whether the list has changed. User, organisation and host are matched
// without regard to case, so "USER11", "org", "HUB" is the entry already on top.
TEST(SavedLogins, MostRecentFirstAtMostTen)
{
    QList<aloginobject> list;
    // Eleven logins against a limit of ten. Each new one goes to the front, so user11 ends up
    // first.
    for (int i = 1; i <= 11; ++i)
        EXPECT_TRUE(rememberlogin(list, QStringLiteral("user%1").arg(i), "Org", "hub", "29300", "default"));
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first().user, "user11");
    EXPECT_EQ(list.last().user, "user2");  // user1, the oldest, went out

    // The first again with the same ports and bind address: no change.
    EXPECT_FALSE(rememberlogin(list, "USER11", "org", "HUB", "29300", "default"));
    // One further down moves to the top with the current ports, as typed.
    EXPECT_TRUE(rememberlogin(list, "User5", "Org", "hub", "29300;3000", "10.0.0.2"));
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list.first().user, "User5");
    EXPECT_EQ(list.first().portnos, "29300;3000");
    EXPECT_EQ(list.first().bindip, "10.0.0.2");
    // The former first entry has moved down by one place.
    EXPECT_EQ(list.at(1).user, "user11");
}

TEST(SavedLogins, StoredAsFiveElements)
{
    const aloginobject l{"ann", "Org", "hub", "29300;3000", "default"};
    EXPECT_EQ(l.totext(), "<P-1>ann</P-1><P-2>Org</P-2><P-3>hub</P-3><P-4>29300;3000</P-4><P-5>default</P-5>");
    // fromtext accepts a whole settings line with its key in front; other tests give it the bare
    // value.
    const aloginobject back = aloginobject::fromtext(QStringLiteral("login-0=") + l.totext());
    EXPECT_EQ(back.portnos, "29300;3000");
    EXPECT_EQ(back.user, "ann");
}

TEST(Refusal, EmAndMailGiveTheMessageAndTheMail)
{
    // The em text becomes the message, with a hint to open the mail added, and the mail text is
    // returned separately. An answer without tags is passed on unchanged.
    arefusal r = parserefusal("<em>Account suspended</em><mail>Call the office</mail>");
    EXPECT_EQ(r.message, "Account suspended (Open mail for more information)");
    EXPECT_EQ(r.mailtext, "Call the office");
    r = parserefusal("Invalid password");
    EXPECT_EQ(r.message, "Invalid password");
    EXPECT_TRUE(r.mailtext.isEmpty());
}

TEST_F(LogonForm, PlaceholdersCountAsBlank)
{
    // No engine is given: the checks for blank fields must stop the log-on before one is needed.
    Tlogonform form(nullptr, nullptr, opts.get());
    form.usernamebox->setEditText("[user name]");
    form.passwordbox->setText("pw");
    form.organisationbox->setText("Org");
    form.logonbtnClick();
    EXPECT_EQ(form.runlabel(), "User Name cannot be blank");

    form.usernamebox->setEditText("ann");
    form.passwordbox->clear();
    form.logonbtnClick();
    EXPECT_EQ(form.runlabel(), "Password cannot be blank");

    form.passwordbox->setText("pw");
    // This placeholder is in capitals and the one for the user name was in small letters; both
    // count as blank.
    form.organisationbox->setText("[ORGANISATION]");
    form.logonbtnClick();
    EXPECT_EQ(form.runlabel(), "Organisation cannot be blank");
    EXPECT_FALSE(form.loginactive);
}

// Return and the keypad's Enter, typed in any of the boxes, press "Login".
TEST_F(LogonForm, EnterLogsOnFromEveryBox)
{
    Tlogonform form(nullptr, nullptr, opts.get());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.logonbtn->isDefault());
    // Two keys in three boxes make six rounds.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (QWidget* box : {static_cast<QWidget*>(form.usernamebox), static_cast<QWidget*>(form.passwordbox),
                             static_cast<QWidget*>(form.organisationbox)}) {
            SCOPED_TRACE(box->objectName().toStdString() + (key == Qt::Key_Enter ? " Enter" : " Return"));
            form.usernamebox->setEditText("ann");
            // The missing password stops the log-on with a known message, so a round can prove
            // that the button was pressed without an engine being there.
            form.passwordbox->clear();
            form.organisationbox->setText("Org");
            // Without this the message of the round before would satisfy the check, even if the
            // key did nothing.
            form.setrunlabel(QString());
            QTest::keyClick(box, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            // "Login" ran its checks: the password is missing.
            EXPECT_EQ(form.runlabel(), "Password cannot be blank");
        }
    }
    EXPECT_FALSE(form.loginactive);
    // The typed name did not become a saved login.
    EXPECT_EQ(form.usernamebox->count(), 0);
}

TEST_F(LogonForm, ConnectionSetupStoresLocalhostAndSavesTheGroup)
{
    opts->hostname = "hub";
    opts->portnos = "29300";
    Tlogonform form(nullptr, nullptr, opts.get());
    form.ConnectSettings1Click();
    Taddeditform* setup = form.connectionsetup;
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->windowTitle(), "Connection Setup");
    // Data is set directly, which takes the place of typing into the field.
    setup->field(setup->findeditobjectpos("hostname"))->Data = "127.0.0.1:8080";
    setup->field(setup->findeditobjectpos("addports"))->Data = "3000";
    EXPECT_EQ(form.validatesetup(setup), -1);
    EXPECT_TRUE(form.setupokproc(setup));
    EXPECT_EQ(opts->hostname, "localhost:8080");
    // The main port was left as it was, and the additional one follows it after a semicolon.
    EXPECT_EQ(opts->portnos, "29300;3000");
    // Read from disk while both forms still exist, so setupokproc itself must have saved the
    // group.
    EXPECT_EQ(ini("Connection", "HostName"), "localhost:8080");
    EXPECT_EQ(form.usernamebox->toolTip(), "Host : localhost:8080");

    setup->field(setup->findeditobjectpos("addports"))->Data = "29300";
    // The additional port now repeats the main one. validatesetup returns the position of the
    // field at fault and leaves the message on that field.
    EXPECT_EQ(form.validatesetup(setup), setup->findeditobjectpos("addports"));
    EXPECT_EQ(setup->field(setup->findeditobjectpos("addports"))->errormsg, "Port Numbers cannot be duplicated");
    setup->close();
}

TEST_F(LogonForm, BurstOfStatusChangesGivesOneDisplay)
{
    Tlogonform form(nullptr, nullptr, opts.get());
    form.loginprocesstimer->setInterval(50);
    // The calls come from another thread, but a QTimer must be started in the thread it lives in.
    // They therefore have to be handed over to the form's thread before the timer can start.
    std::thread engine([&form] {
        for (int i = 0; i < 10; ++i)
            form.processstatusmessage();
    });
    // Waits for the thread first, so that all ten calls are in before the first is handled.
    engine.join();
    // Delivers what the thread has queued without running the event loop. The timer gets started,
    // but it cannot fire yet, so the count is still 0.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form.statusdisplays(), 0);
    EXPECT_TRUE(form.loginprocesstimer->isActive());
    VO_TRY_COMPARE(form.statusdisplays(), 1);
    // Nothing further is handed over: no second display can come.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(form.loginprocesstimer->isActive());
    EXPECT_EQ(form.statusdisplays(), 1);
}

TEST_F(LogonForm, ChoosingAndClearingSavedLogins)
{
    opts->hostname = "hub-a";
    // The list must be in place before the dialog is built, because the dialog fills its box from
    // it.
    opts->logonlist = QStringList{aloginobject{"ann", "Org A", "hub-a", "29300", "default"}.totext(),
                                  aloginobject{"bob", "Org B", "hub-b", "29300;3000", "default"}.totext()};
    {
        // The inner block destroys the dialog at its end, so the file is read after the settings
        // have been written.
        Tlogonform form(nullptr, nullptr, opts.get());
        ASSERT_EQ(form.usernamebox->count(), 2);
        form.usernamebox->setCurrentIndex(1);
        // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the
        // handler is called by hand. Choosing a login also puts its host and ports into the
        // options.
        form.usernameSelect(1);
        EXPECT_EQ(form.organisationbox->text(), "Org B");
        EXPECT_EQ(opts->hostname, "hub-b");
        EXPECT_EQ(opts->portnos, "29300;3000");
        EXPECT_TRUE(form.logindetailchange);
        EXPECT_EQ(form.usernamebox->toolTip(), "Host : hub-b");

        form.ClearName1Click();  // bob goes; ann, now at the end, is applied
        ASSERT_EQ(form.logins().size(), 1);
        EXPECT_EQ(form.usernamebox->currentText(), "ann");
        EXPECT_EQ(opts->hostname, "hub-a");
        EXPECT_TRUE(form.loglistchange);
    }
    // Closing wrote both groups.
    EXPECT_EQ(ini("Connection", "HostName"), "hub-a");
    EXPECT_EQ(aloginobject::fromtext(ini("Logins", "login-0")).user, "ann");
    EXPECT_EQ(ini("Logins", "login-1"), "<none>");
}

// Members are destroyed in reverse order, so the hub outlives the engine that connects to it even
// without TearDown.
class LogonAgainstHub : public LogonForm
{
protected:
    FakeHub hub;
    std::unique_ptr<TClientCommsEngine> engine;

    void SetUp() override
    {
        // Must come first, since it creates the options that are changed below.
        LogonForm::SetUp();
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        opts->hostname = "127.0.0.1";
        opts->portnos = QString::number(hub.port());
    }
    void TearDown() override
    {
        // The engine goes before the options and the roots are taken down.
        engine.reset();
        LogonForm::TearDown();
    }
    // One log-on through the dialog; true when it was accepted.
    bool logon(const char* user, bool* listchanged = nullptr)
    {
        // The dialog lives for this one call and writes its settings on the way out, so callers
        // read the ini file after logon has returned.
        Tlogonform form(nullptr, engine.get(), opts.get());
        form.loginprocesstimer->setInterval(5);
        form.usernamebox->setEditText(QString::fromLatin1(user));
        form.passwordbox->setText(" pw with blanks");
        form.organisationbox->setText(" Fleet Org ");
        form.logonbtnClick();
        // Ended: accepted, or back to idle once the identity wait is over.
        const bool ended = QTest::qWaitFor(
            [&] { return form.loginresult || (!form.loginactive && !form.identitywait->isActive()); }, 10000);
        // Also filled in when the log-on was refused or did not end within ten seconds.
        if (listchanged)
            *listchanged = form.loglistchange;
        return ended && form.loginresult;
    }
};

TEST_F(LogonAgainstHub, AcceptedLoginIsRememberedAndReuseDoesNotRewrite)
{
    bool changed = false;
    ASSERT_TRUE(logon("ann", &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(engine->Password(), " pw with blanks");  // sent as typed
    EXPECT_EQ(engine->OrgName(), "Fleet Org");           // trimmed
    EXPECT_EQ(ini("Login", "Orginisation"), "Fleet Org");
    const QString stored = ini("Logins", "login-0");
    EXPECT_EQ(aloginobject::fromtext(stored).user, "ann");

    // Reading the settings again, as the next start does, and logging on the same way.
    opts = std::make_unique<aoptionsobj>(QCoreApplication::applicationFilePath());
    // With the same host and port as before, the second login equals the saved entry on top, so
    // the list has no reason to change.
    opts->hostname = "127.0.0.1";
    opts->portnos = QString::number(hub.port());
    // Ends the session of the first log-on before the second one starts.
    engine->stopcommunications();
    ASSERT_TRUE(logon("ann", &changed));
    EXPECT_FALSE(changed);
    // Compares the raw text, so a rewrite that altered just a letter's case would show as well.
    EXPECT_EQ(ini("Logins", "login-0"), stored);
}

TEST_F(LogonAgainstHub, RefusalShowsEmTextAndFlashingMail)
{
    // Has to be set before the button is pressed, since the hub answers the log-on with it.
    hub.loginRefusal = "<em>Account suspended</em><mail>Call the office</mail>";
    Tlogonform form(nullptr, engine.get(), opts.get());
    form.loginprocesstimer->setInterval(5);
    form.usernamebox->setEditText("ann");
    form.passwordbox->setText("pw");
    form.organisationbox->setText("Org");
    form.logonbtnClick();
    VO_TRY_COMPARE_WITH_TIMEOUT(form.runlabel(), QString("Account suspended (Open mail for more information)"), 10000);
    EXPECT_FALSE(form.loginresult);
    EXPECT_FALSE(form.loginactive);
    // The refusal brings the dialog back to idle, ready for another attempt.
    EXPECT_EQ(form.logonbtn->text(), "Login");
    // The form was never shown, so isVisible would be false in any case; isHidden tells whether
    // the button itself is hidden.
    EXPECT_FALSE(form.mailbtn->isHidden());
    EXPECT_TRUE(form.mailflash->isActive());
    EXPECT_EQ(form.mailtext, "Call the office");
}

} // namespace
