#include "foundation/strfunc.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

struct WalkStep
{
    QString name;
    QString value;
};

// The walk a caller makes with getfirstxmltag / getnextxmltag.
QList<WalkStep> walkByName(const QString& text)
{
    QList<WalkStep> steps;
    QString name;
    QString value = getfirstxmltag(text, name);
    for (int guard = 0; !empty(name) && guard < 100; ++guard) {
        steps.append({name, value});
        value = getnextxmltag(text, name);
    }
    return steps;
}

} // namespace

TEST(StrfuncXml, BuildsElements)
{
    EXPECT_EQ(addxmltag("", "A", "1"), "<A>1</A>");
    EXPECT_EQ(addxmltag("<A>1</A>", "B", ""), "<A>1</A><B></B>");
    EXPECT_EQ(buildxmlstr({"x", "y"}, "P"), "<P-1>x</P-1><P-2>y</P-2>");
    EXPECT_EQ(buildxmlstr({"x"}, "MC"), "<MC-1>x</MC-1>");
    EXPECT_EQ(buildxmlstr({}, "P"), "");
}

TEST(StrfuncXml, ReadsByName)
{
    const QString t = "<a>1</a><b>2</b>";
    EXPECT_EQ(getxmltag(t, "b"), "2");
    EXPECT_EQ(getxmltag(t, "b", true), "<b>2</b>");
    EXPECT_EQ(getxmltag(t, "B"), "");
    EXPECT_EQ(getxmltag("<a>1", "a"), "");
    EXPECT_EQ(getxmltag("<x><a>1</a></x>", "a"), "1");
    // A nested element of the same name ends the value at its own closing tag.
    EXPECT_EQ(getxmltag("<a><a>x</a></a>", "a"), "<a>x");
}

TEST(StrfuncXml, WalksTopLevelElements)
{
    const struct
    {
        QString text;
        QStringList names;
        QStringList values;
    } cases[] = {
        {"junk<a>1</a> more <b><c>2</c></b>", {"a", "b"}, {"1", "<c>2</c>"}},
        {"", {}, {}},
        {"<a></a><b></b>", {"a", "b"}, {"", ""}},
        {"<a attr>1</a attr>", {"a attr"}, {"1"}},
        {"<a attr>1</a>", {}, {}},
        {"<x><a>1</a></x><y>2</y>", {"x", "y"}, {"<a>1</a>", "2"}},
        // The continuation lands inside an earlier element on a name not met
        // before: the walk goes there, as the loop does.
        {"<a></P-1><P-2></P-2></a><P-1></P-1>", {"a", "P-1", "P-2"}, {"</P-1><P-2></P-2>", "", ""}},
        // ... and an element with an empty name found there ends the walk.
        {"<a></b><></a><b></></b><c></c>", {"a", "b"}, {"</b><>", "</>"}},
    };
    for (const auto& c : cases) {
        QStringList names, values;
        for (const WalkStep& s : walkByName(c.text)) {
            names << s.name;
            values << s.value;
        }
        EXPECT_EQ(names, c.names) << c.text.toStdString();
        EXPECT_EQ(values, c.values) << c.text.toStdString();
        QStringList expanded;
        expandxml(c.text, expanded);
        EXPECT_EQ(expanded, c.values) << c.text.toStdString();
        EXPECT_EQ(xmltagcount(c.text), c.values.size()) << c.text.toStdString();
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            EXPECT_TRUE(xmltagexists(c.text, c.names[i].toUpper())) << c.text.toStdString();
            const QString element = "<" + c.names[i] + ">" + c.values[i] + "</" + c.names[i] + ">";
            EXPECT_EQ(getxmltag(c.text, int(i + 1), true), element) << c.text.toStdString();
        }
        EXPECT_EQ(getxmltag(c.text, int(c.names.size() + 1), true), "") << c.text.toStdString();
    }
    EXPECT_FALSE(xmltagexists("<a></b><></a><b></></b><c></c>", "c"));
}

TEST(StrfuncXml, FirstTagEndsWithoutClosingTag)
{
    QString name = "stale";
    EXPECT_EQ(getfirstxmltag("<a attr>1</a>", name), "");
    EXPECT_EQ(name, "");
    name = "  ";
    EXPECT_EQ(getnextxmltag("<a>1</a>", name), "");
    EXPECT_EQ(name, "  "); // a blank name is left alone
}

TEST(StrfuncXml, WalkOverRepeatedNamesEnds)
{
    // The continuation rule would return to the first <a> for ever.
    const QString dup = "<a>1</a><b>2</b><a>3</a><b>4</b>";
    QStringList values;
    expandxml(dup, values);
    EXPECT_EQ(values, QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(xmltagcount(dup), 4);
    EXPECT_FALSE(xmltagexists(dup, "c"));
    EXPECT_EQ(getxmltag(dup, 5), "");
    EXPECT_EQ(xmltagcount("<a>1</a><a>2</a><a>3</a>"), 3);
    // A nested name that reappears on top keeps the original outcome.
    EXPECT_EQ(xmltagcount("<b><a>1</a></b><a>2</a><c>3</c>"), 2);
}

TEST(StrfuncXml, ReadsByPositionAndTestsNames)
{
    const QString t = "<a>1</a><b>2</b>";
    EXPECT_EQ(getxmltag(t, 1), "1");
    EXPECT_EQ(getxmltag(t, 2, true), "<b>2</b>");
    EXPECT_EQ(getxmltag(t, 3), "");
    QStringList limited;
    expandxml(t, limited, 1, true);
    EXPECT_EQ(limited, QStringList({"<a>1</a>"}));

    EXPECT_FALSE(xmltagexists("<x><a>1</a></x>", "a"));
    EXPECT_TRUE(xmltagexists("<x><a>1</a></x>", "X"));

    EXPECT_TRUE(isxmldata("junk <a>1</a>"));
    EXPECT_FALSE(isxmldata("<a>1"));
    EXPECT_FALSE(isxmldata("no tags"));
    EXPECT_FALSE(isxmldata("<a>1</b>"));
}

TEST(StrfuncXml, EditsElements)
{
    const QString t = "<a>1</a><b>2</b>";
    EXPECT_EQ(replacexmltag(t, "a", "9"), "<a>9</a><b>2</b>");
    EXPECT_EQ(replacexmltag(t, "c", "3", true), "<a>1</a><b>2</b><c>3</c>");
    EXPECT_EQ(replacexmltag(t, "c", "3"), t);
    EXPECT_EQ(replacexmltag("<a>1", "a", "9"), "<a>1");
    EXPECT_EQ(deletexmltag(t, "a"), "<b>2</b>");
    EXPECT_EQ(deletexmltag(t, "c"), t);
    // A stray closing tag in front of the element is not taken for its end:
    // that would repeat the text in between.
    EXPECT_EQ(replacexmltag("</a>x<a>1</a>", "a", "9"), "</a>x<a>9</a>");
    EXPECT_EQ(deletexmltag("</a>x<a>1</a>y", "a"), "</a>xy");
}

TEST(StrfuncXml, HtmlElements)
{
    EXPECT_EQ(extracthtmltag("<td class=\"x\">1</td><td>2</td>", "td"), "<R0>1</R0><R1>2</R1>");
    EXPECT_EQ(extracthtmltag("<p>none</p>", "td"), "");
    EXPECT_EQ(deletehtmltag("<b>1</b>x<b>2", "b"), "<b>1</b>x<b>2");
    EXPECT_EQ(deletehtmltag("a<b>1</b>x<b class=\"q\">2</b>z", "b"), "axz");
}
