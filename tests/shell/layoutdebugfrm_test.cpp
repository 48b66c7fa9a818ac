/*
 * Checks that a docking layout can be written as lines of tagged text, rebuilt from that text, and
 * shown in the debug window. The tests dock panels in a sitehost, turn the site into text through
 * layoutzones and addlayoutstructure, or hand text to rebuildlayout, and then compare zones,
 * captions, sides and selection. kTabGroup is the shared sample: one test expects it as output,
 * three others feed it, whole or altered, to the rebuild. The close handler of the sitehost counts
 * the panels it takes off the site, which shows that a rebuild clears the old ones first.
 */
#include "shell/layoutdebugfrm.h"

#include "data/globals.h"
#include "platform/docking/docksite.h"
#include "support/qtwait.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace vo::docking;

namespace {

// A dock site inside an owner, as the main window holds its own. Rebuilt
// panels close like the main window's panels do: they leave the site and go.
struct sitehost
{
    sitehost()
    {
        site = new adocksite(&owner);
        site->resize(800, 600);
        // The handler captures this, so it must not run once the sitehost is gone. It can be
        // called from within the panel's own close(), so the panel is deleted later and not on the
        // spot.
        closeproc = [this](adockpanel* p) {
            ++closed;
            site->removepanel(p);
            p->deleteLater();
        };
    }
    // The panel belongs to owner and is not docked yet; the caller picks the place. Its object
    // name is the caption in capitals without blanks, so "Left One" becomes LEFTONE, unlike a
    // rebuilt panel, whose name starts with AP.
    adockpanel* panel(const QString& caption, adockpaneltype type, int w = 200, int h = 150)
    {
        auto* p = new adockpanel(&owner);
        p->setObjectName(caption.toUpper().remove(' '));
        p->setWindowTitle(caption);
        p->fpaneltype = type;
        p->fcloseproc = closeproc;
        p->resize(w, h);
        p->setWidget(new QWidget(p));
        return p;
    }
    // The pages of the main tab group, in order.
    std::vector<QDockWidget*> pages() const
    {
        // panels() also gives the panels docked at the sides, so inspace filters them out before
        // the rest is sorted by tab index.
        std::vector<QDockWidget*> out;
        for (QDockWidget* p : site->panels())
            if (site->inspace(p))
                out.push_back(p);
        std::sort(out.begin(), out.end(),
                  [this](QDockWidget* a, QDockWidget* b) { return site->indexinzone(a) < site->indexinzone(b); });
        return out;
    }
    QStringList text() const
    {
        // The zone tree is built anew at each call, so the text shows the site as it is now, panel
        // sizes included.
        QStringList lines;
        addlayoutstructure(lines, layoutzones(site));
        return lines;
    }

    QWidget owner;
    adocksite* site = nullptr;
    alayoutcloseproc closeproc;
    int closed = 0;
};

// One tab group of three panels, the second selected: the tab zone first, then the pages.
const QStringList kTabGroup = {
    "ZONE : <ID>00000001</ID><ParentID>00000000</ParentID><zonetype>3</zonetype><empty>False</empty>"
    "<space>True</space><ActivePage>00000003</ActivePage>",
    "PANEL : <ID>00000002</ID><ParentID>00000001</ParentID><zonetype>0</zonetype><empty>False</empty>"
    "<space>False</space><paneltype>2</paneltype><caption>Assets</caption><width>200</width><height>150</height>"
    "<hidealign>0</hidealign><autohide>False</autohide>",
    "PANEL : <ID>00000003</ID><ParentID>00000001</ParentID><zonetype>0</zonetype><empty>False</empty>"
    "<space>False</space><paneltype>4</paneltype><caption>Map</caption><width>200</width><height>150</height>"
    "<hidealign>0</hidealign><autohide>False</autohide>",
    "PANEL : <ID>00000004</ID><ParentID>00000001</ParentID><zonetype>0</zonetype><empty>False</empty>"
    "<space>False</space><paneltype>5</paneltype><caption>Vid\u00e9o</caption><width>200</width><height>150</height>"
    "<hidealign>0</hidealign><autohide>False</autohide>",
};

std::vector<QString> captions(const std::vector<QDockWidget*>& panels)
{
    std::vector<QString> out;
    for (QDockWidget* p : panels)
        out.push_back(p->windowTitle());
    return out;
}

bool hasclosebutton(QDockWidget* p)
{
    auto* b = p->titleBarWidget() ? p->titleBarWidget()->findChild<QToolButton*>("closebutton") : nullptr;
    // A child of a window that was never shown is not visible, yet isHidden stays false unless the
    // child itself was hidden. The check therefore works without showing the site.
    return (p->features() & QDockWidget::DockWidgetClosable) || (b && !b->isHidden());
}

} // namespace

TEST(LayoutDebug, OneTabGroupGivesTheTabZoneThenItsPages)
{
    sitehost h;
    h.site->docktospace(h.panel("Assets", dptassetmanage));
    QDockWidget* map = h.panel("Map", dptmap);
    h.site->docktospace(map);
    h.site->docktospace(h.panel(QString::fromUtf8("Vid\u00e9o"), dptvideo));
    // Ids count from 1 in the order of the lines: the tab zone is 1, Assets 2, Map 3. Selecting
    // Map must therefore give ActivePage 00000003.
    h.site->selectpanel(map);
    EXPECT_EQ(h.text(), kTabGroup);

    // The children are in tab order and count from 0, so children[1] is the second page, Map.
    const alayoutzone root = layoutzones(h.site);
    EXPECT_EQ(GetZoneCaption(root), "<Tabs>,No Align, Space");
    EXPECT_EQ(GetZoneCaption(root.children[1]), "'Map' of Map, Kind : Document,Selected,No Align");
}

TEST(LayoutDebug, RebuildGivesTheTabGroupBackWithItsSelectionAndNoCloseButtons)
{
    sitehost h;
    // A panel docked beforehand gives the rebuild something to clear away.
    QDockWidget* old = h.panel("Old", dptmap);
    h.site->docktoside(old, dsleft);
    std::vector<QString> errors;
    // The lines are joined with CR LF here and with a bare LF in other tests; the rebuild has to
    // take both.
    rebuildlayout(h.site, kTabGroup.join("\r\n"), h.closeproc,
                  [&](const QString& text, const std::exception&) { errors.push_back(text); });
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(h.closed, 1); // the old panel was closed first
    EXPECT_FALSE(h.site->contains(old));

    const std::vector<QDockWidget*> pages = h.pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(captions(pages), (std::vector<QString>{"Assets", "Map", QString::fromUtf8("Vid\u00e9o")}));
    // ActivePage holds an id, not a position. Id 3 belongs to the second PANEL line, so the
    // selected page must be pages[1]. The argument pages[0] just tells which tab group is meant.
    EXPECT_EQ(h.site->selectedpage(pages[0]), pages[1]);
    for (QDockWidget* p : pages) {
        // The text holds no object names, so the rebuild makes new ones: AP and 16 more
        // characters.
        EXPECT_TRUE(p->objectName().startsWith("AP"));
        EXPECT_EQ(p->objectName().size(), 18);
        EXPECT_FALSE(hasclosebutton(p)) << p->windowTitle().toStdString();
        // pageat and indexinzone must undo each other within the group.
        EXPECT_TRUE(h.site->pageat(pages[0], h.site->indexinzone(p)) == p);
    }
    EXPECT_EQ(dynamic_cast<adockpanel*>(pages[1])->fpaneltype, dptmap);
    // The rebuilt layout reads back as the same text, but for the new panels' sizes.
    QStringList again = h.text();
    ASSERT_EQ(again.size(), 4);
    // The zone line holds ids and no sizes, so it can be compared whole. It matches if the new
    // pages are numbered from 2 in the same order and Map is still selected.
    EXPECT_EQ(again[0], kTabGroup[0]);
    // Closing a rebuilt panel runs the close handler it was given.
    pages[2]->close();
    EXPECT_EQ(h.closed, 2);
}

TEST(LayoutDebug, RebuildDropsOtherPanelTypesAndSkipsBadZoneTypes)
{
    sitehost h;
    // The sample's zone line gives the rows a parent with id 1. Its ActivePage, id 3, falls on the
    // Asset List row, which is dropped, and that must not count as an error.
    QStringList text = {kTabGroup[0]};
    struct row
    {
        // Kept as text so that "x" and an empty value can be written too.
        const char* zonetype;
        int paneltype;
        const char* caption;
        bool kept;
    };
    // Types 1, 4 and 5 are kept here, while 0, 3, 6 and 14 are dropped. "Bad Zone" and "No Zone"
    // have type 4, which is otherwise kept, so it is their zone type that leaves them out.
    const row rows[] = {
        {"0", 4, "Map", true},        {"0", 3, "Asset List", false}, {"0", 6, "Video Holder", false},
        {"0", 0, "Plain", false},     {"0", 5, "Video", true},       {"x", 4, "Bad Zone", false},
        {"", 4, "No Zone", false},    {"0", 14, "Hold", false},      {"0", 1, "Site", true},
    };
    // Id 1 is the tab zone, so the rows start at 2. Ids are written as eight hexadecimal digits,
    // which gives the ninth row, number 10, the id 0000000a.
    int id = 2;
    for (const row& r : rows)
        text << QString("PANEL : <ID>%1</ID><ParentID>00000001</ParentID><zonetype>%2</zonetype><empty>False</empty>"
                        "<space>False</space><paneltype>%3</paneltype><caption>%4</caption><width>10</width>"
                        "<height>10</height><hidealign>0</hidealign><autohide>False</autohide>")
                    .arg(id++, 8, 16, QChar('0'))
                    .arg(r.zonetype)
                    .arg(r.paneltype)
                    .arg(r.caption);
    // An empty panel zone and a page of an unknown zone are left out too.
    text << "PANEL : <ID>00000020</ID><ParentID>00000001</ParentID><zonetype>0</zonetype><empty>True</empty>";
    // Copies the valid Map row and changes nothing but its id and its parent. No line defines
    // 00000099, so the unknown parent is what leaves this page out.
    QString orphan = text[1];
    text << orphan.replace("<ID>00000002", "<ID>00000021").replace("<ParentID>00000001", "<ParentID>00000099");
    std::vector<QString> errors;
    rebuildlayout(h.site, text.join("\n"), h.closeproc,
                  [&](const QString& t, const std::exception&) { errors.push_back(t); });
    // Leaving a row out is not an error. The empty zone has no caption or size elements at all and
    // still nothing is reported, whereas a missing caption in a panel that is not empty ends the
    // rebuild.
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().toStdString());
    std::vector<QString> expected;
    for (const row& r : rows)
        if (r.kept)
            expected.push_back(r.caption);
    // The order counts as well: Map, Video, Site.
    EXPECT_EQ(captions(h.pages()), expected);
    // A site administration panel without a registered frame stays empty.
    EXPECT_FALSE(h.pages().back()->findChild<QWidget*>(h.pages().back()->objectName() + "Panel"));
}

TEST(LayoutDebug, MissingElementEndsTheRebuildKeepingPanelsBuiltBefore)
{
    sitehost h;
    QStringList text = kTabGroup;
    // The second of three pages is damaged: Assets, read before it, must stay, and the third page
    // must not be reached.
    text[2].remove("<caption>Map</caption>");
    std::vector<QString> errors;
    rebuildlayout(h.site, text.join("\r\n"), h.closeproc,
                  [&](const QString& t, const std::exception&) { errors.push_back(t); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "rebuildlayout : missing element \"caption\"");
    EXPECT_EQ(captions(h.pages()), std::vector<QString>{"Assets"});

    // A bad number ends it the same way; without an error procedure nothing escapes.
    sitehost h2;
    // Starts again from the intact sample, so the missing caption plays no part. Now the first
    // page is the bad one, which is why no page at all is left.
    text = kTabGroup;
    text[1].replace("<width>200</width>", "<width>wide</width>");
    errors.clear();
    rebuildlayout(h2.site, text.join("\n"), h2.closeproc,
                  [&](const QString& t, const std::exception&) { errors.push_back(t); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "rebuildlayout : 'wide' is not a valid integer value");
    EXPECT_TRUE(h2.pages().empty());
    rebuildlayout(h2.site, text.join("\n"), h2.closeproc);
}

TEST(LayoutDebug, SidePanelsAndAutoHideSurviveTextAndRebuild)
{
    sitehost h;
    // Two panels on the same side share a column, which puts a zone inside the root split and so
    // tests nesting.
    h.site->docktoside(h.panel("Left One", dptmap), dsleft);
    h.site->docktoside(h.panel("Left Two", dptmap), dsleft);
    QDockWidget* right = h.panel("Right", dptvideo);
    h.site->docktoside(right, dsright);
    h.site->setautohide(right, true);
    h.site->docktoside(h.panel("Bottom", dptassetmanage), dsbottom);
    h.site->docktospace(h.panel("Doc", dptmap));

    const QStringList text = h.text();
    // Root split; the bottom panel; the left column with its two panels; the
    // auto-hidden right panel; the space zone of one page.
    ASSERT_EQ(text.size(), 8);
    // By index: root 0, Bottom 1, the left column 2 with its panels 3 and 4, Right 5, the space
    // zone 6 and Doc 7.
    EXPECT_TRUE(text[0].startsWith("ZONE : <ID>00000001</ID><ParentID>00000000</ParentID><zonetype>1</zonetype>"));
    EXPECT_TRUE(text[2].contains("<zonetype>2</zonetype>"));
    EXPECT_TRUE(text[5].contains("<caption>Right</caption>"));
    // The text has to carry the side along with the flag, or the rebuild could not put a hidden
    // panel back on the right.
    EXPECT_TRUE(text[5].contains("<hidealign>4</hidealign><autohide>True</autohide>"));
    EXPECT_TRUE(text[6].contains("<space>True</space>"));

    // A second, empty site, so that nothing left over from the first can satisfy the checks.
    sitehost b;
    std::vector<QString> errors;
    rebuildlayout(b.site, text.join("\r\n"), b.closeproc,
                  [&](const QString& t, const std::exception&) { errors.push_back(t); });
    EXPECT_TRUE(errors.empty());
    std::map<QString, QDockWidget*> byname;
    for (QDockWidget* p : b.site->panels())
        byname[p->windowTitle()] = p;
    // Two panels with one title would fall together here and lower the count. The lookups below
    // use operator[], which would add a null pointer for a title that is not there.
    ASSERT_EQ(byname.size(), 5u);
    EXPECT_EQ(b.site->sideof(byname["Left One"]), dsleft);
    EXPECT_EQ(b.site->sideof(byname["Left Two"]), dsleft);
    EXPECT_EQ(b.site->sideof(byname["Right"]), dsright);
    EXPECT_TRUE(b.site->autohidden(byname["Right"]));
    EXPECT_EQ(b.site->sideof(byname["Bottom"]), dsbottom);
    EXPECT_TRUE(b.site->inspace(byname["Doc"]));
    // The two panels of the left column come back in one zone, one under the other.
    b.owner.resize(800, 600);
    b.owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.owner));
    QDockWidget* one = byname["Left One"];
    QDockWidget* two = byname["Left Two"];
    // The same left edge and width mean one column; no overlap means that the panels are stacked
    // and not tabbed over each other.
    VO_TRY_VERIFY(one->isVisible() && two->isVisible() && one->geometry().left() == two->geometry().left() &&
                  one->geometry().width() == two->geometry().width() && !one->geometry().intersects(two->geometry()));
    // The rebuilt site writes the same structure.
    QStringList again = b.text();
    ASSERT_EQ(again.size(), text.size());
    // section keeps what stands before the first <width>, so ids, parents and captions are
    // compared but sizes are not. A line without that element, such as the tab zone's, is compared
    // whole.
    for (int i = 0; i < text.size(); ++i)
        EXPECT_EQ(again[i].section("<width>", 0, 0), text[i].section("<width>", 0, 0)) << i;
}

TEST(LayoutDebug, WindowPagesShowTheSiteAndTheBottomListRebuilds)
{
    sitehost h;
    h.site->docktospace(h.panel("Assets", dptassetmanage));
    h.site->docktospace(h.panel("Map", dptmap));
    h.site->docktoside(h.panel("Side", dptvideo), dsleft);
    QPointer<Tlayoutdebugform> form = new Tlayoutdebugform(&h.owner);
    // Both the QPointer and this global must be null once the window has closed; the end of the
    // test checks them.
    layoutdebugform = form;
    form->setDockSite(h.site);
    int closes = 0;
    // Wraps the sitehost's handler, so a closed panel really leaves the site while closes shows
    // whether the form has closed one yet.
    form->setOnCloseProc([&](adockpanel* p) {
        ++closes;
        h.closeproc(p);
    });
    EXPECT_EQ(form->windowTitle(), "Layout Debug");
    EXPECT_EQ(form->layoutpages->count(), 4);
    EXPECT_EQ(form->stringlistlist->item(0)->text(), "Click here to start");
    EXPECT_EQ(form->panelslist->item(0)->text(), "Click to Start");

    // Item views receive mouse events on their viewport, so the double click is sent there and not
    // to the view.
    QTest::mouseDClick(form->TreeView1->viewport(), Qt::LeftButton);
    ASSERT_EQ(form->TreeView1->topLevelItemCount(), 1);
    QTreeWidgetItem* top = form->TreeView1->topLevelItem(0);
    EXPECT_EQ(top->text(0), "<Horizontal Split>,No Align");
    ASSERT_EQ(top->childCount(), 2);
    EXPECT_EQ(top->child(0)->text(0), "'Side' of Video, Kind : Tool,Left Align");
    // No page was selected by hand: Map was docked last, and the newest page is the selected one.
    EXPECT_EQ(top->child(1)->child(1)->text(0), "'Map' of Map, Kind : Document,Selected,No Align");
    EXPECT_TRUE(top->child(1)->isExpanded());

    QTest::mouseDClick(form->panelslist->viewport(), Qt::LeftButton);
    EXPECT_EQ(form->panelslist->count(), 3);
    // One double click on the panels list fills this list as well.
    EXPECT_EQ(form->formslist->count(), 3);
    EXPECT_TRUE(form->panelslist->item(0)->text().endsWith(", Floating : False"));

    QTest::mouseDClick(form->savememo->viewport(), Qt::LeftButton);
    EXPECT_FALSE(form->savememo->toPlainText().isEmpty());

    QTest::mouseDClick(form->stringlistlist->viewport(), Qt::LeftButton);
    // Five lines: the split, Side, the tab zone, Assets and Map. The same double click fills
    // memstringlist, so it has to come before the one that rebuilds.
    EXPECT_EQ(form->stringlistlist->count(), 5);
    EXPECT_EQ(form->memstringlist->count(), 5);
    EXPECT_EQ(form->memstringlist->item(3)->text(), form->stringlistlist->item(3)->text());
    // Showing the layout in the pages must not have closed a panel.
    EXPECT_EQ(closes, 0);

    QTest::mouseDClick(form->memstringlist->viewport(), Qt::LeftButton);
    std::vector<QString> names;
    for (QDockWidget* p : h.site->panels())
        names.push_back(p->objectName().left(2));
    // The panels docked above were named ASSETS, MAP and SIDE, so the AP prefix on all three
    // proves that they were replaced.
    EXPECT_EQ(names, (std::vector<QString>{"AP", "AP", "AP"}));

    form->close();
    VO_TRY_VERIFY(!form);
    EXPECT_FALSE(layoutdebugform);
}
