/*
 * Turns the numbers of the shared vocabulary into text and back. The label functions share one
 * bounds-checked table lookup, and buildusertypexml fills its drop-down list from those labels.
 * Message ids travel as two hexadecimal digits, written by packmsgid and read by trymsgid, on
 * which the throwing unpackmsgid rests. Status codes and headings become image indexes. The pass
 * text is the only state that can change, and a mutex guards it.
 */
#include "foundation/universal.h"

#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"

#include <mutex>

namespace {

// The table arrives as a bare pointer, so the caller must pass its true element count; a number
// below 0 or past the end gives "Unknown".
QString labelOf(const char* const* table, int count, int value)
{
    if (value < 0 || value >= count)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(table[value]);
}

} // namespace

QString packmsgid(std::uint32_t id)
{
    // Two is a minimum width, not a limit: 4 gives "04" and 31 gives "1F", but 256 gives "100", of
    // which unpackmsgid would read just "10".
    return QStringLiteral("%1").arg(id, 2, 16, QLatin1Char('0')).toUpper();
}

bool trymsgid(const QString& text, std::uint32_t& id)
{
    // Exactly the first two characters, each a hexadecimal digit: no sign, no blank
    // (a number reader would take " 4" or "+4" as 4). A text of one character is
    // that one digit.
    const QString digits = text.left(2);
    if (digits.isEmpty())
        return false;
    std::uint32_t v = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int d = -1;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        if (d < 0)
            return false;
        v = v * 16 + std::uint32_t(d);
    }
    // Stored only once every digit has passed, so a failed read leaves the caller's id as it was.
    // "1f" gives 1 * 16 + 15 = 31.
    id = v;
    return true;
}

std::uint32_t unpackmsgid(const QString& text)
{
    std::uint32_t id = 0;
    if (!trymsgid(text, id))
        throw EConvertError(
            QStringLiteral("'$%1' is not a valid integer value").arg(text.left(2)).toStdString());
    return id;
}

QString getunitlabel(int devicetype)
{
    // The position in the table is the adevicetype number, so a new unit type needs its label at
    // the same place.
    static const char* const labels[] = {
        "Unknown",         "Velmora Plus", "Velmora",     "KorVellane",     "Lum404",          "RK60",
        "SMS Location",    "Unknown",      "DORaz Video", "Hongdian Video", "Korvellane Plus", "VelmoraMDVR",
        "Velmora Tracker", "VelmoraR7410"};
    return labelOf(labels, int(std::size(labels)), devicetype);
}

QString getcommsnotypelabel(int commsnotype)
{
    static const char* const labels[] = {"Internet", "GSM Simm",    "GSM SMS", "GSM Data",
                                         "Simm",     "Iridium",     "LUM404",  "Email",
                                         "Radio",    "DORaz Video", "Unknown"};
    return labelOf(labels, int(std::size(labels)), commsnotype);
}

QString getusertypelabel(int usertype)
{
    static const char* const labels[] = {"Site User",        "Asset Manager",    "Incident Manager",
                                         "Incident Cluster", "Gen 2 Connection", "Web User",
                                         "Latitude Service", "Video Server",     "Technician",
                                         "GSM Modem",        "SMS Gateway"};
    return labelOf(labels, int(std::size(labels)), usertype);
}

QString getvisualprofilelabel(int visualprofile)
{
    static const char* const labels[] = {"Asset Management", "Asset Management Cluster",
                                         "Incident Management"};
    return labelOf(labels, int(std::size(labels)), visualprofile);
}

QString getapplicationlabel(std::uint32_t applicationid)
{
    switch (applicationid) {
    case 1280:
        return QStringLiteral("Video Server");
    case 1281:
        return QStringLiteral("GSM Modem");
    case 8194:
        return QStringLiteral("Gen4 Control");
    case 8195:
        return QStringLiteral("Android App");
    default:
        // The number is padded to four digits and upper-cased before it enters the text: 255 gives
        // "Unknown [00FF]".
        return QStringLiteral("Unknown [%1]")
            .arg(QStringLiteral("%1").arg(applicationid, 4, 16, QLatin1Char('0')).toUpper());
    }
}

QString buildusertypexml(bool includesite, const QList<ausertype>& leaveout)
{
    QString out;
    QString values;
    for (int i = includesite ? utsite : utassetmanager; i <= utsmsgateway; ++i) {
        if (leaveout.contains(ausertype(i)))
            continue;
        // The number names the element (D1 for utassetmanager) and also joins the value list, so
        // both keep the same order and skip the same types.
        out = addxmltag(out, QStringLiteral("D") + QString::number(i), getusertypelabel(i));
        values = tokenadd(values, QString::number(i), QStringLiteral(";"));
    }
    return addxmltag(out, QStringLiteral("*DROPVALUES*"), values);
}

QString buildvisualprofilexml()
{
    return addxmltag(QString(), QStringLiteral("D0"), getvisualprofilelabel(vpasset));
}

QString loadfunctionstring(bool isempty)
{
    if (isempty)
        return QStringLiteral("[]");
    // The names stand in the order of the auserfunction bit numbers, from Administration at 0 to
    // Show Warning LED at 14; a change to one order must be made in the other.
    return QStringLiteral("[Administration,Asset Management,Org Level Functions,POI and AOI Editing,"
                          "Alarm Monitoring,Asset Function Control,Asset Value Change,Asset Setup View,"
                          "Asset Setup Change,Drive Management,SMS ID Requests,Send SMS Messages,"
                          "Block Live Video,Block Replay Video,Show Warning LED]");
}

// Image numbers are a numbering of their own: st_gpsunlock is code 6 but image 3, st_expired is 99
// but image 10.
int getSTDstatusimageindex(std::uint16_t statuscode)
{
    switch (statuscode) {
    case st_igon:
        return 1;
    case st_igoff:
        return 2;
    case st_idle:
        return 4;
    case st_stationary:
        return 5;
    case st_gpsunlock:
        return 3;
    case st_panic:
        return 6;
    case st_expired:
        return 10;
    default:
        return 0;
    }
}

int getmovingstatusimageindex(std::uint16_t heading)
{
    // One image per 5 degrees, rounded to the nearest: 12 gives 2, 13 gives 3, 357 gives 71.
    // Without this test 358 would round up to 72 instead of wrapping to north.
    if (heading > 357 || heading < 3)
        return 0;
    return heading / 5 + (heading % 5 > 2 ? 1 : 0);
}

zqstoppageoptions defaultstoppageoptions()
{
    zqstoppageoptions o;
    o.stopign = true;
    o.stopduration = true;
    o.stoppoi = true;
    o.timeatlocation = 180;
    o.areasize = 10;
    return o;
}

namespace {

// The installation default of the pass text, put together at run time from
// its pieces. Client and service must hold the same value; an installation
// that uses another one sets it through the options.
QString defaultUniversalPwd()
{
    static const char* const pieces[9] = {"vX", "7q", "Lm", "e2", "Rk", "9w", "Tz", "4b", "Hn"};
    QString pwd;
    for (const char* p : pieces)
        pwd += QString::fromLatin1(p);
    return pwd;
}

std::mutex& pwdLock()
{
    static std::mutex m;
    return m;
}

// Callers must hold pwdLock for as long as they use the returned reference.
QString& pwdValue()
{
    static QString value = defaultUniversalPwd();
    return value;
}

} // namespace

QString universalpwd()
{
    std::lock_guard<std::mutex> lock(pwdLock());
    // The copy is made before the lock is released, so a later setuniversalpwd cannot alter it.
    return pwdValue();
}

void setuniversalpwd(const QString& pwd)
{
    std::lock_guard<std::mutex> lock(pwdLock());
    pwdValue() = pwd;
}
