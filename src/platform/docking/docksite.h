#pragma once
// Our dock layer over QMainWindow and QDockWidget. A dock site is a main window
// used as a widget: its root zone takes panels on its four sides, its central
// space zone holds panels as pages of tab groups (a main group and, on demand,
// the "document-right" column), and a side panel may be auto-hidden: it leaves
// the layout, a button on a strip of its side stands for it and, when chosen,
// the panel slides out over the site's client area, above the docked panels,
// until it is chosen again, another is, the operator clicks outside it or the
// focus leaves it.
// Panels carry a header with the buttons menu, pin, maximise and close.

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QDockWidget;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace vo::docking {

// Sides with the byte values of the stored layout record (none 0, top 1,
// bottom 2, left 3, right 4, client 5).
enum adockside : std::uint8_t { dsnone = 0, dstop = 1, dsbottom = 2, dsleft = 3, dsright = 4, dsclient = 5 };

enum azonekind : std::uint8_t { zkroot = 0, zkside = 1, zkspace = 2, zktabs = 3, zkpanel = 4 };

// One zone of the layout as the layout inspector sees it.
struct azoneinfo
{
    int id = 0;
    azonekind kind = zkroot;
    int parent = -1;        // id of the parent zone, -1 for the root
    int selectedpage = -1;  // tab groups: index of the selected page
    adockside side = dsnone;
    bool autohide = false;
    QString panelname;      // panel zones: the panel's object name
};

// Header buttons of a panel.
enum adockbutton : unsigned { dbmenu = 1, dbpin = 2, dbmaximise = 4, dbclose = 8, dball = 15 };

class adocksite : public QMainWindow
{
public:
    explicit adocksite(QWidget* parent = nullptr);
    ~adocksite() override;

    // --- root zone
    // Docks the panel in a zone of its own on that side of the root zone, at
    // its own extent across the side (its width on the left and right, its
    // height on the top and bottom), beside the panels already there: it
    // takes the whole length of the side with them instead of a share of
    // theirs. With stack it goes under (or, on the top and bottom, after) the
    // panels already on that side, sharing their zone.
    void docktoside(QDockWidget* panel, adockside side, bool stack = false);
    // The side the panel is docked or auto-hidden on; dsclient in the space zone.
    adockside sideof(const QDockWidget* panel) const;
    void setautohide(QDockWidget* panel, bool on);
    bool autohidden(const QDockWidget* panel) const;
    // A panel its owner has hidden keeps its zone, auto-hidden or not, but
    // shows nothing of itself, not even its strip button, until it is shown
    // again (or its auto-hide is switched off, which shows it).
    void sethidden(QDockWidget* panel, bool hidden);
    bool panelhidden(const QDockWidget* panel) const;
    // Slides an auto-hidden panel over the site (as its strip button does);
    // chosen again, it slides back.
    void slideout(QDockWidget* panel);
    // Slides the slid-out panel back (as a click outside it or the focus
    // leaving it does).
    void slideback();
    QDockWidget* slidpanel() const { return fslid; }
    // Where the panel lies when slid out: over the client area (the site less
    // the strips), from its zone's edge, at the size it had in its zone,
    // across the whole area the other way.
    QRect slidgeometry(const QDockWidget* panel) const;
    QRect clientarea() const;
    QToolButton* autohidebutton(const QDockWidget* panel) const;

    // --- central space zone
    // Appends (index -1) or inserts the panel as a page of the main tab group,
    // or of the "document-right" column when right is set.
    void docktospace(QDockWidget* panel, bool right = false, int index = -1);
    bool inspace(const QDockWidget* panel) const;
    int spacecount() const;
    // Pages in the panel's tab group, its index there (-1 when not in one).
    int indexinzone(const QDockWidget* panel) const;
    QDockWidget* pageat(const QDockWidget* sameas, int index) const;
    // The selected page of the group that changed last (the main group first).
    QDockWidget* selectedpanel() const;
    // The selected page of the panel's tab group (none when it is in none).
    QDockWidget* selectedpage(const QDockWidget* sameas) const;
    void selectpanel(QDockWidget* panel);
    // Takes a panel out of the site without closing it.
    void removepanel(QDockWidget* panel);
    bool contains(const QDockWidget* panel) const;
    std::vector<QDockWidget*> panels() const;

    // --- header
    void setpanelbuttons(QDockWidget* panel, unsigned buttons);
    void setheadermenu(QDockWidget* panel, QMenu* menu);
    void setheadervisible(QDockWidget* panel, bool visible);
    // Maximise: hides every other side panel, chosen again shows them back.
    void togglemaximise(QDockWidget* panel);

    // --- drag and close
    // Manual drag drop on a side: asks dockovertest, then docks; false when refused.
    bool droppanel(QDockWidget* panel, adockside side);
    // Whether the panel may land on that side (the drag-over test).
    bool dockover(QDockWidget* panel, adockside side);
    // Asks closequery, then closes the panel (its close event runs).
    bool closepanel(QDockWidget* panel);

    std::vector<azoneinfo> zones() const;

    // The site a widget sits in (nearest enclosing), or none.
    static adocksite* siteof(const QWidget* widget);

    // Events.
    std::function<void(adocksite*)> onchange;                             // the selected page changed
    std::function<bool(QDockWidget*, adockside)> dockovertest;            // may the panel land there
    std::function<void(QDockWidget*, adockside)> ondockdrop;              // after a drop
    std::function<bool(QDockWidget*)> closequery;                         // may the panel close

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct apanelstate
    {
        adockside side = dsnone;
        bool stacked = false; // shares the zone of the panels on its side
        bool autohide = false;
        QToolButton* button = nullptr;
        // The strip's entry of the button: it shows or hides the button there.
        QPointer<QAction> buttonaction;
        bool hidden = false;
        unsigned buttons = dball;
        QPointer<QMenu> menu;
        bool headerhidden = false;
    };
    void watch(QDockWidget* panel);
    void takeout(QDockWidget* panel);
    // Puts a panel taken out back into the layout on its side.
    void place(QDockWidget* panel, adockside side, bool stack);
    // The panels shown in their own zones on that side (and the one added,
    // when it was given a size) with their extents across the side, and
    // giving them those extents again.
    struct aextents
    {
        QList<QDockWidget*> docks;
        QList<int> sizes;
    };
    aextents extentsof(adockside side, QDockWidget* added) const;
    void keepextents(adockside side, const aextents& extents);
    // Extents given and not yet laid out: until the layout's next pass a
    // panel's own size may be a passing one.
    std::map<const QDockWidget*, int> fpendingextents;
    void regiveextents();
    void placeslid();
    // Whether the focus on that widget lies outside the slid panel.
    bool outsideslid(const QWidget* widget) const;
    void updatestrips();
    void updatedragareas(QDockWidget* panel);
    QTabWidget* groupof(const QDockWidget* panel) const;
    QToolBar* strip(adockside side);
    void buildheader(QDockWidget* panel);
    void changed(QTabWidget* group);

    QSplitter* fspace = nullptr;
    QTabWidget* fmaingroup = nullptr;
    QTabWidget* frightgroup = nullptr;
    QTabWidget* flastgroup = nullptr;
    std::map<adockside, QToolBar*> fstrips;
    std::map<const QDockWidget*, apanelstate> fstate;
    QPointer<QDockWidget> fslid;
    QObject* fclickwatch = nullptr;
    QPointer<QDockWidget> fmaximised;
    std::vector<QPointer<QDockWidget>> fhiddenbymax;
};

} // namespace vo::docking
