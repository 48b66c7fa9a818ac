#pragma once
// The message layer every owner of a video server connection speaks: the
// requests it sends (tagged text, packed, inside hub frames) and the envelopes
// it receives (a 32-bit type and a 32-bit length after the hub frame header)
// with their payloads: media frames, server and recorder frame headers, texts,
// the remote file's facts and size. Pure functions, no connection, no thread.

#include "foundation/strfunc_dates.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

// The error writer every video engine object is given: the text names the
// class and the operation; the exception, when there is one, what went wrong.
using avideoerrorwrite = std::function<void(const QString& text, const std::exception* e)>;

// The largest frame any reader takes: a length above it is refused before
// anything is allocated.
inline constexpr std::uint32_t videomaxframelength = 8u * 1024u * 1024u;

// The GMT clock of "SYNCTIME"; empty: the system clock.
using avideoclock = std::function<TDateTime()>;

// ---------------------------------------------------------------- requests

struct nvnetrequestuser
{
    QString username;
    QString orgname;
    std::uint32_t userid = 0;
};

struct nvnetrequestdevice
{
    QString connectaddress;
    QString macaddress;
    QString unitid;
};

// Each builder returns the whole tagged text of one request, "SYNCTIME" (and
// for live "NewConnect" and "LIFV") included, before packing.

// Live or limited live (kind vcrlivevideo or vcrlimitedlive); channel is the
// panel's 1 to 6 and goes out 0-based; iframelimit 0 for full live.
QString nvnetliverequest(std::uint8_t kind, const nvnetrequestuser& user, const nvnetrequestdevice& device,
                         std::uint8_t channel, bool newconnect, std::uint32_t iframelimit,
                         const avideoclock& clock = {});
// Replay of recorded video: step 0 (on every connection), step 2 (start) and
// step 3 (jump). start/end are packed dates; playstate is nvnetplaystate.
QString nvnetreplayconnectrequest(const nvnetrequestuser& user, const nvnetrequestdevice& device,
                                  const avideoclock& clock = {});
QString nvnetreplaystartrequest(std::uint32_t start, std::uint32_t end, std::uint8_t channel, bool forcedsd,
                                std::uint32_t offset, std::uint32_t offsetid, std::uint8_t playstate,
                                const avideoclock& clock = {});
QString nvnetreplayjumprequest(std::uint32_t offset, std::uint32_t offsetid, const avideoclock& clock = {});
// Play of a remote file: steps 0, 2 and 3.
QString nvnetremotefileconnectrequest(const nvnetrequestuser& user, const QString& filename,
                                      const avideoclock& clock = {});
QString nvnetremotefilestartrequest(std::uint32_t offsetid, const avideoclock& clock = {});
QString nvnetremotefilejumprequest(std::uint32_t offset, std::uint32_t offsetid, const avideoclock& clock = {});
// Download of a remote file: step 0 (the name) and step 5 (send it).
QString nvnetdownloadrequest(const QString& filename, const avideoclock& clock = {});
QString nvnetdownloadsendrequest(const avideoclock& clock = {});
// Recorder consoles (kind vcrcommsdebug or vcrhdddebug): step 0 and step 6.
QString nvnetconsoleconnectrequest(std::uint8_t kind, const nvnetrequestdevice& device,
                                   const avideoclock& clock = {});
QString nvnetconsolepacketrequest(std::uint8_t kind, const QString& packet, bool ack,
                                  const avideoclock& clock = {});
// Snapshots: step 0 as a replay's, step 7 one still image of 5 seconds from
// start (packed); channel is 0-based here.
QString nvnetsnapshotconnectrequest(const nvnetrequestuser& user, const nvnetrequestdevice& device,
                                    const avideoclock& clock = {});
QString nvnetsnapshotimagerequest(std::uint32_t start, std::uint8_t channel, bool fromsd,
                                  const avideoclock& clock = {});

// What goes on the connection: "*PACKED*" + the packed, scrambled text; with
// plain (a console's packet to a dtnvnet recorder) the tagged text itself.
QString nvnetrequestwire(const QString& request, bool plain = false);

// ---------------------------------------------------------------- envelopes

struct nvnetenvelope
{
    bool valid = false;         // type and length read and the length not below 8
    std::uint8_t version = 0;   // the hub frame's version digit
    qsizetype payloadstart = 0; // offset of the payload in the message
    std::uint32_t type = 0;     // nvnetpacketcmd
    std::uint32_t length = 0;   // declared, counting its own 8 bytes
    QByteArray payload;         // the rest of the message after type and length
    // The payload as text reads it: length - 8 bytes, never more than there are.
    QByteArray declaredpayload() const;
};

// Takes a received hub frame apart: type and length after 14 header bytes, 18
// for version 2 (consoleoffset: always 14).
nvnetenvelope readnvnetenvelope(const QByteArray& message, bool consoleoffset = false);

// The code page 1252 text of 0x50001004, 0x50001010 and friends.
QString nvnettextpayload(const nvnetenvelope& envelope);

// The rule of the "EOF" tag of an error text: the tag is removed from the text;
// its presence marks the end of data; play stops unless its value is "false"
// (any case). Without the tag play stops and the data has not ended.
struct nvneteoftext
{
    QString text;
    bool endofdata = false;
    bool stopplay = true;
};
nvneteoftext nvnetapplyeof(const QString& errortext);

// 0x50001022: channel, start and end (packed dates).
struct nvnetremotefileinfo
{
    bool valid = false;
    std::uint8_t channel = 0;
    std::uint32_t starttime = 0;
    std::uint32_t endtime = 0;
};
nvnetremotefileinfo nvnetreadremotefileinfo(const nvnetenvelope& envelope);

// 0x50001023: the file size as hexadecimal text; invalid when it is none.
struct nvnetremotefilesize
{
    bool valid = false;
    std::uint64_t size = 0;
};
nvnetremotefilesize nvnetreadremotefilesize(const nvnetenvelope& envelope);

// The log line of a message of a type nobody handles: "nvdatareceived Unknown"
// and at most 50 bytes of the message in hexadecimal.
QString nvnetunknownlog(const QByteArray& message);
// True for the types an owner of a video stream acts on (the table of types).
bool nvnethandledtype(std::uint32_t type);

// ---------------------------------------------------------------- frame headers and times

// The 15-byte header of a frame relayed from a server file (0x50001012) and of
// the frames of server video files: number and length big-endian, the time as
// two little-endian words (seconds since 1970, then microseconds).
struct aserverframeheader
{
    static constexpr int size = 15;
    bool valid = false;
    std::uint16_t frameno = 0;
    std::uint32_t framelength = 0;
    std::uint8_t frametype = 0;
    std::uint64_t timemark = 0;
};
aserverframeheader readserverframeheader(const QByteArray& bytes, qsizetype offset = 0);

// The time mark of a short time (milliseconds, packed date).
std::uint64_t shorttime2timemark(std::uint32_t milliseconds, std::uint32_t packeddate);

// One media frame of a received message, ready for the buffer: 0x2001 and
// 0x2002 (short time, then the data), 0x50001012 (server frame header, exactly
// the declared length of data) and 0x50001013 (MDVR header, then the data).
struct nvnetmediaframe
{
    bool valid = false;
    std::uint16_t frameno = 0; // 0x2001/0x2002 carry none: the receiver numbers them
    std::uint8_t frametype = 0;
    std::uint64_t timemark = 0;
    QByteArray data;
    QString error; // why a frame of those types was dropped, or a note on extra bytes
};
// previoustimemark: the time of the latest video frame the receiver holds, which
// a relayed GPS frame (type 4) takes as its own.
nvnetmediaframe nvnetreadmediaframe(const nvnetenvelope& envelope, std::uint64_t previoustimemark = 0);
