/*
 * Runs a demo hub and a logged-on client engine in one process and follows reports from the
 * request to what the viewer shows. A request is answered in steps: the hub's message arrives
 * through a callback, its tags say where the result is, and retrievestreamfile then fetches the
 * bytes, which are written to disk and loaded, or parsed directly. One test needs no hub and takes
 * its package straight from treportservice. Callbacks write into local collections that the tests
 * poll, so the engine is reset while those collections still exist.
 */
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "demohub/demohub.h"
#include "demohub/reportservice.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/reportengine/reportengine.h"
#include "reports/ReportViewerfrme.h"
#include "reports/reportselfrme.h"
#include "reportsfixture.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <mutex>

namespace {

// Gathers the texts that engine callbacks deliver while the test polls for them. Whoever touches
// texts takes the lock first, the callbacks included, since they append to the list directly.
struct ademonotices
{
    std::mutex lock;
    QStringList texts;
    // Returns a copy of the first text that starts with the id, or an empty string while none has
    // come, so a wait can poll it until it is no longer empty. Later texts with the same id are
    // not seen.
    QString withid(const QString& id)
    {
        std::lock_guard g(lock);
        for (const QString& t : std::as_const(texts))
            if (t.startsWith(id))
                return t;
        return QString();
    }
};

} // namespace

// The panel's request for "Asset Trips" of one vehicle over the last day is
// acknowledged; the hub's result names a package of the vehicle's trips that
// the viewer shows as prepared pages with the CSV file beside them.
TEST(DemoReports, AssetTripsRequestArrivesAsAPackageTheViewerShows)
{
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
    ademonotices notify;
    // The callback holds notify by reference, so notify has to live as long as the engine can
    // still call it; the reset at the end of the test sees to that.
    engine->addRequestObject(QStringLiteral("NOTIFYCTRL"), [&](const QString& t) {
        std::lock_guard g(notify.lock);
        notify.texts << t;
    }, {}, {});

    Treportselectframe panel(nullptr, engine.get());
    int popups = 0, cancels = 0;
    // The panel's links to its surroundings are replaced by small functions: add accepts the
    // record, while cancel and popup only count. The counts then tell an acknowledged request, one
    // popup and no cancel, from a failed one.
    panel.frecord.add = [](const QString&, const QString&, const QString&, std::uint64_t) { return true; };
    panel.frecord.cancel = [&cancels](std::uint64_t) { ++cancels; };
    panel.frecord.popup = [&popups] { ++popups; };
    QStringList messages;
    panel.fmessage = [&messages](int, const QString& t) { messages << t; };
    panel.repitems[2]->setChecked(true); // CSV
    panel.setreportchecked(frtassettrips, true);
    panel.addreportobject(asnasset, 102, QStringLiteral("Demo 102"));
    // The period is set as a number and a unit: 1 with the unit at index 1 makes the last day.
    panel.lastbtn->setChecked(true);
    panel.lastval->setValue(1);
    panel.lastunits->setCurrentIndex(1);
    panel.requestbtnClick();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(';').toStdString();
    EXPECT_EQ(popups, 1) << "acknowledged";
    EXPECT_EQ(cancels, 0);
    // The acknowledgement checked above says only that the request was taken. The result is a
    // separate message that comes later on the NOTIFYCTRL queue, hence the longer wait.
    VO_TRY_VERIFY_WITH_TIMEOUT(!notify.withid(packmsgid(crrequestresult)).isEmpty(), 20000);
    const QString result = notify.withid(packmsgid(crrequestresult));

    QByteArray package;
    // The notice does not hold the package itself; its tags B and C are what the engine needs to
    // fetch it.
    ASSERT_TRUE(engine->retrievestreamfile(getxmltag(result, QStringLiteral("B")), getxmltag(result, QStringLiteral("C")),
                                           package, QStringLiteral("DOWNLOAD"), 20000));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("received.vrf"));
    reportwritefile(file, package);
    TReportViewerFrame viewer(nullptr);
    viewer.ftmpfolder = dir.filePath(QStringLiteral("tmp"));
    viewer.fmessage = [&messages](int, const QString& t) { messages << t; };
    ASSERT_TRUE(viewer.loadreportfile(file));
    ASSERT_NE(viewer.nodedata(viewer.activeNode), nullptr);
    EXPECT_EQ(viewer.nodedata(viewer.activeNode)->reportno, frtassettrips);
    EXPECT_GE(viewer.pagecount(), 1);
    EXPECT_TRUE(viewer.savecsvitem->isVisible());
    // The CSV item may sit below another item in the tree, so the search has to be recursive.
    const auto csv = viewer.contentstree->findItems(QStringLiteral("CSV File"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(csv.size(), 1);
    viewer.loadreportnode(csv.first());
    // Row 1 of the grid holds the column headings and row 2 the first trip, which is why the
    // asset's name is looked for in cell(2, 1).
    EXPECT_EQ(viewer.gridmodel->cell(1, 1), QStringLiteral("Asset"));
    EXPECT_GE(viewer.gridmodel->rowCount(), 3) << "the vehicle drove trips in the last day";
    // The rows name the asset as the request did.
    EXPECT_EQ(viewer.gridmodel->cell(2, 1), QStringLiteral("Demo 102"));
    // The package names the session that asked, not a fixed user.
    EXPECT_EQ(viewer.userlabel->text(), QStringLiteral("demo@") + settings.organisation);

    // "Export to PDF" of the hub's prepared pages: the report's title and author.
    viewer.loadreportnode(viewer.contentstree->findItems(QStringLiteral("Asset Trips"), Qt::MatchExactly | Qt::MatchRecursive)
                              .value(0));
    const QString pdf = dir.filePath(QStringLiteral("trips.pdf"));
    // Stands in for the file dialog and answers with a fixed path, so the click below runs the
    // whole export without a user.
    viewer.fchoosefile = [pdf](bool, const QString&, const QString&) { return pdf; };
    for (QToolButton* b : viewer.findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("Export to PDF"))
            b->click();
    QPdfDocument exported;
    ASSERT_EQ(exported.load(pdf), QPdfDocument::Error::None);
    EXPECT_EQ(exported.pageCount(), viewer.pagecount());
    EXPECT_EQ(exported.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Asset Trips"));
    EXPECT_EQ(exported.metaData(QPdfDocument::MetaDataField::Author).toString(), QStringLiteral("Velmora Video Tracking"));
    // Locals are destroyed in reverse order, so without this the engine would outlive notify,
    // which its callback writes into. The hub, declared earlier, is still there when the engine
    // goes.
    engine.reset();
}

// A package names the user and organisation that asked for it, and the
// assets by the request's texts.
TEST(DemoReports, PackagesCarryTheirRequestersAndAssetTexts)
{
    treportservice service(nullptr, nullptr, 0x6B2D, {}, {});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.vrf"));
    // The last argument maps asset ids to the texts of the request, here 102 to "Truck 9". The
    // user and the organisation are passed apart and come back joined by "@" in the viewer's
    // label.
    reportwritefile(file, service.package(QStringLiteral("REPORT00000000000000AB"), {frtassettrips}, {102}, 1, 2,
                                          QStringLiteral("1011"), QStringLiteral("carol"), QStringLiteral("Fleet Co"),
                                          {{102, QStringLiteral("Truck 9")}}));
    TReportViewerFrame viewer(nullptr);
    viewer.ftmpfolder = dir.filePath(QStringLiteral("tmp"));
    // Has to be the same key that the service above was built with.
    viewer.freportkey = 0x6B2D;
    viewer.fmessage = [](int, const QString&) {};
    ASSERT_TRUE(viewer.loadreportfile(file));
    EXPECT_EQ(viewer.userlabel->text(), QStringLiteral("carol@Fleet Co"));
}

// The main window's check at log-on ("0_0" + the map report's number) is
// answered on the notice queue, where the window reads the structure's file
// server and name; a viewer's download ("25") is answered as its reply.
TEST(DemoReports, TheMapReportStructureOfTheLogOnCheckComesAsANotice)
{
    tdemosettings settings;
    settings.vehicles = 1;
    settings.positionintervalms = 100000;
    tdemohub hub(settings);
    QString error;
    ASSERT_TRUE(hub.start(&error)) << error.toStdString();
    auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_NE(engine, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
    ademonotices notices, replies;
    // Makes a callback that appends to the given collection. It keeps a reference, so notices and
    // replies must both outlive the engine's use of them.
    const auto collect = [](ademonotices& to) {
        return [&to](const QString& t) {
            std::lock_guard g(to.lock);
            to.texts << t;
        };
    };
    // Two queues with a collection each, so that the test can tell on which one an answer came.
    // Both questions below are sent through the REPORTS object, whichever queue the answer takes.
    engine->addRequestObject(QStringLiteral("NOTIFY"), collect(notices), {}, {});
    zqClientRequestObject* request = engine->addRequestObject(QStringLiteral("REPORTS"), collect(replies), {}, {});
    ASSERT_NE(request, nullptr);
    const auto ask = [&](const char* number) {
        // The message is the id followed by tags: DATAID names what is wanted and PACDATA carries
        // the number, which alone differs between the two calls.
        const QString text = packmsgid(ccreportrequest) +
                             addxmltag(addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("DOWNLOADREPORTSTRUCTURE")),
                                       QStringLiteral("PACDATA"), QLatin1String(number));
        ASSERT_TRUE(request->sendmessage(text, false, 60000, false, 0));
    };
    const QString id = packmsgid(crmsreturndata);

    ask("0_025");
    VO_TRY_VERIFY_WITH_TIMEOUT(!notices.withid(id).isEmpty(), 10000);
    // mid(2) skips the two characters in front of the tags, and the rno tag is removed before the
    // rest are read by position: 2 for the file server and 3 for the name.
    const QString list = deletexmltag(notices.withid(id).mid(2), QStringLiteral("rno"));
    QByteArray structure;
    ASSERT_TRUE(engine->retrievestreamfile(getxmltag(list, 2), getxmltag(list, 3), structure, QStringLiteral("DOWNLOAD"),
                                           10000));
    vo::reportengine::Template t;
    ASSERT_TRUE(vo::reportengine::parse(structure, t, error)) << error.toStdString();
    EXPECT_NE(t.object(QStringLiteral("MapPicture")), nullptr);

    ask("25");
    VO_TRY_VERIFY_WITH_TIMEOUT(!replies.withid(id).isEmpty(), 10000);
    // The structure is published for this session under a name of its own.
    EXPECT_TRUE(getxmltag(deletexmltag(replies.withid(id).mid(2), QStringLiteral("rno")), 3)
                    .endsWith(QLatin1String("-MapReport.vrs")));
    {
        std::lock_guard g(notices.lock);
        // The second answer must not show up as a notice as well, so the one from the first
        // question is still the only text here.
        EXPECT_EQ(notices.texts.size(), 1);
    }
    // Ends the callbacks while notices and replies still exist, as both were declared after the
    // engine.
    engine.reset();
}
