// The map object editor's use of its map frame (the flash of a shape, edits
// on the web map page, the Edit pick's square, the focus after a dialog), the
// class list beside the resized left column, a point from another panel before
// the load, and the end of a shape edit by the panel's Save.

#include "tracking/mapedit_fixture.h"

#include "support/fakegmengine.h"

#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

namespace {

// Whether the page ran a script that begins with prefix.
bool ran(const QStringList& scripts, const QString& prefix)
{
    return std::any_of(scripts.begin(), scripts.end(), [&prefix](const QString& s) { return s.startsWith(prefix); });
}

class MapEditReview : public mapeditfixture
{
};

TEST_F(MapEditReview, AddPOIBeforeTheDataIsLoadedOpensNoDialog)
{
    editor->addPOI(18.62, -33.92);
    EXPECT_TRUE(formcaptions.isEmpty());
    load();
    forms.push_back({{{0, QStringLiteral("AFTER THE LOAD")}}});
    editor->addPOI(18.62, -33.92);
    EXPECT_EQ(formcaptions, QStringList{QStringLiteral("Point of Interest Add")});
    EXPECT_TRUE(names().contains(QStringLiteral("AFTER THE LOAD")));
}

TEST_F(MapEditReview, EditPickSquareIsTenPixelsEachWay)
{
    load();
    // A view some 37 km wide and 440 m high: a pixel is far wider than high.
    map->fliveextents = setfloatrect(18.4, -33.898, 18.8, -33.902);
    mode(editor->editbtn);
    // 100 m north of ALPHA POINT: within 5 pixels east-west, far beyond 5 pixels north-south.
    editor->onmapclickfunc(nullptr, 18.601, -33.9 + 0.0009);
    EXPECT_EQ(editor->editstate, menoedit);
    editor->onmapclickfunc(nullptr, 18.601, -33.9);
    ASSERT_EQ(editor->editstate, meedit);
    EXPECT_EQ(editor->rowname(editor->currentrow()).trimmed(), QStringLiteral("ALPHA POINT"));
}

TEST_F(MapEditReview, DialogsHandTheFocusBackToTheMap)
{
    load();
    QApplication::setActiveWindow(parent.get());
    view(18.6, -33.9, 0.01);
    mode(editor->addbtn);
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"click", [this] { editor->onmapclickfunc(nullptr, 18.61, -33.91); }},
        {"typed", [this] { editor->AddPointofInterest1Click(); }},
        {"details", [this] {
             editor->setcurrentrow(0);
             editor->EditDetails1Click();
         }}};
    for (const auto& [name, operation] : operations) {
        forms.push_back({{{0, QStringLiteral("FOCUS ") + QLatin1String(name)}, {1, QStringLiteral("18.61")},
                          {2, QStringLiteral("-33.91")}}});
        editor->objectsgrid->setFocus();
        ASSERT_TRUE(editor->objectsgrid->hasFocus()) << name;
        operation();
        QWidget* f = QApplication::focusWidget();
        EXPECT_TRUE(f == map || map->isAncestorOf(f)) << name;
    }
}

TEST_F(MapEditReview, ZoomToAndGoToFlashTheObject)
{
    load();
    map->fflashcount = 1;
    map->fflashms = 1;
    editor->setcurrentrow(0); // ALPHA POINT
    // A named table: GCC 12's UBSan misreads a member-pointer call made in a
    // loop over a temporary as an access through a null fixture.
    const std::vector<std::pair<const char*, void (Tmapeditworkframe::*)()>> commands = {
        {"Zoom To", &Tmapeditworkframe::ZoomtoobjectClick}, {"Go To", &Tmapeditworkframe::gotoobjectClick}};
    Tmapeditworkframe* const ed = editor;
    for (const auto& [name, command] : commands) {
        (ed->*command)();
        ASSERT_NE(map->fflashtimer, nullptr) << name;
        EXPECT_TRUE(map->fflashtimer->isActive()) << name;
        VO_TRY_VERIFY(!map->fflashtimer->isActive());
        for (mc::tmapshape* s : editor->POIlayer->shapes())
            EXPECT_FALSE(s->hidden()) << name;
    }
}

TEST_F(MapEditReview, OpenClassListFollowsTheLeftColumnWhenItIsResized)
{
    load();
    editor->expandclasslistbtnClick();
    ASSERT_TRUE(editor->classlistpanel->isVisible());
    const int held = editor->classlistpanel->x();
    editor->splitter->setSizes({360, 600});
    QCoreApplication::processEvents();
    ASSERT_NE(editor->mappanel->mapTo(editor, QPoint(0, 0)).x(), held);
    EXPECT_EQ(editor->classlistpanel->x(), editor->mappanel->mapTo(editor, QPoint(0, 0)).x());
    EXPECT_EQ(editor->classlistpanel->width(), editor->objectsgrid->width());
    EXPECT_EQ(editor->classlistpanel->height(), map->height() - 2);
}

TEST_F(MapEditReview, PanelSaveDuringAShapeEditShowsTheObjectAgain)
{
    load();
    tab(1);
    view(18.6, -33.9, 0.2);
    mode(editor->editbtn);
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    ASSERT_EQ(editor->editstate, meedit);
    mc::tmapshape* own = editor->AOIlayer->shape(editor->editui);
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->hidden());
    editor->updatebtnClick();
    EXPECT_FALSE(own->hidden());
    EXPECT_EQ(editor->editui, 0);
    EXPECT_EQ(editor->editstate, menoedit);
    EXPECT_EQ(map->fmapmode, mmselect);
    EXPECT_EQ(editor->editlayer->count(), 0);
    EXPECT_EQ(popups.last(), QStringLiteral("Data is Up-to-Date, No Need to Save"));
}

// The editor's map frame on its (recording) web map page.
class MapEditReviewWeb : public mapeditfixture
{
protected:
    void SetUp() override
    {
        fakes = std::make_unique<fakegmfactory>();
        mapeditfixture::SetUp();
        map->setstartmaptype(mftgm);
        ASSERT_NE(fakes->last(), nullptr);
        gm().factivated = true;
        gm().raiseready();
        map->gmrefreshtimer->stop();
        map->fgeodatawait = 30000; // a bound: the page's answer is queued before the wait
    }
    void TearDown() override
    {
        mapeditfixture::TearDown();
        fakes.reset();
    }
    fakegmengine& gm() { return *fakes->last(); }
    // The page's answer to the frame's question for the edited geometry.
    void pageanswers(const QString& geometry)
    {
        QTimer::singleShot(0, map, [this, geometry] { map->populatepolygongeomerty(geometry); });
    }
    std::unique_ptr<fakegmfactory> fakes;
};

TEST_F(MapEditReviewWeb, ShapeEditsGoThroughTheWebPage)
{
    load();
    ASSERT_EQ(map->getactivemaptype(), mftgm);
    view(18.6, -33.9, 0.2);
    mode(editor->editbtn);
    gm().scripts.clear();
    editor->onmapclickfunc(nullptr, 18.6006, -33.9); // ALPHA POINT, the nearer
    ASSERT_EQ(editor->editstate, meedit);
    EXPECT_TRUE(ran(gm().scripts, QStringLiteral("addeditmarker(")));

    // The operator moved the marker on the page: Save takes the page's position.
    const std::int32_t uid = editor->rowuid(editor->currentrow());
    pageanswers(QStringLiteral("18.7,-33.95"));
    editor->savebtnClick();
    EXPECT_TRUE(gm().scripts.contains(QStringLiteral("geteditmarkerdata()")));
    mc::tmapshape* moved = nullptr;
    for (mc::tmapshape* s : editor->POIlayer->shapes())
        if (s->field(QStringLiteral("ORIG_ID")).toInt() == uid)
            moved = s;
    ASSERT_NE(moved, nullptr);
    EXPECT_DOUBLE_EQ(moved->centroid().x, 18.7);
    EXPECT_DOUBLE_EQ(moved->centroid().y, -33.95);
    EXPECT_TRUE(editor->changesmade);

    // An area drawn on the page: its corners come from the page.
    tab(1);
    mode(editor->addbtn);
    view(18.6, -33.9, 0.01);
    gm().scripts.clear();
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    ASSERT_EQ(editor->editstate, meadd);
    EXPECT_TRUE(ran(gm().scripts, QStringLiteral("addeditpolygon(")));
    forms.push_back({{{0, QStringLiteral("DRAWN ON THE PAGE")}}});
    const QString triangle = QStringLiteral("18.6,-33.9;18.61,-33.9;18.61,-33.91");
    pageanswers(triangle);
    // The area's dialog reads the shape once more: the page answers again.
    const auto answerform = editor->fexecform;
    editor->fexecform = [this, answerform, triangle](Taddeditform* form) {
        pageanswers(triangle);
        return answerform(form);
    };
    editor->savebtnClick();
    EXPECT_EQ(editor->AOIlayer->count(), 3);
    EXPECT_TRUE(names().contains(QStringLiteral("DRAWN ON THE PAGE")));
}

} // namespace
