// The page's start-up and messages, its library failure, and what its scheme
// serves.

#include "webmapfixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Loads the map page on the stub library through webmapfixture and checks the messages it sends
// back and the files its scheme hands out. The page runs asynchronously in the web engine, so a
// test first waits for the status it builds on and then compares. Messages pile up in f.messages;
// a test clears the list before an action whose messages it counts or reads by index.
int indexof(const QStringList& list, const QString& item, int from = 0) { return list.indexOf(item, from); }

} // namespace

TEST(mappage, startsupandreportsboundsandclicks)
{
    webmapfixture f;
    QWebEnginePage* page = f.readypage();
    VO_TRY_VERIFY_WITH_TIMEOUT(f.messages.contains("StatusChange:2"), kwebpagereadyms);
    ASSERT_GE(f.messages.size(), 3);
    EXPECT_EQ(f.messages.mid(0, 3), (QStringList{"StatusChange:1", "InitializationComplete", "StatusChange:2"}));
    EXPECT_FALSE(f.messages.join(' ').contains("Extents"));

    f.messages.clear();
    f.js(page, "__stub.bounds(28, -26, 28.5, -25.5)");
    VO_TRY_VERIFY(f.messages.contains("StatusChange:20"));
    // An assertion and not an expectation, because the lines below index into the list.
    ASSERT_EQ(f.messages.size(), 3);
    EXPECT_TRUE(f.messages[0].startsWith("Extents:"));
    EXPECT_TRUE(f.messages[1].startsWith("ZoomLevel:"));

    f.messages.clear();
    f.js(page, "__stub.click(28.25, -26.5)");
    // The stub's click takes longitude first, while the message gives latitude first: click(28.25,
    // -26.5) comes back as -26.5:28.25.
    VO_TRY_VERIFY(indexof(f.messages, "ReportLatitudeLongitude:-26.5:28.25") >= 0);
    EXPECT_EQ(f.messages[0], "feedback:33:CLICK !");
    EXPECT_EQ(f.messages[1], "ReportLatitudeLongitude:-26.5:28.25");
    EXPECT_TRUE(f.errors.isEmpty());
}

TEST(mappage, withoutthelibraryreportsfailureonly)
{
    vo::test::installwebmapstub();
    vo::test::setwebmaplibraryavailable(false);
    webmapfixture f;
    QWebEnginePage* page = f.readypage();
    VO_TRY_VERIFY_WITH_TIMEOUT(f.messages.contains("StatusChange:99"), kwebpagereadyms);
    VO_TRY_COMPARE(page->url().toString(), QString("about:blank"));
    // Comparing the whole list shows that neither StatusChange:1 nor InitializationComplete went
    // out before the failure.
    EXPECT_EQ(f.messages, QStringList{"StatusChange:99"});
}

TEST(mappage, schemeservesonlythepagefolder)
{
    webmapfixture f;
    QWebEnginePage* page = f.readypage();
    VO_TRY_VERIFY_WITH_TIMEOUT(f.messages.contains("StatusChange:2"), kwebpagereadyms);
    // Loaded as a script or a picture would be: onload or onerror tells.
    const QString paths[][3] = {
        {"./MarkerWithLabel.JS", "script", "ok"},
        {"IMAGES/m1.png", "img", "ok"},
        {"../../etc/passwd", "script", "failed"},
        {"%2e%2e/%2e%2e/%2e%2e/etc/passwd", "script", "failed"},
        {"file:///etc/hostname", "script", "failed"},
        {"missing.js", "script", "failed"},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p[0].toStdString());
        // window.got goes back to null for every row; otherwise the wait below would end at once
        // on the previous row's answer.
        f.js(page, "window.got = null; var e = document.createElement('" + p[1] + "');"
                   "e.onload = function () { window.got = 'ok'; }; e.onerror = function () { window.got = 'failed'; };"
                   "e.src = '" + p[0] + "'; document.body.appendChild(e);");
        VO_TRY_VERIFY(!f.js(page, "window.got").isNull());
        EXPECT_EQ(f.js(page, "window.got").toString(), p[2]);
    }
}
