// The stored-video list and the day view against the demonstration hub: the
// organisation's requests of the week arrive as a table and fill the tree.

#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "comms/commsobject_engine.h"
#include "demohub/demohub.h"
#include "foundation/smallbusypanel.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/hubsession.h"
#include "support/qtwait.h"
#include "video/recorded/storedvideoviewfrme.h"
#include "video/recorded/videolistfrme.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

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

} // namespace
