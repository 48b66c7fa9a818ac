// A vehicle's device set-up as the organisation's administrator.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetsetupfrm.h"
#include "foundation/smallbusypanel.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"

#include <QLabel>
#include <QMenu>
#include <typeinfo>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace roads {
namespace {

// "Asset Device Setup" > "Tracking Device" from the vehicle's tile.
Tassetsetupform* opensetup(Tassetdisplayframe* t)
{
    const tstepdone chosen = choosemenu({QStringLiteral("Asset Device Setup"), QStringLiteral("Tracking Device")});
    rightclick(t->assetname);
    if (!QTest::qWaitFor([&] { return *chosen; }, vo_waitlimit(5000)))
        return nullptr;
    Tassetsetupform* form = nullptr;
    if (!QTest::qWaitFor([&] { return (form = shownwindow<Tassetsetupform>()) != nullptr; }, vo_waitlimit(20000)))
        return nullptr;
    // The unit's set-ups have come from the hub once the profile button offers
    // the unit's own (until then the page shows the defaults and the form's one
    // channel is still waiting for the tables).
    QPointer<Tassetsetupform> alive = form;
    if (!QTest::qWaitFor([&] {
            return !alive || (alive->profileselectbtn->isVisible() &&
                              plain(alive->profileselectbtn->text()) == t->assetname->text() &&
                              !alive->mainspinner->active());
        }, vo_waitlimit(20000))) {
        ADD_FAILURE() << "the unit's set-ups never arrived; the profile button shows "
                      << (alive ? plain(alive->profileselectbtn->text()).toStdString() : "nothing");
        return nullptr;
    }
    return alive;
}

TEST_F(troad, OrgadminChangesAVehiclesDeviceSetupReadBackFromTheHub)
{
    runprogram(QStringLiteral("orgadmin"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 01"));
        ASSERT_TRUE(t);
        QPointer<Tassetsetupform> form = opensetup(t);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Asset Setup for Demo Vehicle 01"));
        // The time before the unit sleeps, typed anew, sent with "Update".
        auto* sleep = form->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"));
        ASSERT_TRUE(sleep);
        VO_TRY_VERIFY(sleep->isVisible() && sleep->isEnabled());
        const int reported = sleep->value();
        const int changed = reported == 45 ? 50 : 45;
        sleep->setFocus();
        sleep->selectAll();
        QTest::keyClicks(sleep, QString::number(changed));
        QTest::keyClick(sleep, Qt::Key_Tab);
        EXPECT_EQ(sleep->value(), changed);
        VO_TRY_VERIFY(form->updatebtn->isEnabled());
        QTest::mouseClick(form->updatebtn, Qt::LeftButton);
        // The hub took it: no error shows over the pages.
        EXPECT_FALSE(findanywhere<QLabel>([](QLabel* l) { return l->text() == QStringLiteral("Unable to send Request"); }));
        // "Update" waits for the hub's answer; then the form is closed.
        ASSERT_TRUE(form);
        QTest::mouseClick(form->cancelbtn, Qt::LeftButton);
        VO_TRY_VERIFY_WITH_TIMEOUT(!form || !form->isVisible(), 10000);

        // Opened again, the form reads the set-up back from the hub: the unit's
        // own entry shows what the unit reported (it has not reported since),
        // "Last Setup Sent" what was sent.
        QPointer<Tassetsetupform> again = opensetup(t);
        ASSERT_TRUE(again);
        auto* readback = again->findChild<QSpinBox*>(QStringLiteral("velmorap1f7"));
        ASSERT_TRUE(readback);
        VO_TRY_COMPARE(readback->value(), reported);
        const tstepdone sent = choosemenu({QStringLiteral("Last Setup Sent")});
        // The button's arrow drops its list of set-ups.
        QToolButton* profiles = again->profileselectbtn;
        QTest::mouseClick(profiles, Qt::LeftButton, {}, QPoint(profiles->width() - 4, profiles->height() / 2));
        VO_TRY_VERIFY(*sent);
        VO_TRY_COMPARE(plain(profiles->text()), QStringLiteral("Last Setup Sent"));
        VO_TRY_COMPARE(readback->value(), changed);
        QTest::mouseClick(again->cancelbtn, Qt::LeftButton);
    });
}

} // namespace
} // namespace roads
