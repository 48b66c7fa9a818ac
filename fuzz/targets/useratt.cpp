// The stored user attribute of a user row, as the service sends it. The input
// is read as Latin-1 text. Checks:
// - decoding any text ends in fields or a refusal, without fault;
// - fields come only from a text whose check value agrees with its body;
// - fields the service can write again (the service's encoder) decode to the
//   same fields.
#include "fuzzcheck.h"

#include "admin/siteadminfunc.h"
#include "demohub/siteadminservice.h"
#include "foundation/gsmmaths.h"
#include "foundation/strfunc_text.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromLatin1(fuzz::bytes(data, size));
    auseratt att;
    if (!decodeuseratt(text, att))
        return 0;
    // The check value, read without the decoder.
    QString plain;
    try {
        plain = hex2string(RTrim(text));
    } catch (const std::exception&) {
        FUZZ_CHECK(false, "a text that is not hexadecimal decodes");
    }
    EncryptString(plain);
    FUZZ_CHECK(plain.size() >= 2, "a decoded text holds a check value");
    bool ok = false;
    FUZZ_CHECK(plain.right(2).toUInt(&ok, 16) == ZELTCRC(plain.left(plain.size() - 2)) && ok,
               "fields only with a good check value");
    for (std::uint8_t level = 0; level <= 3; ++level) {
        auseratt checked;
        const auserattcheck c = checkuseratt(text, att.leveltype, std::uint32_t(std::max<qint64>(att.levelid, 0)), level,
                                             checked);
        FUZZ_CHECK(c != uaccorrupted, "a good text is not corrupted at any level");
        FUZZ_CHECK(!userattrefusal(c).isEmpty() || c == uacok, "every refusal has its message");
    }
    if (att.leveltype < 0 || att.levelid < 0 || att.levelid > 0xFFFFFFFFll || att.attributes.isEmpty())
        return 0;
    const QString again = encodesiteuseratt(att.leveltype, std::uint32_t(att.levelid), att.password, att.attributes);
    if (again.isEmpty())
        return 0;
    auseratt back;
    FUZZ_CHECK(decodeuseratt(again, back), "a re-encoded attribute decodes");
    FUZZ_CHECK(back.leveltype == att.leveltype && back.levelid == att.levelid && back.password == att.password,
               "the re-encoded fields come back");
    FUZZ_CHECK(back.attributes.left(att.attributes.size()) == att.attributes, "the attribute bits come back");
    FUZZ_CHECK(back.userlevel == att.userlevel && back.functionlevel == att.functionlevel
                   && back.userfunctions == att.userfunctions,
               "the levels and functions come back");
    return 0;
}
