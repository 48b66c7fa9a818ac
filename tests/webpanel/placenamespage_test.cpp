// Place names reach the real web map page (on the stub map library) as the
// text the map web service gave: a new line, quotes, a backslash or a
// script's end inside a name neither break the page call that draws the
// place nor run anything.
#include "webpanel/googlemapfuncfrme.h"

#include "data/globals.h"
#include "gis/mapfrme_webpage.h"
#include "support/fakehttp.h"
#include "support/qtwait.h"
#include "webpanel/googleplacefrme.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The autocomplete answer naming one place, written by the JSON writer so
// that the name's own characters reach the program as they are.
QByteArray oneplace(const QString& name)
{
    const QJsonObject formatting{{QStringLiteral("main_text"), name}, {QStringLiteral("secondary_text"), QStringLiteral("Demo Town")}};
    const QJsonObject prediction{{QStringLiteral("structured_formatting"), formatting}, {QStringLiteral("place_id"), QStringLiteral("P1")}};
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                                     {QStringLiteral("predictions"), QJsonArray{prediction}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

TEST(PlaceNamesOnThePage, ANameWithLinesQuotesAndAScriptEndIsShownAsItsOwnTextAndRunsNothing)
{
    const QString names[] = {
        QStringLiteral("Joe's \"Yard\"\nBay 2 </script><script>window.__injected=1</script>"),
        QStringLiteral("C:\\Depot\r\n\t\u2028Gate\u2029 ');window.__injected=1;//"),
    };
    webmappagescope web;
    aoptionsobj& opts = options();
    const QString savedkey = opts.VelmoraGoogleKey;
    opts.VelmoraGoogleKey = QStringLiteral("SECRETKEY39");
    FakeHttp service{true};
    amapservicesettings s;
    s.host = QStringLiteral("127.0.0.1:%1").arg(service.port());
    s.authorityfile = service.authorityFile();
    setmapservicesettings(&s);
    {
        Tmapframe frame(nullptr, false);
        frame.resize(640, 480);
        frame.show();
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.getgmmapready(), 30000);
        QWebEnginePage* page = webmappagescope::page(frame);
        ASSERT_TRUE(page);
        agooglebillingobject billing{{}, 3600000};
        Tgooglemapfuncframe panel(nullptr, &billing);
        panel.fownermap = &frame;
        panel.resize(340, 520);
        panel.show();
        QApplication::setActiveWindow(&panel);
        int n = 0;
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            service.setFile(QStringLiteral("/maps/api/place/autocomplete/json"), oneplace(name));
            service.queueReply(QStringLiteral("/maps/api/place/details/json"), 200,
                               R"({"status":"OK","result":{"formatted_address":"Demo Town",)"
                               R"("geometry":{"location":{"lng":18.55,"lat":-33.94}}}})");
            panel.searchmapedit->setText(QStringLiteral("#g place %1").arg(++n));
            VO_TRY_VERIFY(panel.searchresults.size() == 1 && panel.searchresults[0]->placerecord().maintext == name);
            // The operator clicks the result: its marker goes on the page.
            QTest::mouseClick(panel.searchresults[0]->placename, Qt::LeftButton);
            VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "DetailsPOI.length").toInt(), 1, 30000);
            EXPECT_EQ(vo::test::runjs(page, "DetailsPOI[0][1].getTitle()").toString(), name);
            EXPECT_EQ(vo::test::runjs(page, "typeof window.__injected").toString(), QStringLiteral("undefined"));
            vo::test::runjs(page, "clearalldetailmarkers()");
        }
        frame.OnClose();
    }
    setmapservicesettings(nullptr);
    opts.VelmoraGoogleKey = savedkey;
}
