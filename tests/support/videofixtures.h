#pragma once
// Builders of the video byte formats, written from their tables rather than
// from the program's readers: H.264-like samples, hub frames and envelopes of
// the video server, server and older-generation video files, frames of the
// own video file, and the recorders' GPS records. Shared by the video tests
// and the fuzz seeds.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace vo::videofx {

// Little- and big-endian pieces.
QByteArray le16(std::uint16_t v);
QByteArray le32(std::uint32_t v);
QByteArray le64(std::uint64_t v);
QByteArray be16(std::uint16_t v);
QByteArray be32(std::uint32_t v);

// A frame of H.264 as a recorder sends it: start code, a NAL header byte (5
// for a key frame, 1 otherwise) and size - 5 bytes of a pattern from seed.
QByteArray h264sample(bool keyframe, int size, int seed = 0);

// A hub frame around payload: 14 header bytes, 18 for version 2 (which the
// sender uses for payloads over 65535 bytes); queue id 0, no spooling.
QByteArray hubframe(const QByteArray& payload, int version = 1, std::uint16_t msgno = 1);
// An envelope: type, length (counting its own 8 bytes, plus lengthdelta) and payload.
QByteArray envelope(std::uint32_t type, const QByteArray& payload, std::int64_t lengthdelta = 0);
// Short time: milliseconds, then the packed date.
QByteArray shorttime(std::uint32_t milliseconds, std::uint32_t packeddate);
// The 15-byte server frame header (number and length big-endian, then the
// time as seconds and microseconds, little-endian).
QByteArray serverframeheader(std::uint16_t frameno, std::uint32_t length, std::uint8_t type,
                             std::uint32_t seconds, std::uint32_t microseconds);
// The 12-byte MDVR frame header.
QByteArray mdvrheader(std::uint16_t frameno, std::uint8_t type, std::uint32_t seconds, std::uint32_t microseconds);

// Own video file frame: 15-byte header (little-endian) and the data.
QByteArray vvfframe(std::uint16_t frameno, std::uint8_t type, std::uint64_t timemark, const QByteArray& data);
std::uint64_t timemark(std::uint32_t seconds, std::uint32_t microseconds);
// An own video file: magic, version, data start, a file header (asset 1 "Bus",
// unit "U1", organisation 2 "Org", channel 1), a data header with the given index
// position, then body (frames, an index, whatever the test wants).
QByteArray vvffile(const QByteArray& body, std::uint64_t indexposition = 0, std::uint8_t version = 4,
                   std::uint16_t datastart = 155);

// Older-generation file: the 69-byte header, then records (envelopes).
QByteArray gen3header(std::uint32_t assetid, const QString& assetname, std::uint8_t channel0,
                      std::uint32_t videostart);
// A server video file: the 70-byte header (end position: after the frames
// unless given), then the frames (server frame header + data each).
QByteArray serverheader(std::uint32_t unitid, std::uint8_t channel, std::uint32_t videostart,
                        std::uint64_t endposition);
struct aserverfxframe
{
    std::uint16_t frameno = 0;
    std::uint8_t type = 0;
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
    QByteArray data;
};
QByteArray serverfile(std::uint32_t unitid, std::uint8_t channel, std::uint32_t videostart,
                      const std::vector<aserverfxframe>& frames, std::int64_t endposition = -1);

// GPS records.
struct arecordergps
{
    // The recorder's date: byte 0 unused, then "20" "26" "03" "14" "10" "30" "15"
    // as two decimal digits a byte (2026-03-14 10:30:15).
    std::uint8_t datetime[8] = {0, 0x20, 0x26, 0x03, 0x14, 0x10, 0x30, 0x15};
    std::uint32_t latitude = 2700000, longitude = 5400000;
    std::uint16_t speed = 0, altitude = 0, heading = 0;
    std::uint8_t status = 0;
    std::uint32_t alarms = 0, odometer = 0, hours = 0;
    bool extended = false; // 47 bytes with fuel tanks and g-sensor
    std::uint16_t tanks[3] = {0, 0, 0};
    std::uint16_t g[3] = {0, 0, 0};
};
QByteArray recordergps(const arecordergps& r);
struct adorazgps
{
    std::uint8_t ignition = 0, alarms = 0, flags = 0;
    std::uint16_t speed100 = 0;
    std::uint8_t latdeg = 0, latmin = 0, londeg = 0, lonmin = 0;
    std::int32_t latsec = 0, lonsec = 0; // seconds x 10 000 000
    std::uint16_t heading100 = 0, altitude = 0;
    std::uint16_t year = 2026;
    std::uint8_t month = 3, day = 14, hour = 10, minute = 30, second = 15;
};
QByteArray dorazgps(const adorazgps& r);

// A clip of real H.264 made by the demonstration recorders' camera (libx264):
// one access unit per frame, a key frame (with its parameter sets) at the
// start of every second. Made once per size, rate and length in a process.
struct ah264clip
{
    int width = 0, height = 0, fps = 25;
    std::vector<QByteArray> units;
    std::vector<bool> keys;
};
const ah264clip& h264clip(int width, int height, int fps, int frames);
// The clip as an own video file: frame i at startseconds + i / fps, the index
// position at the end of the frames (no index entries).
QByteArray vvfclipfile(const ah264clip& clip, std::uint32_t startseconds);

// A packed date-time (days since 2000-01-01 << 17 | second of the day).
std::uint32_t packeddate(int year, int month, int day, int hour, int minute, int second);

} // namespace vo::videofx
