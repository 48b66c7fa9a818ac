#include "shell/dockingfrme.h"

#include "data/globals.h"
#include "data/systemnotify.h"
#include "platform/docking/docksite.h"
#include "shell/shellpanels.h"
#include "support/qtwait.h"

#include <QLabel>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using vo::docking::adocksite;

namespace {

class fakecontent : public QWidget, public adockframecontent
{
public:
    fakecontent(QWidget* owner, adockframetypes kind) : QWidget(owner), fkind(kind) {}
    adockframetypes contentkind() const override { return fkind; }
    void focusedprocedure() override { ++focused; }
    void focuseprocedure() override { ++focused; }
    adockframetypes fkind;
    int focused = 0;
};

class fakemap : public ashellpanel
{
public:
    explicit fakemap(QWidget* owner) : fwidget(new QLabel(owner)) {}
    QWidget* widget() override { return fwidget; }
    void closemap() override { ++closes; }
    QLabel* fwidget;
    int closes = 0;
};

// A main dock site with the frame's own panel docked on its left.
struct framehost
{
    framehost()
    {
        site.resize(1000, 700);
        own = new adockpanel(&site);
        own->setObjectName("OWN");
        frame = new Tdockingframe(own);
        own->setWidget(frame);
        site.docktoside(own, vo::docking::dsleft);
        frame->setDockFrameType(dftassetlist);
        frame->fsaveparameter = [this](const QString& name, const QString& value) {
            saves.emplace_back(name, value);
        };
        site.show();
    }
    adockpanel* tab(const QString& name)
    {
        auto* p = new adockpanel(&site);
        p->setObjectName(name);
        p->setWindowTitle(name);
        auto* c = new fakecontent(p, dftassetlist);
        c->setObjectName(name + "FRAME");
        p->setWidget(c);
        frame->DockNewPanel(p);
        return p;
    }
    static int focused(adockpanel* p)
    {
        return dynamic_cast<fakecontent*>(p->findChild<QWidget*>(p->objectName() + "FRAME"))->focused;
    }

    adocksite site;
    adockpanel* own = nullptr;
    Tdockingframe* frame = nullptr;
    std::vector<std::pair<QString, QString>> saves;
};

} // namespace

TEST(Dockingframe, ClosingATabSelectsRightNeighbourOrLeftWhenLast)
{
    framehost h;
    adockpanel* a = h.tab("A");
    adockpanel* b = h.tab("B");
    adockpanel* c = h.tab("C");
    EXPECT_EQ(h.frame->getdockedcount(), 3);
    EXPECT_EQ(h.frame->Getactivepanel(), c);
    EXPECT_EQ(framehost::focused(c), 1);
    h.frame->docksiteA->selectpanel(b);
    h.frame->SetActiveDockPanel(b);

    // Middle of three: the tab to its right, told once it is selected.
    QPointer<adockpanel> gone(b);
    b->close();
    EXPECT_EQ(h.frame->getdockedcount(), 2);
    EXPECT_EQ(h.frame->Getactivepanel(), c);
    EXPECT_EQ(framehost::focused(c), 2);
    VO_TRY_VERIFY(gone.isNull());

    // The last one: the tab to its left.
    c->close();
    EXPECT_EQ(h.frame->Getactivepanel(), a);
    EXPECT_EQ(h.frame->getdockedcount(), 1);
}

TEST(Dockingframe, ClosingAsksForThePanelThatHoldsTheSenderAndIgnoresOthers)
{
    framehost h;
    adockpanel* a = h.tab("A");
    adockpanel* b = h.tab("B");
    QPointer<adockpanel> gone(b);
    // The content of a tab asks: its tab closes, the other stays.
    h.frame->closeadockpanel(b->findChild<QWidget*>("BFRAME"));
    VO_TRY_VERIFY(gone.isNull());
    EXPECT_EQ(h.frame->getdockedcount(), 1);
    // A sender outside any panel is ignored.
    QObject stray;
    h.frame->closeadockpanel(&stray);
    h.frame->closeadockpanel(nullptr);
    EXPECT_EQ(h.frame->getdockedcount(), 1);
    // The panel itself still closes.
    QPointer<adockpanel> alsogone(a);
    h.frame->closeadockpanel(a);
    VO_TRY_VERIFY(alsogone.isNull());
}

TEST(Dockingframe, AClosingFrameThatGetsANewTabBeforeItGoesStays)
{
    framehost h;
    h.frame->setCloseAction(eaclose);
    adockpanel* a = h.tab("A");
    a->close();
    // Emptied, the frame is about to close its own panel...
    ASSERT_TRUE(h.frame->closetimer->isActive());
    // ...when a panel is docked: the frame holds it and stays.
    QPointer<adockpanel> b(h.tab("B"));
    EXPECT_FALSE(h.frame->closetimer->isActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.own->isVisible());
    ASSERT_TRUE(b);
    EXPECT_EQ(h.frame->getdockedcount(), 1);
}

TEST(Dockingframe, EmptyHideFrameAutoHidesItsZoneAndANewTabShowsIt)
{
    framehost h;
    h.frame->setCloseAction(eahide);
    adockpanel* a = h.tab("A");
    EXPECT_TRUE(h.own->isVisible());
    a->close();
    EXPECT_EQ(h.frame->getdockedcount(), 0);
    EXPECT_EQ(h.frame->Getactivepanel(), nullptr);
    EXPECT_TRUE(h.site.autohidden(h.own));
    EXPECT_FALSE(h.own->isVisible());
    // Nothing is left to slide out, so no strip button offers it.
    QToolButton* button = h.site.autohidebutton(h.own);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());

    h.tab("B");
    EXPECT_FALSE(h.site.autohidden(h.own));
    EXPECT_TRUE(h.own->isVisible());
    EXPECT_EQ(h.frame->getdockedcount(), 1);

    // Holding a tab and auto-hidden (as the window's designs do), its
    // button is there again.
    h.site.setautohide(h.own, true);
    button = h.site.autohidebutton(h.own);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
}

TEST(Dockingframe, SplitGivesHalfAndKeepsRatioAndCountsOnlyActiveSite)
{
    framehost h;
    h.frame->setresizedelay(1);
    h.tab("A");
    h.tab("B");
    h.frame->setParent(nullptr); // sized on its own, away from the dock layout
    h.frame->resize(600, 300);
    h.frame->show();
    ASSERT_TRUE(h.frame->togglewindowsplit());
    EXPECT_EQ(h.frame->docksiteB->width(), 298);
    EXPECT_EQ(h.frame->ActiveDockSite(), h.frame->docksiteB);
    EXPECT_EQ(h.frame->getdockedcount(), 0);
    h.tab("C");
    EXPECT_EQ(h.frame->getdockedcount(), 1);

    h.frame->resize(803, 300);
    VO_TRY_COMPARE(h.frame->docksiteB->width(), 400);
    EXPECT_EQ(h.frame->docksiteA->width(), 400);

    // Split off again: the site that is not active goes.
    EXPECT_FALSE(h.frame->togglewindowsplit());
    EXPECT_FALSE(h.frame->docksiteA->isVisibleTo(h.frame));
    delete h.frame;
}

TEST(Dockingframe, ResizeBurstSavesOnceAndClampsTheZone)
{
    framehost h;
    h.frame->setResizeParamName("AssetListDockSize");
    h.frame->setMinWidth(265);
    h.frame->setMaxWidth(350);
    h.frame->setresizedelay(5);
    QCoreApplication::processEvents();
    h.saves.clear();

    struct row { int width, expected; };
    for (const row r : {row{400, 350}, row{200, 265}}) {
        SCOPED_TRACE(r.width);
        h.saves.clear();
        // A burst of three resizes of the frame.
        h.site.resizeDocks({h.own}, {r.width}, Qt::Horizontal);
        for (int i = 0; i < 3; ++i)
            h.frame->resize(r.width - 10 + i, h.frame->height());
        VO_TRY_COMPARE(h.saves.size(), std::size_t(1));
        VO_TRY_COMPARE(h.own->width(), r.expected);
        EXPECT_EQ(h.saves[0].first, QString("AssetListDockSize"));
        EXPECT_TRUE(h.saves[0].second.startsWith(QString("<width>%1</width><height>").arg(r.expected)))
            << h.saves[0].second.toStdString();
        // Clamping may resize the frame again: any later save carries the same width.
        for (const auto& s : h.saves)
            EXPECT_TRUE(s.second.startsWith(QString("<width>%1</width>").arg(r.expected)));
    }
}

TEST(Dockingframe, MapClosedMessageClearsOnlyItsOwnMapAndADestroyedMapReadsNone)
{
    framehost h;
    auto holder = std::make_unique<QWidget>();
    fakemap map(holder.get());
    h.frame->setMap(&map);
    h.frame->systemmessages(snmidmapclosed, "DEADBEEF");
    h.frame->systemmessages(snmidmapclosed, "not hex");
    QCoreApplication::processEvents();
    EXPECT_EQ(h.frame->Map(), &map);
    h.frame->systemmessages(snmidmapclosed, QString::number(quintptr(map.widget()), 16));
    VO_TRY_COMPARE(h.frame->Map(), nullptr);

    // A destroyed map is none, so tearing the frame down asks nothing of it.
    h.frame->setMap(&map);
    delete map.fwidget;
    EXPECT_EQ(h.frame->Map(), nullptr);
    delete h.own;
    EXPECT_EQ(map.closes, 0);
}
