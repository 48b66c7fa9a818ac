// The video server's message layer: request texts and their wire form, the
// envelope reader, text payloads, the "EOF" rule, frame headers and media frames.
#include "video/engine/videofunc_protocol.h"

#include "support/videofixtures.h"

#include "comms/commsobject_frame.h"
#include "comms/zqsecurity.h"
#include "data/nvnetfunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"

#include <gtest/gtest.h>

using namespace vo::videofx;

namespace {

// 2026-03-14 10:30:15 GMT; packed 1254265783.
TDateTime fixedgmt() { return int2date(1254265783u); }
// The request builders take their time from the clock they are passed, so this fixed one keeps
// SYNCTIME at 1254265783 and lets whole request texts be compared literally. A changed instant
// must also be changed in kLive and in the sync text of the step requests.
const avideoclock kClock = [] { return fixedgmt(); };

// The three user values go out as R-2 to R-4 in a live request, and the device's three follow as
// R-5 to R-7. The literals below repeat them, so both sides must change together.
const nvnetrequestuser kUser{QStringLiteral("demo"), QStringLiteral("Demo Fleet"), 7};
const nvnetrequestdevice kDevice{QStringLiteral("10.0.0.5"), QStringLiteral("00:11:22:33:44:55"),
                                 QStringLiteral("60002")};

// Expected text for a live request built with 1, true and 0 after the device. The 1 goes out as
// R-8 0, since that tag counts from zero; the limited request's 3 likewise becomes 2.
const char kLive[] = "<R-1>1</R-1><R-2>demo</R-2><R-3>Demo Fleet</R-3><R-4>7</R-4><R-5>10.0.0.5</R-5>"
                     "<R-6>00:11:22:33:44:55</R-6><R-7>60002</R-7><R-8>0</R-8><SYNCTIME>1254265783</SYNCTIME>"
                     "<NewConnect>True</NewConnect><LIFV>0</LIFV>";

} // namespace

TEST(VideoRequests, LiveRequestAsTaggedText)
{
    EXPECT_EQ(nvnetliverequest(vcrlivevideo, kUser, kDevice, 1, true, 0, kClock), QLatin1String(kLive));
    // Reusing kLive with one replacement shows that the flag changes NewConnect and nothing else
    // in the text.
    EXPECT_EQ(nvnetliverequest(vcrlivevideo, kUser, kDevice, 1, false, 0, kClock),
              QString::fromLatin1(kLive).replace(QStringLiteral("<NewConnect>True"),
                                                 QStringLiteral("<NewConnect>False")));
    // Limited live: its own kind, the I-frame limit.
    const QString limited = nvnetliverequest(vcrlimitedlive, kUser, kDevice, 3, true, 5, kClock);
    EXPECT_TRUE(limited.startsWith(QLatin1String("<R-1>14</R-1>")));
    EXPECT_TRUE(limited.contains(QLatin1String("<R-8>2</R-8>")));
    EXPECT_TRUE(limited.endsWith(QLatin1String("<LIFV>5</LIFV>")));
}

TEST(VideoRequests, LiveRequestAsWholeHubFrame)
{
    // The wire form is the eight-character mark followed by the packed text, which is why the
    // checks below cut at mid(8).
    const QString wire = nvnetrequestwire(nvnetliverequest(vcrlivevideo, kUser, kDevice, 1, true, 0, kClock));
    ASSERT_TRUE(wire.startsWith(QLatin1String("*PACKED*")));
    // The packed part unpacks to the tagged text, scrambled and without the "O_O" prefix.
    EXPECT_FALSE(wire.mid(8).startsWith(QLatin1String("O_O")));
    EXPECT_EQ(unpackagemsg(wire.mid(8), true, false), QLatin1String(kLive));
    // The framing call takes the counter as a variable of the caller's; it starts at 0 here, and
    // the expected header carries 0001.
    quint16 counter = 0;
    const QByteArray frame = packageVelmoracommsmessage(wire, 0, false, counter);
    const QByteArray payload = wire.toLatin1();
    // The literal is split because a hex escape takes in as many hex digits as follow it: joined
    // up, \x01100 would be read as one oversized character. The explicit 5 counts the start byte,
    // "100" and "0".
    QByteArray expected("\x01" "100" "0", 5);
    // The payload size is written as four upper-case hex digits padded with zeros, so 300 bytes
    // would give 012C.
    expected += QByteArray::number(payload.size(), 16).toUpper().rightJustified(4, '0');
    expected += "0001\x02";
    expected += payload;
    EXPECT_EQ(frame, expected);
    // The 14 is 5 leading bytes, 4 size digits, the 4 characters 0001 and the closing 0x02.
    EXPECT_EQ(frame.size(), 14 + payload.size());
}

// Compares the step requests with their literal text. R-1 carries the request kind and R-2 the
// step, which is the number in each row's name; the step's own values are nested in R-3, and
// SYNCTIME closes the text. Download step 5 has no values and leaves R-3 out altogether.
TEST(VideoRequests, StepRequestsGolden)
{
    const QString sync = QStringLiteral("<SYNCTIME>1254265783</SYNCTIME>");
    // The replay and snapshot connect steps nest the same six user and device values in R-3,
    // numbered from RD-1 instead of R-2.
    const QString userdev = QStringLiteral("<RD-1>demo</RD-1><RD-2>Demo Fleet</RD-2><RD-3>7</RD-3><RD-4>10.0.0.5</RD-4>"
                                           "<RD-5>00:11:22:33:44:55</RD-5><RD-6>60002</RD-6>");
    // Row order matters: the check after the loop picks the "drives 6" row as cases[12], so a row
    // added before it shifts that index. Flags are not written alike: the replay and snapshot rows
    // use 1 and 0, the console packet's ack uses True. Replay start also sends its third argument
    // unchanged, where the live request lowers its number by one.
    const struct {
        const char* name;
        QString built;
        QString expected;
    } cases[] = {
        {"replay 0", nvnetreplayconnectrequest(kUser, kDevice, kClock),
         QStringLiteral("<R-1>4</R-1><R-2>0</R-2><R-3>") + userdev + QStringLiteral("</R-3>") + sync},
        {"replay 2", nvnetreplaystartrequest(1254260000u, 1254263600u, 2, true, 30, 1254265700u, 1, kClock),
         QStringLiteral("<R-1>4</R-1><R-2>2</R-2><R-3><RD-1>1254260000</RD-1><RD-2>1254263600</RD-2><RD-3>2</RD-3>"
                        "<RD-4>1</RD-4><RD-5>30</RD-5><RD-6>1254265700</RD-6><RD-7>1</RD-7></R-3>") + sync},
        {"replay 2 halted from the disk", nvnetreplaystartrequest(1254260000u, 1254263600u, 6, false, 0, 9, 2, kClock),
         QStringLiteral("<R-1>4</R-1><R-2>2</R-2><R-3><RD-1>1254260000</RD-1><RD-2>1254263600</RD-2><RD-3>6</RD-3>"
                        "<RD-4>0</RD-4><RD-5>0</RD-5><RD-6>9</RD-6><RD-7>2</RD-7></R-3>") + sync},
        {"replay 3", nvnetreplayjumprequest(90, 1254265701u, kClock),
         QStringLiteral("<R-1>4</R-1><R-2>3</R-2><R-3><RD-1>90</RD-1><RD-2>1254265701</RD-2></R-3>") + sync},
        {"remote file 0", nvnetremotefileconnectrequest(kUser, QStringLiteral("REC_0001.dat"), kClock),
         QStringLiteral("<R-1>6</R-1><R-2>0</R-2><R-3><RD-1>demo</RD-1><RD-2>Demo Fleet</RD-2><RD-3>7</RD-3>"
                        "<RD-4>REC_0001.dat</RD-4></R-3>") + sync},
        {"remote file 2", nvnetremotefilestartrequest(1254265700u, kClock),
         QStringLiteral("<R-1>6</R-1><R-2>2</R-2><R-3><RD-1>1254265700</RD-1></R-3>") + sync},
        {"remote file 3", nvnetremotefilejumprequest(45, 1254265702u, kClock),
         QStringLiteral("<R-1>6</R-1><R-2>3</R-2><R-3><RD-1>45</RD-1><RD-2>1254265702</RD-2></R-3>") + sync},
        {"download 0", nvnetdownloadrequest(QStringLiteral("REC_0001.dat"), kClock),
         QStringLiteral("<R-1>8</R-1><R-2>0</R-2><R-3>REC_0001.dat</R-3>") + sync},
        {"download 5", nvnetdownloadsendrequest(kClock), QStringLiteral("<R-1>8</R-1><R-2>5</R-2>") + sync},
        {"snapshot 0", nvnetsnapshotconnectrequest(kUser, kDevice, kClock),
         QStringLiteral("<R-1>12</R-1><R-2>0</R-2><R-3>") + userdev + QStringLiteral("</R-3>") + sync},
        {"snapshot 7", nvnetsnapshotimagerequest(1254260000u, 0, false, kClock),
         QStringLiteral("<R-1>12</R-1><R-2>7</R-2><R-3><RD-1>1254260000</RD-1><RD-2>1254260005</RD-2><RD-3>0</RD-3>"
                        "<RD-4>0</RD-4></R-3>") + sync},
        {"console 0", nvnetconsoleconnectrequest(vcrcommsdebug, kDevice, kClock),
         QStringLiteral("<R-1>11</R-1><R-2>0</R-2><R-3><connectadd>10.0.0.5</connectadd><unitid>60002</unitid>"
                        "<macadd>00:11:22:33:44:55</macadd></R-3>") + sync},
        {"drives 6", nvnetconsolepacketrequest(vcrhdddebug, QStringLiteral("8C09"), true, kClock),
         QStringLiteral("<R-1>13</R-1><R-2>6</R-2><R-3><msg>8C09</msg><ack>True</ack></R-3>") + sync},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.name;
    // A console's packet to a dtnvnet recorder goes out as the plain text.
    EXPECT_EQ(nvnetrequestwire(cases[12].built, true), cases[12].expected);
}

TEST(VideoRequests, SnapshotEndCrossesMidnight)
{
    // The request carries a start and an end five seconds later. From 23:59:58 that end is
    // 00:00:03 on the 15th, so the addition has to carry through minute, hour and day.
    const std::uint32_t start = packeddate(2026, 3, 14, 23, 59, 58);
    const QString r = nvnetsnapshotimagerequest(start, 1, true, kClock);
    EXPECT_TRUE(r.contains(QStringLiteral("<RD-2>%1</RD-2>").arg(packeddate(2026, 3, 15, 0, 0, 3))));
    EXPECT_TRUE(r.contains(QLatin1String("<RD-3>1</RD-3><RD-4>1</RD-4>")));
}

// The envelope is a little-endian type and length followed by the payload. It begins at byte 14 in
// a version 1 message and at byte 18 in version 2, so with its own 8 bytes the payload starts at
// 22 or 26.
TEST(VideoEnvelopes, VersionDecidesTheOffset)
{
    const QByteArray env = envelope(doraz_Velmora_textmessage, QByteArray("hello"));
    for (int version : {1, 2}) {
        const nvnetenvelope e = readnvnetenvelope(hubframe(env, version));
        ASSERT_TRUE(e.valid) << version;
        EXPECT_EQ(e.version, version);
        EXPECT_EQ(e.payloadstart, version == 2 ? 26 : 22);
        EXPECT_EQ(e.type, std::uint32_t(doraz_Velmora_textmessage));
        // The length counts the envelope's own 8 bytes as well: 8 + 5 for "hello".
        EXPECT_EQ(e.length, 13u);
        EXPECT_EQ(nvnettextpayload(e), QLatin1String("hello"));
    }
    // The consoles read at 14 whatever the version says.
    QByteArray v2asv1 = hubframe(env, 1);
    // Byte 1 holds the version digit. Changing only that leaves the envelope at 14 while the
    // header claims version 2, so going by the version would start reading four bytes too late;
    // the second argument makes the reader ignore it.
    v2asv1[1] = '2';
    EXPECT_EQ(nvnettextpayload(readnvnetenvelope(v2asv1, true)), QLatin1String("hello"));
}

TEST(VideoEnvelopes, TextPayloads)
{
    for (std::uint32_t type : {std::uint32_t(doraz_Velmora_errormsg), std::uint32_t(doraz_Velmora_textmessage)}) {
        // A length of 8 is an empty text, whatever follows it.
        const nvnetenvelope e = readnvnetenvelope(hubframe(le32(type) + le32(8) + QByteArray("junk")));
        ASSERT_TRUE(e.valid);
        EXPECT_TRUE(nvnettextpayload(e).isEmpty());
    }
    // Code page 1252 bytes, and never more than the message holds.
    const nvnetenvelope e = readnvnetenvelope(hubframe(envelope(doraz_Velmora_textmessage, "\x80 caf\xE9", 100)));
    // Byte 0x80 tells the code pages apart: it is the euro sign in 1252 but a control character in
    // Latin-1. The envelope is built with 100 in place of its real length, yet only the six bytes
    // present come back.
    EXPECT_EQ(nvnettextpayload(e), QString::fromUtf8("\u20AC caf\u00E9"));
    // Lengths below the envelope's own 8 bytes and messages too short for type and length.
    EXPECT_FALSE(readnvnetenvelope(hubframe(le32(doraz_Velmora_errormsg) + le32(7) + QByteArray("abc"))).valid);
    // Four bytes of type with no length after them.
    EXPECT_FALSE(readnvnetenvelope(hubframe(le32(doraz_Velmora_errormsg))).valid);
    // A lone start byte has not even a version digit, so the size must be checked before the
    // header is read.
    EXPECT_FALSE(readnvnetenvelope(QByteArray("\x01")).valid);
}

// A complete EOF pair is cut out wherever it stands, the text on both sides is joined, and
// endofdata is set. Play goes on only if the pair holds "false" in any letter case; an empty or
// other value stops it. Without a complete pair the text stays untouched, endofdata is false and
// stopplay is still true.
TEST(VideoEnvelopes, EofRule)
{
    const struct {
        const char* text;
        const char* shown;
        bool endofdata;
        bool stopplay;
    } cases[] = {
        {"Done<EOF>false</EOF>", "Done", true, false},
        {"<EOF>FALSE</EOF>Done", "Done", true, false},
        {"Do<EOF>False</EOF>ne", "Done", true, false},
        {"Done<EOF></EOF>", "Done", true, true},
        {"Done<EOF>true</EOF>", "Done", true, true},
        {"Done<EOF>no</EOF>", "Done", true, true},
        {"Done", "Done", false, true},
        {"Done<EOF>false", "Done<EOF>false", false, true},
    };
    for (const auto& c : cases) {
        const nvneteoftext r = nvnetapplyeof(QLatin1String(c.text));
        EXPECT_EQ(r.text, QLatin1String(c.shown)) << c.text;
        EXPECT_EQ(r.endofdata, c.endofdata) << c.text;
        EXPECT_EQ(r.stopplay, c.stopplay) << c.text;
    }
}

TEST(VideoEnvelopes, RemoteFileInfoAndSize)
{
    // The layout is one channel byte and two little-endian packed times, 9 bytes in all. The
    // left(8) further down is therefore one byte short and must be refused.
    const QByteArray info = QByteArray(1, '\x03') + le32(1254260000u) + le32(1254263600u);
    const nvnetremotefileinfo i = nvnetreadremotefileinfo(readnvnetenvelope(hubframe(envelope(0x50001022, info))));
    ASSERT_TRUE(i.valid);
    EXPECT_EQ(i.channel, 3);
    EXPECT_EQ(i.starttime, 1254260000u);
    EXPECT_EQ(i.endtime, 1254263600u);
    EXPECT_FALSE(nvnetreadremotefileinfo(readnvnetenvelope(hubframe(envelope(0x50001022, info.left(8))))).valid);

    // The size arrives as hex digits in either letter case, without a prefix. Empty text, a stray
    // letter or a sign makes the result invalid and leaves the size at 0.
    const struct {
        const char* text;
        bool valid;
        std::uint64_t size;
    } sizes[] = {{"1A2B", true, 0x1A2B}, {"ff", true, 255}, {"", false, 0}, {"12G", false, 0}, {"-5", false, 0}};
    for (const auto& s : sizes) {
        const nvnetremotefilesize r =
            nvnetreadremotefilesize(readnvnetenvelope(hubframe(envelope(0x50001023, QByteArray(s.text)))));
        EXPECT_EQ(r.valid, s.valid) << s.text;
        EXPECT_EQ(r.size, s.size) << s.text;
    }
}

TEST(VideoEnvelopes, UnknownTypesAreLoggedShort)
{
    // Handled types do not form one unbroken range: 0x50001013 is handled, 0x50001014 and
    // 0x50001017 are not, 0x50001018 is again, and 0x50001024 lies just past the handled
    // 0x50001023.
    for (std::uint32_t t : {0x2004u, 0x2007u, 0x50001014u, 0x50001017u, 0x50001024u, 0x50009090u, 0x10002011u})
        EXPECT_FALSE(nvnethandledtype(t)) << std::hex << t;
    for (std::uint32_t t : {0x2001u, 0x2009u, 0x50001001u, 0x50001013u, 0x50001018u, 0x50001023u})
        EXPECT_TRUE(nvnethandledtype(t)) << std::hex << t;
    const QByteArray message = hubframe(envelope(0x50001024, QByteArray(200, 'x')));
    const QString line = nvnetunknownlog(message);
    EXPECT_TRUE(line.startsWith(QLatin1String("nvdatareceived Unknown ")));
    // The prefix is 23 characters long, hence mid(23). What follows is one hex pair per byte, cut
    // at 50 although the message has more than 200.
    EXPECT_EQ(line.mid(23).split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 50);
    // The dump starts at the hub header, not at the payload: 01 is the start byte and 31 the
    // version digit '1'.
    EXPECT_TRUE(line.mid(23).startsWith(QLatin1String("01 31")));
}

TEST(VideoFrames, ServerFrameHeaderMixedByteOrder)
{
    // Number and length are big-endian, but the two time words are little-endian: 78563412 reads
    // as 0x12345678 and 40E20100 as 0x0001E240, which is 123456. The fields take 2 + 4 + 1 + 4 + 4
    // = 15 bytes, so 14 are too few.
    const QByteArray h = QByteArray::fromHex("0102" "00000A0B" "04" "78563412" "40E20100");
    const aserverframeheader r = readserverframeheader(h);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.frameno, 0x0102);
    EXPECT_EQ(r.framelength, 0x0A0Bu);
    EXPECT_EQ(r.frametype, 4);
    // Seconds fill the upper 32 bits and the fraction the lower 32. The cast has to come before
    // the shift, as a 32-bit value cannot be shifted by 32.
    EXPECT_EQ(r.timemark, (std::uint64_t(0x12345678) << 32) | 123456u);
    EXPECT_FALSE(readserverframeheader(h.left(14)).valid);
}

TEST(VideoFrames, MediaFramesOfEachKind)
{
    // Both values are the same moment, packed here and in seconds since 1970 below. The short time
    // carries the packed form, which the reader must convert; the other two headers already hold
    // seconds.
    const std::uint32_t date = packeddate(2026, 3, 14, 10, 0, 0); // 1773482400 s since 1970
    const std::uint64_t at10 = std::uint64_t(1773482400u) << 32;
    {
        const nvnetmediaframe f = nvnetreadmediaframe(
            readnvnetenvelope(hubframe(envelope(doraz_Media_Video_IFrame, shorttime(250, date) + "KEY"))));
        ASSERT_TRUE(f.valid);
        EXPECT_EQ(f.frametype, vvdtiframe);
        // The short time counts milliseconds and the time mark microseconds, so 250 becomes
        // 250000.
        EXPECT_EQ(f.timemark, at10 | 250000u);
        EXPECT_EQ(f.data, QByteArray("KEY"));
    }
    {
        const nvnetmediaframe f = nvnetreadmediaframe(
            readnvnetenvelope(hubframe(envelope(doraz_Media_Video_VFrame, shorttime(0, date) + "P"))));
        // The short time is built without a frame type, so here the envelope's type decides it.
        EXPECT_EQ(f.frametype, vvdtpframe);
    }
    {
        // The recorder's frame: its header's number, type and time; the rest is the data.
        const nvnetmediaframe f = nvnetreadmediaframe(readnvnetenvelope(
            hubframe(envelope(doraz_VelmoraMDVR_Video, mdvrheader(9, vvdtaudio, 1773482400u, 5) + "AUD"))));
        ASSERT_TRUE(f.valid);
        EXPECT_EQ(f.frameno, 9);
        EXPECT_EQ(f.frametype, vvdtaudio);
        EXPECT_EQ(f.timemark, at10 | 5u);
        EXPECT_EQ(f.data, QByteArray("AUD"));
    }
    {
        // Relayed server frames: exactly the declared length; extra bytes dropped with a note.
        const QByteArray p = serverframeheader(3, 4, vvdtiframe, 1773482400u, 7) + "DATAEXTRA";
        const nvnetmediaframe f = nvnetreadmediaframe(readnvnetenvelope(hubframe(envelope(doraz_VelmoraServer_Video, p))));
        ASSERT_TRUE(f.valid);
        EXPECT_EQ(f.data, QByteArray("DATA"));
        EXPECT_EQ(f.timemark, at10 | 7u);
        // The header declares 4 bytes and 9 follow, so 5 are dropped and the note gives that
        // count. A filled error therefore does not mean that the frame is invalid.
        EXPECT_TRUE(f.error.contains(QLatin1String("5")));
    }
    {
        // A GPS frame takes the previous video time.
        const QByteArray p = serverframeheader(4, 2, vvdtgps, 1, 1) + "GP";
        // The second argument is the previous video time. It replaces the header's own 1 and 1 in
        // the result.
        const nvnetmediaframe f =
            nvnetreadmediaframe(readnvnetenvelope(hubframe(envelope(doraz_VelmoraServer_Video, p))), at10 | 42u);
        EXPECT_EQ(f.timemark, at10 | 42u);
    }
}

TEST(VideoFrames, ShortOrOverlongFramesAreDropped)
{
    // Ten bytes are declared and nine are present. Unlike surplus bytes, a shortfall loses the
    // whole frame.
    const nvnetmediaframe over = nvnetreadmediaframe(readnvnetenvelope(
        hubframe(envelope(doraz_VelmoraServer_Video, serverframeheader(1, 10, vvdtiframe, 0, 0) + "123456789"))));
    EXPECT_FALSE(over.valid);
    EXPECT_EQ(over.error, QLatin1String("doraz_VelmoraServer_Video Not enough Data"));
    // The largest possible length guards the size check's arithmetic: added to the 15-byte header
    // in 32 bits it would wrap to 14, and as a signed number it would be -1, so either way the
    // frame could seem to fit.
    const nvnetmediaframe huge = nvnetreadmediaframe(readnvnetenvelope(
        hubframe(envelope(doraz_VelmoraServer_Video, serverframeheader(1, 0xFFFFFFFFu, vvdtiframe, 0, 0)))));
    EXPECT_FALSE(huge.valid);
    const QByteArray shortpayloads[][2] = {
        {le32(doraz_VelmoraServer_Video), QByteArray(14, '\0')},
        {le32(doraz_VelmoraMDVR_Video), QByteArray(11, '\0')},
        {le32(doraz_Media_Video_IFrame), QByteArray(7, '\0')},
    };
    for (const auto& s : shortpayloads) {
        // The envelope length is made to match, 14 + 8 = 22 in the first row, so the envelope
        // itself is sound and the refusal has to come from the media reader's own check of its
        // header size.
        const QByteArray env = s[0] + le32(std::uint32_t(s[1].size() + 8)) + s[1];
        EXPECT_FALSE(nvnetreadmediaframe(readnvnetenvelope(hubframe(env))).valid);
    }
}
