/*
 * Parses condition texts and evaluates them against small records kept in a hash. Parsing comes
 * first and needs no record, so a malformed text must throw there; evaluation then asks a callback
 * for field values by slot. A field that is null simply fails to match, while a field the record
 * lacks is an error.
 */
#include "platform/mapcanvas/mapcondition.h"

#include <QHash>

#include <gtest/gtest.h>

using vo::mapcanvas::econditionerror;
using vo::mapcanvas::tmapcondition;

namespace {

using record = QHash<QString, QVariant>;

bool matches(const QString& text, const record& r)
{
    // The condition knows its fields by slot number, and fieldnames() gives the name for a slot.
    // Names are lowered before the lookup because the record keys in these tests are lower case,
    // so MaxScale finds maxscale.
    const tmapcondition c = tmapcondition::parse(text);
    return c.matches([&](int slot, QVariant& v) {
        const QString name = c.fieldnames()[slot].toLower();
        // Tests for the key and not for a null value: returning false here means the field does
        // not exist, which ends in econditionerror.
        if (!r.contains(name))
            return false;
        v = r.value(name);
        return true;
    });
}

struct acase
{
    const char* condition;
    record fields;
    bool expected;
};

} // namespace

TEST(MapCondition, EvaluatesAgainstRecords)
{
    // 0.00002 equals 2E-05 exactly at the limit, so <=2E-05 holds while <=1.9e-05 does not.
    const record index{{"maxscale", 0.00002}};
    // The grouped ownerid rows show how the parts combine: 15 matches through the left group
    // whatever the ownertype, while 7 needs ownertype 3 as well and so fails with 2. In a quoted
    // text a doubled quote stands for one, and comparing texts heeds case.
    const acase cases[] = {
        {"maxscale=0 or maxscale<=2E-05", index, true},
        {"maxscale=0 or maxscale<=2E-5", {{"maxscale", 0.00002}}, true},
        {"maxscale=0 or maxscale<=1.9e-05", index, false},
        {"maxscale=0 or maxscale<=0.0001", {{"maxscale", 0.0}}, true},
        {"MaxScale <= 3E-5", index, true},
        {"assetid=7 and maptype=0", {{"assetid", 7}, {"maptype", 0}}, true},
        {"ASSETID=7 AND MAPTYPE=0", {{"assetid", 7}, {"maptype", 1}}, false},
        {"(ownerid=12 or ownerid=15) or (ownertype=3 and (ownerid=7))", {{"ownerid", 15}, {"ownertype", 0}}, true},
        {"(ownerid=12 or ownerid=15) or (ownertype=3 and (ownerid=7))", {{"ownerid", 7}, {"ownertype", 3}}, true},
        {"(ownerid=12 or ownerid=15) or (ownertype=3 and (ownerid=7))", {{"ownerid", 7}, {"ownertype", 2}}, false},
        {"not assetid=7", {{"assetid", 7}}, false},
        {"assetid<>7", {{"assetid", 8}}, true},
        {"a<2 and a>0 and a>=1 and a<=1", {{"a", 1}}, true},
        {"a > -1.5", {{"a", -1}}, true},
        {"ownerid=12", {{"ownerid", QString("12")}}, true},       // a number kept as text
        {"name='Main Road'", {{"name", QString("Main Road")}}, true},
        {"name='It''s'", {{"name", QString("It's")}}, true},
        {"name='main road'", {{"name", QString("Main Road")}}, false},
        {"ownerid=12", {{"ownerid", QVariant()}}, false},          // null
        {"", {}, true},
    };
    for (const acase& c : cases)
        EXPECT_EQ(matches(QString::fromLatin1(c.condition), c.fields), c.expected) << c.condition;
}

TEST(MapCondition, MalformedConditionsAreRefused)
{
    // Each text breaks one thing: an operand or parenthesis missing, an unknown operator, an open
    // quote, a number cut short, a keyword in place of a field, or something left over after a
    // complete condition.
    const char* bad[] = {"maxscale=",        "maxscale=0 or",      "(ownerid=12",     "ownerid=12)",
                         "ownerid==12",      "ownerid 12",         "name='open",      "a=1 and and b=2",
                         "a=1e",             "a=1.2.3",            "a=#1",            "and=1",
                         "a=1; DROP TABLE x", "((((((((((((((((((((((((((((((((((((((((((((((((((((((((("};
    for (const char* text : bad)
        EXPECT_THROW(tmapcondition::parse(QString::fromLatin1(text)), econditionerror) << text;
    // A nesting far too deep is refused, not a stack overflow.
    EXPECT_THROW(tmapcondition::parse(QString(100000, '(') + "a=1"), econditionerror);
}

TEST(MapCondition, AFieldTheRecordLacksIsAnErrorNotAMatch)
{
    // The second half, a=1, is true for this record, so treating the missing field as a plain
    // mismatch would give a match and hide the error.
    EXPECT_THROW(matches("missing=1 or a=1", {{"a", 1}}), econditionerror);
}
