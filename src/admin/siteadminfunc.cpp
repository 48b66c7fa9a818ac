/*
 * Decodes and verifies the stored user attribute string, converts function sets between bits and
 * bracketed text, builds administration request messages, and works out which popup menu entries
 * apply to a row. An attribute check runs from decodeuseratt through checkuseratt to a refusal
 * text from userattrefusal. Function sets rely on one ordered name list, where a name's position
 * is its bit number. Popup entries depend on the rights computed by popupfullrights together with
 * the kind and state of the focused row. The functions hold no state between calls; results come
 * from the arguments and the helpers they call.
 */
#include "admin/siteadminfunc.h"

#include "comms/zqsecurity.h"
#include "foundation/gsmmaths.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "shell/mainfrm.h"

#include <exception>

namespace {

bool ishex(const QString& text)
{
    // Empty text would otherwise pass the loop untested, so callers that accept an empty field
    // must test for that themselves.
    if (text.isEmpty())
        return false;
    // Characters outside ASCII are replaced by 'x', which is not a hex digit, so isxdigit is never
    // given a value beyond its valid range.
    for (QChar c : text)
        if (!isxdigit(c.unicode() < 128 ? int(c.unicode()) : 'x'))
            return false;
    return true;
}

} // namespace

QString levelcode(std::uint8_t level)
{
    // The codes run opposite to the level number: 0 gives "11", 2 gives "01", and anything above 2
    // shares "00".
    switch (level) {
    case 0: return QStringLiteral("11");
    case 1: return QStringLiteral("10");
    case 2: return QStringLiteral("01");
    default: return QStringLiteral("00");
    }
}

// Returns true once the checksum matches, even if individual fields are absent or malformed; those
// keep the defaults set at the start. Callers therefore still have to compare the contents, as
// checkuseratt does.
bool decodeuseratt(const QString& hex, auseratt& out)
{
    out = auseratt();
    try {
        QString text = hex2string(RTrim(hex));
        EncryptString(text);
        if (text.size() < 2)
            return false;
        // The last two characters are the checksum in hex, and it covers only the text before
        // them.
        const QString check = text.right(2);
        const QString body = text.left(text.size() - 2);
        bool ok = false;
        const uint crc = check.toUInt(&ok, 16);
        // The separate ishex test matters because toUInt in base 16 also takes forms such as "+5",
        // which are not two plain hex digits.
        if (!ok || !ishex(check) || crc != ZELTCRC(body))
            return false;
        // Splitting gives at least one field even for an empty body; its failed number conversion
        // then sets leveltype to -1.
        const QStringList fields = body.split(QChar(kuserattseparator));
        if (fields.size() >= 1) {
            bool n = false;
            const int t = fields[0].toInt(&n);
            out.leveltype = n ? t : -1;
        }
        // The limit of eight digits keeps the value within 32 bits, so it stays non-negative in
        // the signed 64-bit field.
        if (fields.size() >= 2 && ishex(fields[1]) && fields[1].size() <= 8)
            out.levelid = qint64(fields[1].toULongLong(nullptr, 16));
        if (fields.size() >= 3)
            out.password = fields[2];
        // Empty is allowed explicitly because ishex refuses it, and derivelogonrights is then
        // called with empty text.
        if (fields.size() >= 4 && (fields[3].isEmpty() || ishex(fields[3]))) {
            // One mapping of the level codes with the log-on's; the function
            // set is the bits as stored, without the log-on's extra grants.
            const alogonrights r = derivelogonrights(fields[3]);
            out.attributes = r.attributes;
            out.userlevel = r.userlevel;
            out.functionlevel = r.functionlevel;
            // Function flags start at the fifth attribute character. A '1' at index 6 gives i = 2
            // and sets bit value 4; a short attribute string leaves the remaining bits clear.
            for (int i = 0; i <= ufshowwarnings; ++i)
                if (out.attributes.size() > 4 + i && out.attributes.at(4 + i) == QLatin1Char('1'))
                    out.userfunctions |= std::uint16_t(1u << i);
        }
        return true;
    } catch (const std::exception&) {
        // An exception may arrive after some fields were filled, so the result is reset to avoid
        // handing back a partial decode.
        out = auseratt();
        return false;
    }
}

// The tests run from general to specific: readable at all, belonging to this row, then agreeing
// with the row's edit level. The first failure decides the result, and out stays filled for the
// last two kinds of refusal.
auserattcheck checkuseratt(const QString& hex, int rowleveltype, std::uint32_t rowlevelid, std::uint8_t editlevel,
                           auseratt& out)
{
    if (!decodeuseratt(hex, out))
        return uaccorrupted;
    // Both ids are compared as signed 64-bit values, so a row id above the signed 32-bit range
    // still compares correctly.
    if (out.leveltype != rowleveltype || out.levelid < 0 || out.levelid != qint64(rowlevelid))
        return uacinvalid;
    // The first two attribute characters hold the level code, so an editlevel of 1 requires them
    // to be "10".
    if (out.attributes.left(2) != levelcode(editlevel))
        return uaclevel;
    return uacok;
}

QString userattrefusal(auserattcheck check)
{
    // Any result without a message of its own, uacok included, yields a null string.
    switch (check) {
    case uaccorrupted: return QStringLiteral("Corrupted User Entry - Check with Administrator");
    case uacinvalid: return QStringLiteral("Invalid User Entry - Check with Administrator");
    case uaclevel: return QStringLiteral("System Level and user attribute do no match - Check with Adminitrator");
    default: return QString();
    }
}

QStringList userfunctionnames()
{
    const QString all = loadfunctionstring(false);
    // Drops the first and last characters, which enclose the list, before splitting at the commas.
    // The order must be kept, since functionsettext and functionsetbits use the index as the bit
    // number.
    return all.mid(1, all.size() - 2).split(QLatin1Char(','));
}

QString functionsettext(std::uint16_t functions)
{
    const QStringList names = userfunctionnames();
    QStringList on;
    // A value of 5 selects the first and third names; 0 gives "[]".
    for (int i = 0; i < names.size(); ++i)
        if (functions & (1u << i))
            on << names[i];
    return QLatin1Char('[') + on.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Reverses functionsettext, ignoring case. Names not in the list add no bit.
std::uint16_t functionsetbits(const QString& text)
{
    const QStringList names = userfunctionnames();
    std::uint16_t bits = 0;
    const QString inner = text.mid(1, text.size() - 2);
    for (const QString& name : inner.split(QLatin1Char(','))) {
        // "[]" splits into a single empty name and so gives 0. An empty name elsewhere ends the
        // reading there.
        if (name.isEmpty())
            break;
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                bits |= std::uint16_t(1u << i);
    }
    return bits;
}

QString packedfield(const QString& text)
{
    return QStringLiteral("*PACKED*") + packagemsg(text, true, false);
}

QString unpackedfield(const QString& text)
{
    // Text without the marker is returned unchanged, so plain and packed values can both be passed
    // in. The 8 below is the marker's length, and the flags match those in packedfield.
    if (!text.startsWith(QLatin1String("*PACKED*")))
        return text;
    return unpackagemsg(text.mid(8), true, false);
}

QString hexid(std::uint32_t id)
{
    // Pads to eight uppercase hex digits, so 255 becomes "000000FF".
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
}

QString packedids(const QStringList& values)
{
    return packedfield(buildxmlstr(values, QStringLiteral("IDS")));
}

// The id list is inserted as given, so it must already be packed, as packedids does.
QString deleterequest(const QString& dataid, const QString& packedidlist)
{
    QString m = addxmltag(packmsgid(ccdeletedata), QStringLiteral("DATAID"), dataid);
    return addxmltag(m, QStringLiteral("IDFLDS"), packedidlist);
}

QString softlockrequest(int objectkind, std::uint32_t id, int value)
{
    QString m = addxmltag(packmsgid(ccfuncrequest), QStringLiteral("DATAID"), QStringLiteral("SOFTLOCK"));
    // The three values carry no names of their own, so their order identifies them: kind, id, lock
    // value.
    return addxmltag(m, QStringLiteral("PACDATA"),
                     buildxmlstr({QString::number(objectkind), QString::number(id), QString::number(value)},
                                 QStringLiteral("I")));
}

QString logoffrequest(std::uint32_t userid, const QString& appid, const QString& machineid)
{
    QString m = addxmltag(packmsgid(ccfuncrequest), QStringLiteral("DATAID"), QStringLiteral("LOGOFFUSER"));
    return addxmltag(m, QStringLiteral("PACDATA"),
                     buildxmlstr({QString::number(userid), appid, machineid}, QStringLiteral("I")));
}

int softlockvalue(bool lock, bool ctrl)
{
    // Lock is bit 0 and ctrl is bit 1, so locking with ctrl gives 3 and unlocking with ctrl gives
    // 2.
    return (lock ? 1 : 0) + (ctrl ? 2 : 0);
}

QString stilllockednotice(int objectkind, bool unlock, int blocked)
{
    // Only an unlock that left something blocked produces a notice. A blocked value of 1 names the
    // System level, any other positive value the Agent level.
    if (!unlock || blocked <= 0)
        return QString();
    const QString word = objectkind == 2   ? QStringLiteral("Agent")
                         : objectkind == 3 ? QStringLiteral("User")
                                           : QStringLiteral("Organisation");
    return word + QStringLiteral(" is still locked on a ")
           + (blocked == 1 ? QStringLiteral("System") : QStringLiteral("Agent")) + QStringLiteral(" level");
}

QString getencoded(const QString& text)
{
    return QString::fromLatin1(vo::codepage::toBytes(text).toBase64());
}

QString userapikey(std::uint32_t userid, const QString& mastercode)
{
    // The id is encrypted as decimal text under the master code, and the first four characters of
    // the result are dropped before encoding.
    const QString encrypted = zqLockboxEncrypt(QString::number(userid), mastercode);
    return blockstring(getencoded(encrypted.mid(4)), 8, QStringLiteral("-"));
}

bool taggedfieldsafe(const QString& text)
{
    return !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>'));
}

// System and agent users qualify as administrators, or as supervisors holding the admin function.
// Organisation users need both administrator level and that function; other user levels never
// qualify.
bool popupfullrights(std::uint8_t userlevel, std::uint8_t functionlevel, std::uint16_t functions)
{
    const bool admin = (functions >> ufadmin) & 1u;
    if (userlevel == ulsystem || userlevel == ulagent)
        return functionlevel == fladministrator || (functionlevel == flsupervisor && admin);
    if (userlevel == ulorg)
        return functionlevel == fladministrator && admin;
    return false;
}

QStringList popupruleentries()
{
    // These texts must match those in popupvisibleentries exactly, including the trailing space in
    // "Video Server Access ".
    return {QStringLiteral("User"), QStringLiteral("Change Password"), QStringLiteral("API Key"),
            QStringLiteral("Monitor Assets"), QStringLiteral("Manage Assets"), QStringLiteral("User Profile Management"),
            QStringLiteral("Computer Links"), QStringLiteral("Exports"), QStringLiteral("Soft-Lock"),
            QStringLiteral("Video Server Access "), QStringLiteral("Preferred Host Settings"),
            QStringLiteral("Areas and Points of Interest"), QStringLiteral("Map Management"),
            QStringLiteral("Organisation Setup"), QStringLiteral("SMS Account Manage"), QStringLiteral("New"),
            QStringLiteral("Edit"), QStringLiteral("Delete")};
}

QStringList popupvisibleentries(const apopupstate& s)
{
    QStringList on;
    if (!s.focused)
        return on;
    const bool F = popupfullrights(s.userlevel, s.functionlevel, s.functions);
    const bool D = s.datanode;
    const int t = s.usertype;
    // Adds names in call order and skips those already present, so overlapping rules cannot
    // duplicate an entry.
    const auto show = [&on](bool when, std::initializer_list<const char*> names) {
        if (when)
            for (const char* n : names)
                if (!on.contains(QLatin1String(n)))
                    on << QString::fromLatin1(n);
    };
    const std::initializer_list<const char*> ned = {"New", "Edit", "Delete"};
    const auto videoandsms = [&] {
        show(D && t == 7 && F, {"Video Server Access "});
        show(D && (t == 9 || t == 10) && F, {"SMS Account Manage"});
    };
    switch (s.kind) {
    case doagent:
        if (s.userlevel == ulsystem) {
            show(F, ned);
            show(F, {"Exports", "Soft-Lock"});
            show(D && F, {"Preferred Host Settings", "Map Management"});
        } else if (s.userlevel == ulagent) {
            show(F, ned);
            show(F, {"Exports"});
        } else if (s.userlevel == ulorg) {
            show(F, ned);
        }
        break;
    case douser:
        show(D, {"User"});
        show(D && t != 7 && t != 8, {"Monitor Assets", "Manage Assets"});
        videoandsms();
        if (s.userlevel == ulsystem || s.userlevel == ulagent) {
            // Users may change their own password without full rights.
            show(F || s.ownname, {"Change Password"});
            show(D && F && t != 0 && t != 7 && t != 8, {"User Profile Management"});
            show(D && F && t != 7 && t != 8 && s.editlevel == ulorg, {"Computer Links"});
            show(F, {"Exports", "Soft-Lock"});
            show(F, ned);
        } else if (s.userlevel == ulorg) {
            show(F || s.ownname, {"Change Password"});
            show(F, ned);
        }
        break;
    case doorg:
    case dosystemorg:
        if (s.userlevel == ulsystem) {
            show(D && F, {"Monitor Assets", "Manage Assets", "Computer Links", "Preferred Host Settings", "Map Management",
                          "Organisation Setup"});
            show(F, {"Exports", "Soft-Lock", "Areas and Points of Interest"});
            show(F, ned);
        } else if (s.userlevel == ulagent) {
            show(D, {"Monitor Assets", "Manage Assets"});
            show(D && F, {"Computer Links", "Organisation Setup"});
            show(F, {"Exports", "Soft-Lock", "Areas and Points of Interest"});
            show(F, ned);
        } else if (s.userlevel == ulorg) {
            // The one difference between the two organisation kinds: a system organisation offers
            // the asset entries even when the row is not a data node.
            show(D || s.kind == dosystemorg, {"Monitor Assets", "Manage Assets"});
            show(D && F, {"Organisation Setup"});
            show(F, {"Areas and Points of Interest"});
            show(F, ned);
        }
        break;
    case dosystemuser:
        show(D, {"User"});
        // Shown without full rights, unlike the editing entries that follow.
        show(true, {"Map Management"});
        show(F, ned);
        videoandsms();
        show(D && F, {"API Key"});
        break;
    case doagentuser:
        show(D, {"User"});
        show(F, ned);
        videoandsms();
        break;
    case doorgprofile:
        show(D, {"Monitor Assets", "Manage Assets"});
        show(F, {"Exports"});
        show(F, ned);
        show(D && F, {"Areas and Points of Interest"});
        show(D && F && s.userlevel == ulsystem, {"Map Management"});
        break;
    case dosystem: show(true, {"Map Management"}); break;
    default: break;
    }
    return on;
}
