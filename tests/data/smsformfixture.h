#pragma once
// What the tests of the device link, SMS and SMS account forms share: a real
// engine logged on to a fake hub whose service side answers their requests, a
// data module on a temporary folder, and a watcher that answers the modal
// message boxes and add/edit dialogs as they appear.

#include "data/datafiles.h"
#include "data/datasystem.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "comms/commsobject_engine.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/rundata.h"
#include "support/fakehub.h"
#include "support/fakesms.h"
#include "support/hubsession.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// Opens the local add/edit dialog the way the shell's opener does.
struct LocalOpener : aaddeditopener
{
    Taddeditform* openserveraddedit(const zqaddeditsetup& setup) override
    {
        Taddeditform* dlg = openaddedit(setup.owner, setup.mode, QString(), setup.okfunction,
                                        setup.validatefunction, setup.errorproc);
        if (dlg) {
            dlg->frequestID = setup.requestid;
            dlg->setWindowTitle(setup.caption);
        }
        return dlg;
    }
};

// The service's package of the SMS accounts table for the form's prefix,
// holding the rows of the SQL values text, made in the database file.
inline QByteArray smsaccountspackage(const QString& dbfile, const QString& prefix, const QString& values)
{
    vo::db::Database src;
    src.setFileName(dbfile);
    src.open();
    src.execute(QStringLiteral("CREATE TABLE smsaccounts (accountid INTEGER, clienttype INTEGER, clientid INTEGER, "
                               "accountname VARCHAR(40), credittype INTEGER, autodate INTEGER, autocredit INTEGER, "
                               "autoincrement BOOLEAN, balance INTEGER)"));
    src.execute(QStringLiteral("INSERT INTO smsaccounts VALUES ") + values);
    vo::db::Table t(&src);
    t.setTableName(QStringLiteral("smsaccounts"));
    t.open();
    adbpackager p(nullptr, QStringLiteral("<PFN>%1</PFN><DBtype>0</DBtype>").arg(prefix));
    p.addtable(&t, prefix, QString(), QStringLiteral("smsaccounts"));
    p.closepackage();
    return p.packagedata();
}

class SmsFormFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSmsService sms{hub};
    Tdatasystem ds;
    std::unique_ptr<TClientCommsEngine> engine;
    QStringList boxes;                            // texts of the message boxes shown
    bool answerYes = true;                        // how questions are answered
    std::function<void(Taddeditform*)> onaddedit; // fills and ends an add/edit dialog
    QTimer watcher;

    void SetUp() override
    {
        openrunningdata(ds, dir);
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [this] { answermodal(); });
        watcher.start();
    }
    void TearDown() override
    {
        watcher.stop();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<Tnotifypanelform*>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.reset();
        datasystem = nullptr;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    void answermodal()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            if (QAbstractButton* b = box->button(answerYes ? QMessageBox::Yes : QMessageBox::No))
                b->click();
            else
                box->done(QMessageBox::Ok);
        } else if (auto* dlg = dynamic_cast<Taddeditform*>(w); dlg && onaddedit && dlg->isVisible()) {
            auto act = std::move(onaddedit);
            onaddedit = {};
            act(dlg);
        }
    }

    // Runs the event loop until pred holds or ms passed. Every wait here is for
    // something that must happen: the limit only ends a wait that would hang,
    // so a loaded machine's slow download or import is waited out.
    static bool waitUntil(const std::function<bool()>& pred, int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // Texts of the message popups now open.
    static QStringList popups()
    {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible())
                texts << p->htmltext();
        return texts;
    }
    static bool popupShows(const QString& text)
    {
        for (const QString& p : popups())
            if (p.contains(text))
                return true;
        return false;
    }
};
