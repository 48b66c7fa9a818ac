#include "demohub/demohub.h"

#include "comms/commsobject_engine.h"
#include "data/smsmsgfrm.h"
#include "foundation/notifypanelfrm.h"
#include "support/hubsession.h"
#include "support/qtwait.h"
#include "support/rundata.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Texts of the message popups now open.
QStringList smspopups()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible())
            texts << p->htmltext();
    return texts;
}

void closesmspopups()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<Tnotifypanelform*>(w))
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct smscase
{
    const char* name;
    const char* user;
    const char* numbers;
    const char* text;
    const char* shown;
};

} // namespace

// The operator types receivers and a text into the SMS window and clicks
// "Send": the hub answers as the service would, sending for a user with the
// right to send SMS and well-formed numbers (an empty entry between the
// separators is no number), refusing with a reason the window shows otherwise.
TEST(DemoHubSms, TheSmsWindowIsAnsweredWithTheOutcome)
{
    const smscase cases[] = {
        {"a user with the right, an empty entry before the number", "supervisor", ";0821234567", "test", "SMS Message Sent"},
        {"two numbers, one international", "supervisor", "+27821234567;0831234567", "Vehicle 7 service due",
         "SMS Message Sent"},
        {"a user without the right", "demo", "0821234567", "test", "You do not have the rights to send SMS messages"},
        {"a number too short to be one", "supervisor", "0821234567;12", "test", "Invalid Receiving Number : 12"},
        {"separators only", "supervisor", ";;", "test", "Receiving Numbers cannot be empty"},
    };
    QTemporaryDir dir;
    Tdatasystem ds;
    openrunningdata(ds, dir);
    tdemosettings settings;
    settings.vehicles = 2;
    tdemohub hub(settings);
    ASSERT_TRUE(hub.start(nullptr));
    for (const smscase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = startdemologon(hub.port(), QLatin1String(c.user), QStringLiteral("demo"));
        ASSERT_NE(engine, nullptr);
        VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
        QPointer<Tsmsmsgform> form = showsmsmsgform(nullptr, engine.get());
        ASSERT_TRUE(form);
        // An unanswered request ends the wait without a popup, well before the test's own limit.
        form->fbusytimeout = 10000;
        QTest::keyClicks(form->rxnumbers, QLatin1String(c.numbers));
        QTest::keyClicks(form->smsmessage, QLatin1String(c.text));
        // The click returns once the busy window has ended.
        QTest::mouseClick(form->requestbtn, Qt::LeftButton);
        VO_TRY_VERIFY(smspopups().join(QLatin1Char('\n')).contains(QLatin1String(c.shown)));
        EXPECT_EQ(smspopups().size(), 1) << smspopups().join(QLatin1Char('\n')).toStdString();
        closesmspopups();
        delete form.data();
        engine.reset();
    }
    datasystem = nullptr;
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}
