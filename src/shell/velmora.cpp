/*
 * Takes the program from its single-instance lock to the last flush of the fault log. The main
 * block resets the global state flags, builds the options, starts the communications engine and
 * runs the log-on; a failed log-on ends the process there, a successful one leads to the
 * application form and the message loop. Engine, forms and flags are globals that other units use
 * too, so the teardown order matters: the application form goes before the engine, and the fault
 * log is flushed last. A termination request closes the open window, or quits the loop if there is
 * none.
 */
#include "shell/velmora.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/datasystem_glyphs.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/versioninfo.h"
#include "shell/appfrm.h"
#include "shell/logonfrm.h"
#include "shell/mainfrm.h"
#include "shell/shellpanels.h"
#include "webmap/uCEFLoader.h"

#include <QApplication>
#include <QLockFile>

#include <arpa/inet.h>

#include <clocale>
#include <stdexcept>

std::unique_ptr<QLockFile> acquiresingleinstance()
{
    const QString folder = vo::paths::runtimeDir();
    vo::paths::ensureDir(folder);
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/VELMORA2002A"));
    // Never stale by age: only a lock whose process is gone is freed.
    lock->setStaleLockTime(0);
    // A wait of 0 makes a second start give up at once instead of blocking until the first
    // instance ends.
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError)
        vo::debuglog::message(QStringLiteral("Mutex Exists Exit"));
    vo::debuglog::message(QStringLiteral("Application Exit"));
    return nullptr;
}

QString engineappversion(const QString& versionstr, quint32 versiondate)
{
    QString digits = versionstr;
    digits.remove(QLatin1Char('.'));
    digits.remove(QLatin1Char(':'));
    bool ok = false;
    qulonglong number = digits.toULongLong(&ok, 10);
    if (!ok || number > 0xFFFFF) {
        logfaults(QStringLiteral("Application Version : '") + versionstr
                  + QStringLiteral("' is not a valid version number"));
        number = 0;
    }
    return QStringLiteral("%1").arg(number, 5, 16, QLatin1Char('0')).toUpper()
        + QStringLiteral("%1").arg(versiondate, 8, 16, QLatin1Char('0')).toUpper();
}

bool isloopbackhost(const QString& host)
{
    const QString h = host.trimmed();
    if (h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = h.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

namespace {

void registerversion(const QString& text)
{
    // Parts that are absent or not numeric become 0: "3.1" registers as 3, 1, 0, 0.
    const QStringList parts = text.split(QLatin1Char('.'));
    vo::sysinfo::ProgramVersion v;
    v.major = parts.value(0).toUInt();
    v.minor = parts.value(1).toUInt();
    v.release = parts.value(2).toUInt();
    v.build = parts.value(3).toUInt();
    v.productName = QStringLiteral("Vidadev Oruz");
    v.description = QStringLiteral("Vidadev Oruz");
    v.fileVersion = text;
    vo::sysinfo::setProgramVersion(v);
}

} // namespace

void preparebeforefirstwindow()
{
    // The three steps have a try block of their own, so a failure in one is logged and the next
    // still runs.
    try {
        if (mappoolfactory())
            CreateGlobalCEFApp();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("preparebeforefirstwindow CreateGlobalCEFApp : ") + QString::fromUtf8(e.what()), &e);
    }
    try {
        prepareglyphimages();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("preparebeforefirstwindow prepareglyphimages : ") + QString::fromUtf8(e.what()), &e);
    }
    try {
        preparestatusimages();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("preparebeforefirstwindow preparestatusimages : ") + QString::fromUtf8(e.what()), &e);
    }
}

int runmainblock(const amainblockoptions& mb)
{
    loginok = false;
    appstopping = false;
    appterminating = false;
    (void)universalerror();
    // Decimal numbers of the profile and of the map files are read with ".".
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    if (!mb.programversion.isEmpty())
        registerversion(mb.programversion);

    aoptionsobj& o = createoptions(QCoreApplication::applicationFilePath());
    // The program's own folders hold the fleet's positions, video and faults:
    // the owner's alone. A data folder the operator chose keeps its mode.
    vo::paths::ensurePrivateDir(vo::paths::stateDir(), true);
    vo::paths::ensurePrivateDir(vo::paths::dataDir(), true);

    // The engine's error callback holds this object by reference, so it has to live until the
    // engine is deleted.
    const avclglobalerrobj& sink = universalerror();
    commsengine = new TClientCommsEngine([&sink](const QString& text) { sink.logerror(text); });
    // Identity and path are set before start(), so that the engine already has them when it begins
    // its work.
    commsengine->setAppID(QStringLiteral("2002"));
    commsengine->setAppDesc(QStringLiteral("Vidadev Oruz"));
    commsengine->setAppVer(engineappversion(o.versionstr, o.versiondate));
    commsengine->setApplicationPath(QCoreApplication::applicationDirPath());
    commsengine->start();

    preparebeforefirstwindow();
    const auto logon = mb.firstlogon ? mb.firstlogon : [](QWidget* owner) { return runlogondialog(owner); };
    loginok = logon(nullptr);
    // No application form exists yet, so just the engine and the fault log need ending. A refused
    // log-on is an ordinary exit with code 0.
    if (!loginok) {
        vo::debuglog::message(QStringLiteral("Application CommsEngine Free"));
        delete commsengine;
        commsengine = nullptr;
        flushfaultlog();
        return 0;
    }

    // Closing the last window must not end the message loop, because after a log-off there can be
    // a moment without a window; the loop ends by an explicit quit.
    QApplication::setQuitOnLastWindowClosed(false);
    appform = new Tappform();
    if (mb.runloop)
        mb.runloop();
    else
        QApplication::exec();
    appterminating = true;

    vo::debuglog::message(QStringLiteral("Application End"));
    vo::debuglog::value(QStringLiteral("screen.forms"), qint64(QApplication::topLevelWidgets().size()));
    if (appform) {
        appform->preclose();
        appform->saveuserlayout();
        // The windows go first, their threads joined, while the engine that
        // carries the layout just sent is still there.
        Tappform* form = appform;
        // The global is cleared before the delete, so code that runs during the form's destruction
        // finds null rather than a half-destroyed form.
        appform = nullptr;
        delete form;
    }
    vo::debuglog::message(QStringLiteral("Application CommsEngine Free"));
    delete commsengine;
    commsengine = nullptr;
    vo::debuglog::message(QStringLiteral("Application Exit"));
    // Pending saves finish before the flush, so that faults they log still reach the log.
    waitforsettingssaves();
    flushfaultlog();
    return 0;
}

void requestcleanexit()
{
    vo::debuglog::message(QStringLiteral("Terminate Signal"));
    // As the System menu's Exit: the main window closes and the program ends
    // through its whole stop (position store and lock file removed).
    if (mainform) {
        mainform->close();
        return;
    }
    // At a log-on (the first one or after a log-off), as its Cancel.
    if (logonform) {
        logonform->closebtnClick();
        return;
    }
    appterminating = true;
    QCoreApplication::quit();
}
