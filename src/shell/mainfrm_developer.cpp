// The developer menus of the main window: the logo gesture that shows the
// setup and debug menu buttons, the debug menu's tools and its test windows.

#include "shell/mainfrm.h"
#include "shell/mainfrm_developer.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/debuglog/debuglog.h"
#include "shell/descpositiontestfrm.h"
#include "shell/dockingfrme.h"
#include "shell/layoutdebugfrm.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <mutex>

namespace {

// Guards g_sqlfactory. Both access functions below take this lock, so registering and reading may
// happen on different threads.
std::mutex g_sqllock;
asqlqueryformfactory g_sqlfactory;

// The logo: a label that reports its double clicks.
class alogolabel : public QLabel
{
public:
    // The callback is moved into the label and lives as long as it does. An empty one is allowed;
    // the label then acts as a plain QLabel.
    alogolabel(const QString& text, QWidget* parent, std::function<void()> ondblclick)
        : QLabel(text, parent), fondblclick(std::move(ondblclick))
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The base class handles the event first, so the callback runs after the label's own work
        // is done.
        QLabel::mouseDoubleClickEvent(event);
        if (fondblclick)
            fondblclick();
    }

private:
    std::function<void()> fondblclick;
};

// The bytes of what() are read as UTF-8 for the fault log.
QString errortext(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

void registersqlqueryform(asqlqueryformfactory factory)
{
    // A later registration replaces the earlier one, and an empty factory takes it away. An SQL
    // form already open is not affected.
    std::lock_guard g(g_sqllock);
    g_sqlfactory = std::move(factory);
}

asqlqueryformfactory sqlqueryformfactory()
{
    std::lock_guard g(g_sqllock);
    // Returns a copy made under the lock. The caller runs the factory after the lock is released,
    // so building a form cannot block or deadlock a registration. The copy is empty when nothing
    // was registered.
    return g_sqlfactory;
}

// Puts the logo at the head of the top bar, prepares the timer that ends the logo gesture, and
// fills the debug menu. The parts are independent: without a top bar there is no logo, and without
// a debug menu the method ends after the timer.
void Tmainform::builddevelopermenus()
{
    try {
        if (auto* bar = findChild<QToolBar*>(QStringLiteral("topbar"))) {
            velmoralogo = new alogolabel(QStringLiteral("<b>Velmora</b>"), bar, [this] { velmoralogoDblClick(); });
            velmoralogo->setObjectName(QStringLiteral("velmoralogo"));
            velmoralogo->setContentsMargins(6, 0, 10, 0);
            // value(0) gives null for an empty bar where an index would be out of range; the logo
            // is then simply added, otherwise it goes before the first action.
            QAction* first = bar->actions().value(0);
            if (first)
                bar->insertWidget(first, velmoralogo);
            else
                bar->addWidget(velmoralogo);
        }
        backdoorbtnsclosetimer = new QTimer(this);
        backdoorbtnsclosetimer->setObjectName(QStringLiteral("backdoorbtnsclosetimer"));
        // Thirty seconds, counted anew from each step of the gesture because start() restarts a
        // running timer. It is a repeating timer, so its handler has to stop it.
        backdoorbtnsclosetimer->setInterval(30000);
        backdoorbtnsclosetimer->setSingleShot(false);
        connect(backdoorbtnsclosetimer, &QTimer::timeout, this, [this] { backdoorbtnsclosetimerTimer(); });

        if (!debugmenu)
            return;
        // The menu in its order; the items other parts made are taken up again.
        debugmenu->clear();
        // Adds an entry that runs a method without arguments, and names it so it can be found by
        // object name. The action is returned for the entries whose check mark is updated later.
        const auto item = [this](QMenu* menu, const char* name, const QString& text, void (Tmainform::*handler)()) {
            QAction* a = menu->addAction(text, this, [this, handler] { (this->*handler)(); });
            a->setObjectName(QString::fromLatin1(name));
            return a;
        };
        // Adds an entry with a name and text but connects no handler to it.
        const auto nothing = [](QMenu* menu, const char* name, const QString& text) {
            QAction* a = menu->addAction(text);
            a->setObjectName(QString::fromLatin1(name));
            return a;
        };
        item(debugmenu, "SQLViewer1", QStringLiteral("SQL Viewer"), &Tmainform::SQLViewer1Click);
        // Kept in a member because debugmenuPopup sets its check mark each time the menu opens.
        SmartInspectToggle1 =
            item(debugmenu, "SmartInspectToggle1", QStringLiteral("Smart Inspect Toggle"), &Tmainform::SmartInspectToggle1Click);
        SmartInspectToggle1->setCheckable(true);
        nothing(debugmenu, "SmartInspectFileLog1", QStringLiteral("Smart Inspect File Log"));
        nothing(debugmenu, "ReportDesigner1", QStringLiteral("Report Designer"));
        ToggleSilentMapScripts1 = item(debugmenu, "ToggleSilentMapScripts1", QStringLiteral("Toggle Silent Map Scripts"),
                                       &Tmainform::oggleSilentMapScripts1Click);
        ToggleSilentMapScripts1->setCheckable(true);
        nothing(debugmenu, "DisableUpgrades1", QStringLiteral("Disable Upgrades"));
        item(debugmenu, "AddWhatsNewVersion1", QStringLiteral("Add What's New Version"),
             &Tmainform::AddWhatsNewVersion1Click);
        // Built by hand because this handler takes an argument, which the method pointer of item
        // does not allow.
        QAction* mdvr = debugmenu->addAction(QStringLiteral("MDVR Software Version Update"), this,
                                             [this] { mdvrupgradeversionClick(this); });
        mdvr->setObjectName(QStringLiteral("MDVRSoftwareVersionUpdate1"));
        QMenu* chromium = debugmenu->addMenu(QStringLiteral("Chromium Files"));
        chromium->setObjectName(QStringLiteral("ChromiumFiles1"));
        item(chromium, "CEFUpdatemenu", QStringLiteral("Update Chromium Files"), &Tmainform::CEFUpdatemenuClick);
        item(chromium, "DeleteChromiumFilesmenu", QStringLiteral("Delete Chromium Files"),
             &Tmainform::DeleteChromiumFilesmenuClick);
        item(debugmenu, "UpdateGoogleMapFiles1", QStringLiteral("Update Google Map Files"),
             &Tmainform::UpdateGoogleMapFiles1Click);
        item(debugmenu, "MEMORY1", QStringLiteral("MEMORY"), &Tmainform::MEMORY1Click);
        QMenu* trips = debugmenu->addMenu(QStringLiteral("Trip Data"));
        trips->setObjectName(QStringLiteral("TripData1"));
        item(trips, "ExportTriptoFile1", QStringLiteral("Export Trip to File"), &Tmainform::ExportTriptoFile1Click);
        item(trips, "ExportCSVFiles1", QStringLiteral("Export CSV Files"), &Tmainform::ExportCSVFiles1Click);
        // QMenu::clear deletes the actions the menu owns but not its submenus, so an earlier
        // Layout menu is deleted here before the new one takes its member. Deleting a null pointer
        // does nothing.
        delete layoutmenu;
        layoutmenu = debugmenu->addMenu(QStringLiteral("Layout"));
        layoutmenu->setObjectName(QStringLiteral("layoutmenu"));
        item(layoutmenu, "LayoutDebugFormmenu", QStringLiteral("Debug Form"), &Tmainform::LayoutDebugFormmenuClick);
        nothing(layoutmenu, "layoutstream", QStringLiteral("Stream"));
        item(layoutmenu, "layoutfile", QStringLiteral("File"), &Tmainform::layoutfileClick);
        item(layoutmenu, "layoutclear", QStringLiteral("Clear"), &Tmainform::layoutclearClick);
        item(layoutmenu, "AssetListStructure1", QStringLiteral("Asset List Structure"),
             &Tmainform::AssetListStructure1Click);
        item(debugmenu, "estFunction1", QStringLiteral("Test Function"), &Tmainform::estFunction1Click);
        QMenu* maps = debugmenu->addMenu(QStringLiteral("Map Tests"));
        maps->setObjectName(QStringLiteral("MapTests1"));
        item(maps, "DescriptivePosition1", QStringLiteral("Descriptive Position"), &Tmainform::DescriptivePosition1Click);
        // The check marks are refreshed just before the menu shows, so they follow changes made
        // elsewhere since it was last open.
        connect(debugmenu, &QMenu::aboutToShow, this, [this] { debugmenuPopup(); });
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.builddevelopermenus : ") + errortext(e), &e);
    }
}

void Tmainform::settopbarbuttonvisible(QToolButton* button, bool visible)
{
    if (!button)
        return;
    // A tool bar shows and hides a widget through the action that wraps it, so that action has to
    // be switched; setting the button alone would not reliably hold. The button is set as well,
    // which also covers one that does not sit directly on a tool bar.
    if (auto* bar = qobject_cast<QToolBar*>(button->parentWidget()))
        for (QAction* a : bar->actions())
            if (bar->widgetForAction(a) == button)
                a->setVisible(visible);
    button->setVisible(visible);
}

// Each double click with Ctrl, Alt and Shift down moves one step: show the setup button, then the
// debug button, then put both back. With both hidden at first that takes three double clicks. With
// setup already visible, the first shows debug and the second hides it again.
void Tmainform::velmoralogoDblClick()
{
    try {
        if (!(isCtrlDown() && isAltDown() && isShiftDown()) || !setupmenubtn || !debugmenubtn)
            return;
        backdoorbtnsclosetimer->stop();
        if (!backdooractive) {
            // With both buttons visible from the start there is nothing to reveal, so no gesture
            // begins and nothing is remembered.
            if (!setupmenubtn->isHidden() && !debugmenubtn->isHidden())
                return;
            // The starting state is noted once, on the first step. Noting it on later steps would
            // record a button the gesture itself had shown, and the buttons would then stay
            // visible.
            backdoorsetupvisible = !setupmenubtn->isHidden();
            backdoordebugvisible = !debugmenubtn->isHidden();
            backdooractive = true;
        }
        // isHidden tells whether the button itself was hidden and does not depend on its parents,
        // unlike isVisible, which is also false while the whole window is hidden.
        if (setupmenubtn->isHidden()) {
            settopbarbuttonvisible(setupmenubtn, true);
            backdoorbtnsclosetimer->start();
        } else if (debugmenubtn->isHidden()) {
            settopbarbuttonvisible(debugmenubtn, true);
            backdoorbtnsclosetimer->start();
        } else {
            // The timer was stopped above and is not started again, since this step has already
            // restored the buttons.
            settopbarbuttonvisible(setupmenubtn, backdoorsetupvisible);
            settopbarbuttonvisible(debugmenubtn, backdoordebugvisible);
            backdooractive = false;
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.velmoralogoDblClick : ") + errortext(e), &e);
    }
}

void Tmainform::backdoorbtnsclosetimerTimer()
{
    try {
        // Stopped first, or the repeating timer would fire again every thirty seconds and undo
        // later changes to the buttons.
        backdoorbtnsclosetimer->stop();
        if (setupmenubtn)
            settopbarbuttonvisible(setupmenubtn, backdoorsetupvisible);
        if (debugmenubtn)
            settopbarbuttonvisible(debugmenubtn, backdoordebugvisible);
        // Clearing the flag makes the next double click note the starting state afresh.
        backdooractive = backdoorsetupvisible = backdoordebugvisible = false;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.backdoorbtnsclosetimerTimer : ") + errortext(e), &e);
    }
}

void Tmainform::debugmenuPopup()
{
    // setChecked does not emit the action's triggered signal, so setting the marks here does not
    // run the toggle handlers.
    if (ToggleSilentMapScripts1)
        ToggleSilentMapScripts1->setChecked(options().mapsilent);
    if (SmartInspectToggle1)
        SmartInspectToggle1->setChecked(vo::debuglog::isEnabled());
}

void Tmainform::SQLViewer1Click()
{
    try {
        // The form is made on the first use and shown again afterwards. Without a registered
        // factory the member stays null and the click has no effect; a factory registered later is
        // picked up by the next click.
        if (!SQLQueryform) {
            if (asqlqueryformfactory factory = sqlqueryformfactory())
                SQLQueryform = factory(this);
        }
        if (SQLQueryform)
            SQLQueryform->show();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.SQLViewer1Click : ") + errortext(e), &e);
    }
}

void Tmainform::SmartInspectToggle1Click()
{
    // No check mark is set here; debugmenuPopup reads the real state when the menu next opens.
    vo::debuglog::setEnabled(!vo::debuglog::isEnabled());
}

void Tmainform::oggleSilentMapScripts1Click()
{
    try {
        aoptionsobj& o = options();
        o.mapsilent = !o.mapsilent;
        // Saves the one option by name. The check mark is then set from the option, since a
        // checkable action has already flipped itself on the click and could differ from it.
        o.save(QStringLiteral("mapsilent"));
        if (ToggleSilentMapScripts1)
            ToggleSilentMapScripts1->setChecked(o.mapsilent);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.oggleSilentMapScripts1Click : ") + errortext(e), &e);
    }
}

void Tmainform::AddWhatsNewVersion1Click()
{
    try {
        // The application id and the full build version are tagged into one text, which is then
        // packed as the body of an ADDWHATSNEW request. Without a comms engine the id is sent
        // empty.
        QString pac = addxmltag(QString(), QStringLiteral("APP"), fcommsengine ? fcommsengine->AppID() : QString());
        pac = addxmltag(pac, QStringLiteral("VER"), buildfullversion());
        const QString msg = builddatarequest(ccfuncrequest, QStringLiteral("ADDWHATSNEW"),
                                             QStringLiteral("*PACKED*") + packagemsg(pac));
        // A missing request channel is reported just like a failed send. After a successful send
        // the confirmation waits for waitforreply to return true; on false this method shows no
        // message of its own.
        if (!requestcomms || !requestcomms->sendmessage(msg, true, std::uint32_t(requesttimeoutms), false, 0)) {
            showmsgwindow(this, ncterror, QStringLiteral("Unable to send Request"), {});
            return;
        }
        if (waitforreply())
            showmsgwindow(this, nctinfo, QStringLiteral("What's New Version Added"), {});
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.AddWhatsNewVersion1Click : ") + errortext(e), &e);
    }
}

void Tmainform::MEMORY1Click()
{
    try {
        const QString text = memorycounts();
        // Ruled lines set the counts apart in the debug log. The same text goes to the user as an
        // information message when the data system exists.
        vo::debuglog::message(QStringLiteral("----------------------------------------"));
        vo::debuglog::message(text);
        vo::debuglog::message(QStringLiteral("----------------------------------------"));
        if (datasystem)
            datasystem->showInfoMessage(text, ttiinfo, false);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.MEMORY1Click : ") + errortext(e), &e);
    }
}

void Tmainform::ExportTriptoFile1Click()
{
    try {
        // The export is not done here: the request goes out as a notification addressed to the
        // trip panel. ExportCSVFiles1Click works the same way and differs only in the message id.
        if (SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrttrippanel, snmidexporttrippoints, QString());
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.ExportTriptoFile1Click : ") + errortext(e), &e);
    }
}

void Tmainform::ExportCSVFiles1Click()
{
    try {
        if (SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrttrippanel, snmidexporttripCSVpoints, QString());
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.ExportCSVFiles1Click : ") + errortext(e), &e);
    }
}

namespace {

// The one inspector, made on first use with the window's panel close handler;
// each entry points it at its own dock site.
void showlayoutinspector(Tmainform* form, vo::docking::adocksite* site)
{
    if (!layoutdebugform) {
        layoutdebugform = new Tlayoutdebugform(form);
        // The handler holds a guarded pointer, which turns null when the main window is destroyed;
        // a plain pointer captured here would be left dangling if a panel were closed after that.
        QPointer<Tmainform> self(form);
        layoutdebugform->setOnCloseProc([self](adockpanel* panel) {
            if (self)
                self->DocPanelClose(panel);
        });
    }
    // Set on each call, so one inspector serves both menu entries and shows the dock site asked
    // for last.
    layoutdebugform->setDockSite(site);
    layoutdebugform->show();
}

} // namespace

void Tmainform::LayoutDebugFormmenuClick()
{
    try {
        showlayoutinspector(this, maindocksite);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.LayoutDebugFormmenuClick : ") + errortext(e), &e);
    }
}

void Tmainform::AssetListStructure1Click()
{
    try {
        // Looks at the dock site active at the moment of the click. With no list frame or no
        // active site the inspector is neither made nor moved to another site.
        if (assetlistdockpanel && assetlistdockpanel->ActiveDockSite())
            showlayoutinspector(this, assetlistdockpanel->ActiveDockSite());
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.AssetListStructure1Click : ") + errortext(e), &e);
    }
}

void Tmainform::estFunction1Click()
{
    try {
        // Asks the asset table manager to refresh all its asset requests; without a data system or
        // a manager the click does nothing.
        if (datasystem && datasystem->AssetTableManager)
            datasystem->AssetTableManager->RefreshAllAssetRequests();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.estFunction1Click : ") + errortext(e), &e);
    }
}

void Tmainform::DescriptivePosition1Click()
{
    try {
        // One test window is kept and shown again on later clicks, so what it holds is not rebuilt
        // each time.
        if (!descpositiontestform)
            descpositiontestform = new TDescpositiontestform(this);
        descpositiontestform->show();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmainform.DescriptivePosition1Click : ") + errortext(e), &e);
    }
}
