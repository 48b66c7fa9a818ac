// Drops on the asset panels: site administration nodes and rows of another
// grid, tested at drag-over and worked after the drop has returned.
#include "assetfakewindow.h"
#include "assetmanagefrme_fixture.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "foundation/DnDfunc.h"
#include "foundation/smallbusypanel.h"
#include "shell/mainformlaunchers.h"
#include "shell/shellpanels.h"
#include "assets/assetmenu.h"
#include "assets/assetselections.h"
#include "foundation/universal.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>

namespace {

// The site administration tree as the panels ask it.
class tfakesiteadmin : public asiteadminservices
{
public:
    // Serves only as an identity: a drag that names this object comes from the tree, and any other
    // object is a foreign source.
    QObject node;
    // Decides how a drop on a user's grid is worked: one node opens a panel, several are linked.
    int selected = 1;
    // Replies to the tree's separate checks. A test turns off one at a time, so that each refusal
    // has a single cause.
    bool kindsok = true, openok = true, linkok = true;
    QString links;
    // Each requestor that a panel asked about, the latest at the back.
    std::vector<std::pair<int, std::uint32_t>> openasked;
    // The interface makes this method const while callers need a plain pointer, hence the cast.
    QObject* tree() const override { return const_cast<QObject*>(&node); }
    bool validvideoaccessDnD(adataoriginset, std::optional<std::uint32_t>) override { return false; }
    QString buildvideoaccessselected(adataoriginset, std::optional<std::uint32_t>) override { return {}; }
    int selectedcount() const override { return selected; }
    bool validDnDitems(adataoriginset, bool) override { return kindsok; }
    bool validopenrequestorDnD(std::uint8_t type, std::uint32_t id) override
    {
        openasked.push_back({type, id});
        return openok;
    }
    bool validuserlinkDnD(adataoriginset, std::uint32_t) override { return linkok; }
    // Gives the prepared text whatever the arguments, so a test decides what the tree has to link.
    QString buildprofileselected(adataoriginset, std::uint32_t) override { return links; }
};

// Drags over and drops on a widget: accepted or not.
bool dragover(QWidget* target, QObject* source)
{
    QMimeData data;
    settreereference(&data, source);
    QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns only after the target has handled the event, so the data and the event can
    // both live on the stack.
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}
bool drop(QWidget* target, QObject* source)
{
    // A drop follows the drag's entry, as in a real drag.
    dragover(target, source);
    QMimeData data;
    settreereference(&data, source);
    QDropEvent e(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
    // Tells only that the target took the drop. The work may follow later from the event loop,
    // which is why many tests wait after this call.
    return e.isAccepted();
}

class AssetPanelDrops : public AssetPanelFixture
{
protected:
    // A second organisation, for rows that must not be mixed with those of the first.
    static constexpr std::uint32_t kother = 2222;
    tfakesiteadmin site;
    tassetfakelaunchers launchers;
    aoptionsobj& opts = options();
    // The shared options as they were before SetUp; TearDown writes them back so that no rights
    // leak into the next test.
    aoptionsobj held = opts;
    // Holds pointers and not the grids themselves, so the addresses already given to a test stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<Tassetmanageframe>> grids;
    std::unique_ptr<Tassetlistframe> list;

    void SetUp() override
    {
        AssetPanelFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        opts.userlevel = ulorg;
        opts.functionlevel = fladministrator;
        opts.userfunctions = std::uint16_t(1u << ufadmin);
        setsiteadminservices(&site);
        setmainformlaunchers(&launchers);
    }
    void TearDown() override
    {
        // The base class finishes first, while the site administration and the launchers are still
        // set, and only then are they withdrawn.
        AssetPanelFixture::TearDown();
        setsiteadminservices(nullptr);
        setmainformlaunchers(nullptr);
        opts = held;
    }
    void destroypanels() override
    {
        grids.clear();
        list.reset();
    }
    // Makes, shows and loads one grid of four assets. The vector keeps ownership, so the returned
    // pointer is good until destroypanels() runs.
    Tassetmanageframe* grid(int type, std::uint32_t id, std::uint32_t org)
    {
        // The package has to be in place before the load below asks for it.
        servepackage(type, id, 4);
        grids.push_back(std::make_unique<Tassetmanageframe>());
        Tassetmanageframe* g = grids.back().get();
        g->resize(800, 400);
        g->show();
        g->loadassetmanagerecords(std::uint8_t(type), id, org, 0, 0, QString(), false, QString());
        // An EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        // After five seconds without data the failure is noted and the grid is returned all the
        // same.
        EXPECT_TRUE(QTest::qWaitFor([g] { return !g->mainspinner->active() && g->firstdataloaded; }, 5000));
        return g;
    }
};

} // namespace

TEST_F(AssetPanelDrops, AUserDroppedOnTheListOpensThroughMonitorAssetsAfterTheDrop)
{
    servepackage(aotorg, korg, 3);
    list = std::make_unique<Tassetlistframe>();
    list->resize(360, 400);
    list->show();
    list->loadassetmanagerecords(aotorg, korg, korg, 0, 0, QString(), false, QString());
    VO_TRY_VERIFY(!list->mainspinner->active());

    EXPECT_TRUE(dragover(list->assetlist, &site.node));
    ASSERT_FALSE(site.openasked.empty());
    // The tree is asked about the list's own requestor, which lets it turn down a node that the
    // list already shows.
    EXPECT_EQ(site.openasked.back(), (std::pair<int, std::uint32_t>{aotorg, korg}));
    ASSERT_TRUE(drop(list->assetlist, &site.node));
    // Nothing happens inside the drop itself.
    EXPECT_TRUE(launchers.launches.isEmpty());
    // The opening waits in the event loop, so it appears only while this line lets the loop run.
    VO_TRY_COMPARE(launchers.launches, QStringList{QStringLiteral("monitor")});

    // Refused: another source, node kinds the list cannot open, the
    // requestor itself, and an operator without the administration right.
    QObject stranger;
    EXPECT_FALSE(dragover(list->assetlist, &stranger));
    site.kindsok = false;
    EXPECT_FALSE(dragover(list->assetgroupdisplaypanel, &site.node));
    // Put back before the next check, so that the following refusal comes from openok alone.
    site.kindsok = true;
    site.openok = false;
    EXPECT_FALSE(dragover(list->assetlist, &site.node));
    site.openok = true;
    // Every answer of the tree is positive again here, so only the missing right can refuse the
    // drag.
    list->adminallowed = false;
    EXPECT_FALSE(dragover(list->assetlist, &site.node));
}

TEST_F(AssetPanelDrops, GridRowsGoToTheGroupBeingEditedOnlyFromTheSameOrganisation)
{
    Tassetmanageframe* target = grid(aotorg, korg, korg);
    Tassetmanageframe* same = grid(aotorg, korg, korg);
    Tassetmanageframe* other = grid(aotorg, kother, kother);
    std::vector<Tassetmanageframe*> added;
    // Collects the source grids handed over for the group, in place of the real handling.
    target->fgroupeditdrop = [&](Tassetmanageframe* source) { added.push_back(source); };
    // A visible group edit panel is what makes this organisation grid take rows at all.
    target->groupeditpanel->show();

    // The source grid belongs to organisation 2222, so its rows are refused although a group is
    // being edited.
    EXPECT_FALSE(dragover(target->datagrid->viewport(), other));
    EXPECT_FALSE(dragover(target->datagrid->viewport(), target)); // not from itself
    EXPECT_TRUE(dragover(target->datagrid->viewport(), same));
    ASSERT_TRUE(drop(target->datagrid->viewport(), same));
    // Empty straight after the drop, then one entry once the event loop has run: this drop too is
    // worked later.
    EXPECT_TRUE(added.empty());
    VO_TRY_VERIFY(added.size() == 1u);
    EXPECT_EQ(added[0], same);

    // A drag of the grid's rows carries the grid and its selection text.
    std::unique_ptr<QMimeData> data(same->mainsource->mimeData({same->mainsource->index(0, 0)}));
    EXPECT_EQ(GetTreeFromDataObject(data.get()), same);
    QString text;
    same->buildgenericselected(text);
    EXPECT_EQ(data->text(), text);
}

TEST_F(AssetPanelDrops, AVisualProfileTakesRowsOnlyWithoutItsAllAssetsFlag)
{
    Tassetmanageframe* profile = grid(aotvisualprofile, kprofile, korg);
    Tassetmanageframe* org = grid(aotorg, korg, korg);
    QStringList lists;
    // Receives the list of links in place of the real request, so its text can be compared.
    profile->fexecutesendprofilerequest = [&](const QString& l) {
        lists << l;
        return false;
    };
    // The same source is refused with the flag on and taken with it off, which leaves the flag as
    // the only cause.
    profile->setallassetsflag(true);
    EXPECT_FALSE(dragover(profile->datagrid->viewport(), org));
    profile->setallassetsflag(false);
    EXPECT_TRUE(dragover(profile->datagrid->viewport(), org));
    // An organisation grid takes no rows while no group is edited.
    EXPECT_FALSE(dragover(org->datagrid->viewport(), profile));

    // Picks the row that the drop will carry; the text below is built from its record and asset.
    org->datagrid->selectRow(1);
    ASSERT_TRUE(drop(profile->datagrid->viewport(), org));
    VO_TRY_VERIFY(lists.size() == 1);
    const int recno = org->currentrecno();
    // One arg call fills every %1, so record 2 would name the elements A2, A2-1 and A2-2. The next
    // call puts the asset id into the last of them.
    EXPECT_EQ(lists[0], QStringLiteral("<A%1><A%1-1>0</A%1-1><A%1-2>%2</A%1-2></A%1>")
                            .arg(recno)
                            .arg(org->currentassetid()));
}

TEST_F(AssetPanelDrops, TreeNodesOnAUserGridOpenOneOrLinkSeveral)
{
    Tassetmanageframe* user = grid(aotuser, kuser, korg);
    QStringList links;
    user->fexecutesenduserprofilerequest = [&](const QString& l) {
        links << l;
        return false;
    };
    ASSERT_TRUE(drop(user->datagrid->viewport(), &site.node));
    // With one node selected the drop opens a panel through the manage action, and the link
    // callback is not used.
    VO_TRY_COMPARE(launchers.launches, QStringList{QStringLiteral("manage")});
    EXPECT_TRUE(links.isEmpty());

    // Two selected nodes turn the same drop into a link request that carries the tree's text
    // unchanged.
    site.selected = 2;
    site.links = QStringLiteral("<A0><A0-1>2</A0-1><A0-2>9</A0-2></A0>");
    ASSERT_TRUE(drop(user->datagrid->viewport(), &site.node));
    VO_TRY_COMPARE(links, QStringList{site.links});
    // Still the one launch from the first drop, so linking opened nothing.
    EXPECT_EQ(launchers.launches.size(), 1);
    site.linkok = false;
    EXPECT_FALSE(dragover(user->datagrid->viewport(), &site.node));
}

// Drops on the link lists and their panel call the callback before the drop returns, unlike those
// on the asset grid, so the counts are read without waiting.
TEST_F(AssetPanelDrops, TreeUsersAndProfilesDroppedOnTheUserLinksAreLinkedAtOnce)
{
    Tassetmanageframe* user = grid(aotuser, kuser, korg);
    QStringList links;
    user->fexecutesenduserprofilerequest = [&](const QString& l) {
        links << l;
        return false;
    };
    site.links = QStringLiteral("<A0><A0-1>3</A0-1><A0-2>9</A0-2></A0>");
    ASSERT_TRUE(drop(user->userprofilegrid->viewport(), &site.node));
    EXPECT_EQ(links, QStringList{site.links}); // not deferred
    // The panel around the lists takes the drop as well and adds a second request.
    ASSERT_TRUE(drop(user->userlinkpanel, &site.node));
    EXPECT_EQ(links.size(), 2);

    // Nothing linkable: the message, no request.
    site.links.clear();
    ASSERT_TRUE(drop(user->externalusergrid->viewport(), &site.node));
    // The drop was accepted, yet the count stays at two.
    EXPECT_EQ(links.size(), 2);

    // Refused: a selection the tree will not link, another source, an organisation's grid.
    site.linkok = false;
    EXPECT_FALSE(dragover(user->userprofilegrid->viewport(), &site.node));
    site.linkok = true;
    QObject other;
    EXPECT_FALSE(dragover(user->userprofilegrid->viewport(), &other));
    // An organisation's grid has the same link list, but it takes no tree nodes there.
    Tassetmanageframe* org = grid(aotorg, korg, korg);
    EXPECT_FALSE(dragover(org->userprofilegrid->viewport(), &site.node));
}

namespace {

// A video panel that records how the grid set it up.
class tgridvideopanel : public QWidget, public avideopanel
{
public:
    // The object is both the widget and the panel interface, so it returns itself.
    QWidget* widget() override { return this; }
    void setstarttime(std::uint32_t) override {}
    void setendtime(std::uint32_t) override {}
    void setchannel(std::uint8_t value) override { channel = value; }
    void setforcedSD(bool) override {}
    void setfloatingform(bool) override {}
    // The parameter hides the member of the same name, so the member has to be reached through
    // this.
    void setassetcaption(const QString& caption) override { this->caption = caption; }
    void setrequesttype(std::uint8_t type) override { kind = type; }
    void start() override { ++starts; }
    // Kept as int although the setters take bytes, so a failed check prints a number and not a
    // character.
    int channel = 0, kind = 0, starts = 0;
    QString caption;
};

class tgridvideolaunchers : public tassetfakelaunchers
{
public:
    tgridvideopanel panel;
    std::uint32_t asset = 0;
    // Notes which asset was asked for and hands out the recording panel in place of the null from
    // the base class.
    avideopanel* videoplay(std::uint32_t assetid, bool, int, int, int) override
    {
        asset = assetid;
        return &panel;
    }
};

} // namespace

TEST_F(AssetPanelDrops, TheGridsLiveVideoChannelStartsItsPanel)
{
    tgridvideolaunchers video;
    // Takes the place of the fixture's launchers for this test only, and is set before the grid is
    // made.
    setmainformlaunchers(&video);
    Tassetmanageframe* g = grid(aotorg, korg, korg);
    int recno = -1;
    // Stops at the first record with a video device; recno stays at -1 when none of the four has
    // one.
    for (int r = 0; r < 4 && recno < 0; ++r)
        if (g->selectionrowof(r).videodevice != 0)
            recno = r;
    ASSERT_GE(recno, 0);
    g->setcurrentrecno(recno);
    const aselectionrow row = g->selectionrowof(recno);
    // The popup is prepared for the current record, so the record must be chosen before this call.
    g->assetpopupPopup();
    QAction* channel2 = findassetmenuitem(g->assetpopupmenu, QStringLiteral("Channel21"));
    ASSERT_NE(channel2, nullptr);
    channel2->trigger();
    EXPECT_EQ(video.asset, row.assetid);
    EXPECT_EQ(video.panel.caption, row.description);
    // The item named Channel21 leads to channel 2 on the panel.
    EXPECT_EQ(video.panel.channel, 2);
    EXPECT_EQ(video.panel.kind, vcrlivevideo);
    // The owner given to the panel is the grid's requestor, here the organisation, while the asset
    // itself went in through videoplay.
    EXPECT_EQ(video.panel.frequestownertype, aotorg);
    EXPECT_EQ(video.panel.frequestownerid, korg);
    EXPECT_EQ(video.panel.starts, 1);
    // The local launchers go out of scope with the test, so the fixture's own are put back first.
    setmainformlaunchers(&launchers);
}
