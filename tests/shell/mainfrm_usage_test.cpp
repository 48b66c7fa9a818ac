// The system log lines the main window sends for the panels, its web-map usage
// reports, the HTTPS start-up test and the status bar's browser count.

#include "shell/mainfrm_focusfakes.h"

#include "data/globals.h"
#include "foundation/threadfunc_workers.h"
#include "platform/debuglog/debuglog.h"
#include "platform/http/httpclient.h"
#include "platform/ini/inifile.h"
#include "support/fakehttp.h"
#include "support/qtwait.h"

#include <QLabel>
#include <QTest>

#include <mutex>

namespace {

// Reads two records: the requests the functions fake received, and debug log entries copied into
// logged. The log sink can run on another thread, so loglock guards logged on both the writing and
// the reading side.
class Usage : public FocusWindow
{
protected:
    void TearDown() override
    {
        // The sink captures this, so it has to go before the fixture does. The trusted authority
        // outlasts the window too, and is cleared so that a later test does not inherit it.
        vo::debuglog::setExtraSink({});
        vo::http::setTrustedAuthorityFile(QString());
        FocusWindow::TearDown();
    }
    // Each match becomes "cmd body" in one string, so a single comparison checks both the command
    // number and the payload.
    QStringList requestsof(const char* dataid) const
    {
        QStringList out;
        for (const auto& r : functions->requests())
            if (r.dataid == QLatin1String(dataid))
                out << QString::number(r.cmd) + QLatin1Char(' ') + r.body;
        return out;
    }
    QStringList logrequests() const { return requestsof("SYSTEMLOGMSG"); }
    // A system log line sent and answered: every request made before it is in.
    void barrier(const QString& text)
    {
        // Counted before the send, so the wait ends on this line and not on an older one. Lines
        // sent earlier must already have arrived, or they would be counted in its place.
        const int before = logrequests().size();
        tsimpleexecthread line;
        line.setInfo(text);
        form->systemlogmessageSend(&line);
        VO_TRY_COMPARE(logrequests().size(), before + 1);
    }
    // The debug log's values of that name, collected from any thread.
    void collect(const QString& name)
    {
        vo::debuglog::setExtraSink([this, name](const vo::debuglog::Entry& e) {
            std::lock_guard g(loglock);
            // The named value is tested first, so "dummyhttpget Result" records its details (the
            // status). Plain messages carry their text in the title, so there the title is kept.
            if (e.title == name)
                logged << e.details;
            else if (e.kind == vo::debuglog::EntryKind::Message && e.title.startsWith(QLatin1String("dummyhttpget")))
                logged << e.title;
        });
    }
    // Returns a copy made under the lock, so a caller can loop over it while the sink goes on
    // adding.
    QStringList loggedvalues()
    {
        std::lock_guard g(loglock);
        return logged;
    }
    std::mutex loglock;
    QStringList logged;
};

} // namespace

TEST_F(Usage, SystemLogLineIsSentOnlyWithTextFromAHandOver)
{
    start();
    // Three sends that must produce nothing: a hand-over without text, an object of another type
    // and null. They go before the good line, so a request from one of them would spoil the count
    // or the front entry below.
    tsimpleexecthread empty;
    form->systemlogmessageSend(&empty);
    QObject notathread;
    form->systemlogmessageSend(&notathread);
    form->systemlogmessageSend(nullptr);
    tsimpleexecthread line;
    line.setInfo(QStringLiteral("Directions from A to B"));
    form->systemlogmessageSend(&line);
    VO_TRY_COMPARE(logrequests().size(), 1);
    EXPECT_EQ(logrequests().front(), "8 <logdata>Directions from A to B</logdata>");
}

TEST_F(Usage, QuietAfterCountedCallsSendsOneReportAndClearsTheCounts)
{
    start();
    ASSERT_NE(GoogleBilling, nullptr);
    // Quiet with nothing counted sends nothing.
    GoogleBilling->sendbilling();
    // The report would have been requested before this line, so once the line is in, an empty list
    // means that nothing was sent, not that it is still on its way.
    barrier("first");
    EXPECT_TRUE(requestsof("GOOGLEBILLING").isEmpty());

    for (int i = 0; i < 3; ++i)
        GoogleBilling->add(gbtmap);
    GoogleBilling->add(gbtgeocode);
    GoogleBilling->sendbilling(); // what the counter's timer runs after the quiet
    VO_TRY_COMPARE(requestsof("GOOGLEBILLING").size(), 1);
    // Each counted kind is an element named by its number: three gbtmap calls give <0>3</0> and
    // one gbtgeocode call gives <4>1</4>.
    EXPECT_EQ(requestsof("GOOGLEBILLING").front(), "8 <billdata><0>3</0><4>1</4></billdata>");
    EXPECT_TRUE(GoogleBilling->getcurrentbilling().isEmpty());
}

TEST_F(Usage, ReportRefusedWhileTheHubIsAwayKeepsItsCounts)
{
    start();
    // The listener closes first, so that a dropped client cannot connect again at once.
    hub.closeListener();
    hub.dropConnections();
    // Until the engine has noticed the loss, the report could still be taken as sendable and the
    // counts cleared.
    VO_TRY_VERIFY(!engine->CommsActive());
    GoogleBilling->add(gbtdirections);
    GoogleBilling->add(gbtdirections);
    GoogleBilling->sendbilling();
    EXPECT_EQ(GoogleBilling->getcurrentbilling(), "<5>2</5>");
    GoogleBilling->add(gbtmap);
    // New calls join the kept ones, and the text runs in order of kind number, not of adding:
    // gbtmap came last but is listed first.
    EXPECT_EQ(GoogleBilling->getcurrentbilling(), "<0>1</0><5>2</5>");
}

TEST_F(Usage, BrowserCountShowsAllAndFreeAndCtrlDoubleClickClosesTheFree)
{
    struct fakepool : QObject, amapbrowserpool
    {
        void CloseAllBrowsers() override {}
        int NoOfBrowsers() const override { return all; }
        int NoOfAvailableBrowsers() const override { return free; }
        // Takes the free browsers off the total, then calls the hook, through which the window
        // learns that its text is out of date.
        void CloseAvailableBrowsers() override
        {
            all -= free;
            free = 0;
            if (changed)
                changed();
        }
        void setOnBrowserCountChange(std::function<void()> proc) override { changed = std::move(proc); }
        int all = 10, free = 7;
        std::function<void()> changed;
    };
    std::shared_ptr<fakepool> pool;
    registermappool([&pool](QWidget*, auniversalerrorwrite) {
        pool = std::make_shared<fakepool>();
        return pool;
    });
    start();
    // The factory refers to the local pool, so it is unregistered as soon as the window has used
    // it.
    registermappool({});
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(form->browsercntpanel, nullptr);
    EXPECT_EQ(form->browsercntpanel->width(), 51);
    EXPECT_EQ(form->browsercntpanel->text(), "10 (7)");

    QTest::mouseDClick(form->browsercntpanel, Qt::LeftButton);
    EXPECT_EQ(pool->all, 10);
    EXPECT_EQ(form->browsercntpanel->text(), "10 (7)");

    focuskeys() = Qt::ControlModifier;
    QTest::mouseDClick(form->browsercntpanel, Qt::LeftButton, Qt::ControlModifier);
    // Closing the 7 free browsers of 10 leaves 3, none of them free.
    EXPECT_EQ(form->browsercntpanel->text(), "3 (0)");
}

TEST_F(Usage, StartupTestWithoutAnAddressAsksNothing)
{
    collect(QStringLiteral("dummyhttpget Result"));
    start();
    form->dummyhttpget(form->startuptesturl());
    const QStringList seen = loggedvalues();
    EXPECT_TRUE(seen.contains("dummyhttpget No URL set"));
    for (const QString& s : seen)
        EXPECT_FALSE(s.startsWith(QLatin1String("200")));
}

TEST_F(Usage, StartupTestLogsTheStatusOverCheckedTls)
{
    FakeHttp web(true);
    {
        // The inner scope ends the ini object before the window starts and looks up its settings.
        vo::ini::IniFile ini(options().settingsfile());
        ASSERT_TRUE(ini.WriteString("Installation", "StartupTestURL", web.url("/ok")));
    }
    collect(QStringLiteral("dummyhttpget Result"));
    // Without trusting the test's authority the certificate is refused.
    start();
    // A result that starts with "0 " has status 0: the connection failed before any HTTP answer.
    const auto refused = [this] {
        for (const QString& s : loggedvalues())
            if (s.startsWith(QLatin1String("0 ")))
                return true;
        return false;
    };
    VO_TRY_VERIFY(refused());
    EXPECT_TRUE(web.requests().isEmpty());

    vo::http::setTrustedAuthorityFile(web.authorityFile());
    form->startdummyhttpget();
    VO_TRY_VERIFY(loggedvalues().contains("200"));
    // Just the second attempt got through; the refused one ended before a request reached the
    // server.
    EXPECT_EQ(web.requests().size(), 1);
}
