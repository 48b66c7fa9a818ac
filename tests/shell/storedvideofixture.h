/*
 * A test first calls open(), which rewrites the hub's log-on reply, logs an engine on, builds the
 * main form around it and then swaps the form's service callbacks for lambdas. Those lambdas
 * capture the fixture, taking their answers from its queues and adding what they were asked to its
 * lists, so a test scripts the queues before an action and reads the lists after it. The table
 * helpers work on the database reached through the global datasystem: makevideotable() must come
 * before addchannel(), and column() reads the outcome back as text. TearDown() takes the parts
 * down in the reverse direction, windows before engine.
 */
#pragma once
// A main window logged on to a fake hub whose unit functions are answered by
// FakeFunctions, with the stored-video services replaced by recorders: the
// date dialog plays a script of results, message boxes and questions are
// collected, file dialogs answer from queues, video panels are recorded.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/dateselectfrm.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "shell/notifydisplayfrme.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

class StoredVideoWindow : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    std::unique_ptr<FakeFunctions> functions;
    std::unique_ptr<TClientCommsEngine> engine;
    Tmainform* form = nullptr;

    // An empty queue makes the date dialog return false, yet dialogshown still counts the showing,
    // so a test can tell a dialog that was cancelled from one that never opened.
    std::deque<adateresult> dialogs;  // what the date dialog gives, in turn
    int dialogshown = 0;
    QStringList messages;             // message boxes and questions, in order
    bool answeryes = true;
    std::deque<QString> opens, saves; // file dialog answers (empty: cancelled)
    QStringList openfolders, savefolders, proposals;
    std::vector<avideopanelplay> played;

    void SetUp() override
    {
        // Both roots point into the temporary directory before the options are made and read, so
        // paths resolved through them stay inside it.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        appterminating = false;
        appstopping = false;
        createoptions(QCoreApplication::applicationFilePath());
        options().read();
        // Made here and not in open(), so that a test can add or change answers before the log-on
        // sends its first requests.
        functions = std::make_unique<FakeFunctions>(hub);
        // A small profile; the video manager's table set stays unanswered.
        functions->setAnswer(QStringLiteral("USERPROFILEDATA"),
                             FakeFunctions::Answer{QStringLiteral("16"), QStringLiteral("<ASSETS>1</ASSETS>")});
        functions->setAnswer(QStringLiteral("PRIMARYTABLE"), FakeFunctions::Answer{QString(), QString()});
        SystemNotifyEngine = new asystemnotifyobject();
    }
    void TearDown() override
    {
        // The form was built with the engine's pointer, so it goes while the engine still lives.
        // The global commsengine is cleared before the engine is freed, and the roots are reset
        // last, when nothing of the fixture is left to use them.
        delete form;
        form = nullptr;
        delete appform;
        appform = nullptr;
        commsengine = nullptr;
        delete SystemNotifyEngine;
        SystemNotifyEngine = nullptr;
        engine.reset();
        functions.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    void open(const char* attributes = "5000")
    {
        // The reply has to be changed before the log-on below, which is when the hub sends it.
        hub.loginReply = replacexmltag(hub.loginReply, "satt", QString::fromLatin1(attributes));
        engine = startfastengine();
        // A failed ASSERT here leaves only open(), not the calling test, and form then stays null.
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        commsengine = engine.get();
        form = new Tmainform(engine.get(), [](QObject*) {});
        // The profile's reply is in before any request of a test waits.
        VO_TRY_VERIFY(form->profiledatareceived.load() && !form->requestcomms->ResponseActive());
        form->notifyslidems = 0;
        astoredvideoservices& s = form->storedvideo;
        // With no scripted result, r is left as the caller passed it and false is returned.
        s.dateselect = [this](Tdateselectform&, adateresult& r) {
            ++dialogshown;
            if (dialogs.empty())
                return false;
            r = dialogs.front();
            dialogs.pop_front();
            return true;
        };
        s.showmessage = [this](const QString& t, std::uint8_t) { messages << t; };
        // Questions share the list with plain messages, so their relative order can be checked.
        // Every question gets the same answer until a test changes answeryes.
        s.askyesno = [this](const QString& t) {
            messages << t;
            return answeryes;
        };
        // The folder is recorded before the answer is taken, so a cancelled dialog leaves its
        // trace too.
        s.openfile = [this](QWidget*, const QString& folder, const QString&) {
            openfolders << folder;
            return pop(opens);
        };
        s.savefile = [this](QWidget*, const QString& folder, const QString& proposed) {
            savefolders << folder;
            proposals << proposed;
            return pop(saves);
        };
        s.playvideo = [this](const avideopanelplay& p) {
            played.push_back(p);
            return true;
        };
    }
    // Takes the front answer. An exhausted queue gives a null string, which stands for a cancelled
    // dialog, so tests without scripted answers need no extra setup.
    static QString pop(std::deque<QString>& q)
    {
        if (q.empty())
            return QString();
        QString s = q.front();
        q.pop_front();
        return s;
    }
    vo::db::Database* db() { return datasystem->systemdb; }
    anotificationcontrol* nc() { return datasystem->NotifyControl.get(); }
    void exec(const QString& sql) { db()->execute(sql); }
    // Gives one string per row with its fields joined by a bar: a row holding 7 and 33 becomes
    // "7|33", and a query for a single field gives the bare values. No rows give an empty list.
    QStringList column(const QString& sql)
    {
        vo::db::Query q(db());
        q.setSQL(sql);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            QStringList row;
            for (int i = 0; i < q.fieldCount(); ++i)
                row << q.field(i)->asString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    // The stored-video table as the service's package makes it.
    void makevideotable()
    {
        // addchannel() inserts without naming columns, so the order and the number of the columns
        // here must match its list of values.
        exec(QStringLiteral(
            "CREATE TABLE SYSTEM_videorequests (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, "
            "sdate INTEGER, edate INTEGER, channel INTEGER, filename VARCHAR(100), status INTEGER, "
            "resultstatus INTEGER, lasterrorcode INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, "
            "comment VARCHAR(100), activatedate INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, "
            "assetname VARCHAR(50), orgid INTEGER, orgname VARCHAR(50), serialno VARCHAR(20), appdata MEMO)"));
    }
    // One channel row: device, request, download reference, channel, status,
    // result, owner viewed, activate date.
    void addchannel(int device, int request, int download, int channel, int status = 0, int result = 0,
                    bool viewed = false, int activate = 100)
    {
        // The download number is used twice: 5 gives downloadref 5 and the file name 'f5.vvf'. The
        // rest is the same in each row, such as sdate 1000, edate 2000, assetid 9, ownerref 33 and
        // orgid 22, so tests can rely on these values.
        exec(QStringLiteral("INSERT INTO SYSTEM_videorequests VALUES (%1,%2,%3,1000,2000,%4,'f%3.vvf',%5,%6,0,9,%7,0,"
                            "'note',%8,33,0,'Truck 7',22,'Org',"
                            "'SN1','<IPs>10.0.0.1</IPs><PORT>29400</PORT>')")
                 .arg(device).arg(request).arg(download).arg(channel).arg(status).arg(result)
                 .arg(viewed ? 1 : 0).arg(activate));
    }
};
