// The user connection history against the fake hub answered by the
// demonstration's history service: the table request, its download into the
// in-memory table, the lights, and the jump to the nearest earlier day.

#include "siteadmin_fixture.h"

#include "admin/ledgrid.h"
#include "admin/userconnectfrm.h"
#include "comms/zqsecurity.h"
#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "demohub/siteadminhistory.h"
#include "demohub/siteadminservice.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "support/fakeside.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTimeZone>
#include <QTimer>

#include <ctime>

namespace {

class UcHub : public SiteAdminFixture
{
protected:
    QByteArray heldtz = qgetenv("TZ");
    FakeSide side;
    std::unique_ptr<tsiteadminservice> store;
    std::unique_ptr<tsiteadminhistory> history;
    std::unique_ptr<acommsdownloadchannel> channel;
    tsiteadminasker asker;
    int answerer = 0;
    QStringList requests;
    std::mutex requestslock;

    // The zone is set before the session and the frame are made.
    UcHub()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void SetUpOnSession() override
    {
        channel = std::make_unique<acommsdownloadchannel>(session.engine.get());
        registerdownloadchannel(channel.get());
        const QString file = QDir(dir.path()).filePath(QStringLiteral("store.db"));
        store = std::make_unique<tsiteadminservice>(file, dir.path(), 2);
        ASSERT_TRUE(store->open(nullptr));
        // Wednesday 21 October 2026, noon.
        history = std::make_unique<tsiteadminhistory>(file, dir.path(),
                                                      [] { return QDateTime(QDate(2026, 10, 21), QTime(12, 0), QTimeZone::utc()); });
        ASSERT_TRUE(history->open(nullptr));
        asker.userlevel = ulsystem;
        asker.agentrights = true;
        answerer = hub.addRequestAnswerer([this](const thubserver::Received& r) {
            {
                std::lock_guard g(requestslock);
                requests << thubserver::requestField(r, QStringLiteral("mdata"));
            }
            return history->answer(r, asker, [this](const QString& f, const QByteArray& package) {
                side.setFile(f, package);
                return side.address();
            });
        });
    }
    void TearDown() override
    {
        hub.removeRequestAnswerer(answerer);
        registerdownloadchannel(nullptr);
        channel.reset();
        SiteAdminFixture::TearDown();
        if (heldtz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", heldtz);
        tzset();
    }
    QString lastrequest()
    {
        std::lock_guard g(requestslock);
        return requests.isEmpty() ? QString() : requests.last();
    }
};

TEST_F(UcHub, LoadsTheWeekAndJumpsToTheNearestEarlierDay)
{
    Tuserconnectform form(nullptr, session.engine.get());
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.grid.fnow = [] { return EncodeDateTime(QDate(2026, 10, 21), QTime(12, 0)); };
    form.setUserID(2001);
    form.grid.setnewestday(form.grid.fnow());
    form.requestdata();
    ASSERT_TRUE(form.datarequestbusy);
    VO_TRY_VERIFY(!form.datarequestbusy);

    const QString sent = lastrequest();
    EXPECT_EQ(sent.left(2), "1A");
    EXPECT_EQ(getxmltag(sent, "DATAID"), "CONNECTTIMES");
    const QString payload = unpackagemsg(getxmltag(sent, "PACDATA").mid(8));
    const auto p = [](int d, int h, int m, int s) {
        return QString::number(date2int(EncodeDateTime(QDate(2026, 10, d), QTime(h, m, s))));
    };
    EXPECT_EQ(payload, "<PFN>" + form.memfilename() +
                           "</PFN><DBtype>0</DBtype><DBExport>0</DBExport><QUERY><ct>0</ct><userid>2001</userid><sdate>" +
                           p(15, 0, 0, 0) + "</sdate><edate>" + p(21, 23, 59, 59) + "</edate></QUERY>");

    // Today: the log-on at 11:00 still open at noon.
    EXPECT_EQ(form.leds[0]->state(21), 0);
    EXPECT_EQ(form.leds[0]->state(22), 1);
    EXPECT_EQ(form.leds[0]->state(23), 1);
    EXPECT_EQ(form.leds[0]->state(24), 2);
    EXPECT_EQ(form.leds[0]->state(25), 0);
    // Tuesday: the morning on the first machine.
    EXPECT_EQ(form.leds[1]->state(16), 1);
    EXPECT_EQ(form.leds[1]->state(15), 2);
    // Sunday 18th: the evening on the second machine and program only.
    EXPECT_EQ(form.leds[3]->state(33), 1);
    EXPECT_EQ(form.leds[3]->state(16), 0);
    // Thursday 15th: both machines at 16:30, each its own program.
    EXPECT_EQ(form.leds[6]->state(33), 3);
    EXPECT_EQ(form.devicecombo->count(), 3);
    EXPECT_EQ(form.appcombo->count(), 3);
    EXPECT_FALSE(session.ds->systemdb->tableExists(form.tablename(), true));

    // The spinner stops once no request is left waiting.
    VO_TRY_VERIFY(!form.mainspinner->active());
    // With Ctrl "Previous" asks for the nearest earlier day with events from
    // the oldest day: Wednesday 14th becomes the newest day.
    form.Dateclickproc(true, true);
    const QString next = lastrequest();
    EXPECT_EQ(next.left(2), "08");
    EXPECT_EQ(getxmltag(next, "DATAID"), "NEXTUSERCONNECTDATE");
    EXPECT_EQ(unpackagemsg(getxmltag(next, "PACDATA").mid(8)),
              "<userid>2001</userid><date>" + p(15, 0, 0, 0) + "</date><prior>true</prior>");
    EXPECT_EQ(form.datelabels[0]->text(), "Wed 14 Oct 2026");
    EXPECT_EQ(form.datelabels[6]->text(), "Thu 08 Oct 2026");
    EXPECT_TRUE(form.loadtablestimer->isActive());
}

} // namespace
