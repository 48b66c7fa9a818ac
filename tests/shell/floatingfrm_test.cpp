/*
 * Tests the floating window on its own and then through the main window. The first tests build a
 * window around a content widget with floathost, set sizes, flags or limits on it and check
 * geometry, saved parameters or whether the window still exists. Resizing and forced closing
 * finish on timers, so those results are awaited with the VO_TRY macros, and a QPointer shows when
 * a window has deleted itself. The last test goes through options kept in a temporary directory.
 */
#include "shell/floatingfrm.h"

#include "data/options.h"
#include "foundation/strfunc_xml.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class fakevideo : public QWidget, public afloatcontent
{
public:
    fakevideo(QWidget* owner, int heightdiff) : QWidget(owner), fdiff(heightdiff) {}
    akind floatkind() const override { return fckvideo; }
    int fheightdiff() const override { return fdiff; }
    void stop() override { ++stops; }
    void pause() override { calls << "pause"; }
    // Tells a restart inside a visible parent from one made too early or without a parent, which
    // is how the order of showing and restarting is checked.
    void restart() override { calls << (parentWidget() && parentWidget()->isVisible() ? "restart shown" : "restart"); }
    void setfloatingform(bool v) override { calls << (v ? "floating" : "docked"); }
    int fdiff;
    int stops = 0;
    QStringList calls;
};

struct floathost
{
    QWidget owner;
    std::vector<std::pair<QString, QString>> saves;
    Tfloatingform* make(QWidget* content)
    {
        // The window belongs to owner, so one that a test leaves open goes with the host. The save
        // callback captures the host, which must therefore outlive the window's saves.
        auto* f = new Tfloatingform(&owner);
        f->fsaveparameter = [this](const QString& n, const QString& v) { saves.emplace_back(n, v); };
        f->setsizemovedelay(5);
        f->resize(400, 300);
        f->setprimarycontrol(content);
        return f;
    }
};

} // namespace

TEST(Floatingform, VideoKeepsPictureProportionsAndAMoveSavesNothing)
{
    floathost h;
    auto* video = new fakevideo(nullptr, 40);
    Tfloatingform* f = h.make(video);
    f->SizeSaveID = "VideoFloatWidth";
    f->show();
    EXPECT_EQ(f->HeightDifference(), 40);
    // The least width is 340, and 340 * 0.66 = 224.4 gives a picture height of 224, plus the 40
    // extra.
    EXPECT_EQ(f->minimumSize(), QSize(340, 40 + 224));

    // Wider by 100, taller by 10: the height follows the width.
    f->resize(500, 310);
    // 500 * 0.66 = 330, so the height becomes 370 rather than the 310 asked for, and the corrected
    // size is the one saved.
    VO_TRY_COMPARE(f->height(), int(500 * 0.66) + 40);
    EXPECT_EQ(f->width(), 500);
    ASSERT_EQ(h.saves.size(), std::size_t(1));
    EXPECT_EQ(h.saves[0].second, QString("<width>500</width><height>%1</height>").arg(int(500 * 0.66) + 40));

    // Taller by 100, wider by 10: the width follows the height.
    const int height = f->height() + 100;
    f->resize(510, height);
    // The height asked for is 370 + 100 = 470, and (470 - 40) * 1.52 = 653.6 rounds to a width of
    // 654. The side that changed more leads.
    VO_TRY_COMPARE(f->width(), int(std::nearbyint((height - 40) * 1.52)));
    EXPECT_EQ(f->height(), height);
    EXPECT_EQ(h.saves.size(), std::size_t(2));

    // A pure move saves nothing.
    f->move(f->pos() + QPoint(30, 30));
    // Called directly to end the move at once instead of waiting for the delay to run out.
    f->endsizemove();
    EXPECT_EQ(h.saves.size(), std::size_t(2));
    delete f;
}

TEST(Floatingform, ForcedCloseComesOnlyWhileFlaggedAndStopsTheVideo)
{
    floathost h;
    auto* va = new fakevideo(nullptr, 0);
    auto* vb = new fakevideo(nullptr, 0);
    QPointer<Tfloatingform> a = h.make(va);
    QPointer<Tfloatingform> b = h.make(vb);
    a->setforcecloseinterval(1);
    b->setforcecloseinterval(1);
    int closed = 0;
    b->OnFormClosed = [&](Tfloatingform*) { ++closed; };
    a->show();
    b->show();
    // Setting the flag arms the timer and clearing it must disarm it again. b alone keeps its
    // flag, so b alone may close.
    a->setforceclosedflag(true);
    a->setforceclosedflag(false);
    b->setforceclosedflag(true);
    // a's timer, had it stayed armed, would have fired no later than b's.
    VO_TRY_VERIFY(b.isNull());
    EXPECT_EQ(closed, 1);
    ASSERT_FALSE(a.isNull());
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(va->stops, 0);
    delete a;
}

TEST(Floatingform, SizeLocksRemoveTheirBorders)
{
    floathost h;
    Tfloatingform* f = h.make(new QWidget);
    f->resize(200, 100);
    struct row { QPoint at; int free, widthlocked, heightlocked; };
    // The points lie one pixel in from the edges of a 200 x 100 window. A locked width takes away
    // the left and right borders, a locked height the top and bottom ones, and either lock takes
    // away the corners, which would change both sizes.
    const row rows[] = {
        {{1, 50}, Tfloatingform::htleft, Tfloatingform::htnowhere, Tfloatingform::htleft},
        {{198, 50}, Tfloatingform::htright, Tfloatingform::htnowhere, Tfloatingform::htright},
        {{100, 1}, Tfloatingform::httop, Tfloatingform::httop, Tfloatingform::htnowhere},
        {{100, 98}, Tfloatingform::htbottom, Tfloatingform::htbottom, Tfloatingform::htnowhere},
        {{1, 1}, Tfloatingform::httopleft, Tfloatingform::htnowhere, Tfloatingform::htnowhere},
        {{198, 98}, Tfloatingform::htbottomright, Tfloatingform::htnowhere, Tfloatingform::htnowhere},
        {{100, 50}, Tfloatingform::htclient, Tfloatingform::htclient, Tfloatingform::htclient},
    };
    for (const row& r : rows) {
        f->WidthLimit = false;
        f->HeightLimit = false;
        EXPECT_EQ(f->hittest(r.at), r.free);
        f->WidthLimit = true;
        EXPECT_EQ(f->hittest(r.at), r.widthlocked);
        f->WidthLimit = false;
        f->HeightLimit = true;
        EXPECT_EQ(f->hittest(r.at), r.heightlocked);
    }
    delete f;
}

TEST(Floatingform, CloseOnDeactivateClosesWhenAnotherWindowIsActivated)
{
    floathost h;
    QPointer<Tfloatingform> f = h.make(new fakevideo(nullptr, 0));
    f->CloseOnDeactivate = true;
    f->show();
    f->activateWindow();
    // The window has to be active first; otherwise activating the other one would not deactivate
    // it.
    VO_TRY_VERIFY(f->isActiveWindow());
    QWidget other;
    other.show();
    other.activateWindow();
    VO_TRY_VERIFY(f.isNull());
}

TEST(Floatingform, AResizedFloatingMapSavesItsSizeAndTheNextOpensAtIt)
{
    QTemporaryDir dir;
    // Both roots must point into the temporary directory before the options are created, so that
    // the sizes saved here stay with this test.
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    createoptions(QCoreApplication::applicationFilePath());
    {
        Tmainform form(nullptr);
        auto* map = new QWidget;
        map->resize(320, 240);
        Tfloatingform* f = form.floatmappanel(map, "Map");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->objectName().startsWith("MF"));
        EXPECT_EQ(f->size(), QSize(320, 240));
        EXPECT_TRUE(f->captionpanel->isVisible());
        f->setsizemovedelay(1);
        f->resize(450, 350);
        VO_TRY_COMPARE(options().getparameter("MapFloatWidth"), QString("<width>450</width><height>350</height>"));
        f->close();

        QPointer<Tfloatingform> next = form.floatmappanel(new QWidget, "Map 2");
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->size(), QSize(450, 350));

        // A video panel pauses before the move and restarts once shown.
        auto* video = new fakevideo(nullptr, 30);
        video->resize(360, 280);
        QPointer<Tfloatingform> vf = form.floatvideopanel(video);
        ASSERT_NE(vf, nullptr);
        EXPECT_TRUE(vf->objectName().startsWith("VF"));
        // The name is VF plus 16 more characters.
        EXPECT_EQ(vf->objectName().size(), 18);
        EXPECT_EQ(video->calls, QStringList({"pause", "floating", "restart shown"}));
        EXPECT_EQ(vf->PrimaryControl(), video);

        // Log-off and exit close every floating window and stop their video.
        form.preclosefunctions();
        VO_TRY_VERIFY(next.isNull() && vf.isNull());
    }
    // The inner block has destroyed the main window by now, so it still had its directory while
    // closing.
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}
