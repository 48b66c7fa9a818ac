/*
 * Builds two popup menus from static item tables, then decides per operator and asset which items
 * show. Each action carries its component name, and that name is the only link between the tables,
 * the rules and the visibility changes. A rule yields show, hide or no opinion, so one pass can be
 * laid over another: the list menu is built, given its base pass, then its opening pass, while the
 * grid menu gets a single pass after building. The device set-up pair is settled last, because the
 * rules alone would show both. The rest keeps toggle button state in widget properties.
 */
#include "assets/assetmenu.h"

#include "data/datasystem.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "shell/mainformservices.h"

#include <QHash>
#include <QMenu>
#include <QToolButton>

namespace {

// One item: component name, caption, the submenu it sits in (empty: the menu
// itself), shortcut and tag. A name "-" is a separator; a caption-less
// separator keeps its component name in the caption field.
struct aitemdef {
    const char* name;
    const char* caption;
    // Must match the name of an item higher up in the same table, with the same letter case. A
    // child placed before its parent would land in the top level of the menu.
    const char* parent;
    const char* shortcut = "";
    // Copied to the action's "tag" property, so a handler can tell sibling items apart by number,
    // as with channels 1 to 4 in the grid table.
    int tag = 0;
};

// Table order is menu order. The two "Asset Device Setup" entries are alternatives, one a plain
// item and one a submenu, and applysplit leaves at most one of them visible.
const aitemdef klistitems[] = {
    {"ZoomtoAsset1", "Zoom to Asset", ""},
    {"FollowAsset1", "Follow Asset", ""},
    {"MapAssetMovements1", "Trips", ""},
    {"LiveVideoTracking1", "Live Video Tracking", ""},
    {"Reports1", "Reports", ""},
    {"Functions1", "Functions", ""},
    {"Poll1", "Poll", "Functions1"},
    {"Output11", "Output 1", "Functions1"},
    {"output1activate", "Activate", "Output11"},
    {"Output1Deactivate", "Deactivate", "Output11"},
    {"Output21", "Output 2", "Functions1"},
    {"Output2Activate", "Activate", "Output21"},
    {"Output2Deactivate", "Deactivate", "Output21"},
    {"-", "", "Functions1"},
    {"SetOdometer1", "Set Odometer", "Functions1"},
    {"SetHourMeter1", "Set Hour Meter", "Functions1"},
    {"-", "", ""},
    {"AssetDeviceSetup1", "Asset Device Setup", ""},
    {"AssetDevicesubmenuSetup", "Asset Device Setup", ""},
    {"assetsetuptracking", "Tracking Device", "AssetDevicesubmenuSetup"},
    {"assetsetupvideo", "Video Device", "AssetDevicesubmenuSetup"},
    {"PreferredHostSettingsmenu", "Preferred Host Setup", ""},
    {"MenuItem1", "Tools", ""},
    {"DropCurrentConnection1", "Drop Current Connection", "MenuItem1"},
    {"MenuItem2", "Correct Last Position", "MenuItem1"},
    {"MDVRCommsDebug1", "MDVR Comms Debug", "MenuItem1"},
    {"DriveManagement1", "Drive Management", "MenuItem1"},
    {"SMSIDRequestmenu", "SMS ID Request", "MenuItem1"},
    {"ResetUnit1", "Reset Unit", "MenuItem1"},
    {"UpgradeUnit1", "Unit Upgrade", "MenuItem1"},
    {"MarkforUpgrade1", "Mark for Upgrade", "UpgradeUnit1"},
    {"UnmarkforUpgrade1", "Mark for Upgrade Reset", "UpgradeUnit1"},
    {"ResetAllUpgrades1", "Reset All Upgrades", "UpgradeUnit1"},
    {"-", "", "UpgradeUnit1"},
    {"Updatesoftwareversion1", "MDVR Software Version Update", "UpgradeUnit1"},
    {"VideoViewLevelmenu", "Video View Level", "MenuItem1"},
    {"videoviewunlockedmenu", "Unlocked", "VideoViewLevelmenu"},
    {"videoviewsystemmenu", "System", "VideoViewLevelmenu"},
    {"videoviewagentmenu", "Agent", "VideoViewLevelmenu"},
    {"videovieworgmenu", "Organisation", "VideoViewLevelmenu"},
    {"AddCurrentLocationPOI1", "Create Point of Interest", ""},
    {"-", "", ""},
    {"ClearSelectedAssetList1", "Clear Selected Asset List", ""},
    {"fleetfunctionsmenu", "Fleet Functions", ""},
    {"DailyODOValuesmenu", "Daily ODO Values", "fleetfunctionsmenu"},
    {"AreaPositionsmenu", "Area Positions", "fleetfunctionsmenu"},
    {"testFunctionsmenu", "Test Functions", ""},
    {"videoframedebugmenu", "Video Frame Debug", "testFunctionsmenu"},
};

// Some names differ from the list's for the same caption, such as UnitUpgrade1 here and
// UpgradeUnit1 there. The rules match these exact spellings, so renaming an entry means changing
// assetmenurule and kruleditems too.
const aitemdef kgriditems[] = {
    {"ZoomtoAsset1", "Zoom to Asset", ""},
    {"FollowAsset1", "Follow Asset", ""},
    {"rackMovement1", "Trips", ""},
    {"LiveVideo1", "Live Video", ""},
    {"Channel11", "Channel 1", "LiveVideo1", "Shift+F1", 1},
    {"Channel21", "Channel 2", "LiveVideo1", "Shift+F2", 2},
    {"Channel31", "Channel 3", "LiveVideo1", "Shift+F3", 3},
    {"Channel41", "Channel 4", "LiveVideo1", "Shift+F4", 4},
    {"LiveVideoTracking1", "Live Video Tracking", ""},
    {"Reports1", "Reports", ""},
    {"Functions1", "Functions", ""},
    {"Poll1", "Poll", "Functions1"},
    {"Output11", "Output 1", "Functions1"},
    {"Output1activate", "Activate", "Output11"},
    {"output1deactivate", "Deactivate", "Output11"},
    {"Output21", "Output 2", "Functions1"},
    {"output2activate", "Activate", "Output21"},
    {"output2deactivate", "Deactivate", "Output21"},
    {"-", "", "Functions1"},
    {"SetOdometer1", "Set Odometer", "Functions1"},
    {"SetHourMeter1", "Set Hour Meter", "Functions1"},
    {"N1", "-", ""},
    {"newmenu", "New", "", "Ctrl+N"},
    {"Editmenu", "Edit", "", "Ctrl+E"},
    {"Deletemenu", "Delete", "", "Ctrl+Del"},
    {"tracklinkmenu", "Tracking Device", ""},
    {"rackLink1", "Track Link", "tracklinkmenu"},
    {"rackUnlink1", "Track Unlink", "tracklinkmenu"},
    {"videolinkmenu", "Video Device", ""},
    {"VideoLink1", "Video Link", "videolinkmenu"},
    {"VideoUnlink1", "Video Unlink", "videolinkmenu"},
    {"N3", "-", ""},
    {"AssetDeviceSetup1", "Asset Device Setup", ""},
    {"AssetDevicesubmenuSetup", "Asset Device Setup", ""},
    {"assetsetuptracking", "Tracking Device", "AssetDevicesubmenuSetup"},
    {"assetsetupvideo", "Video Device", "AssetDevicesubmenuSetup"},
    {"PreferredHostSettingsmenu", "Preferred Host Settings", ""},
    {"ools1", "Tools", ""},
    {"DropCurrentConnection1", "Drop Current Connection", "ools1"},
    {"CorrectLastPosition1", "Correct Last Position", "ools1"},
    {"MDVRCommsDebug1", "MDVR Comms Debug", "ools1"},
    {"DriveManagement1", "Drive Management", "ools1"},
    {"SMSIDRequestmenu", "SMS ID Request", "ools1"},
    {"ResetUnit1", "Reset Unit", "ools1"},
    {"UnitUpgrade1", "Unit Upgrade", "ools1"},
    {"MarkforUpgrademenu", "Mark for Upgrade", "UnitUpgrade1"},
    {"MarkforUpgradeReset1", "Mark for Upgrade Reset", "UnitUpgrade1"},
    {"ResetAllUpgrades1", "Reset All Upgrades", "UnitUpgrade1"},
    {"-", "", "UnitUpgrade1"},
    {"MDVRSoftwareVersionUpdate1", "MDVR Software Version Update", "UnitUpgrade1"},
    {"VideoViewLevel1", "Video View Level", "ools1"},
    {"Unlocked1", "Unlocked", "VideoViewLevel1", "", 0},
    {"System1", "System", "VideoViewLevel1", "", 1},
    {"Agent1", "Agent", "VideoViewLevel1", "", 2},
    {"Organisation1", "Organisation", "VideoViewLevel1", "", 3},
    {"AddCurrentLocationPOI1", "Create Point of Interest", ""},
    {"SelectMapAssetsmenu", "Select Map Assets", ""},
};

// Items that hold others become submenus.
template <std::size_t N>
bool hassubitems(const aitemdef (&defs)[N], const char* name)
{
    // Scans the whole table, not just the part already built, because a submenu has to be created
    // before its first child is reached.
    for (const aitemdef& d : defs)
        if (qstrcmp(d.parent, name) == 0)
            return true;
    return false;
}

// Makes one pass over the table and creates each item in the submenu its parent name points to.
// Only leaves get the handler; a submenu's own action is named and tagged but runs nothing.
template <std::size_t N>
void buildmenu(QMenu* menu, const aitemdef (&defs)[N], const aassetmenuhandler& onitem)
{
    // The same menu object is filled again at each opening, so without this the items would pile
    // up.
    menu->clear();
    QHash<QString, QMenu*> menus;
    for (const aitemdef& d : defs) {
        // An empty parent means the menu itself. For "Output11" the lookup finds the "Functions1"
        // submenu stored when that entry was handled, and "output1activate" then finds "Output11"
        // in the same way.
        QMenu* into = *d.parent ? menus.value(QLatin1String(d.parent), menu) : menu;
        const QString name = QLatin1String(d.name);
        // Both separator forms end here. {"-", "", ""} gives an unnamed line that no rule can
        // reach, while {"N1", "-", ""} gives a line named N1 that is shown or hidden together with
        // the edit items.
        if (name == QLatin1String("-") || QLatin1String(d.caption) == QLatin1String("-")) {
            QAction* sep = into->addSeparator();
            if (name != QLatin1String("-"))
                sep->setObjectName(name);
            continue;
        }
        QAction* action = nullptr;
        if (hassubitems(defs, d.name)) {
            QMenu* sub = into->addMenu(QLatin1String(d.caption));
            sub->setObjectName(name);
            menus.insert(name, sub);
            action = sub->menuAction();
        } else {
            action = into->addAction(QLatin1String(d.caption));
            // The lambda holds its own copy of the handler, since the reference passed in may be
            // gone by the time an item is chosen. With an empty handler the items still appear but
            // do nothing.
            if (onitem)
                QObject::connect(action, &QAction::triggered, menu,
                                 [onitem, name, action] { onitem(name, action); });
        }
        action->setObjectName(name);
        action->setProperty("tag", d.tag);
        if (*d.shortcut)
            action->setShortcut(QKeySequence(QLatin1String(d.shortcut)));
    }
}

bool inset(adevicetype d, std::initializer_list<int> set)
{
    for (int t : set)
        if (int(d) == t)
            return true;
    return false;
}

// A name the menu does not hold is skipped silently. This lets one list of ruled names serve both
// menus.
void setvisible(QMenu* menu, const QString& name, bool visible)
{
    if (QAction* a = findassetmenuitem(menu, name))
        a->setVisible(visible);
}

// Every item a rule column may touch, in menu order.
const char* const kruleditems[] = {
    "Output11", "Output21", "SetOdometer1", "SetHourMeter1", "AssetDeviceSetup1", "AssetDevicesubmenuSetup",
    "PreferredHostSettingsmenu", "DropCurrentConnection1", "MDVRCommsDebug1", "ResetUnit1", "UpgradeUnit1",
    "UnitUpgrade1", "VideoViewLevelmenu", "VideoViewLevel1", "DriveManagement1", "SMSIDRequestmenu",
    "AddCurrentLocationPOI1", "testFunctionsmenu", "N1", "newmenu", "Editmenu", "Deletemenu", "tracklinkmenu",
    "videolinkmenu", "SelectMapAssetsmenu",
};

void applycolumn(QMenu* menu, aassetmenucolumn column, const aassetmenuinputs& in)
{
    for (const char* item : kruleditems) {
        const QString name = QLatin1String(item);
        // No value leaves the item as the previous pass set it. SetOdometer1, for instance, keeps
        // its base result when the list's opening column runs.
        if (const std::optional<bool> v = assetmenurule(name, column, in))
            setvisible(menu, name, *v);
    }
}

// Shows the split's item when the rule allows set-up at all.
void applysplit(QMenu* menu, bool allowed, std::uint32_t device, std::uint32_t videodevice)
{
    // When set-up is not allowed the default split hides both items, whatever the device ids are.
    // This has to run after applycolumn, which gives both items the same visibility.
    const aassetdevicesplit split = allowed ? assetdevicesplit(device, videodevice) : aassetdevicesplit{};
    setvisible(menu, QStringLiteral("AssetDeviceSetup1"), split.single);
    setvisible(menu, QStringLiteral("AssetDevicesubmenuSetup"), split.submenu);
}

} // namespace

// Leaves the device type, device ids and group edit flag at their defaults; the panels fill those
// in themselves.
aassetmenuinputs operatormenuinputs(bool adminallowed, bool hasrows, std::uint32_t orgid)
{
    aassetmenuinputs in;
    // Without options the operator fields keep the struct's defaults, which grant no user
    // functions and no developer right.
    if (const auto* o = optionsifcreated()) {
        in.userlevel = o->userlevel;
        in.functionlevel = o->functionlevel;
        in.userfunctions = o->userfunctions;
        in.developer = o->developer;
    }
    in.adminallowed = adminallowed;
    in.hasrows = hasrows;
    if (amainformservices* s = mainformservices())
        in.editmapopen = s->haseditmap(orgid);
    return in;
}

bool functionprivilege(std::uint8_t userlevel, std::uint8_t functionlevel, bool adminallowed)
{
    // System and agent levels share a rule: an administrator always has the privilege, a
    // supervisor only with the panel's admin right. At organisation level an administrator needs
    // that right as well and a supervisor never gets it.
    switch (userlevel) {
    case ulsystem:
    case ulagent:
        return functionlevel == fladministrator || (functionlevel == flsupervisor && adminallowed);
    case ulorg:
        return functionlevel == fladministrator && adminallowed;
    default:
        return false;
    }
}

// Depends only on its arguments and touches no menu. Items are tested one after another by exact
// name, and a name no branch claims falls through to no value.
std::optional<bool> assetmenurule(const QString& item, aassetmenucolumn column, const aassetmenuinputs& in)
{
    const bool H = in.hasrows;
    const bool A = in.adminallowed;
    const bool S = in.userlevel == ulsystem;
    const bool E = in.editmapopen;
    const adevicetype D = in.devtype;
    bool P = functionprivilege(in.userlevel, in.functionlevel, in.adminallowed);
    // Without rows the base column withdraws the privilege from everyone. The grid spares system
    // operators, so they can still reach "New" in an empty grid. The opening column leaves the
    // privilege as computed.
    if (column == amclistbase && !H)
        P = false;
    if (column == amcgrid && !H && !S)
        P = false;
    // Each user function is one bit, and f is the bit's position: a function numbered 3 is granted
    // when userfunctions has the value 8 set.
    auto has = [&in](auserfunction f) { return ((in.userfunctions >> f) & 1u) != 0; };
    const bool base = column == amclistbase;
    const bool grid = column == amcgrid;
    const bool list = !grid;
    // Two ways in: the privilege alone is enough, or an operator without it needs rows, the
    // panel's admin right and the specific user function.
    const bool control = P || (H && A && has(ufassetcontrol));
    const bool values = P || (H && A && has(ufassetvalues));
    // Stricter than the privilege alone: a system administrator whose panel lacks the admin right
    // has P but fails here.
    const bool sysadmin = S && P && A;
    const bool mdvr = inset(D, {dtvelmoramdvr, dtvelmoraR7410});

    // The base column runs before any asset is known, so it ignores the device type. The other two
    // columns also require a type that is in the set, and output 1 accepts one type more than
    // output 2.
    if (item == QLatin1String("Output11"))
        return base ? control : inset(D, {dtvelmoraplus, dtvelmoramdvr, dtkelbalarm, dtvelmoraR7410}) && control;
    if (item == QLatin1String("Output21"))
        return base ? control : inset(D, {dtvelmoraplus, dtvelmoramdvr, dtvelmoraR7410}) && control;
    if (item == QLatin1String("SetOdometer1"))
        return column == amclistopen ? std::nullopt : std::optional<bool>(values);
    if (item == QLatin1String("SetHourMeter1"))
        return base ? values : mdvr && values;
    // This branch gives a value in every column, and the callers that dereference the result
    // without testing it rely on that.
    if (item == QLatin1String("AssetDeviceSetup1") || item == QLatin1String("AssetDevicesubmenuSetup"))
        return H && A && (has(ufasetupview) || has(ufasetupchange));
    if (item == QLatin1String("PreferredHostSettingsmenu") || item == QLatin1String("ResetUnit1"))
        return column == amclistopen ? std::nullopt : std::optional<bool>(sysadmin);
    if (item == QLatin1String("DropCurrentConnection1"))
        return column == amclistopen ? std::nullopt : std::optional<bool>(A && has(ufassetcontrol));
    // The two menus name these items differently. Each name is ruled only in its own menu's
    // columns, and the check further down returns no value for the other menu.
    const bool listupgrade = item == QLatin1String("UpgradeUnit1") || item == QLatin1String("VideoViewLevelmenu");
    const bool gridupgrade = item == QLatin1String("UnitUpgrade1") || item == QLatin1String("VideoViewLevel1");
    if (item == QLatin1String("MDVRCommsDebug1") || (listupgrade && list) || (gridupgrade && grid))
        return base ? sysadmin : mdvr && sysadmin;
    if (listupgrade || gridupgrade)
        return std::nullopt;
    if (item == QLatin1String("DriveManagement1")) {
        const bool rule = H && A && has(ufdrivemanagement);
        return base ? rule : mdvr && rule;
    }
    if (item == QLatin1String("SMSIDRequestmenu"))
        return column == amclistopen ? std::nullopt : std::optional<bool>(H && A && has(ufsmsID));
    // Both menus need the organisation's edit map to be open. The grid goes by the privilege, the
    // list by the operator's own user function and the presence of rows.
    if (item == QLatin1String("AddCurrentLocationPOI1"))
        return grid ? P && A && E : H && A && has(ufPOIAOI) && E;
    if (item == QLatin1String("testFunctionsmenu"))
        return grid ? std::nullopt : std::optional<bool>(in.developer && sysadmin);
    // The edit items and their separator share one rule, so the line does not stay behind when the
    // items are hidden.
    for (const char* name : {"N1", "newmenu", "Editmenu", "Deletemenu", "tracklinkmenu", "videolinkmenu"})
        if (item == QLatin1String(name))
            return grid ? std::optional<bool>((S || H) && P && A && has(ufassetmanage)) : std::nullopt;
    if (item == QLatin1String("SelectMapAssetsmenu"))
        return grid ? std::optional<bool>(in.groupeditshown) : std::nullopt;
    return std::nullopt;
}

aassetdevicesplit assetdevicesplit(std::uint32_t device, std::uint32_t videodevice)
{
    // Equal ids are tested first so that 0 and 0 shows neither item. Ids 5 and 5 show the single
    // item, 5 and 7 the submenu, and 5 and 0 fall through to the single item.
    if (videodevice == device)
        return {videodevice != 0, false};
    if (device != 0 && videodevice != 0)
        return {false, true};
    return {true, false};
}

void buildassetlistmenu(QMenu* menu, const aassetmenuhandler& onitem)
{
    buildmenu(menu, klistitems, onitem);
}

void buildassetgridmenu(QMenu* menu, const aassetmenuhandler& onitem)
{
    buildmenu(menu, kgriditems, onitem);
}

QAction* findassetmenuitem(QMenu* menu, const QString& name)
{
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return a;
        // An action without a submenu passes null here, which ends the recursion. An item is
        // compared before its own children, and the first match wins.
        if (QAction* found = findassetmenuitem(a->menu(), name))
            return found;
    }
    return nullptr;
}

void baseassetpopupset(QMenu* menu, aassetmenuinputs in)
{
    // These two names have no rule in any column, so this is their whole setting.
    setvisible(menu, QStringLiteral("MapAssetMovements1"), true);
    setvisible(menu, QStringLiteral("Functions1"), true);
    setvisible(menu, QStringLiteral("PreferredHostSettingsmenu"), false);
    setvisible(menu, QStringLiteral("DropCurrentConnection1"), false);
    applycolumn(menu, amclistbase, in);
}

void postassetpopupset(QMenu* menu, const aassetmenuinputs& in, bool assetknown)
{
    // Hidden up front so that a tile without an asset offers no device set-up. For a known asset
    // applysplit decides again at the end.
    setvisible(menu, QStringLiteral("AssetDeviceSetup1"), false);
    setvisible(menu, QStringLiteral("AssetDevicesubmenuSetup"), false);
    if (const std::optional<bool> poi = assetmenurule(QStringLiteral("AddCurrentLocationPOI1"), amclistbase, in))
        setvisible(menu, QStringLiteral("AddCurrentLocationPOI1"), *poi);
    if (!assetknown)
        return;
    // Lays the opening column over the base result, so baseassetpopupset must have run on this
    // menu first.
    applycolumn(menu, amclistopen, in);
    applysplit(menu, *assetmenurule(QStringLiteral("AssetDeviceSetup1"), amclistopen, in), in.device,
               in.videodevice);
}

void gridassetpopupset(QMenu* menu, const aassetmenuinputs& in)
{
    // Items without a grid rule, such as "Zoom to Asset", keep the visibility they were built
    // with, which is why the menu is rebuilt before this runs.
    applycolumn(menu, amcgrid, in);
    const bool allowed = in.hasrows && *assetmenurule(QStringLiteral("AssetDeviceSetup1"), amcgrid, in);
    applysplit(menu, allowed, in.device, in.videodevice);
}

void setbuttonstatus(QToolButton* button, bool on, int glyph)
{
    if (!button)
        return;
    // This property is the state that buttonison reads back. A checkable Qt button flips its
    // checked flag before it emits clicked, so that flag could not tell a click handler the state
    // before the press.
    button->setProperty("tag", on ? 1 : 0);
    button->setProperty("glyph", glyph);
    button->setChecked(on);
    button->setAutoRaise(!on);
    // If the image list is absent or too short the old icon stays, though the glyph number is
    // still recorded.
    if (datasystem && datasystem->assetlistimages && glyph < datasystem->assetlistimages->count())
        button->setIcon(datasystem->assetlistimages->icon(glyph));
}

bool buttonison(const QToolButton* button)
{
    // A null button, or one whose tag was never set, counts as off.
    return button && button->property("tag").toInt() == 1;
}

bool pressfollowzoom(afollowzoomstate& state, bool pressfollow)
{
    // References into the caller's state, so one body serves both buttons. With zoom on, pressing
    // follow gives follow on and zoom off and returns true; pressing follow again gives both off
    // and returns false.
    bool& pressed = pressfollow ? state.follow : state.zoom;
    bool& other = pressfollow ? state.zoom : state.follow;
    if (pressed) {
        pressed = false;
        return false;
    }
    pressed = true;
    other = false;
    return true;
}
