/*
 * Builds a complete client around the map editor and runs it against an in-process service.
 * Requests travel from the engine to the fake hub, which passes them to the service and sends back
 * its answer. Questions, popups and dialogs go to hooks that record them and reply from fixture
 * members, so no window waits for a user. SetUp points global paths, options and object pointers
 * at the fixture, and TearDown puts them back, so tests sharing a process must not overlap.
 */
#pragma once
// The map object editor against the fake hub: the hub with the editor's
// service, its package server and a second upload server, the data module, and
// an editor holding a map frame, with its questions, popups and dialogs
// answered by the test.

#include "tracking/MapEditWorkFrme.h"

#include "comms/commsobject_engine.h"
#include "comms/zqsecurity.h"
#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "demohub/mapeditservice.h"
#include "foundation/addeditfrm.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/paths/apppaths.h"
#include "platform/shapefile/shapefile.h"
#include "platform/sysinfo/sysroot.h"
#include "platform/zipfile/zipfile.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace mc = vo::mapcanvas;

// The compression method of every entry, read from the archive's central
// directory (no archive comment, as the writer makes them).
inline std::vector<int> entrymethods(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray z = f.readAll();
    // Zip numbers are little-endian: bytes 08 00 read as 8. The cast to an unsigned byte keeps
    // values from 128 up from turning negative.
    auto u16 = [&z](qsizetype at) { return int(quint8(z[at])) | int(quint8(z[at + 1])) << 8; };
    auto u32 = [&](qsizetype at) { return qsizetype(u16(at)) | qsizetype(u16(at + 2)) << 16; };
    // The end record is 22 bytes long when no comment follows, so it starts exactly that far from
    // the end of the file. A shorter file makes this negative and gives an empty list.
    const qsizetype end = z.size() - 22;
    if (end < 0 || !z.mid(end, 4).startsWith("PK\x05\x06"))
        return {};
    std::vector<int> methods;
    qsizetype at = u32(end + 16);
    // The end record holds the entry count at offset 10 and the directory's start at 16. Each
    // header has 46 fixed bytes, which must fit before the end record; a header that does not
    // match stops the loop and leaves the methods read so far.
    for (int i = 0, n = u16(end + 10); i < n && at + 46 <= end && z.mid(at, 4) == "PK\x01\x02"; ++i) {
        methods.push_back(u16(at + 10));
        // Steps over the header and its variable parts: name, extra field and comment. An
        // 8-character name with neither of the others advances 46 + 8 = 54 bytes.
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return methods;
}

// One dialog answer: the rows' values to type (index -> text) and OK or Cancel.
struct aformanswer
{
    // Rows without an entry keep the value the form gave them.
    std::map<int, QString> values;
    bool ok = true;
};

// The fake hub with the map editor's service, its package server and a second
// upload server, the data module, and an editor holding a map frame.
class mapeditfixture : public ::testing::Test
{
protected:
    // A member, so that the tests' own file-scope organisation ids do not clash with it.
    static constexpr std::uint32_t korg = 1001;

    // Declared first and so destroyed last, after the members that keep files in it.
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side, side2;
    std::unique_ptr<tmapeditservice> service;
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<acommsdownloadchannel> download;
    std::unique_ptr<asystemnotifyobject> bus;
    // Only its address matters: it identifies this fixture as the owner of the bus registration.
    int busreceiver = 0;
    // Guards busmessages, which the bus callback may fill from another thread; a test should hold
    // it while reading the list.
    std::mutex buslock;
    std::vector<int> busmessages;
    std::unique_ptr<QWidget> parent;
    Tmapframe* map = nullptr;
    Tmapeditworkframe* editor = nullptr;
    // Time as the editor sees it. It moves only when the fixture or a test changes it, however
    // long a wait takes.
    double clock = 1.0;
    QStringList questions, popups;
    bool answer = true;
    // Answers for coming dialogs, used from the front, one for each dialog.
    std::vector<aformanswer> forms;
    QStringList formcaptions, formerrors;
    QString heldfile, heldmoves, heldscratch;
    std::uint8_t heldlevel = 3;

    // The old options are saved before anything can fail, because TearDown runs even after a
    // failed assertion here. The engine must be logged on before the data system and the download
    // channel use it, and the map must exist before the editor that holds it.
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("VO_MAPEDIT_LOG")) {
            vo::debuglog::setEnabled(true);
            vo::debuglog::setStderr(true);
        }
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        heldfile = options().filepath;
        heldmoves = options().movementfolder;
        heldscratch = options().scratchfolder;
        // Saved although SetUp leaves it alone, so a test may change the user level freely.
        heldlevel = options().userlevel;
        options().filepath = dir.filePath(QStringLiteral("settings"));
        options().movementfolder = dir.filePath(QStringLiteral("moves"));
        options().scratchfolder = dir.filePath(QStringLiteral("scratch"));
        bus = std::make_unique<asystemnotifyobject>();
        SystemNotifyEngine = bus.get();
        bus->registernotifyowner(
            &busreceiver,
            [this](asystemnotifymsgid id, const QString&) {
                std::lock_guard g(buslock);
                // The mask passed below has every bit set, so messages of all kinds are collected.
                busmessages.push_back(int(id));
            },
            ~asystemnotifymsgids(0), snrtinfopanel);
        ds = std::make_unique<Tdatasystem>();
        datasystem = ds.get();
        ds->fdatafolder = dir.filePath(QStringLiteral("data"));
        // Errors reported by the data system are dropped, so they do not fail a test by
        // themselves.
        ds->ferrorproc = [](const QString&, const std::exception*) {};
        ds->opensystemdatabase();
        service = std::make_unique<tmapeditservice>(&side, dir.filePath(QStringLiteral("server")));
        service->setorganisation(korg, 7);
        // The points' names are not in id order, so sorting by name differs from sorting by id.
        // All three points lie inside the small area, which itself lies inside the big one. Each
        // area's ring repeats its first corner to close.
        service->setmap({{11, QStringLiteral("ZULU POINT"), 18.600, -33.900, 50, 1},
                         {12, QStringLiteral("ALPHA POINT"), 18.601, -33.900, 50, 0},
                         {13, QStringLiteral("MIKE POINT"), 18.602, -33.900, 50, 2}},
                        {{21, QStringLiteral("BIG AREA"), {{18.5, -34.0}, {18.7, -34.0}, {18.7, -33.8}, {18.5, -33.8}, {18.5, -34.0}}, 0},
                         {22, QStringLiteral("SMALL AREA"),
                          {{18.59, -33.91}, {18.61, -33.91}, {18.61, -33.89}, {18.59, -33.89}, {18.59, -33.91}}, 0}},
                        {{1, 0, QStringLiteral("DEPOTS")}, {2, 0, QStringLiteral("SHOPS")}, {3, 1, QStringLiteral("ZONES")}});
        hub.setRequestAnswerer([this](const FakeHub::Received& r) {
            // A request the service does not handle gets an empty list as its answer.
            auto a = service->answer(r);
            return a ? *a : QStringList{};
        });
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        ds->fcommsengine = engine.get();
        download = std::make_unique<acommsdownloadchannel>(engine.get());
        registerdownloadchannel(download.get());
        parent = std::make_unique<QWidget>();
        parent->resize(1000, 700);
        auto* layout = new QVBoxLayout(parent.get());
        layout->setContentsMargins(0, 0, 0, 0);
        map = new Tmapframe(parent.get(), false);
        editor = makeeditor();
        layout->addWidget(editor);
        parent->show();
    }

    // Makes an editor wired to the fixture's hooks and hands it the shared map frame. The hooks
    // capture the fixture, so the editor must not outlive it.
    Tmapeditworkframe* makeeditor()
    {
        auto* e = new Tmapeditworkframe(parent.get());
        e->fclock = [this] { return clock; };
        e->fask = [this](const QString& text) {
            questions << text;
            return answer;
        };
        e->fpopup = [this](const QString& text, int) { popups << text; };
        e->fexecform = [this](Taddeditform* form) {
            formcaptions << form->windowTitle();
            // With no answer queued the dialog counts as cancelled, though its caption has been
            // recorded.
            if (forms.empty())
                return int(QDialog::Rejected);
            // Copied before the erase, which would leave a reference dangling.
            const aformanswer a = forms.front();
            forms.erase(forms.begin());
            if (!a.ok)
                return int(QDialog::Rejected);
            for (const auto& [i, v] : a.values)
                if (taeditobject* f = form->field(i))
                    f->Data = v;
            form->okbtnClick();
            // Walks the rows until field() gives null, collecting what the OK click complained
            // about.
            for (int i = 0; taeditobject* f = form->field(i); ++i)
                if (!f->errormsg.isEmpty())
                    formerrors << f->errormsg;
            // A server-backed form closes on the server's answer (a bound, not a duration).
            if (!form->flocaladdedit)
                (void)QTest::qWaitFor([form] { return form->result() != 0; }, 30000);
            // Still 0, the value of Rejected, if the form stayed open for the whole wait.
            return form->result();
        };
        e->setAgentID(7);
        e->setOrgID(korg);
        e->setownermap(map);
        // The layout moves the map frame from the outer parent into the editor's panel, so from
        // here on it would be deleted with the editor.
        e->mappanel->layout()->addWidget(map);
        return e;
    }

    // The editor goes as the tracking map lets it go: its map frame moved out first.
    void destroyeditor()
    {
        // Without this, deleting the editor would delete the map frame too. Back under the outer
        // parent, it can serve another editor or go with that parent.
        map->setParent(parent.get());
        delete editor;
        editor = nullptr;
    }

    void TearDown() override
    {
        // The editor is null if a test destroyed it or SetUp stopped early. After the widgets,
        // each global pointer is cleared before its object is freed, and the download channel goes
        // before the engine it was built on.
        if (editor)
            destroyeditor();
        parent.reset();
        registerdownloadchannel(nullptr);
        download.reset();
        engine.reset();
        SystemNotifyEngine = nullptr;
        bus.reset();
        datasystem = nullptr;
        ds.reset();
        options().filepath = heldfile;
        options().movementfolder = heldmoves;
        options().scratchfolder = heldscratch;
        options().userlevel = heldlevel;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    void load()
    {
        editor->triggerdataload();
        // A bound, not a duration: the package's download and unpacking on a busy machine.
        VO_TRY_VERIFY_WITH_TIMEOUT(editor->mapsloaded, 30000);
        clock += 1; // past the first second
    }
    int count(const QString& dataid) const
    {
        // Each comparison adds 1 or 0, so this counts the requests the service has seen with
        // exactly this data id.
        int n = 0;
        for (const auto& c : service->calls())
            n += c.dataid == dataid;
        return n;
    }
    QStringList names() const
    {
        // The names in the order the editor lists them, without surrounding spaces.
        QStringList n;
        for (int i = 0; i < editor->rowcount(); ++i)
            n << editor->rowname(i).trimmed();
        return n;
    }
    QStringList column(const QString& sql) const
    {
        QStringList out;
        // Reads the system database directly, past the editor, and returns only the first column
        // of each row.
        vo::db::Statement q(*ds->systemdb, sql);
        while (q.step())
            out << q.column(0).toString();
        return out;
    }
    QString recovery() const { return editor->recoverypath(); }
    void view(double lng, double lat, double halfdegrees)
    {
        // Sets the visible extents around a centre, with north at the top. view(18.6, -33.9, 0.01)
        // gives 18.59 to 18.61 and -33.91 to -33.89, just the bounds of the small area.
        map->fliveextents.left = lng - halfdegrees;
        map->fliveextents.right = lng + halfdegrees;
        map->fliveextents.top = lat + halfdegrees;
        map->fliveextents.bottom = lat - halfdegrees;
    }
    void mode(QToolButton* b)
    {
        // Clicks only when needed, since a click on a checked button could switch it off. A failed
        // assertion leaves this helper only; the calling test goes on.
        if (!b->isChecked())
            b->click();
        ASSERT_TRUE(b->isChecked());
    }
    void tab(int index)
    {
        // Choosing the tab that is already current changes nothing, so no tab change is signalled.
        editor->mapsettabs->setCurrentIndex(index);
    }
};
