/*
 * Checks which asset menu items are shown for a given user, device and set of rights, and how the
 * follow and zoom buttons exclude each other. The rule tests fill one input struct and ask for a
 * single item in a single column, without building a menu. The menu tests build a real QMenu,
 * apply the inputs to it and read back the visibility of its actions. Those tests and the button
 * checks create Qt widgets, so a QApplication must exist before they run.
 */
#include "assets/assetmenu.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Packs the functions into a mask with bit f set for function f, so values 1 and 3 would give 2 +
// 8 = 10. Only values 0 to 15 fit, because the cast to 16 bits drops a higher bit. An empty list
// gives 0, which means no rights.
std::uint16_t fns(std::initializer_list<auserfunction> list)
{
    std::uint16_t set = 0;
    for (auserfunction f : list)
        set |= std::uint16_t(1u << f);
    return set;
}

// Folds "no rule for this item and column" into false, the same answer as "hidden". A test that
// must tell the two apart calls assetmenurule itself and looks at has_value().
bool rule(const char* item, aassetmenucolumn column, const aassetmenuinputs& in)
{
    return assetmenurule(QLatin1String(item), column, in).value_or(false);
}

// A missing item fails the test and counts as hidden, so a null action is never read and the
// caller carries on with its other checks. The flag belongs to the action, so the menu need not be
// open on screen.
bool shown(QMenu& menu, const char* item)
{
    QAction* a = findassetmenuitem(&menu, QLatin1String(item));
    EXPECT_NE(a, nullptr) << item;
    return a && a->isVisible();
}

} // namespace

TEST(AssetMenuRules, FunctionPrivilegeByUserAndFunctionLevel)
{
    struct Case {
        auserlevel user;
        afunctionlevel function;
        bool admin;
        bool privileged;
    };
    // The administrator level alone is not enough for an organisation user: without the admin flag
    // the second row expects false, while an agent at the same level gets true. An agent at
    // supervisor level does depend on the flag.
    const Case cases[] = {
        {ulorg, fladministrator, true, true},      {ulorg, fladministrator, false, false},
        {ulorg, flsupervisor, true, false},        {ulagent, flsupervisor, true, true},
        {ulagent, flsupervisor, false, false},     {ulagent, fladministrator, false, true},
        {ulsystem, flsupervisor, true, true},      {ulsystem, floperator, true, false},
        {uluser, fladministrator, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(functionprivilege(c.user, c.function, c.admin), c.privileged)
            << int(c.user) << " " << int(c.function) << " " << c.admin;
}

TEST(AssetMenuRules, EmptyListHidesOutputsMetersAndSystemItemsForEveryUser)
{
    // The level is a std::uint8_t, which a stream would print as a character, hence the cast to
    // int in the failure message.
    for (std::uint8_t level : {ulsystem, ulagent, ulorg, uluser}) {
        aassetmenuinputs in;
        in.userlevel = level;
        in.functionlevel = fladministrator;
        in.adminallowed = true;
        in.developer = true;
        // Every right is set on top of the administrator level, so the missing rows are what must
        // hide the items.
        in.userfunctions = 0xFFFF;
        in.hasrows = false;
        for (const char* item : {"Output11", "Output21", "SetOdometer1", "SetHourMeter1", "PreferredHostSettingsmenu",
                                 "MDVRCommsDebug1", "ResetUnit1", "UpgradeUnit1", "VideoViewLevelmenu",
                                 "testFunctionsmenu", "AssetDeviceSetup1"})
            EXPECT_FALSE(rule(item, amclistbase, in)) << item << " level " << int(level);
    }
}

TEST(AssetMenuRules, EmptyGridStillShowsSystemItemsToAPrivilegedSystemUser)
{
    aassetmenuinputs in;
    in.userlevel = ulsystem;
    in.functionlevel = fladministrator;
    in.adminallowed = true;
    in.hasrows = false;
    for (const char* item : {"SetOdometer1", "PreferredHostSettingsmenu", "ResetUnit1"})
        EXPECT_TRUE(rule(item, amcgrid, in)) << item;
    // The same user sees the system items above but not these. newmenu waits for a right: once
    // ufassetmanage is set below, it turns visible with no other input changed.
    for (const char* item : {"Output11", "Output21", "SetHourMeter1", "MDVRCommsDebug1", "UnitUpgrade1",
                             "VideoViewLevel1", "newmenu"})
        EXPECT_FALSE(rule(item, amcgrid, in)) << item;
    in.userfunctions = fns({ufassetmanage});
    for (const char* item : {"newmenu", "Editmenu", "Deletemenu", "tracklinkmenu", "videolinkmenu"})
        EXPECT_TRUE(rule(item, amcgrid, in)) << item;
    // An organisation user on an empty grid has no privilege left.
    in.userlevel = ulorg;
    // The ufassetmanage right is still set from the step before, so the change of user level alone
    // hides both items.
    EXPECT_FALSE(rule("SetOdometer1", amcgrid, in));
    EXPECT_FALSE(rule("newmenu", amcgrid, in));
}

TEST(AssetMenuRules, DeviceTypesChooseOutputsHourMeterAndRecorderItems)
{
    aassetmenuinputs in;
    in.userlevel = ulsystem;
    in.functionlevel = fladministrator;
    in.adminallowed = true;
    in.hasrows = true;
    // This right stays set for every device type, so DriveManagement1 follows the type alone and
    // can share the recorder column of the table.
    in.userfunctions = fns({ufdrivemanagement});
    struct Case {
        adevicetype type;
        bool out1, out2, hours, recorder;
    };
    const Case cases[] = {
        {dtkelbalarm, true, false, false, false},   {dtvelmoraplus, true, true, false, false},
        {dtvelmoramdvr, true, true, true, true},    {dtvelmoraR7410, true, true, true, true},
        {dtnoncomms, false, false, false, false},   {dtvelmora, false, false, false, false},
    };
    for (const Case& c : cases)
        for (aassetmenucolumn column : {amclistopen, amcgrid}) {
            // Both columns must give the same answers for a type. Only devtype changes between
            // rounds, so a difference in the results comes from the type or the column.
            in.devtype = c.type;
            EXPECT_EQ(rule("Output11", column, in), c.out1) << int(c.type);
            EXPECT_EQ(rule("Output21", column, in), c.out2) << int(c.type);
            EXPECT_EQ(rule("SetHourMeter1", column, in), c.hours) << int(c.type);
            EXPECT_EQ(rule("MDVRCommsDebug1", column, in), c.recorder) << int(c.type);
            EXPECT_EQ(rule("DriveManagement1", column, in), c.recorder) << int(c.type);
        }
    // Items the opening leaves as the base set made them.
    for (const char* item : {"SetOdometer1", "PreferredHostSettingsmenu", "ResetUnit1", "SMSIDRequestmenu",
                             "DropCurrentConnection1"})
        EXPECT_FALSE(assetmenurule(QLatin1String(item), amclistopen, in).has_value()) << item;
}

TEST(AssetMenuRules, RightsWithoutPrivilegeOpenTheirOwnItems)
{
    aassetmenuinputs in;
    in.userlevel = ulorg;
    in.functionlevel = flsupervisor;
    in.adminallowed = true;
    in.hasrows = true;
    in.devtype = dtvelmoraplus;
    // Rows exist and dtvelmoraplus has both outputs, so it is the lack of privilege and rights
    // that hides Output11 here.
    EXPECT_FALSE(rule("Output11", amclistopen, in));
    // The five rights go in together, so the checks below prove what the set opens, not which
    // right opens which item.
    in.userfunctions = fns({ufassetcontrol, ufassetvalues, ufasetupview, ufsmsID, ufPOIAOI});
    EXPECT_TRUE(rule("Output11", amclistopen, in));
    EXPECT_TRUE(rule("SetOdometer1", amclistbase, in));
    EXPECT_TRUE(rule("AssetDeviceSetup1", amclistopen, in));
    EXPECT_TRUE(rule("SMSIDRequestmenu", amclistbase, in));
    EXPECT_TRUE(rule("DropCurrentConnection1", amclistbase, in));
    EXPECT_FALSE(rule("PreferredHostSettingsmenu", amclistbase, in));
    // The point of interest needs the organisation's open edit map.
    EXPECT_FALSE(rule("AddCurrentLocationPOI1", amclistbase, in));
    in.editmapopen = true;
    EXPECT_TRUE(rule("AddCurrentLocationPOI1", amclistbase, in));
    // Stays false with the edit map open, the very setting that just made the item visible in the
    // list column.
    EXPECT_FALSE(rule("AddCurrentLocationPOI1", amcgrid, in));
    // The test functions need the developer flag on top of system privilege.
    in.userlevel = ulsystem;
    in.functionlevel = fladministrator;
    EXPECT_FALSE(rule("testFunctionsmenu", amclistbase, in));
    in.developer = true;
    EXPECT_TRUE(rule("testFunctionsmenu", amclistbase, in));
    // Expects no value at all, which differs from hidden; rule() would return false for both.
    EXPECT_FALSE(assetmenurule(QStringLiteral("testFunctionsmenu"), amcgrid, in).has_value());
}

TEST(AssetMenuRules, DeviceSplitOfTheSetupItems)
{
    struct Case {
        std::uint32_t device, video;
        bool single, submenu;
    };
    // Zero stands for no device. One device, or the same number twice as in 7/7, gives the single
    // item; two different ones, 5/9, give the submenu; 0/0 gives neither.
    const Case cases[] = {{5, 0, true, false}, {7, 7, true, false}, {5, 9, false, true}, {0, 9, true, false},
                          {0, 0, false, false}};
    for (const Case& c : cases) {
        const aassetdevicesplit s = assetdevicesplit(c.device, c.video);
        EXPECT_EQ(s.single, c.single) << c.device << "/" << c.video;
        EXPECT_EQ(s.submenu, c.submenu) << c.device << "/" << c.video;
    }
}

TEST(AssetMenus, OpeningForAnAssetSetsItsItemsAndSplit)
{
    QMenu menu;
    QStringList chosen;
    // The handler holds a reference to chosen, so the list must outlive any triggering of the
    // actions.
    buildassetlistmenu(&menu, [&chosen](const QString& item, QAction*) { chosen << item; });
    aassetmenuinputs in;
    in.userlevel = ulsystem;
    in.functionlevel = fladministrator;
    in.adminallowed = true;
    in.hasrows = true;
    in.userfunctions = fns({ufasetupchange});
    // The base set shows both set-up items at once. The opening for one asset then narrows them,
    // so it has to run second.
    baseassetpopupset(&menu, in);
    EXPECT_TRUE(shown(menu, "Output21"));
    EXPECT_TRUE(shown(menu, "AssetDeviceSetup1"));
    EXPECT_TRUE(shown(menu, "AssetDevicesubmenuSetup"));

    in.devtype = dtkelbalarm;
    in.device = 5;
    in.videodevice = 9;
    // Device 5 and video device 9 differ, so the split keeps the submenu and hides the single
    // item. dtkelbalarm also takes away Output21, which the base set had shown.
    postassetpopupset(&menu, in, true);
    EXPECT_TRUE(shown(menu, "Output11"));
    EXPECT_FALSE(shown(menu, "Output21"));
    EXPECT_FALSE(shown(menu, "AssetDeviceSetup1"));
    EXPECT_TRUE(shown(menu, "AssetDevicesubmenuSetup"));
    // The unknown asset leaves both set-up items hidden.
    postassetpopupset(&menu, in, false);
    EXPECT_FALSE(shown(menu, "AssetDeviceSetup1"));
    EXPECT_FALSE(shown(menu, "AssetDevicesubmenuSetup"));

    // Items are found without regard to case, through the submenus, and run
    // with their component name.
    QAction* poll = findassetmenuitem(&menu, QStringLiteral("POLL1"));
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(poll->text(), QStringLiteral("Poll"));
    // The handler receives "Poll1", the item's own name, and not the caption "Poll" or the
    // spelling used for the search.
    poll->trigger();
    findassetmenuitem(&menu, QStringLiteral("Output2Deactivate"))->trigger();
    EXPECT_EQ(chosen, (QStringList{"Poll1", "Output2Deactivate"}));
}

TEST(AssetMenus, GridMenuSplitsOnlyWhenTheRuleShowsSetup)
{
    QMenu menu;
    // The empty handler is enough because no action is triggered in this test.
    buildassetgridmenu(&menu, {});
    EXPECT_EQ(findassetmenuitem(&menu, QStringLiteral("Channel31"))->shortcut(), QKeySequence("Shift+F3"));
    EXPECT_EQ(findassetmenuitem(&menu, QStringLiteral("Agent1"))->property("tag").toInt(), 2);
    aassetmenuinputs in;
    in.adminallowed = true;
    in.hasrows = true;
    in.userfunctions = fns({ufasetupview});
    in.device = 5;
    in.videodevice = 9;
    gridassetpopupset(&menu, in);
    EXPECT_FALSE(shown(menu, "AssetDeviceSetup1"));
    EXPECT_TRUE(shown(menu, "AssetDevicesubmenuSetup"));
    EXPECT_FALSE(shown(menu, "SelectMapAssetsmenu"));
    // The devices are still 5 and 9, which would call for the submenu, but without rows the rule
    // hides the setup and the split must not bring it back.
    in.hasrows = false;
    in.groupeditshown = true;
    gridassetpopupset(&menu, in);
    EXPECT_FALSE(shown(menu, "AssetDeviceSetup1"));
    EXPECT_FALSE(shown(menu, "AssetDevicesubmenuSetup"));
    EXPECT_TRUE(shown(menu, "SelectMapAssetsmenu"));
}

TEST(AssetFunctionBar, FollowAndZoomAreNeverOnTogether)
{
    afollowzoomstate s;
    // The second argument picks the button, true for follow and false for zoom. The result tells
    // whether the pressed button is now on.
    EXPECT_TRUE(pressfollowzoom(s, false));
    EXPECT_TRUE(s.zoom);
    // Follow on turns zoom off.
    EXPECT_TRUE(pressfollowzoom(s, true));
    EXPECT_TRUE(s.follow);
    EXPECT_FALSE(s.zoom);
    // A press on a button that is on only turns it off.
    EXPECT_FALSE(pressfollowzoom(s, true));
    EXPECT_FALSE(s.follow);
    // Zoom was on before follow replaced it, and it does not come back when follow goes off.
    EXPECT_FALSE(s.zoom);

    QToolButton button;
    setbuttonstatus(&button, true, 3);
    EXPECT_TRUE(buttonison(&button));
    EXPECT_EQ(button.property("glyph").toInt(), 3);
    // The flag is the reverse of the status: a button that is on keeps its raised frame instead of
    // showing it only under the mouse.
    EXPECT_FALSE(button.autoRaise());
    setbuttonstatus(&button, false, 2);
    EXPECT_FALSE(buttonison(&button));
    EXPECT_TRUE(button.autoRaise());
}
