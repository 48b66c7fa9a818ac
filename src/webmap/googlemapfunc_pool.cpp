// The browser pool: pages of the map page kept loaded and lent from map to map.

#include "webmap/googlemapfunc.h"
#include "webmap/uCEFLoader.h"

#include "data/faultlog.h"
#include "platform/debuglog/debuglog.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QLayout>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>

#include <stdexcept>

tmapbrowserpool* mappool = nullptr;

namespace {

const QUrl pagebase(QStringLiteral("vomap://page/"));

// A first start (or a new map folder) has no page yet: the program's own page
// files that are missing go into the folder. Files already there are kept.
void writemissingpagefiles(const QString& folder)
{
    const QString prefix = QStringLiteral(":/webmap/page/");
    for (const QString& resource : webmappageresources()) {
        const QString target = folder + QLatin1Char('/') + resource.mid(prefix.size());
        if (QFileInfo::exists(target))
            continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile in(resource);
        QFile out(target);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            throw std::runtime_error(("Cannot write file \"" + target + "\". " + out.errorString()).toStdString());
        if (out.write(in.readAll()) < 0 || !out.flush())
            throw std::runtime_error(("Cannot write file \"" + target + "\". " + out.errorString()).toStdString());
    }
}

// The page's host object "external": the ten host functions over the channel's
// one slot, calls queued until the channel is connected. whenDelivered runs its
// callback once every queued call has gone, so the page may leave afterwards.
QString externalshim()
{
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString js;
    if (f.open(QIODevice::ReadOnly))
        js = QString::fromUtf8(f.readAll());
    js += QStringLiteral(R"JS(
(function () {
  var host = null, queue = [], waiting = [];
  function send(name, args) {
    if (host) host.post(name, args); else queue.push([name, args]);
  }
  var ext = { whenDelivered: function (fn) { if (host) fn(); else waiting.push(fn); } };
  ['InitializationComplete', 'StreamingComplete', 'StatusChange', 'feedback',
   'ReportLatitudeLongitude', 'MousePos', 'Extents', 'ZoomLevel', 'Rotation',
   'GeoCodeResult'].forEach(function (name) {
    ext[name] = function () { send(name, Array.prototype.slice.call(arguments)); };
  });
  try { Object.defineProperty(window, 'external', { value: ext, configurable: true, writable: true }); }
  catch (e) { window.external = ext; }
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.vohost;
      queue.forEach(function (m) { host.post(m[0], m[1]); });
      queue = [];
      waiting.forEach(function (fn) { fn(); });
      waiting = [];
    });
  }
  connect();
})();
)JS");
    return js;
}

// A pooled page: console messages go to the pool's log, never to stdout.
class tmappage : public QWebEnginePage
{
public:
    tmappage(QWebEngineProfile* profile, QObject* parent, tmapbrowserpool* pool)
        : QWebEnginePage(profile, parent), fpool(pool) {}
    tmapbrowserpool* fpool;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString&) override
    {
        fpool->browserConsoleMessage(message + " (line " + QString::number(line) + ")");
    }
};

} // namespace

// Follows the panel a page is lent to: its view goes into the panel when the
// panel comes on screen, and a view waiting off screen keeps the panel's size.
class tmappanelwatch : public QObject
{
public:
    tmappanelwatch(tmapbrowserpool* pool, tmapbrowserpool::entry* e, QWidget* panel)
        : QObject(panel), fpool(pool), fentry(e)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            fpool->place(*fentry);
        return false;
    }

private:
    tmapbrowserpool* fpool;
    tmapbrowserpool::entry* fentry;
};

struct tmapbrowserpool::entry
{
    ~entry()
    {
        delete watch.data();
        delete stage.data();
    }
    QPointer<QWebEnginePage> page;
    QWebChannel* channel = nullptr;
    tmappagehost* host = nullptr;
    QPointer<QWebEngineView> view;
    // The panel the page is lent to; null while idle or paused.
    QPointer<QWidget> panel;
    QPointer<tmappanelwatch> watch;
    // A widget never shown that holds the view while its panel is not shown
    // or its page has not started yet.
    QPointer<QWidget> stage;
    // The page has started its map (status 1 or 2): it is worth showing.
    bool started = false;
};

tmapbrowserpool::tmapbrowserpool(QWidget* holdcontrol, atgooglemaperrorwrite errorproc)
    : ferrorproc(std::move(errorproc)), fholdcontrol(holdcontrol)
{
}

tmapbrowserpool::~tmapbrowserpool()
{
    fstopping = true;
    favailablelist.clear();
    try {
        for (QWebEnginePage* p : fbrowserlist.keys())
            closeentry(p);
    } catch (const std::exception& e) {
        writeerror(QString("destroy Close All Browsers : ") + e.what());
    }
    fbrowserlist.clear();
}

void tmapbrowserpool::writeerror(const QString& text)
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc("tmapbrowserpool " + maskkey(text));
    } catch (...) {
    }
}

QString tmapbrowserpool::maskkey(const QString& text) const
{
    if (fgoogleAPIkey.isEmpty())
        return text;
    QString out = text;
    out.replace(fgoogleAPIkey, QStringLiteral("****"));
    return out;
}

void tmapbrowserpool::setGoogleMapFile(const QString& path)
{
    try {
        fgooglemapfile = path;
        setmappagefolder(QFileInfo(path).absolutePath());
        if (!path.isEmpty() && !QFileInfo::exists(path))
            writemissingpagefiles(QFileInfo(path).absolutePath());
        loadgooglehtml();
    } catch (const std::exception& e) {
        writeerror(QString("setGoogleMapFile : ") + e.what());
    }
}

void tmapbrowserpool::loadgooglehtml()
{
    try {
        QFile f(fgooglemapfile);
        if (fgooglemapfile.isEmpty() || !f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Cannot open file \"" + fgooglemapfile + "\". " + f.errorString()).toStdString());
        const QByteArray raw = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw std::runtime_error(f.errorString().toStdString());
        QString folder = QFileInfo(fgooglemapfile).absolutePath();
        folder.replace('\\', '/');
        while (folder.endsWith('/'))
            folder.chop(1);
        folder += '/';
        QStringList lines = QString::fromUtf8(raw).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast(); // the break ending the last line opens no new one
        QString out;
        for (QString line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!fisDeveloper && line.trimmed().isEmpty() && !line.contains('\t'))
                continue;
            line.replace(QLatin1String("<<key>>"), fgoogleAPIkey);
            line.replace(QLatin1String("<<folder>>"), folder);
            out += line;
            out += '\n';
        }
        fhtmlbytes = out.toUtf8();
    } catch (const std::exception& e) {
        writeerror(QString("loadgooglehtml : ") + e.what());
    }
}

void tmapbrowserpool::sethtmldata(const QByteArray& bytes)
{
    try {
        fhtmlbytes = bytes;
        for (auto& e : fbrowserlist)
            loadinto(*e);
    } catch (const std::exception& e) {
        writeerror(QString("sethtmldata : ") + e.what());
    }
}

void tmapbrowserpool::loadinto(entry& e)
{
    if (!e.page)
        return;
    if (fhtmlbytes.isEmpty()) {
        // No page text: the map fails as a page without its library does.
        e.page->setUrl(QUrl(QStringLiteral("about:blank")));
        QPointer<tmappagehost> host = e.host;
        QMetaObject::invokeMethod(e.host, [host] {
            if (host)
                emit host->message(QStringLiteral("StatusChange"), {99});
        }, Qt::QueuedConnection);
        return;
    }
    e.page->setHtml(QString::fromUtf8(fhtmlbytes), pagebase);
    // A load takes the visibility of the page's view again.
    setwaitingvisibility(e);
}

tmappagehost* tmapbrowserpool::hostof(QWebEnginePage* browser) const
{
    auto it = fbrowserlist.find(browser);
    return it == fbrowserlist.end() ? nullptr : (*it)->host;
}

QWebEngineView* tmapbrowserpool::viewof(QWebEnginePage* browser) const
{
    auto it = fbrowserlist.find(browser);
    return it == fbrowserlist.end() ? nullptr : (*it)->view.data();
}

void tmapbrowserpool::showin(entry& e, QWidget* panel)
{
    if (!panel)
        return;
    if (e.panel != panel) {
        delete e.watch.data();
        e.panel = panel;
        e.watch = new tmappanelwatch(this, &e, panel);
    }
    place(e);
}

// A web engine view makes the window it lives in composite every repaint
// through the GPU path (in software where there is no GPU), for as long as
// that window exists, even after the view has gone; and the first view shown
// in a window sets up that composition, a block of the window's thread of a
// tenth of a second and more on a machine without a GPU. So a view enters a
// window on screen only when it has something to show there: its panel is
// shown and its page has started. Until then it waits, never shown, at the
// panel's size, so the page lays out as it will be shown without any window
// being composited for it: a page that never starts (no way out to the map
// library) costs no composition at all. A panel whose window is not on screen
// yet takes the view at once.
void tmapbrowserpool::place(entry& e)
{
    QWidget* panel = e.panel;
    if (!panel || !e.page)
        return;
    if (e.view && e.view->parentWidget() == panel)
        return; // once there it stays: leaving would not give the window back
    const bool inpanel = !panel->window()->isVisible() || (panel->isVisible() && e.started);
    if (!inpanel) {
        if (!e.stage) {
            e.stage = new QWidget;
            e.stage->setAttribute(Qt::WA_DontShowOnScreen);
            e.stage->setAttribute(Qt::WA_QuitOnClose, false);
        }
        if (!e.view) {
            e.view = new QWebEngineView(e.stage);
            e.view->setPage(e.page);
        } else if (e.view->parentWidget() != e.stage) {
            e.view->setParent(e.stage);
        }
        // The holder is never shown, so neither is the view; its size is what
        // the page lays out to.
        e.view->setGeometry(QRect(QPoint(0, 0), panel->size()));
        setwaitingvisibility(e);
        return;
    }
    if (!e.view) {
        e.view = new QWebEngineView(panel);
        e.view->setPage(e.page);
    } else if (e.view->parentWidget() != panel) {
        e.view->setParent(panel);
    }
    QLayout* layout = panel->layout();
    if (!layout) {
        layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (layout->indexOf(e.view) < 0)
        layout->addWidget(e.view);
    e.view->show();
    delete e.stage.data();
}

// A page still starting runs as a shown page does (a hidden page's timers are
// held back, and the map library starts on them); a started page waiting for
// its panel is hidden, as in a hidden panel. A view never shown would make
// every page it holds a hidden one.
void tmapbrowserpool::setwaitingvisibility(entry& e)
{
    if (e.page && e.view && e.view->parentWidget() != e.panel)
        e.page->setVisible(!e.started);
}

void tmapbrowserpool::park(entry& e)
{
    delete e.watch.data();
    e.panel = nullptr;
    if (e.view) {
        // The page stays alive without a view, its parent the holder panel.
        QWebEngineView* v = e.view;
        e.view = nullptr;
        v->setPage(nullptr);
        delete v;
    }
    delete e.stage.data();
}

void tmapbrowserpool::countchanged()
{
    if (fonbrowsercountchange)
        fonbrowsercountchange(this);
}

QWebEnginePage* tmapbrowserpool::RequestBrowser(QWidget* panel, bool& newbrowser)
{
    newbrowser = true;
    if (fstopping)
        return nullptr;
    try {
        QWebEnginePage* page = nullptr;
        if (!favailablelist.isEmpty()) {
            page = favailablelist.takeFirst();
            newbrowser = false;
            showin(*fbrowserlist.value(page), panel);
        } else {
            auto e = std::make_shared<entry>();
            auto* p = new tmappage(GlobalCEFProfile(), fholdcontrol.data(), this);
            e->page = p;
            QWebEngineScript shim;
            shim.setName(QStringLiteral("external"));
            shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
            shim.setWorldId(QWebEngineScript::MainWorld);
            shim.setRunsOnSubFrames(false);
            shim.setSourceCode(externalshim());
            p->scripts().insert(shim);
            e->host = new tmappagehost(p);
            e->channel = new QWebChannel(p);
            e->channel->registerObject(QStringLiteral("vohost"), e->host);
            p->setWebChannel(e->channel);
            QObject::connect(p, &QWebEnginePage::loadingChanged, p, [this](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                    browserLoadError(info.errorString() + " " + info.url().toString(QUrl::RemoveQuery));
            });
            QPointer<tmappagehost> host = e->host;
            QObject::connect(p, &QWebEnginePage::renderProcessTerminated, p,
                             [this, host](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                browserLoadError("renderer ended (" + QString::number(code) + ")");
                if (host)
                    emit host->message(QStringLiteral("StatusChange"), {99});
            });
            std::weak_ptr<entry> weak = e;
            QObject::connect(e->host, &tmappagehost::message, e->host,
                             [this, weak](const QString& name, const QVariantList& args) {
                const bool start = (name.compare(QLatin1String("StatusChange"), Qt::CaseInsensitive) == 0
                                    && !args.isEmpty() && (args[0].toInt() == 1 || args[0].toInt() == 2))
                                   || name.compare(QLatin1String("InitializationComplete"), Qt::CaseInsensitive) == 0;
                const std::shared_ptr<entry> held = weak.lock();
                if (!start || !held || held->started)
                    return;
                held->started = true;
                place(*held);
            });
            fbrowserlist.insert(p, e);
            page = p;
            showin(*e, panel);
            // The first load goes in the next pass of the event loop: the web
            // engine starts a new page's renderer on the window's thread, a
            // block of its own of tens of milliseconds, which would otherwise
            // come on top of the caller's (a map panel made and shown with the
            // whole window at log-on). It loads the page text of that moment.
            std::weak_ptr<entry> pending = e;
            QMetaObject::invokeMethod(p, [this, pending] {
                if (const std::shared_ptr<entry> held = pending.lock(); held && !fstopping)
                    loadinto(*held);
            }, Qt::QueuedConnection);
        }
        countchanged();
        return page;
    } catch (const std::exception& e) {
        writeerror(QString("RequestBrowser : ") + e.what());
        return nullptr;
    }
}

void tmapbrowserpool::ReturnBrowser(QWebEnginePage* browser)
{
    vo::debuglog::message("tmapbrowserpool.ReturnBrowser");
    if (fstopping)
        return;
    try {
        auto it = fbrowserlist.find(browser);
        if (it == fbrowserlist.end())
            return;
        vo::debuglog::message("tmapbrowserpool.ReturnBrowser A");
        if (!favailablelist.contains(browser))
            favailablelist.append(browser);
        vo::debuglog::message("tmapbrowserpool.ReturnBrowser B");
        park(**it);
        vo::debuglog::message("tmapbrowserpool.ReturnBrowser C");
        countchanged();
    } catch (const std::exception& e) {
        writeerror(QString("ReturnBrowser : ") + e.what());
    }
}

void tmapbrowserpool::PauseBrowser(QWebEnginePage* browser)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message("PauseBrowser");
        auto it = fbrowserlist.find(browser);
        if (it != fbrowserlist.end())
            park(**it);
    } catch (const std::exception& e) {
        writeerror(QString("PauseBrowser : ") + e.what());
    }
}

void tmapbrowserpool::RestartBrowser(QWebEnginePage* browser, QWidget* panel)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message("RestartBrowser A");
        auto it = fbrowserlist.find(browser);
        if (it != fbrowserlist.end()) {
            vo::debuglog::message("RestartBrowser B");
            showin(**it, panel);
        }
    } catch (const std::exception& e) {
        writeerror(QString("RestartBrowser : ") + e.what());
    }
}

void tmapbrowserpool::ResetBrowser(QWebEnginePage* browser)
{
    try {
        auto it = fbrowserlist.find(browser);
        if (it == fbrowserlist.end())
            return;
        loadgooglehtml();
        loadinto(**it);
    } catch (const std::exception& e) {
        logfaults(QString("tmapbrowserpool.ResetBrowser : ") + e.what());
    }
}

void tmapbrowserpool::ResetAllBrowsers()
{
    try {
        loadgooglehtml();
        for (auto& e : fbrowserlist)
            loadinto(*e);
    } catch (const std::exception& e) {
        logfaults(QString("tmapbrowserpool.ResetAllBrowsers : ") + e.what());
    }
}

void tmapbrowserpool::closeentry(QWebEnginePage* browser)
{
    auto e = fbrowserlist.take(browser);
    if (!e)
        return;
    park(*e);
    delete e->page.data(); // closed pages are released at once
}

void tmapbrowserpool::CloseAllBrowsers()
{
    try {
        favailablelist.clear();
        for (QWebEnginePage* p : fbrowserlist.keys())
            closeentry(p);
        countchanged();
    } catch (const std::exception& e) {
        logfaults(QString("tmapbrowserpool.CloseAllBrowsers : ") + e.what());
    }
}

void tmapbrowserpool::CloseAvailableBrowsers()
{
    try {
        while (!favailablelist.isEmpty())
            closeentry(favailablelist.takeFirst());
        countchanged();
    } catch (const std::exception& e) {
        logfaults(QString("tmapbrowserpool.CloseAvailableBrowsers : ") + e.what());
    }
}

void tmapbrowserpool::browserConsoleMessage(const QString& message)
{
    vo::debuglog::message("---->>> browserConsoleMessage = " + maskkey(message));
}

void tmapbrowserpool::browserLoadError(const QString& errortext)
{
    vo::debuglog::message("---->>> browserLoadError " + maskkey(errortext));
}
