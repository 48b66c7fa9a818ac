/*
 * Runs a real main form with fake panels under a temporary root folder and checks the dock layout
 * it builds, the user layout message it writes and reads back, the selection it takes from a site
 * tree, and its closing steps. SetUp prepares roots, options and notify engine. Most tests then
 * call open(), which shows the form, sets the user levels and builds the dock zones before the map
 * design. The options, UserLayout and the registered factories are global and outlive a form, so
 * tests that build a second form or read a layout back restore the defaults first.
 */
#include "shell/mainfrm.h"

#include "comms/zqsecurity.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/docking/docksite.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "shell/dockingfrme.h"
#include "shell/mainfrm_globals.h"
#include "shell/shellpanels.h"
#include "shell/fakepanels.h"
#include "support/qtwait.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vo::docking;

namespace {

// Hands the form whatever record the test stored and counts the load requests it receives, so a
// test can steer the active selection and see how often data was asked for.
class fakesiteadmin : public ashellpanel
{
public:
    // The label is a child of the owner widget, so Qt deletes it with the owner; fwidget must not
    // be used after that.
    explicit fakesiteadmin(QWidget* owner) : fwidget(new QLabel(owner)) {}
    QWidget* widget() override { return fwidget; }
    // Reports success even for a default record, so a test with an invalid record exercises the
    // form's check of the record's contents and not of this return value.
    bool getactiverecord(tMydata& r) override
    {
        r = record;
        return true;
    }
    void triggerdbrequest() override { ++loads; }
    QLabel* fwidget;
    tMydata record;
    int loads = 0;
};

// Gives each test its own temporary folder. The folder is a member, so it is removed only after
// TearDown has deleted the form that used it.
class Layout : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Owned by the fixture. A test that deletes the form early must also set this to null, because
    // TearDown deletes it again.
    Tmainform* form = nullptr;

    void SetUp() override
    {
        // Both roots are moved before the options are created, so a path resolved from them during
        // creation already lies in the temporary folder.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        // A global flag that an earlier test in the same process may have changed, so it is set
        // back here.
        appterminating = false;
        createoptions(QCoreApplication::applicationFilePath());
        SystemNotifyEngine = new asystemnotifyobject();
    }
    void TearDown() override
    {
        // The form goes first, while the notify engine and the two roots it was built with still
        // exist.
        delete form;
        // An empty factory replaces one a test may have registered. Such a factory captures the
        // test's locals by reference and must not be called after the test has ended.
        registershellpanel(spksiteadmin, {});
        delete SystemNotifyEngine;
        SystemNotifyEngine = nullptr;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // Overwrites form without deleting the old one, so a test that opens twice has to delete the
    // first form itself. The zones must be built before the design, because the design arranges
    // the panels that the zones create.
    void open(std::uint8_t userlevel, std::uint8_t functionlevel = 3, bool opensiteadmin = false)
    {
        form = new Tmainform(nullptr);
        form->resize(1200, 800);
        form->show();
        // The log-on set-up of the show derives the levels; the test's come after it.
        options().userlevel = userlevel;
        options().functionlevel = functionlevel;
        options().opensiteadmin = opensiteadmin;
        form->setupprimarydockzones();
        form->setupformdesign(fdmmap);
    }
    // A content tab of an asset list in the asset list frame.
    adockpanel* listtab(const QString& caption)
    {
        // The names are tied together: for "Fleet" the panel is "AMFleet" and the list inside it
        // "AMFleetFRAME". The form looks for the content under the panel's name plus FRAME, as the
        // grid case further down shows when it renames its frame.
        auto* p = new adockpanel(form);
        p->setObjectName("AM" + caption);
        p->setWindowTitle(caption);
        auto* list = new fakelist(p);
        list->setObjectName(p->objectName() + "FRAME");
        p->setWidget(list);
        form->assetlistdockpanel->DockNewPanel(p);
        return p;
    }
    static QString pacdata(const QString& msg) { return getxmltag(msg, QStringLiteral("PACDATA")); }
};

} // namespace

TEST_F(Layout, FirstStartWritesDefaultSizesAndBuildsTheFixedPanels)
{
    open(ulorg);
    // A zone at the top stores only its height and a zone at the side only its width; the other
    // dimension is written as 0. Hence 0 by 300 for asset management and 300 by 0 for the video
    // list.
    EXPECT_EQ(options().getparameter("AssetManageDockSize"), QString("<width>0</width><height>300</height>"));
    EXPECT_EQ(options().getparameter("VideoListDockSize"), QString("<width>300</width><height>0</height>"));
    adocksite* site = form->maindocksite;
    ASSERT_NE(site, nullptr);
    ASSERT_NE(form->mainmapdockpanel, nullptr);
    EXPECT_EQ(form->mainmapdockpanel->windowTitle(), QString("Assets Map"));
    EXPECT_TRUE(form->mainmapdockpanel->objectName().startsWith("AM"));
    // The prefix AM is followed by sixteen more characters, 2 + 16 = 18.
    EXPECT_EQ(form->mainmapdockpanel->objectName().size(), 18);
    EXPECT_TRUE(site->inspace(form->mainmapdockpanel));
    // With no other map docked, the main map is also the primary panel.
    EXPECT_EQ(form->fprimarydockpanel, form->mainmapdockpanel);
    struct row { const char* name; adockside side; };
    for (const row r : {row{"ASSETMANAGEDOCKPANEL", dstop}, row{"ASSETLISTDOCKPANEL", dsleft},
                        row{"VideoHold", dsright}, row{"VIDEOLISTDOCKPANEL", dsleft}}) {
        SCOPED_TRACE(r.name);
        auto* p = form->findChild<adockpanel*>(r.name);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(site->autohidden(p));
        EXPECT_EQ(site->sideof(p), r.side);
    }
    EXPECT_EQ(form->assetmanagedockpanel->MinHeight(), 200);
    EXPECT_EQ(form->assetlistdockpanel->MaxWidth(), 350);
    EXPECT_EQ(form->assetlistdockpanel->Map(), form->mainmappanel.get());
    EXPECT_NE(form->findChild<QWidget*>("InformationPanelsFrame"), nullptr);
}

// The auto-hidden fixed panels slide out over the map from their own zone at
// their saved size: "Asset List" from the left, "Asset Management" from the
// top across the window; the map does not move.
TEST_F(Layout, AutoHiddenPanelsSlideOutOverTheMapWithoutMovingIt)
{
    // Must be saved before open(), because the zones take their size while they are built. The 280
    // comes back as the width of the slid-out rectangle below.
    options().saveparameter("AssetListDockSize", "<width>280</width><height>0</height>");
    open(ulorg);
    adocksite* site = form->maindocksite;
    ASSERT_NE(site, nullptr);
    // Each holds a tab (a list, a grid) and is auto-hidden, as the map
    // design leaves them: an empty one has nothing to slide out.
    for (Tdockingframe* f : {form->assetlistdockpanel, form->assetmanagedockpanel}) {
        auto* tab = new adockpanel(form);
        tab->setObjectName(QStringLiteral("AMTAB") + f->objectName());
        tab->setWidget(new QWidget(tab));
        f->DockNewPanel(tab);
        site->setautohide(f->ownpanel(), true);
    }
    // The clicks and the positions measured below need a window that is really on screen, and the
    // auto-hide buttons may appear a little later, so both are waited for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    for (Tdockingframe* f : {form->assetlistdockpanel, form->assetmanagedockpanel})
        VO_TRY_VERIFY(site->autohidebutton(f->ownpanel()) && site->autohidebutton(f->ownpanel())->isVisible());
    QWidget* map = form->mainmapdockpanel;
    ASSERT_NE(map, nullptr);
    // Measured in the form's coordinates, so a shift of one of the map's parents would show up as
    // well as a move of the map itself.
    const QRect mapat(map->mapTo(form, QPoint(0, 0)), map->size());
    const QRect centre = site->centralWidget()->geometry();
    const QRect area = site->clientarea();
    struct row {
        const char* name;
        QRect want;
    };
    // The left panel takes its saved width of 280 over the full height of the client area. The top
    // one takes the full width and 300, the default height, since no size was saved for it.
    for (const row r : {row{"ASSETLISTDOCKPANEL", QRect(area.left(), area.top(), 280, area.height())},
                        row{"ASSETMANAGEDOCKPANEL", QRect(area.left(), area.top(), area.width(), 300)}}) {
        SCOPED_TRACE(r.name);
        auto* p = form->findChild<adockpanel*>(r.name);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(site->autohidden(p));
        QTest::mouseClick(site->autohidebutton(p), Qt::LeftButton);
        EXPECT_EQ(site->slidpanel(), p);
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(p->geometry(), r.want);
        // A docked panel would shrink the central widget; an unchanged rectangle proves that the
        // panel lies over it.
        EXPECT_EQ(site->centralWidget()->geometry(), centre);
        EXPECT_EQ(QRect(map->mapTo(form, QPoint(0, 0)), map->size()), mapat);
        // A click on the map slides it back.
        QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(map->width() - 5, map->height() - 5));
        // The click landed 5 pixels in from the map's bottom right corner, a spot that neither the
        // left nor the top panel covers.
        EXPECT_EQ(site->slidpanel(), nullptr);
        EXPECT_FALSE(p->isVisible());
    }
}

// The list tab is docked on purpose: for a user of this level it must not add a monitor part, so
// the comparison is with the whole data section and not with a single tag.
TEST_F(Layout, OrganisationUserSendsTheSiteRecordAlone)
{
    open(ulorg);
    listtab("Fleet");
    const QString msg = form->builduserlayout();
    EXPECT_TRUE(msg.startsWith(packmsgid(8))) << msg.toStdString();
    EXPECT_EQ(getxmltag(msg, QStringLiteral("DATAID")), QString("USERLAYOUT"));
    const QString data = pacdata(msg);
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    const QByteArray expected("\x01\x09\x01\x00\x03\x01", 6);
    EXPECT_EQ(data, "<SITEREC>" + vo::codepage::toText(expected) + "</SITEREC>");
    EXPECT_EQ(unpackagemsg(getxmltag(msg, QStringLiteral("DUI"))), QString("00000000"));
    EXPECT_TRUE(msg.contains("<APPID>"));
}

TEST_F(Layout, SystemAdministratorAddsMonitorAndParamsOnlyWithAListTab)
{
    open(ulsystem);
    // The form has no list tab yet, so even a system administrator gets neither part.
    EXPECT_EQ(getxmltag(pacdata(form->builduserlayout()), QStringLiteral("USERPARAMS")), QString());
    EXPECT_FALSE(pacdata(form->builduserlayout()).contains("MONITOR"));

    options().OSDposition = "TL";
    options().OSDvalues = "7";
    options().OSDvisible = true;
    options().LiveVideosize = "2";
    options().LiveVideoMapDisplay = false;
    options().locationcoordinatedisplayformat = cfdegmin;
    // Comes back as MD-5, the last field of the monitor part.
    form->monitoruserpanel = true;
    adockpanel* tab = listtab("Fleet");
    auto* list = dynamic_cast<fakelist*>(tab->widget());
    // The type, id and organisation of the list become MD-1 to MD-3, and the tab's window title
    // "Fleet" becomes MD-4. The numbers differ so that swapped fields would be noticed.
    list->holdrecordtype = aotorg;
    list->holdrecordid = 42;
    list->holdorgid = 7;
    const QString data = pacdata(form->builduserlayout());
    EXPECT_EQ(getxmltag(data, QStringLiteral("MONITOR")),
              QString("<MD-1>%1</MD-1><MD-2>42</MD-2><MD-3>7</MD-3><MD-4>Fleet</MD-4><MD-5>True</MD-5>")
                  .arg(int(aotorg)));
    // Each group of options travels as one numbered parameter, with P-1 holding its number and P-2
    // its values. Booleans are written as the words True and False.
    EXPECT_EQ(getxmltag(data, QStringLiteral("UP1")),
              QString("<P-1>9</P-1><P-2><position>TL</position><values>7</values><visible>True</visible></P-2>"));
    EXPECT_EQ(getxmltag(data, QStringLiteral("UP2")), QString("<P-1>10</P-1><P-2><size>2</size><map>False</map></P-2>"));
    EXPECT_EQ(getxmltag(data, QStringLiteral("UP3")), QString("<P-1>11</P-1><P-2><coordtype>2</coordtype></P-2>"));

    // Read back by a new profile: side, hidden flag and the monitored requestor.
    UserLayout.siteadmin_alignment = 4;
    // Together with the alignment of 4 this differs from the defaults, 3 and true, so a match
    // after reading back can only come from the message.
    UserLayout.siteadmin_hidden = false;
    const QString sent = form->builduserlayout();
    // Wipes the layout, and the lines after it the monitor fields, once the message has been
    // built. Without this the checks below would pass even if nothing were read.
    setdefaultuserlayout();
    form->monitorrecordtype = 0;
    form->monitorrecordid = 0;
    form->monitoruserpanel = false;
    // Takes the contents of the PACDATA tag and not the whole message.
    form->extractuserlayout(pacdata(sent));
    EXPECT_EQ(UserLayout.siteadmin_alignment, 4);
    EXPECT_FALSE(UserLayout.siteadmin_hidden);
    EXPECT_EQ(form->monitorrecordtype, aotorg);
    EXPECT_EQ(form->monitorrecordid, 42u);
    EXPECT_EQ(form->monitorcaption, QString("Fleet"));
    EXPECT_TRUE(form->monitoruserpanel);

    // In the asset design the grid's requestor goes, with its own user-manager flag;
    // a tab holding no grid sends no requestor.
    form->setupformdesign(fdmasset);
    auto* gtab = new adockpanel(form);
    gtab->setObjectName("AMGRID");
    gtab->setWindowTitle("Users");
    auto* grid = new fakegrid(gtab);
    grid->setObjectName("AMGRIDFRAME");
    grid->holdrecordtype = aotuser;
    grid->holdrecordid = 9;
    grid->holdorgid = 7;
    // The form's own monitoruserpanel is true at this point after the read-back, so the False
    // expected in MD-5 proves that the grid's flag is the one sent. The list tab is still docked
    // too, so the design mode decides which of the two is used.
    grid->holdusermanager = false;
    gtab->setWidget(grid);
    form->assetmanagedockpanel->DockNewPanel(gtab);
    EXPECT_EQ(getxmltag(pacdata(form->builduserlayout()), QStringLiteral("MONITOR")),
              QString("<MD-1>%1</MD-1><MD-2>9</MD-2><MD-3>7</MD-3><MD-4>Users</MD-4><MD-5>False</MD-5>")
                  .arg(int(aotuser)));
    // Without the name "AMGRIDFRAME" the grid is no longer found, and the tab counts as one that
    // holds no grid.
    grid->setObjectName("other");
    EXPECT_FALSE(pacdata(form->builduserlayout()).contains("MONITOR"));
}

TEST_F(Layout, BadUserLayoutKeepsDefaultsAndLeavesMonitorUnset)
{
    open(ulorg);
    setdefaultuserlayout();
    // This record has the right length but a 2 in its third byte where a good one has 1; the next
    // starts correctly but is one byte short. Both carry a 4 in the fifth byte, so a record
    // applied in part would show up as an alignment of 4.
    const QString badrec = "<SITEREC>" + vo::codepage::toText(QByteArray("\x01\x09\x02\x00\x04\x00", 6)) + "</SITEREC>";
    const QString shortrec = "<SITEREC>" + vo::codepage::toText(QByteArray("\x01\x09\x01\x00\x04", 5)) + "</SITEREC>";
    for (const QString& text : {badrec, shortrec}) {
        // The record has to be refused before any of it reaches UserLayout, as the two checks
        // after the throw confirm.
        EXPECT_ANY_THROW(form->extractuserlayout(text));
        EXPECT_EQ(UserLayout.siteadmin_alignment, 3);
        EXPECT_TRUE(UserLayout.siteadmin_hidden);
    }
    // The current values are noted instead of assumed, since the test only claims that they stay
    // as they were.
    const auto type = form->monitorrecordtype;
    const auto id = form->monitorrecordid;
    // A type that is not a number drops the whole monitor part, including the valid 1 and 2 beside
    // it. Unlike a bad site record it does not throw.
    form->extractuserlayout("<MONITOR><MD-1>x</MD-1><MD-2>1</MD-2><MD-3>2</MD-3></MONITOR>");
    EXPECT_EQ(form->monitorrecordtype, type);
    EXPECT_EQ(form->monitorrecordid, id);
}

TEST_F(Layout, SiteAdministrationPanelPlacementRightsAndDrag)
{
    fakesiteadmin* made = nullptr;
    // The raw pointer is taken before ownership passes to the caller, so made is valid only while
    // the form keeps the panel.
    registershellpanel(spksiteadmin, [&made](QWidget* owner) {
        auto p = std::make_unique<fakesiteadmin>(owner);
        made = p.get();
        return p;
    });
    // An organisation operator gets none, even with opensiteadmin on.
    open(ulorg, 3, true);
    // The panel may be created by a queued call, so pending events are run first; otherwise its
    // absence would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->findChild<adockpanel*>("SiteAdminDockPanel"), nullptr);
    delete form;
    form = nullptr;

    // The first form may have left its own values in the global layout, and the side and hidden
    // state expected below are the defaults.
    setdefaultuserlayout();
    open(ulagent, 3, true);
    VO_TRY_VERIFY(form->findChild<adockpanel*>("SiteAdminDockPanel") != nullptr);
    auto* p = form->findChild<adockpanel*>("SiteAdminDockPanel");
    EXPECT_EQ(p->windowTitle(), QString("Site Administration"));
    EXPECT_TRUE(form->maindocksite->autohidden(p));
    EXPECT_EQ(form->maindocksite->sideof(p), dsleft);
    ASSERT_NE(made, nullptr);
    // Creating the panel asks for its data exactly once.
    EXPECT_EQ(made->loads, 1);
    EXPECT_NE(form->findChild<QWidget*>("SiteAdminPanel"), nullptr);

    // The panel starts out auto-hidden and is pinned before the drag. It may stand only at the
    // left or right edge, so drops at the top and bottom are refused.
    form->maindocksite->setautohide(p, false);
    EXPECT_FALSE(form->maindocksite->droppanel(p, dstop));
    EXPECT_FALSE(form->maindocksite->droppanel(p, dsbottom));
    EXPECT_TRUE(form->maindocksite->droppanel(p, dsright));
    // Against the record of the organisation user above, only the last two bytes differ: 3 and 1
    // have become 4 and 0 now that the panel is pinned and docked at the right.
    EXPECT_EQ(getxmltag(pacdata(form->builduserlayout()), QStringLiteral("SITEREC")),
              vo::codepage::toText(QByteArray("\x01\x09\x01\x00\x04\x00", 6)));
}

TEST_F(Layout, ClosingThePrimaryCentralTabBringsTheMainMapForward)
{
    open(ulorg);
    auto* other = new adockpanel(form->maindocksite);
    other->setObjectName("AMOTHER");
    other->fpaneltype = dptmap;
    // The primary flag is what makes this panel take over from the main map once it is docked.
    other->fprimarypanel = true;
    other->setWidget(new QWidget(other));
    // Passes the close on to the form, which has to choose the next primary panel; the main map is
    // the one left to take over.
    other->fcloseproc = [this](adockpanel* p) { form->DocPanelClose(p); };
    form->maindocksite->docktospace(other);
    EXPECT_EQ(form->fprimarydockpanel, other);
    other->close();
    EXPECT_EQ(form->maindocksite->selectedpanel(), form->mainmapdockpanel);
    EXPECT_EQ(form->fprimarydockpanel, form->mainmapdockpanel);
}

// The counter shows whether a press started a new asset management. It goes from 0 to 1 on the
// first press and must stay at 1 on the second, because a tab is already docked.
TEST_F(Layout, AssetsPressedAgainWithTabsChangesNothing)
{
    open(ulorg);
    form->assetlayoutbtn->click();
    EXPECT_EQ(form->formdesignmode, fdmasset);
    EXPECT_EQ(form->newassetmanagementcount, 1);
    auto* tab = new adockpanel(form);
    tab->setObjectName("AMGRID");
    tab->setWidget(new QWidget(tab));
    form->assetmanagedockpanel->DockNewPanel(tab);
    adockpanel* own = form->assetmanagedockpanel->ownpanel();
    // The asset design pins the strip that the map design keeps auto-hidden.
    EXPECT_FALSE(form->maindocksite->autohidden(own));
    form->assetlayoutbtn->click();
    EXPECT_EQ(form->formdesignmode, fdmasset);
    EXPECT_EQ(form->newassetmanagementcount, 1);
    EXPECT_EQ(form->assetmanagedockpanel->getdockedcount(), 1);
    EXPECT_FALSE(form->maindocksite->autohidden(own));

    // Back to the map design: the asset management strip goes.
    form->maplayoutbtn->click();
    EXPECT_TRUE(form->maindocksite->autohidden(own));
}

// "Assets" pressed while the window is still waiting for its maps (no dock
// layout yet) acts once the layout is built, and only once.
TEST_F(Layout, AssetsPressedBeforeTheLayoutActsOnceItIsBuilt)
{
    // Does not use open(), which would build the zones at once. The null asset management panel
    // checked below is the sign that no layout exists yet.
    form = new Tmainform(nullptr);
    form->resize(1200, 800);
    form->show();
    options().userlevel = ulorg;
    options().functionlevel = 3;
    ASSERT_EQ(form->assetmanagedockpanel, nullptr);
    form->assetlayoutbtn->click();
    form->assetlayoutbtn->click();
    EXPECT_EQ(form->newassetmanagementcount, 0);
    form->mapsareready();
    ASSERT_NE(form->assetmanagedockpanel, nullptr);
    EXPECT_EQ(form->formdesignmode, fdmasset);
    EXPECT_EQ(form->newassetmanagementcount, 1);
    // A later maps-ready (a new map folder) builds nothing again.
    form->mapsareready();
    EXPECT_EQ(form->newassetmanagementcount, 1);
}

TEST_F(Layout, ActiveSelectionFromTheSiteTree)
{
    open(ulagent);
    fakesiteadmin tree(form);
    // The origin, datanode and id are fed to the form; the remaining fields are what it should
    // make of them.
    struct row
    {
        std::uint8_t origin;
        bool datanode;
        std::uint32_t id, agent, org, user;
        QString agentname, orgname, username;
        bool enabled;
    };
    // The first two rows differ only in datanode, which switches the actions on for an
    // organisation. It does not decide alone: dosystemorg has them on without it, while doagent
    // and dosystem have them off with it.
    const row rows[] = {
        {doorg, false, 5, 2, 5, 5, "Agent", "Org", "Org", false},
        {doorg, true, 5, 2, 5, 5, "Agent", "Org", "Org", true},
        {douser, true, 9, 2, 5, 9, "Agent", "Org", "Org", true},
        {doorgprofile, true, 11, 2, 5, 0, "Agent", "Org", "Org", true},
        {dosystem, true, 1, 1, 0, 0, "Org", "", "", false},
        {dosystemorg, false, 5, 2, 5, 5, "Agent", "Org", "Org", true},
        {doagent, true, 2, 2, 5, 2, "Agent", "Org", "Org", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int(r.origin));
        // Names and parent ids are the same for each row, agent 2 and organisation 5, so differing
        // results come from the origin. For douser the id 9 becomes the user id, for doorgprofile
        // the user id is 0, and for dosystem the record's own id 1 and name fill the agent fields
        // while the rest stays empty.
        tree.record = tMydata{true, r.id, "Org", 2, "Agent", 5, "Org", r.datanode, "M1", r.origin};
        form->setactiveuserid(&tree);
        EXPECT_EQ(form->activetype, r.origin);
        EXPECT_EQ(form->activeid, r.id);
        EXPECT_EQ(form->activeagentid, r.agent);
        EXPECT_EQ(form->activeorgid, r.org);
        EXPECT_EQ(form->activeuserid, r.user);
        EXPECT_EQ(form->activeagentname, r.agentname);
        EXPECT_EQ(form->activeorgname, r.orgname);
        EXPECT_EQ(form->activeusername, r.username);
        EXPECT_EQ(form->activemapids, QString("M1"));
        EXPECT_EQ(form->manageassetsaction()->isEnabled(), r.enabled);
        EXPECT_EQ(form->monitorassetsaction()->isEnabled(), r.enabled);
    }
    // An invalid record changes nothing.
    tree.record = tMydata{};
    form->setactiveuserid(&tree);
    // The value is left over from the last row of the table.
    EXPECT_EQ(form->activetype, doagent);
}

TEST_F(Layout, ClosingStepsAndPanelCloseRunTheContentsOwnCloseProcedures)
{
    std::shared_ptr<fakepool> pool;
    // The pool is shared with the form so that the test can still read its close count.
    registermappool([&pool](QWidget*, auniversalerrorwrite) {
        pool = std::make_shared<fakepool>();
        return pool;
    });
    open(ulsystem);
    // The form already has its pool, and the factory captures a local by reference, so it is
    // withdrawn at once.
    registermappool({});
    ASSERT_NE(pool, nullptr);
    form->preclosefunctions();
    EXPECT_EQ(pool->closes, 0); // queued
    VO_TRY_COMPARE(pool->closes, 1);

    // A report viewer finishes before its panel goes, at exit and when its panel closes.
    auto* viewerpanel = new adockpanel(form->maindocksite);
    viewerpanel->fpaneltype = dpreportviewer;
    viewerpanel->setObjectName("RV1");
    auto* viewer = new fakereportviewer(viewerpanel);
    viewer->setObjectName("RV1REPORTPANEL");
    viewerpanel->setWidget(viewer);
    // Connects the panel's close to the form's own handling, which makes the viewer finish first.
    form->hookdocpanelclose(viewerpanel);
    form->maindocksite->docktospace(viewerpanel);
    // Tells the viewer to finish but leaves its panel open, which is why closing the panel
    // afterwards raises the count from 1 to 2.
    form->appclosequery();
    EXPECT_EQ(viewer->precloses, 1);
    // Turns null by itself when the panel is deleted. The deletion may come after close() returns,
    // so it is waited for.
    QPointer<adockpanel> gone = viewerpanel;
    viewerpanel->close();
    EXPECT_EQ(viewer->precloses, 2);
    VO_TRY_VERIFY(gone.isNull());

    // The report selector is forgotten; a panel's own close procedure runs once.
    auto* selector = new adockpanel(form->maindocksite);
    selector->fpaneltype = dptreportselect;
    selector->setWidget(new QWidget(selector));
    form->ReportSelector = selector->widget();
    int closeprocs = 0;
    // Set before the form hooks the panel. The single call expected at the end shows that the hook
    // keeps an existing procedure and does not run it twice.
    setpanelcloseproc(selector, [&closeprocs] { ++closeprocs; });
    form->hookdocpanelclose(selector);
    form->maindocksite->docktospace(selector);
    selector->close();
    EXPECT_EQ(form->ReportSelector, nullptr);
    EXPECT_EQ(closeprocs, 1);
}

// The sizes a first start lacks are written with their defaults once every
// fixed panel is made: one write of the settings file instead of one a zone,
// so a settings file that cannot be written leaves no panel unmade; the
// failure is logged.
TEST_F(Layout, AFirstStartThatCannotWriteItsSizesStillBuildsEveryFixedPanel)
{
    const QString settings = options().settingsfile();
    QFile::remove(settings);
    ASSERT_TRUE(QDir().mkpath(settings)); // a folder where the file should be
    open(ulorg);
    for (const char* name : {"ASSETMANAGEDOCKPANEL", "ASSETLISTDOCKPANEL", "VideoHold", "VIDEOLISTDOCKPANEL"})
        EXPECT_NE(form->findChild<adockpanel*>(name), nullptr) << name;
    ASSERT_NE(form->assetmanagedockpanel, nullptr);
    ASSERT_NE(form->assetlistdockpanel, nullptr);
    ASSERT_NE(form->videolistdockpanel, nullptr);
    EXPECT_EQ(form->assetlistdockpanel->MaxWidth(), 350);
    EXPECT_NE(form->findChild<QWidget*>("InformationPanelsFrame"), nullptr);
    QString faults;
    // Searches the whole temporary tree and joins the contents of the matching files, so the check
    // depends neither on the exact file name nor on the subfolder.
    QDirIterator it(dir.path(), {QStringLiteral("EXE_Errors_*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            faults += QString::fromLatin1(f.readAll());
    }
    EXPECT_TRUE(faults.contains(QStringLiteral("Tmainform.setupprimarydockzones : "))) << faults.toStdString();
    delete form;
    form = nullptr;
    ASSERT_TRUE(QDir(settings).removeRecursively());

    // Written, they are what the next start reads.
    open(ulorg);
    delete form;
    form = nullptr;
    // Read from disk through a separate object, because options() would return the sizes from
    // memory even if they had never reached the file.
    vo::ini::IniFile ini(settings);
    EXPECT_EQ(ini.ReadString("PARAMETERS", "AssetManageDockSize", ""), QString("<width>0</width><height>300</height>"));
    EXPECT_EQ(ini.ReadString("PARAMETERS", "VideoListDockSize", ""), QString("<width>300</width><height>0</height>"));
    EXPECT_TRUE(ini.ReadString("PARAMETERS", "AssetListDockSize", "").startsWith("<width>"));
}
