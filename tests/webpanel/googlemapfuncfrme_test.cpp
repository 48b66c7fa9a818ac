// The side panel over a real map frame on the recording web map bridge and
// the map web service's fake.
#include "webpanel/googlemapfuncfrme.h"

#include "data/globals.h"
#include "gis/mapfrme_webfixture.h"
#include "support/fakehttp.h"
#include "support/qtwait.h"
#include "webpanel/googleplacefrme.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

const char kPanelAutocomplete[] = "/maps/api/place/autocomplete/json";
const char kPanelDetails[] = "/maps/api/place/details/json";

// The chained arg calls fill %1, %2 and %3 in turn, so the name must not itself contain a % marker
// followed by a digit, or the next value would land in it. Longitude comes before latitude, the
// same order as in the marker scripts.
QByteArray detailsof(const char* name, double lng, double lat)
{
    return QStringLiteral(R"({"status":"OK","result":{"formatted_address":"%1, Demo Town",)"
                          R"("geometry":{"location":{"lng":%2,"lat":%3}}}})")
        .arg(QLatin1String(name))
        .arg(lng)
        .arg(lat)
        .toUtf8();
}

class SidePanelTest : public mapframewebtest
{
protected:
    void SetUp() override
    {
        mapframewebtest::SetUp();
        // opts outlives the fixture, so the key is kept here and put back in TearDown; otherwise
        // the test key would leak into later tests.
        savedkey = opts.VelmoraGoogleKey;
        opts.VelmoraGoogleKey = QStringLiteral("SECRETKEY39");
        amapservicesettings s;
        s.host = QStringLiteral("127.0.0.1:%1").arg(service.port());
        s.authorityfile = service.authorityFile();
        setmapservicesettings(&s);
        // This answer serves each autocomplete request that isn't stalled. P1, Main Street, comes
        // first here, yet the tests find Main Road in row 0 and Main Street in row 1, so row
        // numbers must not be read off the reply order.
        service.setFile(QLatin1String(kPanelAutocomplete),
                        R"({"status":"OK","predictions":[)"
                        R"({"structured_formatting":{"main_text":"Main Street","secondary_text":"Demo Town"},"place_id":"P1"},)"
                        R"({"structured_formatting":{"main_text":"Main Road","secondary_text":"Demo Town"},"place_id":"P2"}]})");
        makewebframe();
        panel = std::make_unique<Tgooglemapfuncframe>(nullptr, &billing);
        panel->fownermap = frame.get();
        // Drops what was recorded during setup, so the tests match only scripts they caused.
        gm().scripts.clear();
    }
    void TearDown() override
    {
        // The panel holds raw pointers to the frame and to billing, so it goes first, before the
        // base class tears down.
        panel.reset();
        setmapservicesettings(nullptr);
        opts.VelmoraGoogleKey = savedkey;
        mapframewebtest::TearDown();
    }
    // Counts over the whole test so far, not since the last call. The default empty part is
    // contained in any line, so then the path alone decides.
    int requestsfor(const char* path, const char* part = "")
    {
        int n = 0;
        for (const QString& l : service.requestLines())
            n += l.contains(QLatin1String(path)) && l.contains(QLatin1String(part)) ? 1 : 0;
        return n;
    }
    void search(const char* text, std::size_t rows)
    {
        // Setting the text starts the search and the rows arrive later, hence the wait. It looks
        // only at the row count, so a second search expecting the same count could pass on the old
        // rows.
        panel->searchmapedit->setText(QString::fromUtf8(text));
        VO_TRY_COMPARE(panel->searchresults.size(), rows);
    }

    FakeHttp service{true};
    agooglebillingobject billing{{}, 3600000};
    std::unique_ptr<Tgooglemapfuncframe> panel;
    QString savedkey;
};

} // namespace

TEST_F(SidePanelTest, AWebResultIsFetchedOnceThenShownAtOnce)
{
    service.queueReply(QLatin1String(kPanelDetails), 200, detailsof("Main Street", 18.55, -33.94));
    search("#g main", 2);
    EXPECT_EQ(panel->searchresults[0]->placerecord().maintext, QStringLiteral("Main Road"));
    panel->loadsearchobject(1);
    // The leading 0 is the marker's index in this one-item draw, not the row, which is 1.
    // Coordinates carry five decimals, so 18.55 becomes 18.55000.
    const QString marker = QStringLiteral("adddetailmarkers([[0,18.55000,-33.94000,'Main Street']],'places.png')");
    VO_TRY_VERIFY(gm().scripts.contains(marker));
    EXPECT_EQ(requestsfor(kPanelDetails, "place_id=P1"), 1);
    EXPECT_EQ(billing.getcurrentbilling(), QStringLiteral("<2>1</2><3>1</3>"));
    EXPECT_TRUE(panel->searchmapresultslist.resultlist[1].locationlocked);

    panel->loadsearchobject(0);
    VO_TRY_COMPARE(requestsfor(kPanelDetails), 2); // Main Road asks: the queue is empty, 404
    // The same marker script is already recorded from the first load; without this clear the next
    // wait would pass at once.
    gm().scripts.clear();
    panel->loadsearchobject(1);
    VO_TRY_VERIFY(gm().scripts.contains(marker));
    // Still one request for P1 after the second load, so the marker was redrawn from the details
    // already fetched.
    EXPECT_EQ(requestsfor(kPanelDetails, "place_id=P1"), 1);
}

TEST_F(SidePanelTest, AllResultsDrawAfterTheLastDetailsAndHoverHighlights)
{
    // Replies are queued by path, not by place id, so they stand in row order: Main Road for row
    // 0, then Main Street for row 1.
    service.queueReply(QLatin1String(kPanelDetails), 200, detailsof("Main Road", 18.6, -33.9));
    service.queueReply(QLatin1String(kPanelDetails), 200, detailsof("Main Street", 18.55, -33.94));
    search("#g main", 2);
    panel->searchextensebtnClick();
    VO_TRY_VERIFY(!startingwith(gm().scripts, QStringLiteral("adddetailmarkers(")).isEmpty());
    const QStringList drawn = startingwith(gm().scripts, QStringLiteral("adddetailmarkers("));
    // One script must carry both markers, rather than one script per reply; the assert also guards
    // the drawn[0] accesses below.
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_TRUE(drawn[0].contains(QStringLiteral("[0,")));
    EXPECT_TRUE(drawn[0].contains(QStringLiteral("[1,")));
    EXPECT_EQ(requestsfor(kPanelDetails), 2);

    panel->searchresults[1]->FrameMouseEnter();
    EXPECT_TRUE(gm().scripts.contains(QStringLiteral("highlightdetailmarker(1,'true','places.png')")));
    // The highlight is checked right after entering, but its removal is waited for, as it need not
    // be recorded when the leave call returns.
    panel->searchresults[1]->FrameMouseLeave();
    VO_TRY_VERIFY(gm().scripts.contains(QStringLiteral("highlightdetailmarker(1,'false','places.png')")));
}

TEST_F(SidePanelTest, FiltersAndTheUsageLock)
{
    search("#g main", 2);
    panel->searchfilterclick(gmstpoi);
    EXPECT_TRUE(panel->searchresults.empty());
    EXPECT_EQ(panel->infodisplaypages->currentWidget(), panel->searchresultsheet);
    // The same filter clicked again brings both rows back, and they must be there when the call
    // returns, since nothing waits here.
    panel->searchfilterclick(gmstpoi);
    EXPECT_EQ(panel->searchresults.size(), 2u);

    billing.fbillinglocked = true;
    const int before = requestsfor(kPanelAutocomplete);
    panel->searchmapedit->setText(QStringLiteral("#g main road"));
    // A locked search sends no request to wait for, so lastsearchtext shows that the new text was
    // handled; only then does an unchanged count mean anything.
    VO_TRY_VERIFY(panel->searchmapresultslist.lastsearchtext == QStringLiteral("#g main road"));
    EXPECT_EQ(requestsfor(kPanelAutocomplete), before);
    EXPECT_TRUE(panel->searchresults.empty());
}

TEST_F(SidePanelTest, DestroyingThePanelEndsAStalledSearch)
{
    service.setStall(QLatin1String(kPanelAutocomplete), true);
    panel->searchmapedit->setText(QStringLiteral("#g main"));
    // The request must have reached the service before the panel is destroyed, or there would be
    // no open connection to see closed.
    VO_TRY_COMPARE(requestsfor(kPanelAutocomplete), 1);
    panel.reset();
    VO_TRY_COMPARE(service.closedStalls(), 1);
}

TEST_F(SidePanelTest, ArrowsMoveTheSelectionAndEscapeEmptiesTheBox)
{
    search("#g main", 2);
    // With two rows the index stops at both ends instead of wrapping: the third Down stays at 1
    // and the second Up stays at 0.
    const struct { Qt::Key key; int index; } presses[] = {
        {Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Up, 0}, {Qt::Key_Up, 0}};
    for (const auto& p : presses) {
        QTest::keyClick(panel->searchmapedit, p.key);
        EXPECT_EQ(panel->fsearchindex, p.index);
    }
    EXPECT_TRUE(panel->searchresults[0]->fselected);
    EXPECT_FALSE(panel->searchresults[1]->fselected);
    QTest::keyClick(panel->searchmapedit, Qt::Key_Escape);
    EXPECT_TRUE(panel->searchmapedit->text().isEmpty());
    // The box is empty as soon as the key is handled, while the rows may go a little later.
    VO_TRY_VERIFY(panel->searchresults.empty());
}
