// The hub goes away and comes back while an operator watches the fleet, as
// when the service restarts or the route drops: each time the light comes back
// green and the fleet's tables and live positions are back without a restart.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_dates.h"
#include "platform/db/sqlitedb.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"

#include <QLabel>

namespace roads {
namespace {

QStringList tilenames(Tassetlistframe* list)
{
    QStringList names;
    for (int i = 0; i < list->flistcontrol->itemcount(); ++i)
        if (auto* t = qobject_cast<Tassetdisplayframe*>(list->flistcontrol->item(i)->control()))
            names << t->assetname->text();
    return names;
}

// The newest position the program holds of the asset (packed UTC, 0 for none).
std::uint32_t lastposition(std::uint32_t assetid)
{
    if (!datasystem || !datasystem->AssetTableManager)
        return 0;
    const auipositionrecord p = datasystem->AssetTableManager->getassetposition(assetid);
    return p.posvalid ? p.posdate : 0;
}

// Rows of the requester's asset table, as the system database holds it.
int storedassets()
{
    if (!datasystem || !datasystem->systemdb)
        return -1;
    int rows = 0;
    for (const QString& name : datasystem->systemdb->tableNames())
        if (name.endsWith(QLatin1String("_asset"), Qt::CaseInsensitive)) {
            vo::db::Statement count(*datasystem->systemdb, QStringLiteral("SELECT COUNT(*) FROM ") + name);
            if (count.step())
                rows += count.column(0).toInt();
        }
    return rows;
}

TEST_F(troad, HubRestartedOverAndOverTheFleetComesBackLiveEveryTime)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetlistframe* list = assetlist();
        ASSERT_TRUE(list);
        const QStringList names = tilenames(list);
        ASSERT_EQ(names.size(), 6);
        std::vector<std::uint32_t> ids;
        for (const QString& name : names) {
            Tassetdisplayframe* t = tile(name);
            ASSERT_TRUE(t);
            ids.push_back(t->fassetid);
        }
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform->commsledstate == 1, 20000);
        ASSERT_EQ(storedassets(), 6);

        for (int round = 1; round <= 10; ++round) {
            SCOPED_TRACE(round);
            std::uint32_t back = 0;
            if (round % 2 == 1) {
                // The hub stops: the light goes red while no log-on stands.
                stophub();
                VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform->commsledstate == 0, 20000);
                starthub();
                ASSERT_TRUE(hub);
                back = date2int(GMTNow());
            } else {
                // Back before the program has missed it: a restart quicker
                // than its retries, or a route that dropped for a moment.
                // The hub's sessions end with their connections all the same.
                back = date2int(GMTNow());
                hub->dropConnections();
            }
            // Logged on anew by itself: green again, and every vehicle reports
            // positions the restarted hub sent, which it sends only to a
            // session that has asked for the tables again and registered them.
            VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform->commsledstate == 1, 30000);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                SCOPED_TRACE(names[int(i)].toStdString());
                VO_TRY_VERIFY_WITH_TIMEOUT(lastposition(ids[i]) > back, 30000);
            }
            list = assetlist();
            ASSERT_TRUE(list);
            EXPECT_EQ(tilenames(list), names);
            EXPECT_TRUE(list->recordcountpanel->text().endsWith(QStringLiteral("[6]")))
                << list->recordcountpanel->text().toStdString();
            EXPECT_EQ(storedassets(), 6);
        }
        EXPECT_FALSE(faultlog().contains(QStringLiteral("database is locked"))) << faultlog().toStdString();
    });
}

} // namespace
} // namespace roads
