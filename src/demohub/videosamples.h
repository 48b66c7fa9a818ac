#pragma once
// The demonstration recorders' video in the forms the video server keeps and
// sends: envelopes, the 15-byte server frame, server video files and files of
// the older recorder generation, written from the formats' tables. The video
// server of the demonstration hub sends what these make.

#include <QByteArray>
#include <QString>

#include <cstdint>

// type, length (counting its own 8 bytes), payload.
QByteArray demovideoenvelope(std::uint32_t type, const QByteArray& payload);
// Frame number and length big-endian, type, then seconds and microseconds
// since 1970 little-endian.
QByteArray demoserverframeheader(std::uint16_t frameno, std::uint32_t length, std::uint8_t type,
                                 std::uint32_t seconds, std::uint32_t microseconds);

// Writes "<vehicle>-ch1.dat" (a server video file with recorder GPS records)
// and "<vehicle>-gen3.dat" (an older-generation file with own GPS text records)
// of the fleet's recorder vehicle into folder: seconds of a moving test pattern
// at 352 x 288, 25 frames a second. False with the reason on failure.
bool writedemovideosamples(const QString& folder, int seconds, QString* error);
