#pragma once
// Vocabulary of the units fitted in vehicles: message and command kinds, the
// configuration groups and small records of the system's own tracking unit,
// the default set-up pages of every kind of unit and recorder, and the status
// code strings built from a unit's status bits.

#include "foundation/universal.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

enum amsgackstatus : std::uint8_t { amsnone = 0, amsack = 1, amsnack = 2, amsmsgid = 3 };

enum amsgtype : std::uint8_t { amtunknown = 0, amtunit = 1, amttext = 2, amtvideofile = 3 };

enum aunitcommands : std::uint8_t {
    aucpoll = 0,
    aucsamplerateset = 1,
    aucodoset = 2,
    auchistoryrequest = 3,
    aucoutput = 4,
    aucresetunit = 5,
    aucservicemode = 6,
    auchourmeterset = 7,
    aucsetserverparam = 8,
    aucpowerdown = 9,
};

// Configuration groups of the system's own tracking unit.
enum velmora_configuration : std::uint8_t {
    velmora_config_Null = 0,
    velmora_config_unit = 1,
    velmora_config_speedidlebrake = 2,
    velmora_config_smsnumber = 3,
    velmora_config_gprs = 4,
    velmora_config_driverid = 5,
};

// Records of the own tracking unit (texts are single-byte strings; each takes
// 4 bytes of the packed image).
struct s_vp_smsnumber {
    static constexpr int size = 4;
    QString smsnumber;
};

struct s_vp_gprssetup {
    static constexpr int size = 11;
    QString APN;
    QString host;
    std::uint8_t hostisIP = 0;
    std::uint16_t portno = 0;
};

// One of the four time sets of the unit page; three fill bytes (written 0)
// follow each unit byte.
struct s_vp_unitsetup_samplerecord {
    static constexpr int size = 24;
    std::uint32_t samplerate = 0;
    std::uint8_t sampleunit = 0;
    std::uint32_t reportrate = 0;
    std::uint8_t reportunit = 0;
    std::uint32_t durationrate = 0;
    std::uint8_t durationunit = 0;
};

// The unit page: aligned as the unit keeps it, two fill bytes (written 0) before
// immediatereport.
struct s_vp_unitsetup {
    static constexpr int size = 108;
    s_vp_unitsetup_samplerecord Timesets[4];
    std::uint16_t timeforesleep = 0;
    std::uint16_t outofcoveragetime = 0;
    std::uint16_t delayedign = 0;
    std::uint32_t immediatereport = 0;
};

struct s_vp_speedbrakesetup {
    static constexpr int size = 8;
    std::uint16_t speedvalue = 0;
    std::uint16_t excessidlevalue = 0;
    std::uint16_t deceleratevalue = 0;
    std::uint16_t deceleratetime = 0;
};

struct s_vp_driversetup {
    static constexpr int size = 1;
    std::uint8_t vehiclecodeno = 0;
};

// The record streaming form (header 01 09 01 00, texts with their lengths).
QByteArray recordstream(const s_vp_smsnumber& r);
QByteArray recordstream(const s_vp_gprssetup& r);
// Packed images of the fixed pages.
QByteArray recordimage(const s_vp_unitsetup& r);
QByteArray recordimage(const s_vp_speedbrakesetup& r);
QByteArray recordimage(const s_vp_driversetup& r);

// The five pages of the own tracking unit, one record each.
struct avelmoraplusrecords {
    s_vp_unitsetup unit;
    s_vp_speedbrakesetup speedbrake;
    s_vp_smsnumber sms;
    s_vp_gprssetup gprs;
    s_vp_driversetup driver;
};

// Reads a page text of one configuration group into its record of records:
// fixed pages from their first bytes, zero-filled when shorter; the SMS and
// GPRS pages from their streams. False, leaving the record unchanged, for an
// empty text, a stream that does not read or another group.
bool extractvelmoraplusdata(std::uint8_t group, const QString& text, avelmoraplusrecords& records);
// The page text of one configuration group from its record; empty for another
// group.
QString velmorapluspopulate(std::uint8_t group, const avelmoraplusrecords& records);

// The default page text (one character per byte) of one configuration group of
// one device type; empty for a pair that has no default.
QString getdefaultunitsetup(adevicetype devicetype, std::uint8_t group);

// Appends to starttext the two-digit upper-case hexadecimal status codes of a
// unit's status bits: first the ignition code (from bit 0 and, with compare, the
// previous row's bit 0), then one code per set status bit.
QString buildstatuscodestring(adevicetype devicetype, std::uint64_t previousbits, std::uint64_t currentbits,
                              const QString& starttext, std::uint16_t speed, bool compare);
