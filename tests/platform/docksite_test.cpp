#include "platform/docking/docksite.h"

#include <QDockWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using namespace vo::docking;

namespace {
QDockWidget* makepanel(QWidget* owner, const QString& name)
{
    auto* p = new QDockWidget(name, owner);
    p->setObjectName(name);
    p->setWidget(new QWidget(p));
    return p;
}
} // namespace

TEST(DockSite, SpaceZoneTabsSelectionAndChangeEvents)
{
    adocksite site;
    site.resize(600, 400);
    site.show();
    int changes = 0;
    site.onchange = [&](adocksite*) { ++changes; };
    QDockWidget* a = makepanel(&site, "A");
    QDockWidget* b = makepanel(&site, "B");
    QDockWidget* c = makepanel(&site, "C");
    site.docktospace(a);
    site.docktospace(b);
    site.docktospace(c, false, 1); // inserted between A and B
    EXPECT_EQ(site.spacecount(), 3);
    EXPECT_EQ(site.indexinzone(c), 1);
    EXPECT_EQ(site.selectedpanel(), c);
    EXPECT_EQ(site.sideof(c), dsclient);
    EXPECT_GE(changes, 1);
    const int before = changes;
    site.selectpanel(a);
    EXPECT_EQ(site.selectedpanel(), a);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(site.pageat(a, 2), b);

    // The document-right column is a tab group of its own.
    QDockWidget* r = makepanel(&site, "R");
    site.docktospace(r, true);
    EXPECT_EQ(site.indexinzone(r), 0);
    EXPECT_EQ(site.selectedpanel(), r);
    EXPECT_EQ(site.spacecount(), 4);

    // A destroyed page leaves its group.
    delete b;
    EXPECT_EQ(site.spacecount(), 3);
    EXPECT_FALSE(site.contains(b));
}

TEST(DockSite, AutoHideStripSlideAndPin)
{
    adocksite site;
    site.resize(800, 600);
    site.show();
    QDockWidget* p = makepanel(&site, "LIST");
    site.docktoside(p, dsleft);
    EXPECT_EQ(site.sideof(p), dsleft);
    EXPECT_TRUE(p->isVisible());

    site.setautohide(p, true);
    EXPECT_TRUE(site.autohidden(p));
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(site.sideof(p), dsleft);
    QToolButton* button = site.autohidebutton(p);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());

    // Chosen: slides over the site on its side; chosen again: slides back.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(site.slidpanel(), p);
    EXPECT_EQ(p->x(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(p->isVisible());

    // The pin button puts it back into the layout.
    auto* pin = p->titleBarWidget()->findChild<QToolButton*>("pinbutton");
    ASSERT_NE(pin, nullptr);
    site.slideout(p);
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_FALSE(site.autohidden(p));
    EXPECT_EQ(site.autohidebutton(p), nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(site.dockWidgetArea(p), Qt::LeftDockWidgetArea);
}

TEST(DockSite, DragOverTestCloseQueryAndZoneModel)
{
    adocksite site;
    site.resize(800, 600);
    site.show();
    QDockWidget* p = makepanel(&site, "SIDE");
    site.dockovertest = [](QDockWidget*, adockside side) { return side == dsleft || side == dsright; };
    int drops = 0;
    site.ondockdrop = [&](QDockWidget*, adockside) { ++drops; };
    EXPECT_FALSE(site.droppanel(p, dstop));
    EXPECT_FALSE(site.droppanel(p, dsbottom));
    EXPECT_TRUE(site.droppanel(p, dsright));
    EXPECT_EQ(site.sideof(p), dsright);
    EXPECT_GE(drops, 1);

    bool allow = false;
    site.closequery = [&](QDockWidget*) { return allow; };
    EXPECT_FALSE(site.closepanel(p));
    EXPECT_TRUE(p->isVisible());
    allow = true;
    EXPECT_TRUE(site.closepanel(p));
    EXPECT_FALSE(p->isVisible());

    QDockWidget* page = makepanel(&site, "PAGE");
    site.docktospace(page);
    site.setautohide(p, true);
    const std::vector<azoneinfo> zones = site.zones();
    bool sawautohidden = false, sawpage = false;
    for (const azoneinfo& z : zones) {
        if (z.panelname == "SIDE") {
            sawautohidden = z.autohide && z.side == dsright && z.kind == zkpanel;
        }
        if (z.panelname == "PAGE") {
            sawpage = z.kind == zkpanel;
            // Its parent is the main tab group, selected page 0.
            for (const azoneinfo& g : zones)
                if (g.id == z.parent)
                    EXPECT_TRUE(g.kind == zktabs && g.selectedpage == 0);
        }
    }
    EXPECT_TRUE(sawautohidden);
    EXPECT_TRUE(sawpage);
    EXPECT_EQ(zones.front().kind, zkroot);
}

TEST(DockSite, APagesTabFollowsItsPanelsCaption)
{
    adocksite site;
    QDockWidget* a = makepanel(&site, "New Map");
    site.docktospace(a);
    a->setWindowTitle("Demo Fleet Points and Areas");
    QTabWidget* group = nullptr;
    for (QTabWidget* g : site.findChildren<QTabWidget*>())
        if (g->indexOf(a) >= 0)
            group = g;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->tabText(group->indexOf(a)), "Demo Fleet Points and Areas");
    // Out of the space and back: still the panel's caption.
    site.docktoside(a, dsleft);
    a->setWindowTitle("Depots");
    site.docktospace(a);
    EXPECT_EQ(group->tabText(group->indexOf(a)), "Depots");
}
