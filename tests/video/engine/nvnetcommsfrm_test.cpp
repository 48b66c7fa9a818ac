// The recorder command console against the fake video server: the opening
// request, the packets it sends for each recorder family, the reports it lists
// and filters, its command lists, and its packet files.
#include "video/engine/nvnetcommsfrm.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "video/engine/mdvrconsoletest.h"

#include "comms/zqsecurity.h"
#include "data/nvnetfunc.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QByteArray commsreport(const QString& id, const QString& text, const QByteArray& data)
{
    // The data passes through the code page as text and back, so bytes such as 0x90 arrive as they
    // were written. The C tag holds the packet number in hexadecimal digits.
    return vo::codepage::toBytes(QStringLiteral("<C>") + id + QStringLiteral("</C><T>") + text +
                                 QStringLiteral("</T><D>") + vo::codepage::toText(data) + QStringLiteral("</D>"));
}

// The step-6 message a request carried, as bytes.
QByteArray commsmsg(const tvideoserver::Request& r)
{
    // Comparing bytes instead of text keeps zeros and values above 127 exact in the expectations.
    return vo::codepage::toBytes(getxmltag(r.text, QStringLiteral("msg")));
}

// The connection is opened by each test through open() and not in SetUp, because the recorder
// family has to be known before the opening request goes out.
class CommsForm : public ::testing::Test
{
protected:
    void open(std::uint8_t devicetype)
    {
        // The form is held through a QPointer, which turns null if the form is deleted elsewhere;
        // the delete in TearDown then does nothing.
        form = new Tmdvrcommsform;
        amdvrconsolesetup s;
        s.assetid = 7;
        s.assetname = QStringLiteral("Truck 7");
        s.unitid = QStringLiteral("600123456");
        s.mac = QStringLiteral("00:11:22:33:44:55");
        s.connectaddress = QStringLiteral("10.1.2.3:9000");
        s.hosts = server.hosts();
        s.port = server.port();
        s.devicetype = devicetype;
        form->applysetup(s);
        form->show();
        // The opening request must have arrived before the server answers it. The monitor line
        // then shows that the form has taken the answer, and packets may be sent from here on.
        VO_TRY_COMPARE(server.requestsof(11, 0).size(), std::size_t(1));
        server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
        VO_TRY_VERIFY(monitor().contains(QStringLiteral("Debug Connected")));
    }
    void TearDown() override { delete form.data(); }
    QString monitor() const { return form->receivepacket->toPlainText(); }
    void sendtext(const QString& text)
    {
        form->sendpacket->setPlainText(text);
        form->sendbtnClick();
    }

    // The server outlives the form: TearDown deletes the form before the fixture's members are
    // destroyed.
    FakeVideoServer server;
    QPointer<Tmdvrcommsform> form;
};

TEST_F(CommsForm, NetworkRecorderPacketsGoPlainWithTheirLengthWritten)
{
    open(dtnvnet);
    const tvideoserver::Request step0 = server.requestsof(11, 0).front();
    EXPECT_TRUE(step0.packed);
    // A network recorder is addressed with its real MAC address, whereas the own recorders of the
    // next test get the fixed FF00FF.
    EXPECT_EQ(getxmltag(step0.text, QStringLiteral("R-3")),
              QStringLiteral("<connectadd>10.1.2.3:9000</connectadd><unitid>600123456</unitid>"
                             "<macadd>00:11:22:33:44:55</macadd>"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Truck 7 Video Comms"));

    // Empty and too short to hold the length: nothing goes.
    sendtext(QString());
    // The length occupies bytes 4 to 7, so three bytes leave no room for it.
    sendtext(QStringLiteral("[01][02][03]"));
    // Nine bytes with a zero length field: the form writes 9 there, low byte first, as 09 00 00
    // 00. The blanks between the brackets are not sent.
    sendtext(QStringLiteral("[01] [20] [00] [00] [00] [00] [00] [00] [AA]"));
    form->answercheck->setChecked(false);
    // The memo's line break goes out as 0D 0A, so the packet has 8 + 2 + 2 = 12 bytes and 0C in
    // its length field. Characters outside brackets go as themselves.
    sendtext(QStringLiteral("[01][02][03][04][00][00][00][00]\nXY"));
    // Four texts were given but two requests are expected, and the first of them is the nine-byte
    // packet, so the two short texts sent nothing.
    VO_TRY_COMPARE(server.requestsof(11, 6).size(), std::size_t(2));
    const auto sent = server.requestsof(11, 6);
    EXPECT_FALSE(sent[0].packed);
    EXPECT_EQ(commsmsg(sent[0]), mdvrbytes({0x01, 0x20, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0xAA}));
    // The check box is read for each packet: it was still set for the first one and cleared before
    // the second.
    EXPECT_EQ(getxmltag(sent[0].text, QStringLiteral("ack")), QStringLiteral("True"));
    EXPECT_EQ(commsmsg(sent[1]), mdvrbytes({0x01, 0x02, 0x03, 0x04, 0x0C, 0x00, 0x00, 0x00, 0x0D, 0x0A, 'X', 'Y'}));
    EXPECT_EQ(getxmltag(sent[1].text, QStringLiteral("ack")), QStringLiteral("False"));
}

TEST_F(CommsForm, OwnRecorderPacketsGoPackedAsCommandAndData)
{
    open(dtvelmoraR7410);
    EXPECT_EQ(getxmltag(server.requestsof(11, 0).front().text, QStringLiteral("macadd")), QStringLiteral("FF00FF"));
    // The command is found by its number, so the test does not depend on its label or its place in
    // the list.
    const int at = form->commandselect->findData(qulonglong(0x8C09));
    ASSERT_GE(at, 0);
    form->commandselect->setCurrentIndex(at);
    sendtext(QStringLiteral("[00] [00] [00] [01] [01]"));
    VO_TRY_COMPARE(server.requestsof(11, 6).size(), std::size_t(1));
    const tvideoserver::Request r = server.requestsof(11, 6).front();
    EXPECT_TRUE(r.packed);
    const QString msg = getxmltag(r.text, QStringLiteral("msg"));
    // The command number travels in its own tag and the typed bytes are data alone. No length is
    // written into them, so five bytes, too few for a network packet, are accepted here.
    EXPECT_EQ(getxmltag(msg, QStringLiteral("RCMD")), QStringLiteral("8C09"));
    EXPECT_EQ(vo::codepage::toBytes(bit6totxt(getxmltag(msg, QStringLiteral("RDATA")))),
              mdvrbytes({0x00, 0x00, 0x00, 0x01, 0x01}));
}

TEST_F(CommsForm, ReportsFromTheServerAreListedAndBrokenOnesDropped)
{
    open(dtvelmoramdvr);
    // Three reports that must leave no line: a number that is not hexadecimal, one without its
    // data tag, and an empty one.
    server.sendenvelope(0, doraz_Velmora_textmessage, commsreport(QStringLiteral("x1"), "Bad ", "zz"));
    server.sendenvelope(0, doraz_Velmora_textmessage, QByteArrayLiteral("<C>3081</C><T>only two</T>"));
    server.sendenvelope(0, doraz_Velmora_textmessage, QByteArray());
    server.sendenvelope(0, doraz_Velmora_errormsg, QByteArrayLiteral("No Such Unit"));
    server.sendenvelope(0, doraz_Velmora_textmessage,
                        commsreport(QStringLiteral("3081"), QStringLiteral("Result "), mdvrbytes({0x01, 'A', 0x90})));
    // This report was sent last, so once it is listed the broken ones before it have been handled
    // too.
    VO_TRY_VERIFY(monitor().contains(QStringLiteral("HDD/SD Fail Reason Result")));
    // Three lines are the connection line, the error and the one complete report.
    EXPECT_EQ(form->receivepacket->document()->blockCount(), 3);
    EXPECT_TRUE(monitor().endsWith(QStringLiteral("Error : No Such Unit\n"
                                                  "HDD/SD Fail Reason Result | Result [01] [41] [90]")))
        << monitor().toStdString();
}

TEST(CommsFormDisplay, LabelsAndFiltersTheListedPackets)
{
    struct Case
    {
        // The three flags stand for the form's check boxes: command labels instead of numbers,
        // readable characters instead of hexadecimal, and the lock that stops the listing.
        std::uint8_t devicetype;
        std::uint32_t cmd;
        bool textcmds, ascii, lock;
        QString line; // empty: nothing listed
    };
    // Two printable bytes and two that are not, so the character display has to mix both
    // notations: OK [00] [FF].
    const QByteArray data = mdvrbytes({'O', 'K', 0x00, 0xFF});
    // Without labels an own recorder's command shows four hexadecimal digits and a network
    // recorder's eight. The character display ends with a blank, which the comparison includes.
    const Case cases[] = {
        {dtvelmoraR7410, 0x8C09, true, false, false, "HDD/SD Fail Reason Request | t [4F] [4B] [00] [FF]"},
        {dtvelmoraR7410, 0x8C09, false, false, false, "8C09 | t [4F] [4B] [00] [FF]"},
        {dtvelmoraR7410, 0x8C09, false, true, false, "8C09 | t OK [00] [FF] "},
        {dtnvnet, 0x2001, false, false, false, "00002001 | t [4F] [4B] [00] [FF]"},
        {dtnvnet, 0x2001, true, false, false, "Video I-Frame | t [4F] [4B] [00] [FF]"},
        {dtvelmoraR7410, 0x8C09, true, false, true, ""},
        {dtvelmoraR7410, 0xABCD, true, false, false, ""}, // not monitored
    };
    for (const Case& c : cases) {
        Tmdvrcommsform form;
        // The family selects the table that gives the labels and the monitored commands, so it is
        // set before any packet is handed over. No server is needed, as packetreceive is called
        // directly.
        form.setdevicetype(c.devicetype);
        form.txtcmdcheck->setChecked(c.textcmds);
        form.ascicheck->setChecked(c.ascii);
        form.rxcommslock->setChecked(c.lock);
        form.packetreceive(c.cmd, QStringLiteral("t "), vo::codepage::toText(data));
        EXPECT_EQ(form.receivepacket->toPlainText(), c.line) << std::hex << c.cmd;
    }
}

TEST(CommsFormCommands, ListsFollowTheTablesAndTheChecks)
{
    Tmdvrcommsform form;
    form.setdevicetype(dtnvnet);
    int hidden = 0, listed = 0, defaults = 0;
    // The expected numbers are counted from the table itself, so they stay right when rows are
    // added. The conditional yields one of the two counters, which is then raised.
    for (const nvnetcmdpacketrecord& row : cmdlookuptable) {
        (row.hidden ? hidden : listed) += 1;
        // Hidden rows are left out here because they are added as a whole below; a hidden and
        // monitored row would otherwise count twice.
        defaults += !row.hidden && row.monitored;
    }
    ASSERT_GT(hidden, 0);
    EXPECT_EQ(form.packetselectlist->count(), listed);
    EXPECT_EQ(form.monitorlist.Count(), defaults + hidden);
    // A network recorder offers no commands to choose from, as its packets are typed with their
    // full header.
    EXPECT_EQ(form.commandselect->count(), 0);

    form.UnSelectAll1Click();
    // The monitor list is rebuilt from the check marks by this call, so it follows each change of
    // them before counting.
    form.buildmonitorlist();
    EXPECT_EQ(form.monitorlist.Count(), hidden); // hidden ones are always listed
    form.SelectAll1Click();
    form.buildmonitorlist();
    EXPECT_EQ(form.monitorlist.Count(), listed + hidden);
    form.Default1Click();
    form.buildmonitorlist();
    EXPECT_EQ(form.monitorlist.Count(), defaults + hidden);

    form.setdevicetype(dtvelmoramdvr);
    EXPECT_EQ(form.MacAddress, QStringLiteral("FF00FF"));
    // The count equals the new table's size, so the network recorder's rows were replaced and not
    // added to.
    EXPECT_EQ(form.packetselectlist->count(), velmoramdvrcmdtablesize);
    ASSERT_GT(form.commandselect->count(), 0);
    EXPECT_EQ(form.commandselect->currentIndex(), 0);
    for (int i = 0; i < form.commandselect->count(); ++i)
        EXPECT_TRUE(velmoramdvriscommand(std::uint32_t(form.commandselect->itemData(i).toULongLong())));
}

TEST(CommsFormMemos, DoubleClickClearsAndPacketFilesRoundTrip)
{
    QTemporaryDir dir;
    Tmdvrcommsform form;
    form.show();
    for (QPlainTextEdit* memo : {form.receivepacket, form.sendpacket}) {
        memo->setPlainText(QStringLiteral("something"));
        // A text edit receives its mouse events on the viewport, so the double click is sent
        // there.
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton);
        EXPECT_TRUE(memo->toPlainText().isEmpty());
    }

    // Bytes above 127, the code page's undefined ones among them, and line breaks.
    const QByteArray original = mdvrbytes({'[', '0', '1', ']', 0x80, 0x81, 0xE9, 0x0D, 0x0A, 'A', 0x9D, 0xFF});
    const QString first = dir.filePath(QStringLiteral("first.npf"));
    const QString second = dir.filePath(QStringLiteral("second.npf"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(original);
    // Closing writes out the buffered bytes before the form opens the same file.
    f.close();
    QString filter;
    // The file dialogs are replaced by functions that return fixed paths, so nothing waits for a
    // user; the filter is kept to be checked after the call.
    form.fopenfile = [&](QWidget*, const QString&, const QString& flt) {
        filter = flt;
        return first;
    };
    form.fsavefile = [&](QWidget*, const QString&, const QString&, const QString& name) {
        EXPECT_EQ(name, QStringLiteral("nvnetpacket.npf"));
        return second;
    };
    form.LoadScript1Click();
    EXPECT_TRUE(filter.contains(QStringLiteral("*.npf")));
    // The second file is written from the memo's text, so equal bytes prove both directions of the
    // conversion.
    form.SaveScript1Click();
    QFile g(second);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), original);

    // A file larger than a packet file can be is not read, and the memo keeps its text.
    form.fmaxfilesize = 4;
    form.sendpacket->setPlainText(QStringLiteral("kept"));
    form.LoadScript1Click();
    EXPECT_EQ(form.sendpacket->toPlainText(), QStringLiteral("kept"));
    EXPECT_TRUE(form.receivepacket->toPlainText().contains(QStringLiteral("larger than")));
}

} // namespace
