// The stored-video list of the main window: 1,000 channel status updates
// (command 7) applied to 5,000 channel rows of SYSTEM_videorequests, with the
// one refresh they cause; and one paint pass of the video list over 5,000
// requests, with the channel look-up of every visible row.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/listcontrolobject.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/fakevideorow.h"
#include "support/hubsession.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace {

// A main window logged on to a fake hub, its SYSTEM_videorequests holding
// requests of channels rows each.
struct window {
    QTemporaryDir dir;
    // Members are destroyed in reverse order: functions, which is built on hub, goes before it,
    // and the temporary folder goes last.
    FakeHub hub;
    FakeFunctions functions{hub};
    std::unique_ptr<TClientCommsEngine> engine;
    Tmainform* form = nullptr;

    // form stays null when the engine does not start or the logon fails, so a benchmark must test
    // it before any other use.
    window(int requests, int channels)
    {
        // Both roots are moved into the temporary folder before the options are read, so the order
        // of these lines matters.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        createoptions(QCoreApplication::applicationFilePath()).read();
        functions.setAnswer(QStringLiteral("USERPROFILEDATA"), FakeFunctions::Answer{QString(), QString()});
        SystemNotifyEngine = new asystemnotifyobject();
        engine = startfastengine();
        if (!engine || !logontofakehub(*engine, hub))
            return;
        commsengine = engine.get();
        form = new Tmainform(engine.get(), [](QObject*) {});
        form->notifyslidems = 0;
        form->storedvideo.newvideorow = [](QWidget* owner) { return new FakeVideoRow(owner); };
        vo::db::Database* db = datasystem->systemdb;
        db->execute(QStringLiteral(
            "CREATE TABLE SYSTEM_videorequests (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, "
            "sdate INTEGER, edate INTEGER, channel INTEGER, filename VARCHAR(100), status INTEGER, "
            "resultstatus INTEGER, lasterrorcode INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, "
            "comment VARCHAR(100), activatedate INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, "
            "assetname VARCHAR(50), orgid INTEGER, orgname VARCHAR(50), serialno VARCHAR(20), appdata MEMO)"));
        QStringList rows;
        // Request r takes the downloadrefs from r * channels + 1 on, so they run from 1 without a
        // gap. With 4 channels, r = 106 and c = 2 give downloadref 426 on device 7.
        // BM_StatusUpdates relies on this numbering.
        for (int r = 0; r < requests; ++r)
            for (int c = 1; c <= channels; ++c)
                rows << QStringLiteral("(%1,%2,%3,1000,2000,%4,'f.vvf',6,1,0,9,0,0,'note',%5,33,0,'Truck',22,'Org',"
                                       "'SN1','<IPs>10.0.0.1</IPs><PORT>29400</PORT>')")
                            .arg(r % 100 + 1).arg(r + 1).arg(r * channels + c).arg(c).arg(r);
        // A single INSERT carries the whole set, which avoids running one statement per row.
        db->execute(QStringLiteral("INSERT INTO SYSTEM_videorequests VALUES ") + rows.join(QLatin1Char(',')));
    }
    ~window()
    {
        // The window goes first, while the engine it was given and the notifier still exist. The
        // globals are cleared so that they do not point at released objects. After a failed logon
        // form is null, and deleting it does nothing.
        delete form;
        commsengine = nullptr;
        delete SystemNotifyEngine;
        SystemNotifyEngine = nullptr;
        engine.reset();
    }
};

void BM_StatusUpdates(benchmark::State& state)
{
    window w(1250, 4);  // 5,000 channel rows
    if (!w.form) {
        state.SkipWithError("no main window");
        return;
    }
    QStringList updates;
    for (int i = 0; i < 1000; ++i) {
        // i from 0 to 999 gives the downloads 1, 6, 11 up to 4996, a thousand different rows.
        // device repeats the numbering of the fixture: i = 85 gives download 426, request index
        // 425 / 4 = 106 and so device 7, a pair that the table holds.
        const int download = (i * 5) % 5000 + 1;
        const int device = (download - 1) / 4 % 100 + 1;
        // arg fills every place of %2, so download 426 also gives the file name v426.vvf and the
        // time stamp 426.
        updates << QStringLiteral("<cmd>7</cmd><deviceid>%1</deviceid><downloadref>%2</downloadref>"
                                  "<ownertype>1</ownertype><ownerref>33</ownerref><notifydata><filename>v%2.vvf"
                                  "</filename><status>6</status><resultstatus>%3</resultstatus><lasterrorcode>0"
                                  "</lasterrorcode><lasttimestamp>%2</lasttimestamp><appdata> </appdata></notifydata>")
                       .arg(device).arg(download).arg(i % 2);
    }
    for (auto _ : state) {
        for (const QString& u : updates)
            w.form->applyvideochange(u);
        // Events are handled once after the whole batch, inside the timed loop, so the refresh
        // left waiting by the updates is part of the figure.
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * updates.size());
}
BENCHMARK(BM_StatusUpdates)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VideoListPaint(benchmark::State& state)
{
    // Two channels for each of 5,000 requests make 10,000 channel rows.
    window w(5000, 2);
    if (!w.form) {
        state.SkipWithError("no main window");
        return;
    }
    w.form->resize(1200, 1000);
    w.form->show();
    w.form->notifywindowbtnClick(w.form->videowindowbtn);
    // The list is opened and checked before the timing starts, because refreshing an empty list
    // would give a figure that says nothing.
    if (!w.form->notifylistcontroller || w.form->notifylistcontroller->itemcount() == 0) {
        state.SkipWithError("the video list shows no rows");
        return;
    }
    for (auto _ : state)
        w.form->notifylistcontroller->refresh();
    state.counters["rows"] = w.form->notifylistcontroller->itemcount();
}
BENCHMARK(BM_VideoListPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
