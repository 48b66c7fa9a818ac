#pragma once
// The administration tree's texts without widgets: the stored user attribute
// a user row carries (its decoder and the checks against the row and the
// node), the function set texts, and the request texts the record actions
// send (packed id fields, soft lock, log-off, delete).

#include <QString>
#include <QStringList>

#include <cstdint>

// The four fields of a stored user attribute.
struct auseratt
{
    int leveltype = -1;
    qint64 levelid = -1;
    QString password;
    QString attributes; // the attribute text as "0"/"1" characters
    std::uint8_t userlevel = 3;     // auserlevel from bits 1-2
    std::uint8_t functionlevel = 3; // afunctionlevel from bits 3-4
    std::uint16_t userfunctions = 0; // the function bits alone
};

enum auserattcheck : std::uint8_t { uacok = 0, uaccorrupted = 1, uacinvalid = 2, uaclevel = 3 };

// The separator of the attribute's fields.
inline constexpr char16_t kuserattseparator = u'\u0081';

// Decodes the attribute's hexadecimal text: false when its check value is
// wrong or the text is not one (never throws).
bool decodeuseratt(const QString& hex, auseratt& out);
// Decodes and checks it against the row's level type and id and the node's
// edit level (auserlevel).
auserattcheck checkuseratt(const QString& hex, int rowleveltype, std::uint32_t rowlevelid, std::uint8_t editlevel,
                           auseratt& out);
// The message that refuses an attribute; empty for uacok.
QString userattrefusal(auserattcheck check);
// "11", "10", "01" or "00" for levels 0 to 3.
QString levelcode(std::uint8_t level);

// The function names in their order ("Administration" ... "Show Warning LED").
QStringList userfunctionnames();
// A function set text ("[" names "," "]") of the bits, in list order.
QString functionsettext(std::uint16_t functions);
// The bits of a set text; names without a function are dropped.
std::uint16_t functionsetbits(const QString& text);

// "*PACKED*" + packagemsg of the text, scrambled.
QString packedfield(const QString& text);
// The text of a field that may be packed; empty when packed text does not unpack.
QString unpackedfield(const QString& text);
// An id as 8 upper-case hexadecimal digits.
QString hexid(std::uint32_t id);
// The packed IDS list of the values.
QString packedids(const QStringList& values);

// Command 4 with DATAID and IDFLDS (the packed id list).
QString deleterequest(const QString& dataid, const QString& packedidlist);
// Command 8 "SOFTLOCK": I-1 kind, I-2 id, I-3 value.
QString softlockrequest(int objectkind, std::uint32_t id, int value);
// Command 8 "LOGOFFUSER": I-1 user, I-2 application id, I-3 machine id.
QString logoffrequest(std::uint32_t userid, const QString& appid, const QString& machineid);
// The soft lock value sent: Lock 1, Unlock 0; with Ctrl 3 and 2.
int softlockvalue(bool lock, bool ctrl);
// The notice after an unlock that left the value above 0; empty when none.
QString stilllockednotice(int objectkind, bool unlock, int blocked);
// The API key text of a user: the id encrypted under the master key, its
// marker removed, Base64, in blocks of 8 joined by "-".
QString userapikey(std::uint32_t userid, const QString& mastercode);
// Base64 of the text's Windows-1252 bytes.
QString getencoded(const QString& text);
// True when the text may go inside tagged text (no "<" or ">").
bool taggedfieldsafe(const QString& text);

// What the tree's popup menu decides from: the operator and the focused node.
struct apopupstate
{
    bool focused = false;
    std::uint8_t kind = 0;          // tdataorigin of the node
    std::uint8_t userlevel = 3;     // the operator's
    std::uint8_t functionlevel = 3; // the operator's
    std::uint16_t functions = 0;    // the operator's
    bool datanode = false;
    int usertype = 0;               // the node's profiletype
    bool ownname = false;           // the node bears the operator's name
    std::uint8_t editlevel = 3;     // the node's
};
// Full rights of an operator.
bool popupfullrights(std::uint8_t userlevel, std::uint8_t functionlevel, std::uint16_t functions);
// The entries of the rule (of those it hides first) that are shown, by caption.
QStringList popupvisibleentries(const apopupstate& s);
// The captions the rule hides first.
QStringList popupruleentries();
