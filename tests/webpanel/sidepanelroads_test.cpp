// The side panel on the roads an operator takes, over a real map frame on the
// recording web map bridge and a map web service on loopback HTTPS whose
// answers this test scripts: huge and impossible replies, markup in a status,
// answers that come late by the test's own clock, and lookups that stall.
#include "webpanel/googlemapfuncfrme.h"

#include "data/globals.h"
#include "demohub/httpsserver.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "gis/mapfrme_webfixture.h"
#include "support/qtwait.h"
#include "webpanel/googleplacefrme.h"
#include "webpanel/routeitemfrme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kAutocompletePath = QStringLiteral("/maps/api/place/autocomplete/json");
const QString kDetailsPath = QStringLiteral("/maps/api/place/details/json");
const QString kDirectionsPath = QStringLiteral("/maps/api/directions/json");

// The reply lists Main Street first, but the panel shows Main Road first. Result 0 in the tests is
// therefore P2 and result 1 is P1.
const QByteArray kTwoMainPlaces =
    R"({"status":"OK","predictions":[)"
    R"({"structured_formatting":{"main_text":"Main Street","secondary_text":"Demo Town"},"place_id":"P1"},)"
    R"({"structured_formatting":{"main_text":"Main Road","secondary_text":"Demo Town"},"place_id":"P2"}]})";

// The coordinates are put into the JSON as raw text, so a caller can pass a number such as 18.5 or
// a quoted string such as one holding nan.
QByteArray detailsat(const char* lng, const char* lat)
{
    return QStringLiteral(R"({"status":"OK","result":{"formatted_address":"Main Road, Demo Town",)"
                          R"("geometry":{"location":{"lng":%1,"lat":%2}}}})")
        .arg(QLatin1String(lng), QLatin1String(lat))
        .toUtf8();
}

// Drives the panel through real HTTPS requests to a loopback server. Each request reaches
// answer(), which replies from the fields a test has set and records the target. The test polls
// the panel and those records, and moves time with advance(), so no late answer depends on real
// delays.
class SidePanelRoadsTest : public mapframewebtest
{
protected:
    void SetUp() override
    {
        mapframewebtest::SetUp();
        ASSERT_TRUE(authoritydir.isValid());
        const QString authority = authoritydir.filePath(QStringLiteral("authority.pem"));
        ASSERT_TRUE(server.writeauthority(authority));
        // Port 0 lets the system choose a free port. The server must therefore listen before the
        // host setting is built from port().
        ASSERT_TRUE(server.listen(QStringLiteral("127.0.0.1"), 0, nullptr));
        // opts outlives the test, so the key is kept here and put back in TearDown.
        savedkey = opts.VelmoraGoogleKey;
        opts.VelmoraGoogleKey = QStringLiteral("SECRETKEY39");
        amapservicesettings s;
        s.host = QStringLiteral("127.0.0.1:%1").arg(server.port());
        s.authorityfile = authority;
        // In force before the panel is created, so that none of its requests can go out under
        // other settings.
        setmapservicesettings(&s);
        makewebframe();
        panel = std::make_unique<Tgooglemapfuncframe>(nullptr, &billing);
        panel->fownermap = frame.get();
        panel->fgeocoder = [](const afloatpoint&) { return std::optional<ageocodereply>(); };
        panel->resize(340, 520);
        panel->show();
        QApplication::setActiveWindow(panel.get());
        gm().scripts.clear();
    }
    void TearDown() override
    {
        {
            std::lock_guard g(lock);
            // A held autocomplete answer waits with no time limit. Setting this flag and waking it
            // before the panel goes lets that handler return even when the test never advanced the
            // clock.
            ending = true;
        }
        clockmoved.notify_all();
        panel.reset();
        // The settings name a server and a certificate file that end with this fixture, so they
        // are withdrawn before the next test.
        setmapservicesettings(nullptr);
        opts.VelmoraGoogleKey = savedkey;
        mapframewebtest::TearDown();
    }

    // The service: each path's answer; an autocomplete answer waits for the
    // test's clock to pass 800 ms beyond its arrival when late is set.
    thttpanswer answer(const thttprequest& q)
    {
        std::unique_lock g(lock);
        // Recorded before any waiting, so a test can see that a request has arrived while its
        // answer is still held back.
        requests << q.target;
        thttpanswer a;
        a.status = 200;
        if (q.path == kAutocompletePath) {
            a.body = autocomplete;
            if (late) {
                const qint64 asked = now;
                // The deadline counts from the arrival: asked at 0, the answer goes out once now
                // reaches 800. The wait gives up the mutex meanwhile, so advance() and
                // requestsfor() can still run.
                clockmoved.wait(g, [&] { return ending || now >= asked + 800; });
            }
        } else if (q.path == kDetailsPath) {
            a.body = details;
            // Lets a details request hang open, for the test that removes a row during its lookup.
            a.stall = stalldetails;
        } else if (q.path == kDirectionsPath) {
            a.body = directions;
        } else {
            a.status = 404;
        }
        return a;
    }
    // The time changes under the mutex so that a waiting answer cannot miss it between checking
    // its condition and going to sleep.
    void advance(qint64 ms)
    {
        {
            std::lock_guard g(lock);
            now += ms;
        }
        clockmoved.notify_all();
    }
    int requestsfor(const QString& path)
    {
        std::lock_guard g(lock);
        int n = 0;
        // The question mark is part of the match, so only requests to exactly this path with a
        // query are counted.
        for (const QString& r : requests)
            n += r.startsWith(path + QLatin1Char('?')) ? 1 : 0;
        return n;
    }
    QStringList requested()
    {
        // Returns a copy taken under the mutex, since the server may add a target while the caller
        // reads the list.
        std::lock_guard g(lock);
        return requests;
    }
    Trouteitemframe* row(int i) const { return panel->routesearchframes.at(std::size_t(i)); }
    // In this fixture lock is the mutex; this helper locks row i as an address with a known
    // position.
    void lock0(int i, const char* name, double lng)
    {
        row(i)->setrouteinfo(ritaddress, true, setfloatpoint(lng, -33.9), QString(), QLatin1String(name),
                             QLatin1String(name), QString(), 0);
    }
    Trouteitemframe* focused() const
    {
        for (Trouteitemframe* r : panel->routesearchframes)
            if (r->searchlabel->hasFocus())
                return r;
        return nullptr;
    }

    // Guards the clock, the scripted answers and the request list, which the server's handler
    // shares with the test. Take it to change an answer once requests may be under way.
    std::mutex lock;
    std::condition_variable clockmoved;
    qint64 now = 0;
    bool ending = false;
    bool late = false;
    bool stalldetails = false;
    QByteArray autocomplete = kTwoMainPlaces;
    QByteArray details = detailsat("18.55", "-33.94");
    QByteArray directions;
    QStringList requests;
    QTemporaryDir authoritydir;
    // Declared after the mutex, the clock and the answers that its handler uses. Members are
    // destroyed in reverse order, so the server goes before them.
    thttpsserver server{true, [this](const thttprequest& q) { return answer(q); }};
    // The panel is given a pointer to this object, which is why it stands before the panel and
    // outlives it.
    agooglebillingobject billing{{}, 3600000};
    std::unique_ptr<Tgooglemapfuncframe> panel;
    QString savedkey;
};

} // namespace

TEST_F(SidePanelRoadsTest, AHundredThousandPlacesShowTwentyRowsWhileTheWindowRuns)
{
    QByteArray reply = R"({"status":"OK","predictions":[)";
    // An entry with its comma is 75 bytes, so 100000 of them make about 7.5 million, between the
    // two bounds asserted below. Padding to six digits keeps text order equal to number order, so
    // the first twenty are 000000 to 000019 even when sorted.
    for (int i = 0; i < 100000; ++i)
        reply += (i ? "," : "")
                 + QStringLiteral(R"({"structured_formatting":{"main_text":"Main %1"},"place_id":"P%1"})")
                       .arg(i, 6, 10, QLatin1Char('0'))
                       .toUtf8();
    reply += "]}";
    // Under the 8 MB a reply may hold.
    ASSERT_GT(reply.size(), 6000000);
    ASSERT_LT(reply.size(), 8 * 1024 * 1024);
    autocomplete = reply;
    // The window's loop: a timer that ticks while it runs.
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    // The timer fires on the test's own thread, so ticks can rise only while that thread's event
    // loop turns. Reading the big reply there in one go would hold them still.
    heartbeat.start(10);

    panel->searchmapedit->setText(QStringLiteral("#g main"));
    VO_TRY_COMPARE(requestsfor(kAutocompletePath), 1);
    const int before = ticks;
    VO_TRY_COMPARE(panel->searchresults.size(), std::size_t(20));
    EXPECT_GT(ticks, before);
    // The limit applies to the kept list as well as to the row widgets, so the surplus places are
    // not held in memory behind the view.
    EXPECT_EQ(panel->searchmapresultslist.resultlist.size(), std::size_t(20));
    EXPECT_EQ(panel->searchresults.front()->placename->text(), QStringLiteral("Main 000000"));
    EXPECT_EQ(panel->searchresults.back()->placename->text(), QStringLiteral("Main 000019"));
    // And it still answers the operator at once.
    const int now = ticks;
    VO_TRY_VERIFY(ticks > now);
}

TEST_F(SidePanelRoadsTest, ALateAnswerLandsWithTheOwnerThatAsked)
{
    late = true;
    panel->searchmapedit->setFocus();
    panel->searchmapedit->setText(QStringLiteral("#g main"));
    VO_TRY_COMPARE(requestsfor(kAutocompletePath), 1);

    // The operator moves to the routes page and into its first point while
    // the service is slow.
    QTest::mouseClick(panel->mainroutebtn, Qt::LeftButton);
    row(0)->setfocused();
    VO_TRY_VERIFY(row(0)->searchlabel->hasFocus());
    // The panel now shows the route point's own result list. The answer still on its way belongs
    // to the search box and must go to that box's list.
    VO_TRY_VERIFY(panel->activesearchresults == &row(0)->SearchResultList());
    // Checked before the clock moves, to show that the answer really is still outstanding when the
    // operator has changed pages.
    EXPECT_TRUE(panel->searchmapresultslist.resultlist.empty());
    advance(800);
    VO_TRY_COMPARE(panel->searchmapresultslist.resultlist.size(), std::size_t(2));
    // Nothing of it under the route point.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->searchresults.empty());
    EXPECT_TRUE(row(0)->SearchResultList().resultlist.empty());
    EXPECT_NE(panel->infodisplaypages->currentWidget(), panel->searchresultsheet);

    // Back on the search page, the box shows what it was answered.
    QTest::mouseClick(panel->mainsearchbtn, Qt::LeftButton);
    VO_TRY_COMPARE(panel->searchresults.size(), std::size_t(2));
    EXPECT_EQ(panel->searchresults[0]->placename->text(), QStringLiteral("Main Road"));
    // Still one request: the returning page is filled from the kept list and not by asking the
    // service again.
    EXPECT_EQ(requestsfor(kAutocompletePath), 1);
}

TEST_F(SidePanelRoadsTest, AClickOnAResultFillsTheRoutePointThatSearches)
{
    QTest::mouseClick(panel->mainroutebtn, Qt::LeftButton);
    row(0)->setfocused();
    VO_TRY_VERIFY(row(0)->searchlabel->hasFocus());
    QTest::keyClicks(row(0)->searchlabel, QStringLiteral("#g main"));
    VO_TRY_COMPARE(panel->searchresults.size(), std::size_t(2));
    ASSERT_EQ(panel->searchresults[0]->placename->text(), QStringLiteral("Main Road"));

    // The press lands on the name label inside the result, which must act as a click on the whole
    // result.
    QTest::mouseClick(panel->searchresults[0]->placename, Qt::LeftButton);
    VO_TRY_VERIFY(row(0)->Locked());
    EXPECT_EQ(row(0)->searchlabel->text(), QStringLiteral("Main Road"));
    EXPECT_EQ(row(0)->PlaceID(), QStringLiteral("P2"));
    // Its place is looked up, and the next point waits for input.
    VO_TRY_VERIFY(row(0)->LocationValid());
    // The autocomplete reply carries no position. This longitude comes from the details answer
    // that the panel fetched for P2.
    EXPECT_EQ(row(0)->Location().x, 18.55);
    VO_TRY_COMPARE(focused(), row(1));
    EXPECT_FALSE(row(1)->Locked());

    // On the search page a click selects the result only.
    QTest::mouseClick(panel->mainsearchbtn, Qt::LeftButton);
    panel->searchmapedit->setText(QStringLiteral("#g main"));
    VO_TRY_COMPARE(panel->searchresults.size(), std::size_t(2));
    QTest::mouseClick(panel->searchresults[1]->placename, Qt::LeftButton);
    VO_TRY_VERIFY(panel->searchresults[1]->fselected);
    // The next route point is still free and was the last one focused, yet a click made on the
    // search page must not fill it.
    EXPECT_FALSE(row(1)->Locked());
}

TEST_F(SidePanelRoadsTest, ImpossiblePositionsLocateNothingAndAreNeverSent)
{
    const struct {
        const char* lng;
        const char* lat;
    } replies[] = {{"\"nan\"", "\"nan\""}, {"\"inf\"", "-33.9"}, {"18.5", "91"}, {"-180.5", "-33.9"}};
    panel->searchmapedit->setText(QStringLiteral("#g main"));
    VO_TRY_COMPARE(panel->searchresults.size(), std::size_t(2));
    for (const auto& r : replies) {
        {
            std::lock_guard g(lock);
            details = detailsat(r.lng, r.lat);
        }
        const int asked = requestsfor(kDetailsPath);
        panel->loadsearchobject(0);
        VO_TRY_COMPARE(requestsfor(kDetailsPath), asked + 1);
        // The count above shows only that the request arrived. Waiting for the busy flag to clear
        // means the reply has been handled, so an unlocked place is a refusal and not merely an
        // early look.
        VO_TRY_VERIFY(!panel->searchresults[0]->fdetailbusy);
        EXPECT_FALSE(panel->searchresults[0]->placerecord().locationlocked) << r.lng << "," << r.lat;
        EXPECT_FALSE(panel->searchmapresultslist.resultlist[0].locationlocked) << r.lng << "," << r.lat;
    }
    for (const QString& s : gm().scripts) {
        EXPECT_FALSE(s.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << s.toStdString();
        EXPECT_FALSE(s.startsWith(QStringLiteral("adddetailmarkers("))) << s.toStdString();
    }
    // A map whose view is no place sends no bias of it.
    frame->fliveextents = setfloatrect(std::nan(""), std::nan(""), std::nan(""), std::nan(""));
    panel->searchmapedit->setText(QStringLiteral("#g main road"));
    VO_TRY_COMPARE(requestsfor(kAutocompletePath), 2);
    const QString last = requested().filter(kAutocompletePath).last();
    EXPECT_FALSE(last.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << last.toStdString();
    EXPECT_FALSE(last.contains(QStringLiteral("radius=-"))) << last.toStdString();
}

TEST_F(SidePanelRoadsTest, AServiceStatusShowsAsTextNotMarkup)
{
    const QString status = QStringLiteral("<b><font color='red' size='6'>ACCOUNT SUSPENDED - call 0800 000</font></b>");
    // The status uses single quotes inside, so it can be joined into the double-quoted JSON string
    // without escapes.
    directions = QByteArray(R"({"status":")") + status.toUtf8() + R"("})";
    // Sends the directions request to the web service, where the scripted answer is, and not
    // through the map page.
    panel->fusewebservicedirections = [] { return true; };
    panel->functionpagesChange(1);
    lock0(0, "Main Road", 18.5);
    lock0(1, "Harbour Road", 18.6);
    panel->getdirectionsbtnClick();
    VO_TRY_COMPARE(panel->fdirectionanswers, 1);
    Tnotifypanelform* popup = nullptr;
    // The popup is a window of its own and no child of the panel, so it is looked for among the
    // top-level widgets by type and visibility.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible())
            popup = p;
    ASSERT_NE(popup, nullptr);
    // What the operator reads is the status as it came, in the label's own font.
    QTextDocument shown;
    // Renders the popup's text as rich text would be shown. Escaped markup comes back as the
    // literal characters, whereas live markup would vanish from the plain text and fail the
    // comparison.
    shown.setHtml(popup->htmltext());
    EXPECT_EQ(shown.toPlainText().trimmed(), QStringLiteral("Error : Directions Request [") + status + QLatin1Char(']'));
    EXPECT_FALSE(popup->htmltext().contains(QStringLiteral("<font")));
    EXPECT_FALSE(popup->htmltext().contains(QStringLiteral("<b>")));
    popup->close();
}

TEST_F(SidePanelRoadsTest, RemovingAPointWhoseLookupStallsDoesNotWaitForIt)
{
    stalldetails = true;
    amapservicelimits patient;
    // Ten minutes, so that the client's own timeout cannot end the stalled request and hide a
    // removal that waits for it.
    patient.timeoutms = 600000;
    panel->fclient.setlimits(patient);
    panel->functionpagesChange(1);
    lock0(0, "Main Road", 18.5);
    lock0(1, "Harbour Road", 18.6);
    panel->focusedroutesearchpanel = row(1);
    panel->routeaddbtnClick();
    ASSERT_EQ(panel->routesearchframes.size(), 3u);
    // A web place: locked while its position is looked up.
    row(2)->setrouteinfo(ritaddress, false, setfloatpoint(200, 200), QStringLiteral("P9"), QStringLiteral("Far Place"),
                         QStringLiteral("Far Place"), QStringLiteral("T9"), 0);
    VO_TRY_COMPARE(requestsfor(kDetailsPath), 1);
    ASSERT_TRUE(row(2)->DetailBusy());

    // A watchdog ends the request should the removal wait for it.
    std::mutex m;
    std::condition_variable cv;
    bool removed = false, waited = false;
    // If the click returns in time, removed is set and the thread ends quietly. If it blocks for
    // five seconds, stop() frees it and waited records the failure, so the test fails instead of
    // hanging for ten minutes.
    std::thread watchdog([&] {
        std::unique_lock g(m);
        if (!cv.wait_for(g, std::chrono::seconds(5), [&] { return removed; })) {
            waited = true;
            panel->fclient.stop();
        }
    });
    panel->focusedroutesearchpanel = row(2);
    QTest::mouseClick(panel->routeremovebtn, Qt::LeftButton);
    {
        std::lock_guard g(m);
        removed = true;
    }
    cv.notify_all();
    // Joined before waited is read, and before the mutex and condition variable that the thread
    // uses go out of scope.
    watchdog.join();
    EXPECT_FALSE(waited);
    EXPECT_EQ(panel->routesearchframes.size(), 2u);
    // The row's own cancel aborted its request.
    VO_TRY_COMPARE(server.closedstalls(), 1);
    // The focus goes on to the point now last, and the panel's requests go on.
    VO_TRY_COMPARE(focused(), row(1));
    QTest::mouseClick(panel->mainsearchbtn, Qt::LeftButton);
    panel->searchmapedit->setText(QStringLiteral("#g main"));
    // A working search afterwards shows that the removal cancelled the row's request alone and
    // left the shared client running.
    VO_TRY_COMPARE(panel->searchresults.size(), std::size_t(2));
}

TEST_F(SidePanelRoadsTest, TheRoutePageFocusesThePointNeedingInputAndHidesTheSearch)
{
    panel->searchmapedit->setFocus();
    panel->searchmapedit->setText(QStringLiteral("#g main"));
    VO_TRY_COMPARE(panel->searchresults.size(), std::size_t(2));
    QTest::mouseClick(panel->mainroutebtn, Qt::LeftButton);
    EXPECT_TRUE(panel->searchresults.empty());
    EXPECT_EQ(panel->infodisplaypages->currentWidget(), panel->infoblanksheet);
    VO_TRY_COMPARE(focused(), row(0));

    // With the start fixed, opening the panel again goes to the end.
    lock0(0, "Main Road", 18.5);
    // The focus is put back on the locked start first, so that its move to the end can only be the
    // work of delayedstart().
    row(0)->setfocused();
    VO_TRY_COMPARE(focused(), row(0));
    panel->delayedstart();
    VO_TRY_COMPARE(focused(), row(1));
}

TEST_F(SidePanelRoadsTest, TheRouteBarShowsItsWholeCaptionsInTheMapsSidePanel)
{
    // In the map's side panel, 300 px wide, with three points (every bar button shown).
    QWidget side;
    side.setFixedWidth(300);
    auto* layout = new QVBoxLayout(&side);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel now has two owners, the fixture's pointer and a parent on the stack that deletes
    // its children. It has to be detached again before the parent goes out of scope.
    panel->setParent(&side);
    layout->addWidget(panel.get());
    side.resize(300, 520);
    side.show();
    panel->functionpagesChange(1);
    lock0(0, "Main Road", 18.5);
    lock0(1, "Harbour Road", 18.6);
    panel->routeaddbtnClick();
    QApplication::processEvents();
    int shown = 0;
    for (const QToolButton* b : panel->findChildren<QToolButton*>()) {
        if (!b->isVisible() || b->parentWidget()->objectName() != QLatin1String("routefunctionbar"))
            continue;
        ++shown;
        // A button narrower than its size hint would cut its caption. The next check maps its
        // right edge into the side panel, where it may not pass 300.
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_LE(b->mapTo(&side, QPoint(b->width(), 0)).x(), side.width()) << b->text().toStdString();
    }
    // Keeps the loop honest: if no button matched the bar's name, the width checks would pass
    // without having looked at one.
    EXPECT_EQ(shown, 7);
    EXPECT_EQ(panel->getdirectionsbtn->text(), QStringLiteral("Directions"));
    layout->removeWidget(panel.get());
    panel->hide();
    // Takes the panel back from its parent, so that only the fixture's pointer deletes it.
    panel->setParent(nullptr);
}
