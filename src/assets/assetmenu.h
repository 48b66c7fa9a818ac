#pragma once
// The asset popup menus of the asset list and the asset management grid: their
// items, which items an operator sees for which asset (one pure rule function of
// the operator's rights, the panel and the asset's devices), the split of the
// device set-up item, and the state buttons of the function bar.

#include "foundation/universal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QToolButton;

// The three rule sets: the list's base set, the list's set when it opens for a
// known asset, and the grid's set.
enum aassetmenucolumn : std::uint8_t { amclistbase = 0, amclistopen = 1, amcgrid = 2 };

// What the rules read; filled afresh each time a rule set runs.
struct aassetmenuinputs {
    std::uint8_t userlevel = uluser;
    std::uint8_t functionlevel = flcustomer;
    std::uint16_t userfunctions = 0;
    bool developer = false;
    bool adminallowed = false;   // the panel's ufadmin, fixed at its creation
    bool hasrows = false;        // H: the main query is open and holds rows
    bool editmapopen = false;    // E: the organisation's edit map is open
    adevicetype devtype = dtnoncomms;
    std::uint32_t device = 0;      // tracking device id
    std::uint32_t videodevice = 0; // video device id
    bool groupeditshown = false;   // the grid's group edit bar
};

// The operator's part of the inputs: the logged-on options, the panel's right,
// whether it holds rows and whether the edit map of its organisation is open.
aassetmenuinputs operatormenuinputs(bool adminallowed, bool hasrows, std::uint32_t orgid);

// The operator's function privilege before any clearing by the panel.
bool functionprivilege(std::uint8_t userlevel, std::uint8_t functionlevel, bool adminallowed);

// The visibility an item gets in a column; nullopt when that column leaves the
// item as it is (or the panel has no such item). Device set-up items give the
// rule before the device split.
std::optional<bool> assetmenurule(const QString& item, aassetmenucolumn column, const aassetmenuinputs& in);

// Which of the two device set-up items a tracking and a video device id show.
struct aassetdevicesplit {
    bool single = false;
    bool submenu = false;
};
aassetdevicesplit assetdevicesplit(std::uint32_t device, std::uint32_t videodevice);

// The menus' items, each action named by its component name (a submenu's
// action too); onitem runs with the leaf's component name when it is chosen.
using aassetmenuhandler = std::function<void(const QString& item, QAction* action)>;
void buildassetlistmenu(QMenu* menu, const aassetmenuhandler& onitem);
void buildassetgridmenu(QMenu* menu, const aassetmenuhandler& onitem);

// The item of that component name (compared without regard to case), depth
// first through the submenus; none when there is none.
QAction* findassetmenuitem(QMenu* menu, const QString& name);

// The rule sets run on a built menu.
void baseassetpopupset(QMenu* menu, aassetmenuinputs in);
// The list's set at an opening; assetknown: the menu is for a tile with an asset.
void postassetpopupset(QMenu* menu, const aassetmenuinputs& in, bool assetknown);
void gridassetpopupset(QMenu* menu, const aassetmenuinputs& in);

// A state button of the function bar: glyph of assetlistimages, opaque when on,
// the state in the button's "tag" property (1 on, 0 off).
void setbuttonstatus(QToolButton* button, bool on, int glyph);
bool buttonison(const QToolButton* button);

// The follow and zoom buttons: the change a press makes. A press on a button
// that is on only turns it off; turning one on turns the other off.
struct afollowzoomstate {
    bool follow = false;
    bool zoom = false;
};
// pressfollow: the follow button was pressed, else the zoom button. True when
// the press turned its button on (the map is then told).
bool pressfollowzoom(afollowzoomstate& state, bool pressfollow);
