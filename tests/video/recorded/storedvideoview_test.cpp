// The stored videos of one day: when it asks the service, for which day, and
// how it lists what arrives.

#include "recorded_fixture.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "support/qtwait.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/storedvideoviewfrme.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The table manager's channel: keeps what it is asked to send.
class tsvchannel : public agenerictablechannel
{
public:
    QStringList sent;
    // Returning true tells the table manager that the message went out, so it goes on to wait for
    // an answer until answered() ends the request.
    bool sendmessage(const QString& message, bool, std::uint32_t, int, int) override
    {
        sent << message;
        return true;
    }
    std::uint16_t awaitedresponseid() const override { return 1; }
    void cancelrequest(std::uint16_t) override {}
    QString lasterror() const override { return {}; }
    // rd-1 to rd-3 of a request sent.
    QStringList query(int i) const
    {
        // The query is nested: PACDATA loses its first eight characters, the rest is unpacked, and
        // QUERY is read from the result. In the requests checked below, rd-1 is the asset and rd-2
        // the packed day.
        const QString payload = unpackagemsg(getxmltag(sent.at(i), QStringLiteral("PACDATA")).mid(8));
        const QString q = getxmltag(payload, QStringLiteral("QUERY"));
        return {getxmltag(q, "rd-1"), getxmltag(q, "rd-2"), getxmltag(q, "rd-3")};
    }
};

class StoredVideoView : public ::testing::Test
{
protected:
    // Declared first so that UTC is in force before the other members are built, which keeps
    // expected dates the same on every machine.
    tzscope tz{"UTC"};
    tsvtable t;
    tsvchannel channel;
    std::unique_ptr<Tstoredvideoviewframe> view;
    const TDateTime now = EncodeDateTime(QDate(2026, 12, 16), QTime(15, 0));

    void SetUp() override
    {
        view = std::make_unique<Tstoredvideoviewframe>(nullptr, nullptr, &t.db);
        view->tablemanager->setcommsobj(&channel);
        // A fixed clock makes 16 December 2026 today for the view, which is where day navigation
        // has to stop.
        view->flocalnow = [this] { return now; };
        view->delayedrequesttimer->setInterval(1);
        // Must follow the view's creation, because the view supplies the table's name.
        t.create(view->tablename());
    }
    // Drops the view while the database and the channel it points to still exist.
    void TearDown() override { view.reset(); }
    // The service answered: the manager is free again.
    void answered() { view->tablemanager->terminaterequest(); }
};

TEST_F(StoredVideoView, TheSameDayAndAssetAskOnce)
{
    view->setassetid(100);
    view->setactivedate(date2int(now));
    // Frees the manager first, so that a request still running cannot be the reason why the
    // repeated day sends nothing.
    answered();
    view->setactivedate(date2int(now));
    EXPECT_EQ(channel.sent.size(), 1);
    view->setassetid(200);
    view->setactivedate(date2int(now));
    ASSERT_EQ(channel.sent.size(), 2);
    EXPECT_EQ(channel.query(1), (QStringList{"200", QString::number(date2int(now)), "1"}));
    EXPECT_EQ(view->datedisplay->text(), "Wed 16 Dec 2026");
}

TEST_F(StoredVideoView, DayNavigationCoalescesAndStopsAtToday)
{
    view->setassetid(100);
    view->setactivedate(date2int(now));
    answered();
    // The view already shows today, so the step forward must not even start the timer.
    view->nextdaybtnClick();
    EXPECT_FALSE(view->delayedrequesttimer->isActive());
    view->priordaybtnClick();
    view->priordaybtnClick();
    view->priordaybtnClick();
    EXPECT_EQ(view->datedisplay->text(), "Sun 13 Dec 2026");
    // The three clicks run without returning to the event loop, so the timer cannot fire between
    // them. One request follows, for the last day reached: 16 - 3 = 13 December.
    VO_TRY_COMPARE(channel.sent.size(), 2);
    EXPECT_EQ(channel.query(1).at(1), QString::number(date2int(now - 3)));
    EXPECT_FALSE(view->delayedrequesttimer->isActive());
}

TEST_F(StoredVideoView, TheDaysRequestsAreListedInStartOrder)
{
    // The later request is added first, so a list that kept the table's order would fail:
    // reference 1 at 9:00 must come before reference 2 at 11:00.
    for (const auto& [ref, hour] : {std::pair{2u, 11}, std::pair{1u, 9}}) {
        tsvrow r;
        r.requestref = ref;
        r.downloadref = ref * 10;
        r.sdate = gmtpacked(2026, 12, 16, hour, 0);
        r.edate = r.sdate + 60;
        t.add(r);
    }
    view->setassetid(100);
    view->setactivedate(date2int(now));
    EXPECT_TRUE(view->messageshown());
    // Called directly in place of an answer from the service. Until then the message stays up,
    // even though the rows are already in the table.
    view->tablesloaded();
    EXPECT_FALSE(view->messageshown());
    ASSERT_EQ(view->listcount(), 2);
    EXPECT_EQ(view->listrow(0)->fvideorecord().requestref, 1u);
    EXPECT_EQ(view->listrow(1)->fvideorecord().requestref, 2u);
    EXPECT_EQ(view->listrow(0)->displaymode(), svdmthin);
    EXPECT_EQ(view->recordsdisplay->text(), "2");

    // The angle brackets show that the text is escaped before it is put inside the paragraph
    // markup.
    view->writerrormessage("Stored Video Request has Timed Out <now>");
    EXPECT_TRUE(view->messageshown());
    EXPECT_EQ(view->messagetext(), "<P align=\"center\">Stored Video Request has Timed Out &lt;now&gt;</P>");
}

} // namespace
