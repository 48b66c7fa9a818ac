#pragma once
// The records in which a position of an asset travels through the program,
// their JSON and streamed text forms, and the helpers that read status texts:
// runs of two-digit hexadecimal status codes, the first driving state among
// them, GPS lock, map symbols, descriptions and the colour of a report's age.

#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct TKBTypeInfo;

// One position report as it arrives (stored form: 87 bytes, 5 texts).
struct apositionrecord
{
    bool valid = false;
    TDateTime date = 0; // UTC
    double longitude = 0;
    double latitude = 0;
    std::uint16_t speed = 0;
    std::uint16_t heading = 0; // degrees in the low 15 bits
    std::uint16_t altitude = 0;
    bool validodo = false;
    std::uint32_t odometer = 0;
    bool validhours = false;
    std::uint32_t hourmeter = 0;
    std::uint8_t fuellevel = 0;  // 255 = no value
    std::uint16_t fueltank1 = 0; // 32768 = no value
    std::uint16_t fueltank2 = 0;
    std::uint16_t fueltank3 = 0;
    std::uint16_t gleftright = 0;
    std::uint16_t gfrontback = 0;
    std::uint16_t gtopbottom = 0;
    std::int32_t accuracy = 0;
    bool cameraimage = false;
    QString statusbytes;
    std::uint64_t statusbits = 0; // bit n = astatusbits member n
    QString addnos;               // tagged text; a non-blank value ends with ">"
    QString statuslink;
    QString posdescription;
    QString ghosttrack;
};

// The state of one asset as a view shows it (stored form: 121 bytes, 8 texts).
struct auipositionrecord
{
    std::uint32_t assetid = 0;
    bool posvalid = false;
    bool posrecordvalid = false;
    bool pospopulated = false;
    bool posdescpopulated = false;
    bool posdescrequested = false;
    bool connectvalid = false;
    bool mapvalid = false;
    bool videovalid = false;
    std::uint32_t lastrecchange = 0; // packed, local time
    std::uint32_t posdate = 0;       // packed, UTC
    bool validodo = false;
    std::uint32_t odo = 0;
    bool validhour = false;
    std::uint32_t hourmeter = 0;
    std::uint16_t speed = 0;
    std::uint16_t heading = 0;
    std::uint16_t altitude = 0;
    double longitude = 0;
    double latitude = 0;
    std::uint8_t fuel = 0;
    std::uint8_t fuellevel = 0;
    std::uint16_t fueltank1 = 0;
    std::uint16_t fueltank2 = 0;
    std::uint16_t fueltank3 = 0;
    std::uint16_t gleftright = 0;
    std::uint16_t gfrontback = 0;
    std::uint16_t gtopbottom = 0;
    std::uint32_t accuracy = 0;
    bool cameraimage = false;
    QString driver;
    std::uint16_t driverid = 0;
    QString status;
    QString posdesc; // "[*]" + compressed text, or plain
    QString ghosttrack;
    std::uint32_t connected = 0;
    std::uint32_t videoconnected = 0;
    std::uint8_t srs = 0;
    std::uint8_t samplerate = 0;
    QString videoinfo;
    QString videoserver;
    std::uint16_t videoport = 0;
    QString mapids;
    QString mapprofiles;
    std::uint32_t maporg = 0;
};

struct astatusresultrecord
{
    bool valid = false;
    QString description;  // the descriptions found, joined
    QString activestatus; // description of the most urgent status
    std::uint8_t activecode = 0;
    std::int32_t activecolour = 0;
};

struct astatussortrecord
{
    std::uint8_t priority = 0;
    std::uint8_t statusid = 0;
};

using zqpositionmsgprocedure = std::function<void(const auipositionrecord&)>;

// One trip or stop as the movement and snapshot panels show it.
struct zqtripdetailsrecord
{
    bool valid = false;
    amovementobjtypes triptype = motstarttrip;
    std::int32_t UID = 0;
    std::uint32_t starttime = 0;
    std::uint32_t endtime = 0;
    afloatpoint startpos;
    afloatpoint endpos;
    QString startlocation;
    QString endlocation;
    std::int32_t tripcolor = 0;
    std::uint32_t startodo = 0;
    std::uint32_t endodo = 0;
    std::uint32_t stopcnt = 0;
    std::uint32_t eventcnt = 0;
    bool avbtnvisible = false;
    std::uint32_t gpsunlocked = 0;
    std::uint16_t maxspeed = 0;
    std::uint16_t avespeed = 0;
};

// Stored layouts of the streamed records.
const TKBTypeInfo& apositionrecord_type();
const TKBTypeInfo& auipositionrecord_type();
const TKBTypeInfo& asnapshotpositionrecord_type();

// ---- position JSON
QString buildpositionstring(const apositionrecord& rec);
// A blank text gives the defaults (not valid); a text that is not a JSON
// object, or a key of the wrong JSON type, throws std::runtime_error.
apositionrecord extractpositionrecord(const QString& text);

// ---- streamed text form: the stream's bytes as Windows-1252 characters
QString posrecord2str(const auipositionrecord& rec, const athreaderrorwrite& errorproc = {});
// The empty record when the text holds no version-1 stream; throws on a
// damaged stream.
auipositionrecord str2posrecord(const QString& text);
asnapshotpositionrecord txt2snapposition(const QString& text);

auipositionrecord posrecord2uiposrecord(std::uint32_t assetid, const apositionrecord& rec, const QString& status,
                                        const athreaderrorwrite& errorproc = {});

QString sortfieldstructures(const QString& text);

// ---- status texts
// The table is indexed by status code; entry 0 is unused. usertable is
// accepted and not consulted.
astatusresultrecord extractstatusvalues(const QString& text, const std::vector<zqstatusrecord>& table,
                                        const std::vector<zqstatusrecord>& usertable, bool allindescription,
                                        bool skipwarnings, bool commaspace);
std::uint8_t getdrivingstatus(const QString& text);
QString removewarningstatus(const QString& text);
QString modifydrivingstatus(const QString& previous, const QString& newstatus, std::uint32_t moving);
bool CheckforGPSUnlock(const QString& text);
bool GPSIsUnlocked(std::uint64_t statusbits);
bool CheckforStatus(const QString& text, const std::vector<std::uint8_t>& codes);
bool CheckForaStatus(const QString& text, const std::vector<std::uint8_t>& codes);
aassetstatusclass getmapstatussymbol(const QString& text, std::uint32_t lastreport);
std::uint8_t getmapstatusid(const QString& text, std::uint32_t lastreport);
// 00BBGGRR colour of a report's age; throws std::runtime_error on failure.
std::int32_t GetTimeExpiredColor(TDateTime now, TDateTime report, bool alternative);

// Throws std::runtime_error for an id that is not numeric or not 9 long.
bool isR7410VelmoraMDVR_serial(const QString& unitid);
