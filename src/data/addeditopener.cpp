/*
 * Connects the add/edit dialogs and a few process-wide hooks to the data module. The opener builds
 * a dialog from a setup record and gives it callbacks that reach the module through a shared
 * reference, not through the opener. Detaching clears the module in that reference, after which
 * the callbacks do nothing. One hook set at a time is installed for a module; it registers the
 * opener, the log sinks and a bus listener, and its destructor withdraws the opener and the
 * listener.
 */
#include "data/addeditopener.h"

#include "comms/addeditcomms.h"
#include "data/datasystem.h"
#include "data/systemnotify.h"
#include "foundation/addeditfrm.h"
#include "foundation/mainformhost.h"
#include "foundation/threadfunc_workers.h"
#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>
#include <QObject>
#include <QPoint>

#include <memory>
#include <mutex>
#include <shared_mutex>

// Held by shared_ptr in the opener and in each dialog's callbacks, so it outlives the opener while
// a dialog is still open; a null module means the module has been let go.
struct adataaddeditopener::amoduleref
{
    // Shared while a command runs on the module, exclusive to let it go.
    std::shared_mutex lock;
    Tdatasystem* module = nullptr;
};

namespace {

// The dialog's channel adapter lives as long as the dialog: it is a child, so
// it goes after the dialog's destructor has removed its request object.
class tdialogcomms : public QObject
{
public:
    tdialogcomms(Taddeditform* form, TClientCommsEngine* engine)
        : QObject(form)
        , comms(std::make_unique<addeditcommsengine>(engine, [] { return QCoreApplication::closingDown(); }))
    {
    }
    // Owned here; the dialog gets only the raw pointer.
    std::unique_ptr<addeditcommsengine> comms;
};

} // namespace

adataaddeditopener::adataaddeditopener(Tdatasystem* module) : fmodule(std::make_shared<amoduleref>())
{
    fmodule->module = module;
}

adataaddeditopener::~adataaddeditopener() { detach(); }

// The exclusive lock waits until SQL commands running under the shared lock have finished. Once
// this returns, no new command can reach the module. A second call, such as the one from the
// destructor, changes nothing.
void adataaddeditopener::detach()
{
    std::unique_lock guard(fmodule->lock);
    fmodule->module = nullptr;
}

Taddeditform* adataaddeditopener::openserveraddedit(const zqaddeditsetup& setup)
{
    Tdatasystem* module;
    {
        std::shared_lock guard(fmodule->lock);
        module = fmodule->module;
    }
    // After detach no dialog is opened, and the caller must be ready for nullptr, as it must when
    // openaddedit yields none.
    if (!module)
        return nullptr;
    Taddeditform* form =
        openaddedit(setup.owner, setup.mode, QString(), setup.okfunction, setup.validatefunction, setup.errorproc);
    if (!form)
        return nullptr;
    form->frequestID = setup.requestid;
    form->flocaladdedit = false;
    form->setWindowTitle(setup.caption);

    // The dialog calls these on the main thread.
    const std::shared_ptr<amoduleref> ref = fmodule;
    // Captures the reference by value, not the opener, so the callback stays valid after the
    // opener has been destroyed.
    const auto display = [ref](const QString& info) {
        Tdatasystem* m = ref->module;
        if (!m)
            return;
        QString message;
        ataskicons icon;
        bool autoclose;
        Tdatasystem::parsedisplayinfo(info, message, icon, autoclose);
        m->showInfoMessage(message, icon, autoclose);
    };
    form->fshowinfo = display;
    form->fnotifyproc = display;
    form->fyesnodialogproc = [ref](const QString& question) {
        Tdatasystem* m = ref->module;
        // A detached module counts as the answer no.
        return m && m->askyesnoMessage(question);
    };
    // Runs on a worker thread: the module's own connection, one statement,
    // with ATTACH, DETACH, PRAGMA and extension loading refused.
    form->fexecutesqlproc = [ref](const QString& command) {
        // Held for the whole command, not just for the null test, so that detach cannot complete
        // while the module is still executing it.
        std::shared_lock guard(ref->lock);
        if (ref->module)
            ref->module->execthreadsqlcmd(command);
    };
    // The adapter becomes a child of the dialog, which therefore frees it; without an engine the
    // dialog's fcommsengine is left as it was.
    if (module->fcommsengine)
        form->fcommsengine = (new tdialogcomms(form, module->fcommsengine))->comms.get();
    form->ftableprefix = setup.tableprefix;
    form->fposdiff = QPoint(setup.positionoffset.x, setup.positionoffset.y);
    if (setup.useclickpoint)
        form->setclickpoint(QPoint(setup.clickpoint.x, setup.clickpoint.y));
    return form;
}

// ---------------------------------------------------------------- module hooks

namespace {

struct tdatamodulehooks
{
    explicit tdatamodulehooks(Tdatasystem* m) : module(m), opener(m)
    {
        setaddeditopener(&opener);
        setwidgetfaultsink([](const QString& text) { logfaults(text); });
        setthreaddebuglog([](const QString& text) { vo::debuglog::message(text); });
        // Popups follow the window (floating panel, main window) a bus move
        // message names; the notification runs on the bus thread.
        bus = SystemNotifyEngine;
        // The listener is registered under this object's address, the same key the destructor uses
        // to remove it.
        if (bus)
            bus->registernotifyowner(this, [](asystemnotifymsgid msgid, const QString& data) {
                vo::debuglog::message(QStringLiteral("~~~~~~~~~ systemmessages ~~~~~~~~~~~~~~"));
                if (msgid != snmidmainformmove)
                    return;
                bool ok = false;
                // The message carries the window handle as decimal text: "4660" gives handle 4660,
                // while "abc" leaves ok false and is ignored.
                const quintptr form = quintptr(data.toULongLong(&ok));
                if (ok)
                    notifymainformmove(form);
            }, 0, snrtmsgwindow);
    }
    // The opener is withdrawn first, then detached, which waits for running commands. The bus is
    // called only if it is still the current one, since the stored pointer may refer to an engine
    // that has been replaced.
    ~tdatamodulehooks()
    {
        clearaddeditopener(&opener);
        opener.detach();
        if (bus && bus == SystemNotifyEngine)
            bus->deregisternotifyowner(this);
    }
    Tdatasystem* module;
    adataaddeditopener opener;
    asystemnotifyobject* bus = nullptr;
};

std::mutex ghookslock;
std::unique_ptr<tdatamodulehooks> ghooks;

} // namespace

void registerdatamodulehooks(Tdatasystem* module)
{
    try {
        std::lock_guard guard(ghookslock);
        // The old set is destroyed before the new one registers, so its destructor cannot undo the
        // new registrations. If construction throws, no set remains installed.
        ghooks.reset();
        ghooks = std::make_unique<tdatamodulehooks>(module);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("registerdatamodulehooks : ") + QString::fromUtf8(e.what()), &e);
    }
}

void unregisterdatamodulehooks(Tdatasystem* module)
{
    try {
        std::unique_ptr<tdatamodulehooks> gone;
        {
            std::lock_guard guard(ghookslock);
            // A call for a module that is not the registered one leaves the current hooks in
            // place.
            if (ghooks && ghooks->module == module)
                gone = std::move(ghooks);
        }
        // Destroyed outside ghookslock, because the destructor may wait for a running command and
        // would otherwise block other callers of the two registration functions meanwhile.
        gone.reset();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("unregisterdatamodulehooks : ") + QString::fromUtf8(e.what()), &e);
    }
}
