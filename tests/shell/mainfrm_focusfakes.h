/*
 * Stands in for the panels a main window creates and records what the window does to them in
 * public counters, strings and lists. The window builds its panels through factories kept per
 * panel kind, so a test first registers its fakes, then calls start(), and afterwards reaches the
 * panels by dynamic_cast. Moving the focus to a fake's line edit with focus() sets off the
 * window's own tracking, whose calls end up in those members. The keyboard state, the panel
 * factories and fakeviewer::loads outlive a single test, so the fixture resets them around each
 * one.
 */
#pragma once
// Counting fakes of the panels that focus tracking, the history launchers and
// the stored-video list launchers reach, each with a child that takes focus,
// and a fixture of a main window logged on to the fake hub with its fixed
// panels and replaceable keyboard state.

#include "shell/fakepanels.h"
#include "shell/storedvideofixture.h"

#include "foundation/strfunc_measure.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

// A child that takes the focus, as the panels' own controls do.
inline QLineEdit* focuschild(QWidget* owner)
{
    // Layout and edit both belong to the owner and are deleted with it. The fakes call this from
    // their constructor bodies, when their QWidget base is complete.
    auto* layout = new QVBoxLayout(owner);
    auto* edit = new QLineEdit(owner);
    edit->setObjectName(QStringLiteral("edit"));
    layout->addWidget(edit);
    return edit;
}

// Gives the widget the focus in its active window.
inline void focus(QWidget* w)
{
    QWidget* window = w->window();
    // A widget gets the keyboard focus only in the active window. activateWindow() merely asks the
    // window system, so setActiveWindow() makes the change take effect inside Qt. An already
    // active window is left alone to avoid further activation events.
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    w->setFocus(Qt::MouseFocusReason);
}

// The edit is assigned in the constructor body because the default member initialisers run before
// it and would otherwise leave nullptr.
template <class base>
class countingassets : public fakeassetpanel<base>
{
public:
    explicit countingassets(QWidget* owner) : fakeassetpanel<base>(owner) { edit = focuschild(this); }
    void triggerfocusedmessage() override { ++announced; }
    void linkactions() override { ++linked; }
    QLineEdit* edit = nullptr;
    int announced = 0, linked = 0;
};

// Hands out whatever the test put into selection, replacing the caller's text, so a selection
// needs no real rows.
class focuslist : public countingassets<aassetlistpanel>
{
public:
    using countingassets::countingassets;
    void getselectedassets(QObject*, QString& text) override { text = selection; }
    QString selection;
};

// The grid counterpart of focuslist: the selection leaves through buildgenericselected, and the
// user manager switch is ignored.
class focusgrid : public countingassets<aassetmanagepanel>
{
public:
    using countingassets::countingassets;
    void buildgenericselected(QString& text) override { text = selection; }
    void SetUserManager(bool) override {}
    QString selection;
};

class focusmap : public fakemap
{
public:
    explicit focusmap(QWidget* owner) : fakemap(owner) { web = focuschild(this); }
    QLineEdit* web = nullptr; // stands for the map's web view
};

// Enter and exit go into one list, so their order and number are checked together.
class focusholder : public fakeliveholder
{
public:
    explicit focusholder(QWidget* owner) : fakeliveholder(owner) { edit = focuschild(this); }
    void focusenter() override { events << QStringLiteral("enter"); }
    void focusexit() override { events << QStringLiteral("exit"); }
    QLineEdit* edit = nullptr;
    QStringList events;
};

// The setters keep only the last value, while activated keeps each call, which shows how often a
// reused panel was loaded.
class fakemovement : public QWidget, public amovementpanel
{
public:
    explicit fakemovement(QWidget* owner) : QWidget(owner) { edit = focuschild(this); }
    QWidget* widget() override { return this; }
    void settablenames(const QString& p) override { prefix = p; }
    void setassets(const QString& a) override { assets = a; }
    void settrackdates(bool v) override { trackdates = v; }
    void activatedisplay(bool v) override { activated << v; }
    void triggerfocusedmessage() override { ++announced; }
    QLineEdit* edit = nullptr;
    QString prefix, assets;
    bool trackdates = false;
    QList<bool> activated;
    int announced = 0;
};

class fakesnapshotview : public QWidget, public asnapshotviewpanel
{
public:
    explicit fakesnapshotview(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void setassetid(std::uint32_t id) override { assetid = id; }
    void setassetname(const QString& n) override { name = n; }
    void clearassetdetails() override { detailsvalid = false; }
    void setNonTripScan() override { nontrip = true; }
    void LoadSnapshotCatalog(const QString& f) override { catalog = f; }
    void triggerfocusedmessage() override {}
    // The starting values differ from what loading a catalog should leave (0, false and true), so
    // a call that is left out shows up.
    std::uint32_t assetid = 99;
    QString name, catalog;
    bool detailsvalid = true, nontrip = false;
};

class fakereportselect : public QWidget, public areportselectpanel
{
public:
    explicit fakereportselect(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void clearassetstable() override { assets.clear(); }
    void addreportobject(std::uint8_t kind, std::uint32_t id, const QString& d) override
    {
        // One row per object as kind:id:description, for example "0:7:Truck 7". Rows are added to
        // those already there.
        assets << QString::number(kind) + QLatin1Char(':') + QString::number(id) + QLatin1Char(':') + d;
    }
    void refreshassetlist() override { ++refreshes; }
    // Starts with a row of its own: it survives if the window leaves the table alone and
    // disappears once the table is cleared.
    QStringList assets{QStringLiteral("kept")};
    int refreshes = 0;
};

class fakeviewer : public QWidget, public areportviewframe
{
public:
    explicit fakeviewer(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void PreCloseProcedure(QObject*) override {}
    bool loadreportfile(const QString& f) override
    {
        // The name is kept even when the load is set to fail.
        file = f;
        return loads;
    }
    // Static because the window creates the viewer and loads the report in one call, leaving a
    // test no moment to set a member of the new object.
    static inline bool loads = true;
    QString file;
};

class fakevideolistpanel : public QWidget, public avideolistpanel
{
public:
    explicit fakevideolistpanel(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void openvideolist(std::uint8_t level, std::uint32_t levelid, std::uint32_t orgid, std::uint8_t datetype,
                       double date) override
    {
        // Joins the arguments in the order of the call: level 2, level id 7, organisation 22, date
        // type 0 and date 0 give "2/7/22/0/0".
        opened << QStringLiteral("%1/%2/%3/%4/%5").arg(level).arg(levelid).arg(orgid).arg(datetype).arg(date);
    }
    QStringList opened;
};

// Returns a reference to one shared value, so a test changes the keys by plain assignment.
inline Qt::KeyboardModifiers& focuskeys()
{
    static Qt::KeyboardModifiers keys = Qt::NoModifier;
    return keys;
}

class FocusWindow : public StoredVideoWindow
{
protected:
    void SetUp() override
    {
        StoredVideoWindow::SetUp();
        focuskeys() = Qt::NoModifier;
        // The function reads focuskeys() at each call, so keys set later in a test count without
        // installing it again.
        setkeyboardshiftstatesource([] { return focuskeys(); });
        fakeviewer::loads = true;
    }
    void TearDown() override
    {
        // The base takes its part down first; only then does each kind lose its factory, so that
        // no fake of this test is built in the next.
        StoredVideoWindow::TearDown();
        for (int k = 0; k < spkcount; ++k)
            registershellpanel(ashellpanelkind(k), {});
        setkeyboardshiftstatesource(nullptr);
    }
    template <class T>
    static void registerfake(ashellpanelkind kind)
    {
        // Makes a new T at each call. T needs a constructor that takes the owning widget.
        registershellpanel(kind, [](QWidget* owner) { return std::make_unique<T>(owner); });
    }
    // The window with its fixed panels in the map design.
    void start(const char* attributes = "5000")
    {
        // Replaces an earlier registration for spkmaptrack. It has to come before open() and the
        // design setup, as a factory counts only for panels created after it.
        registerfake<focusmap>(spkmaptrack);
        open(attributes);
        form->resize(1200, 800);
        form->show();
        form->setupprimarydockzones();
        form->setupformdesign(fdmmap);
    }
    template <class T>
    T* contentof(adockpanel* tab, const char* suffix)
    {
        // The content is found by name: tab "AM00000000000000A1" with suffix "MOVEMENTFRAME" gives
        // "AM00000000000000A1MOVEMENTFRAME". A null tab, a missing child or one of another type
        // gives null.
        return tab ? dynamic_cast<T*>(tab->findChild<QWidget*>(tab->objectName() + QLatin1String(suffix))) : nullptr;
    }
    // Dock panels of the window of that type, in creation order.
    std::vector<adockpanel*> panels(adockpaneltype type) const
    {
        // Searches at any depth, so panels inside a holder or a floating window of the form are
        // found too. Tests use back() as the newest one.
        std::vector<adockpanel*> out;
        for (adockpanel* p : form->findChildren<adockpanel*>())
            if (p->fpaneltype == type)
                out.push_back(p);
        return out;
    }
};
