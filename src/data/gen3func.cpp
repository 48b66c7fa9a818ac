/*
 * Converts position records between their forms and derives display values from status texts. A
 * position travels either as flat JSON, written by buildpositionstring and read back by
 * extractpositionrecord, or as a binary stream in text form, for which the layout tables at the
 * top fix the place of each field. Status texts are rows of two-digit hexadecimal codes; the
 * functions that read them go through eachcode, so they agree on where a code begins. The map
 * symbol, its id and the expiry colour also depend on the age of the last report.
 */
#include "data/gen3func.h"

#include "data/uKBDynamic.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"

#include <QBuffer>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <cmath>
#include <stdexcept>

namespace {

using kbtypes::plain;

// ---------------------------------------------------------------- stored layouts

TKBTypeInfo makepositiontype()
{
    using R = apositionrecord;
    const TKBTypeInfo* b = plain<bool>();
    const TKBTypeInfo* d = plain<double>();
    const TKBTypeInfo* w = plain<std::uint16_t>();
    const TKBTypeInfo* c = plain<std::uint32_t>();
    const TKBTypeInfo* t = kbtypes::text();
    // The numbers are byte positions without padding, and 87 is the total: ghosttrack starts at 83
    // and a text takes 4 bytes. Stored data depends on them, so moving one field shifts the
    // meaning of all that follow.
    return kbtypes::record<R>("apositionrecord", 87, {
        KBFIELD(R, valid, 0, b),
        KBFIELD(R, date, 1, d),
        KBFIELD(R, longitude, 9, d),
        KBFIELD(R, latitude, 17, d),
        KBFIELD(R, speed, 25, w),
        KBFIELD(R, heading, 27, w),
        KBFIELD(R, altitude, 29, w),
        KBFIELD(R, validodo, 31, b),
        KBFIELD(R, odometer, 32, c),
        KBFIELD(R, validhours, 36, b),
        KBFIELD(R, hourmeter, 37, c),
        KBFIELD(R, fuellevel, 41, plain<std::uint8_t>()),
        KBFIELD(R, fueltank1, 42, w),
        KBFIELD(R, fueltank2, 44, w),
        KBFIELD(R, fueltank3, 46, w),
        KBFIELD(R, gleftright, 48, w),
        KBFIELD(R, gfrontback, 50, w),
        KBFIELD(R, gtopbottom, 52, w),
        KBFIELD(R, accuracy, 54, plain<std::int32_t>()),
        KBFIELD(R, cameraimage, 58, b),
        KBFIELD(R, statusbytes, 59, t),
        KBFIELD(R, statusbits, 63, plain<std::uint64_t>()),
        KBFIELD(R, addnos, 71, t),
        KBFIELD(R, statuslink, 75, t),
        KBFIELD(R, posdescription, 79, t),
        KBFIELD(R, ghosttrack, 83, t),
    });
}

// Packed like the layout above: maporg, a 32-bit value, starts at 117 and ends the record at 121.
// An inserted field would need new positions after it and a new total.
TKBTypeInfo makeuipositiontype()
{
    using R = auipositionrecord;
    const TKBTypeInfo* b = plain<bool>();
    const TKBTypeInfo* d = plain<double>();
    const TKBTypeInfo* y = plain<std::uint8_t>();
    const TKBTypeInfo* w = plain<std::uint16_t>();
    const TKBTypeInfo* c = plain<std::uint32_t>();
    const TKBTypeInfo* t = kbtypes::text();
    return kbtypes::record<R>("auipositionrecord", 121, {
        KBFIELD(R, assetid, 0, c),
        KBFIELD(R, posvalid, 4, b),
        KBFIELD(R, posrecordvalid, 5, b),
        KBFIELD(R, pospopulated, 6, b),
        KBFIELD(R, posdescpopulated, 7, b),
        KBFIELD(R, posdescrequested, 8, b),
        KBFIELD(R, connectvalid, 9, b),
        KBFIELD(R, mapvalid, 10, b),
        KBFIELD(R, videovalid, 11, b),
        KBFIELD(R, lastrecchange, 12, c),
        KBFIELD(R, posdate, 16, c),
        KBFIELD(R, validodo, 20, b),
        KBFIELD(R, odo, 21, c),
        KBFIELD(R, validhour, 25, b),
        KBFIELD(R, hourmeter, 26, c),
        KBFIELD(R, speed, 30, w),
        KBFIELD(R, heading, 32, w),
        KBFIELD(R, altitude, 34, w),
        KBFIELD(R, longitude, 36, d),
        KBFIELD(R, latitude, 44, d),
        KBFIELD(R, fuel, 52, y),
        KBFIELD(R, fuellevel, 53, y),
        KBFIELD(R, fueltank1, 54, w),
        KBFIELD(R, fueltank2, 56, w),
        KBFIELD(R, fueltank3, 58, w),
        KBFIELD(R, gleftright, 60, w),
        KBFIELD(R, gfrontback, 62, w),
        KBFIELD(R, gtopbottom, 64, w),
        KBFIELD(R, accuracy, 66, c),
        KBFIELD(R, cameraimage, 70, b),
        KBFIELD(R, driver, 71, t),
        KBFIELD(R, driverid, 75, w),
        KBFIELD(R, status, 77, t),
        KBFIELD(R, posdesc, 81, t),
        KBFIELD(R, ghosttrack, 85, t),
        KBFIELD(R, connected, 89, c),
        KBFIELD(R, videoconnected, 93, c),
        KBFIELD(R, srs, 97, y),
        KBFIELD(R, samplerate, 98, y),
        KBFIELD(R, videoinfo, 99, t),
        KBFIELD(R, videoserver, 103, t),
        KBFIELD(R, videoport, 107, w),
        KBFIELD(R, mapids, 109, t),
        KBFIELD(R, mapprofiles, 113, t),
        KBFIELD(R, maporg, 117, c),
    });
}

// Packed the same way, from valid at 0 to the single byte of ignstatus at 54, which gives 55.
TKBTypeInfo makesnappositiontype()
{
    using R = asnapshotpositionrecord;
    const TKBTypeInfo* w = plain<std::uint16_t>();
    const TKBTypeInfo* c = plain<std::uint32_t>();
    const TKBTypeInfo* d = plain<double>();
    return kbtypes::record<R>("asnapshotpositionrecord", 55, {
        KBFIELD(R, valid, 0, plain<bool>()),
        KBFIELD(R, reqid, 1, w),
        KBFIELD(R, dateid, 3, c),
        KBFIELD(R, avchannel, 7, plain<std::uint8_t>()),
        KBFIELD(R, speed, 8, w),
        KBFIELD(R, longitude, 10, d),
        KBFIELD(R, latitude, 18, d),
        KBFIELD(R, heading, 26, w),
        KBFIELD(R, odo, 28, c),
        KBFIELD(R, hourmeter, 32, c),
        KBFIELD(R, gleftright, 36, w),
        KBFIELD(R, gfrontback, 38, w),
        KBFIELD(R, gtopbottom, 40, w),
        KBFIELD(R, status, 42, kbtypes::text()),
        KBFIELD(R, statusbyte, 46, plain<std::uint64_t>()),
        KBFIELD(R, ignstatus, 54, plain<std::uint8_t>()),
    });
}

// A record from its streamed text form; the empty record when the text holds
// no version-1 stream.
template <typename T>
T textrecord(const QString& text, const TKBTypeInfo& type)
{
    T rec;
    if (text.isEmpty())
        return rec;
    // A failed read may already have filled part of rec, so a fresh record is returned in its
    // place.
    if (!TKBDynamic::fromBytes(vo::codepage::toBytes(text), rec, type, kbdefaultversion))
        return T{};
    return rec;
}

// ---------------------------------------------------------------- status pairs

// Calls f(code) for each hexadecimal pair from the first character; other
// pairs and an odd last character are passed over. f returns false to stop.
template <typename F>
void eachcode(const QString& text, F f)
{
    // The step stays at two characters even after a bad pair, so later codes keep their alignment.
    // "01ZZ05" calls f with 1 at position 0 and with 5 at position 4.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const QString pair = text.mid(i, 2);
        // Without this test a pair that is not hexadecimal would convert to 0 and look like a real
        // code.
        if (!ishexadecimal(pair))
            continue;
        if (!f(static_cast<std::uint8_t>(pair.toUInt(nullptr, 16)), i))
            return;
    }
}

// Stops at the first match, so found holds the result of the last code looked at.
bool hascode(const QString& text, std::uint8_t code)
{
    bool found = false;
    eachcode(text, [&](std::uint8_t c, qsizetype) {
        found = c == code;
        return !found;
    });
    return found;
}

// Codes 1 to 5 are the driving states. As mapstatusof uses them, they are ignition on, ignition
// off, moving, idle and stationary.
bool isdrivingstate(std::uint8_t c) { return c >= 1 && c <= 5; }

// Two digits with a leading zero, as status texts need: 5 gives "05" and 47 gives "2F".
QString hex2(std::uint8_t v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

// ---------------------------------------------------------------- JSON helpers

using ojson = nlohmann::ordered_json;

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Does not return, which lets the switch statements below end in it without a value.
[[noreturn]] void wrongtype(const char* key)
{
    throw std::runtime_error(std::string("Position JSON: \"") + key + "\" holds the wrong type");
}

// The keys of a position object, in the order their values are taken.
enum PosKey {
    // Each constant is the index both of its name in kPosKeyNames and of its value in
    // PositionSax::values. A new key must go to the same place in both lists, before kPosKeys,
    // which serves as the count.
    kDate, kLongitude, kLatitude, kSpeed, kHeading, kAltitude, kValidodo, kOdometer, kValidhours,
    kHourmeter, kFuellevel, kFueltank1, kFueltank2, kFueltank3, kGleftright, kGfrontback, kGtopbottom,
    kAccuracy, kCameraimage, kStatusbytes, kStatuslink, kAddnos, kPosdescription, kGhosttrack, kPosKeys
};
// The names come from literals, so data() ends in a zero character and can be passed on as a plain
// C string.
constexpr std::array<std::string_view, kPosKeys> kPosKeyNames = {
    "date", "longitude", "latitude", "speed", "heading", "altitude", "validodo", "odometer", "validhours",
    "hourmeter", "fuellevel", "fueltank1", "fueltank2", "fueltank3", "gleftright", "gfrontback", "gtopbottom",
    "accuracy", "cameraimage", "statusbytes", "statuslink", "addnos", "posdescription", "ghosttrack"};

// The last value a known key of the top object was given (a later duplicate wins).
struct JValue {
    // Tells which of the members below holds the value. After a duplicate key the others may still
    // carry older contents and must not be read.
    enum Kind : std::uint8_t { Missing, Null, Integer, Unsigned, Float, Boolean, String, Structure } kind = Missing;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    bool b = false;
    std::string s;
};

// Reads a flat position object straight into one value per known key; unknown
// keys and everything nested are passed over. The parser, and so its errors, are
// the library's own.
struct PositionSax : nlohmann::json_sax<nlohmann::json> {
    std::array<JValue, kPosKeys> values;
    // 0 outside everything, 1 directly inside the top structure, more when nested.
    int depth = 0;
    // Stays false for an array or a bare value at the top, which extractpositionrecord then
    // refuses.
    bool topobject = false;
    JValue* current = nullptr;   // the known key whose value comes next

    // Hands out the waiting slot once and clears it, so one key receives one value. At any depth
    // but 1 it returns null and the value is dropped.
    JValue* at(int d)
    {
        // Only a value directly in the top object counts; a structure counts as a whole.
        if (d != 1)
            return nullptr;
        JValue* v = current;
        current = nullptr;
        return v;
    }
    bool null() override
    {
        if (JValue* v = at(depth))
            v->kind = JValue::Null;
        return true;
    }
    bool boolean(bool val) override
    {
        if (JValue* v = at(depth)) {
            v->kind = JValue::Boolean;
            v->b = val;
        }
        return true;
    }
    // The library's parser reports negative whole numbers here and the others through
    // number_unsigned, so both have to be handled for one field.
    bool number_integer(number_integer_t val) override
    {
        if (JValue* v = at(depth)) {
            v->kind = JValue::Integer;
            v->i = val;
        }
        return true;
    }
    bool number_unsigned(number_unsigned_t val) override
    {
        if (JValue* v = at(depth)) {
            v->kind = JValue::Unsigned;
            v->u = val;
        }
        return true;
    }
    bool number_float(number_float_t val, const string_t&) override
    {
        if (JValue* v = at(depth)) {
            v->kind = JValue::Float;
            v->d = val;
        }
        return true;
    }
    bool string(string_t& val) override
    {
        if (JValue* v = at(depth)) {
            v->kind = JValue::String;
            v->s = val;
        }
        return true;
    }
    // Binary values do not occur in JSON text; the base class merely demands the method.
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        // An object under a known key is marked as a structure before the depth rises. Its
        // contents then arrive at depth 2 or more and are ignored, and the typed readers refuse
        // the mark.
        if (depth == 0)
            topobject = true;
        else if (JValue* v = at(depth))
            v->kind = JValue::Structure;
        ++depth;
        return true;
    }
    bool key(string_t& val) override
    {
        // Cleared first, so the value of an unknown key cannot land in the slot of an earlier one.
        current = nullptr;
        if (depth != 1)
            return true;
        for (int k = 0; k < kPosKeys; ++k)
            if (kPosKeyNames[k] == val) {
                // A repeated key gets the same slot again, which is how the last value wins.
                current = &values[k];
                break;
            }
        return true;
    }
    bool end_object() override
    {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (JValue* v = at(depth))
            v->kind = JValue::Structure;
        ++depth;
        return true;
    }
    bool end_array() override
    {
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) override
    {
        // Raising here means the caller need not look at the result of sax_parse: a normal return
        // is a complete parse.
        throw std::runtime_error(std::string("Position JSON: ") + ex.what());
    }

    const JValue& operator[](PosKey k) const { return values[k]; }
};

// A number: missing gives 0, a fraction is rounded half to even.
std::int64_t jnumber(const JValue& v, PosKey key)
{
    // Null counts as missing. A number given as text, such as "5", is refused, unlike a fraction,
    // where 2.5 gives 2 and 3.5 gives 4.
    switch (v.kind) {
    case JValue::Missing:
    case JValue::Null:
        return 0;
    case JValue::Integer:
        return v.i;
    case JValue::Unsigned:
        return static_cast<std::int64_t>(v.u);
    case JValue::Float: {
        const double r = std::nearbyint(v.d);
        // The bound lies just below the largest 64-bit signed value, about 9.22e18, beyond which
        // the conversion would be undefined.
        if (!std::isfinite(r) || std::fabs(r) > 9.2e18)
            wrongtype(kPosKeyNames[key].data());
        return static_cast<std::int64_t>(r);
    }
    default:
        wrongtype(kPosKeyNames[key].data());
    }
}

// Whole numbers are accepted too, since a coordinate such as 18 may be written without a decimal
// point.
double jdouble(const JValue& v, PosKey key)
{
    switch (v.kind) {
    case JValue::Missing:
    case JValue::Null:
        return 0;
    case JValue::Integer:
        return static_cast<double>(v.i);
    case JValue::Unsigned:
        return static_cast<double>(v.u);
    case JValue::Float:
        return v.d;
    default:
        wrongtype(kPosKeyNames[key].data());
    }
}

bool jbool(const JValue& v, PosKey key)
{
    if (v.kind == JValue::Missing || v.kind == JValue::Null)
        return false;
    // The numbers 0 and 1 do not pass for false and true.
    if (v.kind != JValue::Boolean)
        wrongtype(kPosKeyNames[key].data());
    return v.b;
}

QString jstring(const JValue& v, PosKey key)
{
    if (v.kind == JValue::Missing || v.kind == JValue::Null)
        return QString();
    if (v.kind != JValue::String)
        wrongtype(kPosKeyNames[key].data());
    return QString::fromStdString(v.s);
}

// Without a procedure the error is dropped, and the caller of the failing function sees just its
// fallback result.
void reporterror(const athreaderrorwrite& proc, const QString& text, const std::exception& e)
{
    if (proc)
        proc(text, e);
}

} // namespace

const TKBTypeInfo& apositionrecord_type()
{
    // Built at the first call and shared from then on; C++ guarantees that simultaneous first
    // calls build it once.
    static const TKBTypeInfo info = makepositiontype();
    return info;
}

const TKBTypeInfo& auipositionrecord_type()
{
    static const TKBTypeInfo info = makeuipositiontype();
    return info;
}

const TKBTypeInfo& asnapshotpositionrecord_type()
{
    static const TKBTypeInfo info = makesnappositiontype();
    return info;
}

// ---------------------------------------------------------------- position JSON

QString buildpositionstring(const apositionrecord& rec)
{
    // The ordered type writes the keys in the order they are assigned below. The fields valid and
    // statusbits are not written, so they do not survive a trip through this text.
    ojson j;
    j["date"] = date2int(rec.date);
    j["longitude"] = rec.longitude;
    j["latitude"] = rec.latitude;
    j["speed"] = rec.speed;
    // Drops the top bit and keeps the lower fifteen: 0x805A is written as 90.
    j["heading"] = rec.heading & 0x7FFF;
    j["altitude"] = rec.altitude;
    j["validodo"] = rec.validodo;
    j["odometer"] = rec.odometer;
    j["validhours"] = rec.validhours;
    j["hourmeter"] = rec.hourmeter;
    j["fuellevel"] = rec.fuellevel;
    j["fueltank1"] = rec.fueltank1;
    j["fueltank2"] = rec.fueltank2;
    j["fueltank3"] = rec.fueltank3;
    j["gleftright"] = rec.gleftright;
    j["gfrontback"] = rec.gfrontback;
    j["gtopbottom"] = rec.gtopbottom;
    j["accuracy"] = rec.accuracy;
    j["cameraimage"] = rec.cameraimage;
    j["statusbytes"] = utf8(rec.statusbytes);
    // This and the next three texts are escaped here and unescaped by extractpositionrecord;
    // statusbytes goes through plainly on both sides. A change on one side needs the same on the
    // other.
    j["statuslink"] = utf8(SQLstrip(rec.statuslink));
    j["addnos"] = utf8(SQLstrip(rec.addnos));
    j["posdescription"] = utf8(SQLstrip(rec.posdescription));
    j["ghosttrack"] = utf8(SQLstrip(rec.ghosttrack));
    // Gives one compact line with other than ASCII characters kept as UTF-8. The replace handler
    // substitutes invalid bytes where the default would raise.
    return QString::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

apositionrecord extractpositionrecord(const QString& text)
{
    apositionrecord rec;
    // These starting values last only for an empty text. Once JSON is read each of them is
    // overwritten, so a missing "fuellevel" gives 0 and not 255.
    rec.date = int2date(0);
    rec.fuellevel = 255;
    rec.fueltank1 = rec.fueltank2 = rec.fueltank3 = 32768;
    if (empty(text))
        return rec;

    PositionSax j;
    // Held in a variable because the parser reads straight from this buffer.
    const QByteArray bytes = text.toUtf8();
    nlohmann::json::sax_parse(bytes.constData(), bytes.constData() + bytes.size(), &j);
    if (!j.topobject)
        throw std::runtime_error("Position JSON: not an object");

    // Values are fetched in key order, so with several wrong types the exception names the first
    // in that order. The casts keep just the low bits: a speed of 70000 would become 4464 in its
    // 16-bit field.
    rec.date = int2date(static_cast<std::uint32_t>(jnumber(j[kDate], kDate)));
    rec.longitude = jdouble(j[kLongitude], kLongitude);
    rec.latitude = jdouble(j[kLatitude], kLatitude);
    rec.speed = static_cast<std::uint16_t>(jnumber(j[kSpeed], kSpeed));
    rec.heading = static_cast<std::uint16_t>(jnumber(j[kHeading], kHeading));
    rec.altitude = static_cast<std::uint16_t>(jnumber(j[kAltitude], kAltitude));
    rec.validodo = jbool(j[kValidodo], kValidodo);
    rec.odometer = static_cast<std::uint32_t>(jnumber(j[kOdometer], kOdometer));
    rec.validhours = jbool(j[kValidhours], kValidhours);
    rec.hourmeter = static_cast<std::uint32_t>(jnumber(j[kHourmeter], kHourmeter));
    rec.fuellevel = static_cast<std::uint8_t>(jnumber(j[kFuellevel], kFuellevel));
    rec.fueltank1 = static_cast<std::uint16_t>(jnumber(j[kFueltank1], kFueltank1));
    rec.fueltank2 = static_cast<std::uint16_t>(jnumber(j[kFueltank2], kFueltank2));
    rec.fueltank3 = static_cast<std::uint16_t>(jnumber(j[kFueltank3], kFueltank3));
    rec.gleftright = static_cast<std::uint16_t>(jnumber(j[kGleftright], kGleftright));
    rec.gfrontback = static_cast<std::uint16_t>(jnumber(j[kGfrontback], kGfrontback));
    rec.gtopbottom = static_cast<std::uint16_t>(jnumber(j[kGtopbottom], kGtopbottom));
    rec.accuracy = static_cast<std::int32_t>(jnumber(j[kAccuracy], kAccuracy));
    rec.cameraimage = jbool(j[kCameraimage], kCameraimage);
    rec.statusbytes = jstring(j[kStatusbytes], kStatusbytes);
    rec.statuslink = SQLUnstrip(jstring(j[kStatuslink], kStatuslink));
    rec.addnos = SQLUnstrip(jstring(j[kAddnos], kAddnos));
    rec.posdescription = SQLUnstrip(jstring(j[kPosdescription], kPosdescription));
    rec.ghosttrack = SQLUnstrip(jstring(j[kGhosttrack], kGhosttrack));
    // Restores a closing ">" missing at the end, so "<a>1</a" becomes "<a>1</a>". An empty text
    // stays empty.
    if (!empty(rec.addnos) && !rec.addnos.endsWith(QLatin1Char('>')))
        rec.addnos += QLatin1Char('>');
    // Comes last, after all steps that can raise, so a record marked valid has been read in full.
    rec.valid = true;
    return rec;
}

// ---------------------------------------------------------------- streamed text form

QString posrecord2str(const auipositionrecord& rec, const athreaderrorwrite& errorproc)
{
    // A failure is reported through errorproc and shows to the caller as an empty text, which
    // str2posrecord turns back into an empty record.
    try {
        return vo::codepage::toText(TKBDynamic::toBytes(rec, auipositionrecord_type()));
    } catch (const std::exception& e) {
        reporterror(errorproc, QStringLiteral("Gen3Func posrecord2str : ") + QString::fromUtf8(e.what()), e);
    }
    return QString();
}

auipositionrecord str2posrecord(const QString& text)
{
    return textrecord<auipositionrecord>(text, auipositionrecord_type());
}

asnapshotpositionrecord txt2snapposition(const QString& text)
{
    return textrecord<asnapshotpositionrecord>(text, asnapshotpositionrecord_type());
}

auipositionrecord posrecord2uiposrecord(std::uint32_t assetid, const apositionrecord& rec, const QString& status,
                                        const athreaderrorwrite& errorproc)
{
    auipositionrecord r;
    try {
        // Stays false until the whole record is copied; after a caught failure the caller gets a
        // partly filled record with posvalid still false.
        r.posvalid = false;
        r.assetid = assetid;
        r.posrecordvalid = true;
        r.pospopulated = true;
        r.posdate = date2int(rec.date);
        r.validodo = rec.validodo;
        r.odo = rec.odometer;
        r.validhour = rec.validhours;
        r.hourmeter = rec.hourmeter;
        r.speed = rec.speed;
        // Copied with its top bit, which buildpositionstring would mask off.
        r.heading = rec.heading;
        r.altitude = rec.altitude;
        r.longitude = rec.longitude;
        r.latitude = rec.latitude;
        // The one source value fills both fuel fields.
        r.fuel = rec.fuellevel;
        r.fuellevel = rec.fuellevel;
        r.fueltank1 = rec.fueltank1;
        r.fueltank2 = rec.fueltank2;
        r.fueltank3 = rec.fueltank3;
        r.gleftright = rec.gleftright;
        r.gfrontback = rec.gfrontback;
        r.gtopbottom = rec.gtopbottom;
        // The sign is lost in the cast: -1 arrives as 4294967295.
        r.accuracy = static_cast<std::uint32_t>(rec.accuracy);
        r.cameraimage = rec.cameraimage;
        // Taken from the parameter; the codes in rec.statusbytes are not looked at here. Fields
        // without a source, such as driver or connected, keep their defaults.
        r.status = status;
        r.posdesc = rec.posdescription;
        r.ghosttrack = rec.ghosttrack;
        r.posvalid = true;
    } catch (const std::exception& e) {
        reporterror(errorproc, QStringLiteral("Gen3Func posrecord2uiposrecord : ") + QString::fromUtf8(e.what()), e);
    }
    return r;
}

QString sortfieldstructures(const QString& text)
{
    QStringList elements;
    expandxml(text, elements, 0, true);
    // Text in which no elements are found goes back unchanged.
    if (elements.isEmpty())
        return text;
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(elements.size());
    for (const QString& element : elements)
        keyed.emplace_back(tokenvalue(getxmltag(element, 1, false), QStringLiteral(","), 1), element);
    // Ignores case and keeps equal keys in their original order: keys "b", "A", "a" come out as
    // "A", "a", "b".
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    QString result;
    for (const auto& k : keyed)
        result += k.second;
    return result;
}

// ---------------------------------------------------------------- status texts

astatusresultrecord extractstatusvalues(const QString& text, const std::vector<zqstatusrecord>& table,
                                        const std::vector<zqstatusrecord>& /*usertable*/, bool allindescription,
                                        bool skipwarnings, bool commaspace)
{
    astatusresultrecord result;
    try {
        const QString trimmed = RTrim(text);
        if (empty(trimmed))
            return result;
        std::vector<astatussortrecord> found;
        eachcode(trimmed, [&](std::uint8_t c, qsizetype) {
            // Code 0 and codes beyond the table are left out, so the lookups below stay in range.
            if (c >= 1 && c < table.size())
                found.push_back(astatussortrecord{table[c].priority, c});
            return true;
        });
        // The lowest priority number comes first and becomes the active status; equal priorities
        // keep the order of the text. With codes 3 and 10 at priorities 5 and 2, code 10 is the
        // active one.
        std::stable_sort(found.begin(), found.end(),
                         [](const astatussortrecord& a, const astatussortrecord& b) { return a.priority < b.priority; });
        const QString separator = commaspace ? QStringLiteral(", ") : QStringLiteral(",");
        for (std::size_t i = 0; i < found.size(); ++i) {
            const std::uint8_t c = found[i].statusid;
            if (skipwarnings && c >= 38 && c <= 48)
                continue;
            const zqstatusrecord& entry = table[c];
            // The active status is normally left out of the description, as it has its own field;
            // allindescription puts it in both.
            if (allindescription || i > 0)
                result.description = tokenadd(result.description, entry.description, separator);
            if (i == 0) {
                result.activestatus = entry.description;
                result.activecode = c;
                result.activecolour = entry.colour;
            }
        }
        result.valid = true;
    } catch (...) {
        result.valid = false;
    }
    return result;
}

// The first driving state in the text decides and later ones are ignored: "0A0403" gives 4. The
// result 0 means the text holds none.
std::uint8_t getdrivingstatus(const QString& text)
{
    std::uint8_t state = 0;
    eachcode(text, [&](std::uint8_t c, qsizetype) {
        if (isdrivingstate(c))
            state = c;
        return state == 0;
    });
    return state;
}

QString removewarningstatus(const QString& text)
{
    QString result;
    eachcode(text, [&](std::uint8_t c, qsizetype i) {
        // Drops 46 to 48, written 2E, 2F and 30: "012E05" becomes "0105". As the text is rebuilt
        // from the pairs that eachcode passes on, unreadable pairs and an odd last character
        // disappear as well.
        if (c < 46 || c > 48)
            result += text.mid(i, 2);
        return true;
    });
    return result;
}

// Corrects the driving state in newstatus using the one before it. Without an earlier state there
// is nothing to compare with, and newstatus is returned as it is.
QString modifydrivingstatus(const QString& previous, const QString& newstatus, std::uint32_t moving)
{
    try {
        const std::uint8_t x = getdrivingstatus(previous);
        if (x == 0)
            return newstatus;
        std::uint8_t c = 0;
        qsizetype p = -1;
        eachcode(newstatus, [&](std::uint8_t code, qsizetype i) {
            if (!isdrivingstate(code))
                return true;
            c = code;
            p = i;
            return false;
        });
        // A new text without a driving state is treated as ignition off.
        if (p < 0)
            c = 2;
        // States 1, 3 and 4 count as ignition on, 2 and 5 as off. On to on gives 3 or 4 depending
        // on moving, on to off gives 2, off to on gives 1, and off to off gives 5.
        const bool wason = x == 1 || x == 3 || x == 4;
        const bool reportedon = c == 1 || c == 3 || c == 4;
        std::uint8_t d;
        if (wason)
            d = reportedon ? (moving > 0 ? 3 : 4) : 2;
        else
            d = reportedon ? 1 : 5;
        // With no pair to replace, the state goes in front: previous "02" and new "0A" give
        // "050A".
        if (p < 0)
            return hex2(d) + newstatus;
        if (d != c) {
            QString result = newstatus;
            // Overwrites that one pair and leaves the rest alone: previous "03", new "0A01" and
            // moving 0 give "0A04".
            result.replace(p, 2, hex2(d));
            return result;
        }
    } catch (...) {
    }
    return newstatus;
}

bool CheckforGPSUnlock(const QString& text)
{
    return hascode(text, st_gpsunlock);
}

bool GPSIsUnlocked(std::uint64_t statusbits)
{
    // Reads the state from the bit field, where a set bit means unlocked; CheckforGPSUnlock looks
    // for a code in the status text instead.
    return (statusbits >> sbgps) & 1;
}

bool CheckforStatus(const QString& text, const std::vector<std::uint8_t>& codes)
{
    // One match is enough, and an empty list of codes gives false.
    bool found = false;
    eachcode(text, [&](std::uint8_t c, qsizetype) {
        found = std::find(codes.begin(), codes.end(), c) != codes.end();
        return !found;
    });
    return found;
}

bool CheckForaStatus(const QString& text, const std::vector<std::uint8_t>& codes)
{
    return CheckforStatus(text, codes);
}

namespace {

// Symbol and id are chosen together, so the two public functions below follow the same rules.
struct mapstatus
{
    aassetstatusclass symbol;
    std::uint8_t id;
};

mapstatus mapstatusof(const QString& text, std::uint32_t lastreport)
{
    if (empty(text))
        return {ascunknown, 0};
    const TDateTime now = GMTNow();
    // Stays 0 for a report time of 0 or one not earlier than now, so such a report counts as
    // fresh.
    std::int64_t age = 0;
    if (lastreport != 0 && lastreport < date2int(now)) {
        const TDateTime report = int2date(lastreport);
        // More than seven calendar days apart is taken as fully expired without counting minutes;
        // 10080 is 7 * 24 * 60.
        if (std::trunc(now) - std::trunc(report) > 7)
            age = 10080;
        else
            age = zqminutesbetween(now, report);
    }
    // Two limits: one day (1440 minutes) for panic and states 1, 3 and 4, seven days for states 2
    // and 5. A report 25 hours old is 1500 minutes, so a moving unit shows as expired while a
    // stationary one still shows as stopped.
    const bool a = age >= 1440;
    const bool w = age >= 10080;
    const bool gps = CheckforGPSUnlock(text);
    // Tested before the driving state, so a panic code outranks it wherever it stands in the text.
    if (hascode(text, st_panic))
        return a ? mapstatus{ascexpired, st_expired} : mapstatus{ascsos, st_panic};
    switch (getdrivingstatus(text)) {
    case 1:
        return a ? mapstatus{ascexpired, st_expired} : mapstatus{ascignition, st_igon};
    case 2:
        return w ? mapstatus{ascexpired, st_expired} : mapstatus{ascignition, st_igoff};
    case 3:
        if (a)
            return {ascexpired, st_expired};
        // A lost GPS fix replaces the symbol for moving and idle alone, and expiry has already
        // been ruled out.
        return gps ? mapstatus{ascgpsunlock, st_gpsunlock} : mapstatus{ascmoving, st_moving};
    case 4:
        if (a)
            return {ascexpired, st_expired};
        return gps ? mapstatus{ascgpsunlock, st_gpsunlock} : mapstatus{ascidle, st_idle};
    case 5:
        return w ? mapstatus{ascexpired, st_expired} : mapstatus{ascstopped, st_stationary};
    default:
        return {ascunknown, 0};
    }
}

} // namespace

aassetstatusclass getmapstatussymbol(const QString& text, std::uint32_t lastreport)
{
    try {
        return mapstatusof(text, lastreport).symbol;
    } catch (...) {
        return ascunknown;
    }
}

std::uint8_t getmapstatusid(const QString& text, std::uint32_t lastreport)
{
    try {
        return mapstatusof(text, lastreport).id;
    } catch (...) {
        return 0;
    }
}

std::int32_t GetTimeExpiredColor(TDateTime now, TDateTime report, bool alternative)
{
    // The lowest byte is red and the third is blue, so 0x0000FF is red and not blue.
    constexpr std::int32_t red = 0x0000FF, yellow = 0x00FFFF, blue = 0xFF0000, green = 0x00FF00;
    // The named colours of the alternative set.
    constexpr std::int32_t redbaron = 0x0033FF, palegreen = 0xCCFFCC, paleyellow = 0xCCFFFF, skyblue = 0xF0CAA6;
    try {
        std::int32_t c = green;
        // A report dated after now skips the steps below and stays green.
        if (report <= now) {
            const std::int64_t seconds = zqsecondsbetween(now, report);
            // Checked from the longest age down: one day gives red, one hour yellow, one minute
            // blue. An age of 7200 seconds gives yellow.
            if (seconds >= 86400)
                c = red;
            else if (seconds >= 3600)
                c = yellow;
            else if (seconds >= 60)
                c = blue;
        }
        // Swaps each colour for its counterpart, so the age limits are the same in both sets.
        if (alternative) {
            switch (c) {
            case red: return redbaron;
            case yellow: return paleyellow;
            case blue: return skyblue;
            default: return palegreen;
            }
        }
        return c;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("GetTimeExpiredColor : ") + e.what());
    }
}

// An id that is not numeric or not nine characters long raises, so callers must be ready for an
// exception as well as for false. The sixth character decides: "123456789" gives true.
bool isR7410VelmoraMDVR_serial(const QString& unitid)
{
    if (!isnumeric(unitid))
        throw std::runtime_error("isR7410VelmoraMDVR_serial Unit ID is not numeric");
    if (unitid.size() != 9)
        throw std::runtime_error("isR7410VelmoraMDVR_serial Unit ID is incorrect length");
    return unitid.at(5) == QLatin1Char('6');
}
