/*
 * Takes the map object editor through an operator's work: the package download, the recovery
 * archive, classes, clicks on the map, dialogs, shapefile import and drawing. Results are read
 * back from the SQL tables, the map layers, the object list, the files on disk and the requests
 * the service recorded. Apart from the tests of loading, closing and the opening layout, a test
 * starts with load(). Answers for a dialog go into forms before the call that opens it;
 * formcaptions, formerrors, popups and questions then tell what the operator was shown. Worker
 * threads take part in the download, so a result may need a polling wait before it can be checked.
 */
#include "tracking/mapedit_fixture.h"

#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "gis/mappointinfofrme.h"

#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace {

// Extends the shared fixture with a search for what a package leaves behind under its file prefix,
// which the closing tests use to show that a stopped download wrote nothing.
class MapEdit : public mapeditfixture
{
protected:
    // Gathers database objects and files into one list, so an empty result rules out both kinds of
    // trace. sqlite_master holds indexes as well as tables, so both are found. The prefix goes
    // into the LIKE pattern unescaped, where an underscore or percent sign would act as a
    // wildcard; the prefixes used here are ME and eight hex digits and contain neither.
    QStringList prefixed(const QString& prefix) const
    {
        QStringList found = column(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE '") + prefix +
                                   QStringLiteral("%'"));
        // entryList does not descend into subfolders, so what lies in the recovery folder below
        // this one is not counted.
        found += QDir(options().movementfolder).entryList({prefix + QLatin1Char('*')}, QDir::Files);
        return found;
    }
};

// The package download's read held, as a slow server holds it, until the test lets it go.
class heldchannel : public adownloadchannel
{
public:
    // The real channel is borrowed, not owned: it has to outlive this object, as the fixture's own
    // channel does.
    explicit heldchannel(adownloadchannel* real) : freal(real) {}
    // Does the real transfer first and then blocks the calling thread until release(). The data
    // and the result are those of the real channel, so the caller sees a good download that merely
    // ends late.
    bool retrievestreamfile(const QString& host, int port, const QString& command, const QString& fileref,
                            QByteArray& data, int waitms) override
    {
        // Runs before the lock is taken; otherwise wasread() would block the test's thread for the
        // length of the transfer.
        const bool ok = freal->retrievestreamfile(host, port, command, fileref, data, waitms);
        // The lock covers the flags from here to the return, except while wait_for sleeps and
        // gives it up. That gap is what lets the test read the flags and call release().
        std::unique_lock g(flock);
        fread = true;
        // Bounded only so that a failing test ends.
        fchanged.wait_for(g, std::chrono::seconds(20), [this] { return freleased; });
        // Reached after a release and also after the twenty second bound, so this flag says that
        // the hold has ended, not that release() was called.
        freturned = true;
        return ok;
    }
    // True means that the data is complete but the caller does not have it yet. A test that waits
    // for this can place its stop exactly between the read and the unpacking.
    bool wasread()
    {
        std::lock_guard g(flock);
        return fread;
    }
    // Turns true just before the held call goes back to its caller, which may still be working
    // then. The tests therefore also wait for runningdownloads() to reach 0.
    bool returned()
    {
        std::lock_guard g(flock);
        return freturned;
    }
    // One way: freleased is not reset, so a later read through the same object is not held. A
    // release that comes before the wait is not lost either, because wait_for checks the flag
    // before it sleeps.
    void release()
    {
        {
            // The inner block gives the lock up before the notify, so the woken thread does not
            // run straight into a mutex that is still held.
            std::lock_guard g(flock);
            freleased = true;
        }
        fchanged.notify_all();
    }

private:
    adownloadchannel* freal;
    // Guards the three flags below, which the downloading thread and the test's thread share.
    std::mutex flock;
    std::condition_variable fchanged;
    // In the closing tests they turn true in this order: fread when the data is in, freleased by
    // the test, freturned when the hold is over.
    bool fread = false, freleased = false, freturned = false;
};

// ---------------------------------------------------------------- loading

TEST_F(MapEdit, LoadRequestTablesLayersAndList)
{
    // Triggered twice in a row on purpose: the second call must not send another request, which
    // the count of 1 below confirms.
    editor->triggerdataload();
    editor->triggerdataload();
    VO_TRY_VERIFY_WITH_TIMEOUT(editor->mapsloaded, 30000);
    ASSERT_EQ(count(QStringLiteral("GETOWNERMAPDATA")), 1);
    const auto call = service->calls().front();
    EXPECT_EQ(call.command, QStringLiteral("17"));
    // The id differs from request to request, so it is taken from the body and put back into the
    // expected text. The comparison then covers the whole body, including the order of its tags.
    const QString reqid = getxmltag(call.body, QStringLiteral("reqid"));
    ASSERT_EQ(reqid.size(), 16);
    EXPECT_EQ(call.body, QStringLiteral("<reqid>") + reqid + QStringLiteral("</reqid><nqueue>") + editor->requestobjectid() +
                             QStringLiteral("</nqueue><PFN>") + editor->mapfilename +
                             QStringLiteral("</PFN><DBtype>0</DBtype><DBExport>0</DBExport><OWNERID>1001</OWNERID>"));
    // This prefix starts the names of the package's tables and files, so its fixed form of ME and
    // eight upper-case hex digits matters beyond the request.
    EXPECT_TRUE(editor->mapfilename.contains(QRegularExpression(QStringLiteral("^ME[0-9A-F]{8}$"))));

    for (const char* table : {"_POI", "_AOI"})
        EXPECT_EQ(column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='") + editor->mapfilename +
                         QLatin1String(table) + QStringLiteral("'"))
                      .size(),
                  2)
            << table;
    // The casts bring both layers to one base type; without them the braced list would have no
    // common element type to loop over.
    for (auto* layer : {static_cast<mc::tmaplayer*>(editor->POIlayer), static_cast<mc::tmaplayer*>(editor->AOIlayer)})
        EXPECT_NE(std::find(map->gistoplayerholder.begin(), map->gistoplayerholder.end(), layer), map->gistoplayerholder.end());
    // Comparing whole lists checks the order too: the list is sorted by name.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ALPHA POINT"), QStringLiteral("MIKE POINT"), QStringLiteral("ZULU POINT")}));
    EXPECT_TRUE(editor->addbtn->isEnabled());
    // The lambda runs again at each poll and takes the lock each time, because busmessages is
    // shared. The wait ends when exactly one change message has arrived.
    VO_TRY_VERIFY([this] {
        std::lock_guard g(buslock);
        return std::count(busmessages.begin(), busmessages.end(), int(snmideditmapchange)) == 1;
    }());
    EXPECT_FALSE(map->fallowclientmaps);
}

// Both halves register a local heldchannel and register the fixture's channel again before the
// local one goes out of scope. The order matters: a download still running, or a later one, would
// otherwise use a destroyed object.
TEST_F(MapEdit, ClosingDuringTheDownloadStopsItWithoutFreezingTheWindow)
{
    // The close check: the download is stopped and waited for in the busy window,
    // so events still flow; the package read before the stop is not unpacked.
    {
        heldchannel held(download.get());
        registerdownloadchannel(&held);
        editor->triggerdataload();
        // Waits until the package has been read in full, so the stop that follows falls after the
        // read and before the unpacking.
        VO_TRY_VERIFY_WITH_TIMEOUT(held.wasread(), 30000);
        bool waitedinbusywindow = false;
        // Queued before the blocking call below, so it can run there only if checkifcanclose()
        // keeps handling events. With a frozen window the release would not come, the hold would
        // last its full twenty seconds and waitedinbusywindow would stay false.
        QTimer::singleShot(0, editor, [&] {
            waitedinbusywindow = busywindow != nullptr;
            held.release();
        });
        EXPECT_TRUE(editor->checkifcanclose());
        EXPECT_TRUE(waitedinbusywindow);
        // The close check came back after the held read had ended, so it really waited for the
        // download and did not abandon it.
        EXPECT_TRUE(held.returned());
        VO_TRY_COMPARE(Tmapeditworkframe::runningdownloads(), 0);
        EXPECT_FALSE(editor->mapsloaded);
        EXPECT_TRUE(prefixed(editor->mapfilename).isEmpty()) << prefixed(editor->mapfilename).join(' ').toStdString();
        destroyeditor();
        registerdownloadchannel(download.get());
    }
    // Freed without the close check: the destruction waits no longer than its bound,
    // and the download, let go, still writes nothing of the freed editor.
    {
        heldchannel held(download.get());
        registerdownloadchannel(&held);
        editor = makeeditor();
        // With no time allowed for joining, the destructor has to return while the download is
        // still held.
        editor->downloadjoinms = 0;
        editor->triggerdataload();
        VO_TRY_VERIFY_WITH_TIMEOUT(held.wasread(), 30000);
        // Copied now, because the editor that owns the name is gone by the time the traces are
        // looked for.
        const QString prefix = editor->mapfilename;
        destroyeditor();
        // Still held after the destruction, which proves that the destructor did not wait for the
        // channel.
        EXPECT_FALSE(held.returned());
        held.release();
        // The leftover worker is still inside held, so its end must be awaited before held goes
        // out of scope, and also before a check for traces can mean anything.
        VO_TRY_COMPARE(Tmapeditworkframe::runningdownloads(), 0);
        EXPECT_TRUE(prefixed(prefix).isEmpty()) << prefixed(prefix).join(' ').toStdString();
        registerdownloadchannel(download.get());
    }
}

// There is no load() here: the subject is the state before the package arrives, when nothing can
// be added or edited.
TEST_F(MapEdit, OpensWithItsColumnBesideTheMapAndNothingToEditYet)
{
    // The left column keeps its width beside the map frame, which fills the rest.
    VO_TRY_COMPARE(editor->objectsdisplaypanel->width(), 217);
    EXPECT_EQ(map->parentWidget(), editor->mappanel);
    EXPECT_GT(map->width(), 600);
    EXPECT_EQ(editor->mapsettabs->currentIndex(), 0);
    EXPECT_EQ(editor->mapsettabs->tabText(0), QStringLiteral("Points"));
    // The counterpart is in the loading test, where the Add button is enabled once the package is
    // in.
    EXPECT_FALSE(editor->addbtn->isEnabled());
    EXPECT_FALSE(editor->editbtn->isEnabled());
    EXPECT_FALSE(editor->classlistpanel->isVisible());
    EXPECT_FALSE(editor->searchpanel->isVisible());
}

TEST_F(MapEdit, RepliesOfOtherRequestsAreIgnored)
{
    load();
    // requestid is 0 after the package: neither result kind is taken.
    editor->processrequestmessage(QStringLiteral("0C<reqid>0000000000000001</reqid><rmsg>0</rmsg>"));
    // The id is a number here and sixteen hex digits in a reply: 0x1234 matches the text
    // 0000000000001234, while the two replies ending in 99 belong to some other request.
    editor->requestid = 0x1234;
    editor->processrequestmessage(QStringLiteral("0C<reqid>0000000000000099</reqid><rmsg>0</rmsg>"));
    editor->processrequestmessage(QStringLiteral("02<reqid>0000000000000099</reqid><A>0</A>"));
    // Lets a question that was wrongly queued appear before the check that there is none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(questions.isEmpty());
    // Replies that are not ours must also leave the pending id alone, or the real answer would be
    // ignored when it comes.
    EXPECT_EQ(editor->requestid.load(), 0x1234u);
    // The matching one is.
    editor->processrequestmessage(QStringLiteral("0C<reqid>0000000000001234</reqid><rmsg>0</rmsg>"));
    VO_TRY_COMPARE(questions.size(), 1);
    // The matching reply uses the id up, so the editor is no longer waiting for a result.
    EXPECT_EQ(editor->requestid.load(), 0u);
}

TEST_F(MapEdit, ErrorRepliesWithAMessageAreShownOnlyWhenTheyMatch)
{
    load();
    tstackedmessagebox box;
    box.fminimumduration = box.fmaximumduration = 3600000; // none slides out during the test
    // The box is a local object and this is a plain pointer to it, so the pointer has to be
    // cleared before the test ends.
    ds->systemmessages = &box;
    editor->requestid = 0x1234;
    editor->processrequestmessage(QStringLiteral("00<reqid>0000000000000099</reqid><errmsg>NOT OURS</errmsg>"));
    editor->processrequestmessage(QStringLiteral("00<reqid>0000000000001234</reqid><errmsg>MAP NOT FOUND</errmsg>"));
    // An error without a request id cannot be matched against the pending one, and it is shown.
    editor->processrequestmessage(QStringLiteral("00SERVER BUSY"));
    // Shown in order on the main thread: the ignored one would have come first.
    VO_TRY_COMPARE(box.count(), 2);
    EXPECT_TRUE(box.html(0).contains(QStringLiteral("MAP NOT FOUND")));
    // The message is the content of the errmsg tag, without the id that came along with it.
    EXPECT_FALSE(box.html(0).contains(QStringLiteral("reqid")));
    EXPECT_TRUE(box.html(1).contains(QStringLiteral("SERVER BUSY")));
    ds->systemmessages = nullptr;
}

TEST_F(MapEdit, ClassFilterAndTabsKeepTheirState)
{
    load();
    editor->allfiltercheck->setChecked(true);
    // setChecked() does not emit clicked, so the click handler has to be called by hand after the
    // state is set.
    editor->allfiltercheckClick();
    // Class 0 stands for an object without a class, so this filter leaves the unclassified ones;
    // of the three points that is ALPHA POINT.
    EXPECT_EQ(editor->activefilter, QStringLiteral("mapclass=0"));
    EXPECT_TRUE(editor->listquery().contains(QStringLiteral(" WHERE mapclass=0 ")));
    EXPECT_EQ(names(), QStringList{QStringLiteral("ALPHA POINT")});
    // The check is kept per tab.
    tab(1);
    EXPECT_FALSE(editor->allfiltercheck->isChecked());
    // The unchecked box has its effect as well: both areas are listed.
    EXPECT_EQ(names().size(), 2);
    tab(0);
    EXPECT_TRUE(editor->allfiltercheck->isChecked());
    EXPECT_EQ(names(), QStringList{QStringLiteral("ALPHA POINT")});
    editor->allfiltercheck->setChecked(false);
    editor->allfiltercheckClick();
    EXPECT_EQ(editor->activefilter, QString());
    EXPECT_FALSE(editor->listquery().contains(QStringLiteral("WHERE")));
    EXPECT_EQ(names().size(), 3);

    editor->classdropdown->setCurrentIndex(editor->classdropdown->findText(QStringLiteral("SHOPS")));
    editor->classdropdownChange();
    EXPECT_EQ(names(), QStringList{QStringLiteral("MIKE POINT")});
    tab(1);
    // The chosen class is also remembered for each tab, so picking SHOPS among the points does not
    // filter the areas.
    EXPECT_EQ(editor->classdropdown->currentText(), QStringLiteral("All"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("BIG AREA"), QStringLiteral("SMALL AREA")}));
    tab(0);
    EXPECT_EQ(editor->classdropdown->currentText(), QStringLiteral("SHOPS"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("MIKE POINT")});
}

// ---------------------------------------------------------------- points, records, the recovery archive

TEST_F(MapEdit, PointAddedByClickIsShapeRowAndArchive)
{
    load();
    view(18.6, -33.9, 0.01);
    mode(editor->addbtn);
    // The apostrophe is deliberate: put into an SQL text unescaped, it would end the string
    // literal and the insert would fail. The answers go by field index: 0 the name, 1 the
    // longitude, 2 the latitude.
    forms.push_back({{{0, QStringLiteral("O'REILLY DEPOT")}, {1, QStringLiteral("18.605")}, {2, QStringLiteral("-33.905")}}});
    // Times taken on both sides of the click bracket the stamp, so the check needs no fixed clock.
    const std::uint32_t before = date2int(GMTNow());
    editor->onmapclickfunc(nullptr, 18.61, -33.91);
    const std::uint32_t after = date2int(GMTNow());
    ASSERT_EQ(formcaptions, QStringList{QStringLiteral("Point of Interest Add")});
    // The click offers a surface of 50; the typed coordinates place the point.
    mc::tmapshape* s = nullptr;
    for (mc::tmapshape* x : editor->POIlayer->shapes())
        if (x->field(QStringLiteral("POINTNAME")).toString() == QStringLiteral("O'REILLY DEPOT"))
            s = x;
    ASSERT_NE(s, nullptr);
    // A new object gets a temporary negative id until the hub gives it a real one. The first is
    // -2147483647, one above the smallest 32-bit integer.
    EXPECT_EQ(s->field(QStringLiteral("ORIG_ID")).toInt(), -2147483647);
    EXPECT_EQ(s->field(QStringLiteral("ownertype")).toInt(), 1);
    EXPECT_EQ(s->field(QStringLiteral("ownerid")).toInt(), int(korg));
    EXPECT_EQ(s->field(QStringLiteral("arearadius")).toInt(), 50);
    // The packed UTC time of the change.
    const auto stamp = std::uint32_t(s->field(QStringLiteral("lastupdate")).toLongLong());
    // The field is read as a 64-bit number and then cut to unsigned 32 bits, so a packed time
    // above 2147483647 compares correctly even if it was stored as negative.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_DOUBLE_EQ(s->centroid().x, 18.605);
    EXPECT_DOUBLE_EQ(s->centroid().y, -33.905);
    // The shape in the layer and the row in the table are two separate stores that share the id,
    // so the point is looked for in both.
    EXPECT_EQ(column(QStringLiteral("SELECT POINTNAME FROM ") + editor->mapfilename + QStringLiteral("_POI WHERE UID=-2147483647")),
              QStringList{QStringLiteral("O'REILLY DEPOT")});
    EXPECT_TRUE(editor->changesmade);

    vo::zipfile::ZipReader zip;
    ASSERT_TRUE(zip.openFile(recovery()));
    const QString p = editor->mapfilename;
    // Both layers are archived although just a point was added, and the list comparison fixes the
    // order of the entries as well.
    EXPECT_EQ(zip.entryNames(), (QStringList{p + "_AOI.shp", p + "_AOI.dbf", p + "_AOI.prj", p + "_AOI.shx", p + "_POI.shp",
                                             p + "_POI.dbf", p + "_POI.prj", p + "_POI.shx"}));
    // Byte equality with the file on disk shows that the archive was made after the new point had
    // been written to the shapefile.
    EXPECT_EQ(zip.read(p + "_POI.shp"), [&] {
        QFile f(options().movementfolder + "/" + p + "_POI.shp");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    // Every entry deflated: method 8 in its central directory record.
    EXPECT_EQ(entrymethods(recovery()), std::vector<int>(8, 8));

    // The same name a second time is refused.
    forms.push_back({{{0, QStringLiteral("O'REILLY DEPOT")}}});
    editor->onmapclickfunc(nullptr, 18.61, -33.91);
    EXPECT_EQ(formerrors, QStringList{QStringLiteral("Point Name already exists")});
    // Three points of the package and the one added above; the refused duplicate left nothing
    // behind.
    EXPECT_EQ(editor->POIlayer->count(), 4);
}

TEST_F(MapEdit, SaveChecksThenUploadsToTheFirstServerThatTakesIt)
{
    load();
    // Without changes the save stops at once and does not even ask for the upload servers.
    editor->updatebtnClick();
    EXPECT_EQ(popups, QStringList{QStringLiteral("Data is Up-to-Date, No Need to Save")});
    EXPECT_EQ(count(QStringLiteral("GETUPLOADSERVERS")), 0);

    editor->setchangesmade(true);
    // Marking the map as changed is enough to write the recovery archive.
    ASSERT_TRUE(QFile::exists(recovery()));
    const QString dbf = options().movementfolder + "/" + editor->mapfilename + "_POI.dbf";
    // Renamed rather than deleted, so that the same file can be put back for the uploads that
    // follow.
    QFile::rename(dbf, dbf + ".held");
    editor->updatebtnClick();
    EXPECT_EQ(popups.last(), QStringLiteral("Local Files are missing - Cannot Save"));
    QFile::rename(dbf + ".held", dbf);

    tsideserver::Plan refuse;
    refuse.code = '\x04';
    // The address has the form host:port, and section(':', 1) gives the part behind the colon.
    const QString port1 = side.address().section(':', 1), port2 = side2.address().section(':', 1);
    service->setuploadservers({{QStringLiteral("127.0.0.1"), port1, QStringLiteral("first.local")},
                               {QStringLiteral("127.0.0.1"), port2, QStringLiteral("second.local")}});
    const QString upload = options().scratchfolder + "/Mapdata/" + editor->mapfilename + "_UPLOAD.zip";
    // Both refusing: nothing is asked of the hub and the upload archive goes.
    side.pushPlan(refuse);
    // A plan serves one request, so both servers need one here and the first needs another for the
    // next attempt.
    side2.pushPlan(refuse);
    editor->updatebtnClick();
    EXPECT_EQ(popups.last(), QStringLiteral("Unable to upload Map files, please try again or notify the System Administrator"));
    EXPECT_EQ(count(QStringLiteral("SAVEOWNERMAPDATA")), 0);
    EXPECT_FALSE(QFile::exists(upload));
    // After a failed upload the change mark and the recovery archive both stay, so the work can
    // still be saved or recovered later.
    EXPECT_TRUE(editor->changesmade);
    EXPECT_TRUE(QFile::exists(recovery()));

    // Just the first server refuses this time, so the upload has to move on to the second by
    // itself.
    side.pushPlan(refuse);
    editor->updatebtnClick();
    EXPECT_EQ(popups.last(), QStringLiteral("Client Map Save Request Received"));
    ASSERT_EQ(count(QStringLiteral("SAVEOWNERMAPDATA")), 1);
    QString body;
    // The loop has no break, so body ends up as that of the latest save request.
    for (const auto& c : service->calls())
        if (c.dataid == QLatin1String("SAVEOWNERMAPDATA"))
            body = c.body;
    // The hub is given the server by the third value of its entry, second.local, and not by the
    // address the editor connected to.
    EXPECT_EQ(getxmltag(body, QStringLiteral("FILESERVER")), QStringLiteral("second.local:") + port2);
    // The result of an ordinary save does not go to the editor's own queue; a recovery names that
    // queue instead, because the editor waits for its result before it loads.
    EXPECT_EQ(getxmltag(body, QStringLiteral("nqueue")), QStringLiteral("NOTIFYCTRL"));
    EXPECT_EQ(getxmltag(body, QStringLiteral("FILEMASK")), editor->mapfilename);
    EXPECT_FALSE(getxmltag(body, QStringLiteral("UPLOADFILE")).isEmpty());
    EXPECT_FALSE(xmltagexists(body, QStringLiteral("RECOVERY")));
    EXPECT_FALSE(editor->changesmade);
    EXPECT_FALSE(QFile::exists(recovery()));
    EXPECT_FALSE(QFile::exists(upload));
    // The second server has had two requests by now: the one it refused and the one it took, which
    // is the last.
    ASSERT_TRUE(side2.waitForRequests(2));
    EXPECT_FALSE(side2.requests().back().uploaded.isEmpty());
}

TEST_F(MapEdit, SavedArchiveIsTakenOverByTheHubSoThatARefreshShowsIt)
{
    load();
    view(18.6, -33.9, 0.01);
    mode(editor->addbtn);
    // Just the name is answered; the remaining fields keep what the dialog offers.
    forms.push_back({{{0, QStringLiteral("NEW DEPOT")}}});
    editor->onmapclickfunc(nullptr, 18.61, -33.91);
    ASSERT_TRUE(editor->changesmade);
    editor->updatebtnClick(); // to the package server, the hub's own
    ASSERT_EQ(popups.last(), QStringLiteral("Client Map Save Request Received"));
    editor->mainspinnerClick();
    // mapsloaded may still be true from the first load, so the wait also asks for the second map
    // request.
    VO_TRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("GETOWNERMAPDATA")) == 2 && editor->mapsloaded, 30000);
    // The refreshed list comes from a new package, so NEW DEPOT can be in it only if the hub took
    // it from the uploaded archive.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ALPHA POINT"), QStringLiteral("MIKE POINT"), QStringLiteral("NEW DEPOT"),
                                    QStringLiteral("ZULU POINT")}));
    // The editor's temporary id became one of the hub's; the areas came through too.
    EXPECT_EQ(column(QStringLiteral("SELECT UID FROM ") + editor->mapfilename + QStringLiteral("_POI WHERE POINTNAME='NEW DEPOT'")),
              QStringList{QStringLiteral("23")});
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ") + editor->mapfilename + QStringLiteral("_AOI")),
              QStringList{QStringLiteral("2")});

    // An archive the hub cannot read changes nothing.
    QString error;
    // The entry has the expected file name but no shapefile content, so the refusal must come from
    // reading it, with a reason given in error.
    EXPECT_FALSE(service->applyarchive(vo::zipfile::zipSingle(QStringLiteral("X_POI.shp"), "junk"), QStringLiteral("X"), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(MapEdit, RecoveryOfAnArchiveLeftByAnEarlierEditor)
{
    load();
    // The next editor makes a prefix of its own, so the old one is kept to compare with the
    // FILEMASK of the recovery request.
    const QString oldprefix = editor->mapfilename;
    editor->setchangesmade(true);
    destroyeditor(); // destroyed while changed: the archive stays
    // The file name carries the owner's number in hex: 3E9 is 3 * 256 + 14 * 16 + 9 = 1001, the
    // OWNERID of the map request.
    ASSERT_TRUE(QFile::exists(options().movementfolder + "/recovery/O000003E9_RECOVERY.zip"));

    service->setrecoveryresult(true);
    editor = makeeditor();
    editor->triggerdataload();
    // One map request came from load(); the second is sent by the new editor after the recovery
    // went through.
    VO_TRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("GETOWNERMAPDATA")) == 2 && editor->mapsloaded, 30000);
    EXPECT_EQ(questions.first(), QStringLiteral("Recovery File Found, do you want to Recover Last Updates"));
    QString body;
    for (const auto& c : service->calls())
        if (c.dataid == QLatin1String("SAVEOWNERMAPDATA"))
            body = c.body;
    EXPECT_EQ(getxmltag(body, QStringLiteral("RECOVERY")), QStringLiteral("true"));
    // The archive's entries are named after the earlier editor's prefix, so the hub has to be told
    // that one.
    EXPECT_EQ(getxmltag(body, QStringLiteral("FILEMASK")), oldprefix);
    EXPECT_EQ(getxmltag(body, QStringLiteral("nqueue")), editor->requestobjectid());
    EXPECT_TRUE(popups.contains(QStringLiteral("Client Map Recover Request Received")));
    EXPECT_FALSE(QFile::exists(recovery()));
    EXPECT_FALSE(editor->changesmade);

    // A failed recovery and Yes: the archive goes, nothing is loaded.
    editor->setchangesmade(true);
    destroyeditor();
    service->setrecoveryresult(false);
    questions.clear();
    editor = makeeditor();
    editor->triggerdataload();
    // Two questions are due: the offer to recover, and after the server's error the offer to
    // discard.
    VO_TRY_COMPARE_WITH_TIMEOUT(questions.size(), 2, 30000);
    EXPECT_EQ(questions.last(), QStringLiteral("Server Error in Recovering Client Data. Do you want to discard the Recovery Data"));
    EXPECT_FALSE(QFile::exists(recovery()));
    EXPECT_FALSE(editor->mapsloaded);
    // Still the two requests of the first half: a failed recovery does not go on to load the map.
    EXPECT_EQ(count(QStringLiteral("GETOWNERMAPDATA")), 2);
}

TEST_F(MapEdit, AcceptedRecoveryKeepsTheArchiveUntilTheServersResult)
{
    load();
    editor->setchangesmade(true);
    destroyeditor();
    // The hub takes the recovery over; its later result is held back here.
    hub.setRequestAnswerer([this](const FakeHub::Received& r) {
        auto a = service->answer(r);
        if (!a)
            return QStringList{};
        const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
        if (getxmltag(mdata, QStringLiteral("DATAID")) == QLatin1String("SAVEOWNERMAPDATA") && a->size() > 1)
            a->removeLast();
        return *a;
    });
    editor = makeeditor();
    editor->triggerdataload();
    VO_TRY_VERIFY_WITH_TIMEOUT(popups.contains(QStringLiteral("Client Map Recover Request Received")), 30000);
    // Acceptance alone must not cost the archive: it is still the one copy the editor can fall
    // back on if the result is a failure.
    EXPECT_TRUE(QFile::exists(recovery()));
    EXPECT_TRUE(editor->changesmade);
    EXPECT_FALSE(editor->mapsloaded);
    EXPECT_EQ(count(QStringLiteral("GETOWNERMAPDATA")), 1);

    // Builds the id as a reply carries it: sixteen upper-case hex digits padded with zeros, so
    // 0x1A2B becomes 0000000000001A2B.
    const QString reqid = QStringLiteral("%1").arg(qulonglong(editor->requestid.load()), 16, 16, QLatin1Char('0')).toUpper();
    // rmsg 1 reports success, where 0 leads to the question about discarding. Now the archive goes
    // and the map is loaded.
    editor->processrequestmessage(QStringLiteral("0C<reqid>") + reqid + QStringLiteral("</reqid><rmsg>1</rmsg>"));
    VO_TRY_VERIFY_WITH_TIMEOUT(editor->mapsloaded, 30000);
    EXPECT_FALSE(QFile::exists(recovery()));
    EXPECT_FALSE(editor->changesmade);
    EXPECT_EQ(count(QStringLiteral("GETOWNERMAPDATA")), 2);
}

TEST_F(MapEdit, CloseCheckAndRefreshWithUnsavedChanges)
{
    load();
    editor->setchangesmade(true);
    // No to the question about unsaved changes stops the close as well as the refresh, and the
    // loaded map and the archive stay.
    answer = false;
    EXPECT_FALSE(editor->checkifcanclose());
    editor->mainspinnerClick();
    EXPECT_TRUE(editor->mapsloaded);
    EXPECT_TRUE(QFile::exists(recovery()));
    answer = true;
    EXPECT_TRUE(editor->checkifcanclose());
    // Taken while the editor still exists, because the check comes after its destruction.
    const QString path = recovery();
    destroyeditor();
    // Agreeing in the close check makes the difference: here the destruction removes the archive,
    // while an editor destroyed without that check leaves it for a recovery.
    EXPECT_FALSE(QFile::exists(path));
}

// ---------------------------------------------------------------- classes

TEST_F(MapEdit, ClassNameChecks)
{
    load();
    // The checks read their input from a form's fields, so a form that is filled in but not shown
    // is enough to call them directly.
    Taddeditform form(nullptr);
    form.addeditobject(QStringLiteral("Class Name"), QString(), QString(), QStringLiteral("DEPOTS"), QStringLiteral("classname"),
                       QString(), 50, buildspinrecord(), etsimple);
    // The result is the index of the field at fault, or -1 when the input is accepted. The word
    // All in either case, a blank name and an existing name in other case all fail on field 0.
    const std::vector<std::pair<QString, int>> add{
        {QStringLiteral("all"), 0}, {QStringLiteral("All"), 0}, {QStringLiteral(" "), 0}, {QStringLiteral("depots"), 0},
        {QStringLiteral("NEW ONE"), -1}};
    for (const auto& [name, expected] : add) {
        form.field(0)->Data = name;
        EXPECT_EQ(editor->class_precheckadd(&form), expected) << name.toStdString();
    }
    // The edit check compares with the other classes, so the class being edited has to be selected
    // first. Its own name in other case then passes, while the name of another class does not.
    editor->classdropdown->setCurrentIndex(editor->classdropdown->findText(QStringLiteral("DEPOTS")));
    for (const auto& [name, expected] : std::vector<std::pair<QString, int>>{
             {QStringLiteral("Depots"), -1}, {QStringLiteral("SHOPS"), 0}, {QStringLiteral("ALL"), 0}}) {
        form.field(0)->Data = name;
        EXPECT_EQ(editor->class_precheckedit(&form), expected) << name.toStdString();
    }
}

TEST_F(MapEdit, ClassAddAndRenameGoThroughTheDialogToTheServer)
{
    load();
    forms.push_back({{{0, QStringLiteral("VANS")}}});
    editor->newclassClick();
    ASSERT_EQ(formcaptions, QStringList{QStringLiteral("Point Class Add")});
    ASSERT_EQ(count(QStringLiteral("MAPCLASS")), 1);
    // The server's id is the one kept, in the table and the drop-down, which selects it.
    const QString table = editor->mapfilename + QStringLiteral("_classNames");
    const QStringList ids = column(QStringLiteral("SELECT classid FROM ") + table + QStringLiteral(" WHERE classname='VANS'"));
    // The id comes from the server's reply, and the filter further down uses it too.
    ASSERT_EQ(ids, QStringList{QStringLiteral("100")});
    EXPECT_EQ(editor->classdropdown->currentText(), QStringLiteral("VANS"));
    EXPECT_EQ(editor->classdropdown->currentData().toInt(), 100);
    EXPECT_EQ(editor->activefilter, QStringLiteral("mapclass=100"));
    // The new class is selected at once and no point belongs to it yet, so the filtered list is
    // empty.
    EXPECT_TRUE(names().isEmpty());

    // Its own name in other case is a rename.
    forms.push_back({{{0, QStringLiteral("Vans")}}});
    editor->EditclassClick();
    EXPECT_EQ(formcaptions.last(), QStringLiteral("Class Edit"));
    ASSERT_EQ(count(QStringLiteral("MAPCLASS")), 2);
    EXPECT_EQ(column(QStringLiteral("SELECT classname FROM ") + table + QStringLiteral(" WHERE classid=100")),
              QStringList{QStringLiteral("Vans")});
    EXPECT_EQ(editor->classdropdown->currentText(), QStringLiteral("Vans"));
    // A case-sensitive search, so that the renamed entry Vans is not mistaken for the old one.
    EXPECT_EQ(editor->classdropdown->findText(QStringLiteral("VANS"), Qt::MatchExactly | Qt::MatchCaseSensitive), -1);
    // A cancelled dialog asks nothing of the server.
    forms.push_back({{}, false});
    editor->newclassClick();
    EXPECT_EQ(count(QStringLiteral("MAPCLASS")), 2);
    // Class changes go to the server right away and so do not count as unsaved map data.
    EXPECT_FALSE(editor->changesmade);
}

TEST_F(MapEdit, DeletingAClassClearsItOnTheActiveKindOnly)
{
    load();
    editor->classdropdown->setCurrentIndex(editor->classdropdown->count() - 1); // SHOPS, the last
    editor->classdropdownChange();
    editor->DeleteclassClick();
    EXPECT_EQ(questions.last(), QStringLiteral("Are you sure you want to delete Point class SHOPS"));
    // With the last entry gone, the selection moves to the class before it.
    EXPECT_EQ(editor->classdropdown->currentText(), QStringLiteral("DEPOTS"));
    // The point of the deleted class stays and falls back to class 0. The loop below looks at the
    // layer, whose shapes hold the class in a field of their own.
    EXPECT_EQ(column(QStringLiteral("SELECT mapclass FROM ") + editor->mapfilename + QStringLiteral("_POI WHERE UID=13")),
              QStringList{QStringLiteral("0")});
    for (mc::tmapshape* s : editor->POIlayer->shapes())
        EXPECT_NE(s->field(QStringLiteral("mapclass")).toInt(), 2);
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ") + editor->mapfilename + QStringLiteral("_AOI WHERE mapclass=0")),
              QStringList{QStringLiteral("2")});
    EXPECT_FALSE(editor->changesmade);
}

TEST_F(MapEdit, ChangeMapClassWritesOnlyChangesAndMarksTheMap)
{
    load();
    editor->expandclasslistbtnClick();
    editor->classlistbox->setCurrentRow(1); // DEPOTS (1)
    editor->setcurrentrow(2);               // ZULU POINT, class 1 already
    editor->ChangeMapClass1Click();
    // Assigning the class an object already has is no change: there is no mark and no archive.
    EXPECT_FALSE(editor->changesmade);
    EXPECT_FALSE(QFile::exists(recovery()));

    // Another editor's list is refused; this one's is taken.
    Tmapeditworkframe other(nullptr);
    // The drop is accepted by its source, and a grid of the same kind in another editor is not
    // enough.
    EXPECT_FALSE(editor->classlistaccepts(other.objectsgrid));
    editor->setcurrentrow(0); // ALPHA POINT, no class
    // Dropping on entry 1 gives class DEPOTS, the same result as the menu command with that entry
    // selected.
    editor->classlistboxDragDrop(editor->objectsgrid, 1);
    EXPECT_EQ(column(QStringLiteral("SELECT mapclass FROM ") + editor->mapfilename + QStringLiteral("_POI WHERE UID=12")),
              QStringList{QStringLiteral("1")});
    EXPECT_TRUE(editor->changesmade);
    EXPECT_TRUE(QFile::exists(recovery()));
}

// ---------------------------------------------------------------- map clicks and shape editing

TEST_F(MapEdit, AreaDrawingNeedsATriangle)
{
    load();
    tab(1);
    view(18.6, -33.9, 0.01);
    mode(editor->addbtn);
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    ASSERT_EQ(editor->editstate, meadd);
    // The drawing has one corner so far, so Save discards it and ends the edit without adding an
    // area.
    editor->savebtnClick();
    EXPECT_EQ(editor->editstate, menoedit);
    EXPECT_EQ(editor->editlayer->count(), 0);
    EXPECT_EQ(editor->AOIlayer->count(), 2);

    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    // The shape being drawn is reached through the map, and adding corners to it stands in for the
    // operator's further clicks.
    mc::tmapshape* drawn = map->feditshape;
    ASSERT_NE(drawn, nullptr);
    drawn->addpoint({18.61, -33.9});
    // With the first click this makes three corners, the fewest that enclose an area.
    drawn->addpoint({18.61, -33.91});
    forms.push_back({{{0, QStringLiteral("TRIANGLE")}}});
    editor->savebtnClick();
    EXPECT_EQ(editor->AOIlayer->count(), 3);
    EXPECT_EQ(formcaptions.last(), QStringLiteral("Area of Interest Add"));
    EXPECT_TRUE(names().contains(QStringLiteral("TRIANGLE")));
    EXPECT_EQ(editor->editlayer->count(), 0);
}

TEST_F(MapEdit, ClickGuardsAndZoomLevel)
{
    load();
    // The clock counts in days, so 0.5 / 86400 is half a second after the activation. A click that
    // soon is ignored, since it may belong to the one that brought the window up.
    clock = editor->formactivatetime + 0.5 / 86400;
    view(18.6, -33.9, 0.01);
    mode(editor->addbtn);
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    EXPECT_TRUE(formcaptions.isEmpty());
    // A whole day later, well past the guard, so the view alone decides the next click.
    clock += 1;
    view(18.6, -33.9, 1.0);
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    // A single popup in the list also shows that the ignored click had raised none.
    EXPECT_EQ(popups, QStringList{QStringLiteral("Map Zoom Level is too far out")});
    EXPECT_TRUE(formcaptions.isEmpty());
}

TEST_F(MapEdit, EditPicksTheNearerPointAndTheSmallestArea)
{
    load();
    // A view in which the 10-pixel square holds all three points (100 m apart).
    view(18.6, -33.9, 0.2);
    mode(editor->editbtn);
    // ZULU at 18.600, ALPHA at 18.601: nearer to ALPHA.
    editor->onmapclickfunc(nullptr, 18.6006, -33.9);
    // The click at 18.6006 is 0.0004 degrees from ALPHA POINT and 0.0006 from ZULU POINT; the
    // order of the list plays no part.
    ASSERT_EQ(editor->editstate, meedit);
    EXPECT_EQ(editor->rowname(editor->currentrow()).trimmed(), QStringLiteral("ALPHA POINT"));
    // Saved unmoved: not modified, nothing changes.
    editor->savebtnClick();
    EXPECT_FALSE(editor->changesmade);
    EXPECT_EQ(editor->editstate, menoedit);

    // With ALPHA filtered out, the same click finds ZULU.
    editor->classdropdown->setCurrentIndex(editor->classdropdown->findText(QStringLiteral("DEPOTS")));
    editor->classdropdownChange();
    view(18.6, -33.9, 0.2);
    mode(editor->editbtn);
    editor->onmapclickfunc(nullptr, 18.6006, -33.9);
    ASSERT_EQ(editor->editstate, meedit);
    // A shape that the list's filter leaves out cannot be picked on the map either, though it lies
    // nearer.
    EXPECT_EQ(editor->rowname(editor->currentrow()).trimmed(), QStringLiteral("ZULU POINT"));
    editor->canceleditbtnClick();

    tab(1);
    mode(editor->editbtn);
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    ASSERT_EQ(editor->editstate, meedit);
    // The smaller area is taken although BIG AREA comes first in the list.
    EXPECT_EQ(editor->rowname(editor->currentrow()).trimmed(), QStringLiteral("SMALL AREA"));
    mc::tmapshape* own = editor->AOIlayer->shape(editor->editui);
    ASSERT_NE(own, nullptr);
    // During the edit the layer's own shape is hidden, so that it does not show beneath the one
    // being edited. Each way out of the edit has to show it again.
    EXPECT_TRUE(own->hidden());
    editor->canceleditbtnClick();
    EXPECT_FALSE(own->hidden());
    // And after Save.
    mode(editor->editbtn);
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    ASSERT_EQ(editor->editstate, meedit);
    EXPECT_TRUE(own->hidden());
    editor->savebtnClick();
    EXPECT_EQ(editor->editstate, menoedit);
    EXPECT_FALSE(own->hidden());
}

// ---------------------------------------------------------------- dialogs

TEST_F(MapEdit, TypedPointsAndCoordinateChecks)
{
    load();
    Taddeditform form(nullptr);
    // The order of the fields matters, because the check finds longitude and latitude by index 1
    // and 2.
    for (const char* c : {"Description", "Longitude", "Latitude", "Surface Area (M)"})
        form.addeditobject(QLatin1String(c), QString(), QString(), QString(), QString(), QString(), 20, buildspinrecord(), etsimple);
    struct row
    {
        QString lng, lat;
        // Index of the field to be corrected, or -1 if both coordinates are good.
        int expected;
    };
    // The first row is 28 degrees and 5.5 minutes east, about 28.092, so degrees with minutes are
    // accepted beside plain decimals. 95 is beyond the 90 degrees of latitude and 181 beyond the
    // 180 of longitude; text that is no number and an empty field fail too.
    for (const row& r : {row{QStringLiteral("28 5.5 E"), QStringLiteral("-26.1"), -1}, row{QStringLiteral("18.5"), QStringLiteral("95"), 2},
                         row{QStringLiteral("181"), QStringLiteral("10"), 1}, row{QStringLiteral("abc"), QStringLiteral("10"), 1},
                         row{QString(), QStringLiteral("10"), 1}, row{QStringLiteral("10"), QString(), 2}}) {
        form.field(0)->Data = QStringLiteral("X");
        form.field(1)->Data = r.lng;
        form.field(2)->Data = r.lat;
        EXPECT_EQ(editor->POImanualAdd_precheckadd(&form), r.expected) << r.lng.toStdString() << " " << r.lat.toStdString();
    }

    // The surface is left unanswered, so the dialog's own offer counts: 100 for a typed point,
    // against 50 for one clicked on the map.
    forms.push_back({{{0, QStringLiteral("TYPED ONE")}, {1, QStringLiteral("18.61")}, {2, QStringLiteral("-33.91")}}});
    editor->AddPointofInterest1Click();
    EXPECT_EQ(editor->POIlayer->count(), 4);
    EXPECT_TRUE(names().contains(QStringLiteral("TYPED ONE")));
    EXPECT_EQ(column(QStringLiteral("SELECT arearadius FROM ") + editor->mapfilename +
                     QStringLiteral("_POI WHERE POINTNAME='TYPED ONE'")),
              QStringList{QStringLiteral("100")});
}

TEST_F(MapEdit, RenamingChecksOtherPointsOnly)
{
    load();
    editor->setcurrentrow(0); // ALPHA POINT
    forms.push_back({{{0, QStringLiteral("ZULU POINT")}}});
    // The refused name keeps the dialog open, so a second answer is needed to leave it; false
    // stands for Cancel.
    forms.push_back({{}, false});
    editor->EditDetails1Click();
    EXPECT_EQ(formcaptions.last(), QStringLiteral("Point of Interest Edit"));
    EXPECT_EQ(formerrors, QStringList{QStringLiteral("Point Name already exists")});
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ") + editor->mapfilename + QStringLiteral("_POI WHERE POINTNAME='ZULU POINT'")),
              QStringList{QStringLiteral("1")});
    forms.clear();
    forms.push_back({{{3, QStringLiteral("75")}}}); // own name kept, surface changed
    editor->EditDetails1Click();
    // Still the one error from before: the point's own unchanged name is not taken for a
    // duplicate.
    EXPECT_EQ(formerrors.size(), 1);
    EXPECT_EQ(column(QStringLiteral("SELECT arearadius FROM ") + editor->mapfilename + QStringLiteral("_POI WHERE UID=12")),
              QStringList{QStringLiteral("75")});
    EXPECT_TRUE(editor->changesmade);
}

TEST_F(MapEdit, AddPOIFromAnotherPanel)
{
    load();
    view(18.6, -33.9, 0.01);
    tab(1);
    mode(editor->addbtn);
    editor->onmapclickfunc(nullptr, 18.6, -33.9);
    ASSERT_EQ(editor->editstate, meadd);
    editor->addPOI(18.62, -33.92);
    // A point from another panel ends the drawing in progress, and the unfinished area is dropped.
    EXPECT_EQ(editor->editstate, menoedit);
    EXPECT_EQ(editor->editlayer->count(), 0);
    EXPECT_TRUE(formcaptions.isEmpty()); // the Areas tab only shows the place
    EXPECT_TRUE(map->mappointinfocontainer->isVisible());
    auto* box = map->mappointinfocontainer->findChild<Tmappointinfoframe*>();
    ASSERT_NE(box, nullptr);
    // On the Areas tab no point can be created, so the box shows the place without its create
    // button.
    EXPECT_FALSE(box->poicreatebtn->isVisible());
    EXPECT_EQ(editor->POIlayer->count(), 3);

    // On the Points tab the same call opens the add dialog instead.
    tab(0);
    forms.push_back({{{0, QStringLiteral("FROM ELSEWHERE")}}});
    editor->addPOI(18.62, -33.92);
    EXPECT_EQ(formcaptions, QStringList{QStringLiteral("Point of Interest Add")});
    EXPECT_TRUE(names().contains(QStringLiteral("FROM ELSEWHERE")));
}

// ---------------------------------------------------------------- import

namespace {

// A shapefile of n points (or one square area) with the name field given.
QString sourcefile(const QString& folder, const QString& name, bool areas, int n, const QString& field)
{
    namespace sf = vo::shapefile;
    const QString base = folder + "/" + name;
    auto file = sf::ShapeFile::create(base, areas ? sf::stpolygon : sf::stpoint, {{field, sf::fieldtype::text, 40, 0}}, false);
    for (int i = 0; i < n; ++i) {
        sf::ashape s;
        s.type = areas ? sf::stpolygon : sf::stpoint;
        // Steps of 0.0001 degrees keep the shapes apart: a thousand points run from 18.5 to
        // 18.5999.
        const double x = 18.5 + i * 0.0001;
        if (areas)
            s.parts = {{{x, -33.9}, {x + 0.01, -33.9}, {x + 0.01, -33.91}, {x, -33.91}, {x, -33.9}}};
        else
            s.parts = {{{x, -33.9}}};
        const int id = file->addshape(s);
        // The number is padded to four digits, so the names are distinct up to ten thousand
        // shapes, as in IMPORTED 0007.
        file->settext(id, 0, QStringLiteral("IMPORTED %1").arg(i, 4, 10, QLatin1Char('0')));
    }
    // Closed before the path is handed out, so that the import opens a finished file.
    file->close();
    return base + ".shp";
}

} // namespace

TEST_F(MapEdit, ImportChecksTypeAndFieldThenAddsEveryShape)
{
    load();
    const QString points = sourcefile(dir.path(), "pts", false, 1000, QStringLiteral("PointName"));
    tab(1);
    // Points offered on the Areas tab: the shape type is checked against the active tab before
    // anything is added.
    editor->importshapefile(points);
    EXPECT_EQ(popups.last(), QStringLiteral("File does not contain valid Area of Interest Data"));
    EXPECT_EQ(editor->AOIlayer->count(), 2);
    EXPECT_FALSE(editor->changesmade);

    tab(0);
    editor->importshapefile(sourcefile(dir.path(), "nofield", false, 3, QStringLiteral("title")));
    EXPECT_EQ(popups.last(), QStringLiteral("PointName field is not available in SHP file"));
    editor->importshapefile(sourcefile(dir.path(), "empty", false, 0, QStringLiteral("pointname")));
    EXPECT_FALSE(editor->changesmade);

    // The class selected during the import is the one the new objects get, here class 2.
    editor->classdropdown->setCurrentIndex(editor->classdropdown->findText(QStringLiteral("SHOPS")));
    editor->classdropdownChange();
    editor->importshapefile(points);
    const QString t = editor->mapfilename + QStringLiteral("_POI");
    // Imported objects have temporary negative ids like a clicked one, which sets them apart from
    // the package's own.
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ") + t + QStringLiteral(" WHERE UID<0")), QStringList{QStringLiteral("1000")});
    // The whole import shares one change time, however many shapes it adds.
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(DISTINCT lastupdate) FROM ") + t + QStringLiteral(" WHERE UID<0")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM ") + t + QStringLiteral(" WHERE UID<0 AND arearadius=100 AND mapclass=2")),
              QStringList{QStringLiteral("1000")});
    EXPECT_EQ(editor->POIlayer->count(), 1003);
    // The SHOPS filter is still on: the 1000 imported points and MIKE POINT are listed, while the
    // layer holds all 1003.
    EXPECT_EQ(editor->rowcount(), 1001);
    EXPECT_TRUE(editor->changesmade);
}

// ---------------------------------------------------------------- list commands

TEST_F(MapEdit, TypeAheadSearch)
{
    load();
    // Character 8 is the backspace, which has nothing to erase yet and must not open the search.
    editor->objectsgridKeyPress(QChar(8));
    EXPECT_FALSE(editor->searchpanel->isVisible());
    editor->objectsgridKeyPress(QLatin1Char('m'));
    EXPECT_TRUE(editor->searchpanel->isVisible());
    EXPECT_EQ(editor->rowname(editor->currentrow()).trimmed(), QStringLiteral("MIKE POINT"));
    // Setting the text is enough to move the selection, and the match ignores case.
    editor->searchedit->setText(QStringLiteral("zU"));
    EXPECT_EQ(editor->rowname(editor->currentrow()).trimmed(), QStringLiteral("ZULU POINT"));
}

TEST_F(MapEdit, ZoomToAllDeleteAndMenu)
{
    load();
    editor->objoipopupPopup();
    EXPECT_TRUE(editor->AddPointofInterest1->isVisible());
    EXPECT_FALSE(editor->SHPFile1->isVisible());
    // The shapefile entry of the menu depends on the user level: hidden before, it appears at
    // level 0.
    options().userlevel = 0;
    tab(1);
    editor->objoipopupPopup();
    EXPECT_FALSE(editor->AddPointofInterest1->isVisible());
    EXPECT_TRUE(editor->SHPFile1->isVisible());
    tab(0);

    editor->objectsgrid->selectAll();
    editor->deleteshpClick();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure you want to delete the selected Points ?")});
    // Three points were deleted and the collected SQL holds two semicolons, as three statements
    // joined without a trailing one do.
    EXPECT_EQ(editor->attribsql.count(QLatin1Char(';')), 2);
    EXPECT_EQ(editor->rowcount(), 0);
    EXPECT_EQ(editor->POIlayer->count(), 0);
    EXPECT_TRUE(editor->changesmade);

    tab(1);
    editor->setcurrentrow(0);
    questions.clear();
    editor->deleteshpClick();
    EXPECT_EQ(questions, QStringList{QStringLiteral("Are you sure you want to delete Area BIG AREA ?")});
    ASSERT_EQ(editor->AOIlayer->count(), 1);
    editor->ZoomtoAll1Click();
    // One shape: 500 m beyond its centroid on every side.
    const mc::mappoint c = editor->AOIlayer->shapes().front()->centroid();
    const afloatrect e = map->fliveextents;
    // A degree of longitude is about 111320 m at the equator and shrinks with the cosine of the
    // latitude. At 33.9 degrees south that leaves about 92400 m, so 500 m is some 0.0054 degrees.
    // The minimum picks the western edge whichever way round the rectangle is stored.
    EXPECT_NEAR((std::min(e.left, e.right) - c.x) * 111320 * std::cos(c.y * M_PI / 180), -500, 50);
    // A degree of latitude is taken as 110574 m, so the 500 m to the north are about 0.0045
    // degrees.
    EXPECT_NEAR((std::max(e.top, e.bottom) - c.y) * 110574, 500, 60);
}

// ---------------------------------------------------------------- drawing

// Pixels of the view's picture near a colour.
int pixelsof(const QImage& image, const QColor& want)
{
    // Each channel may differ by up to 39, so edges slightly blended with the background still
    // count. For a wanted red of 220 that means 181 and more, and for a green or blue of 30 it
    // means 69 and less.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                 std::abs(c.blue() - want.blue()) < 40;
        }
    return n;
}

// The map's symbol folder under root holds one pin picture, a red square;
// its colour.
QColor useredpins(const QTemporaryDir& root, Tmapframe* map)
{
    const QColor red(220, 30, 30);
    EXPECT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("Symbols"))));
    // A full pin covers 16 * 16 = 256 pixels, the measure for the pixel counts in the drawing
    // tests.
    QImage pin(16, 16, QImage::Format_ARGB32);
    pin.fill(red);
    EXPECT_TRUE(pin.save(root.filePath(QStringLiteral("Symbols/POI-Red.png"))));
    map->fsymbolfolder = [&root] { return root.path(); };
    return red;
}

TEST_F(MapEdit, PointsAreDrawnWithThePinAndTheirNames)
{
    QTemporaryDir root;
    const QColor red = useredpins(root, map);
    load();
    // The points' layer has no scale limit (MinScale 0, MaxScale the largest number).
    map->setnewextents(setfloatrect(18.59, -33.89, 18.61, -33.91), false, true);
    // Three uncovered pins would give 768 red pixels. The limit of 256 allows for the labels on
    // top and still asks for more than one pin's worth.
    const QImage shown = map->gis->grab().toImage();
    // Three pins, partly under their labels, and the labels' navy text.
    EXPECT_GT(pixelsof(shown, red), 16 * 16);
    EXPECT_GT(pixelsof(shown, QColor(0, 0, 128)), 100);
}

// The operator's road: "Add", a click on the map, a description, OK: the new
// pin is on the map at once, not only after the view next moves; deleting it
// from the list takes it off again.
TEST_F(MapEdit, APointAddedOrDeletedShowsOnTheMapAtOnce)
{
    QTemporaryDir root;
    const QColor red = useredpins(root, map);
    load();
    map->setnewextents(setfloatrect(18.59, -33.89, 18.62, -33.92), false, true);
    // Around the place clicked, well away from the three points of the package.
    const QPoint at = map->gis->maptoscreen({18.612, -33.912}).toPoint();
    // A square of 60 by 60 pixels centred on the click, so that pins elsewhere in the view cannot
    // be counted.
    const QRect around(at - QPoint(30, 30), QSize(60, 60));
    // Grabs a fresh picture at each call, which is what makes it usable in the polling waits
    // below.
    auto redhere = [&] { return pixelsof(map->gis->grab().toImage().copy(around), red); };
    // No red here beforehand, so what is found later must be the new pin.
    ASSERT_EQ(redhere(), 0);

    // Real mouse and key events are used in this test, so the wiring of the button, the map and
    // the list is covered as well as their handlers.
    QTest::mouseClick(editor->addbtn, Qt::LeftButton);
    ASSERT_TRUE(editor->addbtn->isChecked());
    forms.push_back({{{0, QStringLiteral("WALK POINT")}}});
    QTest::mouseClick(map->gis, Qt::LeftButton, {}, at);
    // The map takes a click once it is sure no double click follows.
    VO_TRY_COMPARE(formcaptions.size(), 1);
    ASSERT_EQ(formcaptions, QStringList{QStringLiteral("Point of Interest Add")});
    ASSERT_TRUE(names().contains(QStringLiteral("WALK POINT")));
    // Half a pin, 128 pixels, is enough, because the label may cover part of it.
    VO_TRY_VERIFY(redhere() > 16 * 8);

    // The list gets the keyboard focus only in an active window, and the Delete key below depends
    // on that.
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    // The list is sorted by name, so the row is looked up: WALK POINT stands at 2, between MIKE
    // POINT and ZULU POINT.
    editor->setcurrentrow(int(names().indexOf(QStringLiteral("WALK POINT"))));
    editor->objectsgrid->setFocus();
    QTest::keyClick(editor->objectsgrid, Qt::Key_Delete);
    ASSERT_EQ(questions, QStringList{QStringLiteral("Are you sure you want to delete Point WALK POINT ?")});
    ASSERT_FALSE(names().contains(QStringLiteral("WALK POINT")));
    VO_TRY_COMPARE(redhere(), 0);
}

} // namespace
