// Log-on, log-off and log-on again, as an operator does it.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "comms/commsobject_engine.h"
#include "foundation/dateselectfrm.h"
#include "foundation/listcontrolobject.h"
#include "shell/appfrm.h"
#include "shell/logonfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"

#include <QDateTime>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>
#include <QWindow>

namespace roads {
namespace {

// The tile's status line begins with the local time of its last position,
// "hh:mm" for a position of today.
bool showslivetime(const Tassetdisplayframe* t)
{
    static const QRegularExpression timed(QStringLiteral("^(\\d\\d:\\d\\d) : \\["));
    const QRegularExpressionMatch m = timed.match(t->statusline());
    if (!m.hasMatch())
        return false;
    const QTime shown = QTime::fromString(m.captured(1), QStringLiteral("hh:mm"));
    const QTime now = QTime::currentTime();
    // The fleet reports every quarter second: the time shown is this minute
    // or the one before it.
    const int behind = (now.msecsSinceStartOfDay() / 60000 - shown.msecsSinceStartOfDay() / 60000 + 1440) % 1440;
    return behind <= 1;
}

TEST_F(troad, LogOnShowsTheFleetLoggedOffWithTheDateDialogOpenLogOnWithEnter)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetlistframe* list = assetlist();
        ASSERT_TRUE(list);
        QStringList names;
        for (int i = 0; i < list->flistcontrol->itemcount(); ++i)
            names << qobject_cast<Tassetdisplayframe*>(list->flistcontrol->item(i)->control())->assetname->text();
        EXPECT_EQ(names, (QStringList{"Demo Vehicle 01", "Demo Vehicle 02", "Demo Vehicle 03", "Demo Vehicle 04",
                                      "Demo Vehicle 05", "Demo Vehicle 06"}));
        EXPECT_TRUE(list->recordcountpanel->text().endsWith(QStringLiteral("[6]")))
            << list->recordcountpanel->text().toStdString();
        for (const QString& name : names) {
            Tassetdisplayframe* t = tile(name);
            ASSERT_TRUE(t);
            VO_TRY_VERIFY_WITH_TIMEOUT(showslivetime(t), 20000);
        }

        // "Trips" with Ctrl held asks for the movement period first.
        Tassetdisplayframe* first = tile(QStringLiteral("Demo Vehicle 03"));
        ASSERT_TRUE(first);
        QPointer<Tmainform> oldwindow = mainform;
        const std::uint32_t operatorid = commsengine->UserID();
        const tstepdone logoff = whenshown(
            []() -> QWidget* { return shownwindow<Tdateselectform>(QStringLiteral("Asset Movements Period")); },
            [this, operatorid](QWidget* dialog) {
                ASSERT_TRUE(mainform);
                EXPECT_TRUE(dialog->isModal());
                // The period dialog is modal: the operator's click on "Home",
                // given to the main window as the window system gives it, opens
                // no menu.
                QWindow* window = mainform->windowHandle();
                ASSERT_TRUE(window);
                const QPoint home = window->mapFromGlobal(mainform->homebtn->mapToGlobal(mainform->homebtn->rect().center()));
                QTest::mouseClick(window, Qt::LeftButton, {}, home);
                QCoreApplication::processEvents();
                // "Home" drops its menu at once when it is clicked.
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    ADD_FAILURE() << "the Home menu opened over the modal period dialog";
                    popup->close();
                }
                EXPECT_TRUE(dialog->isVisible());
                // An administrator logs the operator off while the dialog is
                // open: the program closes it, then asks for a log-on again.
                std::string why;
                EXPECT_TRUE(administratorlogsoff(operatorid, &why)) << why;
                VO_TRY_VERIFY_WITH_TIMEOUT(!shownwindow<Tdateselectform>(), 20000);
            });
        const tstepdone relogon = logonwhenshown(QStringLiteral("demo"), settings.demopassword, true);
        const tstepdone trips = choosemenu({QStringLiteral("Trips")}, Qt::ControlModifier);
        rightclick(first->assetname);
        VO_TRY_VERIFY(*trips);
        // The menu's click carried Ctrl: the period dialog is asked for.
        VO_TRY_VERIFY_WITH_TIMEOUT(*logoff, 40000);
        VO_TRY_VERIFY_WITH_TIMEOUT(*relogon, 20000);
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform != oldwindow.data(), 30000);
        EXPECT_FALSE(oldwindow);

        // The new window shows the fleet again, live.
        EXPECT_FALSE(faultlog().contains(QStringLiteral("database is locked"))) << faultlog().toStdString();
        Tassetdisplayframe* again = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(again);
        VO_TRY_VERIFY_WITH_TIMEOUT(showslivetime(again), 20000);
    });
}

// Logged off from the Home menu and on again in the log-on form: the light
// shows the new log-on's link, red when the hub goes and green once it is back.
TEST_F(troad, LoggedOffAndOnAgainTheLightFollowsTheNewLogOnsLink)
{
    runprogram(QStringLiteral("demo"), [this] {
        ASSERT_TRUE(assetlist());
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform->commsledstate == 1, 20000);
        QPointer<Tmainform> oldwindow = mainform;
        const tstepdone relogon = logonwhenshown(QStringLiteral("demo"), settings.demopassword);
        const tstepdone loggedoff = choosemenu({QStringLiteral("Log Off")});
        click(mainform->homebtn);
        VO_TRY_VERIFY(*loggedoff);
        VO_TRY_VERIFY_WITH_TIMEOUT(*relogon, 30000);
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform != oldwindow.data(), 30000);
        ASSERT_TRUE(assetlist());
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform->commsledstate == 1, 20000);

        stophub();
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform->commsledstate == 0, 20000);
        starthub();
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform->commsledstate == 1, 30000);
    });
}

} // namespace
} // namespace roads
