// The map management form: the target's catalogue and assignments as a tree
// of ticks and locks, the drop of several targets and the update request.

#include "gis/mapmanagefrm.h"

#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "data/smsformfixture.h"
#include "foundation/DnDfunc.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "support/fakeside.h"

#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <mutex>

using namespace vo::db;

namespace {

// Stands in for the site administration frame that the form asks about a drag. A test sets valid
// and selection to choose the answers and reads lastkinds to see which kinds of item the form
// asked for last; both drag questions record it.
struct FakeSiteAdmin : asiteadminservices
{
    QObject vtree;
    QString selection;
    bool valid = true;
    adataoriginset lastkinds = 0;
    // The tree counts here only by its address: the tests hand the same address to
    // settreereference and executeDrop, and the form compares drag sources with it. The method is
    // const, which makes the member const too, hence the cast.
    QObject* tree() const override { return const_cast<QObject*>(&vtree); }
    bool validvideoaccessDnD(adataoriginset, std::optional<std::uint32_t>) override { return false; }
    QString buildvideoaccessselected(adataoriginset, std::optional<std::uint32_t>) override { return {}; }
    bool validDnDitems(adataoriginset kinds, bool) override
    {
        lastkinds = kinds;
        return valid;
    }
    QString buildselecteditems(adataoriginset kinds) override
    {
        lastkinds = kinds;
        return selection;
    }
};

// Runs the form against a fake service: the fixture registers a download channel, tells the fake
// where the map package can be fetched, and raises the user's rights in the global options.
// Whatever is global is put back in TearDown.
class MapManage : public SmsFormFixture
{
protected:
    FakeSide side;
    FakeSiteAdmin site;
    std::unique_ptr<acommsdownloadchannel> download;
    // Goes null by itself when the form is destroyed, so a test can wait for the form to close,
    // and TearDown can delete whatever is left: deleting null does nothing.
    QPointer<Tmapmanageform> form;
    // The user's rights before the test. They live in the program-wide options, so leaving them
    // raised would carry over into later tests.
    struct
    {
        std::uint8_t level, function;
        std::uint16_t functions;
    } saved{};

    void SetUp() override
    {
        SmsFormFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        download = std::make_unique<acommsdownloadchannel>(engine.get());
        registerdownloadchannel(download.get());
        sms.setTableDownload(QStringLiteral("MAPMANAGEMENT"), side.address(), QStringLiteral("maps.zip"));
        aoptionsobj& o = options();
        // Must come before the three assignments below, which overwrite the values kept here.
        saved = {o.userlevel, o.functionlevel, o.userfunctions};
        o.userlevel = ulsystem;
        o.functionlevel = fladministrator;
        // userfunctions is a set of bits and ufadmin a position in it, so this gives the user that
        // one function and no other.
        o.userfunctions = 1u << ufadmin;
    }
    void TearDown() override
    {
        // The form goes first, while the engine it was built on and the registered channel still
        // exist.
        delete form.data();
        options().userlevel = saved.level;
        options().functionlevel = saved.function;
        options().userfunctions = saved.functions;
        // Unregistered before it is destroyed, so that no pointer to a freed channel stays
        // registered. The channel in turn goes before the base fixture's TearDown, since it was
        // built on that fixture's engine.
        registerdownloadchannel(nullptr);
        download.reset();
        SmsFormFixture::TearDown();
    }

    struct maprow
    {
        qint64 id;
        const char* name;
        const char* location;
    };
    // The service's package of the two tables for the form's prefix; control
    // lists the assigned maps with their lock.
    QByteArray package(const QString& prefix, const std::vector<maprow>& maps,
                       const std::vector<std::pair<qint64, bool>>& control)
    {
        Database src;
        src.setFileName(dir.filePath(QStringLiteral("server.db")));
        src.open();
        // The database file stays in the test's folder, so a second package built in one test
        // would otherwise find the tables of the first.
        src.execute(QStringLiteral("DROP TABLE IF EXISTS mapdetails"));
        src.execute(QStringLiteral("DROP TABLE IF EXISTS mapcontrol"));
        src.execute(QStringLiteral("CREATE TABLE mapdetails (mapid BIGINT, displayname VARCHAR(60), location VARCHAR(200))"));
        src.execute(QStringLiteral("CREATE TABLE mapcontrol (mapid BIGINT, locked BOOLEAN)"));
        for (const maprow& m : maps)
            src.execute(QStringLiteral("INSERT INTO mapdetails VALUES (%1, '%2', '%3')")
                            .arg(m.id)
                            .arg(QString::fromUtf8(m.name), SQLstrip(QString::fromUtf8(m.location))));
        for (const auto& [id, locked] : control)
            src.execute(QStringLiteral("INSERT INTO mapcontrol VALUES (%1, %2)").arg(id).arg(locked ? 1 : 0));
        // The prefix stands in the package header and is given again with each table, so both must
        // come from the form that will receive the package.
        adbpackager p(nullptr, QStringLiteral("<PFN>%1</PFN><DBtype>0</DBtype>").arg(prefix));
        for (const char* name : {"mapdetails", "mapcontrol"}) {
            Table t(&src);
            t.setTableName(QString::fromLatin1(name));
            t.open();
            p.addtable(&t, prefix, QString(), QString::fromLatin1(name));
        }
        // The package is closed before its bytes are read; the data taken earlier would lack its
        // end.
        p.closepackage();
        return p.packagedata();
    }

    // A form for organisation 21 opened as the site administration frame does,
    // its tree loaded.
    void openloaded(const std::vector<maprow>& maps, const std::vector<std::pair<qint64, bool>>& control,
                    tobjectstype kind = mmotorg)
    {
        // Built without a parent, so the fixture has to delete it unless it closes itself first.
        form = new Tmapmanageform(nullptr, engine.get());
        form->loadtablesms = 0;
        form->fsiteadminframe = &site;
        // The package needs the prefix of this very form, so it can be built only after the form
        // exists. It is put on the server before the form is given its target and shown, so the
        // download finds it.
        side.setFile(QStringLiteral("maps.zip"), package(form->tableprefix(), maps, control));
        // The trailing blanks are deliberate: the tests expect the name without them in
        // holdclients.
        form->setfuncdetails(kind, 21, QStringLiteral("Harbour Org  "));
        form->show();
        // Loading counts as finished when the tree has a top node, so maps must hold at least one
        // entry or the wait runs out. The form is tested first because the pointer may have gone
        // null.
        ASSERT_TRUE(waitUntil([&] { return form && form->vtree->topLevelItemCount() > 0; }));
    }

    // The tree as text: each node indented by its depth, maps with [x] when
    // ticked and L when locked.
    QStringList treetext() const
    {
        QStringList out;
        // The iterator goes depth first, each parent before its children, so the lines come out in
        // the order the tree shows them.
        for (QTreeWidgetItemIterator it(form->vtree); *it; ++it) {
            const QTreeWidgetItem* n = *it;
            int depth = 0;
            // Climbs to the top to count the levels: North below A and B has two parents, so its
            // line starts with four blanks.
            for (const QTreeWidgetItem* p = n->parent(); p; p = p->parent())
                ++depth;
            QString line = QString(depth * 2, QLatin1Char(' ')) + n->text(0);
            // Folders carry no tick or lock, so a line without brackets is a folder.
            if (n->data(0, Tmapmanageform::rolekind).toInt() == Tmapmanageform::nkmap)
                line += QString::fromLatin1(n->checkState(0) == Qt::Checked ? " [x]" : " [ ]")
                        + QString::fromLatin1(n->data(0, Tmapmanageform::rolelocked).toBool() ? " L" : "");
            out << line;
        }
        return out;
    }
    QTreeWidgetItem* node(const QString& name) const
    {
        // Looks through all levels for the text as shown, so a name the form has shortened must be
        // given in its short form. With equal names the first one found is returned, and null when
        // there is none.
        const auto found = form->vtree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
};

} // namespace

// The location gives the folders and the display name gives the leaf: the map at "..\...\x"
// appears under its own name, not as x. "A" and "a" share one folder, an empty location puts the
// map at the top, and texts lose trailing blanks and are cut to 30 characters. A map listed in
// control is ticked, and its flag there decides the lock.
TEST_F(MapManage, TablesOfTheTargetBecomeAFolderTree)
{
    openloaded({{1, "North", "A\\B\\North"},
                {2, "Harbour", "Harbour"},
                {3, "South", "a\\Other\\South"},
                {4, "Zeta  ", ""},
                {5, "A very long map name that goes on", "..\\A folder name that is longer than thirty\\x"}},
               {{1, true}, {4, false}});
    EXPECT_EQ(form->windowTitle(), "Organisation Map Management");
    EXPECT_EQ(form->toolTip(), "Organisation");
    EXPECT_EQ(form->endpanel->text(),
              "<FONT  size=\"8\"  face=\"Arial\"><P align=\"center\">Multi-Organisation Drag & Drop</P></FONT>");
    EXPECT_EQ(form->holdclients, "<D0><DD-1>2</DD-1><DD-2>21</DD-2><DD-3>Harbour Org</DD-3></D0>");
    // The prefix ends in eight hexadecimal digits, so only its shape can be checked, not its
    // value.
    EXPECT_TRUE(form->tableprefix().contains(QRegularExpression("^MM[0-9A-F]{8}$")));
    const auto sent = sms.requests("MAPMANAGEMENT");
    // An assertion rather than an expectation, because the next line reads the first element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(getxmltag(sent[0].payload, "QUERY"), "<rd-1>21</rd-1><rd-2>2</rd-2>");

    EXPECT_EQ(treetext(), (QStringList{"..",
                                       "  A folder name that is longer t",
                                       "    A very long map name that goes [ ]",
                                       "A",
                                       "  B",
                                       "    North [x] L",
                                       "  Other",
                                       "    South [ ]",
                                       "Harbour [ ]",
                                       "Zeta [x]"}));
    EXPECT_TRUE(node("A")->font(0).bold());
    EXPECT_FALSE(node("North")->font(0).bold());
}

TEST_F(MapManage, TicksAndLocks)
{
    // Start state: One is ticked and locked, Two is ticked only, Three is neither.
    openloaded({{1, "One", "One"}, {2, "Two", "Two"}, {3, "Three", "Three"}}, {{1, true}, {2, false}});
    // Clearing a locked map's tick clears its lock; ticking it again leaves it unlocked.
    node("One")->setCheckState(0, Qt::Unchecked);
    node("One")->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(node("One")->data(0, Tmapmanageform::rolelocked).toBool());

    // Toggle over a locked and an unlocked map: both get the opposite of the first.
    form->vtree->clearSelection();
    form->oggleLock1Click(); // nothing selected: nothing changes
    EXPECT_EQ(treetext(), (QStringList{"One [x]", "Three [ ]", "Two [x]"}));
    // Makes the selection mixed. One, the first, is unlocked, so the toggle has to lock both: Two
    // keeps its lock instead of being flipped.
    node("Two")->setData(0, Tmapmanageform::rolelocked, true);
    node("One")->setSelected(true);
    node("Two")->setSelected(true);
    node("Three")->setSelected(true); // not assigned: not counted
    form->togglelockaction->trigger();
    EXPECT_EQ(treetext(), (QStringList{"One [x] L", "Three [ ]", "Two [x] L"}));
    // The selection still stands and One is now locked, so the second toggle clears both locks.
    // The action above and this direct call must behave alike.
    form->oggleLock1Click();
    EXPECT_EQ(treetext(), (QStringList{"One [x]", "Three [ ]", "Two [x]"}));
}

TEST_F(MapManage, TheLogGetsAReplysKindNumberAndLengthButNeverItsBody)
{
    form = new Tmapmanageform(nullptr, engine.get());
    QStringList lines;
    // Log entries may come from other threads, so the sink guards the list it appends to.
    std::mutex lock;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        std::lock_guard g(lock);
        lines << e.title + QLatin1Char('|') + e.details;
    });
    const QString reply = QStringLiteral("55<rno>12</rno><m>Harbour depot maps</m>"); // id 0x55
    form->processrequestmessage(reply);
    // The sink refers to local variables, so it is taken out before they go, and before the list
    // is read without the lock.
    vo::debuglog::setExtraSink({});
    EXPECT_TRUE(lines.contains(QStringLiteral("Tmapmanageform processrequestmessage|id 85 rno 12 length %1")
                                   .arg(reply.size())))
        << lines.join('\n').toStdString();
    // filter matches part of a line, so one entry quoting any piece of the body with this word in
    // it fails the test.
    EXPECT_TRUE(lines.filter(QStringLiteral("Harbour")).isEmpty()) << lines.join('\n').toStdString();
}

// Each element's number is the length of the text before it. The first element is 42 characters
// long, so the second is A42; that one is 44 long, which makes the third A86. The ids 11, 222 and
// 3 keep the order of the names, not of the numbers.
TEST_F(MapManage, MapListElementsAreNamedByTheLengthSoFar)
{
    openloaded({{11, "M1", "M1"}, {222, "M2", "M2"}, {3, "M3", "M3"}}, {{11, false}, {222, true}, {3, false}});
    const QString first = "<A0><AA-1>11</AA-1><AA-2>False</AA-2></A0>";
    const QString second = "<A42><AA-1>222</AA-1><AA-2>True</AA-2></A42>";
    const QString third = "<A86><AA-1>3</AA-1><AA-2>False</AA-2></A86>";
    EXPECT_EQ(form->buildmaplist(), first + second + third);
}

TEST_F(MapManage, UpdateSendsTheListAndTheConfirmationClosesTheForm)
{
    // No map is assigned, so nothing is ticked and the list sent in PD-3 is empty.
    openloaded({{1, "One", "One"}}, {});
    form->updatebtnClick();
    const auto sent = sms.requests("SETMAPMANAGE");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, "08");
    EXPECT_EQ(sent[0].payload,
              "<PD-1>0</PD-1><PD-2><D0><DD-1>2</DD-1><DD-2>21</DD-2><DD-3>Harbour Org</DD-3></D0></PD-2><PD-3></PD-3>");
    // The form closes only once the service's confirmation has come back, so the test waits for
    // the pointer to go null.
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
}

TEST_F(MapManage, DropOfSeveralTargetsAndItsReset)
{
    openloaded({{1, "One", "One"}}, {});
    QMimeData fromsite, fromother;
    QObject othertree;
    // Marks each drag with the tree it came from, which lets the form tell a drag from the site
    // frame from one of any other tree.
    settreereference(&fromsite, &site.vtree);
    settreereference(&fromother, &othertree);
    EXPECT_TRUE(form->HasValidFormats(&fromsite));
    EXPECT_EQ(site.lastkinds, dataoriginbit(doorg));
    EXPECT_FALSE(form->HasValidFormats(&fromother));
    // The right tree is not enough: the drag is also refused when the site frame does not accept
    // its items.
    site.valid = false;
    EXPECT_FALSE(form->HasValidFormats(&fromsite));
    site.valid = true;

    form->executeDrop(&othertree);
    EXPECT_EQ(form->holdreqtype, rtassets);
    // Three elements, which is where the count of 3 on the flag comes from.
    site.selection = "<A0>x</A0><A1>y</A1><A2>z</A2>";
    form->executeDrop(&site.vtree);
    EXPECT_EQ(form->holdreqtype, rtgroup);
    EXPECT_EQ(form->holdclients, site.selection);
    EXPECT_EQ(form->assetcntflag->text(), "3");
    EXPECT_EQ(form->assetcntflag->toolTip(), "Multiple Selected Organisations");
    // isVisibleTo looks at the flag's own hidden state up to the form, so the result does not
    // depend on the form being on screen.
    EXPECT_TRUE(form->assetcntflag->isVisibleTo(form));

    form->resetmultipleaction->trigger();
    EXPECT_EQ(form->holdreqtype, rtassets);
    EXPECT_EQ(form->holdclients, "<D0><DD-1>2</DD-1><DD-2>21</DD-2><DD-3>Harbour Org</DD-3></D0>");
    EXPECT_FALSE(form->assetcntflag->isVisibleTo(form));
}

// The fake still answers that the items are valid, so the refusal comes from the form's own kind.
// executeDrop is called directly as well, to show that it ignores the drop even when
// HasValidFormats was not asked.
TEST_F(MapManage, SystemFormTakesNoDrop)
{
    openloaded({{1, "One", "One"}}, {}, mmotsystem);
    EXPECT_EQ(form->windowTitle(), "System Map Management");
    QMimeData fromsite;
    settreereference(&fromsite, &site.vtree);
    EXPECT_FALSE(form->HasValidFormats(&fromsite));
    site.selection = "<A0>x</A0>";
    form->executeDrop(&site.vtree);
    EXPECT_EQ(form->holdreqtype, rtassets);
}
