/*
 * Checks that lines added to the display form become formatted text blocks in the same order. Each
 * line goes in as light markup, and the helper shown reads it back from the document as plain
 * text, tab stops, and bold and underlined runs, so the test compares what is displayed and not
 * the markup.
 */
#include "data/HTMLDisplayfrm.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

namespace {

// The lines of the list as plain text, with the tab stops and bold runs of each.
struct Shown
{
    QString text;
    QList<qreal> tabs;
    QStringList bold;
    QStringList underlined;
};

QList<Shown> shown(const Thtmldisplayform& form)
{
    QList<Shown> out;
    for (QTextBlock b = form.infotext->document()->begin(); b.isValid(); b = b.next()) {
        Shown s;
        s.text = b.text();
        for (const QTextOption::Tab& t : b.blockFormat().tabPositions())
            s.tabs << t.position;
        // A block is split into fragments wherever the character format changes, so each bold or
        // underlined run is listed separately.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().fontWeight() >= QFont::Bold)
                s.bold << f.text();
            if (f.charFormat().fontUnderline())
                s.underlined << f.text();
        }
        out << s;
    }
    return out;
}

TEST(HtmlDisplayForm, LinesKeepTheirOrderMarkupAndIndents)
{
    // On the stack although it deletes itself on close, so the test must not close it.
    Thtmldisplayform form(nullptr);
    EXPECT_EQ(form.windowTitle(), "htmldisplayform");
    EXPECT_EQ(form.size(), QSize(377, 297));
    EXPECT_TRUE(form.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);

    form.addtxtline("<b>Daily ODO Report</b>");
    form.addtxtline("");
    form.addtxtline("<b><U>Truck 7</U></b>");
    form.addtxtline("<IND x=\"15\">2026-03-01<ind x=\"100\">1000<IND x=\"150\"/>1250");

    EXPECT_EQ(form.lines().size(), 4);
    const QList<Shown> lines = shown(form);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].text, "Daily ODO Report");
    EXPECT_EQ(lines[0].bold, QStringList{"Daily ODO Report"});
    EXPECT_EQ(lines[1].text, "");
    EXPECT_EQ(lines[2].underlined, QStringList{"Truck 7"});
    EXPECT_EQ(lines[2].bold, QStringList{"Truck 7"});
    // each IND, in either case and closed or not, continues the text at its x
    EXPECT_EQ(lines[3].text, "\t2026-03-01\t1000\t1250");
    // Each x value becomes a tab position, and a tab character stands where its tag was.
    EXPECT_EQ(lines[3].tabs, (QList<qreal>{15, 100, 150}));
    EXPECT_TRUE(lines[0].tabs.isEmpty());
}

} // namespace
