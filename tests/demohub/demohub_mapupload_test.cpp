// An edited map uploaded to the demonstration hub's side server belongs to
// the session that uploaded it: another session that names the file in its
// take-over request is refused, and the file stays for its owner, whose
// request is taken and changes the organisation's map.

#include "demohub/demohub.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/shapefile/shapefile.h"
#include "platform/zipfile/zipfile.h"
#include "support/demorequestlogon.h"
#include "support/qtwait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

namespace sf = vo::shapefile;

// The eight parts of an edited map under the prefix, zipped as the editor
// uploads them: one point named as given and one area.
QByteArray editedmap(const QString& folder, const QString& prefix, const QString& pointname)
{
    const QList<sf::afield> common{{QStringLiteral("ORIG_ID"), sf::fieldtype::integer, 11, 0},
                                   {QStringLiteral("mapclass"), sf::fieldtype::integer, 11, 0}};
    QList<sf::afield> poifields = common, aoifields = common;
    poifields << sf::afield{QStringLiteral("POINTNAME"), sf::fieldtype::text, 50, 0}
              << sf::afield{QStringLiteral("arearadius"), sf::fieldtype::integer, 8, 0};
    aoifields << sf::afield{QStringLiteral("AREANAME"), sf::fieldtype::text, 50, 0};
    const QString base = folder + QLatin1Char('/') + prefix;
    {
        auto poi = sf::ShapeFile::create(base + QStringLiteral("_POI"), sf::stpoint, poifields, false, nullptr);
        auto aoi = sf::ShapeFile::create(base + QStringLiteral("_AOI"), sf::stpolygon, aoifields, false, nullptr);
        if (!poi || !aoi)
            return {};
        sf::ashape p;
        p.type = sf::stpoint;
        p.parts = {{{18.58, -33.92}}};
        const int pr = poi->addshape(p);
        poi->setnumber(pr, 0, 0); // new: the hub gives it an id
        poi->setnumber(pr, 1, 1);
        poi->settext(pr, 2, pointname);
        poi->setnumber(pr, 3, 120);
        sf::ashape a;
        a.type = sf::stpolygon;
        a.parts = {{{18.57, -33.93}, {18.61, -33.93}, {18.61, -33.96}, {18.57, -33.96}, {18.57, -33.93}}};
        const int ar = aoi->addshape(a);
        aoi->setnumber(ar, 0, 201);
        aoi->setnumber(ar, 1, 2);
        aoi->settext(ar, 2, QStringLiteral("CITY CENTRE"));
        poi->close();
        aoi->close();
    }
    vo::zipfile::ZipWriter zip;
    for (const char* kind : {"_AOI", "_POI"})
        for (const char* ext : {".shp", ".dbf", ".prj", ".shx"}) {
            const QString name = prefix + QLatin1String(kind) + QLatin1String(ext);
            if (QLatin1String(ext) == QLatin1String(".prj"))
                zip.addEntry(name, "GEOGCS[\"GCS_WGS_1984\"]");
            else if (!zip.addFile(name, folder + QLatin1Char('/') + name))
                return {};
        }
    return zip.toData();
}

// A real engine logged on to the hub, with one request object whose replies
// the test reads.
struct amapeditor : ademorequestlogon
{
    amapeditor() : ademorequestlogon(QStringLiteral("MAPEDITOR")) {}
    // Sends the request and gives the first reply (its message id first).
    QString ask(const QString& dataid, const QString& payload)
    {
        {
            std::lock_guard g(lock);
            texts.clear();
        }
        const QString mdata = addxmltag(addxmltag(packmsgid(ccmaprequest), QStringLiteral("DATAID"), dataid),
                                        QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
        if (!obj->sendmessage(mdata, false, 60000, true, 0))
            return QString();
        QString reply;
        (void)QTest::qWaitFor([&] {
            std::lock_guard g(lock);
            if (!texts.isEmpty())
                reply = texts.first();
            return !reply.isEmpty();
        }, 20000);
        return reply;
    }
    // The take-over of an uploaded archive, as the editor's Save or recovery asks it.
    QString save(const QString& stored, const QString& prefix, bool recovery)
    {
        QString b = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("00000000000000A7"));
        b = addxmltag(b, QStringLiteral("nqueue"), recovery ? QStringLiteral("MAPEDITOR") : QStringLiteral("NOTIFYCTRL"));
        b = addxmltag(b, QStringLiteral("OWNERTYPE"), QStringLiteral("1"));
        b = addxmltag(b, QStringLiteral("OWNERID"), QString::number(tdemohub::orgid));
        b = addxmltag(b, QStringLiteral("FILESERVER"), QStringLiteral("127.0.0.1:0"));
        b = addxmltag(b, QStringLiteral("UPLOADFILE"), stored);
        b = addxmltag(b, QStringLiteral("FILEMASK"), prefix);
        if (recovery)
            b = addxmltag(b, QStringLiteral("RECOVERY"), QStringLiteral("true"));
        return ask(QStringLiteral("SAVEOWNERMAPDATA"), b);
    }
    // The names of the organisation's points in the hub's map package.
    QString pointnames(const QString& folder)
    {
        QString b = addxmltag(QString(), QStringLiteral("reqid"), QStringLiteral("00000000000000B1"));
        b = addxmltag(b, QStringLiteral("PFN"), QStringLiteral("MAPREAD"));
        b = addxmltag(b, QStringLiteral("OWNERID"), QString::number(tdemohub::orgid));
        const QString reply = ask(QStringLiteral("GETOWNERMAPDATA"), b);
        const QString target = folder + QStringLiteral("/package.zip");
        QFile::remove(target);
        if (!engine->retrievefile(getxmltag(reply, QStringLiteral("B")), getxmltag(reply, QStringLiteral("C")), target,
                                  QStringLiteral("DOWNLOAD"), 10000))
            return QStringLiteral("(no package)");
        vo::zipfile::ZipReader zip;
        if (!zip.openFile(target) || !zip.extractTo(QStringLiteral("MAPREAD_POI.dbf"), folder + QStringLiteral("/MAPREAD_POI.dbf")) ||
            !zip.extractTo(QStringLiteral("MAPREAD_POI.shp"), folder + QStringLiteral("/MAPREAD_POI.shp")) ||
            !zip.extractTo(QStringLiteral("MAPREAD_POI.shx"), folder + QStringLiteral("/MAPREAD_POI.shx")))
            return QStringLiteral("(no points in the package)");
        auto poi = sf::ShapeFile::open(folder + QStringLiteral("/MAPREAD_POI"), false, false, nullptr);
        if (!poi)
            return QStringLiteral("(unreadable points)");
        QStringList names;
        const int field = poi->fieldindex(QStringLiteral("POINTNAME"));
        for (int i = 0; i < poi->count(); ++i)
            names << poi->text(i, field).trimmed();
        return names.join(QLatin1Char(','));
    }
};

} // namespace

TEST(DemoHubMapUpload, AnotherSessionsClaimOfAnUploadedMapIsRefusedAndTheOwnersIsTaken)
{
    QTemporaryDir dir;
    tdemosettings settings;
    settings.vehicles = 2;
    settings.siteadminstore = dir.filePath(QStringLiteral("siteadmin.db"));
    tdemohub hub(settings);
    QString error;
    ASSERT_TRUE(hub.start(&error)) << error.toStdString();
    amapeditor owner, other;
    ASSERT_TRUE(owner.logon(hub.port(), QStringLiteral("supervisor")));
    ASSERT_TRUE(other.logon(hub.port(), QStringLiteral("demo")));
    const QString before = owner.pointnames(dir.path());
    ASSERT_FALSE(before.contains(QStringLiteral("OWNERS DEPOT"))) << before.toStdString();

    const QByteArray archive = editedmap(dir.path(), QStringLiteral("EDIT1"), QStringLiteral("OWNERS DEPOT"));
    ASSERT_FALSE(archive.isEmpty());
    QString stored;
    ASSERT_TRUE(owner.engine->uploadstream(hub.sideaddress(), archive, stored));

    // The other session names the owner's file, as a save and as a recovery:
    // refused as a bad request, with no result of a recovery to follow, and
    // the map is as it was.
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery" : "save");
        const QString refused = other.save(stored, QStringLiteral("EDIT1"), recovery);
        EXPECT_TRUE(refused.startsWith(packmsgid(crerror))) << refused.toStdString();
        EXPECT_EQ(getxmltag(refused, QStringLiteral("reqid")), QStringLiteral("00000000000000A7"));
        EXPECT_FALSE(getxmltag(refused, QStringLiteral("errmsg")).isEmpty());
    }
    EXPECT_EQ(owner.pointnames(dir.path()), before);

    // The owner's save is taken: the map now holds the edited point.
    EXPECT_TRUE(owner.save(stored, QStringLiteral("EDIT1"), false).startsWith(packmsgid(crcmdok)));
    EXPECT_EQ(other.pointnames(dir.path()), QStringLiteral("OWNERS DEPOT"));
}
