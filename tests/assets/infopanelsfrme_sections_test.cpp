/*
 * Checks what the strip paints and how its row of sections scrolls and reorders, by calling its
 * handlers directly. StripSections hands position records to populatepositioninfo and reads the
 * labels back; StripRow sizes the viewport, then presses, carries and drops sections. Both
 * fixtures replace a time source with a value of their own, and StripRow the cursor too, so ages,
 * scroll steps and drop places come out as fixed numbers. Device type, formats, cursor and clock
 * must be set before the call that reads them.
 */
#include "assets/infopanelsfrme.h"

#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "support/qtwait.h"
#include "video/viewing/gsensordisplay.h"

#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A TDateTime counts days, so a minute is 1/1440 of one.
constexpr double kminute = 1.0 / 1440;

// A shown strip whose display holds asset 5, with a fixed UTC now.
struct StripSections : ::testing::Test {
    // The half day makes this noon, so record(90) is a fix made at 10:30.
    TDateTime now = 46000.5;
    std::unique_ptr<Tinfopanelframe> strip;
    auserprofileobject profile; // the status table
    auserprofileobject* heldprofile = nullptr;
    void SetUp() override
    {
        // The global profile is swapped before the strip is made and put back after it is gone, so
        // the strip never meets the held one.
        heldprofile = userprofile;
        userprofile = &profile;
        strip = std::make_unique<Tinfopanelframe>();
        strip->fgmtnow = [this] { return now; };
        // Written straight into the registry in place of a focus message. The asset comes last and
        // must match the id in record(), or populatepositioninfo paints nothing of the record.
        strip->fregistry->fcurrentdisplay = ainfostackrecord{1, true, 2, 1111, 5};
        strip->holddevicetype = dtvelmoramdvr;
    }
    void TearDown() override
    {
        // The strip goes first, while userprofile still points at this fixture's table.
        strip.reset();
        userprofile = heldprofile;
    }
    // Builds a valid fix of the shown asset, ageminutes before now. A negative age puts the fix
    // ahead of the clock.
    auipositionrecord record(double ageminutes, const QString& status = QStringLiteral("03")) const
    {
        auipositionrecord r;
        r.assetid = 5;
        r.posvalid = r.posrecordvalid = true;
        r.posdate = date2int(now - ageminutes * kminute);
        r.status = status;
        r.posdescpopulated = true;
        r.posdesc = QStringLiteral("Main Road");
        return r;
    }
    QString odotext() const
    {
        QString t;
        // Each digit has its own label. An empty one is read as a space so that the result keeps
        // one character per box and shows where N/A stands, as in "  N/A  ".
        for (QLabel* l : strip->odo)
            t += l->text().isEmpty() ? QStringLiteral(" ") : l->text();
        return t;
    }
    QString hourtext() const
    {
        QString t;
        for (QLabel* l : strip->hour)
            t += l->text().isEmpty() ? QStringLiteral(" ") : l->text();
        return t;
    }
};

TEST_F(StripSections, NoPositionHidesTheAge)
{
    auipositionrecord r = record(0);
    // A zero date alone means no position here: the record still has both valid flags set.
    r.posdate = 0;
    strip->populatepositioninfo(r);
    EXPECT_EQ(strip->locationtimelabel->text(), QStringLiteral("No Position"));
    EXPECT_TRUE(strip->locationdurationlabel->text().isEmpty());
    EXPECT_TRUE(strip->timeindicator->isHidden());
    EXPECT_TRUE(strip->timebar->isHidden());
}

TEST_F(StripSections, AgeColoursAndBarWidths)
{
    struct row {
        double minutes;
        std::uint32_t colour;
        int width;
    };
    // The colours are COLORREF values with red in the low byte: 65535 is yellow, 255 red, 65280
    // green, 16711680 blue. The widths agree with a bar 56 wide: 30 minutes is half an hour, 28,
    // and 150 minutes counts as 2 whole hours of 24, 4.67 rounded to 5. 250 days fills the bar.
    const row rows[] = {
        {90, 65535, 2},       {150, 65535, 5},   {180, 65535, 7}, {5 * 1440, 255, 3},
        {250 * 1440, 255, 56}, {-1, 65280, 0},    {30, 16711680, 28},
    };
    for (const row& r : rows) {
        strip->populatepositioninfo(record(r.minutes));
        EXPECT_EQ(strip->timebar->property("colorref").toUInt(), r.colour) << r.minutes;
        EXPECT_EQ(strip->timeindicator->property("colorref").toUInt(), r.colour) << r.minutes;
        EXPECT_EQ(strip->timebar->width(), r.width) << r.minutes;
        // Even the fix ahead of the clock, with width 0, leaves the bar unhidden; hiding is kept
        // for a missing position.
        EXPECT_FALSE(strip->timebar->isHidden());
    }
}

TEST_F(StripSections, FaultIconsStandFromTheTopInOrder)
{
    // Status codes follow one another as two characters each, here 03, 08 and 2F. The two after 03
    // bring up one icon each.
    strip->populatepositioninfo(record(1, QStringLiteral("03082F")));
    // isHidden reads the label's own state, not that of its parents, so it answers correctly
    // though SetUp never calls show().
    EXPECT_FALSE(strip->sosimage->isHidden());
    EXPECT_FALSE(strip->sdfaultimage->isHidden());
    EXPECT_EQ(strip->sosimage->y(), 0);
    // The icons are stacked without a gap: the second starts where the first ends.
    EXPECT_EQ(strip->sdfaultimage->y(), strip->sosimage->height());
    for (QLabel* l : {strip->batteryfaultimage, strip->videofaultimage, strip->hddfaultimage})
        EXPECT_TRUE(l->isHidden());
}

TEST_F(StripSections, SpeedForMovingAndIdleOnly)
{
    strip->fmeasureformat = mfimperial;
    auipositionrecord r = record(1, QStringLiteral("04"));
    r.speed = 50;
    strip->populatepositioninfo(r);
    EXPECT_FALSE(strip->locationspeedlabel->isHidden());
    // The record holds km/h: 50 times 0.6214 is 31.07, shown as 31.
    EXPECT_EQ(strip->locationspeedlabel->text(), QStringLiteral("31 mph"));
    r.status = QStringLiteral("05");
    r.posdate += 1;
    strip->populatepositioninfo(r);
    EXPECT_TRUE(strip->locationspeedlabel->isHidden());
}

TEST_F(StripSections, OdometerAndHourMeterBoxes)
{
    struct row {
        int devtype;
        std::uint32_t odo, seconds;
        const char* odotext;
        const char* unit;
        const char* hourtext;
    };
    // The odometer is padded to seven digits and stops at 9999999 when the value needs eight. The
    // hour meter shows tenths of an hour without a point: 45000 seconds is 12.5 hours, so 0000125.
    // The device type decides each box separately, so an odometer can show beside an N/A hour
    // meter.
    const row rows[] = {
        {dtvelmoraplus, 123456, 45000, "0123456", "km", "0000125"},
        {dtnvnet, 123456, 45000, "  N/A  ", "", "  N/A  "},
        {dtvelmoramdvr, 7, 45000, "0000007", "km", "0000125"},
        {dtkelbalarm, 12345678, 45000, "9999999", "km", "  N/A  "},
    };
    for (const row& r : rows) {
        strip->holddevicetype = std::uint8_t(r.devtype);
        // The clock stands still, so these records share one posdate; the boxes must be filled
        // anew all the same.
        auipositionrecord p = record(1);
        p.odo = r.odo;
        p.hourmeter = r.seconds;
        strip->populatepositioninfo(p);
        EXPECT_EQ(odotext(), QLatin1String(r.odotext)) << r.devtype;
        EXPECT_EQ(strip->odounit->text(), QLatin1String(r.unit)) << r.devtype;
        EXPECT_EQ(hourtext(), QLatin1String(r.hourtext)) << r.devtype;
    }
}

TEST_F(StripSections, GForcesAndTheLedColumn)
{
    auipositionrecord r = record(1);
    // The top bit is the sign and the rest is hundredths of a g. With the bit set the value shows
    // as positive: 0x8032 is 50 with the bit, so 0.50, while a plain 0x0032 shows as -0.50 and
    // 0x0096, 150, as -1.50.
    r.gleftright = 0x8032;
    r.gfrontback = 0x0032;
    r.gtopbottom = 0x0096;
    strip->populatepositioninfo(r);
    EXPECT_EQ(strip->gsensorxlabel->text(), QStringLiteral("0.50"));
    EXPECT_EQ(strip->gsensorylabel->text(), QStringLiteral("-0.50"));
    EXPECT_EQ(strip->gsensorzlabel->text(), QStringLiteral("-1.50"));
    EXPECT_DOUBLE_EQ(strip->Gsensordisplay->XGForce(), 0.5);
    EXPECT_DOUBLE_EQ(strip->Gsensordisplay->YGForce(), -0.5);
    std::vector<int> states;
    for (int i = 0; i < 8; ++i)
        states.push_back(strip->gsensorzdisplay->state(i));
    // Each lit row stands for 0.5 g, counted from the middle. -1.5 g lights three rows downwards
    // from row 4, and the state rises with the distance up to 3.
    EXPECT_EQ(states, (std::vector<int>{0, 0, 0, 0, 1, 2, 3, 0}));
    // Upwards 2 g lights rows 3 to 0.
    r.gtopbottom = 0x8000 | 200;
    r.posdate += 1;
    strip->populatepositioninfo(r);
    states.clear();
    for (int i = 0; i < 8; ++i)
        states.push_back(strip->gsensorzdisplay->state(i));
    EXPECT_EQ(states, (std::vector<int>{3, 3, 2, 1, 0, 0, 0, 0}));
}

TEST_F(StripSections, GarminFormatLeavesTheCoordinates)
{
    auipositionrecord r = record(1);
    r.longitude = 18.5;
    r.latitude = -33.25;
    strip->populatepositioninfo(r);
    EXPECT_EQ(strip->locationlonglabel->text(), QStringLiteral("18.500000"));
    // From here the coordinate labels must keep their old text, so the new longitude 19 may not
    // show up.
    strip->fcoordformat = cfgarmin;
    r.longitude = 19;
    r.posdate += 1;
    strip->populatepositioninfo(r);
    EXPECT_EQ(strip->locationlonglabel->text(), QStringLiteral("18.500000"));
    EXPECT_EQ(strip->locationlatlabel->text(), QStringLiteral("-33.250000"));
}

TEST_F(StripSections, OtherAssetOrInvalidFixOnlyResetsTheShownTime)
{
    strip->populatepositioninfo(record(1));
    const QString shown = strip->locationtimelabel->text();
    auipositionrecord other = record(2);
    // The display holds asset 5, so this record is not painted. Only lastposdate is cleared; the
    // time text of the earlier fix stays.
    other.assetid = 6;
    strip->populatepositioninfo(other);
    EXPECT_EQ(strip->lastposdate, 0u);
    EXPECT_EQ(strip->locationtimelabel->text(), shown);
}

TEST_F(StripSections, ADescriptionReplyReachesTheLabelThroughTheTimer)
{
    strip->populatedescposition(QStringLiteral("<posdesc>Harbour Street</posdesc>"));
    // The reply is not written to the label at once but through a 10 ms timer, so the text has to
    // be waited for.
    ASSERT_TRUE(strip->despostimer->interval() == 10);
    VO_TRY_COMPARE(strip->locationdescriptionlabel->text(), QStringLiteral("Harbour Street"));
}

// ---------------------------------------------------------------- scrolling

struct StripRow : ::testing::Test {
    std::unique_ptr<Tinfopanelframe> strip;
    // Stands in for the mouse, in global coordinates as centreof() returns them.
    QPoint cursor;
    // The registry's time in days. Tests move it forward by hand to let scroll intervals pass.
    TDateTime clock = 46000.5;
    void SetUp() override
    {
        strip = std::make_unique<Tinfopanelframe>();
        strip->fcursorpos = [this] { return cursor; };
        strip->fregistry->fclock = [this] { return clock; };
        // Qt lets only a visible widget grab the mouse, which carrying a section depends on.
        strip->show();
        // The row is 1285 wide, so this viewport leaves 248 to scroll.
        setviewport(1037);
    }
    void setviewport(int v)
    {
        // The 88 added pixels are what the strip needs beside the viewport. Once the layout has
        // given displaypanel its width, the row is placed directly, without waiting for the resize
        // timer.
        strip->resize(v + 10 + 10 + 68, 140);
        VO_TRY_COMPARE(strip->displaypanel->width(), v);
        strip->resizescrollarea();
    }
    // 0 when the row's start shows, negative once it is scrolled to the right.
    int left() const { return strip->scrollpanel->x(); }
    std::uint32_t colour(QWidget* b) const { return b->property("colorref").toUInt(); }
    QPoint centreof(QWidget* w) const { return w->mapToGlobal(QPoint(w->width() / 2, 20)); }
};

TEST_F(StripRow, RightPressesScrollUntilTheEnd)
{
    EXPECT_EQ(strip->scrollpanel->width(), 1285);
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(colour(strip->rightscroll), 13400576u);
    // 12632256 is 0xC0C0C0, the grey of an arrow with nothing left to scroll on its side.
    EXPECT_EQ(colour(strip->leftscroll), 12632256u);
    std::vector<int> lefts;
    for (int i = 0; i < 4; ++i) {
        strip->rightscrollClick();
        lefts.push_back(left());
    }
    // Each press moves 100 until the limit of 1037 - 1285 = -248; a further press changes nothing.
    EXPECT_EQ(lefts, (std::vector<int>{-100, -200, -248, -248}));
    EXPECT_EQ(colour(strip->rightscroll), 12632256u);
    EXPECT_EQ(colour(strip->leftscroll), 13400576u);
}

TEST_F(StripRow, AWideStripCentresTheRowAfterTheResizeDebounce)
{
    strip->resize(1400 + 88, 140);
    EXPECT_TRUE(strip->resizetimer->isActive());
    EXPECT_EQ(strip->resizetimer->interval(), 100);
    VO_TRY_VERIFY(!strip->resizetimer->isActive());
    // The row is narrower than the viewport by 115, so it starts at 57 and both arrows turn grey.
    EXPECT_EQ(left(), (1400 - 1285) / 2);
    EXPECT_EQ(colour(strip->rightscroll), 12632256u);
    EXPECT_EQ(colour(strip->leftscroll), 12632256u);
}

TEST_F(StripRow, HidingTheRecorderSectionsNarrowsTheRow)
{
    strip->gsensorpanel->hide();
    strip->ODOpanel->hide();
    strip->resizescrollarea();
    EXPECT_EQ(strip->scrollpanel->width(), 1285 - 297);
    // With 297 less the row fits the viewport, and the 49 left over are halved to 24.
    EXPECT_EQ(left(), (1037 - 988) / 2);
}

TEST_F(StripRow, AShortPressOnlyStampsThePressTime)
{
    // Cleared so that the time found below can only come from the press.
    strip->fregistry->skipclosertnflag = 0;
    cursor = centreof(strip->devicepanel);
    strip->panelmousedown(strip->devicepanel);
    EXPECT_DOUBLE_EQ(strip->fregistry->skipclosertnflag, clock);
    EXPECT_TRUE(strip->mousedowntimer->isActive());
    EXPECT_EQ(strip->mousedowntimer->interval(), 500);
    strip->panelmouseup(strip->devicepanel);
    EXPECT_FALSE(strip->mousedowntimer->isActive());
    EXPECT_FALSE(strip->moving);
    EXPECT_TRUE(strip->fillpanel->isHidden());
}

TEST_F(StripRow, AHeldSectionIsCarriedAndDroppedByItsLeftEdge)
{
    const QList<QWidget*> start = strip->sectionorder();
    cursor = centreof(strip->statuspanel);
    strip->panelmousedown(strip->statuspanel);
    // Calls the timer's handler directly instead of waiting out the 500 ms.
    strip->mousedowntimerTimer(); // the hold time has passed
    ASSERT_TRUE(strip->moving);
    EXPECT_FALSE(strip->fillpanel->isHidden());
    // The filler takes the place and width of the lifted section, behind the three sections of
    // 230, 214 and 301.
    EXPECT_EQ(strip->fillpanel->x(), 230 + 214 + 301);
    EXPECT_EQ(strip->fillpanel->width(), 131);
    EXPECT_EQ(strip->statuspanel->parentWidget(), strip->carrier);
    // The carried section's hot spot holds the mouse until the drop.
    ASSERT_NE(THotspot::of(strip->statuspanel), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), THotspot::of(strip->statuspanel));
    // Moved left until its left edge lies inside the first section.
    cursor.rx() -= 230 + 214 + 301 - 50;
    strip->panelmousemove(strip->statuspanel);
    strip->panelmouseup(strip->statuspanel);
    EXPECT_FALSE(strip->moving);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(strip->fillpanel->isHidden());
    QList<QWidget*> order = strip->sectionorder();
    ASSERT_EQ(order.size(), 7);
    EXPECT_EQ(order.first(), strip->statuspanel);
    EXPECT_EQ(strip->scrollpanel->width(), 1285);
    // Carried past the right end it goes last.
    cursor = centreof(strip->assetpanel);
    strip->panelmousedown(strip->assetpanel);
    strip->mousedowntimerTimer();
    ASSERT_TRUE(strip->moving);
    cursor.rx() += 5000;
    for (int i = 0; i < 4; ++i) { // held at the right edge until the row's end shows
        // 60 ms as a fraction of a day, just over the 50 ms that must lie between two scroll
        // steps.
        clock += 60.0 / 86400000.0;
        strip->panelmousemove(strip->assetpanel);
    }
    EXPECT_EQ(left(), -248);
    strip->panelmouseup(strip->assetpanel);
    order = strip->sectionorder();
    EXPECT_EQ(order.last(), strip->assetpanel);
    (void)start;
}

TEST_F(StripRow, HeldAtTheLeftEdgeTheRowScrollsLeftInSteps)
{
    strip->rightscrollClick();
    strip->rightscrollClick();
    strip->rightscrollClick();
    ASSERT_EQ(left(), -248);
    cursor = centreof(strip->ODOpanel);
    strip->panelmousedown(strip->ODOpanel);
    strip->mousedowntimerTimer();
    ASSERT_TRUE(strip->moving);
    // 20 pixels beyond the viewport's left edge, the place where holding a section scrolls the row
    // back.
    cursor.rx() = strip->displaypanel->mapToGlobal(QPoint(0, 0)).x() - 20;
    std::vector<int> lefts;
    for (int i = 0; i < 4; ++i) {
        clock += 60.0 / 86400000.0;
        strip->panelmousemove(strip->ODOpanel);
        lefts.push_back(left());
    }
    // A move within 50 ms of the last scroll does not scroll.
    strip->panelmousemove(strip->ODOpanel);
    EXPECT_EQ(lefts, (std::vector<int>{-148, -48, 0, 0}));
    // The drop ends the carry and releases the mouse before the strip is destroyed.
    strip->panelmouseup(strip->ODOpanel);
}

} // namespace
