// The movement request against the fake hub, the movement and snapshot
// holders, received reports and the map editors of the organisations.

#include "shell/mainfrm_focusfakes.h"

#include "data/datafiles.h"
#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc_workers.h"
#include "platform/docking/docksite.h"
#include "support/fakenotify.h"
#include "support/fakeside.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QTime>
#include <QToolButton>

namespace {

// The fakes are registered after the base set-up and removed by the base tear-down. A test may
// still replace one, as the report test does in each round.
class History : public FocusWindow
{
protected:
    void SetUp() override
    {
        FocusWindow::SetUp();
        registerfake<fakemovement>(spkmovement);
        registerfake<fakesnapshotview>(spksnapshotview);
        registerfake<fakeviewer>(spkreportviewer);
    }
    // Leaves out other traffic to the hub and keeps the order of sending, so back() is the latest
    // request. The entries are copies and stay valid when more requests arrive.
    std::vector<FakeFunctions::Request> movementrequests() const
    {
        std::vector<FakeFunctions::Request> out;
        for (const auto& r : functions->requests())
            if (r.dataid == QLatin1String("MOVEMENTDATA"))
                out.push_back(r);
        return out;
    }
    // A result as the request registry hands it on.
    void loadresult(const QString& reqid, const QString& title, const QString& forcenew)
    {
        // Goes straight to loadassetmovements without hub or service. The table prefix is derived
        // from the request id, so "00000000000000A1" gives PFN "TRACK00000000000000A1".
        QString info = addxmltag(QString(), "reqid", reqid);
        info = addxmltag(info, "title", title);
        info = addxmltag(info, "startdate", "1000");
        info = addxmltag(info, "enddate", "2000");
        info = addxmltag(info, "reqdate", "True");
        info = addxmltag(info, "assets", "<A>7</A>");
        info = addxmltag(info, "PFN", "TRACK" + reqid);
        info = addxmltag(info, "forcenew", forcenew);
        // The thread is not started here; it only carries the info text, and the load runs at once
        // in the caller.
        tsimpleexecthread thread;
        thread.setInfo(info);
        form->loadassetmovements(&thread);
    }
};

// Fixed times instead of the current one keep the expected payload the same on each run.
const std::uint32_t kstart = date2int(EncodeDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
const std::uint32_t kend = date2int(EncodeDateTime(QDate(2026, 3, 2), QTime(9, 30, 0)));

} // namespace

TEST_F(History, MovementRequestReachesTheServiceWithItsPayload)
{
    start();
    nc()->setOnNotifyTrigger({});
    const QString assets = "<A><id>7</id><name>Truck 7</name></A>";
    // The Control key is the only difference between the rounds, and the forcenew tag at the end
    // of the body has to follow it.
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        focuskeys() = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        ASSERT_TRUE(form->executemapmovementrequest("Asset Movements:Truck 7", assets, kstart, kend, false));
        const auto sent = movementrequests();
        ASSERT_FALSE(sent.empty());
        const FakeFunctions::Request& r = sent.back();
        EXPECT_EQ(r.cmd, 0x17);
        // The id is new for each request and can't be known beforehand, so it is read from the
        // body, checked for its form of 16 hex digits and then used to build the expected text.
        const QString id = getxmltag(r.body, "reqid");
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{16}$").match(id).hasMatch()) << id.toStdString();
        const QString want = "<reqid>" + id + "</reqid><nqueue>NOTIFYCTRL</nqueue><PFN>TRACK" + id
                             + "</PFN><DBtype>0</DBtype><NDX><positions><NV-1><ndxname>NDX1</ndxname>"
                               "<ndxcol>assetid,dateid</ndxcol></NV-1></positions></NDX><startdate>"
                             + QString::number(kstart) + "</startdate><enddate>" + QString::number(kend)
                             + "</enddate><reqdate>False</reqdate><assets>" + assets + "</assets>"
                             + (ctrl ? "<forcenew>true</forcenew>" : "");
        // Compares the whole body, so a change in the order of the tags or in the case of "False"
        // and "true" fails as well.
        EXPECT_EQ(r.body, want);
        // The request waits in the registry for its result.
        EXPECT_EQ(column("SELECT title FROM NOTIFYCONTROL WHERE refdetails LIKE '%" + id + "%'"),
                  QStringList{"Asset Movements:Truck 7"});
    }
    EXPECT_TRUE(messages.isEmpty());

    // A period dialog that is cancelled asks nothing of the service.
    form->fexecdateselect = [](Tdateselectform*) { return false; };
    // Two requests were sent above, so the count is compared with its earlier value and not with
    // zero.
    const size_t before = movementrequests().size();
    EXPECT_FALSE(form->executemapmovementrequest("Asset Movements:Truck 7", assets, kstart, kend, true));
    EXPECT_EQ(movementrequests().size(), before);
}

TEST_F(History, MovementRequestThatCannotBeSentCancelsItsRow)
{
    start();
    nc()->setOnNotifyTrigger({});
    // Taken before the attempt: a row left behind by the failed request would make the later count
    // one higher.
    const int rows = nc()->getnotifylistcount();
    zqClientRequestObject* comms = form->requestcomms;
    // Without the communication object the send has to fail. The pointer is put back straight
    // after the call, before any check, so the window has it again for the rest of its life.
    form->requestcomms = nullptr;
    EXPECT_FALSE(form->executemapmovementrequest("Asset Movements:Truck 7", "<A>7</A>", kstart, kend, false));
    form->requestcomms = comms;
    EXPECT_EQ(messages, QStringList{"Unable to send Asset Movement request"});
    EXPECT_EQ(nc()->getnotifylistcount(), rows);
    EXPECT_TRUE(movementrequests().empty());
}

// The movement package the service builds: one table of positions.
static QByteArray movementpackage(const QString& folder)
{
    // The source database is a file in the given folder, and CREATE TABLE would fail on a second
    // call there, so the test calls this once, ahead of its loop. The locals go in reverse order:
    // the packager first, then the table, then the database both rest on.
    vo::db::Database src;
    src.setFileName(folder + QStringLiteral("/server.db"));
    src.open();
    src.execute(QStringLiteral("CREATE TABLE positions (assetid INTEGER, dateid INTEGER)"));
    src.execute(QStringLiteral("INSERT INTO positions VALUES (7, 1000)"));
    vo::db::Table t(&src);
    t.setTableName(QStringLiteral("positions"));
    t.open();
    adbpackager p(nullptr, QStringLiteral("<PFN>M01</PFN><DBtype>0</DBtype>"));
    p.addtable(&t, QStringLiteral("M01"), QString(), QStringLiteral("positions"));
    // Closing completes the package, so its data is read only afterwards.
    p.closepackage();
    return p.packagedata();
}

// Takes the whole way: the request goes out, the fake service answers with its id and the name of
// a file, and the window fetches the package and opens a panel.
TEST_F(History, MovementResultsOfTheServiceOpenTheirPanels)
{
    start();
    nc()->setOnNotifyTrigger({});
    FakeNotify service(hub);
    FakeSide side;
    // The name must match the one pushed with the result below, as that is all the window learns
    // about the file.
    side.setFile(QStringLiteral("move.zip"), movementpackage(dir.path()));
    for (bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        focuskeys() = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        ASSERT_TRUE(form->executemapmovementrequest("Asset Movements:Truck 7", "<A>7</A>", kstart, kend, false));
        const QString id = getxmltag(movementrequests().back().body, "reqid");
        // The id is hex text in the request but a number in the result, so "00000000000000A1"
        // would be pushed as 161. Using the request's own id lets the window match the answer to
        // its waiting entry.
        service.pushResult(id.toULongLong(nullptr, 16), side.address(), QStringLiteral("move.zip"));
        // Polled because the result comes in through the event loop. The second request carried
        // forcenew, so it adds a panel where the first had none to reuse.
        VO_TRY_COMPARE(int(panels(dptmovements).size()), ctrl ? 2 : 1);
        adockpanel* tab = panels(dptmovements).back();
        EXPECT_EQ(tab->objectName(), "AM" + id);
        EXPECT_EQ(tab->windowTitle(), "Truck 7");
        auto* frame = contentof<fakemovement>(tab, "MOVEMENTFRAME");
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->prefix, "TRACK" + id);
        EXPECT_EQ(frame->hstartdate, qint64(kstart));
    }
}

TEST_F(History, MovementResultsOpenInTheMovementHolder)
{
    start();
    // The first result finds no holder, so this one call has to create the holder, its map and the
    // movement panel.
    loadresult("00000000000000A1", "Asset Movements:Truck 7", QString());
    Tdockingframe* holder = form->findholderframe(dftmapmovement);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->ownpanel()->objectName(), "ASSETMOVEMENT");
    EXPECT_EQ(holder->ownpanel()->windowTitle(), "Asset Movements");
    // Opening the holder stores its default size, although nobody has resized it.
    EXPECT_EQ(options().getparameter("MovementDockSize"), "<width>500</width><height>0</height>");
    // The holder's own map.
    ASSERT_NE(holder->Map(), nullptr);
    EXPECT_EQ(dockpanelof(holder->Map()->widget())->windowTitle(), "Movements Map");

    auto tabs = panels(dptmovements);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0]->objectName(), "AM00000000000000A1");
    // The title is what follows the colon in the request's title: "Asset Movements:Truck 7" gives
    // "Truck 7".
    EXPECT_EQ(tabs[0]->windowTitle(), "Truck 7");
    auto* frame = contentof<fakemovement>(tabs[0], "MOVEMENTFRAME");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->prefix, "TRACK00000000000000A1");
    EXPECT_EQ(frame->assets, "<A>7</A>");
    EXPECT_EQ(frame->hstartdate, 1000);
    EXPECT_EQ(frame->henddate, 2000);
    EXPECT_TRUE(frame->trackdates);
    // Exactly one call so far, with false; loading the next result into the same frame adds a
    // second.
    EXPECT_EQ(frame->activated, QList<bool>{false});
    EXPECT_EQ(frame->fparentdockform.data(), holder);

    // Without forcenew the active panel shows the next result; with it a new one opens.
    loadresult("00000000000000A2", "Asset Movements:Van 2", "false");
    tabs = panels(dptmovements);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0]->windowTitle(), "Van 2");
    EXPECT_EQ(frame->activated.size(), 2);
    loadresult("00000000000000A3", "Asset Movements:Bus 3", "true");
    EXPECT_EQ(panels(dptmovements).size(), 2u);
    // The new panel joins the holder that is already open; a second holder would split the
    // results.
    EXPECT_EQ(form->findholderframe(dftmapmovement), holder);

    // Focused, the newest panel announces its asset once.
    auto* newest = contentof<fakemovement>(panels(dptmovements).back(), "MOVEMENTFRAME");
    ASSERT_NE(newest, nullptr);
    holder->SetActiveDockPanel(panels(dptmovements).back());
    focus(newest->edit);
    ASSERT_TRUE(newest->edit->hasFocus());
    EXPECT_EQ(newest->announced, 1);
    // Losing and regaining the focus within the same panel is no change of asset, so the counter
    // must stay at 1.
    newest->edit->clearFocus();
    focus(newest->edit);
    EXPECT_EQ(newest->announced, 1);
}

TEST_F(History, SnapshotScanReusesItsPanelAndTheCatalogNeedsTheReplayRight)
{
    start();
    // The bit blocks when it is set, so a user without it may replay. The test sets it first and
    // clears it again before the part that should work.
    options().userfunctions |= 1u << ufblockreplayvideo;
    // Set only once: the blocked click must not use the entry up, because the click near the end
    // still loads this file.
    opens = {dir.filePath("scan.vsc")};
    form->LoadSnapshotCatalogmenuClick();
    EXPECT_TRUE(openfolders.isEmpty());
    EXPECT_EQ(form->findholderframe(dftsnapshotview), nullptr);
    options().userfunctions &= ~(1u << ufblockreplayvideo);

    asnapshotviewpanel* first = form->opensnapshotscan(7, "Truck 7", false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(options().getparameter("SnapshotDockSize"), "<width>730</width><height>0</height>");
    // With false as the last argument the open panel is given the new asset and the same pointer
    // comes back; true, as for "Bus 3" below, opens another.
    EXPECT_EQ(form->opensnapshotscan(8, "Van 2", false), first);
    auto tabs = panels(dptsnapshotscan);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0]->windowTitle(), "Van 2");
    // The name ends in 8 hex digits here, while the movement panels carry the 16 of their request
    // id.
    EXPECT_TRUE(QRegularExpression("^AM[0-9A-F]{8}$").match(tabs[0]->objectName()).hasMatch());
    asnapshotviewpanel* second = form->opensnapshotscan(9, "Bus 3", true);
    EXPECT_NE(second, first);
    EXPECT_EQ(panels(dptsnapshotscan).size(), 2u);

    // The catalog goes to the panel opened last, replacing its asset: name and title change, the
    // id becomes 0 and the asset details are cleared.
    form->LoadSnapshotCatalogmenuClick();
    auto* loaded = dynamic_cast<fakesnapshotview*>(second);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->catalog, dir.filePath("scan.vsc"));
    EXPECT_EQ(loaded->name, "Loaded Catalog");
    EXPECT_EQ(loaded->assetid, 0u);
    EXPECT_FALSE(loaded->detailsvalid);
    EXPECT_TRUE(loaded->nontrip);
    EXPECT_EQ(dockpanelof(loaded)->windowTitle(), "Loaded Catalog");
}

TEST_F(History, ReceivedReportThatCannotBeLoadedLeavesNoFile)
{
    start();
    const struct
    {
        // The three rounds are: no viewer can be created, a viewer that fails to load, and one
        // that loads. Only the last may keep the received file.
        bool registered, loads, kept;
    } cases[] = {{false, false, false}, {true, false, false}, {true, true, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // An empty factory takes the place of the one from SetUp, so the window gets no viewer in
        // this round.
        if (!c.registered)
            registershellpanel(spkreportviewer, {});
        else
            registerfake<fakeviewer>(spkreportviewer);
        fakeviewer::loads = c.loads;
        // A name of its own for each round, Report1.vrf to Report3.vrf, so a file left by one
        // round can't hide a deletion missing in the next.
        const QString file = dir.filePath(QStringLiteral("Report%1.vrf").arg(++n));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("report");
        f.close();
        tsimpleexecthread thread;
        thread.setInfo(addxmltag(QString(), "ReportFile", file));
        form->viewreceivedreports(&thread);
        EXPECT_EQ(QFile::exists(file), c.kept);
    }
    // One viewer took both loads, and deletes the file when it is done.
    const auto viewers = panels(dpreportviewer);
    // The viewer whose load failed in the second round is still open and is used again in the
    // third, so there is one and not two.
    ASSERT_EQ(viewers.size(), 1u);
    auto* viewer = contentof<fakeviewer>(viewers[0], "REPORTPANEL");
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->fkeepreportfile);
    EXPECT_TRUE(viewer->fcanfloat);
    // "Report Viewer" always opens another.
    form->ReportViewerMenuClick();
    EXPECT_EQ(panels(dpreportviewer).size(), 2u);
}

TEST_F(History, ReportsTakeTheSelectionOfTheActiveList)
{
    registerfake<focuslist>(spkassetlist);
    registerfake<fakereportselect>(spkreportselect);
    start();
    // No active list: the panel opens with its table unchanged.
    form->ReportsSystemMenuClick(form);
    auto* selector = dynamic_cast<fakereportselect*>(form->ReportSelector.data());
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->assets, QStringList{"kept"});
    // No focus() call follows: the list counts as the active one from its creation, and the next
    // click depends on that.
    auto* list = dynamic_cast<focuslist*>(form->newassetlist(aotorg, 12, 12, 0, 0, "Acme", QString(), 0));
    ASSERT_NE(list, nullptr);
    list->selection = "<A><i>7</i><d>Truck 7</d></A><A><i>8</i><d>Van 8</d></A>";
    form->ReportsSystemMenuClick(form);
    EXPECT_EQ(form->ReportSelector.data(), selector);
    // Each A element becomes one row, i giving the id and d the description. That "kept" is gone
    // shows the table was cleared before it was filled.
    EXPECT_EQ(selector->assets, (QStringList{"0:7:Truck 7", "0:8:Van 8"}));
    // Counts both clicks: the first refreshed nothing, and the second did so once for the two rows
    // together.
    EXPECT_EQ(selector->refreshes, 1);
}

TEST_F(History, OneMapEditorPerOrganisation)
{
    start();
    options().userlevel = ulorg;
    options().functionlevel = fladministrator;
    form->PointsandAreasofInterest1Click();
    ASSERT_EQ(form->editmaps.size(), 1u);
    amaptrackpanel* editor = form->editmaps.begin()->second.get();
    ASSERT_NE(editor, nullptr);
    // The map is keyed by organisation id, and the key must agree with the editor's own
    // feditorgid.
    EXPECT_EQ(form->editmaps.begin()->first, 22u);
    EXPECT_TRUE(editor->feditmap);
    EXPECT_EQ(editor->feditorgid, 22u);
    EXPECT_EQ(editor->feditagentid, 11u);
    adockpanel* page = dockpanelof(editor->widget());
    EXPECT_TRUE(page->windowTitle().endsWith(" Points and Areas"));
    EXPECT_TRUE(page->fprimarypanel);

    // Asked again, the editor comes forward instead of a second one.
    form->maindocksite->selectpanel(form->mainmapdockpanel);
    const size_t maps = form->fmapregister.size();
    form->PointsandAreasofInterest1Click();
    EXPECT_EQ(form->fmapregister.size(), maps);
    EXPECT_EQ(form->maindocksite->selectedpage(page), page);

    // Which editor findeditmap gives.
    const struct
    {
        std::uint8_t level, function;
        std::uint32_t org;
        bool found;
    } cases[] = {{ulorg, fladministrator, 22, true},   {ulorg, fladministrator, 5, false},
                 {ulsystem, fladministrator, 5, true}, {ulagent, flsupervisor, 5, true},
                 {ulsystem, 2, 5, false}};
    for (const auto& c : cases) {
        // Joins level and organisation into one number, so a failing case can be told from the
        // others.
        SCOPED_TRACE(int(c.level) * 100 + c.org);
        options().userlevel = c.level;
        options().functionlevel = c.function;
        EXPECT_EQ(form->findeditmap(c.org), c.found ? editor : nullptr);
    }

    // With two editors no one stands for another organisation; closing the
    // active one makes the other active.
    amaptrackpanel* other = form->loadnewmap(true, false);
    ASSERT_NE(other, nullptr);
    other->feditorgid = 30;
    // Entered by hand under the id given to the editor just above, since loadnewmap alone does not
    // tie a map to an organisation.
    form->editmaps[30] = other;
    options().userlevel = ulsystem;
    // The same system user was given the single editor for 5 before; with 22 and 30 both open
    // there is no clear choice, so the answer is null.
    EXPECT_EQ(form->findeditmap(5), nullptr);
    form->factiveeditmap = editor;
    ASSERT_TRUE(editor->fmapclosefunc);
    // Calls the hook that closing a map runs. It has to take the entry for 22 out and pass the
    // active role on to the editor that is left.
    editor->fmapclosefunc(editor);
    EXPECT_EQ(form->factiveeditmap.get(), other);
    EXPECT_EQ(form->editmaps.count(22), 0u);
}

// With the "Videos" panel pinned on the right (the operator chose it on its
// strip and pinned it), movement results open the "Asset Movements" holder
// beside it, the whole height of the side, within its width limits, its
// movement panel showing.
TEST_F(History, MovementHolderOpensBesideThePinnedVideosPanel)
{
    start();
    // The mouse clicks below need a window that is really on the screen, with its docking layout
    // done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    vo::docking::adocksite* site = form->maindocksite;
    auto* videos = form->findChild<adockpanel*>("VideoHold");
    ASSERT_NE(videos, nullptr);
    ASSERT_TRUE(site->autohidden(videos));
    QTest::mouseClick(site->autohidebutton(videos), Qt::LeftButton);
    // The panel slides out over time, and the pin button on its title bar can be clicked only once
    // it is there.
    VO_TRY_VERIFY(site->slidpanel() == videos);
    auto* pin = videos->titleBarWidget()->findChild<QToolButton*>("pinbutton");
    ASSERT_TRUE(pin && pin->isVisible());
    QTest::mouseClick(pin, Qt::LeftButton);
    // Waits for the layout to settle as well as for the pinning: taller than half the site and
    // exactly 300 wide.
    VO_TRY_VERIFY(!site->autohidden(videos) && videos->isVisible() && videos->height() > site->height() / 2 &&
                  videos->width() == 300);
    // Taken only after the panel has settled, as opening the holder must leave this size
    // unchanged.
    const QSize videosize = videos->size();

    loadresult("00000000000000B1", "Asset Movements:Truck 7", QString());
    Tdockingframe* holder = form->findholderframe(dftmapmovement);
    ASSERT_NE(holder, nullptr);
    adockpanel* own = holder->ownpanel();
    // Beside the videos at its widest (its saved 500 within its limit of
    // 400), the videos as they were.
    const auto beside = [&] {
        // Reads the geometry anew each time, since VO_TRY_VERIFY repeats the call until the layout
        // is done. The saved width of 500 is cut to the limit of 400, and the equal top and height
        // show that the holder stands beside the videos and not below them.
        const QRect g = own->geometry();
        return own->isVisible() && g.top() == videos->geometry().top() && g.height() == videos->geometry().height() &&
               !g.intersects(videos->geometry()) && g.width() == 400 && videos->size() == videosize;
    };
    VO_TRY_VERIFY(beside());
    EXPECT_EQ(site->sideof(own), vo::docking::dsright);
    auto* frame = contentof<fakemovement>(panels(dptmovements).back(), "MOVEMENTFRAME");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    // The holder shares its height between its map and the movement panel; more than a third shows
    // that the panel was not squeezed to a strip.
    EXPECT_GT(frame->height(), own->height() / 3);
}
