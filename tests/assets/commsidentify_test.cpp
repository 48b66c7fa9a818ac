// The comms-number identify dialog against the fake hub.

#include "assets/assetidentifyfrm.h"

#include "assetmanagefrme_fixture.h"
#include "foundation/strfunc_dates.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "demohub/assetadminservice.h"
#include "demohub/demofleet.h"
#include "foundation/strfunc_xml.h"
#include "shell/appfrm.h"
#include "support/fakefunctions.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QTimeZone>
#include <QTimer>

namespace {

// Packs a UTC date and time into the 32-bit number that the service uses for sdate and edate.
std::uint32_t packedutc(int y, int m, int d, int h, int n, int s)
{
    return date2int(EncodeDateTime(QDate(y, m, d), QTime(h, n, s)));
}

// Runs the dialog on the engine of the base fixture, with the hub's replies set by answer(). The
// tests call send() and then read the result box, the recorded requests and the collected
// messages.
class CommsIdentify : public AssetPanelFixture
{
protected:
    FakeFunctions functions{hub};
    // Clears itself when a test deletes the dialog, as the close-down case does; destroypanels
    // then deletes a null pointer, which does nothing.
    QPointer<Tassetidentifyform> form;
    QStringList messages;

    void SetUp() override
    {
        AssetPanelFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        form = new Tassetidentifyform(nullptr, engine.get());
        form->responsetimeout = 300;
        form->busytimeout = 5000;
        // Collects the notifications instead of showing them, each as its kind number, a space and
        // the text. The tests expect kind 2 for errors and kind 1 for information.
        form->fmessage = [this](anotifycontroltypes kind, const QString& text) {
            messages << QStringLiteral("%1 %2").arg(int(kind)).arg(text);
        };
        form->show();
    }
    void destroypanels() override { delete form.data(); }

    void answer(const char* kind, const QString& body)
    {
        functions.setDefaultAnswer({QLatin1String(kind), body});
    }
    void send(const QString& number)
    {
        form->commsno->setText(number);
        form->requestbtnClick();
    }
};

} // namespace

TEST(CommsIdentifyTexts, RequestsAndAnswersAsTheServiceSpeaksThem)
{
    EXPECT_EQ(assetidentifyrequest(aidrtlinked, QStringLiteral("0821234567")),
              QStringLiteral("08<DATAID>IDENTIFYCOMMSASSET</DATAID><PACDATA><commsno>0821234567</commsno></PACDATA>"));
    EXPECT_EQ(assetidentifyrequest(aidrtdevishist, QStringLiteral("77")),
              QStringLiteral("08<DATAID>COMMSASSETHISTORY</DATAID><PACDATA><commsno>77</commsno></PACDATA>"));
    // Skips the leading 08 and takes the 35 characters of the DATAID element. This history type
    // shares its DATAID with the linked request; of the three, only aidrtdevishist asks for
    // COMMSASSETHISTORY.
    EXPECT_EQ(assetidentifyrequest(aidrtassethist, QStringLiteral("77")).mid(2, 35),
              QStringLiteral("<DATAID>IDENTIFYCOMMSASSET</DATAID>"));

    EXPECT_EQ(assetidentifytext(QStringLiteral("<asset>TRUCK 5</asset><org>Demo Fleet</org>")),
              QStringLiteral("Asset : TRUCK 5\r\nOrg : Demo Fleet"));

    // Summer and winter time under Berlin; the second link is still active.
    const QString reply =
        QStringLiteral("<h1><asset>TRUCK 5</asset><org>Demo Fleet</org><sdate>%1</sdate><edate>%2</edate></h1>"
                       "<h2><asset>VAN 2</asset><org>Other Org</org><sdate>%3</sdate><edate>0</edate></h2>")
            .arg(packedutc(2026, 7, 1, 10, 0, 0))
            .arg(packedutc(2026, 12, 1, 8, 30, 5))
            .arg(packedutc(2026, 12, 2, 23, 15, 0));
    // Berlin is two hours ahead of UTC in July and one in December: 10:00 becomes 12:00 and
    // 08:30:05 becomes 09:30:05. 23:15 on 2 December passes midnight, so day and weekday change
    // too. An end date of 0 is written as Currently Active, and a dashed line separates the
    // elements.
    EXPECT_EQ(assethistorytext(reply, QTimeZone("Europe/Berlin")),
              QStringLiteral("TRUCK 5 @ Demo Fleet\r\n"
                             "Wed 01 Jul 2026 12:00:00\r\n"
                             "Tue 01 Dec 2026 09:30:05\r\n"
                             "------------------------------------------------------\r\n"
                             "VAN 2 @ Other Org\r\n"
                             "Thu 03 Dec 2026 00:15:00\r\n"
                             "Currently Active"));
}

TEST_F(CommsIdentify, EmptyNumberSendsNothing)
{
    send(QStringLiteral("   "));
    EXPECT_EQ(messages, QStringList{QStringLiteral("2 Comms Number cannot be empty")});
    // Angle brackets would break the commsno element of the request, so such a number is refused
    // with a message of its own, like the blank one before it.
    send(QStringLiteral("12<x>"));
    EXPECT_EQ(messages.size(), 2);
    EXPECT_TRUE(functions.requests().empty());
}

TEST_F(CommsIdentify, LinkedAnswerShowsAssetAndOrganisationAndAPlainOkShowsNoOldText)
{
    answer("20", QStringLiteral("<asset>TRUCK 5</asset><org>Demo Fleet</org>"));
    send(QStringLiteral("0821234567"));
    ASSERT_EQ(functions.requests().size(), 1u);
    EXPECT_EQ(functions.requests()[0].dataid, QStringLiteral("IDENTIFYCOMMSASSET"));
    EXPECT_EQ(functions.requests()[0].body, QStringLiteral("<commsno>0821234567</commsno>"));
    EXPECT_EQ(form->assetresult->toPlainText(), QStringLiteral("Asset : TRUCK 5\nOrg : Demo Fleet"));
    // The text is built with CR LF line ends; two blocks show that each pair made one line break
    // and no blank line in between.
    EXPECT_EQ(form->assetresult->document()->blockCount(), 2);

    answer("04", QString());
    send(QStringLiteral("0821234567"));
    EXPECT_EQ(functions.requests().size(), 2u);
    // The reply carries no data, so the box must be empty and not still show TRUCK 5 from the
    // first request.
    EXPECT_TRUE(form->assetresult->toPlainText().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(CommsIdentify, HistoryModeAppendsTheLinesOfEveryElement)
{
    form->setrequesttype(aidrtdevishist);
    answer("20", QStringLiteral("<h1><asset>TRUCK 5</asset><org>Demo Fleet</org><sdate>%1</sdate><edate>0</edate></h1>")
                     .arg(packedutc(2026, 7, 1, 10, 0, 0)));
    send(QStringLiteral("77"));
    EXPECT_EQ(functions.requests()[0].dataid, QStringLiteral("COMMSASSETHISTORY"));
    const QStringList lines = form->assetresult->toPlainText().split(QLatin1Char('\n'));
    // The asset line, the start time and the end. The start time is not compared, because its text
    // depends on the time zone.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("TRUCK 5 @ Demo Fleet"));
    EXPECT_EQ(lines[2], QStringLiteral("Currently Active"));
}

TEST_F(CommsIdentify, MessagesAndErrorsOfTheServiceAreShown)
{
    answer("01", QStringLiteral("Looking it up"));
    send(QStringLiteral("55"));
    EXPECT_TRUE(messages.contains(QStringLiteral("1 Looking it up")));
    EXPECT_TRUE(form->assetresult->toPlainText().isEmpty());

    messages.clear();
    answer("00", QStringLiteral("Unknown comms number"));
    send(QStringLiteral("55"));
    // The whole list is compared, so the error must be reported once and with nothing else beside
    // it.
    EXPECT_EQ(messages, QStringList{QStringLiteral("2 Unknown comms number")});
}

TEST_F(CommsIdentify, LosingTheLinkWhileWaitingShowsTheCancellation)
{
    answer("", QString());
    // Long enough that the message awaited below cannot come from the response timeout.
    form->responsetimeout = 60000;
    // Fires once the event loop runs, after send() has been entered. The listener is closed before
    // the connections are dropped, so the client finds nothing to reconnect to.
    QTimer::singleShot(0, form, [this] {
        hub.closeListener();
        hub.dropConnections();
    });
    send(QStringLiteral("55"));
    VO_TRY_VERIFY(messages.contains(
        QStringLiteral("1 Request cancelled due to loss of communications with Velmora Platform")));
}

// Freed while the program closes down, the dialog leaves its request channel to
// the engine; what that channel hands on afterwards (the cancelled wait when the
// communications go down) must not reach the freed dialog.
TEST_F(CommsIdentify, AChannelLeftToTheEngineAtCloseDownNoLongerReachesItsDialog)
{
    answer("", QString());
    hub.silent = true;
    form->responsetimeout = 600000;
    send(QStringLiteral("55"));
    ASSERT_TRUE(form->requestcomms);
    // Kept as a copy, because the dialog is gone when the channel is looked up again.
    const QString id = form->requestcomms->RequestID();
    // Only a request that is really waiting has a cancellation to hand on later, so the test goes
    // no further before that.
    VO_TRY_VERIFY(engine->findRequestObject(id) && engine->findRequestObject(id)->ResponseActive());
    // Set just round the delete: the dialog's destructor must see the program closing, while the
    // engine is stopped below with the flag back to normal.
    appterminating = true;
    delete form.data();
    appterminating = false;
    zqClientRequestObject* left = engine->findRequestObject(id);
    ASSERT_TRUE(left) << "the dialog removed its channel: this case no longer arises";
    ASSERT_TRUE(left->ResponseActive());
    engine->stopcommunications();
    EXPECT_FALSE(left->ResponseActive());
    // Delivers what the stop may have queued, so a late call would show up before the check. The
    // message list belongs to the fixture and outlives the dialog.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(CommsIdentify, TheOtherMenuItemSwitchesTheOpenDialog)
{
    QWidget owner;
    openassetidentifyform(&owner, aidrtlinked);
    QPointer<Tassetidentifyform> first = assetidentifyform;
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Asset Identify Form"));
    openassetidentifyform(&owner, aidrtdevishist);
    // The second call must change the type of the open dialog and not create another one.
    EXPECT_EQ(assetidentifyform.data(), first.data());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Device Asset History"));
    first->cancelbtnClick();
    // The dialog need not be gone when the click returns, so its deletion is waited for.
    VO_TRY_VERIFY(first.isNull());
    EXPECT_TRUE(assetidentifyform.isNull());
}

TEST(DemoHubAdministration, GroupsAreKeptAndNumbersNameTheirAsset)
{
    tassetadminservice service;
    tdemovehicle truck;
    truck.assetid = 101;
    truck.name = QStringLiteral("Truck 101");
    const std::vector<tdemovehicle> fleet{truck};
    const std::vector<tassetadminservice::number> numbers{{QStringLiteral("0821000101"), 101}};
    // Builds a message as the hub receives it: 08, DATAID and PACDATA inside mdata, next to the
    // request id and number. A packed payload goes through packagemsg and is marked by the
    // *PACKED* prefix; a plain one is put in as it is.
    auto request = [](const QString& dataid, const QString& payload, bool packed) {
        thubserver::Received r;
        QString mdata = QStringLiteral("08") + addxmltag(QString(), QStringLiteral("DATAID"), dataid);
        mdata = addxmltag(mdata, QStringLiteral("PACDATA"), packed ? QStringLiteral("*PACKED*") + packagemsg(payload) : payload);
        r.body = addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("rid"), QStringLiteral("R1")),
                                     QStringLiteral("rno"), QStringLiteral("3")),
                           QStringLiteral("mdata"), mdata);
        return r;
    };
    bool changed = false;
    auto reply = service.answer(request(QStringLiteral("ADDEDITASSETGROUP"),
                                        QStringLiteral("<grpid>0</grpid><reqtype>2</reqtype><reqid>1111</reqid>"
                                                       "<name>Yard</name><assets><A1>101</A1></assets>"),
                                        true),
                                fleet, numbers, QStringLiteral("Demo Fleet"), changed);
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(changed);
    // The reply repeats rid and rno from the request behind its kind, here 04, so the sender can
    // match it to what it asked.
    EXPECT_EQ(reply->value(0), QStringLiteral("<rd>04<rid>R1</rid><rno>3</rno>1</rd>"));
    ASSERT_EQ(service.groups().size(), 1u);
    EXPECT_EQ(service.groups()[0].assetids, QList<quint32>{101});

    reply = service.answer(request(QStringLiteral("IDENTIFYCOMMSASSET"), QStringLiteral("<commsno>0821000101</commsno>"), false),
                           fleet, numbers, QStringLiteral("Demo Fleet"), changed);
    ASSERT_TRUE(reply.has_value());
    // The number leads to asset 101 in the list of numbers, and that id to the vehicle's name in
    // the fleet.
    EXPECT_EQ(reply->value(0), QStringLiteral("<rd>20<rid>R1</rid><rno>3</rno><asset>Truck 101</asset><org>Demo Fleet</org></rd>"));
    reply = service.answer(request(QStringLiteral("IDENTIFYCOMMSASSET"), QStringLiteral("<commsno>999</commsno>"), false),
                           fleet, numbers, QStringLiteral("Demo Fleet"), changed);
    EXPECT_TRUE(reply->value(0).startsWith(QLatin1String("<rd>00")));
    // A DATAID that this service does not handle gives no value, which differs from an error reply
    // such as the one for number 999.
    EXPECT_FALSE(service.answer(request(QStringLiteral("USERPROFILEDATA"), QString(), false), fleet, numbers,
                                QStringLiteral("Demo Fleet"), changed)
                     .has_value());
}
