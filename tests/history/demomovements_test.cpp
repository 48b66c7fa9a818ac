#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "demohub/demohub.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "history/mapmovementfrm.h"
#include "history/movementfixture.h"
#include "history/tripdbfunc.h"
#include "history/tripsummarydisplayfrm.h"
#include "shell/mainfrm.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QFile>

#include <mutex>

namespace {

struct ademoreplies
{
    std::mutex lock;
    QStringList texts;
    void add(const QString& t)
    {
        std::lock_guard g(lock);
        texts << t;
    }
    QString withid(const QString& id)
    {
        std::lock_guard g(lock);
        for (const QString& t : std::as_const(texts))
            if (t.startsWith(id))
                return t;
        return QString();
    }
};

class ademodescriber : public amovementdescriber
{
public:
    void addvalidmaplist(const QString&) override {}
    QString describe(const afloatpoint& p, const QString&, std::uint32_t) override
    {
        return QStringLiteral("Near ") + QString::number(p.x, 'f', 3);
    }
};

// The hub drives its fleet through the last day; a movement request for one
// vehicle is acknowledged, its result names a package on the side server, and
// the package opened in the panel lists several trips, each with a place.
TEST(DemoMovements, RequestIsAnsweredWithAPackageThePanelLists)
{
    amovementpackage pkg(QStringLiteral("TRACKUNUSED"));
    tdemosettings settings;
    settings.vehicles = 3;
    settings.positionintervalms = 100000;
    settings.seed = 7;
    tdemohub hub(settings);
    QString error;
    ASSERT_TRUE(hub.start(&error)) << error.toStdString();
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    ademoreplies general, notify;
    zqClientRequestObject* obj =
        engine->addRequestObject(QStringLiteral("GENERAL"), [&](const QString& t) { general.add(t); }, {}, {});
    engine->addRequestObject(QStringLiteral("NOTIFYCTRL"), [&](const QString& t) { notify.add(t); }, {}, {});
    ASSERT_NE(obj, nullptr);

    const std::uint32_t end = date2int(GMTNow());
    const std::uint32_t start = date2int(GMTNow() - 1.0);
    const QString prefix = QStringLiteral("TRACK00000000000000C3");
    QString payload = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("00000000000000C3"));
    payload = addxmltag(payload, QStringLiteral("nqueue"), QStringLiteral("NOTIFYCTRL"));
    payload = addxmltag(payload, QStringLiteral("PFN"), prefix);
    payload = addxmltag(payload, QStringLiteral("startdate"), QString::number(start));
    payload = addxmltag(payload, QStringLiteral("enddate"), QString::number(end));
    payload = addxmltag(payload, QStringLiteral("reqdate"), QStringLiteral("False"));
    payload = addxmltag(payload, QStringLiteral("assets"), QStringLiteral("<A0>102</A0>"));
    ASSERT_TRUE(obj->sendmessage(
        builddatarequest(ccmaprequest, QStringLiteral("MOVEMENTDATA"), QStringLiteral("*PACKED*") + packagemsg(payload)),
        true, 60000, true, 0));
    VO_TRY_VERIFY_WITH_TIMEOUT(!general.withid(packmsgid(crcmdok)).isEmpty(), 10000);
    VO_TRY_VERIFY_WITH_TIMEOUT(!notify.withid(packmsgid(crrequestresult)).isEmpty(), 20000);
    const QString result = notify.withid(packmsgid(crrequestresult));
    EXPECT_EQ(getxmltag(result, QStringLiteral("reqid")), QStringLiteral("00000000000000C3"));

    QByteArray package;
    ASSERT_TRUE(engine->retrievestreamfile(getxmltag(result, QStringLiteral("B")), getxmltag(result, QStringLiteral("C")),
                                           package, QStringLiteral("DOWNLOAD"), 20000));
    QString extracterror, info;
    pkg.ds.extractdbpackage(package, extracterror, false, QString(), true, true, pkg.tmpfolder, info);
    ASSERT_TRUE(extracterror.isEmpty()) << extracterror.toStdString();
    EXPECT_TRUE(QFile::exists(pkg.tmpfolder + '/' + prefix + "_TripRoute.shp"));
    const QString mapinfo = getxmltag(getxmltag(info, QStringLiteral("MAPINFO")), QStringLiteral("102"));
    EXPECT_EQ(getxmltag(mapinfo, 3), QStringLiteral("1001"));
    pkg.prefix = prefix;
    const int trips = pkg.value("SELECT COUNT(*) FROM " + pkg.table("maptrips")).toInt();
    EXPECT_GE(trips, 3);
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("mapmovesummary") + " WHERE tripobjtype IN (0,2)").toInt(),
              2 * trips);
    // Numbers ascend with time across trips and periods.
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM (SELECT UID,stime FROM " + pkg.table("maptrips") + " UNION ALL SELECT UID,stime FROM "
                        + pkg.table("mapstationary") + ") a, (SELECT UID,stime FROM " + pkg.table("maptrips")
                        + " UNION ALL SELECT UID,stime FROM " + pkg.table("mapstationary")
                        + ") b WHERE a.UID<b.UID AND a.stime>b.stime"),
              QStringLiteral("0"));

    Tmapmovementframe panel(nullptr);
    panel.workers().describerfactory = [] { return std::make_unique<ademodescriber>(); };
    panel.ftmpfolder = pkg.tmpfolder;
    panel.resize(500, 482);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.show();
    panel.settablenames(prefix);
    panel.setassets(QStringLiteral("<A0>102</A0>"));
    panel.hstartdate = start;
    panel.henddate = end;
    panel.settrackdates(false);
    panel.hmapinfo = getxmltag(info, QStringLiteral("MAPINFO"));
    panel.activatedisplay(false);
    EXPECT_EQ(panel.visibletrips.Count(), trips);
    const auto located = [&] {
        int n = 0;
        for (Ttripsummarydisplayframe* r : panel.rows())
            n += r->MovementType() <= motendtrip && !r->Tripdetails().startlocation.isEmpty() ? 1 : 0;
        return n;
    };
    // The descriptions are written when the workers end; the list then reopens.
    panel.waitforworkers();
    panel.opendbtables();
    EXPECT_GE(located(), 3);
    EXPECT_EQ(pkg.value("SELECT COUNT(*) FROM " + pkg.table("posstatus")),
              pkg.value("SELECT COUNT(*) FROM " + pkg.table("positions")));
    engine.reset();
}

} // namespace
