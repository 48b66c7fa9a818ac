// The user connection history: lights from connect and disconnect rows, the
// filters and the pop-up, week navigation, drops and the table request.

#include "admin/connecttimesfrme.h"
#include "admin/ledgrid.h"
#include "admin/userconnectfrm.h"
#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/sqlitedb.h"

#include "foundation/Calendarselectfrme.h"
#include "foundation/flyingcontainer.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QDate>
#include <QTime>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include "support/qtwait.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Local time follows Europe/London for the whole test, whose week (19 to 25
// October 2026) holds the change back from summer time on Sunday 25 October.
class UcLondon : public ::testing::Test
{
protected:
    QByteArray heldtz = qgetenv("TZ");
    void SetUp() override
    {
        qputenv("TZ", "Europe/London");
        tzset();
    }
    void TearDown() override
    {
        if (heldtz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", heldtz);
        tzset();
    }
    static TDateTime local(int d, int h, int m, int s = 0) { return EncodeDateTime(QDate(2026, 10, d), QTime(h, m, s)); }
};

// One event: machine, program, UTC date and time, action.
struct ucrow
{
    qint64 machine;
    int app;
    int dateid;
    int timeid;
    int action;
};

using ucstates = std::array<std::array<int, 48>, 7>;

ucstates ucdraw(auserconnectgrid& g, const std::vector<ucrow>& rows, int device = 0, int app = 0)
{
    g.clear();
    for (const ucrow& r : rows)
        g.addrow(r.machine, r.app, r.dateid, r.timeid, r.action);
    g.finish();
    return g.applyfilters(device, app);
}

// Day index 0 is Monday 19 October; slots are half hours of local time.
struct uclit
{
    int day, slot, state;
};

TEST_F(UcLondon, LightsFollowTheIntervalsOfEachHalfHour)
{
    auserconnectgrid g;
    g.setnewestday(local(25, 12, 0));
    g.fnow = [] { return local(25, 10, 15); };
    struct ucase
    {
        const char* what;
        std::vector<ucrow> rows;
        std::vector<uclit> lit; // every other slot stays silver
    };
    // 21 October is summer time: local 10:00 is 09:00 UTC.
    const ucase cases[] = {
        {"whole half hour", {{7, 8195, 20261021, 90000, 1}, {7, 8195, 20261021, 92959, 0}}, {{2, 20, 1}}},
        {"part of it", {{7, 8195, 20261021, 90500, 1}, {7, 8195, 20261021, 92000, 0}}, {{2, 20, 2}}},
        {"two of one device and program",
         {{7, 8195, 20261021, 90000, 1}, {7, 8195, 20261021, 90500, 0}, {7, 8195, 20261021, 91000, 1},
          {7, 8195, 20261021, 91500, 0}},
         {{2, 20, 2}}},
        {"two devices",
         {{7, 8195, 20261021, 90000, 1}, {7, 8195, 20261021, 92959, 0}, {9, 8195, 20261021, 90000, 1},
          {9, 8195, 20261021, 92959, 0}},
         {{2, 20, 3}}},
        {"two programs",
         {{7, 8195, 20261021, 90000, 1}, {7, 8195, 20261021, 92959, 0}, {7, 8196, 20261021, 90000, 1},
          {7, 8196, 20261021, 92959, 0}},
         {{2, 20, 3}}},
        {"a connect after the window", {{7, 8195, 20261026, 100000, 1}}, {}},
        {"a disconnect before the window", {{7, 8195, 20261018, 100000, 0}}, {}},
        {"a connect and disconnect before the window",
         {{7, 8195, 20261018, 100000, 1}, {7, 8195, 20261018, 110000, 0}},
         {}},
        {"other actions open and close nothing", {{7, 8195, 20261021, 90000, 2}, {7, 8195, 20261021, 92000, 5}}, {}},
        // 01:30 summer time to 01:45 winter time of the change: one slot of wall clock.
        {"across the change", {{7, 8195, 20261025, 3000, 1}, {7, 8195, 20261025, 14500, 0}}, {{6, 3, 2}}},
        {"bad rows are skipped",
         {{7, 8195, 20261340, 90000, 1}, {7, 8195, 20261021, 90000, 1}, {7, 8195, 20261021, 250000, 0},
          {7, 8195, 20261021, 92959, 0}},
         {{2, 20, 1}}},
    };
    for (const ucase& c : cases) {
        const ucstates states = ucdraw(g, c.rows);
        ucstates expected{};
        for (const uclit& l : c.lit)
            expected[l.day][l.slot] = l.state;
        EXPECT_EQ(states, expected) << c.what;
    }

    // A disconnect with no connect counts from 00:00 of the oldest day.
    ucstates states = ucdraw(g, {{7, 8195, 20261021, 91000, 0}});
    int litcount = 0;
    for (const auto& day : states)
        for (int s : day)
            litcount += s != 0;
    EXPECT_EQ(litcount, 2 * 48 + 21);
    EXPECT_EQ(states[0][0], 1);
    EXPECT_EQ(states[2][19], 1);
    EXPECT_EQ(states[2][20], 2);

    // Still connected: filled up to the current half hour, later ones silver.
    states = ucdraw(g, {{7, 8195, 20261024, 220000, 1}});
    EXPECT_EQ(states[5][46], 1);
    EXPECT_EQ(states[5][47], 1);
    EXPECT_EQ(states[6][19], 1);
    EXPECT_EQ(states[6][20], 2);
    EXPECT_EQ(states[6][21], 0);
    EXPECT_EQ(states[6][47], 0);
    EXPECT_EQ(states[5][45], 0);
}

class UcWindow : public UcLondon
{
protected:
    std::unique_ptr<Tuserconnectform> form;
    vo::db::Database mem;
    void SetUp() override
    {
        UcLondon::SetUp();
        form = std::make_unique<Tuserconnectform>(nullptr, nullptr);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->grid.fnow = [] { return local(25, 10, 15); };
        form->grid.setnewestday(local(25, 10, 15));
        mem.open();
    }
    void TearDown() override
    {
        form.reset();
        UcLondon::TearDown();
    }
    void serve(const std::vector<ucrow>& rows)
    {
        mem.execute("CREATE TABLE " + form->tablename() +
                    " (machineid INTEGER, connecttype INTEGER, dateid INTEGER, timeid INTEGER, action INTEGER)");
        for (const ucrow& r : rows)
            mem.execute(QStringLiteral("INSERT INTO %1 VALUES (%2, %3, %4, %5, %6)")
                            .arg(form->tablename())
                            .arg(r.machine)
                            .arg(r.app)
                            .arg(r.dateid)
                            .arg(r.timeid)
                            .arg(r.action));
        form->cleardata();
        form->drawpanelitems();
    }
    QStringList combo(QComboBox* c) const
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
};

TEST_F(UcWindow, DeviceFilterShowsOneMachineAndItsTimes)
{
    // The second machine in ascending id is device 2, whatever the row order.
    serve({{900, 8195, 20261021, 90500, 1}, {900, 8195, 20261021, 91000, 0}, {500, 8195, 20261021, 90000, 1},
           {500, 8195, 20261021, 92000, 0}});
    EXPECT_FALSE(mem.tableExists(form->tablename()));
    EXPECT_EQ(combo(form->devicecombo), (QStringList{"All Devices", "Device 1", "Device 2"}));
    EXPECT_TRUE(form->devicecombo->isEnabled());
    EXPECT_EQ(combo(form->appcombo), QStringList{getapplicationlabel(8195)});
    EXPECT_FALSE(form->appcombo->isEnabled());
    // Wednesday is the fifth row from the top (newest first).
    EXPECT_EQ(form->datelabels[4]->text(), "Wed 21 Oct 2026");
    EXPECT_EQ(form->leds[4]->state(20), 3);

    form->devicecombo->setCurrentIndex(2);
    form->drawledgrid();
    EXPECT_EQ(form->leds[4]->state(20), 2);
    form->ledsClick(4, 20);
    Tconnecttimesframe* panel = form->popuppanel();
    ASSERT_NE(panel, nullptr);
    panel->triggerdisplay();
    ASSERT_EQ(panel->timesdisplaylist->count(), 1);
    EXPECT_EQ(panel->timesdisplaylist->item(0)->text(), "Wed 10:05:00 - 10:10:00");
    EXPECT_EQ(panel->devicedisplay->text(), "Device 2");
    // A click while the pop-up is open, or on an empty half hour, opens nothing.
    Tconnecttimesframe* shown = panel;
    form->ledsClick(4, 20);
    EXPECT_EQ(form->popuppanel(), shown);
    form->dateselectcontainer->closecontainer();
    form->dateselectcontainer->fonclose();
    EXPECT_EQ(form->popuppanel(), nullptr);
    form->ledsClick(4, 30);
    EXPECT_EQ(form->popuppanel(), nullptr);
}

TEST_F(UcWindow, WeeksMoveButNeverPastToday)
{
    const auto newest = [&] { return form->datelabels[0]->text(); };
    form->writedatelabels();
    EXPECT_EQ(newest(), "Sun 25 Oct 2026");
    EXPECT_EQ(form->datelabels[6]->text(), "Mon 19 Oct 2026");
    form->Dateclickproc(false, false);
    EXPECT_EQ(newest(), "Sun 25 Oct 2026");
    EXPECT_TRUE(form->loadtablestimer->isActive());
    EXPECT_EQ(form->loadtablestimer->interval(), 500);
    form->loadtablestimer->stop();
    form->Dateclickproc(true, false);
    EXPECT_EQ(newest(), "Sun 18 Oct 2026");
    form->loadtablestimer->stop();
    form->Dateclickproc(false, false);
    EXPECT_EQ(newest(), "Sun 25 Oct 2026");

    // A next-date answer: the packed UTC day found.
    const auto utc = [](int d, int h) { return QString::number(date2int(EncodeDateTime(QDate(2026, 10, d), QTime(h, 0)))); };
    for (const char* bad : {"", "soon", "-4", "99999999999"})
        EXPECT_FALSE(form->applynextdate(true, QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(form->grid.edate, EncodeDateTime(QDate(2026, 10, 25), QTime(23, 59, 59, 999)));
    // 23:00 UTC on 3 October is 00:00 of the 4th in summer time.
    ASSERT_TRUE(form->applynextdate(true, utc(3, 23) + QString()));
    EXPECT_EQ(DateOf(form->grid.edate), QDate(2026, 10, 4));
    EXPECT_EQ(DateOf(form->grid.sdate), QDate(2026, 9, 28));
    ASSERT_TRUE(form->applynextdate(false, utc(12, 9)));
    EXPECT_EQ(DateOf(form->grid.sdate), QDate(2026, 10, 12));
    EXPECT_EQ(DateOf(form->grid.edate), QDate(2026, 10, 18));
    ASSERT_TRUE(form->applynextdate(false, utc(22, 9)));
    EXPECT_EQ(DateOf(form->grid.edate), QDate(2026, 10, 25));
}

// "Select Day" opens the calendar at its own size below the button; a click on
// a day makes it the newest day shown and closes the calendar.
TEST_F(UcWindow, SelectDayShowsTheCalendarAndAClickedDayBecomesTheNewest)
{
    form->writedatelabels();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->selectdaybtn, Qt::LeftButton);
    VO_TRY_VERIFY(form->dateselectcontainer->isVisible());
    auto* calendar = dynamic_cast<TCalendarSelectFrame*>(form->dateselectcontainer->control());
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->size(), QSize(225, 160));
    EXPECT_EQ(calendar->selectcalendar()->size(), QSize(225, 160));
    EXPECT_TRUE(form->dateselectcontainer->rect().contains(calendar->geometry()));
    EXPECT_EQ(calendar->selectcalendar()->selectedDate(), QDate(2026, 10, 25));
    // Below the button, 2 pixels apart.
    EXPECT_EQ(form->dateselectcontainer->pos(),
              form->selectdaybtn->mapToGlobal(QPoint(0, form->selectdaybtn->height() + 2)));

    // The day cell of the 21st in the month shown.
    auto* view = calendar->selectcalendar()->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    QModelIndex day;
    for (int r = 1; r < view->model()->rowCount() && !day.isValid(); ++r)
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            const QModelIndex i = view->model()->index(r, c);
            if (i.data().toString() == QLatin1String("21")) {
                day = i;
                break;
            }
        }
    ASSERT_TRUE(day.isValid());
    const QRect cell = view->visualRect(day);
    ASSERT_FALSE(cell.isEmpty());
    ASSERT_TRUE(view->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    VO_TRY_COMPARE(form->datelabels[0]->text(), QStringLiteral("Wed 21 Oct 2026"));
    EXPECT_EQ(form->datelabels[6]->text(), QStringLiteral("Thu 15 Oct 2026"));
    EXPECT_EQ(form->grid.edate, EncodeDateTime(QDate(2026, 10, 21), QTime(23, 59, 59, 999)));
    EXPECT_TRUE(form->loadtablestimer->isActive());
    EXPECT_EQ(form->loadtablestimer->interval(), 500);
    VO_TRY_VERIFY(!form->dateselectcontainer->isVisible());
    form->loadtablestimer->stop();
}

// A click on a light pops up the half hour's times; the program's and the
// device's names show whole between "Previous" and "Next".
TEST_F(UcWindow, ThePopUpShowsTheWholeProgramName)
{
    serve({{500, 8196, 20261021, 90500, 1}, {500, 8196, 20261021, 91000, 0}});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_EQ(form->leds[4]->state(20), 2);
    QTest::mouseClick(form->leds[4], Qt::LeftButton, {}, QPoint(1 + 20 * 11 + 5, 5));
    VO_TRY_VERIFY(form->dateselectcontainer->isVisible());
    Tconnecttimesframe* panel = form->popuppanel();
    ASSERT_NE(panel, nullptr);
    VO_TRY_COMPARE(panel->appdisplay->text(), QStringLiteral("Unknown [2004]"));
    EXPECT_EQ(panel->devicedisplay->text(), QStringLiteral("Device 1"));
    for (QLabel* label : {panel->appdisplay, panel->devicedisplay}) {
        // The label shows all of its text: on one line as wide as the text, or
        // wrapped at blanks with every word within its width and every line
        // within its height.
        const QRect room = label->contentsRect();
        const QFontMetrics fm = label->fontMetrics();
        if (label->wordWrap()) {
            for (const QString& word : label->text().split(QLatin1Char(' ')))
                EXPECT_LE(fm.horizontalAdvance(word), room.width()) << word.toStdString();
            EXPECT_LE(label->heightForWidth(room.width()), room.height()) << label->text().toStdString();
        } else {
            EXPECT_LE(fm.horizontalAdvance(label->text()), room.width()) << label->text().toStdString();
            EXPECT_LE(fm.height(), room.height()) << label->text().toStdString();
        }
        EXPECT_TRUE(panel->rect().contains(label->geometry()));
        for (QWidget* button : {static_cast<QWidget*>(panel->priorbtn), static_cast<QWidget*>(panel->nextbtn)})
            EXPECT_FALSE(label->geometry().intersects(button->geometry())) << label->text().toStdString();
    }
    form->dateselectcontainer->closecontainer();
}

TEST_F(UcWindow, DropsOfTheShownUserOrOfTwoUsersDoNothing)
{
    form->setUserID(102);
    form->setWindowTitle("orguser User Connections");
    form->userdropped({{102, "orguser"}});
    form->userdropped({{103, "extuser"}, {104, "seven"}});
    EXPECT_EQ(form->windowTitle(), "orguser User Connections");
    EXPECT_FALSE(form->loadtablestimer->isActive());
    form->userdropped({{103, "extuser"}});
    EXPECT_EQ(form->UserID(), 103u);
    EXPECT_EQ(form->windowTitle(), "extuser User Connections");
    EXPECT_TRUE(form->loadtablestimer->isActive());
}

TEST_F(UcWindow, TheTableRequestNamesTheUserAndTheDaysInUtc)
{
    form->setUserID(102);
    const QString message = form->buildconnecttimesmessage();
    EXPECT_TRUE(message.startsWith(packmsgid(26)));
    EXPECT_EQ(getxmltag(message, "DATAID"), "CONNECTTIMES");
    const QString packed = getxmltag(message, "PACDATA");
    ASSERT_TRUE(packed.startsWith("*PACKED*"));
    const QString payload = unpackagemsg(packed.mid(8));
    // 00:00 of 19 October in summer time is 23:00 UTC of the 18th; the end of the
    // 25th in winter time is 23:59:59 UTC.
    const auto p = [](int d, int h, int m, int s) {
        return QString::number(date2int(EncodeDateTime(QDate(2026, 10, d), QTime(h, m, s))));
    };
    const QString expected = "<PFN>" + form->memfilename() + "</PFN><DBtype>0</DBtype><DBExport>0</DBExport><QUERY><ct>0</ct>"
                             "<userid>102</userid><sdate>" + p(18, 23, 0, 0) + "</sdate><edate>" + p(25, 23, 59, 59) +
                             "</edate></QUERY>";
    EXPECT_EQ(payload, expected);
    EXPECT_TRUE(form->memfilename().startsWith("MEM"));
    EXPECT_EQ(form->memfilename().size(), 11);

    const QString next = form->buildnextdatemessage(true);
    EXPECT_EQ(getxmltag(next, "DATAID"), "NEXTUSERCONNECTDATE");
    EXPECT_EQ(unpackagemsg(getxmltag(next, "PACDATA").mid(8)),
              "<userid>102</userid><date>" + p(18, 23, 0, 0) + "</date><prior>true</prior>");
}

} // namespace
