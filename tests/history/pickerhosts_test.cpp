// The movement panel, the trip grids and the single trip view as hosts of the
// stored-video picker: each command that opens a dialog, given while the
// pop-up holding the picker closes, finishes and the picker is freed after it.

#include "data/globals.h"
#include "foundation/flyingcontainer.h"
#include "history/mapmovementfrm.h"
#include "history/movementfixture.h"
#include "history/tripdblistfrme.h"
#include "history/tripdbfunc.h"
#include "history/tripfakes.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "support/pickerdialogs.h"
#include "support/qtwait.h"

#include <QToolButton>

namespace {

// The trip, position and video rows are stored under this asset, and the frames under test are
// given the same number.
constexpr std::uint32_t kpickasset = 5;

// A day with one trip from 8:00 to 9:00 and request 1 of device 7 over it,
// whose first channel is download 11, as the movement package brings them.
struct pickerhosts : ::testing::Test
{
    // Declared first, so the zone is in force before the package and the frames exist and is
    // restored after the other members are gone. It is also the default zone of packedat.
    amovementzone zone{"Europe/Berlin"};
    amovementpackage pkg;
    auserprofileobject profile;
    recordingwindow window;
    arecordingmovementmap map;
    pickerdialogs::tcommentopener opener;
    const QDate day{2026, 6, 10};
    std::uint32_t tstart = 0, tend = 0;

    void SetUp() override
    {
        userprofile = &profile;
        setmainformservices(&window);
        setmainformlaunchers(&window);
        setaddeditopener(&opener);
        tstart = packedat(day, QTime(8, 0));
        tend = packedat(day, QTime(9, 0));
        pkg.addtrip(1, kpickasset, tstart, tend, {28, -26}, {28.2, -26.1});
        pkg.exec(tripdbfunc::posstatuscreatesql(pkg.prefix));
        pkg.addposition(kpickasset, 9, tstart + 60, 0);
        pkg.addvideoref(kpickasset, 1, tstart, tend);
        // Has to follow addvideoref, which inserts six values without naming columns; SQLite
        // refuses that once the table has seven. The row already there gets NULL in the new
        // column.
        pkg.exec("ALTER TABLE " + pkg.table("videoreflist") + " ADD COLUMN activatedate integer");
        pkg.exec("CREATE TABLE " + pkg.table("videofiles") +
                 " (requestref integer, deviceid integer, sdate integer, edate integer, assetid integer,"
                 " deletedate integer, assetname varchar(50), orgid integer, orgname varchar(50),"
                 " serialno varchar(20), ownerref integer, channel integer, downloadref integer,"
                 " filename varchar(100), appdata memo, status integer, resultstatus integer,"
                 " lasterrorcode integer, lasttimestamp largeint)");
        // Nineteen values in column order. The request number, the asset and the time span repeat
        // those of the row from addvideoref.
        pkg.exec("INSERT INTO " + pkg.table("videofiles") + " VALUES (1,7," + QString::number(tstart) + ',' +
                 QString::number(tend) + ',' + QString::number(kpickasset) +
                 ",0,'Demo Vehicle 03',1001,'Demo Fleet','60001',2001,1,11,' ',' ',2,0,0,0)");
    }
    void TearDown() override
    {
        // Runs after the test body, when the unique_ptr there has deleted the frame, and before
        // the fixture's members are destroyed. The frame thus has its services to the end, and the
        // pointers set in SetUp are cleared before their targets go.
        setaddeditopener(nullptr);
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
        userprofile = nullptr;
    }
    // Each command on a picker that open() shows in the container.
    template <class Open>
    void everycommand(tflyingcontainer* container, Open open)
    {
        // The picker is opened anew for each command, since the one before closed the container. A
        // failing ASSERT leaves just this function, which is enough because the callers do nothing
        // after it.
        for (const pickerdialogs::tcommand& command : pickerdialogs::commands()) {
            open();
            ASSERT_TRUE(container->isVisible()) << command.name;
            auto* pick = dynamic_cast<Tvideopickframe*>(container->control());
            ASSERT_NE(pick, nullptr) << command.name;
            // Request 1 is the one SetUp stored, so this shows that the picker holds the package's
            // video before a command runs on it.
            ASSERT_EQ(pick->videoinfopanel->fvideorecord().requestref, 1u) << command.name;
            pickerdialogs::runclosingcontainer(container, command);
        }
    }
};

TEST_F(pickerhosts, TheTripGrid)
{
    auto g = std::make_unique<Ttripdblistframe>(nullptr);
    g->fdevtype = dtnoncomms;
    g->setframetype(dblfpositions);
    g->ftripfileid = pkg.prefix;
    g->fassetid = kpickasset;
    g->fUID = 1;
    g->fmovementtype = motstarttrip;
    g->fmap = &map;
    g->fassetdetails.valid = true;
    g->fassetdetails.assetid = kpickasset;
    g->fassetdetails.videodevice = 901;
    g->fassetdetails.videodevtype = dtvelmoramdvr;
    g->resize(500, 300);
    // Set before show(), so Qt treats the frame as visible and it can take clicks without a window
    // appearing on the screen.
    g->setAttribute(Qt::WA_DontShowOnScreen);
    g->show();
    ASSERT_TRUE(g->activatedisplay());
    // A disabled button ignores clicks; without this check the fault would surface later, as a
    // container that is not visible.
    ASSERT_TRUE(g->avplaybtn->isEnabled());
    everycommand(g->avselectcontainer, [&] { QTest::mouseClick(g->avplaybtn, Qt::LeftButton); });
}

TEST_F(pickerhosts, TheSingleTripView)
{
    auto v = std::make_unique<Tsingletripviewframe>(nullptr);
    v->resize(480, 700);
    v->setAttribute(Qt::WA_DontShowOnScreen);
    v->show();
    v->ftripfileid = pkg.prefix;
    v->fmovementtype = motstarttrip;
    v->fUID = 1;
    v->fassetid = kpickasset;
    v->fmap = &map;
    // Filled by hand to match the trip in the package, with the same UID and times, and before
    // activatedisplay, so that the display starts from complete details.
    v->ftripdetails.valid = true;
    v->ftripdetails.triptype = motstarttrip;
    v->ftripdetails.UID = 1;
    v->ftripdetails.starttime = tstart;
    v->ftripdetails.endtime = tend;
    v->ftripdetails.avbtnvisible = true; // the movement list found request 1 over the trip
    v->fassetdetails.valid = true;
    v->fassetdetails.assetid = kpickasset;
    v->fassetdetails.videodevice = 901;
    v->fassetdetails.videodevtype = dtvelmoramdvr;
    v->activatedisplay(false);
    ASSERT_TRUE(v->avplaybtn->isEnabled());
    everycommand(v->avselectcontainer, [&] { QTest::mouseClick(v->avplaybtn, Qt::LeftButton); });
}

TEST_F(pickerhosts, TheMovementList)
{
    auto p = std::make_unique<Tmapmovementframe>(nullptr);
    p->setmovementmap(&map);
    p->ftmpfolder = pkg.tmpfolder;
    p->resize(500, 482);
    p->setAttribute(Qt::WA_DontShowOnScreen);
    p->show();
    p->settablenames(pkg.prefix);
    p->setassets(QStringLiteral("<A0>") + QString::number(kpickasset) + QStringLiteral("</A0>"));
    // The Berlin day runs from 22:00 UTC on 9 June to 21:59:59 UTC on 10 June; the trip, 06:00 to
    // 07:00 UTC, lies inside it.
    p->hstartdate = packedat(day, QTime(0, 0));
    p->henddate = packedat(day, QTime(23, 59, 59));
    p->settrackdates(false);
    p->activatedisplay(false);
    // The list may make its rows anew after a command: the trip's end row as it is now.
    const auto end = [&p]() -> Ttripsummarydisplayframe* {
        for (Ttripsummarydisplayframe* r : p->rows())
            if (r->MovementType() == motendtrip)
                return r;
        return nullptr;
    };
    ASSERT_NE(end(), nullptr);
    // isHidden looks at the button's own state, not at whether its ancestors are visible.
    ASSERT_FALSE(end()->tripavplaybtn->isHidden());
    everycommand(p->popupform, [&] {
        // Looked up at each opening, because a row pointer kept from the previous command could
        // dangle. A failing ASSERT here leaves just the lambda; everycommand then goes on to its
        // own check that the container is visible.
        Ttripsummarydisplayframe* row = end();
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->tripavplaybtn, Qt::LeftButton);
    });
}

} // namespace
