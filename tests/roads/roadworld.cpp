/*
 * Runs the whole client program against a demonstration hub in the test's own process and drives
 * it with synthetic mouse and key events. SetUp starts the map service and the hub, makes the map
 * set and writes the client settings; runprogram then logs on through the real dialog and calls
 * the test's body as the message loop. Steps that must happen inside a menu's or dialog's own loop
 * are armed beforehand on a polling timer, and a shared flag tells when they have finished. The
 * hub's ports are kept in the shared settings, so a stopped hub can come back where the client
 * expects it.
 */
#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "history/mapmovementfrm.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "client/clientlibraries.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_link.h"
#include "comms/commsobject_request.h"
#include "admin/siteadminfunc.h"
#include "support/hubsession.h"
#include "demohub/mapwebservice.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_measure.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "shell/logonfrm.h"
#include "shell/mainfrm.h"
#include "shell/velmora.h"
#include "support/qtwait.h"
#include "video/engine/videosurface.h"
#include "video/viewing/videofrme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace roads {

// Polls find every 10 ms from a timer owned by the application, so it ticks in whichever event
// loop is running, a modal one included. The flag turns true only after act has returned; while
// find gives null it stays false and the polling goes on.
tstepdone whenshown(std::function<QWidget*()> find, std::function<void(QWidget*)> act)
{
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    auto running = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, done, running, find, act] {
        if (*running)
            return;
        QWidget* w = find();
        if (!w)
            return;
        *running = true;
        // The stop comes before act because act may run an event loop of its own, in which the
        // timer would otherwise go on ticking.
        timer->stop();
        act(w);
        *done = true;
        // Deleted later, not here: this code runs inside the timer's own signal.
        timer->deleteLater();
    });
    timer->start();
    return done;
}

// Every ampersand goes, not just the accelerator's: "&Trips" gives "Trips", and "A && B" gives "A
// B" with both inner spaces kept, since only the ends are trimmed.
QString plain(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char('&'));
    return t.trimmed();
}

namespace {

// The first visible match in menu order wins. A disabled action is returned too, so that clickpath
// can report it as disabled and not as absent.
QAction* actionnamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->isVisible() && plain(a->text()) == text)
            return a;
    return nullptr;
}

// Clicks the items of path from menu on, opening each submenu as the mouse does.
void clickpath(QMenu* menu, QStringList path, Qt::KeyboardModifiers modifiers)
{
    // With the path "A", "B" the first pass takes "A", opens its submenu and makes that the
    // current menu; the second takes "B" and clicks it. A path that ends on a submenu leaves it
    // open with nothing clicked.
    while (menu && !path.isEmpty()) {
        QAction* a = actionnamed(menu, path.takeFirst());
        if (!a) {
            ADD_FAILURE() << "no menu item " << path.join(" > ").toStdString();
            menu->close();
            return;
        }
        // An expectation, not an assertion: the failure is recorded and the click still follows,
        // so the menu's loop is not left waiting.
        EXPECT_TRUE(a->isEnabled()) << plain(a->text()).toStdString() << " is disabled";
        const QPoint at = menu->actionGeometry(a).center();
        if (QMenu* sub = a->menu()) {
            QTest::mouseMove(menu, at);
            menu->setActiveAction(a);
            // The next pass clicks at positions inside the submenu, so it must be on the screen
            // first.
            if (!QTest::qWaitFor([sub] { return sub->isVisible(); }, vo_waitlimit(5000))) {
                ADD_FAILURE() << "the submenu " << plain(a->text()).toStdString() << " did not open";
                menu->close();
                return;
            }
            menu = sub;
            continue;
        }
        // The action runs within this click. If it opens a modal dialog, the call returns only
        // when that dialog has closed, and the flag of choosemenu stays false until then.
        QTest::mouseClick(menu, Qt::LeftButton, modifiers, at);
        return;
    }
}

} // namespace

tstepdone choosemenu(const QStringList& path, Qt::KeyboardModifiers modifiers)
{
    // Only a popup that holds the first item of the path is accepted, so some other popup open at
    // that moment is waited out. This check also makes the cast to QMenu below sound.
    return whenshown(
        [first = path.value(0)]() -> QWidget* {
            // The cast gives null both when no popup is open and when the popup is not a menu,
            // such as a combo box's list.
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return m && m->isVisible() && actionnamed(m, first) ? m : nullptr;
        },
        [path, modifiers](QWidget* w) { clickpath(static_cast<QMenu*>(w), path, modifiers); });
}

namespace {

// The deepest visible widget under pos of w, and pos in its coordinates.
QWidget* under(QWidget* w, QPoint& pos)
{
    // The point (-1, -1) is the mark for "no position given" and stands for the centre.
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    QWidget* child = w->childAt(pos);
    if (!child)
        return w;
    // The caller's point is rewritten along with the target: for a child at (10, 5), the point
    // (30, 20) of w becomes (20, 15). The old point must not be used with the new widget.
    pos = child->mapFrom(w, pos);
    return child;
}

} // namespace

void click(QWidget* w, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = under(w, pos);
    QTest::mouseClick(target, Qt::LeftButton, modifiers, pos);
}

void doubleclick(QWidget* w, QPoint pos)
{
    QWidget* target = under(w, pos);
    QTest::mouseDClick(target, Qt::LeftButton, {}, pos);
}

void presseddoubleclick(QWidget* w, QPoint pos)
{
    // The target is looked up once, so all the events go to the same widget even if the first
    // click changes what lies under the point.
    QWidget* target = under(w, pos);
    QTest::mouseClick(target, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(target, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(target, Qt::LeftButton, {}, pos);
}

void rightclick(QWidget* w, QPoint pos)
{
    QWidget* target = under(w, pos);
    QTest::mouseClick(target, Qt::RightButton, {}, pos);
    // QTest hands its mouse events straight to the widget, past the window code that would turn a
    // right click into a context menu event, so that event is sent by hand. A handler that runs
    // its menu modally keeps this call from returning until the menu closes, so choosemenu has to
    // be armed first.
    QContextMenuEvent e(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &e);
}

void hover(QWidget* w, QPoint pos)
{
    // Unlike the clicks, no child is looked up here: the window finds the widget under the pointer
    // itself.
    if (pos == QPoint(-1, -1))
        pos = w->rect().center();
    // Through the window: the window system's move, from which the widgets
    // under the pointer get their leave and enter events.
    QWindow* window = w->window()->windowHandle();
    // A widget has no window handle until its native window has been created.
    if (!window) {
        ADD_FAILURE() << "the pointer cannot reach a widget without a window";
        return;
    }
    // The point goes from the widget's coordinates to the screen's and from there to the window's,
    // which is what the window's move event carries.
    QTest::mouseMove(window, window->mapFromGlobal(w->mapToGlobal(pos)));
}

QWidget* button(QWidget* root, const QString& text)
{
    if (!root)
        return nullptr;
    // The search goes through all levels below root. The button's text is compared without its
    // ampersands, the tool tip exactly as it stands.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && (plain(b->text()) == text || b->toolTip() == text))
            return b;
    return nullptr;
}

bool differ(const QImage& a, const QImage& b)
{
    // Both pictures are brought to one format so that a mere difference in storage does not count.
    // The size test comes first and spares the conversion when it already decides.
    return a.size() != b.size() || a.convertToFormat(QImage::Format_RGB32) != b.convertToFormat(QImage::Format_RGB32);
}

std::uint64_t delivered(const Tvideoframe* panel)
{
    // A null panel counts as zero pictures, which picturemoves relies on when the panel is
    // destroyed while it waits.
    return panel && panel->videodisplaypanel ? panel->videodisplaypanel->picturecount() : 0;
}

bool stillshown(const Tvideoframe* panel)
{
    // The panel itself must not be null here. A visible label without a picture does not count as
    // a still.
    const QLabel* still = panel->backgroundimage;
    return still && still->isVisible() && !still->pixmap().isNull();
}

bool picturemoves(Tvideoframe* panel, std::string* why, int frames)
{
    // The waits below run the event loop, in which the panel may be destroyed; the guarded pointer
    // then turns null. That ends the wait at once, and nextframe reports failure instead of
    // touching a dead panel.
    QPointer<Tvideoframe> alive = panel;
    const auto nextframe = [&] {
        // The count is taken anew at each call, so only a picture delivered after this moment
        // satisfies the wait.
        const std::uint64_t seen = delivered(alive);
        // A frame delivered, then painted.
        const bool came = QTest::qWaitFor([&] { return !alive || delivered(alive) > seen; }, vo_waitlimit(20000));
        QTest::qWait(0);
        return came && alive;
    };
    if (!nextframe()) {
        *why = "no frame was delivered";
        return false;
    }
    const QImage first = alive->videodisplaypanel->grab().toImage();
    // Every grab is compared with the first one, not with the one before, so slow changes add up.
    // With frames at 60, up to 61 deliveries are awaited: one for the first grab and 60 here.
    for (int i = 0; i < frames; ++i) {
        if (!nextframe()) {
            *why = "the frames stopped after " + std::to_string(i);
            return false;
        }
        if (differ(first, alive->videodisplaypanel->grab().toImage()))
            return true;
    }
    *why = "the picture shown stayed the same over " + std::to_string(frames) + " delivered frames" +
           (stillshown(alive) ? " (the still picture shows)" : "");
    return false;
}

namespace {

// The folders of this process's roads. The web engine keeps one profile for the
// whole process, with its cache in the first road's folder, and writes the
// cache's index there again when the process ends, after every road has
// removed its folder: they are removed once more after the program's
// application object is gone.
QStringList& roadfolders()
{
    // Allocated and never freed, so the list still exists when the exit handler reads it; a plain
    // static object could be destroyed before that.
    static auto* folders = new QStringList;
    return *folders;
}

void removeroadfolders()
{
    // A folder that is already gone does no harm: removeRecursively accepts a missing directory.
    for (const QString& folder : std::as_const(roadfolders()))
        QDir(folder).removeRecursively();
}

} // namespace

troad::troad() = default;
troad::~troad() = default;

// The order matters: the roots are set before any path is asked for, and the client settings come
// last because they need the map service's host, its authority file and the hub's port. An
// assertion that fails here keeps the test body from running, while TearDown still runs.
void troad::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // Every step of a road waits on the whole program, its hub and the web
    // engine's processes at once: a slow or loaded machine (a two-core CI
    // runner, several roads side by side) delays all of them, and a wait's
    // limit only ends a hang, so the roads give their waits four times theirs.
    vo_waitscale() = 4;
    // The static makes the registration happen once for the process, however many roads run;
    // atexit returns 0 on success.
    static const bool cleaned = std::atexit(removeroadfolders) == 0;
    EXPECT_TRUE(cleaned);
    roadfolders() << dir.path();
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    // VO_ROADS_LOG=1: the program's debug log on stderr, to see a road's way.
    vo::debuglog::setEnabled(true);
    if (qEnvironmentVariableIsSet("VO_ROADS_LOG"))
        vo::debuglog::setStderr(true);
    // The program asks the window system which keys are held (Ctrl with a menu
    // click); the roads' key and mouse events are not the window system's keys,
    // so the keys held are those the last event carried, as offscreen answers.
    setkeyboardshiftstatesource([] { return QGuiApplication::keyboardModifiers(); });
    // Registration is done once per process, while SetUp runs again for each road.
    static bool registered = false;
    if (!registered) {
        registerclientlibraries();
        registered = true;
    }
    settings.vehicles = 6;
    settings.positionintervalms = 250;
    settings.siteadminstore = dir.filePath(QStringLiteral("demohub-siteadmin.db"));
    clientini = vo::paths::configDir() + QStringLiteral("/Vidadev Oruz.ini");
    vo::paths::ensureDir(vo::paths::configDir());
    mapservice = std::make_unique<tmapwebservice>();
    QString error;
    ASSERT_TRUE(mapservice->start(settings.address, &error)) << error.toStdString();
    authority = dir.filePath(QStringLiteral("mapservice-authority.pem"));
    ASSERT_TRUE(mapservice->writeauthority(authority));
    starthub();
    // starthub returns nothing and leaves the pointer null on failure, so success is checked here
    // before the hub is used.
    ASSERT_TRUE(hub);
    // The demonstration map set, dated as the hub announces it, as the run
    // command makes it.
    const QString maps = vo::paths::dataDir() + QStringLiteral("/Maps/") + settings.mapfolder;
    vo::paths::ensureDir(maps);
    QProcess maker;
    maker.start(QStringLiteral(VO_MAKEMAPSET_PATH), {maps, QString::number(hub->settings().mapdate)});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    writeclientsettings(QStringLiteral("demo"));
}

void troad::TearDown()
{
    // Undoes SetUp in reverse. It also runs after a SetUp that stopped halfway, when either
    // pointer may still be null, and resetting a null pointer does nothing.
    hub.reset();
    mapservice.reset();
    setkeyboardshiftstatesource(nullptr);
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}

void troad::starthub()
{
    // The assignment destroys any earlier hub before the new one is started below, so the two do
    // not compete for the port.
    hub = std::make_unique<tdemohub>(settings);
    QString error;
    if (!hub->start(&error)) {
        hub.reset();
        ADD_FAILURE() << "the hub did not start: " << error.toStdString();
        return;
    }
    // A restart comes back on the same port, as the service's hub would.
    settings.port = hub->port();
    // Both ports are written back: a port of 0 in the settings is replaced by the one the hub
    // really got, and the next start asks for that one.
    settings.videoport = hub->videoport();
}

void troad::stophub()
{
    // The settings keep the ports, so a later starthub returns to them.
    hub.reset();
}

void troad::writeclientsettings(const QString& user)
{
    // The user is set in a copy, so the shared settings from which the hub is restarted stay as
    // they are.
    tdemosettings s = settings;
    s.clientuser = user;
    QString error;
    // The leading colons reach the free function, which this method of the same name hides. A
    // failed assertion leaves only this method, not its caller.
    ASSERT_TRUE(::writeclientsettings(clientini, s, settings.port, &error, mapservice->host(), authority))
        << error.toStdString();
}

tstepdone troad::logonwhenshown(const QString& user, const QString& password, bool enter)
{
    return whenshown([]() -> QWidget* { return shownwindow<Tlogonform>(); },
                     [user, password, enter](QWidget* w) {
                         auto* form = static_cast<Tlogonform*>(w);
                         // The name may already stand in the box from the client settings; it is
                         // typed only when it differs, over the selected old text.
                         if (form->usernamebox->currentText() != user) {
                             form->usernamebox->setFocus();
                             form->usernamebox->lineEdit()->selectAll();
                             QTest::keyClicks(form->usernamebox, user);
                         }
                         form->passwordbox->setFocus();
                         form->passwordbox->selectAll();
                         QTest::keyClicks(form->passwordbox, password);
                         if (enter)
                             QTest::keyClick(form->passwordbox, Qt::Key_Return);
                         else
                             QTest::mouseClick(form->logonbtn, Qt::LeftButton);
                     });
}

void troad::runprogram(const QString& user, const std::function<void()>& road)
{
    writeclientsettings(user);
    // Two users have passwords of their own; any other name gets the demo password.
    const QString password = user == QLatin1String("supervisor") ? settings.supervisorpassword
                             : user == QLatin1String("orgadmin") ? settings.orgadminpassword
                                                                 : settings.demopassword;
    amainblockoptions mb;
    mb.programversion = QStringLiteral("1.0.0");
    bool ran = false;
    mb.firstlogon = [&](QWidget* owner) {
        // The links' waits of the program's own engine, shortened as the
        // engine lets its owner set them, so a lost hub is found again soon.
        for (auto* link : {commsengine->commandconnection(), commsengine->dataconnection()}) {
            link->idlewait = 200;
            link->retrywait = 50;
            link->resetwaittime = 100;
        }
        // Armed before the dialog is run, because runlogondialog returns only when the dialog is
        // done.
        const tstepdone done = logonwhenshown(user, password);
        const bool ok = runlogondialog(owner);
        EXPECT_TRUE(*done);
        return ok;
    };
    mb.runloop = [&] {
        ran = true;
        road();
        // What the road left open ends as the log-off cycle ends it.
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            QTest::qWait(0);
        }
    };
    EXPECT_EQ(runmainblock(mb), 0);
    // Caught separately, since a return value of 0 alone would not show that the road's checks
    // were ever run.
    EXPECT_TRUE(ran) << "the program never logged on";
}

bool troad::administratorlogsoff(std::uint32_t userid, std::string* why)
{
    // Declared before the engine, so they outlive its delivery thread.
    std::mutex lock;
    QStringList replies;
    std::unique_ptr<TClientCommsEngine> admin =
        startdemologon(settings.port, QStringLiteral("supervisor"), settings.supervisorpassword);
    if (!admin) {
        *why = "the administrator's engine did not start";
        return false;
    }
    // A refused log-on ends the wait too, so it fails at once and not after the full limit; the
    // second test then tells the two outcomes apart.
    if (!QTest::qWaitFor([&] { return admin->CommsActive() || admin->LogonStatus() == cclosdenied; }, vo_waitlimit(20000)) ||
        !admin->CommsActive()) {
        *why = "the administrator could not log on";
        return false;
    }
    zqClientRequestObject* request = admin->addRequestObject(
        QStringLiteral("ROADADMIN"),
        [&](const QString& t) {
            std::lock_guard g(lock);
            replies << t;
        },
        {}, {});
    bool confirmed = false;
    // The replies arrive on the engine's delivery thread, so they are read under the same lock
    // that guards their writing. A reply that starts with "04" counts as the confirmation.
    if (request && request->sendmessage(logoffrequest(userid, QString(), QString()), true, 20000, true, 0))
        confirmed = QTest::qWaitFor([&] {
            std::lock_guard g(lock);
            return std::any_of(replies.cbegin(), replies.cend(), [](const QString& t) { return t.startsWith(QLatin1String("04")); });
        }, vo_waitlimit(20000));
    // Removed whether or not the confirmation came, because its callback refers to this function's
    // locals.
    if (request)
        admin->removeRequestObject(QStringLiteral("ROADADMIN"));
    if (!confirmed) {
        std::lock_guard g(lock);
        *why = "the hub did not confirm the log-off: " + replies.join(QStringLiteral(" | ")).toStdString();
    }
    return confirmed;
}

QString troad::faultlog()
{
    QString text;
    QDirIterator it(vo::paths::stateDir(), {QStringLiteral("EXE_Errors_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    // Files that cannot be opened are skipped, so an empty result means that nothing could be
    // read, not necessarily that nothing was written.
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

Tassetlistframe* troad::assetlist(bool expected)
{
    Tassetlistframe* list = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            // Both the main form and the list are looked up afresh at each try, since either may
            // appear only while waiting.
            list = mainform ? findshown<Tassetlistframe>(mainform) : nullptr;
            return list && list->firstdataloaded;
        },
        vo_waitlimit(30000));
    if (expected) {
        EXPECT_TRUE(found) << "the asset list never loaded; fault log: " << faultlog().toStdString();
    }
    return found ? list : nullptr;
}

Tassetdisplayframe* troad::tile(const QString& name)
{
    Tassetlistframe* list = assetlist();
    if (!list)
        return nullptr;
    for (int i = 0; i < list->flistcontrol->itemcount(); ++i) {
        // Items whose control is of another type give null and are passed over.
        auto* t = qobject_cast<Tassetdisplayframe*>(list->flistcontrol->item(i)->control());
        if (t && t->assetname->text() == name)
            return t;
    }
    ADD_FAILURE() << "no tile " << name.toStdString();
    return nullptr;
}

void troad::opentripview(Tassetdisplayframe* t, const std::function<bool(Ttripsummarydisplayframe*)>& which,
                         Tmapmovementframe*& movements)
{
    // Cleared first, so a caller sees null if this method stops before the panel is found.
    movements = nullptr;
    ASSERT_TRUE(t);
    // Armed before the right click, whose menu may run its own loop and hold up the lines after
    // it.
    const tstepdone chosen = choosemenu({QStringLiteral("Trips")});
    rightclick(t->assetname);
    VO_TRY_VERIFY(*chosen);
    VO_TRY_VERIFY_WITH_TIMEOUT((movements = findanywhere<Tmapmovementframe>()) != nullptr, 20000);
    VO_TRY_VERIFY_WITH_TIMEOUT(!movements->rows().isEmpty(), 30000);
    Ttripsummarydisplayframe* trip = nullptr;
    // The first start-of-trip row that which accepts is kept; once it is set, the remaining rows
    // are not offered to which.
    for (Ttripsummarydisplayframe* r : movements->rows())
        if (!trip && r->MovementType() == motstarttrip && which(r))
            trip = r;
    ASSERT_TRUE(trip) << "no such trip row";
    // The point is 40 pixels in from the left at half the row's height: (40, 15) in a row 30 high.
    doubleclick(trip, QPoint(40, trip->height() / 2));
    VO_TRY_VERIFY(movements->tripdisplayframe && movements->tripdisplayframe->isVisible());
}

} // namespace roads

#include <cxxabi.h>
#include <typeinfo>

namespace roads {

QString typenameof(QWidget* w)
{
    int status = 0;
    // The type is taken from the object at run time, so w must not be null. The demangled name is
    // allocated with malloc and has to be freed here; if demangling fails, the raw name is used,
    // and freeing null does nothing.
    char* name = abi::__cxa_demangle(typeid(*w).name(), nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && name ? name : typeid(*w).name());
    std::free(name);
    return out;
}

void dumptree(QWidget* root, int depth)
{
    if (!root)
        return;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(root))
        text = b->text() + QStringLiteral(" tip=") + b->toolTip();
    else if (auto* l = qobject_cast<QLabel*>(root))
        text = l->text().left(80);
    else
        text = root->windowTitle();
    // Each level is indented by two spaces, so depth 3 starts after six. Hidden widgets are listed
    // as well and marked as such.
    qInfo().noquote() << QString(depth * 2, QLatin1Char(' ')) + typenameof(root)
                      << root->objectName() << text << (root->isVisible() ? "shown" : "hidden") << root->geometry();
    // Only direct children are visited here and the recursion does the rest; layouts, timers and
    // other objects that are not widgets are skipped.
    for (QObject* c : root->children())
        if (auto* w = qobject_cast<QWidget*>(c))
            dumptree(w, depth + 1);
}

} // namespace roads
