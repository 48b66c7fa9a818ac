/*
 * Builds the byte forms of recorded video and writes two sample files from one run of the test
 * pattern. The envelope and the server frame header are small builders which the video server uses
 * as well. writedemovideosamples encodes each picture once and adds it to both files' bodies, with
 * a position in front of every second, and puts the headers before the bodies at the end, when the
 * length is known.
 */
#include "demohub/videosamples.h"
#include "demohub/wirebytes.h"

#include "demohub/demofleet.h"
#include "demohub/videopattern.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <cmath>

using namespace demowire;

namespace {


constexpr std::uint32_t kOwnGps = 0x50001006;
constexpr std::uint8_t kKey = 0, kP = 2, kGps = 4;

// Days since 2000-01-01 shifted left 17, or the second of the day.
std::uint32_t packed(const QDateTime& utc)
{
    const qint64 days = QDate(2000, 1, 1).daysTo(utc.date());
    return (std::uint32_t(days) << 17) | std::uint32_t(utc.time().msecsSinceStartOfDay() / 1000);
}


// The recorder's 35-byte GPS record, big-endian.
QByteArray recordergps(const QDateTime& utc, const tdemovehicle& v)
{
    // Date first, then 4 + 4 + 2 + 2 + 2 + 1 + 4 + 4 + 4 = 27 bytes. Latitude comes before
    // longitude here, the other way round from the text record below.
    QByteArray b;
    const QTime t = utc.time();
    recorderdate(b, utc);
    be32(b, coordinate(v.lat, false));
    be32(b, coordinate(v.lon, true));
    be16(b, std::uint16_t(std::lround(v.speedkmh)));
    be16(b, 40);
    // The remainder turns a heading of 359.6, which rounds to 360, into 0.
    be16(b, std::uint16_t(std::lround(v.heading)) % 360);
    b.append(char(0));   // status: fix
    be32(b, 1);          // ignition on
    be32(b, 1000 + std::uint32_t(t.second()));
    be32(b, 250);
    return b;
}

// The own GPS text record: packed date, longitude, latitude, speed, heading, status word.
QByteArray owngpstext(const QDateTime& utc, const tdemovehicle& v)
{
    // Hexadecimal digits padded with zeros, 8 + 6 + 6 + 4 + 4 + 4 = 32 characters. The widths are
    // minimums, so a larger value would lengthen the record and shift what follows.
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(packed(utc), 8, 16, QLatin1Char('0'))
        .arg(coordinate(v.lon, true), 6, 16, QLatin1Char('0'))
        .arg(coordinate(v.lat, false), 6, 16, QLatin1Char('0'))
        .arg(std::lround(v.speedkmh), 4, 16, QLatin1Char('0'))
        .arg(std::lround(v.heading) % 360, 4, 16, QLatin1Char('0'))
        .arg(QStringLiteral("0100"))
        .toUpper()
        .toLatin1();
}

bool writefile(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile f(path);
    // A short write counts as a failure like a file that does not open. error may be null.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

} // namespace

QByteArray demovideoenvelope(std::uint32_t type, const QByteArray& payload)
{
    QByteArray b;
    le32(b, type);
    // An empty payload gives length 8, a bare signal of type and length.
    le32(b, std::uint32_t(payload.size() + 8));
    return b + payload;
}

QByteArray demoserverframeheader(std::uint16_t frameno, std::uint32_t length, std::uint8_t type, std::uint32_t seconds,
                                 std::uint32_t microseconds)
{
    QByteArray b;
    be16(b, frameno);
    // Counts the bytes that follow the header, without its own 15, unlike the envelope's length.
    be32(b, length);
    b.append(char(type));
    le32(b, seconds);
    le32(b, microseconds);
    return b;
}

bool writedemovideosamples(const QString& folder, int seconds, QString* error)
{
    constexpr int fps = 25;
    tdemofleet fleet(1, 2);
    tdemovehicle vehicle = fleet.vehicles().at(1);
    tvideopattern camera(352, 288, fps, vehicle.name);
    if (!camera.open(error))
        return false;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    // Begins far enough back that the clip ends a minute before now.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-seconds - 60);
    // Cut to the whole second, so that frame n with n % fps == 0 falls on a full second and the
    // positions written there carry exact times.
    const QDateTime begin(start.date(), QTime(start.time().hour(), start.time().minute(), start.time().second()),
                          QTimeZone::utc());
    const std::uint32_t unit = vehicle.videodevice ? vehicle.videodevice : vehicle.device;

    QByteArray server, gen3;
    std::uint16_t frameno = 0;
    for (int n = 0; n < seconds * fps; ++n) {
        // Computed from n and not summed up, so no rounding gathers: frame 30 lies 1200 ms after
        // begin.
        const QDateTime clock = begin.addMSecs(qint64(n) * 1000 / fps);
        QByteArray unitbytes;
        bool key = false;
        if (!camera.encode(n, clock, unitbytes, key)) {
            if (error)
                *error = QStringLiteral("the encoder gave no frame");
            return false;
        }
        const std::uint32_t secs = std::uint32_t(clock.toSecsSinceEpoch());
        const std::uint32_t ms = std::uint32_t(clock.time().msec());
        // The position goes before the second's first picture. The fleet moves on afterwards, and
        // vehicle is a copy that has to be fetched again to show the new place.
        if (n % fps == 0) {
            const QByteArray gps = recordergps(clock, vehicle);
            server += demoserverframeheader(frameno++, std::uint32_t(gps.size()), kGps, 0, 0) + gps;
            gen3 += demovideoenvelope(kOwnGps, owngpstext(clock, vehicle));
            fleet.advance(1.0);
            vehicle = fleet.vehicles().at(1);
        }
        // Only the server file numbers its frames; the older form marks a picture by its envelope
        // type and starts it with milliseconds and packed date.
        server += demoserverframeheader(frameno++, std::uint32_t(unitbytes.size()), key ? kKey : kP, secs, ms * 1000) +
                  unitbytes;
        QByteArray shorttime;
        le32(shorttime, ms);
        le32(shorttime, packed(clock));
        gen3 += demovideoenvelope(key ? kIFrame : kVFrame, shorttime + unitbytes);
    }

    // Server file: "VelmoraVideoFile", unit, channel, video start, end of the frames.
    QByteArray sh("VelmoraVideoFile");
    le32(sh, unit);
    sh += QByteArray(4, '\0');
    sh.append(char(1));
    le32(sh, packed(begin));
    sh += QByteArray(17, '\0');
    // The end position counts the 70 bytes of this header plus all frames.
    le64(sh, std::uint64_t(70 + server.size()));
    sh += QByteArray(16, '\0');

    // Older generation: marker, 1, asset id, asset name, channel (0-based), video start.
    QByteArray gh("*VELMORAVIDEO*", 14);
    gh.append('\0').append('\x01');
    le32(gh, vehicle.assetid);
    gh += QByteArray(8, '\0');
    // Cut to 30 characters and filled to 31 bytes, so at least one zero byte ends the name: a name
    // of 5 gets 26 of them.
    const QByteArray name = vehicle.name.toLatin1().left(30);
    gh += name + QByteArray(31 - name.size(), '\0');
    gh.append('\0').append('\0');
    le32(gh, packed(begin));
    gh += QByteArray(4, '\0');

    const QString base = QString(vehicle.name).remove(QLatin1Char(' '));
    // The second file is not attempted when the first fails, and a first file already written
    // stays when the second fails.
    return writefile(folder + QLatin1Char('/') + base + QStringLiteral("-ch1.dat"), sh + server, error) &&
           writefile(folder + QLatin1Char('/') + base + QStringLiteral("-gen3.dat"), gh + gen3, error);
}
