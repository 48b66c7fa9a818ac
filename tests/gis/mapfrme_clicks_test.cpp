/*
 * Drives the map frame's function menu, marker clicks, route-point clicks and the step back to the
 * previous view without a real web map. The fixture swaps in a fake map engine, a cursor position
 * the test can set and a fake info card. Tests hand marker texts and map clicks straight to the
 * frame's handlers and then look at the card, the menu actions or the calls the engine received.
 * Cards open and close with a delay, so those tests wait for the result.
 */
#include "gis/mapfrme.h"

#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "gis/mapinfocard.h"
#include "support/fakegmengine.h"
#include "support/qtwait.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// A card that records what the frame set on it.
struct fakecard : amapinfocard
{
    // The fixed size of 200 by 120 enters the expected position of the card further down.
    explicit fakecard(QWidget* owner) : box(new QWidget(owner)) { box->resize(200, 120); }
    QWidget* widget() override { return box; }
    void setassetid(std::uint32_t v) override { assetid = v; }
    void setrequestowner(std::uint8_t type, std::uint32_t id) override
    {
        ownertype = type;
        ownerid = id;
    }
    void setactivemap(QWidget* map) override { activemap = map; }
    void setcontrolcontainer(QWidget* c) override { container = c; }
    void loadassetinfo() override { ++loads; }

    // The box belongs to its Qt parent and can be destroyed before the card; this pointer then
    // turns null, which tests use to see that it has gone.
    QPointer<QWidget> box;
    std::uint32_t assetid = 0, ownerid = 0;
    std::uint8_t ownertype = 0;
    QWidget* activemap = nullptr;
    QWidget* container = nullptr;
    int loads = 0;
};

// Holds what a frame needs to run and puts the changed options back afterwards, since they are one
// object shared with the other tests.
class MapFrameClicks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        held = {opts.filepath, opts.mapfolder};
        heldflags = {opts.mappoiactive, opts.mapaoiactive, opts.developer};
        heldlevel = opts.userlevel;
        opts.filepath = dir.filePath("settings");
        opts.mapfolder = dir.filePath("maps");
        // The function captures this fixture, so it has to be unregistered before the fixture goes
        // away. The cards stay in the vector and are freed in TearDown.
        registermapinfocard([this](QWidget* owner) {
            cards.push_back(new fakecard(owner));
            return cards.back();
        });
    }
    void TearDown() override
    {
        // The frame goes first, through its parent, while the cards it may still refer to exist;
        // they are deleted last.
        parent.reset();
        registermapinfocard({});
        opts.filepath = held[0];
        opts.mapfolder = held[1];
        opts.mappoiactive = heldflags[0];
        opts.mapaoiactive = heldflags[1];
        opts.developer = heldflags[2];
        opts.userlevel = heldlevel;
        for (fakecard* c : cards)
            delete c;
    }
    // The parent widget owns the frame, so replacing or resetting the parent deletes it. The frame
    // reads the cursor member at the time of each query, which lets a test move the cursor later.
    Tmapframe& make()
    {
        parent = std::make_unique<QWidget>();
        parent->resize(800, 600);
        frame = new Tmapframe(parent.get(), false);
        frame->resize(800, 600);
        frame->fcursorpos = [this] { return cursor; };
        return *frame;
    }
    // Matches the exact text and gives null when there is no such action.
    QAction* item(const QString& text) const
    {
        for (QAction* a : frame->gefunctionpopup->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Takes the text a page would send for a marker: a code in ct and the marker's data in fb.
    void click(const QString& data) { frame->onmapmarkerclick(data); }

    QTemporaryDir dir;
    aoptionsobj& opts = options();
    std::array<QString, 2> held;
    std::array<bool, 3> heldflags{};
    std::uint8_t heldlevel = 0;
    fakegmfactory fakes;
    std::unique_ptr<QWidget> parent;
    QPointer<Tmapframe> frame;
    QPoint cursor;
    std::vector<fakecard*> cards;
};

} // namespace

TEST_F(MapFrameClicks, FunctionMenuShowsItemsByTagAndPage)
{
    opts.mappoiactive = true;
    opts.mapaoiactive = false;
    opts.userlevel = 3;
    make();
    EXPECT_TRUE(frame->poiactivemenu->isChecked());
    EXPECT_FALSE(frame->aoiactivemenu->isChecked());

    QMenu owner;
    owner.addAction(QStringLiteral("Own Item"));
    // Items taken over from another menu get tag 99, and the page switch below leaves them
    // visible.
    frame->addtofunctiopopup(&owner);
    ASSERT_TRUE(item("Own Item"));
    EXPECT_EQ(item("Own Item")->property("Tag").toInt(), 99);

    const QStringList web = {"Reset Map", "Map Style", "Zoom Level", "Print Map", "Debug Toggle", "Test"};
    for (int page : {int(mftgis), int(mftgm)}) {
        frame->mappager->setCurrentIndex(page);
        // Changing the page alone is not relied on; this call works out the visibility for the
        // current page.
        frame->setupfunctionpopup();
        // For an action, isVisible is its own flag and does not need the menu to be open.
        for (const QString& text : web)
            EXPECT_EQ(item(text)->isVisible(), page == mftgm) << text.toStdString() << " page " << page;
        EXPECT_TRUE(item("Own Item")->isVisible());
        EXPECT_FALSE(frame->poiactivemenu->isVisible());
    }

    // Opening the menu: client maps decide the point/area items, the user level the rest.
    frame->gefunctionpopupPopup(frame);
    EXPECT_TRUE(frame->poiactivemenu->isVisible());
    EXPECT_FALSE(item("Zoom Level")->isVisible());
    EXPECT_FALSE(item("Test")->isVisible());
    // Both settings change together, so the checks below do not tell which of them brings back
    // which item.
    opts.userlevel = 0;
    opts.developer = true;
    frame->gefunctionpopupPopup(frame);
    EXPECT_TRUE(item("Zoom Level")->isVisible());
    EXPECT_TRUE(item("Debug Toggle")->isVisible());
    frame->fallowclientmaps = false;
    frame->gefunctionpopupPopup(frame);
    EXPECT_FALSE(frame->aoiactivemenu->isVisible());
}

TEST_F(MapFrameClicks, MarkerBoxPlacement)
{
    // The box sits above the click with its left edge on it, then is held inside the control. For
    // a click at (700, 300), y is 300 - 120 = 180, and x is cut to 800 - 200 = 600 because 700 +
    // 200 passes the edge.
    struct
    {
        QPoint cp;
        QPoint want;
    } cases[] = {
        {{100, 300}, {100, 180}}, // room: above the click
        {{700, 300}, {600, 180}}, // right edge: ends at the control's edge
        {{100, 50}, {100, 0}},    // top edge: held at 0
        {{750, 10}, {600, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(infoboxplacement(c.cp, QSize(200, 120), 800), c.want) << c.cp.x() << "," << c.cp.y();
}

TEST_F(MapFrameClicks, AssetMarkerClickOpensTheCardOfItsOwner)
{
    make();
    // A child widget reports itself visible only once its parents are shown, which the container
    // check below depends on.
    parent->show();
    frame->mappager->setCurrentIndex(mftgm);
    frame->fassetinforeqfunc = [](std::uint32_t, Tmapframe::aassetrequestowner& o) {
        o.ownertype = 2;
        o.ownerid = 77;
    };
    // This point is near the top right corner, so the card has to be pushed in from both edges: y
    // would be 40 - 120 and ends at 0, x ends at the width less 200.
    cursor = frame->mappanel->mapToGlobal(QPoint(790, 40));
    // The asset id is the number before the underscore, 1234.
    click("<ct>34</ct><fb>1234_5</fb>");
    VO_TRY_COMPARE(cards.size(), std::size_t(1));
    fakecard& c = *cards[0];
    EXPECT_EQ(c.assetid, 1234u);
    EXPECT_EQ(c.ownertype, 2);
    EXPECT_EQ(c.ownerid, 77u);
    EXPECT_EQ(c.activemap, parent.get());
    EXPECT_EQ(c.container, frame->mapinfocontainer);
    EXPECT_EQ(c.loads, 1);
    EXPECT_TRUE(frame->mapinfocontainer->isVisible());
    // The container's position is relative to the frame, so it is converted before being compared
    // with the map panel.
    const QPoint at = frame->mappanel->mapFrom(frame, frame->mapinfocontainer->pos());
    EXPECT_EQ(at, QPoint(frame->mappanel->width() - 200, 0));

    // Closing the container frees the card.
    frame->mapinfocontainer->hide();
    // Only the widget is destroyed, and some time after the hide. The card object stays until
    // TearDown, so reading it here is valid.
    VO_TRY_VERIFY(!c.box);
    EXPECT_EQ(frame->fmapinfocard, nullptr);
}

TEST_F(MapFrameClicks, MarkerClicksThatOpenNothing)
{
    make();
    parent->show();
    // Counts how often the frame asks for an owner, which tells the clicks refused before that
    // question from those refused after it.
    int asked = 0;
    std::uint8_t type = 0;
    frame->fassetinforeqfunc = [&](std::uint32_t, Tmapframe::aassetrequestowner& o) {
        ++asked;
        o.ownertype = type;
    };
    click("<ct>34</ct><fb>1234_5</fb>"); // owner type 0
    // Waiting for the question makes sure the delayed part of this click has run before the type
    // is changed.
    VO_TRY_COMPARE(asked, 1);
    type = aotspecified;
    click("<ct>34</ct><fb>abc_5</fb>"); // asset id not numeric
    VO_TRY_COMPARE(asked, 2);
    click("<ct>x</ct><fb>1234_5</fb>"); // code not numeric
    frame->factivereplaytype = ratsnapshot;
    click("<ct>37</ct><fb>1</fb>");
    // These two clicks are refused at once: the delay timer was not even started. The same holds
    // for the ignored marker further down.
    EXPECT_FALSE(frame->delayinfobox->isActive());
    frame->fignoremapmarker = true;
    frame->factivereplaytype = ratnone;
    click("<ct>34</ct><fb>1234_5</fb>");
    EXPECT_FALSE(frame->delayinfobox->isActive());
    frame->fignoremapmarker = false;
    click("<ct>34</ct><fb>1234_5</fb>"); // the asset is its own owner
    // A single card at the end also shows that none of the earlier clicks opened one late.
    VO_TRY_COMPARE(cards.size(), std::size_t(1));
    // The request function left the owner id alone, so the frame took the asset's own id for it.
    EXPECT_EQ(cards[0]->ownerid, 1234u);
    EXPECT_EQ(asked, 3);
}

TEST_F(MapFrameClicks, ZoomToPreviousExtentOnTheWebPage)
{
    make();
    frame->setstartmaptype(mftgm);
    // The fake page has to be active and report ready first; the calls made by that start are then
    // dropped from the log.
    fakes.last()->factivated = true;
    fakes.last()->raiseready();
    fakes.last()->calls.clear();
    // A rectangle of 200s lies outside the range of longitudes and latitudes, so it can stand for
    // no view.
    frame->fprevextents = setfloatrect(200, 200, 200, 200); // none yet
    frame->ZoomToPrevBtnClick(frame->zoomtoprevbtn);
    EXPECT_FALSE(fakes.last()->calls.join(' ').contains("setmapextents"));
    frame->fprevextents = setfloatrect(28.0, -26.0, 28.2, -26.2);
    frame->zoomtoprevbtn->click();
    ASSERT_TRUE(fakes.last()->calls.join(' ').contains("setmapextents"));
    EXPECT_DOUBLE_EQ(fakes.last()->lastextents.left, 28.0);
    EXPECT_EQ(fakes.last()->lastlevel, -1);
}

TEST_F(MapFrameClicks, ZoomToPreviousExtentTwiceOverOneSecondApartSwapsTwoViews)
{
    make();
    frame->setstartmaptype(mftgm);
    fakes.last()->factivated = true;
    fakes.last()->raiseready();
    // Times count in days, so 2.0 / 86400 is two seconds. The replaced clock moves only when the
    // test moves it, and no real waiting is needed.
    TDateTime t = 46000;
    frame->fclock = [&t] { return t; };
    const auto later = [&t] { t += 2.0 / 86400; };
    const afloatrect a = setfloatrect(28.0, -26.0, 28.2, -26.2);
    const afloatrect b = setfloatrect(18.0, -33.0, 18.4, -33.4);
    frame->setlivemapextents(false, a);
    later();
    frame->setlivemapextents(false, b);
    // The frame shows b with a as the previous view, so the first click goes to a. Reporting a
    // back makes b the previous one, and each further click swaps the two again.
    for (const afloatrect& want : {a, b, a}) {
        later();
        frame->zoomtoprevbtn->click();
        EXPECT_DOUBLE_EQ(fakes.last()->lastextents.left, want.left);
        EXPECT_DOUBLE_EQ(fakes.last()->lastextents.bottom, want.bottom);
        // The page answers with the view it now shows.
        frame->setlivemapextents(false, fakes.last()->lastextents);
    }
}

TEST_F(MapFrameClicks, MapClickFillsTheRoutePointOfTheSidePanelsEditBox)
{
    // Records the arguments of each route click; the remaining functions are empty because the
    // test does not need them.
    struct panel : agooglemapfuncpanel
    {
        QWidget* widget() override { return nullptr; }
        void delayedstart() override {}
        bool maprouteclick(QWidget* edit, double lon, double lat) override
        {
            clicks.push_back({edit, lon, lat});
            return true;
        }
        void directionresultreceived(const QString&) override {}
        void directionchangereceived(const QString&) override {}
        void reseteditmap() override {}
        struct click
        {
            QWidget* edit;
            double lon, lat;
        };
        std::vector<click> clicks;
    };
    make();
    auto* side = new panel;
    // The frame takes ownership, while the raw pointer is kept for reading the clicks.
    frame->fgooglemapfunctions.reset(side);
    QLineEdit edit;
    QWidget other;
    frame->onmapclick(frame, 28.1, -26.0); // no prior control
    frame->fprioractivecontrol = &other;
    frame->onmapclick(frame, 28.1, -26.0); // not an edit box
    frame->fprioractivecontrol = &edit;
    // While firstclick is set, a map click does not count as a route point even with an edit box
    // in place, so only the last of the four clicks arrives.
    frame->firstclick = true;
    frame->onmapclick(frame, 28.1, -26.0);
    frame->firstclick = false;
    frame->onmapclick(frame, 28.1, -26.0);
    ASSERT_EQ(side->clicks.size(), 1u);
    EXPECT_EQ(side->clicks[0].edit, &edit);
    EXPECT_DOUBLE_EQ(side->clicks[0].lon, 28.1); // longitude first
    EXPECT_DOUBLE_EQ(side->clicks[0].lat, -26.0);
    // Frees the panel, so side must not be used after this.
    frame->fgooglemapfunctions.reset();
}
