#pragma once
// The layout inspector: shows the zones of one dock site as a tree, as the dock
// layer's own saved state, as a list of panels and as a line-per-zone text that
// rebuildlayout turns back into docked panels. A developer tool; it only reads
// and rebuilds the site it is given.

#include "platform/docking/docksite.h"

#include <QDialog>
#include <QDockWidget>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class adockpanel;

// Zone kinds of the layout text.
enum alayoutzonetype : std::uint8_t { lztpanel = 0, lzthorizontal = 1, lztvertical = 2, lzttabs = 3 };

// One zone of a dock site as the inspector and the layout text see it. The
// dock layer keeps side panels in the root zone and document pages in the tab
// groups of its space zone; zones that would hold a single zone are folded
// into it (a site of one tab group is that tab group).
struct alayoutzone
{
    std::uint32_t id = 0;
    alayoutzonetype zonetype = lztpanel;
    bool space = false;
    bool empty = false;
    bool selected = false; // the selected page of its tab zone
    QDockWidget* panel = nullptr;
    std::uint8_t side = 0;  // auto-hide side as an alignment value (0 none .. 5 client)
    bool autohide = false;
    bool document = false;  // a page of the space zone
    int activepage = -1;    // tab zones: index of the selected child
    std::vector<alayoutzone> children;
};

// The zone tree of a site, identities numbered depth first from 1.
alayoutzone layoutzones(const vo::docking::adocksite* site);

// The tree text of one zone.
QString GetZoneCaption(const alayoutzone& zone);

// Appends one tagged line per zone, depth first from zone (parentid for zone itself).
void addlayoutstructure(QStringList& list, const alayoutzone& zone, std::uint32_t parentid = 0);

using alayoutcloseproc = std::function<void(adockpanel* panel)>;
using alayouterrorproc = std::function<void(const QString& text, const std::exception& e)>;

// Closes the panels of site and docks new panels as the layout text says.
void rebuildlayout(vo::docking::adocksite* site, const QString& layout, const alayoutcloseproc& closeproc,
                   const alayouterrorproc& errorproc = {});

// A zone of a rebuilt layout: the place a panel is docked relative to.
struct arebuiltzone
{
    enum kind : std::uint8_t { none, root, space, side, group, panel };
    kind k = none;
    QPointer<QDockWidget> dock; // group: one of its pages; panel: the panel
    std::uint8_t align = 0;     // side zones: their side
    explicit operator bool() const { return k != none && (k == root || k == space || k == side || dock); }
};

// Bookkeeping of one zone line while rebuilding.
struct zqdockzonerecord
{
    std::uint32_t id = 0;
    std::uint32_t parentid = 0;
    alayoutzonetype zonetype = lztpanel;
    bool space = false;
    std::uint32_t activetab = 0;
    arebuiltzone activetabzone;
    arebuiltzone zone;
    arebuiltzone parentzone;
};

class Tlayoutdebugform : public QDialog
{
public:
    explicit Tlayoutdebugform(QWidget* owner);
    ~Tlayoutdebugform() override;

    vo::docking::adocksite* DockSite() const { return fdocksite; }
    void setDockSite(vo::docking::adocksite* site) { fdocksite = site; }
    const alayoutcloseproc& OnCloseProc() const { return foncloseproc; }
    void setOnCloseProc(alayoutcloseproc proc) { foncloseproc = std::move(proc); }

    void TreeView1DblClick();
    void stringlistlistDblClick(bool rebuild);
    void savememoDblClick();
    void panelslistDblClick();
    void AddSiteStructureItems(QTreeWidgetItem* node, const alayoutzone& zone);

    QTabWidget* layoutpages = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QListWidget* stringlistlist = nullptr;
    QListWidget* memstringlist = nullptr;
    QPlainTextEdit* savememo = nullptr;
    QListWidget* panelslist = nullptr;
    QListWidget* formslist = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<vo::docking::adocksite> fdocksite;
    alayoutcloseproc foncloseproc;
};

// The one inspector while it is open.
extern QPointer<Tlayoutdebugform> layoutdebugform;
