// Drive management against the fake video server: the partition rule and the
// question before a format, the one waiting request, the recorder's answers,
// Cancel, and the connection's lines.
#include "video/engine/nvnethdddebugfrm.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "video/engine/mdvrconsoletest.h"

#include "comms/zqsecurity.h"
#include "data/nvnetfunc.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// A recorder packet: 23 header bytes, then the body.
QString drivepacket(const QByteArray& body)
{
    // The form reads the body from offset 23 on. The filler shows that the tests expect nothing
    // from the header's contents.
    return vo::codepage::toText(QByteArray(23, 'h') + body);
}

// One command as the recorder would see it: the number in hexadecimal digits, the decoded data,
// and whether an acknowledgement was asked for.
struct sentcommand
{
    QString cmd;
    QByteArray data;
    QString ack;
};
sentcommand drivecommand(const tvideoserver::Request& r)
{
    // The command and its data are nested inside msg, but ack stands beside it, so that one is
    // read from the whole request.
    const QString msg = getxmltag(r.text, QStringLiteral("msg"));
    return {getxmltag(msg, QStringLiteral("RCMD")),
            vo::codepage::toBytes(bit6totxt(getxmltag(msg, QStringLiteral("RDATA")))),
            getxmltag(r.text, QStringLiteral("ack"))};
}

class DriveForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = new Tmdvrhdddebugform;
        amdvrconsolesetup s;
        s.assetname = QStringLiteral("Truck 7");
        s.unitid = QStringLiteral("600123456");
        s.mac = QStringLiteral("00:11:22:33:44:55");
        s.connectaddress = QStringLiteral("10.1.2.3:9000");
        s.hosts = server.hosts();
        s.port = server.port();
        s.devicetype = dtvelmoraR7410;
        s.firmware = QStringLiteral("25.062");
        form->applysetup(s);
        // The question box is replaced: its text is recorded and the reply comes from the answer
        // field, which a test can change between clicks. The lambda refers to the fixture, so the
        // form must not outlive it.
        form->faskyesno = [this](const QString& text) {
            questions << text;
            return answer;
        };
        form->show();
        // Checked at once after show, before the server has answered.
        EXPECT_EQ(form->infopanel->text(), QStringLiteral("Connecting"));
        VO_TRY_COMPARE(server.requestsof(13, 0).size(), std::size_t(1));
        server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
        // The panel empties when the server's go-ahead is taken. The tests start clicking only
        // from this state.
        VO_TRY_VERIFY(form->infopanel->text().isEmpty());
    }
    void TearDown() override { delete form.data(); }
    // Waits for the n-th command (1-based) and returns it.
    sentcommand waitcommand(std::size_t n)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestsof(13, 6).size() >= n; }, 5000));
        const auto sent = server.requestsof(13, 6);
        return sent.size() >= n ? drivecommand(sent[n - 1]) : sentcommand{};
    }

    FakeVideoServer server;
    QPointer<Tmdvrhdddebugform> form;
    QStringList questions;
    bool answer = true;
};

TEST_F(DriveForm, PartitionButtonsFollowTheFirmware)
{
    struct Case
    {
        const char* version;
        // A pointer to the member lets the table name a button although the form exists only in
        // the fixture.
        QPushButton* Tmdvrhdddebugform::*button;
        QString question;
        QByteArray data;
    };
    // The doubled backslash puts the two characters \r into the expected text, not a carriage
    // return.
    const QString ask = QStringLiteral("Are you sure you want to \\rformat the ");
    // The fifth byte selects the drive: 0 for the hard disk, 1 for the SD card.
    const QByteArray hdd = mdvrbytes({0, 0, 0, 1, 0}), sd = mdvrbytes({0, 0, 0, 1, 1});
    // Firmware with partitions gets a sixth byte: 0 for the whole drive, 1 for video, 2 for
    // tracking. Older or unknown firmware gets five bytes, and the question then names the whole
    // drive even when a partition button was pressed.
    const Case cases[] = {
        {"25.062", &Tmdvrhdddebugform::hddvideobtn, ask + "HDD Video ?", hdd + mdvrbytes({1})},
        {"25.1", &Tmdvrhdddebugform::sdtrackbtn, ask + "SD Card Tracking ?", sd + mdvrbytes({2})},
        {"25.1", &Tmdvrhdddebugform::hddbothbtn, ask + "HDD ?", hdd + mdvrbytes({0})},
        {"25.061", &Tmdvrhdddebugform::hddvideobtn, ask + "HDD ?", hdd},
        {"", &Tmdvrhdddebugform::sdtrackbtn, ask + "SD Card ?", sd},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        // The version is set on the form itself, so the rows change it without a new connection.
        form->UnitVersion = QString::fromLatin1(c.version);
        questions.clear();
        (form->*c.button)->click();
        EXPECT_EQ(questions, QStringList{c.question}) << c.version;
        const sentcommand sent = waitcommand(++n);
        EXPECT_EQ(sent.cmd, QStringLiteral("8C03"));
        EXPECT_EQ(sent.data, c.data) << c.version;
        EXPECT_EQ(sent.ack, QStringLiteral("True"));
        EXPECT_EQ(form->factiverequest, 0x8C03u);
        EXPECT_TRUE(form->cancelbtn->isVisible());
        EXPECT_EQ(form->infopanel->text(), QStringLiteral("Requesting ..."));
        // The request has to be given up before the next row, since the form ignores further
        // presses while one waits.
        form->cancelbtn->click();
        EXPECT_FALSE(form->cancelbtn->isVisible());
        EXPECT_EQ(form->factiverequest, 0u);
    }
    // No: nothing is sent and nothing waits.
    answer = false;
    questions.clear();
    form->hddbothbtn->click();
    EXPECT_EQ(form->factiverequest, 0u);
    EXPECT_EQ(questions.size(), 1);
}

TEST_F(DriveForm, OneRequestWaitsAndCancelSendsNothing)
{
    form->hddbothbtn->click();
    EXPECT_EQ(waitcommand(1).cmd, QStringLiteral("8C03"));
    // The status press must not replace the waiting format, and the format press after it must not
    // even ask, so the number of questions stays at 1.
    form->sdstatusbtn->click(); // a format waits: ignored
    form->sdbothbtn->click();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(form->sdpart1->text(), QStringLiteral("..."));
    form->cancelbtn->click();
    form->hddstatusbtn->click();
    const sentcommand status = waitcommand(2);
    EXPECT_EQ(status.cmd, QStringLiteral("8C09"));
    EXPECT_EQ(status.data, mdvrbytes({0, 0, 0, 1, 0}));
    // A status request asks for no acknowledgement, while a format does.
    EXPECT_EQ(status.ack, QStringLiteral("False"));
    // Two commands in all, the format and the later status: neither Cancel nor the ignored presses
    // sent anything.
    EXPECT_EQ(server.requestsof(13, 6).size(), std::size_t(2));
    EXPECT_TRUE(form->mainspinner->active());
}

TEST_F(DriveForm, TheStatusAnswerFillsTheDrivesPanels)
{
    // A marker text on the other drive's panel, to show that an SD card answer does not write
    // there.
    form->hddpart1->setText(QStringLiteral("HDD stays"));
    form->sdstatusbtn->click();
    waitcommand(1);
    EXPECT_EQ(form->sdpart1->text(), QStringLiteral("..."));
    // The body's first byte is the drive, 1 for the SD card, followed by one status code for each
    // partition: 1 is Normal and 9 lies beyond the known codes. The server wraps it in A and B
    // tags, unlike the reports of the command console.
    const QString report = QStringLiteral("<A>3081</A><B>") + drivepacket(mdvrbytes({1, 1, 9})) + QStringLiteral("</B>");
    server.sendenvelope(0, doraz_Velmora_textmessage, vo::codepage::toBytes(report));
    VO_TRY_COMPARE(form->sdpart1->text(), QStringLiteral("Normal"));
    EXPECT_EQ(form->sdpart2->text(), QStringLiteral("Unknown Status"));
    EXPECT_EQ(form->hddpart1->text(), QStringLiteral("HDD stays"));
    EXPECT_EQ(form->factiverequest, 0u);
    EXPECT_FALSE(form->cancelbtn->isVisible());
    EXPECT_FALSE(form->mainspinner->active());
}

TEST_F(DriveForm, AnswersCloseOrKeepTheRequest)
{
    struct Case
    {
        std::uint32_t cmd;
        QByteArray body;
        bool closes;
        QString info;
    };
    // The body of 0x0001 starts with the command it refers to, low byte first: 03 8C 00 00 is
    // 0x8C03. The next four bytes are a code: 4 refuses the request and ends it, 0 accepts it, so
    // the form goes on waiting for the result in 0x0C03. Seven bytes cannot hold both numbers.
    const Case cases[] = {
        {0x0001, mdvrbytes({0x03, 0x8C, 0, 0, 4, 0, 0, 0}), true, "MDVR is Busy"},
        {0x0001, mdvrbytes({0x03, 0x8C, 0, 0, 0, 0, 0, 0}), false, "Busy Formatting ..."},
        {0x0001, mdvrbytes({0x03, 0x8C, 0, 0, 4, 0, 0}), false, "Requesting ..."},  // short: ignored
        {0x0C03, mdvrbytes({0}), true, "Format Successful"},
        {0x0C03, mdvrbytes({2}), true, "No Drive"},
        {0x0C03, QByteArray(), false, "Requesting ..."},
        {0x0C09, mdvrbytes({0, 1}), false, "Requesting ..."},
        {0x9996, QByteArray(), true, "Device Connection Lost"},
        {0x1234, mdvrbytes({0, 0, 0}), false, "Requesting ..."},
    };
    for (const Case& c : cases) {
        // Some rows leave the format waiting; without this reset the next click would be ignored.
        form->factiverequest = 0;
        form->hddbothbtn->click();
        ASSERT_EQ(form->factiverequest, 0x8C03u);
        // The answer is handed over directly, so the result can be checked without waiting for the
        // connection.
        form->packetreceive(c.cmd, drivepacket(c.body));
        EXPECT_EQ(form->factiverequest == 0, c.closes) << std::hex << c.cmd;
        EXPECT_EQ(form->infopanel->text(), c.info) << std::hex << c.cmd;
    }
    // Nothing waits: answers are ignored.
    form->cancelbtn->click();
    form->packetreceive(0x9996, QString());
    // The body carries status code 6 for two partitions, yet the panel must keep its dots because
    // nothing was asked.
    form->packetreceive(0x0C09, drivepacket(mdvrbytes({0, 6, 6})));
    EXPECT_TRUE(form->infopanel->text().isEmpty());
    EXPECT_EQ(form->hddpart1->text(), QStringLiteral("..."));
}

TEST_F(DriveForm, ServerErrorsShowAndTheRequestKeepsWaiting)
{
    form->hddstatusbtn->click();
    waitcommand(1);
    // The error names no command, so it changes only the text; the request stays open until an
    // answer or Cancel.
    server.sendenvelope(0, doraz_Velmora_errormsg, QByteArrayLiteral("Unit Offline"));
    VO_TRY_COMPARE(form->infopanel->text(), QStringLiteral("Error : Unit Offline"));
    EXPECT_EQ(form->factiverequest, 0x8C09u);
}

TEST(DriveFormConnection, AHostListWithoutHostsIsAFailedConnection)
{
    Tmdvrhdddebugform form;
    // The empty host list and the port are set before show, which starts the connection; no server
    // is needed for this failure.
    form.setHosts(QString());
    form.setPortNo(29400);
    form.show();
    VO_TRY_COMPARE(form.infopanel->text(), QStringLiteral("Connection Failed"));
}

TEST(DriveFormLabels, StatusCodesAndPartitionSupport)
{
    // The place in the array is the status code. Code 8 is the first one past the known eight and
    // gets the same label as a negative code.
    const char* const labels[] = {"Initialising", "Normal",     "Read Fail",      "Write Fail",    "Not Exist",
                                  "Formatting",   "HDD Crash",  "Write Too Slow", "Unknown Status"};
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(getdevicestatuslabel(code), QString::fromLatin1(labels[code]));
    EXPECT_EQ(getdevicestatuslabel(-1), QStringLiteral("Unknown Status"));

    // Versions are compared as numbers with 25.062: 25.1 is above it, and 100.0 too although its
    // text sorts lower. As text, "V25" sorts after "25.062", while "2.5.1" sorts before it at the
    // second character.
    const std::pair<const char*, bool> versions[] = {
        {"25.062", true}, {"25.1", true},   {"100.0", true}, {"25.0620", true},
        {"25.061", false}, {"", false},     {"3.0", false},  {"4.1", false},
        {"V25", true},     {"2.5.1", false}, // not a number: the text comparison
    };
    for (const auto& [version, supported] : versions)
        EXPECT_EQ(mdvrpartitionsupported(QString::fromLatin1(version)), supported) << version;
}

} // namespace
