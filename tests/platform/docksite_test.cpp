#include "platform/docking/docksite.h"

#include <QDockWidget>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/qtwait.h"

#include <map>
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
    EXPECT_EQ(p->x(), site.clientarea().left());
    EXPECT_GT(p->x(), 0); // beside its strip, not over it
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

// A slid-out panel lies over the client area (inside the strips) from its own
// zone's edge at the size it had in its zone, across the whole area the other
// way, above the docked panels; the central space does not move.
TEST(DockSite, SlidOutPanelsLieOverTheClientAreaFromTheirZone)
{
    adocksite site;
    site.resize(1000, 700);
    QDockWidget* docked = makepanel(&site, "DOCKED"); // stays in the layout on the left
    docked->resize(200, 100);
    // A red content under the slid-out panels shows through any of them that is not opaque.
    docked->widget()->setAutoFillBackground(true);
    QPalette red = docked->widget()->palette();
    red.setColor(QPalette::Window, Qt::red);
    docked->widget()->setPalette(red);
    site.docktoside(docked, dsleft);
    struct Zone {
        const char* name;
        adockside side;
        QSize size;
    };
    const Zone zones[] = {{"LEFT", dsleft, {280, 90}},
                          {"TOP", dstop, {90, 300}},
                          {"RIGHT", dsright, {250, 90}},
                          {"BOTTOM", dsbottom, {90, 120}}};
    std::map<adockside, QDockWidget*> panels;
    for (const Zone& z : zones) {
        QDockWidget* p = makepanel(&site, z.name);
        p->resize(z.size);
        site.docktoside(p, z.side);
        site.setautohide(p, true);
        panels[z.side] = p;
    }
    site.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&site));
    QWidget* central = site.centralWidget();
    const QRect centre = central->geometry();
    const QRect area = site.clientarea();
    auto* leftstrip = site.findChild<QToolBar*>("autohidestrip3");
    auto* topstrip = site.findChild<QToolBar*>("autohidestrip1");
    ASSERT_TRUE(leftstrip && topstrip);
    EXPECT_EQ(area.left(), leftstrip->geometry().right() + 1);
    EXPECT_EQ(area.top(), topstrip->geometry().bottom() + 1);
    ASSERT_TRUE(area.contains(centre));
    ASSERT_TRUE(area.contains(docked->geometry()));

    for (const Zone& z : zones) {
        SCOPED_TRACE(z.name);
        QDockWidget* p = panels[z.side];
        site.slideout(p);
        QRect want;
        switch (z.side) {
        case dsleft: want = QRect(area.left(), area.top(), 280, area.height()); break;
        case dstop: want = QRect(area.left(), area.top(), area.width(), 300); break;
        case dsright: want = QRect(area.right() + 1 - 250, area.top(), 250, area.height()); break;
        default: want = QRect(area.left(), area.bottom() + 1 - 120, area.width(), 120); break;
        }
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(p->parentWidget(), &site); // an overlay, not a pane of the space
        EXPECT_EQ(p->geometry(), want);
        EXPECT_EQ(central->geometry(), centre);
        // Above what lies under it: the docked panel, the central space.
        for (QWidget* under : {static_cast<QWidget*>(docked), central}) {
            const QRect overlap = want & under->geometry();
            if (overlap.isEmpty())
                continue;
            QWidget* top = site.childAt(overlap.center());
            EXPECT_TRUE(top == p || p->isAncestorOf(top)) << (top ? top->objectName().toStdString() : "none");
        }
        const QRect overdocked = want & QRect(docked->widget()->mapTo(&site, QPoint(0, 0)), docked->widget()->size());
        if (!overdocked.isEmpty()) {
            const QImage shown = site.grab().toImage();
            EXPECT_NE(shown.pixelColor(overdocked.center()), QColor(Qt::red)) << "the docked content shows through";
        }
    }
    site.slideback();
    EXPECT_EQ(central->geometry(), centre);
}

// A slid-out panel slides back when the operator clicks outside it in its
// window or the focus moves elsewhere in it; a click inside keeps it.
TEST(DockSite, SlidOutPanelSlidesBackOnAClickOutsideOrTheFocusLeaving)
{
    adocksite site;
    site.resize(900, 600);
    QDockWidget* page = new QDockWidget("MAP", &site);
    auto* edit = new QLineEdit(page);
    page->setWidget(edit);
    site.docktospace(page);
    QDockWidget* p = makepanel(&site, "LIST");
    auto* inside = new QLineEdit(p);
    p->setWidget(inside);
    p->resize(250, 100);
    site.docktoside(p, dsleft);
    site.setautohide(p, true);
    site.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&site));

    site.slideout(p);
    QTest::mouseClick(inside, Qt::LeftButton);
    EXPECT_EQ(site.slidpanel(), p);
    EXPECT_TRUE(p->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 5, 5));
    EXPECT_EQ(site.slidpanel(), nullptr);
    EXPECT_FALSE(p->isVisible());

    site.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&site));
    site.slideout(p);
    inside->setFocus();
    EXPECT_EQ(site.slidpanel(), p);
    edit->setFocus();
    EXPECT_EQ(site.slidpanel(), nullptr);
    EXPECT_FALSE(p->isVisible());
}

// A panel docked on a side that already shows one gets a zone of its own
// beside it, at its own extent across the side and the whole length of the
// side, and comes back there when pinned again after auto-hide; stacked, it
// shares the first one's zone and its length.
TEST(DockSite, ASecondPanelOnASideLiesBesideTheFirstAtItsOwnExtent)
{
    struct row
    {
        const char* name;
        adockside side;
    };
    for (const row r : {row{"left", dsleft}, row{"right", dsright}, row{"top", dstop}, row{"bottom", dsbottom}}) {
        SCOPED_TRACE(r.name);
        const bool rows = r.side == dstop || r.side == dsbottom;
        // The extent across the side and the length along it.
        const auto across = [rows](const QRect& g) { return rows ? g.height() : g.width(); };
        const auto along = [rows](const QRect& g) { return rows ? QPair(g.left(), g.width()) : QPair(g.top(), g.height()); };
        adocksite site;
        site.resize(1000, 800);
        site.docktospace(makepanel(&site, "MAP"));
        site.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&site));
        QDockWidget* first = makepanel(&site, "FIRST");
        first->resize(260, 260);
        site.docktoside(first, r.side);
        QDockWidget* second = makepanel(&site, "SECOND");
        second->resize(220, 220);
        site.docktoside(second, r.side);
        VO_TRY_VERIFY(across(first->geometry()) == 260 && across(second->geometry()) == 220);
        // Auto-hidden, it leaves the first alone at its extent.
        site.setautohide(second, true);
        VO_TRY_VERIFY(across(first->geometry()) == 260 && along(first->geometry()).second > 400);
        const QRect alone = first->geometry();

        site.setautohide(second, false);
        VO_TRY_VERIFY(second->isVisible() && along(second->geometry()) == along(first->geometry()) &&
                      !second->geometry().intersects(first->geometry()) && across(second->geometry()) == 220 &&
                      across(first->geometry()) == 260);
        EXPECT_EQ(along(first->geometry()), along(alone));
        EXPECT_EQ(site.sideof(second), r.side);

        // Stacked: in the first one's zone, sharing its length.
        QDockWidget* third = makepanel(&site, "THIRD");
        third->resize(220, 220);
        site.docktoside(third, r.side, true);
        const auto stacked = [&] {
            return third->isVisible() && along(third->geometry()).second < along(alone).second &&
                   !third->geometry().intersects(first->geometry()) &&
                   !third->geometry().intersects(second->geometry());
        };
        VO_TRY_VERIFY(stacked());
        site.setautohide(third, true);
        site.setautohide(third, false);
        VO_TRY_VERIFY(stacked());
    }
}

TEST(DockSite, SidePanelsKeepTheirWidthsBesideAWideSpaceContentAndWhenDockedBeforeTheSiteShows)
{
    // Docked before the site is shown (as the main window builds its fixed
    // panels) or after; beside a page whose content asks for 900 pixels, as
    // a map with its whole status bar does.
    for (const bool beforeshown : {true, false}) {
        SCOPED_TRACE(beforeshown ? "docked before the site shows" : "docked after");
        QWidget window;
        window.resize(1000, 600);
        auto* site = new adocksite(&window);
        site->setGeometry(0, 0, 1000, 600);
        QDockWidget* map = makepanel(site, "MAP");
        map->widget()->setMinimumWidth(900);
        site->docktospace(map);
        QDockWidget* left = makepanel(site, "LEFT");
        left->resize(350, 300);
        QDockWidget* right = makepanel(site, "RIGHT");
        right->resize(300, 300);
        const auto dock = [&] {
            site->docktoside(left, dsleft);
            site->docktoside(right, dsright);
        };
        if (beforeshown)
            dock();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (!beforeshown)
            dock();
        VO_TRY_VERIFY(left->width() == 350 && right->width() == 300)
            << "left " << left->width() << ", right " << right->width();
        // The site takes no more room than it is given.
        EXPECT_EQ(site->width(), 1000);
        EXPECT_LE(site->minimumSizeHint().width(), 1000);
        // What shows of the page lies between them, its content cut.
        const QRect seen = map->visibleRegion().boundingRect().translated(map->mapTo(site, QPoint()));
        EXPECT_FALSE(seen.isEmpty());
        EXPECT_FALSE(seen.intersects(left->geometry()));
        EXPECT_FALSE(seen.intersects(right->geometry()));
    }
}
