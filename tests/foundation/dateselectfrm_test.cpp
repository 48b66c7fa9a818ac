/*
 * Drives the date selection form and the calendar frame through their widgets and checks the
 * packed dates they hand back. In the form tests, setupform chooses the mode and fills the
 * controls, a test may then click or edit them, and getdateresult reads what is set at that
 * moment, so it can be called again after a change. The fixture replaces the clock, which makes
 * periods relative to now predictable. The calendar test counts calls of the close callback and
 * reads selecteddate instead.
 */
#include "foundation/Calendarselectfrme.h"
#include "foundation/dateselectfrm.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

namespace {

TDateTime at(int y, int m, int d, int hh, int mm, int ss = 0)
{
    return EncodeDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

// A packed moment as readable text.
QString text(std::uint32_t packed)
{
    const TDateTime v = int2date(packed);
    return DateOf(v).toString("yyyy-MM-dd") + " " + TimeOf(v).toString("HH:mm:ss");
}

// Clicks a check or radio box on its indicator.
void clickbox(QAbstractButton* box)
{
    // A box reacts only to clicks on its indicator and label, so the centre of a widget stretched
    // wider than its text could miss.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

struct DateSelect : ::testing::Test {
    Tdateselectform form;
    void SetUp() override
    {
        // Now is fixed at 10:00 on 5 March 2026, and the expected values of the relative periods
        // are worked out from it.
        form.setClock([] { return at(2026, 3, 5, 10, 0); });
    }
};

} // namespace

TEST_F(DateSelect, PresetPeriods)
{
    form.setupform("", dftselect, date2int(at(2026, 3, 1, 8, 0)), date2int(at(2026, 3, 2, 9, 30)), true, 0, dtnoncomms);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Date Selection");
    ASSERT_TRUE(form.lastradio()->isChecked());
    EXPECT_FALSE(form.fulldaydate()->isEnabled());

    // Today counts as one of the two days, so the start is midnight on 4 March, while the end
    // stays at the current 10:00.
    form.lastvalue()->setValue(2);
    form.lastunit()->setCurrentIndex(1);  // Day(s)
    adateresult r = form.getdateresult();
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(text(r.startdate), "2026-03-04 00:00:00");
    EXPECT_EQ(text(r.enddate), "2026-03-05 10:00:00");
    EXPECT_EQ(r.startgmt, date2int(GetGMTTime(at(2026, 3, 4, 0, 0))));
    EXPECT_EQ(r.mapzoom, 1) << "Extents is the default zoom";

    // Hours are counted back from the clock without going to midnight: the value is still 2, so
    // 10:00 becomes 08:00.
    form.lastunit()->setCurrentIndex(0);  // Hour(s)
    r = form.getdateresult();
    EXPECT_EQ(text(r.startdate), "2026-03-05 08:00:00");

    clickbox(form.fulldayradio());
    ASSERT_TRUE(form.fulldayradio()->isChecked());
    EXPECT_TRUE(form.fulldaydate()->isEnabled());
    EXPECT_FALSE(form.lastvalue()->isEnabled());
    clickbox(form.zoomoption(2));
    clickbox(form.newmapbox());
    r = form.getdateresult();
    // A full day includes its last second, so it ends at 23:59:59 and not at the next midnight.
    EXPECT_EQ(text(r.startdate), "2026-03-05 00:00:00");
    EXPECT_EQ(text(r.enddate), "2026-03-05 23:59:59");
    EXPECT_EQ(r.mapzoom, 2);
    EXPECT_TRUE(r.newmap);

    clickbox(form.rangeradio());
    r = form.getdateresult();
    EXPECT_EQ(text(r.startdate), "2026-03-01 08:00:00");
    EXPECT_EQ(text(r.enddate), "2026-03-02 09:30:00");
    // Only the date changes and the time stays 09:30, so the end now lies before the start of 1
    // March 08:00.
    form.rangeenddate()->setDate(QDate(2026, 2, 27));
    r = form.getdateresult();
    EXPECT_EQ(text(r.startdate), "2026-02-27 09:30:00") << "an end before the start comes back swapped";
    EXPECT_EQ(text(r.enddate), "2026-03-01 08:00:00");
}

TEST_F(DateSelect, SelectWithoutZoomOptionsReportsNone)
{
    form.setupform("Movement", dftselect, 0, 0, false, 0, dtnoncomms);
    EXPECT_EQ(form.windowTitle(), "Movement");
    // Both boxes are set directly, but setupform was given false for the zoom options, so the
    // result must report 0 and false whatever they hold.
    form.zoomoption(2)->setChecked(true);
    form.newmapbox()->setChecked(true);
    const adateresult r = form.getdateresult();
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.mapzoom, 0);
    EXPECT_FALSE(r.newmap);
}

TEST_F(DateSelect, MomentAndStartEnd)
{
    form.setupform("", dftstart, date2int(at(2026, 1, 2, 3, 4, 5)), 0, false, 0, dtnoncomms);
    adateresult r = form.getdateresult();
    EXPECT_EQ(text(r.startdate), "2026-01-02 03:04:05");
    // This mode picks a single moment, which is returned as both ends of the period.
    EXPECT_EQ(r.enddate, r.startdate);

    form.setupform("", dftstartend, date2int(at(2026, 1, 2, 3, 4, 5)), date2int(at(2026, 1, 3, 0, 0)), false, 0,
                   dtnoncomms);
    // The end date of 3 January from setupform is kept; only its time of day is replaced.
    form.s_endtime()->setTime(QTime(6, 7, 8));
    r = form.getdateresult();
    EXPECT_EQ(text(r.startdate), "2026-01-02 03:04:05");
    EXPECT_EQ(text(r.enddate), "2026-01-03 06:07:08");
}

TEST_F(DateSelect, ReplayWindowIsCappedAndShownAsADuration)
{
    struct Case { int seconds; int value; const char* unit; const char* end; };
    // The span of 45 minutes is 2700 s and is cut to 1800 s, shown as 30. The span of 90 s is 1.5
    // minutes and shows as 2, yet its range end keeps the exact 09:01:30. Below a minute the unit
    // changes to seconds.
    const Case cases[] = {
        {45 * 60, 30, "Minutes(s)", "2026-03-05 09:30:00"},  // capped at 1800 s
        {90, 2, "Minutes(s)", "2026-03-05 09:01:30"},
        {40, 40, "Second(s)", "2026-03-05 09:00:40"},
        {120, 2, "Minutes(s)", "2026-03-05 09:02:00"},
    };
    const TDateTime start = at(2026, 3, 5, 9, 0);
    for (const auto& c : cases) {
        // TDateTime counts in days, so the seconds are divided by 86400 before they are added.
        form.setupform("", dftvideoreplay, date2int(start), date2int(start + c.seconds / 86400.0), false, 2,
                       dtvelmora);
        EXPECT_TRUE(form.vdurationradio()->isChecked());
        EXPECT_EQ(form.vdurationvalue()->value(), c.value) << c.seconds;
        EXPECT_EQ(form.vdurationunit()->currentText(), c.unit) << c.seconds;
        EXPECT_EQ(form.vlastvalue()->value(), 30);
        adateresult r = form.getdateresult();
        EXPECT_EQ(text(r.startdate), "2026-03-05 09:00:00");
        // The end is compared only after switching to the range, whose fields keep the seconds
        // that the rounded duration loses.
        clickbox(form.vrangeradio());
        r = form.getdateresult();
        EXPECT_EQ(text(r.enddate), c.end) << c.seconds;
        EXPECT_EQ(r.channels, 2);
    }
}

TEST_F(DateSelect, VideoWindowWithoutStartEndsAtThisMinute)
{
    // The 42 seconds tell the two modes apart: the default range is cut to the whole minute,
    // 09:59:00 to 10:00:00, while the last-minute period counts 60 s back from 10:00:42.
    form.setClock([] { return at(2026, 3, 5, 10, 0, 42); });
    form.setupform("", dftvideodownload, 0, 0, false, 0, dtvelmora);
    clickbox(form.vrangeradio());
    adateresult r = form.getdateresult();
    EXPECT_EQ(text(r.startdate), "2026-03-05 09:59:00");
    EXPECT_EQ(text(r.enddate), "2026-03-05 10:00:00");
    clickbox(form.vlastradio());
    r = form.getdateresult();
    EXPECT_EQ(text(r.startdate), "2026-03-05 09:59:42") << "the last 1 minute";
    EXPECT_EQ(text(r.enddate), "2026-03-05 10:00:42");
}

TEST_F(DateSelect, ReplayButtonsAreExclusiveAndChannelsFiveAndSixNeedTheRecorder)
{
    // For a replay, channels is one channel number counted from 1, not a bit mask as for a
    // download: button index 1 gives 2, and 6 would need index 5.
    form.setupform("", dftvideoreplay, 0, 0, false, 6, dtvelmora);
    form.show();
    EXPECT_FALSE(form.replaybutton(5)->isVisible());
    EXPECT_EQ(form.getdateresult().channels, 0) << "channel 6 is not offered on this recorder";
    QTest::mouseClick(form.replaybutton(2), Qt::LeftButton);
    // The second click must release the first button, which shows in the tags: 1 on the pressed
    // button and 0 on the other.
    QTest::mouseClick(form.replaybutton(1), Qt::LeftButton);
    EXPECT_EQ(form.getdateresult().channels, 2);
    EXPECT_EQ(form.replaybutton(1)->property("tag").toInt(), 1);
    EXPECT_EQ(form.replaybutton(2)->property("tag").toInt(), 0);
    EXPECT_FALSE(form.channelbutton(0)->isVisible()) << "download controls are hidden for a replay";
}

TEST_F(DateSelect, DownloadChannelsAndOptions)
{
    form.setupform("", dftvideodownload, 0, 0, false, 0x3F, dtvelmora);
    form.show();
    EXPECT_EQ(form.getdateresult().channels, 0x0F) << "bits 4 and 5 only for the R7410";
    // The channel buttons start pressed from the mask, so this click releases channel bit 0 and
    // 0x0F becomes 0x0E.
    QTest::mouseClick(form.channelbutton(0), Qt::LeftButton);
    QTest::mouseClick(form.sdbutton(), Qt::LeftButton);
    clickbox(form.multisendbox());
    form.downloadchannelbox()->setCurrentIndex(1);
    // Typing 60 characters checks the limit: the comment keeps the first 50.
    QTest::keyClicks(form.commentedit(), QString(60, 'x'));
    adateresult r = form.getdateresult();
    EXPECT_EQ(r.channels, 0x0E);
    EXPECT_TRUE(r.forcedSD);
    EXPECT_TRUE(r.multisend);
    EXPECT_EQ(r.downloadchannel, 1);
    EXPECT_EQ(r.downloadcomment, QString(50, 'x'));

    form.setupform("", dftvideodownload, 0, 0, false, 0x30, dtvelmoraR7410);
    EXPECT_EQ(form.getdateresult().channels, 0x30);
}

TEST_F(DateSelect, CentresOnTheOwnerControl)
{
    QWidget owner;
    // The odd width and height can leave half a pixel when centring; the integer division in the
    // expected values drops it.
    owner.setGeometry(200, 300, 101, 51);
    owner.show();
    form.setupform("", dftstart, 0, 0, false, 0, dtnoncomms);
    form.setownercontrol(&owner);
    const QPoint tl = owner.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(form.x(), tl.x() + (101 - form.width()) / 2);
    EXPECT_EQ(form.y(), tl.y() + (51 - form.height()) / 2);
}

TEST(CalendarSelect, RefusesFutureDaysWhenAsked)
{
    TCalendarSelectFrame frame;
    EXPECT_EQ(frame.size(), QSize(225, 160));
    frame.setToday([] { return QDate(2026, 3, 5); });
    frame.setnofuturedate(true);
    int closes = 0;
    frame.setselectclosefunc([&](TCalendarSelectFrame* f) {
        EXPECT_EQ(f, &frame);
        ++closes;
    });
    frame.show();
    auto* view = frame.selectcalendar()->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    // Selecting the date first makes its cell the current one in the view, which gives the
    // rectangle to click. Events are then processed so that anything the click queued has run
    // before the checks.
    auto clickday = [&](const QDate& day) {
        frame.selectcalendar()->setSelectedDate(day);
        const QRect cell = view->visualRect(view->selectionModel()->currentIndex());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QCoreApplication::processEvents();
    };
    // One day past today is refused: the callback stays silent and selecteddate remains 0,
    // although the calendar's own selection was already set to that day.
    clickday(QDate(2026, 3, 6));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(frame.selecteddate(), 0u);
    // Today itself is still allowed, and the chosen day is packed as its midnight.
    clickday(QDate(2026, 3, 5));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(text(frame.selecteddate()), "2026-03-05 00:00:00");

    frame.setnofuturedate(false);
    clickday(QDate(2026, 3, 9));
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(text(frame.selecteddate()), "2026-03-09 00:00:00");

    // Return on the current day chooses it as a click does
    frame.selectcalendar()->setSelectedDate(QDate(2026, 3, 2));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(text(frame.selecteddate()), "2026-03-02 00:00:00");
}
