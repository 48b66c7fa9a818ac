#include "data/datasystem.h"
#include "foundation/imagelist.h"
#include "history/tripdbfunc.h"
#include "history/tripsummarydisplayfrm.h"
#include "support/qtwait.h"
#include "tracking/assetvideobuttons.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A channel picker that keeps what the row asked of it.
class arowfakepicker : public avideochannelpicker
{
public:
    explicit arowfakepicker(QWidget* owner) : fwidget(new QWidget(owner)) { fwidget->resize(80, 20); }
    QWidget* widget() override { return fwidget; }
    void BuildSelector() override { built = fnochannels; }
    void setselectbtns(std::uint8_t mask) override { preset = mask; }
    QWidget* fwidget;
    int built = 0;
    int preset = -1;
};

struct MovementRow : ::testing::Test
{
    MovementRow()
    {
        registerassetvideoparts({[this](QWidget* owner) {
            last = new arowfakepicker(owner);
            return last;
        }, {}, {}});
        row.fnow = [this] { return now; };
        row.onclickprocedure = [this](QObject*, QObject* sendobj) {
            if (auto* info = dynamic_cast<tmovementinfoobject*>(sendobj))
                actions << info->stringinfo + QLatin1Char(':') + QString::number(info->numberinfo);
        };
    }
    ~MovementRow() override { registerassetvideoparts({}); }
    QColor bar() const { return row.activeled->brush(); }

    Ttripsummarydisplayframe row;
    arowfakepicker* last = nullptr;
    TDateTime now = 46000.5;
    QStringList actions;
};

TEST_F(MovementRow, TypesColoursAndTheActiveTripBar)
{
    const QColor white(Qt::white), parked(0x7B, 0x7F, 0x8B), blue(0x13, 0x7D, 0xFF), lime(0x00, 0xFF, 0x00);
    struct acase
    {
        amovementobjtypes type;
        bool active;
        std::uint32_t colour;
        QColor expected;
    };
    const acase cases[] = {
        {motstarttrip, true, tripdbfunc::clNone, blue},
        {motendtrip, true, tripdbfunc::colourvalue(2), lime},
        {motstationary, false, tripdbfunc::colourvalue(2), white},
        {motparked, true, tripdbfunc::colourvalue(2), parked},
    };
    for (const acase& c : cases) {
        Ttripsummarydisplayframe r;
        r.setmovementtype(c.type);
        r.setactivetripcolor(c.colour);
        r.setactivetrip(c.active);
        EXPECT_EQ(r.activeled->brush(), c.expected) << int(c.type);
    }

    // Unknown after a trip start leaves icon and sheets and only recolours the bar.
    row.setmovementtype(motstarttrip);
    row.setactivetrip(true);
    ASSERT_EQ(bar(), blue);
    row.setmovementtype(motunknown);
    EXPECT_EQ(row.iconindex(), 7);
    EXPECT_EQ(row.rightpage->currentWidget(), row.rpstarttripsheet);
    EXPECT_EQ(row.leftpage->currentWidget(), row.Leftpagetripsheet);
    EXPECT_EQ(bar(), white);
}

TEST_F(MovementRow, CountsAndTheGpsWarning)
{
    row.setmovementtype(motstarttrip);
    row.setstoppedcnt(0);
    row.seteventcnt(1);
    EXPECT_TRUE(row.stopcount->isHidden());
    EXPECT_FALSE(row.eventcount->isHidden());
    EXPECT_EQ(row.eventcount->property("html").toString(),
              QStringLiteral("<P align=\"right\"><FONT face=\"Tahoma\" size=\"8\"><IMG src=\"idx:23\" align=\"middle\"> "
                             "1</FONT></P>"));

    row.setmovementtype(motendtrip);
    const int button = row.tripavplaybtn->x();
    struct acase
    {
        bool video, gps;
        int x;
    };
    for (const acase& c : {acase{true, true, button - 19}, acase{false, true, button + 2}, acase{false, false, button - 19}}) {
        row.tripavplaybtn->setVisible(c.video);
        row.setgpsflag(c.gps);
        EXPECT_EQ(row.gpsunlockflag->x(), c.x) << c.video << c.gps;
        EXPECT_EQ(row.gpsunlockflag->isHidden(), !c.gps);
    }
}

// The download picker closes with channels 1 and 3 chosen: a click within
// 200 ms downloads them, a later one opens the picker with them chosen.
TEST_F(MovementRow, DownloadConfirmationWithinTwoHundredMilliseconds)
{
    zqassetdetailsrecord asset;
    asset.videodevtype = dtvelmoraR7410;
    row.setAssetDetails(asset);
    row.avbtnclick(row.avdownloadbtn);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->built, 6);
    last->fselectedbtns = 0b101;
    row.avselectcontainerClose();
    now += 150.0 / 86400000.0;
    row.avbtnclick(row.avdownloadbtn);
    EXPECT_EQ(actions, QStringList{"VIDEODOWNLOAD:5"});
    EXPECT_EQ(row.downloadtag(), 0);

    row.avbtnclick(row.avdownloadbtn);
    last->fselectedbtns = 0b101;
    row.avselectcontainerClose();
    now += 250.0 / 86400000.0;
    last = nullptr;
    row.avbtnclick(row.avdownloadbtn);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->preset, 0b101);
    EXPECT_EQ(actions.size(), 1);
}

TEST_F(MovementRow, ReplayChannelOfFourChannelRecorder)
{
    row.avbtnclick(row.avreplaybtn);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->built, 4);
    last->fselectedbutton = 3;
    ASSERT_TRUE(last->fchannelclickfunc);
    last->fchannelclickfunc(last);
    EXPECT_EQ(actions, QStringList{"VIDEOREPLAY:3"});
    EXPECT_EQ(row.picker(), nullptr);
}

TEST_F(MovementRow, FunctionMenuWithoutAnEditMapOffersZoomOnly)
{
    row.functionselbtnClick();
    EXPECT_TRUE(row.funcbtn2->isHidden());
    EXPECT_LT(row.functionselectpanel->width(), row.funcbtn2->x());
}

} // namespace

// The side panel shows after the menu wait while the row is hovered, stays
// while the cursor is still over the row (a move onto one of its parts), and
// goes once the leave wait or the frame check finds the cursor outside; a leave
// before the menu wait shows nothing, and a row without side panel never shows it.
TEST_F(MovementRow, HoverSidePanelFollowsTheCursor)
{
    bool inside = true;
    row.fmouseinside = [&inside] { return inside; };
    for (QTimer* t : {row.delayedmenudisplay, row.mouseleavetimer, row.onframechecktimer})
        t->setInterval(1);
    const auto shown = [this] { return !row.sidepanel->isHidden(); };
    const auto settled = [this] {
        return !row.delayedmenudisplay->isActive() && !row.mouseleavetimer->isActive();
    };

    row.FrameMouseEnter();
    VO_TRY_VERIFY(shown());
    row.FrameMouseLeave(); // onto a part of the row
    VO_TRY_VERIFY(settled());
    EXPECT_TRUE(shown());
    inside = false;
    row.FrameMouseLeave();
    VO_TRY_VERIFY(!shown());
    EXPECT_FALSE(row.onframechecktimer->isActive());

    // Out without a leave event: the frame check finds it.
    inside = true;
    row.FrameMouseEnter();
    VO_TRY_VERIFY(shown());
    inside = false;
    VO_TRY_VERIFY(!shown());
    EXPECT_FALSE(row.onframechecktimer->isActive());

    // Gone before the menu wait is over.
    row.FrameMouseEnter();
    row.FrameMouseLeave();
    VO_TRY_VERIFY(settled() && !row.onframechecktimer->isActive());
    EXPECT_FALSE(shown());

    row.setsidepanel(true);
    inside = true;
    row.FrameMouseEnter();
    VO_TRY_VERIFY(settled());
    EXPECT_FALSE(shown());
}

namespace {

// The colours of the sheets of one row as its kind changes back and forth, as
// a scrolled list reuses it for row after row.
TEST_F(MovementRow, SheetColoursFollowTheKindEachTimeItChanges)
{
    const QColor white(Qt::white), parked(0x7B, 0x7F, 0x8B), grey(0xC0, 0xC0, 0xC0);
    struct acase
    {
        amovementobjtypes type;
        QColor back, side, text;
    };
    const acase cases[] = {
        {motparked, parked, grey, white},      {motstarttrip, white, white, Qt::black},
        {motparked, parked, grey, white},      {motstationary, white, white, Qt::black},
        {motendtrip, white, white, Qt::black}, {motparked, parked, grey, white},
    };
    for (const acase& c : cases) {
        row.setmovementtype(c.type);
        EXPECT_EQ(row.palette().color(QPalette::Window), c.back) << int(c.type);
        EXPECT_EQ(row.sidepanel->palette().color(QPalette::Window), c.side) << int(c.type);
        EXPECT_EQ(row.leftpagestopsheet->palette().color(QPalette::Window), c.back) << int(c.type);
        EXPECT_EQ(row.stopduration->palette().color(QPalette::WindowText), c.text) << int(c.type);
    }
}

// A text with a font size shows it in points; one without is shown as written.
TEST_F(MovementRow, ShownTextsTurnFontSizesIntoPointsAndLeaveOtherTextsAlone)
{
    row.setmovementtype(motstarttrip);
    row.seteventcnt(3);
    EXPECT_TRUE(row.eventcount->text().contains(QLatin1String("style=\"font-size:8pt\""))) << row.eventcount->text().toStdString();
    EXPECT_FALSE(row.eventcount->text().contains(QLatin1String("size=\"8\"")));
    EXPECT_FALSE(row.eventcount->text().contains(QLatin1String("idx:23")));
    row.settimedisplay(0x7A000000u);
    EXPECT_FALSE(row.timelabel->text().isEmpty());
    EXPECT_EQ(row.timelabel->text(), row.timelabel->property("html").toString());
}

// A count shows the shared list's picture as the list holds it when the count
// is set: a picture put in the list's place later is the one the next row
// shows, while rows set before keep theirs.
TEST_F(MovementRow, ACountShowsTheListsPictureOfTheMomentItIsSet)
{
    Tdatasystem* held = datasystem;
    Tdatasystem ds;
    timagelist pictures(16, 16);
    ds.PngImage16x16 = &pictures;
    datasystem = &ds;
    const auto fill = [&pictures](QColor colour) {
        pictures.clear();
        for (int i = 0; i < 24; ++i) {
            QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(i == 22 ? colour : QColor(Qt::white));
            pictures.add(image);
        }
    };
    // The colour the label paints at the picture's middle.
    const auto shown = [](QLabel* label) {
        label->resize(80, 24);
        const QImage image = label->grab().toImage();
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    return QStringLiteral("red");
                if (c.green() > 200 && c.red() < 60 && c.blue() < 60)
                    return QStringLiteral("green");
            }
        return QStringLiteral("none");
    };
    fill(Qt::red);
    row.setmovementtype(motstarttrip);
    row.setstoppedcnt(2);
    EXPECT_EQ(shown(row.stopcount), QStringLiteral("red"));
    Ttripsummarydisplayframe second;
    second.setmovementtype(motstarttrip);
    second.setstoppedcnt(2);
    EXPECT_EQ(second.stopcount->text(), row.stopcount->text());

    fill(Qt::green);
    row.setstoppedcnt(3);
    EXPECT_EQ(shown(row.stopcount), QStringLiteral("green"));
    EXPECT_EQ(shown(second.stopcount), QStringLiteral("red"));
    datasystem = held;
}

} // namespace
