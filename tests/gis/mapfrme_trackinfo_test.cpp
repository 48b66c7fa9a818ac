// The map frame's track info panel, map printing and place lists over the
// recording web map bridge, with a recording tracking strip.

#include "gis/mapfrme_webfixture.h"

#include "data/gen3func.h"
#include "data/options.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_xml.h"
#include "gis/mapfrme_services.h"
#include "gis/trackinfostrip.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QToolButton>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;

namespace {

// The strip is its own widget, as the program's is, so the owner that frees the
// widget frees the strip.
class fakestrip : public QWidget, public atrackinfostrip
{
public:
    explicit fakestrip(QWidget* owner) : QWidget(owner) { setFixedSize(200, 60); }
    QWidget* widget() override { return this; }
    zqtrackinfotype TrackInfoType() const override { return ftype; }
    // A change of kind drops the asset id, while setting the same kind again keeps it. The
    // comparison has to come before the new kind is stored.
    void setinfotype(zqtrackinfotype value) override
    {
        if (value != ftype)
            fasset = 0;
        ftype = value;
    }
    std::uint32_t AssetID() const override { return fasset; }
    void setassetid(std::uint32_t value) override { fasset = value; }
    void setassetcaption(const QString& value) override { fcaption = value; }
    // Records just the asset id, which is enough to tell which position record the frame passed
    // on.
    void populatepositioninfo(const auipositionrecord& record) override { fshown << record.assetid; }
    void setcloseproc(std::function<void()> proc) override { fclose = std::move(proc); }

    zqtrackinfotype ftype = titunknown;
    std::uint32_t fasset = 0;
    QString fcaption;
    QList<std::uint32_t> fshown;
    std::function<void()> fclose;
};

class MapFrameTrackInfo : public mapframewebtest
{
protected:
    void SetUp() override
    {
        mapframewebtest::SetUp();
        // Registered before a frame is built, as the frame asks for its strip then. The function
        // also notes the strip, so tests can look into it.
        registertrackinfostrip([this](QWidget* owner) { return strip = new fakestrip(owner); });
    }
    // The factory refers to this fixture and the services to locals of a test, so both are emptied
    // before either could be called with those gone.
    void TearDown() override
    {
        mapframewebtest::TearDown();
        registertrackinfostrip({});
        mapframeservices() = {};
    }
    Tmapframe& make()
    {
        makewebframe();
        frame->show();
        return *frame;
    }
    // True only when the frame itself is visible too. getinfopanelvisible() differs here: it still
    // tells that the panel is open while the frame is hidden.
    bool panelshown() const { return frame->trackinfopanel->isVisible(); }

    // Owned by the widget it was created in, so it is good for no longer than the frame it was
    // built for.
    fakestrip* strip = nullptr;
};

// A point layer with POINTNAME of the names, in that order.
std::unique_ptr<tmaplayer> places(const QStringList& names)
{
    auto layer = std::make_unique<tmaplayer>("POI");
    layer->addfield({"POINTNAME", vo::mapcanvas::fieldkind::text, 40, 0});
    layer->addfield({"ownerid", vo::mapcanvas::fieldkind::number, 10, 0});
    double x = 18;
    for (const QString& n : names) {
        auto* s = layer->createshape(shapetype::point);
        // Every place lies 0.001 degrees east of the one before, the first at 18.001, so the
        // points do not coincide.
        s->addpoint({x += 0.001, -33.5});
        // The trailing spaces are there to be trimmed: the lists are expected to give the bare
        // name.
        s->setfield("POINTNAME", n + "  ");
        s->setfield("ownerid", 7);
    }
    return layer;
}

} // namespace

TEST_F(MapFrameTrackInfo, NothingToShowKeepsTheButtonEmptyAndItsPressDoesNothing)
{
    make();
    ASSERT_NE(strip, nullptr);
    frame->trackinfoactivate();
    // Picture 13 is the button with nothing to show, 14 the one with something to open.
    EXPECT_EQ(buttonimage(frame->trackinfobtn), 13);
    frame->trackinfobtn->click();
    EXPECT_FALSE(panelshown());
    EXPECT_FALSE(frame->getinfopanelvisible());
}

TEST_F(MapFrameTrackInfo, FollowSwitchKeepsThePanelOpenAMovementMarkerClosesItAVideoReplayKeepsIt)
{
    make();
    // Following an asset is something to show by itself.
    frame->setfocusedasset(5);
    EXPECT_EQ(buttonimage(frame->trackinfobtn), 14);
    frame->setinfopanelvisible(true);
    ASSERT_TRUE(panelshown());
    EXPECT_EQ(strip->fasset, 5u);

    frame->setfocusedasset(6);
    EXPECT_TRUE(panelshown());
    EXPECT_EQ(strip->fasset, 6u);

    // A trip marker starts: the movement kind closes the panel.
    frame->addtripslayer("L", dir.filePath("none.shp"), 6);
    frame->setactivetripfile("L");
    // The trip has to be listed for the active file before its marker is moved. It uses asset 6,
    // the one being followed.
    frame->addvisibletrip("L", 1, "tripno=1", {}, {}, 0, 1, 1);
    frame->movetripmarker("L", {18.5, -33.5}, 0, 0x00FF00, ascmoving);
    EXPECT_EQ(strip->ftype, titmovement);
    EXPECT_FALSE(panelshown());

    frame->trackinfobtnClick(frame->trackinfobtn);
    ASSERT_TRUE(panelshown());
    // The caption reaches the strip at once, but the kind is checked after trackinfoactivate().
    // Unlike the movement kind, a video replay leaves the open panel as it is.
    frame->addreplayassetobject(ratvideo, 6, 1, true, "Cam 1", {});
    EXPECT_EQ(strip->fcaption, "Cam 1");
    frame->trackinfoactivate();
    EXPECT_EQ(strip->ftype, titvideo);
    EXPECT_TRUE(panelshown());

    // The strip's close button hides it; the last replay asset gone, the movement kind is back.
    strip->fclose();
    EXPECT_FALSE(panelshown());
    // With the replay asset gone, the kind falls back to the trip marker that is still there, not
    // to the followed asset.
    frame->deletereplayassetobject(ratvideo, 6);
    EXPECT_EQ(strip->ftype, titmovement);
}

TEST_F(MapFrameTrackInfo, FollowingNoAssetEmptiesTheButtonAndClosesThePanel)
{
    make();
    frame->setfocusedasset(5);
    frame->setinfopanelvisible(true);
    ASSERT_TRUE(panelshown());
    // Asset 0 stands for no asset. With nothing else to show, the kind goes back to unknown and
    // the open panel closes.
    frame->setfocusedasset(0);
    EXPECT_EQ(buttonimage(frame->trackinfobtn), 13);
    EXPECT_EQ(strip->ftype, titunknown);
    EXPECT_FALSE(panelshown());
}

TEST_F(MapFrameTrackInfo, ThePanelsVisibilityIsItsOwnWhileTheFrameIsHidden)
{
    // A frame not shown yet: the panel opens and shows with the frame.
    makewebframe();
    frame->setfocusedasset(5);
    frame->setinfopanelvisible(true);
    EXPECT_TRUE(frame->getinfopanelvisible());
    EXPECT_EQ(strip->fasset, 5u);
    frame->show();
    EXPECT_TRUE(panelshown());

    // Hidden again (a page behind another): still open, and asking for it
    // open again does not toggle it closed.
    frame->hide();
    EXPECT_TRUE(frame->getinfopanelvisible());
    // Asks for a state the panel already has. If the frame went by what is visible on screen, it
    // would take the panel for closed and toggle it.
    frame->setinfopanelvisible(true);
    EXPECT_TRUE(frame->getinfopanelvisible());
    auipositionrecord r;
    r.assetid = 5;
    strip->fshown.clear();
    frame->setfollowposrecord(r);
    // Position records go on reaching the strip while the frame is hidden. The check waits because
    // they arrive through a trigger and not within the call.
    VO_TRY_COMPARE(strip->fshown.size(), 1);
    frame->setinfopanelvisible(false);
    EXPECT_FALSE(frame->getinfopanelvisible());
    frame->show();
    EXPECT_FALSE(panelshown());
}

TEST_F(MapFrameTrackInfo, PositionRecordsReachAnOpenPanelThroughItsTrigger)
{
    make();
    // The field is set directly, so trackinfoactivate() has to be called by hand to choose the
    // follow kind.
    frame->ffocusedasset = 5;
    frame->trackinfoactivate();
    frame->trackinfobtnClick(frame->trackinfobtn);
    // Opening the panel may already have filled the strip, so the count starts again from here.
    strip->fshown.clear();
    auipositionrecord r;
    r.assetid = 5;
    frame->setfollowposrecord(r);
    VO_TRY_COMPARE(strip->fshown.size(), 1);
    EXPECT_EQ(strip->fshown.first(), 5u);
    r.assetid = 9;
    frame->settrackposrecord(r); // another slot: stored, the follow kind shows its own
    VO_TRY_COMPARE(strip->fshown.size(), 2);
    EXPECT_EQ(strip->fshown.last(), 5u);
    EXPECT_EQ(frame->trackposdata().assetid, 9u);
}

TEST_F(MapFrameTrackInfo, ADraggedPanelStaysTenPixelsInsideAndIsSaved)
{
    make();
    frame->ffocusedasset = 5;
    frame->trackinfoactivate();
    frame->trackinfobtnClick(frame->trackinfobtn);
    ASSERT_TRUE(panelshown());
    QWidget* p = frame->trackinfopanel;
    const QRect pages = frame->mappager->geometry();
    // Pressed at 100, 100 and dragged to 3000, 3000, the panel would end far outside. It stops 10
    // pixels short of the right and bottom edges of the pages, and the place is saved on release.
    frame->trackinfopanelMouseDown(p, {100, 100});
    frame->trackinfopanelMouseMove(p, {3000, 3000});
    frame->trackinfopanelMouseUp(p, {3000, 3000});
    EXPECT_EQ(p->geometry().right(), pages.right() - 10);
    EXPECT_EQ(p->geometry().bottom(), pages.bottom() - 10);
    const QString saved = opts.getparameter("MAPINFOPANEL");
    EXPECT_EQ(saved, addxmltag(addxmltag(QString(), "Left", QString::number(p->x())), "Top", QString::number(p->y())));

    frame->trackinfopanelMouseDown(p, {500, 500});
    frame->trackinfopanelMouseMove(p, {-3000, -3000});
    frame->trackinfopanelMouseUp(p, {-3000, -3000});
    EXPECT_EQ(p->pos(), pages.topLeft() + QPoint(10, 10));

    // A new frame shows the panel where it was left.
    frame.reset();
    // The old frame is gone before this one is built, so the place can only come from the saved
    // option.
    makewebframe();
    EXPECT_EQ(frame->trackinfopanel->pos(), pages.topLeft() + QPoint(10, 10));
}

TEST_F(MapFrameTrackInfo, PlaceListsFindEveryWordAndTakeTheFirstTwentySortedByName)
{
    make();
    QStringList names;
    // Added from 30 down to 01, so the layer's order is the reverse of the name order. The first
    // twenty are 30 to 11, which sorting turns into 11 to 30: the list is cut before it is sorted.
    for (int i = 30; i > 0; --i)
        names << QString("Place %1").arg(i, 2, 10, QLatin1Char('0'));
    names << "North Gate 2" << "North Entrance";
    auto layer = places(names);
    frame->fpoieditlayer = layer.get();
    std::vector<zqtextsearchrecord> list;

    // This word asks for every place, so the limit of twenty is what ends the list.
    frame->populatePOISearchList(list, {"€ALL€"});
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().title, "Place 11");
    EXPECT_EQ(list.back().title, "Place 30");

    // Every word has to occur, in either case: "North Entrance" has the first word but not the
    // second.
    frame->populatePOISearchList(list, {"north", "GATE"});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().title, "North Gate 2");
    EXPECT_DOUBLE_EQ(list.front().latitude, -33.5);

    layer->setactive(false);
    // A layer that is switched off gives no places, and the result of the search before is cleared
    // from the list.
    frame->populatePOISearchList(list, {});
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(layer->active()); // its state is kept
    // The test owns the layer, so the frame's pointer is cleared before the layer goes out of
    // scope.
    frame->fpoieditlayer = nullptr;
}

TEST_F(MapFrameTrackInfo, APrintTheReportBuilderFailsShowsItsTextInAPopup)
{
    make();
    // A fixed picture of 20 by 10 replaces the web map's, so the report builder can recognise it
    // by its width.
    frame->fmapsnapshot = [] {
        QImage i(20, 10, QImage::Format_RGB32);
        i.fill(Qt::white);
        return i;
    };
    QString description;
    QStringList opened;
    // An answer that starts with "ERROR" is a failure. The rest is the text for the operator, and
    // the popup must not show the prefix.
    QString answer = "ERRORFault with Report Structure";
    mapframeservices().buildmapreport = [&](QWidget*, const QImage& picture, const QString& d, bool) {
        EXPECT_EQ(picture.width(), 20);
        description = d;
        return answer;
    };
    mapframeservices().openreceivedreports = [&](const QString& f) { opened << f; };
    frame->PrintMapmenuClick(frame->PrintMap1);
    EXPECT_EQ(description, "Vehicle Map Report");
    QPointer<Tnotifypanelform> popup;
    // The frame gives no handle to the popup, so it is looked up among the top-level windows. The
    // QPointer turns null if closing deletes it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w))
            popup = p;
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->htmltext().contains("Fault with Report Structure"));
    EXPECT_FALSE(popup->htmltext().contains("ERROR"));
    popup->closepopup();
    EXPECT_TRUE(opened.isEmpty());

    // Without the prefix the answer is the file of the finished report, which is passed on to be
    // opened.
    answer = "/tmp/report.pdf";
    frame->PrintMapmenuClick(frame->mapprintbtn);
    EXPECT_EQ(opened, QStringList{"/tmp/report.pdf"});
    answer.clear(); // cancelled: nothing
    frame->PrintMapmenuClick(frame->mapprintbtn);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(MapFrameTrackInfo, APrintOfTheLocalMapIsTheLocalMapsPicture)
{
    make();
    frame->changemaptype(mftgis);
    ASSERT_EQ(frame->getactivemaptype(), mftgis);
    frame->gis->add(places({"North Gate", "Harbour", "Depot"}));
    // The three places lie at 18.001 to 18.003 and -33.5, so this view holds them all.
    frame->gis->setvisibleextent({17.99, -33.52, 18.02, -33.48});
    QImage printed;
    mapframeservices().buildmapreport = [&](QWidget*, const QImage& picture, const QString&, bool) {
        printed = picture;
        // An empty answer counts as cancelled, so no report is opened and just the picture is kept
        // for the comparison.
        return QString();
    };
    frame->PrintMapmenuClick(frame->mapprintbtn);
    ASSERT_FALSE(printed.isNull());
    const QImage shown = frame->gis->renderimage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(printed.convertToFormat(QImage::Format_RGB32), shown);
    // The places are in it, not only the blank background.
    bool drawn = false;
    // Stops at the first pixel that is not white. Without this, two blank pictures would pass the
    // comparison above.
    for (int y = 0; y < shown.height() && !drawn; ++y)
        for (int x = 0; x < shown.width() && !drawn; ++x)
            drawn = shown.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(drawn);
}

TEST_F(MapFrameTrackInfo, DirectionsOpenTheSidePanelOnceAndKeepItOpenWhileTheFrameIsHidden)
{
    struct sidepanel : agooglemapfuncpanel {
        // The widget belongs to the owner passed in, while the object around it belongs to the
        // frame through the unique_ptr.
        explicit sidepanel(QWidget* owner) : fwidget(new QWidget(owner)) {}
        QWidget* widget() override { return fwidget; }
        void delayedstart() override { ++starts; }
        bool maprouteclick(QWidget*, double, double) override { return false; }
        void directionresultreceived(const QString&) override {}
        void directionchangereceived(const QString&) override {}
        void reseteditmap() override {}
        void triggernavigate(const afloatpoint&, const QString& placeid, const QString&) override { places << placeid; }
        void triggerassetroute(std::uint32_t assetid, const QString&) override { assets << assetid; }
        QWidget* fwidget;
        int starts = 0;
        QStringList places;
        QList<std::uint32_t> assets;
    };
    int made = 0;
    sidepanel* side = nullptr;
    registergooglemapfuncpanel([&](QWidget* owner) {
        ++made;
        auto p = std::make_unique<sidepanel>(owner);
        // The plain pointer is taken before the ownership moves to the frame, so the test can
        // still read the records.
        side = p.get();
        return std::unique_ptr<agooglemapfuncpanel>(std::move(p));
    });
    const auto heldlevel = options().userlevel;
    // The destructor puts the user level and the registration back even when an ASSERT leaves the
    // test early.
    struct restore {
        std::uint8_t level;
        ~restore()
        {
            options().userlevel = level;
            registergooglemapfuncpanel({});
        }
    } restoreafter{heldlevel};

    // Not a system operator: nothing opens.
    options().userlevel = 3;
    makewebframe(); // never shown: a page behind another
    // Below the system level the request is dropped: the panel stays hidden and the factory is not
    // called.
    frame->triggernavigate({18.5, -33.9}, "P0", "Depot");
    EXPECT_TRUE(frame->mapexpandpanel->isHidden());
    EXPECT_EQ(made, 0);

    options().userlevel = ulsystem;
    // Three requests in a row create one panel and start it once. "P0", refused earlier, is not
    // made up for.
    frame->triggernavigate({18.5, -33.9}, "P1", "Depot");
    frame->triggerassetroute(7, "Demo Vehicle 07");
    frame->triggernavigate({18.6, -33.9}, "P2", "Gate");
    EXPECT_FALSE(frame->mapexpandpanel->isHidden());
    ASSERT_EQ(made, 1);
    EXPECT_EQ(side->starts, 1);
    EXPECT_EQ(side->places, (QStringList{"P1", "P2"}));
    EXPECT_EQ(side->assets, (QList<std::uint32_t>{7}));
    EXPECT_EQ(buttonimage(frame->mapexpandbtn), 1);

    // The expand button closes it, and opens it again with a fresh start.
    frame->mapexpandbtnClick(frame->mapexpandbtn);
    EXPECT_TRUE(frame->mapexpandpanel->isHidden());
    EXPECT_EQ(buttonimage(frame->mapexpandbtn), 0);
    // Opening again uses the same panel, so made stays at 1, but delayedstart() runs a second
    // time.
    frame->mapexpandbtnClick(frame->mapexpandbtn);
    EXPECT_FALSE(frame->mapexpandpanel->isHidden());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(side->starts, 2);
}
