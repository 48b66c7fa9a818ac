// What the demonstration recorders answer on console and drive connections,
// byte for byte.
#include "demohub/videoconsole.h"

#include "video/engine/mdvrconsoletest.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

namespace {

QString consolerequest(const QString& rcmd, const QByteArray& data)
{
    // The data bytes are turned into text by the code page and then six-bit coded. The R-1 and R-2
    // values are fixed at 13 and 6, so a test for another R-1 has to replace it in the finished
    // text.
    const QString msg = QStringLiteral("<RCMD>") + rcmd + QStringLiteral("</RCMD><RDATA>") +
                        txtto6bit(vo::codepage::toText(data)) + QStringLiteral("</RDATA>");
    return QStringLiteral("<R-1>13</R-1><R-2>6</R-2><R-3><msg>") + msg + QStringLiteral("</msg><ack>True</ack></R-3>");
}

// The 23-byte header the demonstration recorders write: "VM", the command id
// big-endian, the body's length little-endian, zeros.
QByteArray consoleheader(int hi, int lo, int length)
{
    // Eight bytes are written out and 15 zeros make up the 23. The length fills a single byte
    // here, so the helper suits bodies of up to 255 bytes.
    return mdvrbytes({'V', 'M', hi, lo, length, 0, 0, 0}) + QByteArray(15, '\0');
}

TEST(VideoConsole, RecordersAnswerLikeRecorders)
{
    const auto opening = videoconsoleanswers(13, 0, QString(), true);
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0].type, 0x50001019u);

    const auto status = videoconsoleanswers(13, 6, consolerequest("8C09", mdvrbytes({0, 0, 0, 1, 1})), true);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].type, 0x50001010u);
    // The answer's command is the request's with the top bit cleared: 0x8C09 becomes 0x0C09, which
    // is 3081 in decimal.
    EXPECT_EQ(status[0].payload, QByteArray("<CMD>3081</CMD><DATA>") + consoleheader(0x0C, 0x09, 3) +
                                     mdvrbytes({1, 1, 7}) + QByteArray("</DATA>"));

    // Formatting is answered twice: an acknowledgement at once, whose body starts with the
    // request's id low byte first (03 8C), then the result for 0x0C03, decimal 3075, after
    // democonsoleformatms.
    const auto format = videoconsoleanswers(13, 6, consolerequest("8C03", mdvrbytes({0, 0, 0, 1, 0, 1})), true);
    ASSERT_EQ(format.size(), 2u);
    EXPECT_EQ(format[0].delayms, 0);
    EXPECT_EQ(format[0].payload, QByteArray("<CMD>1</CMD><DATA>") + consoleheader(0x00, 0x01, 8) +
                                     mdvrbytes({0x03, 0x8C, 0, 0, 0, 0, 0, 0}) + QByteArray("</DATA>"));
    EXPECT_EQ(format[1].delayms, democonsoleformatms);
    EXPECT_EQ(format[1].payload,
              QByteArray("<CMD>3075</CMD><DATA>") + consoleheader(0x0C, 0x03, 1) + QByteArray(1, '\0') + "</DATA>");

    // The console's reports carry a text; any other command is acknowledged.
    QString other = consolerequest("8A01", QByteArray());
    // Keeps the R-1 inside the message equal to the 11 passed as the first argument.
    other.replace(QStringLiteral("<R-1>13</R-1>"), QStringLiteral("<R-1>11</R-1>"));
    const auto echo = videoconsoleanswers(11, 6, other, true);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].payload, QByteArray("<CMD>1</CMD><TXT>Terminal Response </TXT><DATA>") +
                                   consoleheader(0x00, 0x01, 8) + mdvrbytes({0x01, 0x8A, 0, 0, 0, 0, 0, 0}) +
                                   QByteArray("</DATA>"));

    // A network recorder's raw packet comes back as it went.
    const QString raw = vo::codepage::toText(mdvrbytes({0x01, 0x20, 0, 0, 9, 0, 0, 0, 0xAA}));
    const auto plain = videoconsoleanswers(11, 6, QStringLiteral("<R-1>11</R-1><R-2>6</R-2><R-3><msg>") + raw +
                                                      QStringLiteral("</msg><ack>True</ack></R-3>"),
                                           false);
    ASSERT_EQ(plain.size(), 1u);
    // The packet's first two bytes, 01 20, read low byte first are 0x2001, which is 8193 in
    // decimal.
    EXPECT_EQ(getxmltag(vo::codepage::toText(plain[0].payload), 1), QStringLiteral("8193"));
    EXPECT_EQ(getxmltag(vo::codepage::toText(plain[0].payload), 3), raw);

    // What no recorder can read is refused.
    const auto bad = videoconsoleanswers(13, 6, consolerequest("zz", QByteArray()), true);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].type, 0x50001004u);
    // With 4 as the first argument there is no answer at all, not even a refusal.
    EXPECT_TRUE(videoconsoleanswers(4, 6, QString(), true).empty());
}

} // namespace
