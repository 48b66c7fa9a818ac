// Focus tracking and the window-order check of the main window, with focus
// and activation moved by real widget events.

#include "shell/mainfrm_focusfakes.h"

#include "foundation/WinEvent.h"
#include "foundation/busywindowfrm.h"
#include "platform/docking/docksite.h"
#include "shell/floatingfrm.h"

#include <QApplication>
#include <QStatusBar>

namespace {

// Nests the id and name tags inside one A element, so assetrow(5, "Truck 5") gives
// <A><id>5</id><name>Truck 5</name></A>, the shape in which asset rows travel between panels.
QString assetrow(int id, const char* name)
{
    return addxmltag(QString(), "A", addxmltag(addxmltag(QString(), "id", QString::number(id)), "name", name));
}

// Keeps each visibility call in order and counts the size fits, so a test can tell one call from
// two and in from out.
class fakeinfostrip : public QWidget, public ashellpanel, public ainfostrippanel
{
public:
    explicit fakeinfostrip(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void setframevisible(bool v) override { shown << v; }
    void resizescrollarea() override { ++fits; }
    QList<bool> shown;
    int fits = 0;
};

class Focus : public FocusWindow
{
protected:
    // The same organisation id goes in twice. The cast gives null unless focuslist was registered
    // for spkassetlist beforehand, so callers check the result before they use it.
    focuslist* newlist(std::uint32_t org, const char* caption)
    {
        return dynamic_cast<focuslist*>(
            form->newassetlist(aotorg, org, org, 0, 0, QString::fromLatin1(caption), QString(), 0));
    }
    // Follows the order of the map register and skips maps without the fmanagemap flag, such as
    // the main map. The pointers are borrowed from the window.
    std::vector<focusmap*> managemaps() const
    {
        std::vector<focusmap*> out;
        for (const amapref& r : form->fmapregister)
            if (auto* m = dynamic_cast<focusmap*>(r.get()); m && m->fmanagemap)
                out.push_back(m);
        return out;
    }
};

} // namespace

TEST_F(Focus, FocusedAssetListBecomesTheActiveDisplayAndAnnouncesOnce)
{
    registerfake<focuslist>(spkassetlist);
    start();
    focuslist* first = newlist(12, "Organisation Acme");
    focuslist* second = newlist(13, "Organisation Bolt");
    ASSERT_TRUE(first && second);
    // The tab has to be in front first: Qt gives no focus to a hidden widget, which is why
    // hasFocus() is asserted after each move.
    form->assetlistdockpanel->SetActiveDockPanel(dockpanelof(first));
    focus(first->edit);
    ASSERT_TRUE(first->edit->hasFocus());
    EXPECT_EQ(form->factiveassetdisplay.get(), first);

    form->assetlistdockpanel->SetActiveDockPanel(dockpanelof(second));
    focus(second->edit);
    ASSERT_TRUE(second->edit->hasFocus());
    EXPECT_EQ(form->factiveassetdisplay.get(), second);
    EXPECT_EQ(second->announced, 1);
    EXPECT_EQ(second->linked, 1);
    EXPECT_EQ(form->ffocuseddockpanel.data(), dockpanelof(second));

    // Focused again inside the same tab: still active, nothing announced.
    second->edit->clearFocus();
    // Clearing the focus first makes this a fresh focus event. The counters staying at 1 show that
    // announcing hangs on a change of the active display, not on the event itself.
    focus(second->edit);
    EXPECT_EQ(form->factiveassetdisplay.get(), second);
    EXPECT_EQ(second->announced, 1);
    EXPECT_EQ(second->linked, 1);
}

TEST_F(Focus, FocusedManagementMapTakesTheAssetsHandedOnLater)
{
    start();
    form->managemapmenuClick(nullptr);
    form->managemapmenuClick(nullptr);
    const auto maps = managemaps();
    ASSERT_EQ(maps.size(), 2u);
    // The later map is taken on purpose, as code that simply picked the first map of the register
    // would pass with maps[0].
    focusmap* second = maps[1];
    form->maindocksite->selectpanel(dockpanelof(second));
    focus(second->web);
    ASSERT_TRUE(second->web->hasFocus());
    EXPECT_EQ(form->factivemanagemap.get(), second);
    EXPECT_EQ(form->factivemap.get(), second);
    EXPECT_EQ(form->factivedisplaymap.get(), second);
    EXPECT_EQ(form->factiveeditmap.get(), nullptr);

    // The call names no map, so the two monitorcalls counters tell which one took the row.
    form->addtomanagemap(assetrow(5, "Truck 5"), 22, false, false);
    EXPECT_EQ(second->monitorcalls, 1);
    EXPECT_EQ(maps[0]->monitorcalls, 0);
}

TEST_F(Focus, HoldPanelIsToldWhenTheFocusEntersAndLeavesIt)
{
    registerfake<focusholder>(spkvideoliveholder);
    start();
    auto* holder = dynamic_cast<focusholder*>(form->loadnewvideopanels(false, true));
    ASSERT_NE(holder, nullptr);
    focus(holder->edit);
    ASSERT_TRUE(holder->edit->hasFocus());
    EXPECT_EQ(holder->events, QStringList{"enter"});
    EXPECT_EQ(form->factivevideopanel.get(), holder);

    // Into the main map's web view.
    auto* map = dynamic_cast<focusmap*>(form->mainmapframe());
    ASSERT_NE(map, nullptr);
    // The main map's page must be selected before its child can take the focus that makes the
    // holder report its exit.
    form->maindocksite->selectpanel(form->mainmapdockpanel);
    focus(map->web);
    ASSERT_TRUE(map->web->hasFocus());
    EXPECT_EQ(holder->events, (QStringList{"enter", "exit"}));
    EXPECT_EQ(form->factivemap.get(), map);
}

TEST_F(Focus, FocusOnTheBusyWindowChangesNothing)
{
    registerfake<focuslist>(spkassetlist);
    start();
    focuslist* list = newlist(12, "Organisation Acme");
    ASSERT_NE(list, nullptr);
    focus(list->edit);
    ASSERT_EQ(form->factiveassetdisplay.get(), list);
    adockpanel* focused = form->ffocuseddockpanel;

    // Lives on the stack, so it and the child it owns are gone before the fixture takes the main
    // window down.
    Tbusywindow busy(form);
    auto* child = new QLineEdit(&busy);
    // The handler is called by hand, once for a child of the busy window and once for the window
    // itself, since both must be ignored.
    form->WinEvent1ObjectFocus(form->WinEvent1, child, TCustomWinEvent::objClient, 0);
    form->WinEvent1ObjectFocus(form->WinEvent1, &busy, TCustomWinEvent::objClient, 0);
    EXPECT_EQ(form->ffocuseddockpanel.data(), focused);
    EXPECT_EQ(form->factiveassetdisplay.get(), list);
    EXPECT_EQ(list->announced, 1);
}

// ---------------------------------------------------------------- window order

TEST_F(Focus, FloatingWindowCoveredByALaterOneIsFlaggedFromThreeQuarters)
{
    start();
    const struct
    {
        int offset; // how far the later window stands to the right (100 wide)
        bool flagged;
    } cases[] = {{20, true}, {25, true}, {30, false}, {100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        auto* below = new Tfloatingform(form);
        auto* above = new Tfloatingform(form);
        below->setGeometry(200, 200, 100, 100);
        above->setGeometry(200 + c.offset, 200, 100, 100);
        below->show();
        above->show();
        // Set beforehand so that the check has to clear it; otherwise the topmost window would
        // pass merely by never having been flagged.
        above->setforceclosedflag(true);
        // The order of these two calls decides who covers whom, as the window focused last goes to
        // the front of fformorder.
        focus(below);
        focus(above);
        ASSERT_EQ(form->fformorder.front().data(), above);
        EXPECT_EQ(below->ForceClose(), c.flagged);
        // The topmost window is never flagged.
        EXPECT_FALSE(above->ForceClose());
        // Both go before the next round, whose windows stand in the same place and would otherwise
        // be covered by these as well.
        delete above;
        delete below;
    }
}

TEST_F(Focus, EndOfAMoveOfAFloatingWindowRunsTheCheck)
{
    start();
    // The check runs only after this delay has passed since the move, hence the small value here
    // and the polling below.
    form->WinEvent1->SetMoveSizeEndDelay(5);
    auto* below = new Tfloatingform(form);
    auto* above = new Tfloatingform(form);
    below->setGeometry(100, 100, 100, 100);
    above->setGeometry(400, 100, 100, 100);
    below->show();
    above->show();
    focus(below);
    focus(above);
    ASSERT_FALSE(below->ForceClose());
    // Taken from pos() because move() counts the window frame too, while setGeometry() does not. A
    // shift of 10 leaves about 90 of 100 covered, well above three quarters.
    above->move(below->pos() + QPoint(10, 0));
    VO_TRY_VERIFY(below->ForceClose());
    // Back at 400 the windows no longer overlap, and the flag must drop without any change of
    // focus.
    above->move(400, 100);
    VO_TRY_VERIFY(!below->ForceClose());
}

TEST_F(Focus, ResizedWindowKeepsTheNotificationPanelUnderItsButton)
{
    start();
    form->notifywindowbtnClick(form->notificationwindowbtn);
    ASSERT_EQ(form->factivenotifypanel, nptnotification);
    // Gives the x just past the button's last pixel, in the main window's coordinates. The panel's
    // edge is therefore left() + width(), as QRect::right() would be one less.
    const auto rightof = [this](QWidget* w) { return w->mapTo(form, QPoint(w->width(), 0)).x(); };
    // One width above and one below the 1200 that start() sets, so the panel has to follow in both
    // directions.
    for (int width : {1500, 1000}) {
        SCOPED_TRACE(width);
        form->resize(width, 900);
        const QRect panel = form->notifypanel->geometry();
        EXPECT_EQ(panel.left() + panel.width(), rightof(form->notificationwindowbtn));
        // One pixel stays free between the panel and the status bar: with the bar at 870 the
        // panel's area ends at 869.
        EXPECT_EQ(panel.top() + panel.height() + 1, form->statusBar()->geometry().top());
    }
}

TEST_F(Focus, InformationButtonRollsTheStripInAndOut)
{
    registerfake<fakeinfostrip>(spkinfopanel);
    start();
    auto* frame = dynamic_cast<fakeinfostrip*>(form->infopanel.get());
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(form->infostrip->isVisible());
    // Read while the strip is still hidden; this is the height it has to reach when rolled in.
    const int height = form->infostrip->maximumHeight();
    // Without an animation time the end state is there as soon as click() returns, so the next
    // checks need no waiting.
    form->infostripanimms = 0;
    form->infowindowbtn->click();
    EXPECT_TRUE(form->infostrip->isVisible());
    EXPECT_EQ(form->infostrip->height(), height);
    EXPECT_EQ(frame->shown, QList<bool>{true});
    EXPECT_EQ(frame->fits, 1);
    EXPECT_EQ(frame->factivemap.get(), form->mainmapframe());
    form->infowindowbtn->click();
    EXPECT_FALSE(form->infostrip->isVisible());
    EXPECT_EQ(frame->shown, (QList<bool>{true, false}));

    // Animated, the strip ends at its own height and, rolled away, hidden.
    form->infostripanimms = 20;
    form->infowindowbtn->click();
    VO_TRY_COMPARE(form->infostrip->height(), height);
    form->infowindowbtn->click();
    VO_TRY_VERIFY(!form->infostrip->isVisible());
    // The full height must survive rolling away, since it is the height the strip opens to next
    // time.
    EXPECT_EQ(form->infostrip->maximumHeight(), height);
}
