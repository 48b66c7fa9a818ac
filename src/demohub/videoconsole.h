#pragma once
// What the demonstration fleet's recorders answer through the video server on
// the recorder console (kind 11) and drive management (kind 13) connections:
// clear to send for the opening request, and for each command packet the
// recorder packets a recorder would report: the drive state for a status
// request, a terminal response and, later, the format result for a format
// request, and a terminal response echoing any other command.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One envelope to send, delayms after the request.
struct tconsoleanswer
{
    qint64 delayms = 0;
    std::uint32_t type = 0;
    QByteArray payload;
};

// The answers to one console request (its tagged text, unpacked; packed: the
// own recorders' form with a command id and data, else a raw packet).
std::vector<tconsoleanswer> videoconsoleanswers(int kind, int step, const QString& request, bool packed);

// A recorder packet: the 23-byte header (start mark, command id, body length)
// and the body.
QByteArray demorecorderpacket(std::uint16_t cmd, const QByteArray& body);

// The firmware version the recorder of the fleet's vehicle at index reports:
// the set-up example's partition-aware "25.062", the next recorder's older
// "25.061", none for the others.
QString demorecorderfirmware(std::size_t index);

// How long a recorder takes to format a drive.
inline constexpr qint64 democonsoleformatms = 3000;
