#pragma once
// The web map: the pool of map page browsers (tmapbrowserpool) and the bridge of
// one map frame to the page in a borrowed browser (tgmengine). Everything here
// runs on the main thread.

#include "foundation/GISFunc.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

class QWebEnginePage;
class QWebEngineView;
class QWebChannel;
class QWidget;

using atgooglemaperrorwrite = std::function<void(const QString& text)>;
using atnotifyevent = std::function<void(QObject* sender)>;
using atgooglemapextentchange = std::function<void(QObject* sender, const afloatrect& extents)>;
using atgoogleposproc = std::function<void(QObject* sender, double longitude, double latitude)>;
using atgooglepreclick = std::function<bool(QObject* sender, double longitude, double latitude)>;
using atgooglefunctionresult = std::function<void(const QString& text)>;

// The page's host object: the page's ten host functions arrive here as one call
// (name, arguments) over the page's web channel and leave as the signal message.
class tmappagehost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void post(const QString& name, const QVariantList& args) { emit message(name, args); }
signals:
    void message(const QString& name, const QVariantList& args);
};

class tmapbrowserpool
{
public:
    tmapbrowserpool(QWidget* holdcontrol, atgooglemaperrorwrite errorproc);
    ~tmapbrowserpool();
    tmapbrowserpool(const tmapbrowserpool&) = delete;
    tmapbrowserpool& operator=(const tmapbrowserpool&) = delete;

    QString GoogleAPIKey() const { return fgoogleAPIkey; }
    void setGoogleAPIKey(const QString& key) { fgoogleAPIkey = key; }
    QString GoogleMapFile() const { return fgooglemapfile; }
    void setGoogleMapFile(const QString& path);
    QByteArray HTMLBytes() const { return fhtmlbytes; }
    void sethtmldata(const QByteArray& bytes);
    bool isDeveloper() const { return fisDeveloper; }
    void setisDeveloper(bool on) { fisDeveloper = on; }

    void loadgooglehtml();

    QWebEnginePage* RequestBrowser(QWidget* panel, bool& newbrowser);
    void ReturnBrowser(QWebEnginePage* browser);
    void PauseBrowser(QWebEnginePage* browser);
    void RestartBrowser(QWebEnginePage* browser, QWidget* panel);
    void ResetBrowser(QWebEnginePage* browser);
    void ResetAllBrowsers();
    void CloseAllBrowsers();
    void CloseAvailableBrowsers();

    int getnoofbrowsers() const { return static_cast<int>(fbrowserlist.size()); }
    int getnoofavailablebrowsers() const { return static_cast<int>(favailablelist.size()); }
    int NoOfBrowsers() const { return getnoofbrowsers(); }
    int NoOfAvailableBrowsers() const { return getnoofavailablebrowsers(); }

    // The host object through which a pooled page talks; null for a foreign page.
    tmappagehost* hostof(QWebEnginePage* browser) const;
    // The view of a lent page: in its panel, or off screen while the panel is
    // not shown or the page has not started; null while idle or paused.
    QWebEngineView* viewof(QWebEnginePage* browser) const;

    std::function<void(tmapbrowserpool* sender)> fonbrowsercountchange;

    // Masks the key in a text bound for a log.
    QString maskkey(const QString& text) const;
    void browserConsoleMessage(const QString& message);
    void browserLoadError(const QString& errortext);

private:
    friend class tmappanelwatch;
    struct entry;
    // Puts a lent page's view where it belongs now.
    void place(entry& e);
    void setwaitingvisibility(entry& e);
    void writeerror(const QString& text);
    void loadinto(entry& e);
    void showin(entry& e, QWidget* panel);
    void park(entry& e);
    void closeentry(QWebEnginePage* browser);
    void countchanged();

    bool fstopping = false;
    atgooglemaperrorwrite ferrorproc;
    QPointer<QWidget> fholdcontrol;
    QHash<QWebEnginePage*, std::shared_ptr<entry>> fbrowserlist;
    QList<QWebEnginePage*> favailablelist;
    QString fgoogleAPIkey;
    QString fgooglemapfile;
    QByteArray fhtmlbytes;
    bool fisDeveloper = false;
};

// The one pool of the main window (null until it makes it).
extern tmapbrowserpool* mappool;

// What the map frame calls on its web map: tgmengine, or the frame's recording
// fake in its tests.
class agmenginebase
{
public:
    virtual ~agmenginebase() = default;

    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void reset() = 0;
    virtual void setpaused(bool value) = 0;
    virtual void setmaptypeid(std::uint8_t id) = 0;
    virtual void setassetlabelvisible(bool value) = 0;
    virtual void executefunc(const QString& script) = 0;
    virtual void setmapextents(double left, double top, double right, double bottom, int keeplevel) = 0;
    virtual void pantocenter(const afloatpoint& centre) = 0;
    virtual void getmapextents() = 0;
    // Lets the frame stop event handling before its own destruction.
    virtual void setstopping() = 0;

    QString fmapfolder;
    bool fstopping = false;
    bool factive = true;
    bool factivated = false;
    bool fpaused = false;
    bool geinitiated = false;
    bool geready = false;
    bool fdebug = false;
    bool fassetlabelvisible = true;
    bool fnewbrowser = true;
    afloatrect fextents;
    double frotation = 0;
    int fzoomlevel = 0;
    std::uint8_t fmaptypeid = 0;
    bool fstreetviewvisible = false;

    atnotifyevent fmapisready, fuseronmapchanging, fuseronmapchangecomplete, fmaploadfailed,
        fonstreetviewchange, fonmouseclick;
    atgooglemapextentchange fuseronextentchange;
    atgoogleposproc fonmousemove, foninfoclick, fmapclickproc;
    atgooglepreclick fpreonclick;
    atgooglefunctionresult fonmarkerclick, fpolygongeoresult, foninfomessage, fondirectionresult,
        fondirectionchange;
};

class tgmengine : public agmenginebase
{
public:
    tgmengine(QWidget* mappanel, atgooglemaperrorwrite errorproc, QObject* ownerframe, tmapbrowserpool* pool);
    ~tgmengine() override;
    tgmengine(const tgmengine&) = delete;
    tgmengine& operator=(const tgmengine&) = delete;

    void activate() override;
    void deactivate() override;
    void reset() override;
    void setpaused(bool value) override;
    void setmaptypeid(std::uint8_t id) override;
    void setassetlabelvisible(bool value) override;
    void executefunc(const QString& script) override;
    void ExecuteJavaScript(const QString& script);
    void setmapextents(double left, double top, double right, double bottom, int keeplevel) override;
    void pantocenter(const afloatpoint& centre) override;
    void getmapextents() override;
    void setstopping() override { fstopping = true; }

    // Handler of the page's messages; false when the name is none of the page's.
    bool browserProcessMessageReceived(const QString& name, const QVariantList& args);

    QWebEnginePage* GMBrowser() const;
    QWidget* MapPanel() const;
    QStringList delayedscripts() const { return fdelayedscripts; }
    QString engineid() const;

    void statuschange(int code);
    void feedbackproc(int code, const QString& text);
    void LatitudeLongitudeReport(double latitude, double longitude);

private:
    void writeerror(const QString& text);
    void trace(const QString& text) const;
    void bindbrowser(bool on);
    void flushscripts();

    QObject* fownerframe = nullptr;
    atgooglemaperrorwrite ferrorproc;
    QStringList fdelayedscripts;
    QStringList fpendingscripts; // handed over in one call at the end of the main thread's turn
    QPointer<QWebEnginePage> fGMbrowser;
    QPointer<QWidget> fmappanel;
    tmapbrowserpool* fbrowserpool = nullptr;
    std::unique_ptr<QObject> fcontext; // receiver of the page's messages and of queued hand-overs
};

// How the map frame makes its web map; the default is a tgmengine over mappool.
using agmenginefactory = std::function<std::unique_ptr<agmenginebase>(
    QWidget* mappanel, atgooglemaperrorwrite errorproc, QObject* ownerframe)>;
agmenginefactory& gmenginefactory();
