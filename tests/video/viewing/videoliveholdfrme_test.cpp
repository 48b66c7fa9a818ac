// The live view holder: the first height and the slider, drops of asset
// selections, attaching a floating view, fitting the rows to the width, the
// Ctrl+wheel scroll, and keys of other windows left alone.
#include "video/viewing/videoliveholdfrme.h"

#include "video/engine/videosurface.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videolivefrme.h"

#include "support/qtwait.h"

#include "data/datafiles_positions.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"

#include <QLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A holder whose views open channels without streams.
struct holderfixture : ::testing::Test
{
    std::unique_ptr<TVideoLiveHoldFrame> holder;
    // Read through the fctrldown hook at the moment the holder asks, so a test can change it
    // between two actions on the same holder.
    bool ctrl = false;

    // Replaces the holder of an earlier call, so a test may call it in a loop, but pointers to the
    // earlier holder's views are then dead. The box height given is what the views get to share;
    // the bottom panel comes on top of it.
    void make(int width, int boxheight)
    {
        // The views open without their maps.
        options().LiveVideoMapDisplay = false;
        holder = std::make_unique<TVideoLiveHoldFrame>();
        holder->fctrldown = [this] { return ctrl; };
        // Must be set before the first view is added, because it gives a new view its hooks and
        // its recorder. The recorder number follows the asset, so asset 5 gets 60005 and two
        // assets do not share one.
        holder->fonnewview = [](Tvideoliveframe* v) {
            v->fstartpanel = [](Tvideoframe*) {};
            v->fmessage = [](const QString&) {};
            v->fgetassetvideodata = [](std::uint32_t) { return zqvideodetailsrecord{}; };
            v->fautostart = false;
            v->setrecorder(60000 + v->fassetid, dtvelmoramdvr, 0);
        };
        holder->resize(width, boxheight + holder->Panel1->height());
        holder->show();
        // Applies the new geometry at once instead of at the next turn of the event loop, so the
        // box height can be checked right here.
        holder->layout()->activate();
        // A failure here leaves make but not the test that called it, since a fatal assertion
        // returns just from its own function.
        ASSERT_EQ(holder->panelholdbox->height(), boxheight);
    }
};

QString selectionof(std::initializer_list<QString> ids)
{
    QStringList items;
    for (const QString& id : ids)
        items << addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("I"), id), QStringLiteral("T"),
                                     QStringLiteral("3")),
                           QStringLiteral("O"), QStringLiteral("11"));
    return buildxmlstr(items, QStringLiteral("A"));
}

// Counts the Escape presses that really arrive at the edit. A key taken by an event filter does
// not get to keyPressEvent and so is not counted; what does arrive goes on to QLineEdit, so typing
// still works.
class keycountingedit : public QLineEdit
{
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape)
            ++escapes;
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

// A quarter of 500 is 125, which is raised to the lower limit of 160 and puts the slider at 0. A
// quarter of 1000 is 250, which is within the limits, and the slider stands at (250 - 160) / 15 =
// 6.
TEST_F(holderfixture, TheFirstViewTakesAQuarterOfTheBoxWithinTheLimits)
{
    struct row {
        int box;
        int height;
        int slider;
    };
    for (const row& r : {row{500, 160, 0}, row{1000, 250, 6}}) {
        make(900, r.box);
        holder->addliveviewpanel(5, 3, 11);
        EXPECT_EQ(holder->panelheight(), r.height);
        EXPECT_EQ(holder->noofpanelsbar->value(), r.slider);
        ASSERT_EQ(holder->views().size(), 1);
        EXPECT_EQ(holder->views().first()->height(), r.height);
        // The slider then sets the height of every view.
        holder->addliveviewpanel(6, 3, 11);
        // A slider step is worth 15 pixels above the least height: 160 + 9 * 15 = 295.
        holder->noofpanelsbar->setValue(9);
        for (Tvideoliveframe* v : holder->views())
            EXPECT_EQ(v->height(), 295);
    }
}

TEST_F(holderfixture, WhileItsDockPanelClosesTheSliderResizesNothing)
{
    make(900, 600);
    holder->addliveviewpanel(5, 3, 11);
    const int before = holder->panelheight();
    auto dock = std::make_unique<adockpanel>();
    // The dock becomes the holder's parent and deletes it, so the fixture must give up its
    // ownership or the holder would be deleted twice. From here on the member is null and the test
    // works through held.
    TVideoLiveHoldFrame* held = holder.release();
    dock->setWidget(held);
    dock->fclosing = true;
    held->noofpanelsbar->setValue(9);
    EXPECT_EQ(held->panelheight(), before);
    EXPECT_EQ(held->views().first()->height(), before);
    dock->fclosing = false;
    // A value other than 9 is needed, because a slider reports a change only when its value
    // differs from the one it has. Step 8 gives 160 + 8 * 15 = 280.
    held->noofpanelsbar->setValue(8);
    EXPECT_EQ(held->panelheight(), 280);
    EXPECT_EQ(held->views().first()->height(), 280);
}

TEST_F(holderfixture, ADropAddsTheAssetsNotYetShownAndSkipsWhatIsNoNumber)
{
    make(900, 600);
    QObject tile;
    int cleared = 0;
    // The registration is global and its callbacks refer to locals of this test, so it has to be
    // replaced with an empty one before they go out of scope.
    registerliveviewdropsource({[&tile](QObject* s) {
                                    return s == &tile ? selectionof({QStringLiteral("5"), QStringLiteral("x9"),
                                                                     QStringLiteral("6"), QStringLiteral("7")})
                                                      : QString();
                                },
                                [&cleared](QObject*) { ++cleared; }});
    holder->addliveviewpanel(6, 3, 11);
    holder->executeDrop(&tile);
    QList<std::uint32_t> assets;
    for (Tvideoliveframe* v : holder->views())
        assets << v->fassetid;
    // Asset 6 was there first and is not added again, x9 is skipped without ending the drop, and 5
    // and 7 follow in the order of the selection.
    EXPECT_EQ(assets, (QList<std::uint32_t>{6, 5, 7}));
    EXPECT_EQ(holder->views()[1]->frequestownertype, 3);
    EXPECT_EQ(holder->views()[1]->frequestownerid, 11u);
    // The source is cleared once for the whole drop, not once per added asset.
    EXPECT_EQ(cleared, 1);
    // A source that yields an empty selection adds nothing, so the count stays at three.
    QObject stranger;
    holder->executeDrop(&stranger);
    EXPECT_EQ(holder->views().size(), 3);
    registerliveviewdropsource({});
}

// The same floating view is offered twice: first with asset 5, which the holder already has, then
// with asset 8, which it does not. A refusal must leave the parent and the floating state
// untouched.
TEST_F(holderfixture, AttachingAnAssetAlreadyHeldLeavesTheFloatingViewAlone)
{
    make(900, 600);
    holder->addliveviewpanel(5, 3, 11);
    QWidget window;
    auto* floating = new Tvideoliveframe(&window);
    floating->fassetid = 5;
    floating->setfloating(true);
    holder->attachliveviewpanel(floating);
    EXPECT_EQ(floating->parentWidget(), &window);
    EXPECT_TRUE(floating->Floating());
    EXPECT_EQ(holder->views().size(), 1);

    floating->fassetid = 8;
    holder->attachliveviewpanel(floating);
    EXPECT_EQ(holder->views().size(), 2);
    EXPECT_FALSE(floating->Floating());
    // Once attached, the view is no longer the window's child, so the window's destruction at the
    // end of the test does not take it along.
    EXPECT_NE(floating->parentWidget(), &window);
    EXPECT_FALSE(floating->gappanel->isHidden());
}

// The picture width is the space left beside the caption and info panels, divided by the channels
// of the longest row, or with Ctrl of the shortest; the height is that width / 1.5 plus the gap.
// With 800 pixels available, four channels give 200 wide and 133 high, two give 400 wide and 266
// high, before the gap.
TEST_F(holderfixture, ExpandFitsTheWidestRowOrWithCtrlTheNarrowest)
{
    make(1000, 600);
    holder->addliveviewpanel(5, 3, 11);
    holder->addliveviewpanel(6, 3, 11);
    for (int c : {1, 2, 3, 4})
        holder->views()[0]->livevideo(QString::number(c));
    for (int c : {1, 2})
        holder->views()[1]->livevideo(QString::number(c));
    // The panel widths read below are valid only after the layout has placed the new channels.
    holder->layout()->activate();
    const int caption = holder->views()[0]->captionpanel->width();
    const int info = holder->views()[0]->assetinfopanel->width();
    const int gap = holder->views()[0]->VideoFrameGap();
    const int available = holder->panelholdbox->width() - caption - info;
    struct row {
        bool ctrl;
        int expected;
    };
    // The two cases round differently: the plain one to the nearest whole number, the Ctrl one
    // downwards. So 266.67 becomes 266 with Ctrl, where rounding to nearest would give 267.
    for (const row& r : {row{false, int(std::nearbyint((available / 4) / 1.5)) + gap},
                         row{true, int((available / 2) / 1.5) + gap}}) {
        // Set before the click, since the holder asks for the state of Ctrl while handling it.
        ctrl = r.ctrl;
        holder->expandlimitsbtnClick();
        const int bounded = std::clamp(r.expected, 160, 300);
        EXPECT_EQ(holder->panelheight(), bounded);
        for (Tvideoliveframe* v : holder->views())
            EXPECT_EQ(v->height(), bounded);
        // The slider rounds up to a whole step while the views keep the exact height. A height of
        // 266 shows as ceil(106 / 15) = 8, although moving the slider to 8 would set 280.
        EXPECT_EQ(holder->noofpanelsbar->value(), int(std::ceil((bounded - 160) / 15.0)));
    }
}

TEST_F(holderfixture, CtrlWheelScrollsOnlyOverTheBoxOfTheActiveWindow)
{
    make(900, 400);
    // Four views at the least height of 160 need 640 pixels in a box of 400, which gives the bar a
    // range to scroll.
    for (std::uint32_t a = 1; a <= 4; ++a)
        holder->addliveviewpanel(a, 3, 11);
    holder->layout()->activate();
    QScrollBar* bar = holder->panelholdbox->verticalScrollBar();
    VO_TRY_VERIFY(bar->maximum() > 0);
    // The box's own scrolling moves far less than the holder's 15 pixels.
    bar->setSingleStep(1);
    bar->setPageStep(1);
    QWidget* active = holder->window();
    // Captured by reference, so assigning active later changes which window the holder believes to
    // be in front.
    holder->factivewindow = [&active] { return active; };
    QWidget* viewport = holder->panelholdbox->viewport();
    const auto wheel = [&](Qt::KeyboardModifiers mods, int delta) {
        const QPointF at(20, 20);
        QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
    };
    ctrl = true;
    wheel(Qt::ControlModifier, -120);
    EXPECT_EQ(bar->value(), 15);
    wheel(Qt::ControlModifier, 120);
    EXPECT_EQ(bar->value(), 0);
    // Another window active: the holder leaves the wheel alone.
    QWidget other;
    active = &other;
    wheel(Qt::ControlModifier, -120);
    // The box may still scroll by its own small steps here, so the check excludes just the
    // holder's 15 pixels and does not demand 0.
    EXPECT_NE(bar->value(), 15);
}

// A wheel as the window system delivers it: to the window at a point, from
// where it goes to the widget under the point and up through its parents.
static bool windowwheel(QWidget* window, QPoint at, int delta, Qt::KeyboardModifiers mods)
{
    // The point is in the window's own coordinates, and the window must have been shown, as
    // windowHandle is null before its native window exists.
    QWheelEvent e(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                  false);
    // An event built in code does not count as coming from the window system until it is marked
    // so.
    QSpontaneKeyEvent::setSpontaneous(&e);
    return qApp->notify(window->windowHandle(), &e);
}

// The keys and the Ctrl+wheel are the holder's on every widget of its views,
// a video picture deep in a view's row included, without a filter on each.
TEST_F(holderfixture, TheKeysAndTheCtrlWheelAreTakenOnWidgetsDeepInTheViews)
{
    make(900, 400);
    for (std::uint32_t a = 1; a <= 4; ++a)
        holder->addliveviewpanel(a, 3, 11);
    for (Tvideoliveframe* v : holder->views())
        v->livevideo(QStringLiteral("1"));
    holder->layout()->activate();
    QScrollBar* bar = holder->panelholdbox->verticalScrollBar();
    VO_TRY_VERIFY(bar->maximum() > 0);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    QWidget* window = holder->window();
    holder->factivewindow = [window] { return window; };
    Tvideoliveframe* view = holder->views().first();
    ASSERT_EQ(view->videos().size(), 1);
    QWidget* surface = view->videos().first()->videodisplaypanel;
    VO_TRY_VERIFY(surface->isVisible());
    const QPoint at = surface->mapTo(window, surface->rect().center());
    // Makes sure the wheel will land on the picture itself; with another widget on top, the checks
    // below would pass without proving anything about the surface.
    ASSERT_EQ(window->childAt(at), surface);

    ctrl = true;
    windowwheel(window, at, -120, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 15);
    windowwheel(window, at, 120, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    // The plain wheel is the row's: the box stays where it is.
    ctrl = false;
    windowwheel(window, at, -120, Qt::NoModifier);
    EXPECT_EQ(bar->value(), 0);

    // An edit in a view sees none of the holder's keys, and every other key.
    auto* edit = new keycountingedit;
    // Changing the parent hides a widget and puts it in no layout, hence the explicit geometry and
    // show that follow.
    edit->setParent(view->captionpanel);
    edit->setGeometry(0, 0, 20, 20);
    edit->show();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End})
        QTest::keyClick(edit, key);
    // Proves that keys do reach this edit; without it, zero escapes could just mean that nothing
    // was delivered at all.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->escapes, 0);
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
}

// The edit is a top-level window of its own while the holder is shown, so its Escape must arrive
// even though the holder takes that key within its views.
TEST_F(holderfixture, EscapeStillReachesTheEditsOfOtherWindows)
{
    make(900, 400);
    holder->addliveviewpanel(5, 3, 11);
    keycountingedit edit;
    edit.show();
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.escapes, 1);
}

// What the window shows, read back from its own pixels: pictures handed to a
// channel reach the window one after the other, edge to edge, and the view's
// title, whose colour its style sheet paints, still shows beside them.
TEST_F(holderfixture, PicturesReachTheWindowAndTheViewsOwnColoursStayAroundThem)
{
    make(900, 600);
    holder->addliveviewpanel(5, 3, 11);
    Tvideoliveframe* view = holder->views().first();
    view->livevideo(QStringLiteral("1"));
    holder->layout()->activate();
    ASSERT_EQ(view->videos().size(), 1);
    avideosurface* surface = view->videos().first()->videodisplaypanel;
    // The pictures are made in the surface's pixel size, and an empty size would give a null
    // image, so the test waits until the size is known.
    VO_TRY_VERIFY(!avideosurface::pixelsize(surface->surfaceid()).isEmpty());
    QWidget* window = holder->window();
    // Reads one pixel from the native window rather than rendering the widget again, so it sees
    // what was really put there. If the grab yields nothing, the invalid colour makes the
    // comparison fail.
    const auto shown = [window](const QWidget* w, QPoint at) {
        const QPoint p = w->mapTo(window, at);
        const QImage one = window->screen()->grabWindow(window->winId(), p.x(), p.y(), 1, 1).toImage();
        return one.isNull() ? QColor() : one.pixelColor(0, 0);
    };
    // Three different colours in a row, so pixels left over from the previous picture cannot pass
    // for the new one.
    for (const QColor& colour : {QColor(200, 40, 20), QColor(20, 160, 220), QColor(240, 230, 10)}) {
        QImage picture(avideosurface::pixelsize(surface->surfaceid()), QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(avideosurface::deliver(surface->surfaceid(), picture));
        // Painting follows delivery with a delay, so the centre is polled; once it matches, the
        // corners belong to the same picture and are read without waiting.
        VO_TRY_COMPARE(shown(surface, surface->rect().center()), colour);
        EXPECT_EQ(shown(surface, QPoint(0, 0)), colour);
        EXPECT_EQ(shown(surface, QPoint(surface->width() - 1, surface->height() - 1)), colour);
    }
    // With the title hidden, the pixel read next would belong to some other widget.
    ASSERT_FALSE(view->assetnamepanel->isHidden());
    EXPECT_EQ(shown(view->assetnamepanel, QPoint(view->assetnamepanel->width() - 3, 3)), QColor(0xe0, 0xe0, 0xe0));
}

// The box and the bottom bar are white: the space below the views and the bar
// beside its buttons show white, not the window's grey.
TEST_F(holderfixture, TheBoxBelowTheViewsAndTheBottomBarAreWhite)
{
    make(900, 600);
    holder->addliveviewpanel(5, 3, 11);
    holder->layout()->activate();
    Tvideoliveframe* view = holder->views().first();
    const QImage shown = holder->grab().toImage();
    const QPoint belowviews = view->mapTo(holder.get(), QPoint(view->width() / 2, view->height() + 5));
    // Keeps the sampled point, five pixels under the view, inside the box; further down it would
    // test the bottom bar instead.
    ASSERT_LT(belowviews.y(), holder->panelholdbox->height());
    EXPECT_EQ(shown.pixelColor(belowviews), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(holder->width() / 2, holder->height() - 3), QColor(Qt::white));
}
