// The main window's launchers of maps, asset panels and video panels, over
// recording fakes of the panels.

#include "shell/mainfrm.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/dateselectfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/docking/docksite.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "shell/dockingfrme.h"
#include "shell/floatingfrm.h"
#include "shell/mainformlaunchers.h"
#include "shell/shellpanels.h"
#include "shell/fakepanels.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimeZone>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace vo::docking;

namespace {

// Builds the asset list the launchers read: one A entry per asset holding its id and name, in the
// order given. The pair 17 and Truck 17 gives a single A entry with id 17 and name Truck 17.
QString assetlist(std::initializer_list<std::pair<int, const char*>> assets)
{
    QString list;
    for (const auto& [id, name] : assets) {
        QString e = addxmltag(QString(), QStringLiteral("id"), QString::number(id));
        e = addxmltag(e, QStringLiteral("name"), QString::fromLatin1(name));
        list = addxmltag(list, QStringLiteral("A"), e);
    }
    return list;
}

// The modifier keys the launchers see as held. A test presses Ctrl by assigning this, and SetUp
// clears it so the key does not stay down for the next test.
Qt::KeyboardModifiers gkeys = Qt::NoModifier;
Qt::KeyboardModifiers heldkeys() { return gkeys; }

// Gives each test its own settings directory, options and notify engine. The main window is not
// made in SetUp: a test first registers the panel fakes it wants and then calls open, since the
// fixed main map is already created there.
class Launchers : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    Tmainform* form = nullptr;
    QStringList messages;

    // What the fault log holds of today.
    static QString faults()
    {
        // A missing file reads as empty, so an empty result means nothing was logged today.
        QFile f(faultfilename(QDate::currentDate()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    void SetUp() override
    {
        // The roots come first so that the options are created with the temporary directory in
        // force, and the notify engine exists before a test makes the window.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        appterminating = false;
        createoptions(QCoreApplication::applicationFilePath());
        SystemNotifyEngine = new asystemnotifyobject();
        gkeys = Qt::NoModifier;
        setkeyboardshiftstatesource(&heldkeys);
    }
    void TearDown() override
    {
        // The window goes first, while the factories, the notify engine and the directory it may
        // use are still there. A test that never opened one deletes null, which does nothing.
        delete form;
        form = nullptr;
        // An empty factory unregisters the kind. Without this, a fake registered by one test would
        // still open in the next, and the test without a map library would find one.
        for (int k = 0; k < spkcount; ++k)
            registershellpanel(ashellpanelkind(k), {});
        setkeyboardshiftstatesource(nullptr);
        delete SystemNotifyEngine;
        SystemNotifyEngine = nullptr;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    template <class T>
    static void registerfake(ashellpanelkind kind)
    {
        registershellpanel(kind, [](QWidget* owner) { return std::make_unique<T>(owner); });
    }
    void open(std::uint8_t userlevel = ulsystem, bool fixedpanels = true)
    {
        form = new Tmainform(nullptr);
        form->resize(1200, 800);
        form->show();
        // Set before the dock zones are built, so the level is already in force when the fixed
        // panels are made.
        options().userlevel = userlevel;
        form->fshowmessage = [this](const QString& text, bool) { messages << text; };
        // Without the fixed panels there is no main map, which is the state the docked map test
        // starts from.
        if (fixedpanels) {
            form->setupprimarydockzones();
            form->setupformdesign(fdmmap);
        }
    }
    adockpanel* tabof(QWidget* w) const { return dockpanelof(w); }
    std::vector<Tfloatingform*> floatingforms() const
    {
        std::vector<Tfloatingform*> out;
        for (QObject* o : form->children())
            if (auto* f = dynamic_cast<Tfloatingform*>(o))
                out.push_back(f);
        return out;
    }
    // The label may break its text over lines; with the breaks removed a test can compare the
    // plain caption.
    static QString caption(Tfloatingform* f) { return f->captionlabel->text().remove('\n'); }
};

} // namespace

// ---------------------------------------------------------------- maps

TEST_F(Launchers, ManagementMapsAreFoundByTheAssetTheyFollow)
{
    registerfake<fakemap>(spkmaptrack);
    open();
    form->activemapids = "0000000100000001";
    // No map follows 17 yet, so one is made and told to follow it. The last argument is false, so
    // no route is asked for.
    form->addtomanagemap(assetlist({{17, "Truck 17"}}), 5, true, false);
    ASSERT_EQ(form->fmapregister.size(), 2u); // the main map and the new one
    auto* first = dynamic_cast<fakemap*>(form->fmapregister.back().get());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->fmanagemap);
    EXPECT_TRUE(first->owner);
    EXPECT_EQ(first->mapids, "0000000100000001");
    EXPECT_EQ(tabof(first)->windowTitle(), "Manage Truck 17");
    // The map already follows 17, so it is found again and no third map is registered. The last
    // argument now asks for the route, which the fake records.
    form->addtomanagemap(assetlist({{17, "Truck 17"}}), 5, true, true);
    EXPECT_EQ(form->fmapregister.size(), 2u);
    EXPECT_EQ(first->monitorcalls, 2);
    EXPECT_EQ(first->route, "17 Truck 17");

    // The active management map follows 9: following 17 opens a second map,
    // showing assets without following reuses the active one.
    first->followed = 9;
    form->factivemanagemap = first;
    form->addtomanagemap(assetlist({{17, "Truck 17"}}), 5, true, false);
    ASSERT_EQ(form->fmapregister.size(), 3u);
    auto* second = dynamic_cast<fakemap*>(form->fmapregister.back().get());
    EXPECT_EQ(second->followed, 17u);
    // Not following, so it does not matter what the active map follows. Of the two assets the
    // route is made for the first, 3.
    form->addtomanagemap(assetlist({{3, "Van 3"}, {4, "Van 4"}}), 5, false, true);
    EXPECT_EQ(form->fmapregister.size(), 3u);
    EXPECT_EQ(first->monitorcalls, 3);
    EXPECT_EQ(first->route, "3 Van 3");

    // A closed map leaves the registry and the active management map.
    delete first;
    EXPECT_EQ(form->fmapregister.size(), 2u);
    EXPECT_EQ(form->factivemanagemap.get(), nullptr);
}

TEST_F(Launchers, NewManageMapsAreNumberedAndFloatBesideTheMainMapWithCtrl)
{
    registerfake<fakemap>(spkmaptrack);
    open();
    // Each call follows another asset, so two management maps exist before the button is pressed.
    // The main map is not counted, which is why the button's maps are numbered 3 and 4.
    form->addtomanagemap(assetlist({{1, "A"}}), 5, true, false);
    form->addtomanagemap(assetlist({{2, "B"}}), 5, true, false);
    form->managemapbtn->click();
    auto* third = dynamic_cast<fakemap*>(form->fmapregister.back().get());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(tabof(third)->windowTitle(), "Manage Map 3");
    EXPECT_TRUE(third->fmanagemap && third->owner && third->focused);

    gkeys = Qt::ControlModifier;
    form->managemapbtn->click();
    auto* floated = dynamic_cast<fakemap*>(form->fmapregister.back().get());
    ASSERT_NE(floated, nullptr);
    auto* window = dynamic_cast<Tfloatingform*>(floated->window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(caption(window), "Manage Map 4");
    EXPECT_TRUE(window->objectName().startsWith("MF"));
    EXPECT_EQ(window->pos(), form->mainmappanel->widget()->mapToGlobal(QPoint(0, 0)) + QPoint(10, 10));
    // No saved "MapFloatWidth": 400 x 300.
    EXPECT_EQ(window->clientsize(), QSize(400, 300));
    EXPECT_TRUE(floated->floating);
    // The fake clears this when it is told that it floats, so true here means the launcher called
    // setcanfloat after setfloatingform.
    EXPECT_TRUE(floated->canfloat);
    EXPECT_EQ(window->SizeSaveID, "MapFloatWidth");
}

TEST_F(Launchers, DockedMapsNeedTheMainMapAndFollowTheirCloseFlag)
{
    registerfake<fakemap>(spkmaptrack);
    open(ulsystem, false);
    // No dock zones exist yet, so there is no main map to dock beside; the call must give null and
    // leave no empty dock panel behind.
    EXPECT_EQ(form->loadnewmap(true, true), nullptr);
    EXPECT_TRUE(form->findChildren<adockpanel*>().isEmpty());

    form->setupprimarydockzones();
    auto* fixed = dynamic_cast<fakemap*>(form->loadnewmap(false, false));
    ASSERT_NE(fixed, nullptr);
    adockpanel* p = tabof(fixed);
    // Both arguments false give a tab that can neither be closed nor floated; the pair of true
    // further down gives the opposite.
    EXPECT_FALSE(p->features() & QDockWidget::DockWidgetClosable);
    EXPECT_FALSE(fixed->canfloat);
    EXPECT_FALSE(p->fprimarypanel);
    EXPECT_TRUE(p->objectName().startsWith("AM"));
    EXPECT_EQ(fixed->objectName(), p->objectName() + "MAPPANEL");
    EXPECT_TRUE(form->maindocksite->inspace(p));

    auto* closable = dynamic_cast<fakemap*>(form->loadnewmap(true, true));
    ASSERT_NE(closable, nullptr);
    EXPECT_TRUE(tabof(closable)->features() & QDockWidget::DockWidgetClosable);
    EXPECT_TRUE(closable->canfloat);

    // Brought forward in the main map's tab group.
    form->maindocksite->selectpanel(form->mainmapdockpanel);
    form->setactivemainmap(closable);
    EXPECT_EQ(form->maindocksite->selectedpage(form->mainmapdockpanel), tabof(closable));

    // A map registered twice is listed once.
    const std::size_t n = form->fmapregister.size();
    // The map registered itself in its constructor, so this is already the second time.
    form->registermap(closable);
    EXPECT_EQ(form->fmapregister.size(), n);

    // "New Map" opens in the column right of the documents.
    form->newmapactionExecute(nullptr);
    auto* right = dynamic_cast<fakemap*>(form->fmapregister.back().get());
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(tabof(right)->windowTitle(), "Map");
    EXPECT_NE(form->maindocksite->indexinzone(tabof(right)), -1);
    // The first page of the new map's tab group is not the main map, so the map sits in another
    // group beside it and not as a tab over it.
    EXPECT_NE(form->maindocksite->pageat(tabof(right), 0), form->mainmapdockpanel);
}

TEST_F(Launchers, WithoutAMapLibraryNothingOpensAndTheLackIsLogged)
{
    open();
    EXPECT_EQ(form->loadnewmap(true, true), nullptr);
    EXPECT_EQ(form->loadfloatmap("Map", 0, 0), nullptr);
    // An organisation is selected because an unsuitable selection, such as doagent, would return
    // before the missing panel is noticed and logged.
    form->activetype = doorg;
    form->monitorassetsaction()->trigger();
    EXPECT_EQ(faults().count("Tmainform.loadnewmap : Tmaptrackframe not available"), 1);
    EXPECT_EQ(faults().count("Tmainform.loadfloatmap : Tmaptrackframe not available"), 1);
    EXPECT_EQ(faults().count("Tmainform.monitorassetsactionExecute : Tassetlistframe not available"), 1);
    EXPECT_TRUE(floatingforms().empty());
}

// ---------------------------------------------------------------- asset panels

TEST_F(Launchers, MonitorAssetsOpensOrReloadsTheActiveList)
{
    registerfake<fakelist>(spkassetlist);
    open();
    form->activemapids = "MAPS";
    // A selection that is no user, organisation or profile opens nothing.
    form->activetype = doagent;
    form->monitorassetsaction()->trigger();
    // Neither a tab nor a fault entry: an unsuitable selection is not an error, unlike a missing
    // panel library.
    EXPECT_EQ(form->assetlistdockpanel->getdockedcount(), 0);
    EXPECT_TRUE(faults().isEmpty());

    form->activetype = doorg;
    form->activeid = 5;
    form->activedesc = "Fleet Org";
    form->monitorassetsaction()->trigger();
    ASSERT_EQ(form->assetlistdockpanel->getdockedcount(), 1);
    adockpanel* tab = form->assetlistdockpanel->Getactivepanel();
    auto* list = tab->findChild<fakelist*>(tab->objectName() + "FRAME");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(tab->objectName().size(), 10);
    EXPECT_EQ(tab->fpaneltype, dpassetlist);
    EXPECT_EQ(tab->windowTitle(), "Fleet Org"); // a system operator's organisation: its name alone
    EXPECT_EQ(list->listcaption->text(), "Fleet Org");
    EXPECT_EQ(list->holdrecordtype, aotorg);
    // This test has not set activeorgid yet: for an organisation the selected id is itself the
    // organisation.
    EXPECT_EQ(list->holdorgid, 5u);
    EXPECT_EQ(list->mapids, "MAPS");

    // Without Ctrl the active list is reloaded; with it a new tab opens.
    form->activetype = douser;
    form->activeid = 9;
    form->activeorgid = 5;
    form->activeorgname = "Fleet Org";
    form->activedesc = "Joe";
    form->monitorassetsaction()->trigger();
    EXPECT_EQ(form->assetlistdockpanel->getdockedcount(), 1);
    EXPECT_EQ(list->loads, 2);
    EXPECT_EQ(tab->windowTitle(), "Fleet Org : Joe");
    EXPECT_EQ(tab->property("imageindex").toInt(), 1);
    gkeys = Qt::ControlModifier;
    form->monitorassetsaction()->trigger();
    EXPECT_EQ(form->assetlistdockpanel->getdockedcount(), 2);
    // Still 2, so the load went to the new tab and left the old list as it was.
    EXPECT_EQ(list->loads, 2);

    // An organisation operator sees the user's name alone.
    options().userlevel = ulorg;
    zqmonitordatarecord r;
    form->GetSelecteAssetData(r);
    EXPECT_EQ(r.monitorcaption, "Joe");
}

TEST_F(Launchers, GridsSwitchUserManagerOnlyForUsersAndSplitIntoASecondGrid)
{
    registerfake<fakegrid>(spkassetgrid);
    open();
    options().opensiteadmin = true;
    options().functionlevel = fladministrator;
    options().userfunctions = 1u << ufadmin;
    // Checked up front so that missing rights fail here and not as a missing grid further down.
    ASSERT_TRUE(CheckHasAdminRights());
    struct row { std::uint8_t origin; bool usermanager; };
    // The three selections share one grid, as the count after the loop shows. The fake starts with
    // usermanager true, so the first false must have been set by the launcher, and the user row
    // has to turn it back on.
    for (const row r : {row{doorg, false}, row{doorgprofile, false}, row{douser, true}}) {
        SCOPED_TRACE(int(r.origin));
        form->activetype = r.origin;
        form->activeid = 9;
        form->manageassetsaction()->trigger();
        EXPECT_EQ(form->formdesignmode, fdmasset);
        adockpanel* tab = form->assetmanagedockpanel->Getactivepanel();
        ASSERT_NE(tab, nullptr);
        auto* grid = tab->findChild<fakegrid*>(tab->objectName() + "FRAME");
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->usermanager, r.usermanager);
        EXPECT_EQ(grid->fparentdockform, form->assetmanagedockpanel);
    }
    ASSERT_EQ(form->assetmanagedockpanel->getdockedcount(), 1);

    adockpanel* tab = form->assetmanagedockpanel->Getactivepanel();
    auto* grid = tab->findChild<fakegrid*>(tab->objectName() + "FRAME");
    // Splitting opens the other dock site, makes it active and loads a grid there with the same
    // record and caption. The docked count covers the active site, so it stays at 1.
    form->splitassetmanagewindow(grid);
    Tdockingframe* frame = form->assetmanagedockpanel;
    // isVisibleTo asks about the sites relative to the frame, so the result does not depend on
    // whether the frame itself is on screen.
    EXPECT_TRUE(frame->docksiteA->isVisibleTo(frame) && frame->docksiteB->isVisibleTo(frame));
    ASSERT_EQ(frame->getdockedcount(), 1); // the new, active site holds the second grid
    adockpanel* second = frame->Getactivepanel();
    ASSERT_NE(second, tab);
    auto* grid2 = second->findChild<fakegrid*>(second->objectName() + "FRAME");
    ASSERT_NE(grid2, nullptr);
    EXPECT_EQ(grid2->holdrecordid, grid->holdrecordid);
    EXPECT_EQ(second->windowTitle(), tab->windowTitle());
    // Pressed again, the inactive site goes.
    form->splitassetmanagewindow(grid2);
    EXPECT_FALSE(frame->docksiteA->isVisibleTo(frame) && frame->docksiteB->isVisibleTo(frame));
}

TEST_F(Launchers, NewAssetListDocksAtOnceAndAnOrganisationComesFromTheActiveList)
{
    registerfake<fakelist>(spkassetlist);
    open();
    aassetlistpanel* list = form->newassetlist(aotorg, 7, 7, 3, 0, "Group A", "IDS", 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(form->assetlistdockpanel->getdockedcount(), 1);
    EXPECT_EQ(list->holdgroupid, 3u);
    EXPECT_EQ(tabof(list->widget())->windowTitle(), "Group A");
    EXPECT_EQ(tabof(list->widget())->property("imageindex").toInt(), 2);

    zqmonitordatarecord r;
    form->GetAssetlistAssetData(r);
    EXPECT_EQ(r.monitorrecordtype, aotorg);
    EXPECT_EQ(r.monitorgroupid, 3u);
    EXPECT_EQ(r.monitorcaption, "Group A");

    // A system operator without a site tree gets no organisation.
    zqactiveorgrecord org;
    // Preset to a value that cannot be the right answer, so the 0 below proves the record was
    // written.
    org.orgid = 99;
    form->getactiveorginfo(org);
    EXPECT_EQ(org.orgid, 0u);
}

TEST_F(Launchers, FirstLiveViewOpensCentredWithTheDefaultSizeAndSavesIt)
{
    registerfake<fakelive>(spkvideolive);
    open();
    form->setGeometry(0, 0, 800, 600); // inside the 800 x 800 offscreen screen
    const QRect outer = form->frameGeometry();
    form->newlivevideoview(12, aotorg, 5, nullptr, true);
    EXPECT_EQ(options().getparameter("LiveVideoViewSize"), QString("<width>800</width><height>150</height>"));
    auto forms = floatingforms();
    ASSERT_EQ(forms.size(), 1u);
    Tfloatingform* window = forms.front();
    EXPECT_TRUE(window->objectName().startsWith("LVF"));
    EXPECT_EQ(window->clientsize(), QSize(800, 150));
    auto* view = window->findChild<fakelive*>(window->objectName() + "LVFPANEL");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->floating && view->fautostart);
    EXPECT_EQ(view->fassetid, 12u);
    EXPECT_EQ(view->loads, 1);
    // Half of the leftover space goes on each side: with an outer size of 800 x 600 the window
    // starts 0 to the right of the corner and 225 below it.
    EXPECT_EQ(window->pos(), QPoint(outer.left() + (outer.width() - 800) / 2, outer.top() + (outer.height() - 150) / 2));

    // A height that is not a number gives 150, the width is kept.
    options().saveparameter("LiveVideoViewSize", "<width>640</width><height>x</height>");
    // Each part of the size falls back by itself: 640 is read, the height is no number and becomes
    // 150, and the completed pair is saved.
    form->newlivevideoview(13, aotorg, 5, nullptr, false);
    EXPECT_EQ(options().getparameter("LiveVideoViewSize"), QString("<width>640</width><height>150</height>"));
}

// ---------------------------------------------------------------- video

class Video : public Launchers
{
protected:
    // The tags of the text are split into the panel's fields: U goes to funitid, M to fmac and C
    // to fconnectaddress. The last two values become the host and the port.
    zqvideodetailsrecord video{true, true, "<U>0077</U><M>AA:BB</M><C>10.0.0.1</C>", "hosts", 4000};
    zqassetdetailsrecord asset;

    // The window makes and frees its own data module: one made here before it
    // would be overwritten by the window's and never freed, with the map icon
    // writer it starts still running into the end of the process.
    void openvideo()
    {
        registerfake<fakevideolist>(spkvideohold);
        registerfake<fakevideo>(spkvideo);
        open();
        asset.valid = true;
        asset.assetname = "Bus 12";
        asset.orgname = "Org";
        asset.orgid = 5;
        // Returns the fixture's record as it stands at the call, whatever the asset id, so a test
        // can change video later and the next play sees it.
        form->fgetassetvideodata = [this](std::uint32_t) { return video; };
        form->fgetassetdetails = [this](std::uint32_t) { return asset; };
    }
};

TEST_F(Video, PlayFillsThePanelDockedOrFloating)
{
    openvideo();
    auto* docked = dynamic_cast<fakevideo*>(form->videoplay(12, false, -1, -999, -999));
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(docked->funitid, QStringLiteral("0077")); // the leading zeros are part of the identity
    EXPECT_EQ(docked->fmac, "AA:BB");
    EXPECT_EQ(docked->fconnectaddress, "10.0.0.1");
    EXPECT_EQ(docked->fhost, "hosts");
    EXPECT_EQ(docked->fportno, 4000);
    EXPECT_EQ(docked->fassetname, "Bus 12");
    EXPECT_EQ(docked->fassetorgid, 5u);
    EXPECT_FALSE(form->maindocksite->autohidden(tabof(form->videodockpanel->widget())));

    // Floating: -999 puts the window at the cursor, -998 is a position.
    QCursor::setPos(300, 200);
    // The saved width is not a number, so the window falls back to 400 wide; 400 * 0.66 = 264 plus
    // the fake's 40 gives 304. The saved height of 1 is not used.
    options().saveparameter("VideoFloatWidth", "<width>wide</width><height>1</height>");
    // One -999 is enough for the cursor position: y is 50 here and is ignored.
    auto* atcursor = dynamic_cast<fakevideo*>(form->videoplay(12, true, -1, -999, 50));
    ASSERT_NE(atcursor, nullptr);
    auto* w1 = dynamic_cast<Tfloatingform*>(atcursor->window());
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(w1->pos(), QCursor::pos());
    EXPECT_EQ(w1->clientsize(), QSize(400, 264 + 40));
    EXPECT_TRUE(atcursor->floating);
    // The width comes from the call this time: 500 * 0.66 = 330 plus 40 gives a height of 370.
    auto* placed = dynamic_cast<fakevideo*>(form->videoplay(12, true, 500, -998, -998));
    auto* w2 = dynamic_cast<Tfloatingform*>(placed->window());
    EXPECT_EQ(w2->pos(), QPoint(-998, -998));
    EXPECT_EQ(w2->clientsize(), QSize(500, 330 + 40));
    EXPECT_TRUE(w2->objectName().startsWith("VF"));

    // Off line: a message and nothing opened.
    video.connected = false;
    EXPECT_EQ(form->videoplay(12, true, -1, -999, -999), nullptr);
    EXPECT_EQ(messages, QStringList{"Asset is currently Off-Line"});
    EXPECT_EQ(floatingforms().size(), 2u);
}

TEST_F(Video, ReplayPeriodIsAtMostThirtyMinutesAndTheProposalIsLocal)
{
    // The zone is fixed so that local time differs from GMT on any machine, and tzset makes the C
    // library read the variable again. TZ belongs to the whole process, so the old value is kept
    // and put back; a null one means it was not set.
    const QByteArray oldtz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    openvideo();
    // Local time is GMT plus the zone's present offset (one or two hours in Berlin).
    const int offset = localTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc());
    ASSERT_NE(offset, 0);
    const TDateTime gmtstart = EncodeDateTime(QDate(2026, 7, 1), QTime(12, 0));
    // The first answer is one second over the 30 minutes and must bring the message and the dialog
    // again; the second is exactly 1800 seconds and passes.
    std::vector<int> periods{1801, 1800};
    int shown = 0;
    QDateTime proposed;
    form->fexecdateselect = [&](Tdateselectform* d) {
        // The proposal is read on the first showing. Both answers start from it, so they differ in
        // length alone.
        if (shown == 0)
            proposed = QDateTime(d->vdurationdate()->date(), d->vdurationtime()->time());
        const QDateTime from = proposed;
        d->vrangeradio()->setChecked(true);
        d->vrangestartdate()->setDate(from.date());
        d->vrangestarttime()->setTime(from.time());
        const QDateTime to = from.addSecs(periods[std::size_t(shown)]);
        d->vrangeenddate()->setDate(to.date());
        d->vrangeendtime()->setTime(to.time());
        ++shown;
        return true;
    };
    // The times go in as GMT and the dialog shows local time: 12:00 GMT is 14:00 at an offset of
    // two hours. The chosen range has to be turned back into GMT, which the start and end below
    // check.
    auto* panel = dynamic_cast<fakevideo*>(
        form->videoreplayplay(12, date2int(gmtstart), date2int(gmtstart + 600.0 / 86400), 2, false, dtnoncomms));
    if (oldtz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldtz);
    tzset();
    EXPECT_EQ(proposed, QDateTime(QDate(2026, 7, 1), QTime(12, 0)).addSecs(offset));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(messages, QStringList{"Maximum Request Time Period = 30 min"});
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->start, date2int(gmtstart));
    EXPECT_EQ(panel->end, date2int(gmtstart + 1800.0 / 86400));
    EXPECT_EQ(datasystem->FindVideoReplayFrame(12), panel->widget());

    // A second replay of the asset reuses its panel; cancel gives nothing.
    shown = 1;
    // shown was set back to 1 so that the dialog answers with the 1800 second period again.
    EXPECT_EQ(form->videoreplayplay(12, 0, 0, 1, false, dtnoncomms), panel);
    EXPECT_EQ(panel->channel, 1); // the dialog's choice
    form->fexecdateselect = [](Tdateselectform*) { return false; };
    EXPECT_EQ(form->videoreplayplay(12, 0, 0, 1, false, dtnoncomms), nullptr);
}

TEST_F(Video, ReplayStopsASnapshotScanAndLiveVideoRightsBlockOnlyNewPanels)
{
    openvideo();
    int shown = 0;
    form->fexecdateselect = [&shown](Tdateselectform*) {
        ++shown;
        return true;
    };
    fakesnapshot scan;
    // The scan stands as the replay frame of asset 12, so the replay has to stop it and put its
    // own panel in its place.
    datasystem->RegisterVideoReplayFrame(12, &scan);
    avideopanel* panel = form->videoreplayplay(12, 0, 0, 1, true, dtnoncomms);
    EXPECT_TRUE(scan.stopped);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(datasystem->FindVideoReplayFrame(12), panel->widget());

    options().userfunctions = 1u << ufblocklivevideo;
    // The dialog comes before the live video right is checked, so the refusal still raises shown
    // to 2, and nothing is registered for 13.
    EXPECT_EQ(form->videoreplayplay(13, 0, 0, 1, true, dtnoncomms), nullptr);
    EXPECT_EQ(shown, 2); // the dialog was shown
    EXPECT_EQ(datasystem->FindVideoReplayFrame(13), nullptr);
    // Asset 12 has its panel already, so the same blocked right does not matter and the dialog is
    // shown a third time.
    EXPECT_EQ(form->videoreplayplay(12, 0, 0, 1, true, dtnoncomms), panel);
    options().userfunctions = 1u << ufblockreplayvideo;
    // The replay right is checked before the dialog: shown stays at 3, and having a panel already
    // does not help.
    EXPECT_EQ(form->videoreplayplay(12, 0, 0, 1, true, dtnoncomms), nullptr);
    EXPECT_EQ(shown, 3);
}

TEST_F(Launchers, ActiveVideoPanelIsMadeFloatingWithCtrlAndForgottenWhenClosed)
{
    registerfake<fakeliveholder>(spkvideoliveholder);
    open();
    gkeys = Qt::ControlModifier;
    avideoliveholdpanel* hold = form->getactivevideopanel();
    ASSERT_NE(hold, nullptr);
    auto* window = dynamic_cast<Tfloatingform*>(hold->widget()->window());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->objectName().startsWith("VHP"));
    EXPECT_EQ(caption(window), "Live Video");
    EXPECT_TRUE(hold->ffloatingform);
    EXPECT_FALSE(hold->fcanfloat);

    // Docked: the first hold panel is found again unless a new one is forced.
    gkeys = Qt::NoModifier;
    avideoliveholdpanel* docked = form->loadnewvideopanels(false, false);
    ASSERT_NE(docked, nullptr);
    EXPECT_TRUE(docked->fcanfloat);
    EXPECT_EQ(tabof(docked->widget())->windowTitle(), "Video Panels");
    EXPECT_EQ(form->loadnewvideopanels(false, false), docked);
    EXPECT_NE(form->loadnewvideopanels(false, true), docked);

    form->factivevideopanel = docked;
    form->newlivevideopanel(44, aotorg, 5, false, nullptr);
    EXPECT_EQ(static_cast<fakeliveholder*>(docked)->assets, QList<std::uint32_t>{44});
    EXPECT_EQ(form->getactivevideopanel(), docked);
    // Called by hand in place of a real close, so the widget itself lives on and just the
    // reference to it is dropped.
    docked->fonframeclose(docked);
    EXPECT_EQ(form->factivevideopanel.get(), nullptr);
}

TEST_F(Launchers, AReplacedVideoActionHandlerRunsUntilRestored)
{
    open();
    int replaced = 0;
    // While a replacement is set it runs alone, so the default count stays 0; an empty function
    // brings the default back.
    form->setvideodownloadexecute([&replaced] { ++replaced; });
    form->videodownload->trigger();
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(form->videodownloaddefaultcount, 0);
    form->setvideodownloadexecute({});
    form->videodownload->trigger();
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(form->videodownloaddefaultcount, 1);
    form->videoreplay->trigger();
    EXPECT_EQ(form->videoreplaydefaultcount, 1);
}

TEST_F(Launchers, SingleAssetViewFloatsAtTheCursorWithItsWidthLocked)
{
    registerfake<fakesingleview>(spksingleasset);
    open();
    QCursor::setPos(120, 80);
    // The last two arguments are the width and height of the client area; the position comes from
    // the cursor.
    form->newsingleassetview(21, aotuser, 9, 260, 400);
    auto forms = floatingforms();
    ASSERT_EQ(forms.size(), 1u);
    Tfloatingform* window = forms.front();
    EXPECT_TRUE(window->objectName().startsWith("SAM"));
    EXPECT_TRUE(window->WidthLimit);
    EXPECT_EQ(window->clientsize(), QSize(260, 400));
    EXPECT_EQ(window->pos(), QCursor::pos());
    auto* view = window->findChild<fakesingleview*>(window->objectName() + "SAMPANEL");
    ASSERT_NE(view, nullptr);
    // The fake stores the opposite of what it is told, so false means the view was told that it
    // floats.
    EXPECT_FALSE(view->floatbutton);
    EXPECT_TRUE(view->ffloating);
    EXPECT_EQ(view->assetid, 21u);
    EXPECT_EQ(view->frequestownerid, 9u);
    EXPECT_EQ(view->loads, 1);
}
