#pragma once
// What the tests of the device link, SMS and SMS account forms share: a real
// engine logged on to a fake hub whose service side answers their requests, a
// data module on a temporary folder, and a watcher that answers the modal
// message boxes and add/edit dialogs as they appear.

#include "data/datasystem.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "comms/commsobject_engine.h"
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

    // Runs the event loop until pred holds or ms passed.
    static bool waitUntil(const std::function<bool()>& pred, int ms = 5000)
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
