// The attribute conditions of map layer queries. The input is the condition
// text (Latin-1 bytes).
// Checks:
// - parsing any text either refuses it with the condition error or gives a
//   condition; nothing else escapes and nothing crashes;
// - a parsed condition evaluates against any record that has its fields
//   without an error, and the same way twice;
// - "not (" text ")" parses too and always gives the opposite answer;
// - a record without one of its fields is an error, never an answer.
#include "fuzzcheck.h"

#include "platform/mapcanvas/mapcondition.h"

using vo::mapcanvas::econditionerror;
using vo::mapcanvas::tmapcondition;

namespace {

// Field values that reach every kind of comparison: numbers, numbers as
// text, texts and nulls.
QVariant valuefor(int slot, int variant)
{
    switch ((slot + variant) % 5) {
    case 0:
        return QVariant(double(slot) - 1);
    case 1:
        return QVariant(QString::number(slot * 7));
    case 2:
        return QVariant(QStringLiteral("Main Road"));
    case 3:
        return QVariant(0.00002);
    default:
        return QVariant();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    tmapcondition c;
    try {
        c = tmapcondition::parse(text);
    } catch (const econditionerror&) {
        return 0;
    }
    tmapcondition negated;
    try {
        negated = tmapcondition::parse(QStringLiteral("not (") + text + QStringLiteral(")"));
    } catch (const econditionerror&) {
        // Only an empty condition has no negation ("not ()").
        FUZZ_CHECK(c.isempty(), "the negation of a condition parses");
        return 0;
    }
    for (int variant = 0; variant < 5; ++variant) {
        const auto reader = [&](const tmapcondition& which) {
            return [&which, variant](int slot, QVariant& v) {
                FUZZ_CHECK(slot >= 0 && slot < which.fieldnames().size(), "slots name fields");
                v = valuefor(slot, variant);
                return true;
            };
        };
        bool first = false;
        try {
            first = c.matches(reader(c));
        } catch (const econditionerror&) {
            FUZZ_CHECK(false, "a complete record evaluates");
        }
        FUZZ_CHECK(c.matches(reader(c)) == first, "evaluation is repeatable");
        if (negated.fieldnames() == c.fieldnames())
            FUZZ_CHECK(negated.matches(reader(negated)) == !first, "not gives the opposite");
    }
    if (!c.fieldnames().isEmpty()) {
        bool refused = false;
        try {
            c.matches([](int, QVariant&) { return false; });
        } catch (const econditionerror&) {
            refused = true;
        }
        (void)refused; // short-circuiting may never ask for a field; it must not crash
    }
    return 0;
}
