// The web map bridge: one map frame's view of the page in a borrowed browser.

#include "webmap/googlemapfunc.h"

#include "data/globals.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal_catalogue.h"
#include "platform/debuglog/debuglog.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaObject>
#include <QWebEnginePage>
#include <QWidget>

#include <stdexcept>

namespace {

// The shortest digits that read back as the same double, with a point as decimal sign whatever the
// system's locale: 52.25 gives 52.25. A decimal comma would split one script argument into two.
QString num(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

// Reads the first count arguments into out, which must have room for them; further arguments are
// ignored. On false, out may be partly filled: with a bad second argument out[0] is already
// written.
bool readnumbers(const QVariantList& args, int count, double* out)
{
    if (args.size() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = args[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// A script as a script string literal: a syntax error in one of a batch then
// stays inside its own eval.
QString jsstring(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    out += '"';
    for (const QChar c : text) {
        // Quotes and backslashes would end or alter the literal, and a raw line break is not
        // allowed inside one. U+2028 and U+2029 count as line breaks in older script engines, so
        // they are escaped too. The text a"b becomes "a\"b".
        switch (c.unicode()) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case 0x2028: out += "\\u2028"; break;
        case 0x2029: out += "\\u2029"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

QString nowtext(const char* format) { return QTime::currentTime().toString(QString::fromLatin1(format)); }

} // namespace

// Takes no page yet: activate borrows one from the pool, which may be null. fcontext is the
// receiver of the queued calls and of the page's messages. It dies with the engine, and Qt then
// drops what is still queued for it, so no lambda runs on a destroyed engine.
tgmengine::tgmengine(QWidget* mappanel, atgooglemaperrorwrite errorproc, QObject* ownerframe, tmapbrowserpool* pool)
    : fownerframe(ownerframe), ferrorproc(std::move(errorproc)), fcontext(std::make_unique<QObject>())
{
    try {
        fassetlabelvisible = true;
        fnewbrowser = true;
        factive = true;
        fpaused = false;
        geinitiated = false;
        geready = false;
        fmaptypeid = 0;
        fmappanel = mappanel;
        fbrowserpool = pool;
    } catch (const std::exception& e) {
        writeerror(QString("create Frame : ") + e.what());
    }
}

tgmengine::~tgmengine()
{
    // Set first: from here on statuschange, feedbackproc and the click and mouse reports return
    // without calling the owner.
    fstopping = true;
    fdelayedscripts.clear();
    trace("tgmengine.destroy");
    // An owner that never deactivated still holds a page: it goes back to the
    // pool, or it and its renderer would stay lent to nobody until exit. A page
    // the pool has closed meanwhile is gone and nothing is returned.
    deactivate();
    // Does nothing after a normal deactivate, which has cleared fGMbrowser. It matters when
    // deactivate was cut short by an exception and the page's messages are still connected here.
    bindbrowser(false);
}

QWebEnginePage* tgmengine::GMBrowser() const { return fGMbrowser.data(); }
QWidget* tgmengine::MapPanel() const { return fmappanel.data(); }

// A label for log lines: the low 32 bits of the object's address as eight hex digits. An engine at
// 0x7F1200ABCDEF is 00ABCDEF.
QString tgmengine::engineid() const
{
    return QString::number(reinterpret_cast<quintptr>(this) & 0xFFFFFFFFu, 16).toUpper().rightJustified(8, '0');
}

// Swallows whatever the callback throws, since it is called from catch blocks and on the way
// through the destructor, where a second exception must not get out.
void tgmengine::writeerror(const QString& text)
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc("tgmengine " + text);
    } catch (...) {
    }
}

void tgmengine::trace(const QString& text) const
{
    if (fdebug)
        vo::debuglog::message(text);
}

// Connects or disconnects the page's messages to this engine. Without a pool, a page, or a host
// known to the pool it does nothing.
void tgmengine::bindbrowser(bool on)
{
    if (!fbrowserpool || !fGMbrowser)
        return;
    tmappagehost* host = fbrowserpool->hostof(fGMbrowser);
    if (!host)
        return;
    // Disconnecting first keeps a repeated bind from delivering each message twice. Naming
    // fcontext as receiver limits this to the engine's own connection; the pool listens to the
    // same signal and must go on doing so.
    QObject::disconnect(host, nullptr, fcontext.get(), nullptr);
    if (on)
        QObject::connect(host, &tmappagehost::message, fcontext.get(),
                         [this](const QString& name, const QVariantList& args) { browserProcessMessageReceived(name, args); });
}

void tgmengine::activate()
{
    try {
        trace("tgmengine.activate");
        fdelayedscripts.clear();
        bool isnew = true;
        // The pool sets isnew to false when it lends a page that was already in use before, and to
        // true when it makes one.
        fGMbrowser = fbrowserpool ? fbrowserpool->RequestBrowser(fmappanel, isnew) : nullptr;
        fnewbrowser = isnew;
        if (fGMbrowser) {
            bindbrowser(true);
            if (!fnewbrowser) {
                trace("tgmengine.activate Not NEW BROWSER");
                // A reused page has been through its start, so both steps are replayed here. The
                // order counts: 1 sets geinitiated, which executefunc and getmapextents need, and
                // 2 sets geready and tells the owner. Messages were bound before this, so the
                // answers are heard.
                statuschange(1);
                statuschange(2);
                getmapextents();
            } else {
                // A page still loading: wait for its own status 1 and 2.
                geinitiated = false;
                geready = false;
            }
        }
        factivated = true;
    } catch (const std::exception& e) {
        factivated = false;
        writeerror(QString("tgmengine.activate : ") + e.what());
    }
}

// Gives the page back to the pool. A second call finds no page and returns, so the destructor may
// call it after the owner has.
void tgmengine::deactivate()
{
    try {
        if (!fGMbrowser)
            return;
        ExecuteJavaScript(QStringLiteral("resetallmapobjects()"));
        // The reset script must go now: the queued flush would run after fGMbrowser is cleared and
        // drop it. Scripts already pending go ahead of it in the same batch.
        flushscripts();
        // Must come before the return to the pool, or the messages of the page's next borrower
        // would reach this engine as well.
        bindbrowser(false);
        if (fbrowserpool)
            fbrowserpool->ReturnBrowser(fGMbrowser);
        fGMbrowser = nullptr;
    } catch (const std::exception& e) {
        writeerror(QString("tgmengine.deactivate : ") + e.what());
    }
}

void tgmengine::reset()
{
    try {
        // The page is about to load again, so both flags wait for its new status 1 and 2. Scripts
        // meant for the old content are dropped, while the message connection stays as it is.
        geinitiated = false;
        geready = false;
        fstreetviewvisible = false;
        fdelayedscripts.clear();
        fpendingscripts.clear();
        if (fbrowserpool && fGMbrowser)
            fbrowserpool->ResetBrowser(fGMbrowser);
        factivated = true;
    } catch (const std::exception& e) {
        writeerror(QString("tgmengine.reset; : ") + e.what());
    }
}

// Pausing takes the page out of its panel, but it remains lent to this engine and is not offered
// to others. Without a page only the flag changes.
void tgmengine::setpaused(bool value)
{
    try {
        if (value == fpaused)
            return;
        fpaused = value;
        if (!fbrowserpool || !fGMbrowser)
            return;
        if (value)
            fbrowserpool->PauseBrowser(fGMbrowser);
        else
            fbrowserpool->RestartBrowser(fGMbrowser, fmappanel);
    } catch (const std::exception& e) {
        writeerror(e.what());
    }
}

// The id is kept even when executefunc drops the script because status 1 has not come;
// statuschange sends a nonzero id at status 2.
void tgmengine::setmaptypeid(std::uint8_t id)
{
    try {
        if (id == fmaptypeid)
            return;
        fmaptypeid = id;
        executefunc("setthemaptypeid(" + QString::number(id) + ")");
    } catch (const std::exception& e) {
        writeerror(QString("setmaptypeid : ") + e.what());
    }
}

void tgmengine::setassetlabelvisible(bool value)
{
    try {
        if (value == fassetlabelvisible)
            return;
        fassetlabelvisible = value;
        // Before status 1 only the field changes; statuschange then sends the setting if it is
        // false.
        if (geinitiated)
            executefunc(QString("setassetlabelvisible(") + (value ? "true" : "false") + ")");
    } catch (const std::exception& e) {
        writeerror(QString("tgmengine.setassetlabelvisible : ") + e.what());
    }
}

// Has three outcomes: before status 1 the script is dropped, between 1 and 2 it is held in
// fdelayedscripts, and after 2 it goes to the page. ExecuteJavaScript itself asks only for a page,
// not for these states.
void tgmengine::executefunc(const QString& script)
{
    try {
        if (!geinitiated)
            return;
        if (geready) {
            trace("executefunc " + script);
            ExecuteJavaScript(script);
        } else {
            fdelayedscripts.append(script);
        }
    } catch (const std::exception& e) {
        writeerror(QString("executefunc : ") + e.what());
    }
}

void tgmengine::ExecuteJavaScript(const QString& script)
{
    try {
        trace("ExecuteJavaScript " + script);
        if (!fGMbrowser)
            return;
        // Every call costs the page a turn of its own: the scripts of one turn
        // of the main thread go as one, each in its own try so that a failing
        // one stops none of the others.
        fpendingscripts.append(script);
        // The first script of a batch queues the flush and later ones join it: three calls in one
        // turn give one flush with three scripts. This relies on flushscripts emptying the list;
        // were it left filled, no new flush would be queued.
        if (fpendingscripts.size() == 1)
            QMetaObject::invokeMethod(fcontext.get(), [this] { flushscripts(); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        writeerror(QString("ExecuteJavaScript : ") + e.what());
    }
}

// Sends the pending scripts in the order they were added. A flush that finds the list empty, as
// after deactivate or reset, does nothing.
void tgmengine::flushscripts()
{
    if (fpendingscripts.isEmpty())
        return;
    QString all;
    // A lone script needs no wrapping, as there is no other for it to stop.
    if (fpendingscripts.size() == 1) {
        all = fpendingscripts.first();
    } else {
        // Calling eval through (0, eval) runs the text in the page's global scope, so that
        // functions and variables it declares remain there for later scripts.
        for (const QString& s : fpendingscripts)
            all += "try { (0, eval)(" + jsstring(s) + "); } catch (e) { console.error(String(e)); }\n";
    }
    // Cleared even when there is no page: such scripts are dropped, not kept for the next one.
    fpendingscripts.clear();
    if (fGMbrowser)
        fGMbrowser->runJavaScript(all);
}

void tgmengine::setmapextents(double left, double top, double right, double bottom, int keeplevel)
{
    try {
        const afloatrect r = createblockrect(afloatpoint{left, top}, afloatpoint{right, bottom});
        const afloatpoint c = CalcRectCentroid(r);
        // Needs status 1 but not 2, since it bypasses executefunc. Before status 1 the call is
        // lost, not held. The centre follows the four edges in the argument list.
        if (geinitiated)
            ExecuteJavaScript("setmapbounds(" + num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom)
                              + "," + num(c.x) + "," + num(c.y) + "," + QString::number(keeplevel) + ")");
    } catch (const std::exception& e) {
        writeerror(QString("setmapextents : ") + e.what());
    }
}

void tgmengine::pantocenter(const afloatpoint& centre)
{
    try {
        // x goes before y, so a centre with x 4.5 and y 52.25 is sent as pantocenter(4.5,52.25).
        if (geinitiated)
            ExecuteJavaScript("pantocenter(" + num(centre.x) + "," + num(centre.y) + ")");
    } catch (const std::exception& e) {
        writeerror(QString("pantocenter : ") + e.what());
    }
}

// Returns nothing: the extents come later in a message of their own, and until then fextents keeps
// its former value.
void tgmengine::getmapextents()
{
    try {
        if (geinitiated)
            ExecuteJavaScript(QStringLiteral("getextents()"));
    } catch (const std::exception& e) {
        writeerror(QString("getmapextents : ") + e.what());
    }
}

// Takes the page's messages, with names matched in any letter case. Plain values are stored at
// once, while work that can call the owner is queued. So extents followed by status 20 are in
// fextents before the owner's callback gets them. Returns false for an unknown name or an
// exception.
bool tgmengine::browserProcessMessageReceived(const QString& name, const QVariantList& args)
{
    try {
        const QString n = name.toLower();
        // Logs and returns true: the message was known, only its arguments were not usable.
        auto bad = [&] {
            vo::debuglog::error("[" + engineid() + "] Chromium1ProcessMessageReceived : bad arguments (" + name + ")");
            return true;
        };
        // Queued so that the owner's code runs after this handler has returned, and tied to
        // fcontext so that it cannot outlive the engine.
        auto later = [this](auto fn) { QMetaObject::invokeMethod(fcontext.get(), fn, Qt::QueuedConnection); };
        // Four is the largest count asked of readnumbers below, by extents; a message with more
        // numbers needs a larger array.
        double v[4];
        if (n == "initializationcomplete" || n == "streamingcomplete") {
            geinitiated = true;
        } else if (n == "reportlatitudelongitude") {
            if (!readnumbers(args, 2, v))
                return bad();
            vo::debuglog::message("[" + engineid() + "] ** ReportLatitudeLongitude = " + QString::number(v[1], 'f', 5)
                                  + "," + QString::number(v[0], 'f', 5));
            // This message brings latitude first, while mousepos below brings longitude first.
            const double lat = v[0], lng = v[1];
            later([this, lat, lng] { LatitudeLongitudeReport(lat, lng); });
        } else if (n == "geocoderesult") {
            if (!readnumbers(args, 3, v))
                return bad();
        } else if (n == "statuschange") {
            if (!readnumbers(args, 1, v))
                return bad();
            const int code = static_cast<int>(v[0]);
            later([this, code] { statuschange(code); });
        } else if (n == "feedback") {
            // Only the code must be a number. The text is not converted, so its presence is
            // checked apart.
            if (!readnumbers(args, 1, v) || args.size() < 2)
                return bad();
            const int code = static_cast<int>(v[0]);
            const QString text = args[1].toString();
            later([this, code, text] { feedbackproc(code, text); });
        } else if (n == "extents") {
            if (!readnumbers(args, 4, v))
                return bad();
            fextents = setfloatrect(v[0], v[1], v[2], v[3]);
        } else if (n == "rotation") {
            if (!readnumbers(args, 1, v))
                return bad();
            frotation = v[0];
        } else if (n == "zoomlevel") {
            if (!readnumbers(args, 1, v))
                return bad();
            fzoomlevel = static_cast<int>(v[0]);
        } else if (n == "mousepos") {
            if (!readnumbers(args, 2, v))
                return bad();
            const double lng = v[0], lat = v[1];
            later([this, lng, lat] {
                // The lambda runs when the outer try has long been left, so it needs its own. The
                // other queued calls go to methods that catch for themselves.
                try {
                    if (!fstopping && fonmousemove)
                        fonmousemove(fownerframe, lng, lat);
                } catch (const std::exception& e) {
                    writeerror(QString("mousemovepos : ") + e.what());
                }
            });
        } else {
            vo::debuglog::error("[" + engineid() + "] Chromium1ProcessMessageReceived : Unknown Message (" + name + ")");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        writeerror(QString("tgmengine.browserProcessMessageReceived : ") + e.what());
        return false;
    }
}

// Offers a click to the owner in turn: the info click when Ctrl alone is held, then fpreonclick,
// which ends the matter by returning true, then the map click. Ctrl with Shift or Alt counts as a
// plain click, and so does Ctrl when no info handler is set. The callbacks take longitude first,
// the reverse of the parameters here.
void tgmengine::LatitudeLongitudeReport(double latitude, double longitude)
{
    try {
        if (fstopping)
            return;
        // The keys are read when this queued call runs, not when the page sent the click.
        const Qt::KeyboardModifiers keys = getkeyboardshiftstate();
        const bool ctrlonly = (keys & Qt::ControlModifier) && !(keys & (Qt::ShiftModifier | Qt::AltModifier));
        if (ctrlonly && foninfoclick) {
            foninfoclick(fownerframe, longitude, latitude);
            return;
        }
        if (fpreonclick && fpreonclick(fownerframe, longitude, latitude))
            return;
        if (fmapclickproc)
            fmapclickproc(fownerframe, longitude, latitude);
    } catch (const std::exception& e) {
        writeerror(QString("LatitudeLongitudeReport : ") + e.what());
    }
}

// Moves the engine through its states: 1 sets geinitiated, 2 sets geready, 99 takes both back.
// Called through the queue for a page's message and directly by activate for a reused page. Codes
// without a case are ignored.
void tgmengine::statuschange(int code)
{
    if (fstopping)
        return;
    try {
        switch (code) {
        case 1:
            geinitiated = true;
            trace("Status Change 1 geinitiated=true");
            // On a new page geready is still false, so this script is held and goes out at status
            // 2.
            if (!fassetlabelvisible)
                executefunc(QStringLiteral("setassetlabelvisible(false)"));
            // Not for a reused page, for which activate has set fnewbrowser to false.
            if (fnewbrowser && GoogleBilling) {
                trace("statuschange 1 - Add to Google Billing");
                GoogleBilling->add(gbtmap);
            }
            break;
        case 2: {
            // Must be set before the executefunc below, which would otherwise hold its script
            // instead of sending it.
            geready = true;
            trace("Status Change 2 Ready=true");
            if (fmaptypeid != 0)
                executefunc("setthemaptypeid(" + QString::number(fmaptypeid) + ")");
            // Emptied before sending, so that a second status 2 does not send the same scripts
            // again. They go after the map type, in the order they were held.
            const QStringList held = fdelayedscripts;
            fdelayedscripts.clear();
            try {
                for (const QString& s : held)
                    ExecuteJavaScript(s);
            } catch (const std::exception& e) {
                writeerror(QString("statuschange executedelayedscripts : ") + e.what());
            }
            // Comes last, so scripts the owner sends from here follow the held ones.
            if (fmapisready)
                fmapisready(fownerframe);
            break;
        }
        case 3:
            trace("Status Change 3 map display is changing");
            if (fuseronmapchanging)
                fuseronmapchanging(fownerframe);
            break;
        case 4:
            trace("Status Change 4 map display has completed");
            if (fuseronmapchangecomplete)
                fuseronmapchangecomplete(fownerframe);
            break;
        case 9:
        case 10:
            fstreetviewvisible = code == 9;
            trace(code == 9 ? "Status Change 9 StreetView Visible" : "Status Change 10 StreetView NOT Visible");
            if (fonstreetviewchange)
                fonstreetviewchange(fownerframe);
            break;
        case 20:
            trace(nowtext("mm:ss.zzz") + " tgmengine.statuschange : " + QString::number(code) + " Extents Changed");
            if (fuseronextentchange)
                fuseronextentchange(fownerframe, fextents);
            break;
        case 99:
            // Until a new status 1, executefunc drops its scripts. The page itself is not
            // returned, so reset can load it again.
            geinitiated = false;
            geready = false;
            factivated = false;
            trace("Status Change 99 Load Failed");
            if (fmaploadfailed)
                fmaploadfailed(fownerframe);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        writeerror(QString("statuschange : ") + e.what());
    }
}

// Hands the page's coded reports to the owner's callbacks; codes without a case are only traced.
void tgmengine::feedbackproc(int code, const QString& text)
{
    if (fstopping)
        return;
    try {
        trace(nowtext("hh:mm:ss.zzz") + " GM Feedback : " + QString::number(code) + ", " + text);
        switch (code) {
        case 1:
            trace(" GM Debug Feedback : " + text);
            break;
        case 11:
            if (fpolygongeoresult)
                fpolygongeoresult(text);
            break;
        case 12: {
            const QString t = text.toLower();
            // The page has already changed its type, so the field is set directly: setmaptypeid
            // would send the change back to it. A name not listed gives 0.
            fmaptypeid = t == "hybrid" ? 1 : t == "satellite" ? 2 : t == "terrain" ? 3 : 0;
            break;
        }
        case 33:
            trace(" GM Feedback : Mouse Click");
            // The pointer is null if the engine was deactivated while this call was queued.
            if (fonmouseclick)
                fonmouseclick(fGMbrowser.data());
            break;
        case 34:
        case 35:
        case 36:
        case 37:
            // The four codes share one callback, so the code travels with the text: ct holds the
            // code, such as 34, and fb the text.
            if (fonmarkerclick)
                fonmarkerclick(addxmltag(addxmltag(QString(), "ct", QString::number(code)), "fb", text));
            break;
        case 44:
            if (foninfomessage)
                foninfomessage(text);
            break;
        case 100:
            trace("Route Result");
            if (fondirectionresult)
                fondirectionresult(text);
            break;
        case 101:
            trace("Route Change");
            if (fondirectionchange)
                fondirectionchange(text);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        writeerror(QString("feedbackproc : ") + e.what());
    }
}

// One factory for the program, made on the first call and returned by reference, so that a caller
// can put another in its place. mappool is read each time an engine is made: one made while it is
// null has no pool and never gets a page.
agmenginefactory& gmenginefactory()
{
    static agmenginefactory factory = [](QWidget* panel, atgooglemaperrorwrite errorproc, QObject* owner) {
        return std::unique_ptr<agmenginebase>(new tgmengine(panel, std::move(errorproc), owner, mappool));
    };
    return factory;
}
