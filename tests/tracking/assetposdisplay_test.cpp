/*
 * Checks how the position display turns a position record into time text, status lights, flags,
 * place name and age. Each test builds the display through make, feeds it records for asset 42 and
 * reads the child widgets directly. The clock and the place lookup are replaced by fixture
 * members: now decides the current time and queries collects the lookups, so the tests themselves
 * supply any answer through populatedescposition. Make has to run first, since display is empty
 * until then.
 */
#include "tracking/assetposdisplay.h"

#include "data/datafiles_positions.h"
#include "data/gen3func.h"
#include "foundation/strfunc_dates.h"

#include "support/qtwait.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Wall-clock times of the zone the tests run under, turned into UTC.
TDateTime utcof(int y, int mo, int d, int h, int mi)
{
    return GetGMTTime(EncodeDateTime(QDate(y, mo, d), QTime(h, mi)));
}

struct posdisplayfixture : ::testing::Test
{
    // The display's clock reads this on each call, so a test moves time on by assigning a new
    // value.
    TDateTime now = utcof(2026, 3, 12, 12, 0); // a Thursday
    std::vector<tposdescquery> queries;
    std::unique_ptr<tassetposdisplay> display;

    void make(tposdisplaykind kind, int measureformat = 0)
    {
        display = std::make_unique<tassetposdisplay>(kind);
        display->setclock([this] { return now; });
        display->setmeasureformat(measureformat);
        // The answer callback is dropped and just the query is kept, so no place name arrives
        // unless a test delivers one.
        display->setdescrequest(
            [this](const tposdescquery& q, std::function<void(const QString&)>) { queries.push_back(q); });
        display->resize(260, 90);
        // A fixed bar width gives the flag positions a known right edge before any layout has run.
        display->sbpanel->resize(200, 18);
        // The id must match the one in record(), because a record for another asset clears the
        // display.
        display->loadasset(42, 0, 7);
    }

    auipositionrecord record(TDateTime fixutc, const QString& status = QStringLiteral("05"))
    {
        auipositionrecord r;
        r.assetid = 42;
        r.posvalid = r.posrecordvalid = true;
        // Marks the place name as already known, so the display has no reason to ask for it; the
        // place test turns this off to provoke a query.
        r.posdescpopulated = true;
        r.posdesc = QStringLiteral("Main Street, Springfield");
        r.posdate = date2int(fixutc);
        // The change stamp: the timer test keeps it at 1000 to expect no redraw of the
        // description, then raises it to 1001 to expect one.
        r.lastrecchange = 1000;
        r.status = status;
        r.speed = 50;
        r.connected = 1;
        r.longitude = 8.5;
        r.latitude = 47.3;
        return r;
    }
};

} // namespace

TEST_F(posdisplayfixture, time_text_statuses_and_place)
{
    make(tposdisplaykind::pdkmapinfo);
    struct row {
        TDateTime fix;
        QString timetext;
    };
    // With now at 12 March 12:00, a fix from the same day shows just its time, while one from
    // three days before also shows weekday and date.
    const row rows[] = {
        {utcof(2026, 3, 12, 10, 5), QStringLiteral("10:05")},
        {utcof(2026, 3, 9, 10, 5), QStringLiteral("Mon 09 Mar 2026 10:05")},
    };
    for (const row& c : rows) {
        display->populatepositioninfo(record(c.fix));
        EXPECT_TRUE(display->descriptionlabel->text().startsWith(c.timetext + QStringLiteral(" : [")))
            << display->descriptionlabel->text().toStdString();
        EXPECT_TRUE(display->descriptionlabel->text().endsWith(QStringLiteral("] Main Street, Springfield")));
    }
    // Both records carried their place name, so no lookup may have been sent.
    EXPECT_TRUE(queries.empty());
    EXPECT_EQ(display->trackconnectled->toolTip(), QStringLiteral("Tracking Device Connected 3G"));
    // Without a video device the video light copies the tracking light.
    EXPECT_EQ(display->videoconnectled->toolTip(), QStringLiteral("Tracking Device Connected 3G"));
}

TEST_F(posdisplayfixture, flags_pack_from_the_right_edge)
{
    make(tposdisplaykind::pdkmapinfo);
    display->populatepositioninfo(record(utcof(2026, 3, 12, 11, 0), QStringLiteral("052F06")));
    // The first visible flag sits one pixel in from the bar's right edge and the next one directly
    // to its left. Were the flags 16 pixels wide, the 200 pixel bar would put them at 183 and 167.
    // Hidden flags must leave no gap.
    const int right = display->sbpanel->width() - display->hddflag->width() - 1;
    EXPECT_TRUE(display->sdflag->isVisibleTo(display.get()));
    EXPECT_EQ(display->sdflag->x(), right);
    EXPECT_TRUE(display->gpsunlockflag->isVisibleTo(display.get()));
    EXPECT_EQ(display->gpsunlockflag->x(), right - display->sdflag->width());
    for (QLabel* other : {display->hddflag, display->videoflag, display->batteryflag})
        EXPECT_FALSE(other->isVisibleTo(display.get())) << other->objectName().toStdString();

    // The bar gets its width from the layout once shown: the flags follow its right edge.
    display->show();
    // Guards the checks below: if the layout had left the width at 200, they would merely repeat
    // the earlier ones.
    ASSERT_NE(display->sbpanel->width(), 200);
    EXPECT_EQ(display->sdflag->x(), display->sbpanel->width() - display->hddflag->width() - 1);
    EXPECT_EQ(display->gpsunlockflag->x(), display->sdflag->x() - display->sdflag->width());
}

TEST_F(posdisplayfixture, speed_hidden_outside_moving_and_idle)
{
    make(tposdisplaykind::pdkmapinfo, 1);
    // The record still carries speed 50, so the label is hidden because of the status and not for
    // want of a speed.
    display->populatepositioninfo(record(utcof(2026, 3, 12, 11, 0), QStringLiteral("05")));
    EXPECT_FALSE(display->speedlabel->isVisibleTo(display.get()));
}

TEST_F(posdisplayfixture, place_follows_the_answer_of_the_shown_fix_only)
{
    make(tposdisplaykind::pdksingleview);
    auipositionrecord r = record(utcof(2026, 3, 12, 10, 5), QStringLiteral("05"));
    // Without a known place the display has to send a query, and the text ends after the bracket
    // until the answer comes.
    r.posdescpopulated = false;
    r.posdesc.clear();
    r.maporg = 9;
    display->populatepositioninfo(r);
    const QString pre = display->descriptionlabel->text();
    EXPECT_TRUE(pre.startsWith(QStringLiteral("10:05 : [")));
    EXPECT_TRUE(pre.endsWith(QStringLiteral("] ")));
    // Stops the test here when no query was made, since indexing the empty vector below would be
    // undefined.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].assetid, 42u);
    EXPECT_EQ(queries[0].reftime, r.posdate);
    EXPECT_EQ(queries[0].orgid, 9u); // the single-asset view asks with the record's organisation

    const QString stamp = QString::number(r.posdate);
    // An answer for another asset or an older fix is dropped.
    display->populatedescposition(QStringLiteral("<refid>43</refid><postime>") + stamp +
                                  QStringLiteral("</postime><posdesc>Elsewhere</posdesc>"));
    display->populatedescposition(QStringLiteral("<refid>42</refid><postime>1</postime><posdesc>Old</posdesc>"));
    display->populatedescposition(QStringLiteral("<refid>42</refid><postime>") + stamp +
                                  QStringLiteral("</postime><posdesc>Harbour Road</posdesc>"));
    // The accepted answer is appended to the text already shown, so the time and the bracketed
    // part must stay as they were.
    VO_TRY_COMPARE(display->descriptionlabel->text(), pre + QStringLiteral("Harbour Road"));
}

TEST_F(posdisplayfixture, same_change_stamp_redraws_only_the_age)
{
    make(tposdisplaykind::pdkmapinfo);
    auipositionrecord r = record(utcof(2026, 3, 12, 11, 59));
    // The timer handler takes the record from this cache, so the cache has to hold the same stamp
    // as the record drawn next.
    display->positioncache()->updatepositionrecord(42, r);
    display->populatepositioninfo(r);
    const QString before = display->descriptionlabel->text();
    const QString agebefore = display->durationlabel->text();
    // A text the display would not write itself: if it survives the timer call, the description
    // was not redrawn.
    display->descriptionlabel->setText(QStringLiteral("marker"));
    now = utcof(2026, 3, 12, 12, 30);
    // Called directly so that the test need not wait for the real timer. The fix of 11:59 is now
    // 31 minutes old instead of one, which must change the age label.
    display->TimeExpiredTimerTimer();
    EXPECT_EQ(display->descriptionlabel->text(), QStringLiteral("marker"));
    EXPECT_NE(display->durationlabel->text(), agebefore);

    r.lastrecchange = 1001;
    display->positioncache()->updatepositionrecord(42, r);
    display->TimeExpiredTimerTimer();
    // Nine characters cover "11:59 : [", the part that does not depend on what follows in the
    // brackets.
    EXPECT_TRUE(display->descriptionlabel->text().startsWith(before.left(9)));
    EXPECT_NE(display->descriptionlabel->text(), QStringLiteral("marker"));
}

TEST_F(posdisplayfixture, age_colours_and_bar)
{
    make(tposdisplaykind::pdksingleview);
    display->populatepositioninfo(record(utcof(2026, 3, 12, 10, 30))); // 90 minutes
    EXPECT_EQ(display->timeindicator->property("colorref").toUInt(), 0x00FFFFu);
    EXPECT_EQ(display->timebar->property("colorref").toUInt(), 0x00FFFFu);
    EXPECT_EQ(display->timebar->width(), 2);

    // Another asset's record, or one without a fix, clears the display.
    auipositionrecord other = record(utcof(2026, 3, 12, 10, 30));
    // Only the id differs from the record shown before, so the clearing must come from the asset
    // check. The earlier record left colours, bar and texts set, which gives the checks below
    // something to clear.
    other.assetid = 43;
    display->populatepositioninfo(other);
    EXPECT_EQ(display->timeindicator->property("colorref").toUInt(), 0xFFFFFFu);
    EXPECT_EQ(display->timebar->width(), 0);
    EXPECT_TRUE(display->descriptionlabel->text().isEmpty());
    EXPECT_TRUE(display->durationlabel->text().isEmpty());
    EXPECT_FALSE(display->haslastposition());
}
