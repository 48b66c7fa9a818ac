// The stored-video list and the day view against the demonstration hub: the
// organisation's requests of the week arrive as a table and fill the tree, and a
// new request the hub tells of while the list's own request is open shows once
// that request has ended.

#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/notifymanager.h"
#include "data/smsformrequest.h"
#include "data/systemnotify.h"
#include "comms/commsobject_engine.h"
#include "demohub/demohub.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/hubsession.h"
#include "support/qtwait.h"
#include "video/recorded/storedvideoviewfrme.h"
#include "video/recorded/videolistfrme.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace {

TEST(VideoListDemo, TheOrganisationsListHoldsItsRequests)
{
    QTemporaryDir dir;
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    tdemohub hub{tdemosettings()};
    ASSERT_TRUE(hub.start(nullptr));
    auto ds = std::make_unique<Tdatasystem>();
    datasystem = ds.get();
    ds->fdatafolder = dir.filePath(QStringLiteral("data"));
    ds->ferrorproc = [](const QString&, const std::exception*) {};
    ds->opensystemdatabase();
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    ds->fcommsengine = engine.get();
    auto download = std::make_unique<acommsdownloadchannel>(engine.get());
    registerdownloadchannel(download.get());
    {
        QStringList errors;
        Tvideolistframe list(nullptr, engine.get());
        list.fshowerror = [&errors](const QString& e) { errors << e; };
        list.delayedrequesttimer->setInterval(1);
        list.openvideolist(vrlorg, tdemohub::orgid, tdemohub::orgid, vldstweek, 0);
        VO_TRY_VERIFY_WITH_TIMEOUT(list.model->rowCount() > 0, 15000);
        VO_TRY_VERIFY(!list.mainspinner->active());
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        const QString first = list.model->data(list.model->index(0, 0), Qt::DisplayRole).toString();
        EXPECT_TRUE(first.startsWith(QStringLiteral("Demo Vehicle"))) << first.toStdString();
        // Every request lies within the week asked for.
        vo::db::Query q(ds->systemdb);
        q.setSQL("SELECT count(*), min(edate), max(sdate), count(DISTINCT assetid) FROM " + list.tablename());
        q.open();
        EXPECT_GT(q.cell(1, 0).toInt(), 10);
        EXPECT_GE(q.cell(1, 1).toLongLong(), qint64(list.rreqsdate));
        EXPECT_LE(q.cell(1, 2).toLongLong(), qint64(list.rreqedate));
        EXPECT_EQ(list.model->rowCount(), q.cell(1, 3).toInt());
    }
    registerdownloadchannel(nullptr);
    download.reset();
    engine.reset();
    datasystem = nullptr;
    ds.reset();
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}

// The demonstration hub, but the answer to one of the stored-video lists' table
// requests (the first, the second, ...) is kept back until the test lets it go,
// as a busy hub would: the list's request stays open meanwhile, and everything
// else the hub does goes on.
class tslowlisthub : public tdemohub {
public:
    tslowlisthub(const tdemosettings& settings, int holdrequest) : tdemohub(settings), fholdrequest(holdrequest) {}
    ~tslowlisthub() override { shutdown(); }

    // Table requests of the lists answered or held so far.
    int listrequests() const { return flistrequests.load(); }
    bool holding() const
    {
        std::lock_guard g(fheldlock);
        return !fheld.second.isEmpty();
    }
    // Sends the held answer as it would have gone.
    void release()
    {
        std::pair<int, QString> held;
        {
            std::lock_guard g(fheldlock);
            held = std::exchange(fheld, {});
        }
        if (!held.second.isEmpty())
            sendTo(held.first, held.second);
    }

protected:
    QString answer(const Received& r, const QMap<QString, QString>& bind) override
    {
        const QString payload = tdemohub::answer(r, bind);
        if (r.id != QLatin1String("05"))
            return payload;
        const QString mdata = requestField(r, QStringLiteral("mdata"));
        if (mdata.left(2) != packmsgid(ccgentablerequest)
            || getxmltag(mdata, QStringLiteral("DATAID")) != QLatin1String("STOREDVIDEOLISTREQUEST"))
            return payload;
        if (++flistrequests != fholdrequest)
            return payload;
        std::lock_guard g(fheldlock);
        fheld = {r.connection, payload};
        return QString();
    }

private:
    const int fholdrequest;
    std::atomic<int> flistrequests{0};
    mutable std::mutex fheldlock;
    std::pair<int, QString> fheld;
};

// The texts of the request rows of the tree, every level opened in the view
// as the operator opens it.
QStringList requestrows(QTreeView& tree, const QModelIndex& parent = {})
{
    const QAbstractItemModel& model = *tree.model();
    if (parent.isValid())
        tree.expand(parent);
    QStringList out;
    for (int i = 0; i < model.rowCount(parent); ++i) {
        const QModelIndex c = model.index(i, 0, parent);
        if (model.hasChildren(c))
            out << requestrows(tree, c);
        else
            out << model.data(c, Qt::DisplayRole).toString();
    }
    return out;
}

struct aheldlistcase
{
    const char* name;
    int holdrequest;       // the list's table request whose answer the hub keeps back
    bool refreshclicked;   // the operator asked again with the list's spinner first
};

void PrintTo(const aheldlistcase& c, std::ostream* out)
{
    *out << c.name;
}

class VideoListDemoRefresh : public ::testing::TestWithParam<aheldlistcase> {
protected:
    QTemporaryDir dir;
    std::unique_ptr<tslowlisthub> hub;
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<acommsdownloadchannel> download;
    std::unique_ptr<anotificationmanager> videos;
    asystemnotifyobject bus;
    asystemnotifyobject* heldbus = nullptr;
    // The full refreshes the bus carried, and the markers whose hand-over to
    // the window's thread has run: every bus message posted before a marker has
    // reached its receivers, and what they handed to the window's thread has
    // run, once the marker's own hand-over has.
    int fullrefreshowner = 0, markerowner = 0;
    std::atomic<int> fullrefreshes{0};
    std::shared_ptr<std::atomic<int>> markers = std::make_shared<std::atomic<int>>(0);

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        heldbus = SystemNotifyEngine;
        SystemNotifyEngine = &bus;
        bus.registernotifyowner(&fullrefreshowner, [this](asystemnotifymsgid, const QString&) { ++fullrefreshes; },
                                notifymsgids({snmidstoredvideofullrefresh}), snrtstorevideopanel);
        bus.registernotifyowner(&markerowner, [m = markers](asystemnotifymsgid, const QString&) {
            QMetaObject::invokeMethod(qApp, [m] { ++*m; }, Qt::QueuedConnection);
        }, notifymsgids({snmideditmapchange}), snrtsnapscan);
        hub = std::make_unique<tslowlisthub>(tdemosettings(), GetParam().holdrequest);
        ASSERT_TRUE(hub->start(nullptr));
        ds = std::make_unique<Tdatasystem>();
        datasystem = ds.get();
        ds->fdatafolder = dir.filePath(QStringLiteral("data"));
        ds->ferrorproc = [](const QString&, const std::exception*) {};
        ds->opensystemdatabase();
        engine = startdemologon(hub->port(), QStringLiteral("demo"), QStringLiteral("demo"));
        ASSERT_NE(engine, nullptr);
        VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
        ds->fcommsengine = engine.get();
        download = std::make_unique<acommsdownloadchannel>(engine.get());
        registerdownloadchannel(download.get());
        // The video download manager, made as the data module makes it: the
        // hub's notices of new requests reach the lists through it.
        videos = std::make_unique<anotificationmanager>(QStringLiteral("Video Manager"), ds.get(), ccvideodownloads,
                                                        QStringLiteral("VIDEODWNMSG"), engine.get());
        anotificationmanager* m = videos.get();
        m->setOnNotifyMessage([m](const QString& text) { m->processvideonotifymessage(text); });
        m->start(QString());
        VO_TRY_VERIFY_WITH_TIMEOUT(m->Active(), 15000);
    }
    void TearDown() override
    {
        videos.reset();
        registerdownloadchannel(nullptr);
        download.reset();
        engine.reset();
        datasystem = nullptr;
        ds.reset();
        hub.reset();
        bus.deregisternotifyowner(&fullrefreshowner);
        bus.deregisternotifyowner(&markerowner);
        SystemNotifyEngine = heldbus;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
};

TEST_P(VideoListDemoRefresh, ANewRequestToldOfWhileTheListsRequestIsOpenShowsOnceThatRequestEnds)
{
    QStringList errors;
    Tvideolistframe list(nullptr, engine.get());
    list.fshowerror = [&errors](const QString& e) { errors << e; };
    list.delayedrequesttimer->setInterval(1);
    list.resize(300, 400);
    list.show();
    list.openvideolist(vrlorg, tdemohub::orgid, tdemohub::orgid, vldst24hr, 0);
    if (GetParam().refreshclicked) {
        VO_TRY_VERIFY_WITH_TIMEOUT(list.model->rowCount() > 0 && !list.tablemanager->active()
                                       && !list.mainspinner->active(),
                                   15000);
        QTest::mouseClick(list.mainspinner, Qt::LeftButton);
    }
    VO_TRY_VERIFY_WITH_TIMEOUT(hub->holding(), 15000);
    ASSERT_TRUE(list.tablemanager->active());
    const QStringList before = requestrows(*list.vtree);

    // Meanwhile the operator asks for a download of twenty minutes ago, one
    // minute long, as the main window sends it.
    QString asset;
    {
        vo::db::Query q(ds->systemdb);
        q.setSQL(QStringLiteral("SELECT assetid FROM SYSTEM_videorequests ORDER BY assetid LIMIT 1"));
        q.open();
        ASSERT_FALSE(q.isEmpty());
        asset = q.cell(1, 0).toString();
    }
    const QString comment = QStringLiteral("Asked while the list loaded");
    std::atomic<bool> confirmed{false};
    asmsformhandlers handlers;
    handlers.processrequestmessage = [&confirmed](const QString& reply) {
        if (splitsmsreply(reply).id == crcmdok)
            confirmed = true;
    };
    asmsformrequest operatorrequest(engine.get(), std::move(handlers));
    const TDateTime now = GMTNow();
    QString pac = addxmltag(QString(), QStringLiteral("asset"), asset);
    pac = addxmltag(pac, QStringLiteral("channels"), QStringLiteral("1"));
    pac = addxmltag(pac, QStringLiteral("startdate"), QString::number(date2int(now - 20.0 / 1440)));
    pac = addxmltag(pac, QStringLiteral("enddate"), QString::number(date2int(now - 19.0 / 1440)));
    pac = addxmltag(pac, QStringLiteral("medium"), QStringLiteral("0"));
    pac = addxmltag(pac, QStringLiteral("comment"), comment);
    pac = addxmltag(pac, QStringLiteral("sd"), QStringLiteral("False"));
    ASSERT_TRUE(operatorrequest.send(buildfuncrequestmsg(QStringLiteral("VIDEODOWNLOADREQUEST"), pac, true)));
    VO_TRY_VERIFY_WITH_TIMEOUT(confirmed.load(), 15000);

    // The hub's notice of the new request reaches the list while its own
    // request is still open: it cannot ask again yet.
    VO_TRY_VERIFY_WITH_TIMEOUT(fullrefreshes.load() == 1, 15000);
    bus.sendnotifymsg(nullptr, snrtsnapscan, snmideditmapchange, QString());
    VO_TRY_VERIFY(markers->load() == 1);
    EXPECT_TRUE(list.tablemanager->active());
    EXPECT_EQ(hub->listrequests(), GetParam().holdrequest);

    // The held answer comes, without the new request; once the list's request
    // has ended the list asks for its span again and shows the new request.
    hub->release();
    VO_TRY_VERIFY_WITH_TIMEOUT(hub->listrequests() == GetParam().holdrequest + 1, 15000)
        << ": the list never asked for its span again";
    const auto shown = [&] {
        const QStringList rows = requestrows(*list.vtree);
        return std::any_of(rows.begin(), rows.end(), [&](const QString& r) { return r.endsWith(comment); });
    };
    VO_TRY_VERIFY_WITH_TIMEOUT(shown(), 15000);
    VO_TRY_VERIFY(!list.mainspinner->active());
    EXPECT_FALSE(std::any_of(before.begin(), before.end(), [&](const QString& r) { return r.endsWith(comment); }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    HeldAnswers, VideoListDemoRefresh,
    ::testing::Values(aheldlistcase{"TheListsFirstRequest", 1, false},
                      aheldlistcase{"ARefreshWithTheRowsShown", 2, true}),
    [](const ::testing::TestParamInfo<aheldlistcase>& i) { return std::string(i.param.name); });

} // namespace
