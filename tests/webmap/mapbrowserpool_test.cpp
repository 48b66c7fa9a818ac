// The pool with real pages on the stub library: lending, return, pause, close,
// and the bridge over a reused page.

#include "webmapfixture.h"

#include "data/globals.h"
#include "webmap/uCEFLoader.h"

#include <QApplication>
#include <QWebEngineProfile>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

TEST(mapbrowserpool, lendsreusespausesandcloses)
{
    webmapfixture f;
    int changes = 0;
    f.pool->fonbrowsercountchange = [&](tmapbrowserpool*) { ++changes; };
    QWidget panel2;
    bool isnew = false;
    QWebEnginePage* page = f.pool->RequestBrowser(&f.panel, isnew);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(isnew);
    EXPECT_EQ(f.pool->viewof(page)->parentWidget(), &f.panel);
    VO_TRY_COMPARE_WITH_TIMEOUT(f.js(page, "typeof initcomplete == 'number' ? initcomplete : -1").toInt(), 1, kwebpagereadyms);
    f.js(page, "window.lentmark = 7");

    f.pool->ReturnBrowser(page);
    f.pool->ReturnBrowser(page);
    QWebEnginePage foreign(GlobalCEFProfile());
    f.pool->ReturnBrowser(&foreign);
    EXPECT_EQ(f.pool->getnoofbrowsers(), 1);
    EXPECT_EQ(f.pool->getnoofavailablebrowsers(), 1);
    EXPECT_EQ(f.pool->viewof(page), nullptr);

    QWebEnginePage* again = f.pool->RequestBrowser(&panel2, isnew);
    EXPECT_EQ(again, page);
    EXPECT_FALSE(isnew);
    EXPECT_EQ(f.js(again, "window.lentmark").toInt(), 7); // not reloaded
    EXPECT_EQ(f.pool->viewof(again)->parentWidget(), &panel2);
    EXPECT_EQ(f.pool->getnoofavailablebrowsers(), 0);

    f.pool->PauseBrowser(again);
    EXPECT_EQ(f.pool->viewof(again), nullptr);
    QWebEnginePage* other = f.pool->RequestBrowser(&f.panel, isnew);
    EXPECT_NE(other, again); // a paused page is never lent
    EXPECT_TRUE(isnew);
    f.pool->RestartBrowser(again, &panel2);
    EXPECT_EQ(f.pool->viewof(again)->parentWidget(), &panel2);
    EXPECT_EQ(f.pool->getnoofbrowsers(), 2);

    f.pool->ReturnBrowser(other);
    f.pool->CloseAvailableBrowsers();
    EXPECT_EQ(f.pool->getnoofbrowsers(), 1);
    EXPECT_EQ(f.pool->getnoofavailablebrowsers(), 0);
    f.pool->CloseAllBrowsers();
    EXPECT_EQ(f.pool->getnoofbrowsers(), 0);
    EXPECT_EQ(f.pool->getnoofavailablebrowsers(), 0);
    EXPECT_EQ(changes, 8);
    f.pool->RequestBrowser(&f.panel, isnew);
    EXPECT_TRUE(isnew);
    EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join('\n').toStdString();
}

// A new page loads its page after the pass that asked for it: the page text
// of that moment, so a text handed in meanwhile is the one it shows.
TEST(mapbrowserpool, anewpagesfirstloadgiveswaytoatextgivenbeforeit)
{
    webmapfixture f;
    bool isnew = false;
    QWebEnginePage* page = f.pool->RequestBrowser(&f.panel, isnew);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(isnew);
    f.pool->sethtmldata("<html><body><script>window.vomark = 5;</script></body></html>");
    VO_TRY_COMPARE_WITH_TIMEOUT(f.js(page, "typeof vomark == 'number' ? vomark : -1").toInt(), 5, kwebpagereadyms);
    EXPECT_EQ(f.js(page, "typeof initcomplete").toString(), "undefined");
    EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join('\n').toStdString();
}

TEST(mapbrowserpool, reusedpageisreadyinsideactivateandcountsnoload)
{
    webmapfixture f;
    agooglebillingobject billing({}, 3600000);
    GoogleBilling = &billing;
    QStringList errors;
    int ready1 = 0;
    auto first = std::make_unique<tgmengine>(&f.panel, [&](const QString& t) { errors << t; }, nullptr, f.pool.get());
    first->fmapisready = [&](QObject*) { ++ready1; };
    first->activate();
    EXPECT_TRUE(first->fnewbrowser);
    EXPECT_FALSE(first->geinitiated); // a page still loading
    VO_TRY_COMPARE_WITH_TIMEOUT(ready1, 1, kwebpagereadyms);
    const QString counted = billing.getcurrentbilling();
    EXPECT_FALSE(counted.isEmpty());
    QWebEnginePage* page = first->GMBrowser();
    first->executefunc("addmoveassetmarker('broken',"); // in the same batch: stops nothing else
    first->executefunc("addmoveassetmarker('A_1',28,-26,'A',1,0,'#000000','#ffffff','#ff0000','#00ff00','100px','center',0)");
    VO_TRY_COMPARE(f.js(page, "ASSETMarkers.length").toInt(), 1);
    first->deactivate();
    EXPECT_EQ(f.js(page, "ASSETMarkers.length + __stub.onmap()").toInt(), 0);
    first.reset();

    tgmengine second(&f.panel, [&](const QString& t) { errors << t; }, nullptr, f.pool.get());
    bool readyinside = false;
    int extents = 0;
    second.fmapisready = [&](QObject*) { readyinside = true; };
    second.fuseronextentchange = [&](QObject*, const afloatrect&) { ++extents; };
    second.activate();
    EXPECT_TRUE(readyinside);
    EXPECT_FALSE(second.fnewbrowser);
    EXPECT_EQ(second.GMBrowser(), page);
    VO_TRY_COMPARE(extents, 1); // asked for at activation
    EXPECT_EQ(billing.getcurrentbilling(), counted);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    second.deactivate();
    GoogleBilling = nullptr;
}

TEST(mapbrowserpool, abridgefreedwithoutdeactivationgivesitspageback)
{
    webmapfixture f;
    for (bool paused : {false, true}) {
        auto bridge = std::make_unique<tgmengine>(&f.panel, [](const QString&) {}, nullptr, f.pool.get());
        bridge->activate();
        ASSERT_NE(bridge->GMBrowser(), nullptr);
        EXPECT_EQ(f.pool->getnoofavailablebrowsers(), 0);
        bridge->setpaused(paused);
        bridge.reset();
        EXPECT_EQ(f.pool->getnoofbrowsers(), 1) << paused;
        EXPECT_EQ(f.pool->getnoofavailablebrowsers(), 1) << paused;
    }
    // A bridge outliving the pages the pool closed gives nothing back.
    tgmengine late(&f.panel, [](const QString&) {}, nullptr, f.pool.get());
    late.activate();
    f.pool->CloseAllBrowsers();
    EXPECT_EQ(late.GMBrowser(), nullptr);
}

namespace {

// A window on screen holding a shown panel and, below it, a hidden one of the
// given size.
struct panelwindow
{
    QWidget window;
    QWidget* shown = new QWidget(&window);
    QWidget* hidden = new QWidget(&window);
    explicit panelwindow(QSize hiddensize)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(shown);
        layout->addWidget(hidden);
        hidden->hide();
        hidden->resize(hiddensize);
        window.resize(800, 600);
        window.show();
    }
};

} // namespace

// A web engine view turns every repaint of the window it enters into GPU
// compositing for the rest of that window's life. A page lent to a panel of a
// window on screen keeps its view out of that window until the panel is shown
// and the page has started; a page that never starts never enters it.
TEST(mapbrowserpool, aviewentersawindowonscreenonlyforastartedpageinashownpanel)
{
    webmapfixture f;
    panelwindow w({420, 310});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QWidget &window = w.window, *shown = w.shown, *hidden = w.hidden;
    const auto views = [&] { return window.findChildren<QWebEngineView*>(); };

    struct road
    {
        const char* name;
        bool library;
        QWidget* panel;
        bool entersatstart;
    };
    for (const road& r : {road{"hidden panel", true, hidden, false}, road{"shown panel", true, shown, true},
                          road{"page that never starts", false, shown, false}}) {
        vo::test::setwebmaplibraryavailable(r.library);
        bool isnew = false;
        QWebEnginePage* page = f.pool->RequestBrowser(r.panel, isnew);
        ASSERT_NE(page, nullptr) << r.name;
        EXPECT_TRUE(views().isEmpty()) << r.name; // still loading
        f.messages.clear();
        f.record(page);
        const QString settled = r.library ? "StatusChange:2" : "StatusChange:99";
        VO_TRY_VERIFY_WITH_TIMEOUT(f.messages.contains(settled), kwebpagereadyms);
        if (r.entersatstart) {
            ASSERT_EQ(views().size(), 1) << r.name;
            EXPECT_EQ(views().front(), f.pool->viewof(page)) << r.name;
            EXPECT_EQ(views().front()->parentWidget(), r.panel) << r.name;
            EXPECT_TRUE(views().front()->isVisible()) << r.name;
        } else {
            EXPECT_TRUE(views().isEmpty()) << r.name << " " << f.messages.join(' ').toStdString();
        }
        if (r.panel == hidden) {
            // Waiting off screen, the page was laid out at its panel's size.
            EXPECT_EQ(f.js(page, "window.innerWidth + 'x' + window.innerHeight").toString(), QString("420x310"));
            hidden->show();
            ASSERT_EQ(views().size(), 1);
            EXPECT_EQ(views().front()->parentWidget(), hidden);
            EXPECT_TRUE(views().front()->isVisible());
            // The page is the one that loaded: nothing reloaded it.
            EXPECT_EQ(f.js(page, "initcomplete").toInt(), 1);
        }
        f.pool->CloseAllBrowsers();
        EXPECT_TRUE(views().isEmpty()) << r.name;
    }
    vo::test::setwebmaplibraryavailable(true);
}

// Setting up a window's composition for a web engine view blocks the window's
// thread for a tenth of a second and more where there is no GPU. A page that
// is still starting, that never starts, or that started while its panel is
// hidden has nothing to show: its view is never shown and no window is made
// for it, while the page still lays out at its panel's size.
TEST(mapbrowserpool, apagewithnothingtoshowhasnowindowandnoshownview)
{
    webmapfixture f;
    panelwindow w({380, 270});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QWidget &window = w.window, *shown = w.shown, *hidden = w.hidden;
    const auto viewsoutsidethewindow = [&] {
        QList<QWebEngineView*> views;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* v = qobject_cast<QWebEngineView*>(w); v && !window.isAncestorOf(v))
                views << v;
        return views;
    };

    struct road
    {
        const char* name;
        bool library;
        QWidget* panel;
        const char* settled; // the page's message to wait for; none: checked while it starts
    };
    for (const road& r : {road{"page still starting", true, shown, nullptr},
                          road{"page that never starts", false, shown, "StatusChange:99"},
                          road{"started page of a hidden panel", true, hidden, "StatusChange:2"}}) {
        vo::test::setwebmaplibraryavailable(r.library);
        bool isnew = false;
        QWebEnginePage* page = f.pool->RequestBrowser(r.panel, isnew);
        ASSERT_NE(page, nullptr) << r.name;
        f.messages.clear();
        f.record(page);
        if (r.settled)
            VO_TRY_VERIFY_WITH_TIMEOUT(f.messages.contains(r.settled), kwebpagereadyms);
        EXPECT_TRUE(window.findChildren<QWebEngineView*>().isEmpty()) << r.name;
        const QList<QWebEngineView*> views = viewsoutsidethewindow();
        ASSERT_EQ(views.size(), 1) << r.name;
        EXPECT_EQ(views.front(), f.pool->viewof(page)) << r.name;
        EXPECT_FALSE(views.front()->isVisible()) << r.name;
        EXPECT_EQ(views.front()->window()->windowHandle(), nullptr) << r.name;
        if (r.panel == hidden)
            EXPECT_EQ(f.js(page, "window.innerWidth + 'x' + window.innerHeight").toString(), QString("380x270"));
        f.pool->CloseAllBrowsers();
    }
    vo::test::setwebmaplibraryavailable(true);
}
