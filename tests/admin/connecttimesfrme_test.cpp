// The light row control and the pop-up of one half hour's connection times.

#include "admin/connecttimesfrme.h"
#include "admin/ledgrid.h"
#include "foundation/strfunc_measure.h"
#include "foundation/universal.h"

#include <QLabel>
#include <QDate>
#include <QListWidget>
#include <QTime>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Both ends of a connection go to addtime in this packed form, which is built here to whole
// seconds.
std::uint32_t ctpacked(int y, int mo, int d, int h, int mi, int s)
{
    return date2int(EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

QStringList ctlines(const Tconnecttimesframe& f)
{
    QStringList out;
    for (int i = 0; i < f.timesdisplaylist->count(); ++i)
        out << f.timesdisplaylist->item(i)->text();
    return out;
}

TEST(LedGrid, ReportsTheClickedLightAndKeepsStatesInRange)
{
    tledgrid leds(nullptr, 48);
    // One leading pixel and then 11 per light: 48 * 11 + 1 = 529.
    EXPECT_EQ(leds.size(), QSize(48 * 11 + 1, 12));
    QList<int> clicked;
    leds.onclick = [&](int c) { clicked << c; };
    // Inside light 0, inside light 47, on the gap after light 3.
    QTest::mouseClick(&leds, Qt::LeftButton, {}, QPoint(5, 5));
    // Light n starts at x = 1 + n * 11. Offset 9 is still inside light 47, at x = 527, while
    // offset 10 on the next line falls in the gap after light 3, at x = 44, and reports nothing.
    QTest::mouseClick(&leds, Qt::LeftButton, {}, QPoint(1 + 47 * 11 + 9, 10));
    QTest::mouseClick(&leds, Qt::LeftButton, {}, QPoint(1 + 3 * 11 + 10, 5));
    QTest::mouseClick(&leds, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked, (QList<int>{0, 47}));

    leds.setstate(2, 3);
    // Light 3 is given a state out of range, and 48 is one past the last light, so both must read
    // back as 0 below.
    leds.setstate(3, 7);
    leds.setstate(48, 1);
    EXPECT_EQ(leds.state(2), 3);
    EXPECT_EQ(leds.state(3), 0);
    EXPECT_EQ(leds.state(48), 0);
    EXPECT_EQ(tledgrid::statecolour(1), QColor(Qt::green));
    EXPECT_EQ(tledgrid::statecolour(0), QColor(0xC0, 0xC0, 0xC0));
}

// The week of 19 to 25 October 2026.
class ConnectTimesPanel : public ::testing::Test
{
protected:
    Tconnecttimesframe panel;
    void SetUp() override
    {
        panel.setStartDate(EncodeDateTime(QDate(2026, 10, 19), QTime(0, 0)));
        panel.setEndDate(EncodeDateTime(QDate(2026, 10, 25), QTime(23, 59, 59, 999)));
    }
};

TEST_F(ConnectTimesPanel, WritesDaysOnlyInsideTheWindowAndDatesBeyondIt)
{
    // What the panel adds around its text, measured with the list's own font so that the expected
    // width below holds whatever font the machine has.
    const int designmargin = 161 - textpixelwidth("Wed 18:04:24 - 05:29:48", panel.timesdisplaylist->font());
    EXPECT_EQ(panel.CalcWidth(), 161);
    // The end comes before the start in the arguments: 10:29:59 is passed first and shown last.
    panel.addtime(1, 8195, ctpacked(2026, 10, 21, 10, 29, 59), ctpacked(2026, 10, 21, 10, 0, 0));
    panel.addtime(1, 8195, ctpacked(2026, 10, 22, 0, 40, 0), ctpacked(2026, 10, 21, 23, 10, 0));
    // Moving the window after two times were added shows that a text is made when its time is
    // added: those two keep the short form. The third starts on the 21st, now outside, so both its
    // ends get a date, even the one inside.
    panel.setStartDate(EncodeDateTime(QDate(2026, 10, 22), QTime(0, 0)));
    panel.addtime(1, 8195, ctpacked(2026, 10, 22, 0, 40, 0), ctpacked(2026, 10, 21, 23, 10, 0));
    panel.triggerdisplay();
    const QStringList expected{"Wed 10:00:00 - 10:29:59", "Wed 23:10:00 - Thu 00:40:00",
                               "Wed 21 Oct 23:10:00 - Thu 22 Oct 00:40:00"};
    EXPECT_EQ(ctlines(panel), expected);
    // The widest text sets the width.
    EXPECT_EQ(panel.CalcWidth(), textpixelwidth(expected[2], panel.timesdisplaylist->font()) + designmargin);
    EXPECT_GT(panel.CalcWidth(), 161);
    EXPECT_EQ(panel.devicedisplay->text(), "Device 1");
    EXPECT_EQ(panel.appdisplay->text(), getapplicationlabel(8195));
    // One group: no paging.
    EXPECT_FALSE(panel.priorbtn->isEnabled());
    EXPECT_FALSE(panel.nextbtn->isEnabled());
}

TEST_F(ConnectTimesPanel, GroupsByDeviceAndProgramAndPagesRound)
{
    // Two hexadecimal digits of the device, then four of the program, in capitals and padded with
    // zeros: 8195 is 0x2003, which gives 01 and 2003.
    EXPECT_EQ(Tconnecttimesframe::groupkey(1, 8195), "012003");
    EXPECT_EQ(Tconnecttimesframe::groupkey(0xAB, 0x1f), "AB001F");
    panel.addtime(1, 8195, ctpacked(2026, 10, 20, 9, 10, 0), ctpacked(2026, 10, 20, 9, 0, 0));
    panel.addtime(2, 8195, ctpacked(2026, 10, 20, 9, 20, 0), ctpacked(2026, 10, 20, 9, 5, 0));
    // Device 1 again, after device 2: it must join its earlier group instead of opening a third.
    panel.addtime(1, 8195, ctpacked(2026, 10, 20, 9, 25, 0), ctpacked(2026, 10, 20, 9, 15, 0));
    panel.triggerdisplay();
    ASSERT_EQ(panel.groupcount(), 2);
    EXPECT_TRUE(panel.nextbtn->isEnabled());
    EXPECT_EQ(ctlines(panel), (QStringList{"Tue 09:00:00 - 09:10:00", "Tue 09:15:00 - 09:25:00"}));

    const std::pair<QPushButton*, const char*> clicks[] = {
        {panel.nextbtn, "Device 2"}, {panel.nextbtn, "Device 1"}, {panel.priorbtn, "Device 2"}, {panel.priorbtn, "Device 1"}};
    // From device 1, going on twice passes the last group and returns to the first; going back
    // does the same the other way.
    for (const auto& [button, device] : clicks) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(panel.devicedisplay->text(), device);
    }
    QTest::mouseClick(panel.nextbtn, Qt::LeftButton);
    EXPECT_EQ(ctlines(panel), QStringList{"Tue 09:05:00 - 09:20:00"});
}

} // namespace
