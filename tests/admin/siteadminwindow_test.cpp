// The tree in the main window: the focused node drives the window's
// "Monitor Assets", "Manage Assets" and "Map Management", and an organisation
// node dragged from the tree onto the window's asset list opens its assets.

#include "siteadmin_fixture.h"

#include "assets/assetlistfrme.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/DnDfunc.h"
#include "foundation/listcontrolobject.h"
#include "foundation/smallbusypanel.h"
#include "gis/mapmanagefrm.h"
#include "platform/paths/apppaths.h"
#include "shell/dockingfrme.h"
#include "shell/mainfrm.h"
#include "support/fakeside.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>

namespace {

class SiteAdminWindow : public SiteAdminFixture
{
protected:
    FakeSide side;
    FakeAssetService assets{hub};
    asystemnotifyobject bus;
    Tmainform* form = nullptr;
    aoptionsobj held = options();

    void SetUpOnSession() override
    {
        // The window's data module opens its databases under the program's
        // folders: a test of its own, so parallel runs never share them.
        vo::paths::setRoot(dir.filePath(QStringLiteral("root")));
        aoptionsobj& o = options();
        const QString data = vo::paths::dataDir();
        o.scratchfolder = data;
        o.mapfolder = data + QStringLiteral("/Maps");
        o.movementfolder = data + QStringLiteral("/MapData");
        o.positionfolder = data + QStringLiteral("/PositionData");
        o.tmpfilesfolder = data + QStringLiteral("/TempFiles");
        o.videosavefolder = data + QStringLiteral("/Videos");
        o.reportfolder = data + QStringLiteral("/Reports");
        o.userlevel = ulsystem;
        o.functionlevel = fladministrator;
        o.userfunctions = 1u << ufadmin;
        o.opensiteadmin = true;
        SystemNotifyEngine = &bus;
        registerassetlistframe();
        form = new Tmainform(session.engine.get());
        form->resize(1200, 800);
        form->show();
        form->setupprimarydockzones();
        form->setupformdesign(fdmmap);
        // The window runs on a data module of its own: the tables go there,
        // and the frame as the window has it is made once the window stands,
        // telling it each focus change.
        writesatables(*datasystem->systemdb, standardrows());
        frame = std::make_unique<Tsiteadminframe>(nullptr, session.engine.get());
        frame->fuserlevel = [this] { return level; };
        frame->resize(300, 600);
        load();
    }
    void TearDown() override
    {
        frame.reset();
        delete form;
        registershellpanel(spkassetlist, {});
        SystemNotifyEngine = nullptr;
        options() = held;
        vo::paths::setRoot(QString());
        SiteAdminFixture::TearDown();
    }
    tsiteadminnode* node(std::initializer_list<const char*> path) { return treenode(*frame, path); }
    // Focuses the nodes and waits for the window to be told.
    void focus(const std::vector<tsiteadminnode*>& nodes)
    {
        form->activeid = 0xFFFFFFFF;
        select(nodes);
        VO_TRY_COMPARE(form->activeid, nodes.front()->data.id);
    }
    // The organisation's package of count assets.
    void serve(std::uint32_t org, int count)
    {
        publishorgassets(side, assets, dir.filePath(QStringLiteral("server.db")), org, numberedassets(count, org, 2));
    }
    Tassetlistframe* activelist() const
    {
        adockpanel* tab = form->assetlistdockpanel->Getactivepanel();
        return tab ? tab->findChild<Tassetlistframe*>() : nullptr;
    }
    static bool loaded(Tassetlistframe* list, std::uint32_t org, int count)
    {
        return list->holdrecordid == org && !list->mainspinner->active() && list->flistcontrol->itemcount() == count;
    }
    // The tree's own drag payload entering (and with drop, dropped on) the list.
    bool dragonto(Tassetlistframe* list, bool drop)
    {
        std::unique_ptr<QMimeData> data(frame->model->mimeData({}));
        if (!data)
            return false;
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->assetlist, &enter);
        if (!drop || !enter.isAccepted())
            return enter.isAccepted();
        QDropEvent e(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->assetlist, &e);
        return e.isAccepted();
    }
};

} // namespace

TEST_F(SiteAdminWindow, TheFocusedNodeDrivesTheWindowsActions)
{
    ASSERT_EQ(frame->popupentry(QStringLiteral("Monitor Assets"))->text(), form->monitorassetsaction()->text());
    const struct
    {
        const char* name;
        tsiteadminnode* n;
        bool assets;
    } cases[] = {
        {"an organisation", node({"Agents", "Agent X", "Organisations", "Org Y"}), true},
        {"an organisation's user", node({"Agents", "Agent X", "Organisations", "Org Y", "Users", "orguser"}), true},
        {"a visual profile", node({"Agents", "Agent X", "Organisations", "Org Y", "Visual Profiles", "Profile A"}), true},
        {"an agent", node({"Agents", "Agent X"}), false},
        {"a label", node({"Agents", "Agent X", "Organisations", "Org Y", "Users"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tsiteadminnode* n = c.n;
        ASSERT_NE(n, nullptr);
        focus({n});
        EXPECT_EQ(form->activetype, n->data.dataorigin);
        EXPECT_EQ(form->monitorassetsaction()->isEnabled(), c.assets);
        EXPECT_EQ(form->manageassetsaction()->isEnabled(), c.assets);
    }

    // The tree's "Monitor Assets" is the window's: it opens the focused
    // organisation's asset list.
    serve(17, 3);
    focus({node({"Agents", "Agent X", "Organisations", "Org Y"})});
    frame->popupentry(QStringLiteral("Monitor Assets"))->trigger();
    ASSERT_EQ(form->assetlistdockpanel->getdockedcount(), 1);
    Tassetlistframe* list = activelist();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->holdrecordtype, aotorg);
    VO_TRY_VERIFY_WITH_TIMEOUT(loaded(list, 17, 3), 15000);

    // The window's "Map Management" runs the tree's: it opens for the focused agent.
    focus({node({"Agents", "Agent X"})});
    form->MapManagementaction()->trigger();
    // The form has no meta-object of its own: it is found by its type.
    std::vector<Tmapmanageform*> manage;
    for (QObject* o : form->findChildren<QObject*>())
        if (auto* m = dynamic_cast<Tmapmanageform*>(o))
            manage.push_back(m);
    ASSERT_EQ(manage.size(), 1u);
    EXPECT_EQ(manage[0]->formclientid, 5u);
    EXPECT_EQ(manage[0]->holdobjtype, mmotagent);
    delete manage[0];
}

TEST_F(SiteAdminWindow, AnOrganisationDroppedOnTheAssetListOpensItsAssets)
{
    tsiteadminnode* orgy = node({"Agents", "Agent X", "Organisations", "Org Y"});
    tsiteadminnode* blocked = node({"Agents", "Agent X", "Organisations", "Blocked Org"});
    ASSERT_TRUE(orgy && blocked);
    serve(18, 2);
    focus({blocked});
    form->monitorassetsaction()->trigger();
    Tassetlistframe* list = activelist();
    ASSERT_NE(list, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(loaded(list, 18, 2), 15000);

    // Refused while passing: the requestor the list shows, two nodes, a
    // user of the agent (no requestor of a list).
    const struct
    {
        const char* name;
        std::vector<tsiteadminnode*> nodes;
    } refused[] = {
        {"the organisation shown", {blocked}},
        {"two organisations", {orgy, blocked}},
        {"an agent's user", {node({"Agents", "Agent X", "Users", "agentuser"})}},
    };
    for (const auto& r : refused) {
        treeselect(*frame, r.nodes);
        EXPECT_FALSE(dragonto(list, false)) << r.name;
    }

    serve(17, 3);
    focus({orgy});
    ASSERT_TRUE(dragonto(list, true));
    // The same list (no Ctrl) now shows Org Y's assets.
    VO_TRY_VERIFY_WITH_TIMEOUT(loaded(list, 17, 3), 15000);
    EXPECT_EQ(form->assetlistdockpanel->getdockedcount(), 1);
    EXPECT_EQ(list->holdrecordtype, aotorg);
    EXPECT_EQ(list->holdorgid, 17u);
}
