/*
 * Runs the function sender on a client engine logged on to a fake hub and checks both ends: the
 * request text as the service received it, and the popup, report window or return value the caller
 * gets. The CommFunctions fixture builds the chain in order (host and paths, engine, logon,
 * sender) and takes it down in reverse. Waits turn the event loop, because replies and popups
 * arrive through it. Dialogs are modal, so a timer queued beforehand operates them from inside
 * their own loop. The main form host, path roots, add/edit opener and report owner outlive a test,
 * so whoever sets one clears it again.
 */
#include "data/commfunctions.h"

#include "comms/addeditcomms.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/HTMLDisplayfrm.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "foundation/addeditfrm.h"
#include "foundation/mainformhost.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/hubsession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <functional>

namespace {

// Searches all widgets of the application rather than the children of one window, so a popup is
// found whoever owns it. The list is a snapshot, which lets clearpopups delete the popups while
// going through it.
QList<Tnotifypanelform*> popups()
{
    QList<Tnotifypanelform*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w))
            out << p;
    return out;
}

// The order follows allWidgets and carries no meaning, so the tests read element 0 only once they
// expect a single popup.
QStringList popuptexts()
{
    QStringList out;
    for (Tnotifypanelform* p : popups())
        out << p->htmltext();
    return out;
}

// Runs the event loop until pred holds or ms passed.
bool waituntil(const std::function<bool()>& pred, int ms = 5000)
{
    // The condition is tested before the clock, so one that already holds returns without turning
    // the event loop. Between two tests qWait processes events; a plain sleep would keep the
    // awaited replies and timers from being delivered.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Only direct children count, so a report is found only if it was opened with this very widget as
// its parent. That is how the daily report test proves that the window went to the configured
// owner.
QList<Thtmldisplayform*> reportsof(QWidget& owner)
{
    QList<Thtmldisplayform*> out;
    for (QWidget* w : owner.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* r = dynamic_cast<Thtmldisplayform*>(w))
            out << r;
    return out;
}

void clearpopups()
{
    for (Tnotifypanelform* p : popups())
        delete p;
}

// The main window, owner of the popups (the busy window that is active while
// a reply is shown must not be their owner: it goes when the wait ends).
struct MainHost : amainformhost
{
    QWidget window;
    QWidget* mainwindow() override { return &window; }
    int statusbarheight() override { return 20; }
    void addsystemmessage(const QString&) override {}
};

// The server-backed add/edit dialog as the dialog layer opens it, over the
// engine of the test.
struct DialogOpener : aaddeditopener
{
    // Not owned. Set it before a dialog opens and keep it alive as long as the dialog, because the
    // form is handed this pointer.
    addeditcommsengine* comms = nullptr;
    Taddeditform* openserveraddedit(const zqaddeditsetup& s) override
    {
        Taddeditform* form = openaddedit(s.owner, s.mode, QString(), s.okfunction, s.validatefunction, {});
        // The request id and the engine are put on the form before it is handed back, so both are
        // in place by the time OK is pressed.
        form->frequestID = s.requestid;
        form->setWindowTitle(s.caption);
        form->fcommsengine = comms;
        form->fclosetime = 1;
        return form;
    }
};

// The function sender on an engine logged on to the fake hub, which reads its
// requests as the service does and confirms them unless told otherwise.
class CommFunctions : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    // Built on the hub, so it has to be declared after it: members are constructed in this order
    // and destroyed in the reverse one.
    FakeFunctions service{hub};
    std::unique_ptr<TClientCommsEngine> engine;
    // Works on the raw pointer of the engine above, so it must be gone before the engine is.
    std::unique_ptr<zqcommfunctionobject> funcs;
    MainHost host;
    QWidget owner;

    // The roots point to the temporary folder before the engine starts, so it finds them from its
    // first access. A failed ASSERT leaves SetUp early; gtest then skips the test body but still
    // runs TearDown, which therefore has to cope with an empty engine and sender.
    void SetUp() override
    {
        setmainformhost(&host);
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        funcs = makefuncs(engine.get());
        owner.resize(200, 100);
        owner.show();
    }
    // The sender goes before the engine it points to, and the popups go while their host is still
    // registered. The host and the roots are cleared last, because the window and the folder
    // behind them die with the fixture.
    void TearDown() override
    {
        funcs.reset();
        engine.reset();
        clearpopups();
        setmainformhost(nullptr);
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // Takes the engine as a parameter because one test also needs a sender on an engine that is
    // not logged on. The short check interval keeps each wait for a reply brief.
    static std::unique_ptr<zqcommfunctionobject> makefuncs(TClientCommsEngine* e)
    {
        auto f = std::make_unique<zqcommfunctionobject>(auniversalerrorwrite{}, e);
        if (f->requestcomms)
            f->requestcomms->setcheckinterval(20);
        f->busytimeout = 5000;
        return f;
    }
};

TEST_F(CommFunctions, EveryRequestReachesTheServiceAsWrittenAndItsConfirmationIsShown)
{
    const TDateTime start = EncodeDateTime(QDate(2026, 3, 1), QTime(0, 0, 0));
    // The last second of the following day: day 9557 shifted by 17 is 1252655104, and second 86399
    // makes it 1252741503. A day has fewer than 131072 seconds, so the lower 17 bits hold them
    // without touching the day.
    const TDateTime end = EncodeDateTime(QDate(2026, 3, 2), QTime(23, 59, 59));
    // 2026-03-01 is day 9556 after 2000-01-01; packed: day << 17 | second of the day.
    const QString dates = QStringLiteral("<sdate>1252524032</sdate><edate>1252741503</edate><timezone>") +
                          QString::number(GetLocalTZBias()) + QStringLiteral("</timezone>");
    afloatrect area;
    area.left = 18.4241;
    area.top = -33.9249;
    area.right = 18.5;
    // Expected in the request as -34: coordinates are written without trailing zeros, while
    // 18.4241 keeps its four decimals.
    area.bottom = -34.0;
    const QString assets = QStringLiteral("<a1>101</a1><a2>102</a2>");

    // One call of the sender with what the service must receive for it. The two requests with
    // command 30 have an empty dataid and carry a request id in their body instead.
    struct Case
    {
        const char* name;
        std::function<bool()> call;
        int cmd;
        QString dataid;
        QString body;      // "########" stands for the date half of a fresh request id
        QString confirmed; // popup text after the confirmation; empty: none
    };
    // The calls capture the locals by reference and run in the loop below, while those are alive;
    // building the table sends nothing.
    const std::vector<Case> cases = {
        {"disconnect", [&] { return funcs->sendassetdisconnect(&owner, 101); }, 8, "DISCONNECTUNITS",
         "<A1>101</A1>", ""},
        {"future positions", [&] { return funcs->sendremovefuturepositions(&owner, 101); }, 8,
         "REMOVEFUTUREPOSITIONS", "<A1>101</A1>", ""},
        {"group", [&] { return funcs->addeditassetgroup(&owner, 7, aotorg, 22, "Night shift", assets); }, 8,
         "ADDEDITASSETGROUP",
         "<grpid>7</grpid><reqtype>2</reqtype><reqid>22</reqid><name>Night shift</name><assets>" + assets +
             "</assets>",
         ""},
        {"group delete", [&] { return funcs->deleteassetgroup(&owner, 7, aotuser, 33); }, 8,
         "DELETEASSETGROUP", "<grpid>7</grpid><reqtype>1</reqtype><reqid>33</reqid>", ""},
        {"poll",
         [&] {
             // Pins the lower half of the request id: the next number after 0x1233 is 0x1234,
             // written as eight hex digits, 00001234. The upper half depends on the date and is
             // masked before the comparison.
             setuniqueno(0x1233);
             return funcs->executepollrequest(&owner, "Poll", assets);
         },
         30, "",
         "<reqid>########00001234</reqid><nqueue>NOTIFYCTRL</nqueue><assets>" + assets +
             "</assets><msgtype>1</msgtype><msgdata></msgdata>",
         "Request Received"},
        {"sms id", [&] { return funcs->executesmsidrequest(&owner, "SMS", assets); }, 8, "SMSID",
         "<assets>" + assets + "</assets>", "SMS ID Request is Being Sent"},
        {"output",
         [&] {
             setuniqueno(0x2000);
             return funcs->executeoutputrequest(&owner, "Out", assets, 3, false);
         },
         30, "",
         "<reqid>########00002001</reqid><nqueue>NOTIFYCTRL</nqueue><assets>" + assets +
             "</assets><msgtype>2</msgtype><msgdata><md-1>3</md-1><md-2>False</md-2></msgdata>",
         "Request Received"},
        {"reset upgrades", [&] { return funcs->resetallassetupgrades(&owner); }, 8, "RESETUPGRADEUNITS", "",
         "Reset Upgrades Request has been received"},
        {"upgrade", [&] { return funcs->sendassetupgrade(&owner, assets, true); }, 8, "UPGRADEUNITS",
         "<assets>" + assets + "</assets><trigger>True</trigger>", "Upgrade Request has been received"},
        {"upgrade reset", [&] { return funcs->sendassetupgradereset(&owner, assets); }, 8, "RESETUNITUPGRADE",
         "<assets>" + assets + "</assets>", "Upgrade Reset Request has been received"},
        {"software", [&] { return funcs->sendmdvrsoftupdate(&owner, "3.2.17"); }, 8, "SETUNITSOFTWAREVERSION",
         "3.2.17", "Software Version Upgrade Request has been received"},
        {"browser files", [&] { return funcs->sendCEFFilesupdate(&owner, 12, "<f1>a.pak</f1>"); }, 8,
         "SETCEFFILES", "<ver>12</ver><files><f1>a.pak</f1></files>", "CEF File Versions has been received"},
        {"map files", [&] { return funcs->sendGoogleMapFilesupdate(&owner, 5, "map.js"); }, 8, "SETGMFILES",
         "<ver>5</ver><files>map.js</files>", "Google Map File Versions has been received"},
        {"view level", [&] { return funcs->sendassetvideoviewlevel(&owner, assets, 255); }, 8,
         "VIDEOVIEWLEVEL", "<assets>" + assets + "</assets><viewlevel>255</viewlevel>",
         "Video View Level Request has been received"},
        {"unit reset", [&] { return funcs->sendunitreset(&owner, assets); }, 8, "RESETUNITS",
         "<assets>" + assets + "</assets>", "Reset Request has been received"},
        {"daily odo", [&] { return funcs->reqdaileyodos(&owner, assets, start, end); }, 22, "DAILYODO",
         "<assets>" + assets + "</assets>" + dates, ""},
        {"area", [&] { return funcs->reqareapositions(&owner, assets, start, end, area); }, 22,
         "AREAPOSITIONS",
         "<assets>" + assets + "</assets>" + dates +
             "<left>18.4241</left><top>-33.9249</top><right>18.5</right><bottom>-34</bottom>",
         ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearpopups();
        // The service keeps the requests of all cases, so each case waits for one more than there
        // were and then reads the last.
        const int before = int(service.requests().size());
        EXPECT_TRUE(c.call());
        ASSERT_TRUE(service.waitForRequests(before + 1));
        // the channel takes the next request once this one's reply is in
        ASSERT_TRUE(waituntil([&] { return !funcs->requestcomms->ResponseActive(); }));
        const FakeFunctions::Request r = service.requests().back();
        EXPECT_EQ(r.cmd, c.cmd);
        EXPECT_EQ(r.dataid, c.dataid);
        QString body = r.body;
        if (c.body.contains("########")) {
            // Only the two cases with a placeholder get here; the group requests also have a reqid
            // tag, but theirs is a fixed number. The id must be 16 upper-case hex digits, of which
            // the first eight are replaced and the last eight stay to be compared.
            const QString id = getxmltag(body, "reqid");
            ASSERT_EQ(id.size(), 16);
            EXPECT_TRUE(QRegularExpression("^[0-9A-F]{16}$").match(id).hasMatch()) << id.toStdString();
            body.replace(id.left(8), "########");
        }
        EXPECT_EQ(body, c.body);
        const QStringList shown = popuptexts();
        // The old popups were cleared before the call, so any text found now belongs to this case.
        // Requests without a confirmation text must leave the screen empty.
        if (c.confirmed.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
        } else {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown.at(0).contains(c.confirmed)) << shown.at(0).toStdString();
        }
    }

    // A confirmation with a body is shown as it stands.
    clearpopups();
    service.setAnswer("UPGRADEUNITS", {"04", "Queued for 2 units"});
    EXPECT_TRUE(funcs->sendassetupgrade(&owner, assets, false));
    // Counted without a wait: the popup has to exist by the time the call returns.
    ASSERT_EQ(popuptexts().size(), 1);
    EXPECT_TRUE(popuptexts().at(0).contains("Queued for 2 units"));
    EXPECT_FALSE(popuptexts().at(0).contains("Upgrade Request has been received"));
}

// Takes four ways for a request to end unconfirmed: an error reply, a message of the service, a
// send the engine refuses, and a lost link. Each call returns false; they differ in what errormsg
// holds and in whether the popup is there on return or has to be waited for.
TEST_F(CommFunctions, RefusalsAndServerMessagesEndTheWaitUnconfirmed)
{
    // an error reply: shown when the wait ends, the request is not confirmed
    service.setAnswer("RESETUNITS", {"00", "Unit 101 is offline"});
    EXPECT_FALSE(funcs->sendunitreset(&owner, "<a1>101</a1>"));
    EXPECT_EQ(funcs->errormsg(), "Unit 101 is offline");
    ASSERT_EQ(popuptexts().size(), 1);
    EXPECT_TRUE(popuptexts().at(0).contains("Unit 101 is offline"));

    // a message of the service is shown at once; without a confirmation the result is false
    clearpopups();
    service.setAnswer("SMSID", {"01", "No SMS number on file"});
    EXPECT_FALSE(funcs->executesmsidrequest(&owner, QString(), "<a1>101</a1>"));
    // Unlike the error reply above, the message may be shown only after the call has returned, so
    // the popup is waited for. It also leaves errormsg empty, because it does not count as a
    // failure of the request.
    ASSERT_TRUE(waituntil([] { return popuptexts().size() == 1; }));
    EXPECT_TRUE(popuptexts().at(0).contains("No SMS number on file"));
    EXPECT_TRUE(funcs->errormsg().isEmpty());

    // a send the engine refuses: nothing reaches the hub
    clearpopups();
    // Started but not logged on, which is what makes it refuse to send. Each of the two calls
    // below must then show a popup of its own.
    auto offline = startfastengine();
    ASSERT_NE(offline, nullptr);
    auto refused = makefuncs(offline.get());
    const int before = int(service.requests().size());
    EXPECT_FALSE(refused->sendassetdisconnect(&owner, 101));
    EXPECT_FALSE(refused->executepollrequest(&owner, QString(), "<a1>101</a1>"));
    EXPECT_EQ(popuptexts().size(), 2);
    for (const QString& text : popuptexts())
        EXPECT_TRUE(text.contains("Unable to send Request"));
    // The sender is destroyed before the pause, so the count below would also show a request that
    // went out late or on its destruction.
    refused.reset();
    QTest::qWait(50);
    EXPECT_EQ(int(service.requests().size()), before);

    // the link to the hub drops while the service has not answered
    clearpopups();
    // An empty answer keeps the service silent, so the call is still waiting when the timer fires
    // 100 ms later in the event loop of that wait.
    service.setAnswer("RESETUNITS", {"", ""});
    QTimer::singleShot(100, [&] {
        // The listener closes before the connections drop; the other way round the engine could
        // connect again in between and the loss might go unnoticed.
        hub.closeListener();
        hub.dropConnections();
    });
    EXPECT_FALSE(funcs->sendunitreset(&owner, "<a1>101</a1>"));
    ASSERT_TRUE(waituntil([] { return popuptexts().size() == 1; }));
    EXPECT_TRUE(
        popuptexts().at(0).contains("Request cancelled due to loss of communications with Velmora Platform"));
}

// Enters 100 miles in the dialog and checks the request that OK sends. The value must arrive as
// 160, not as the 161 that rounding 160.93 kilometres would give.
TEST_F(CommFunctions, MilesOfAnOdometerAreSentAsWholeKilometres)
{
    addeditcommsengine comms(engine.get());
    DialogOpener opener;
    opener.comms = &comms;
    setaddeditopener(&opener);

    QString title;
    // Queued before the call below, because that call blocks in a modal dialog. The timer fires
    // inside the dialog's event loop, where the form is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<Taddeditform*>(QApplication::activeModalWidget());
        if (!form)
            return;
        title = form->windowTitle();
        auto* value = qobject_cast<QSpinBox*>(form->editorof(form->findeditobjectpos("odometer")));
        auto* date = qobject_cast<QDateEdit*>(form->editorof(form->findeditobjectpos("activatedate")));
        auto* time = qobject_cast<QTimeEdit*>(form->editorof(form->findeditobjectpos("activatetime")));
        // Without its editors the form cannot be filled in, so it is rejected: left open, it would
        // block the test for good.
        if (!value || !date || !time) {
            form->reject();
            return;
        }
        value->setValue(100);
        date->setDate(QDate(2026, 3, 1));
        time->setTime(QTime(10, 30, 0));
        QTest::mouseClick(form->okbtn, Qt::LeftButton);
    });
    funcs->SetODOHourMeter(&owner, svtodo, 4711, 1234.9, mfimperial);
    // The opener and its engine are locals of this test, so the registered pointer must not
    // outlast them.
    setaddeditopener(nullptr);

    EXPECT_EQ(title, "Set Odometer");
    ASSERT_EQ(service.requests().size(), 1u);
    const FakeFunctions::Request r = service.requests().front();
    EXPECT_EQ(r.cmd, 8);
    EXPECT_EQ(r.dataid, "SETVALUE");
    // 10:30 local time on 2026-03-01, in UTC and packed
    const QDateTime utc = QDateTime(QDate(2026, 3, 1), QTime(10, 30, 0), Qt::LocalTime).toUTC();
    const quint32 packed = quint32(QDate(2000, 1, 1).daysTo(utc.date())) << 17 |
                           quint32(utc.time().msecsSinceStartOfDay() / 1000);
    EXPECT_EQ(r.body, "<I-1>0</I-1><I-2>4711</I-2><I-3>160</I-3><I-4>" + QString::number(packed) + "</I-4>");
}

// The answer carries the report as JSON, which must open as a window owned by the registered main
// window. The differences are end minus start: 1250 - 1000 is 250, 1200 - 1250 is -50. An asset
// without days still gets its heading.
TEST_F(CommFunctions, DailyOdometerReportListsEveryDayWithItsSignedDifference)
{
    QWidget mainwindow;
    setreportwindowowner([&] { return &mainwindow; });
    const QString json = QStringLiteral(R"([{"AssetID":101,"AssetName":"Truck & Co","ODODates":[)"
                                        R"({"Date":"2026-03-01","StartODO":1000,"EndODO":1250},)"
                                        R"({"Date":"2026-03-02","StartODO":1250,"EndODO":1200}]},)"
                                        R"({"AssetID":102,"AssetName":"Van","ODODates":[]}])");
    // the name of the result is matched without regard to case
    service.setAnswer("DAILYODO", {"20", QStringLiteral("<r1>dailyodo</r1><r2>") + json + "</r2>"});
    // Day numbers count from 1899-12-30, so these are 2026-03-01 and 2026-03-02, the days in the
    // answer.
    funcs->reqdaileyodos(&owner, "<a1>101</a1>", 46082.0, 46083.0);

    QList<Thtmldisplayform*> reports;
    // The search result is assigned inside the condition, so once the wait succeeds the list holds
    // the report it found.
    ASSERT_TRUE(waituntil([&] { return (reports = reportsof(mainwindow)).size() == 1; }));
    Thtmldisplayform* report = reports.front();
    EXPECT_EQ(report->windowTitle(), "Daily ODO Report");
    // The ampersand in the asset name has to come out escaped, because the lines are markup. An
    // empty line separates one asset from the next.
    EXPECT_EQ(report->lines(),
              QStringList({"<b>Daily ODO Report</b>", "", "<b><U>Truck &amp; Co</U></b>",
                           "<IND x=\"15\">2026-03-01<IND x=\"100\">1000<IND x=\"150\">1250<IND x=\"200\">250",
                           "<IND x=\"15\">2026-03-02<IND x=\"100\">1250<IND x=\"150\">1200<IND x=\"200\">-50",
                           "", "<b><U>Van</U></b>"}));
    EXPECT_TRUE(report->isVisible());

    // a damaged result opens nothing
    funcs->executetxtresult("<r1>DAILYODO</r1><r2>[{\"AssetName\":\"X\",\"ODODates\":[{\"Date\":1}]}]</r2>");
    // Well-formed, but a result name without a report, so it must not open a window either.
    funcs->executetxtresult("<r1>MONTHLY</r1><r2>[]</r2>");
    EXPECT_EQ(reportsof(mainwindow).size(), 1);
    // The registered function refers to the local main window and has to go before that does.
    setreportwindowowner({});
}

// Changes the comment through the dialog and then confirms it unchanged. Only a real change may
// return true and write to the string, and neither run may send a request.
TEST_F(CommFunctions, VideoCommentIsEditedLocally)
{
    addeditcommsengine comms(engine.get());
    DialogOpener opener;
    opener.comms = &comms;
    setaddeditopener(&opener);

    QString comment = "old";
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<Taddeditform*>(QApplication::activeModalWidget());
        if (!form)
            return;
        auto* edit = qobject_cast<QLineEdit*>(form->editorof(0));
        if (!edit) {
            form->reject();
            return;
        }
        // Selecting first makes the typed text replace "old" instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, "Driver stopped twice");
        QTest::mouseClick(form->okbtn, Qt::LeftButton);
    });
    EXPECT_TRUE(modifyvideocomment(&owner, comment, QPoint(40, 50)));
    EXPECT_EQ(comment, "Driver stopped twice");

    // unchanged: the dialog ends as cancelled and the comment stays
    QTimer::singleShot(0, [&] {
        if (auto* form = dynamic_cast<Taddeditform*>(QApplication::activeModalWidget()))
            QTest::mouseClick(form->okbtn, Qt::LeftButton);
    });
    // Pressing OK without a change returns false, so a caller cannot tell it from Cancel.
    EXPECT_FALSE(modifyvideocomment(&owner, comment, QPoint(40, 50)));
    EXPECT_EQ(comment, "Driver stopped twice");
    setaddeditopener(nullptr);

    // Gives a request sent by mistake the time to reach the service before the list is checked for
    // being empty.
    QTest::qWait(50);
    EXPECT_TRUE(service.requests().empty());
}

} // namespace
