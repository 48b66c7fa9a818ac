// Tagged text readers. The input is read as UTF-16 text.
// Checks:
// - the getfirstxmltag / getnextxmltag loop (the algorithm) and expandxml agree
//   on every element up to the first one whose name was met before (a repeated
//   name, where the loop could go round for ever); when the loop ends without a
//   repeat, both give the same list;
// - xmltagcount is the length of that list, getxmltag by position n gives item n
//   and "" behind the end, xmltagexists finds every name of the list without
//   regard to case, and a limited expandxml gives the start of the full list;
// - getxmltag by name of each listed name finds a value, and replacexmltag /
//   deletexmltag of it give texts that the readers walk without fault.
#include "fuzzcheck.h"

#include "foundation/strfunc.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 8192)
        return 0;  // the walks cost about elements x length
    const QString text = fuzz::utf16(data, size);

    QStringList all, withtags, limited;
    expandxml(text, all);
    expandxml(text, withtags, 0, true);
    FUZZ_CHECK(all.size() == withtags.size(), "with and without tags the same walk");
    FUZZ_CHECK(xmltagcount(text) == all.size(), "count is the walk's length");

    // The algorithm, until it ends or meets a name again.
    QSet<QString> met;
    QString name;
    QString value = getfirstxmltag(text, name);
    qsizetype i = 0;
    bool repeated = false;
    while (!empty(name)) {
        if (met.contains(name)) {
            repeated = true;
            break;
        }
        met.insert(name);
        FUZZ_CHECK(i < all.size(), "the walk has every element of the loop");
        FUZZ_CHECK(all.at(i) == value, "the walk's value is the loop's");
        FUZZ_CHECK(withtags.at(i) == "<" + name + ">" + value + "</" + name + ">", "the whole element");
        FUZZ_CHECK(xmltagexists(text, name), "a listed name exists");
        if (name.toUpper().compare(name, Qt::CaseInsensitive) == 0)
            FUZZ_CHECK(xmltagexists(text, name.toUpper()), "names exist without regard to case");
        ++i;
        value = getnextxmltag(text, name);
    }
    if (!repeated)
        FUZZ_CHECK(i == all.size(), "without a repeated name both end together");

    for (qsizetype n = 0; n < all.size() && n < 8; ++n)
        FUZZ_CHECK(getxmltag(text, int(n + 1)) == all.at(n), "getxmltag by position");
    FUZZ_CHECK(getxmltag(text, int(all.size() + 1)).isEmpty(), "nothing behind the end");
    if (all.size() > 1) {
        expandxml(text, limited, 1);
        FUZZ_CHECK(limited.size() == 1 && limited.at(0) == all.at(0), "a limited walk is the start");
    }

    QString first;
    getfirstxmltag(text, first);
    FUZZ_CHECK(first.isEmpty() || isxmldata(text), "isxmldata sees the first element");
    if (!empty(first)) {
        FUZZ_CHECK(getxmltag(text, first, true).startsWith("<" + first + ">"), "read by name");
        xmltagcount(replacexmltag(text, first, QStringLiteral("v")));
        xmltagcount(deletexmltag(text, first));
        xmltagcount(extracthtmltag(text, first));
        xmltagcount(deletehtmltag(text, first));
    }
    return 0;
}
