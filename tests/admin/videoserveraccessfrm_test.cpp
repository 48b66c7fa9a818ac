// The video server access window against the fake hub answered by the
// demonstration's service: drops from the administration tree, "Update", and
// the stored list shown again on reopening.

#include "siteadmin_fixture.h"

#include "admin/videoserveraccessfrm.h"
#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "data/options.h"
#include "demohub/siteadminhistory.h"
#include "foundation/imagelist.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "comms/zqsecurity.h"
#include "support/fakeside.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>

namespace {

// Carries entries from the administration tree through the access window into the service's
// database and back. The fixture fills a store file, opens the history service on it and lets that
// service answer the fake hub's requests; download packages are put in the fake side, whose
// address goes back to the service. A test selects tree nodes, passes the tree to the window's
// drop method and compares the window's own tree as text lines. The answerer reads the asker
// member at each request, so a test can change it after set-up.
class VaHub : public SiteAdminFixture
{
protected:
    FakeSide side;
    std::unique_ptr<tsiteadminhistory> history;
    std::unique_ptr<acommsdownloadchannel> channel;
    tsiteadminasker asker;
    int answerer = 0;
    tsiteadminnode *agentx = nullptr, *orgy = nullptr;

    void SetUpOnSession() override
    {
        level = ulsystem;
        load();
        // Both nodes are found by caption from the loaded tree's root, so load() has to come
        // first.
        agentx = child(child(frame->root.get(), "Agents"), "Agent X");
        orgy = child(child(agentx, "Organisations"), "Org Y");
        channel = std::make_unique<acommsdownloadchannel>(session.engine.get());
        registerdownloadchannel(channel.get());
        // The service's store holds the test's agents, organisations and a
        // video server account at system level (agent 1).
        const QString file = QDir(dir.path()).filePath(QStringLiteral("store.db"));
        {
            // The inner block destroys this database object before the history service opens the
            // same file.
            vo::db::Database store;
            store.setFileName(file);
            store.open();
            writesatables(store, standardrows());
            // 110 is the account number that the tests pass to the window.
            store.execute("INSERT INTO SA_user VALUES (110, 'Video Hub', 7, 0, 1, 'F', 0, 0, '', '', '')");
        }
        history = std::make_unique<tsiteadminhistory>(file, dir.path());
        ASSERT_TRUE(history->open(nullptr));
        asker.userlevel = ulsystem;
        asker.agentrights = true;
        answerer = hub.addRequestAnswerer([this](const thubserver::Received& r) {
            return history->answer(r, asker, [this](const QString& f, const QByteArray& package) {
                side.setFile(f, package);
                return side.address();
            });
        });
        // A refusal's message box closes itself at once.
        session.ds->fokautoclosems = 30;
        aoptionsobj& o = options();
        // options() outlives the test, so the three values changed below are kept here for
        // TearDown.
        held = {o.userlevel, o.functionlevel, o.userfunctions};
        o.userlevel = ulsystem;
        o.functionlevel = fladministrator;
        o.userfunctions = 1u << ufadmin;
    }
    void TearDown() override
    {
        options().userlevel = held.level;
        options().functionlevel = held.function;
        options().userfunctions = held.functions;
        // The answerer captures this fixture and uses the history service, so it goes first. The
        // channel is unregistered before it is destroyed, and destroyed before the base class ends
        // the session whose engine it was given.
        hub.removeRequestAnswerer(answerer);
        registerdownloadchannel(nullptr);
        channel.reset();
        SiteAdminFixture::TearDown();
    }
    struct
    {
        decltype(options().userlevel) level{};
        decltype(options().functionlevel) function{};
        decltype(options().userfunctions) functions{};
    } held;
    QStringList shown(const Tvideoserveraccessform& f) const
    {
        // Two spaces mark a child, so an agent with one organisation gives "Agent X", "  Org Y".
        // Deeper levels are not visited.
        QStringList out;
        for (int i = 0; i < f.vtree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = f.vtree->topLevelItem(i);
            out << top->text(0);
            for (int c = 0; c < top->childCount(); ++c)
                out << "  " + top->child(c)->text(0);
        }
        return out;
    }
    std::unique_ptr<Tvideoserveraccessform> openform()
    {
        auto f = std::make_unique<Tvideoserveraccessform>(nullptr, session.engine.get());
        // The unique_ptr owns the window; deletion on close as well would free it twice. The
        // window is returned with its download still running, so callers must wait before they
        // rely on its content.
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(f->loadvideoserveraccessclients(110, 1, ulsystem, "Video Hub"));
        f->show();
        EXPECT_TRUE(f->mainspinner->active());
        return f;
    }
};

TEST_F(VaHub, DroppedEntriesAreSentAndShownOnReopening)
{
    auto form = openform();
    // Without this wait the empty tree below would prove nothing, as it is also empty before the
    // list arrives.
    VO_TRY_VERIFY(!form->mainspinner->active());
    EXPECT_TRUE(shown(*form).isEmpty());
    EXPECT_EQ(form->assetnamepanel->text(), "Video Hub");

    select({orgy});
    form->executeDrop(frame->tree());
    EXPECT_EQ(shown(*form), (QStringList{"Agent X", "  Org Y"}));
    // The agent itself replaces its organisations; its organisation later changes nothing.
    select({agentx});
    form->executeDrop(frame->tree());
    select({orgy});
    form->executeDrop(frame->tree());
    EXPECT_EQ(shown(*form), (QStringList{"Agent X", "  Unlimited Agent Access"}));
    // The mid(8) call drops the eight-character mark in front of the packed text. The single entry
    // holds kind 1 and agent 5; kind 2 with number 17 would be Org Y.
    EXPECT_EQ(unpackagemsg(getxmltag(form->buildupdatemessage(), "PACDATA").mid(8)),
              "<I-1>110</I-1><I-2><A0><D-1>1</D-1><D-2>5</D-2></A0></I-2>");

    form->updatebtnClick();
    EXPECT_FALSE(form->isVisible());
    // Destroying the window makes sure that the list shown next comes from the service and not
    // from this object.
    form.reset();

    form = openform();
    // The tree is built a moment after the download ends.
    VO_TRY_COMPARE(shown(*form), (QStringList{"Agent X", "  Unlimited Agent Access"}));
}

TEST_F(VaHub, AnAgentLevelListTakesNoOtherAgentsOrganisation)
{
    // The asker and the window both stand for agent 6, while Org Y belongs to agent 5. openform()
    // is not used because it loads the list at system level.
    asker.userlevel = ulagent;
    asker.agentid = 6;
    auto form = std::make_unique<Tvideoserveraccessform>(nullptr, session.engine.get());
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(form->loadvideoserveraccessclients(110, 6, ulagent, "Video Hub"));
    select({orgy});
    form->executeDrop(frame->tree());
    select({agentx});
    form->executeDrop(frame->tree());
    EXPECT_TRUE(shown(*form).isEmpty());
    // Nor does the service store one sent anyway.
    form->list.nodes << avsanode{tVSAData{lidorg, 17, "Org Y", 5, false, false}, {}};
    form->updatebtnClick();
    VO_TRY_VERIFY(!form->mainspinner->active());
    vo::db::Database store;
    store.setFileName(QDir(dir.path()).filePath(QStringLiteral("store.db")));
    store.open();
    // COUNT(*) gives one row even for an empty table, so step() succeeds and column 0 holds the
    // number.
    vo::db::Statement st(store, "SELECT COUNT(*) FROM SA_videoaccess");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(0).toInt(), 0);
}

// The window has its 263 by 285 pixels; its tree shows image 1 of the data
// module's list at agents, image 2 at organisations and none at the system.
TEST_F(VaHub, AgentsAndOrganisationsShowTheirImagesInAWindowOfItsSize)
{
    {
        // The account's stored list: Org Y of Agent X.
        vo::db::Database store;
        store.setFileName(QDir(dir.path()).filePath(QStringLiteral("store.db")));
        store.open();
        store.execute("INSERT INTO SA_videoaccess VALUES (110, 2, 17)");
    }
    auto form = openform();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(form->size(), QSize(263, 285));
    VO_TRY_COMPARE(shown(*form), (QStringList{"Agent X", "  Org Y"}));
    VO_TRY_VERIFY(!form->mainspinner->active());
    ASSERT_TRUE(datasystem && datasystem->pnglistimages);
    const timagelist* images = datasystem->pnglistimages;
    // If the two images were equal, the checks below could not tell an agent's icon from an
    // organisation's.
    ASSERT_NE(images->image(1), images->image(2));
    // Compares pixels at the wanted image's own size. A missing item or an empty icon counts as no
    // match.
    const auto shows = [images](QTreeWidgetItem* item, int index) {
        const QPixmap want = images->pixmap(index);
        return item && !item->icon(0).isNull() && item->icon(0).pixmap(want.size()).toImage() == want.toImage();
    };
    EXPECT_TRUE(shows(form->vtree->topLevelItem(0), 1));
    EXPECT_TRUE(shows(form->vtree->topLevelItem(0)->child(0), 2));
    select({agentx});
    form->executeDrop(frame->tree());
    ASSERT_EQ(shown(*form), (QStringList{"Agent X", "  Unlimited Agent Access"}));
    // The unlimited entry stands where an organisation would, yet it carries the agent image.
    EXPECT_TRUE(shows(form->vtree->topLevelItem(0)->child(0), 1));
    form->unlimitedbtnClick();
    ASSERT_EQ(shown(*form), QStringList{"Unlimited System Access"});
    EXPECT_TRUE(form->vtree->topLevelItem(0)->icon(0).isNull());
}

} // namespace
