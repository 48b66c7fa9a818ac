// Site administration as the system supervisor and the organisation's administrator.

#include "roadworld.h"

#include "admin/siteadminfrme.h"
#include "admin/userconnectfrm.h"
#include "comms/commsobject_engine.h"
#include "foundation/Calendarselectfrme.h"
#include "foundation/addeditfrm.h"
#include "shell/logonfrm.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

namespace roads {
namespace {

// Opens the tree's nodes along path as the operator does: a click on each,
// then the right arrow key, waiting for the node's children to arrive.
QModelIndex opennode(QTreeView* tree, const QStringList& path)
{
    QModelIndex parent;
    for (const QString& name : path) {
        QModelIndex found;
        const bool there = QTest::qWaitFor(
            [&] {
                for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
                    const QModelIndex i = tree->model()->index(r, 0, parent);
                    if (i.data().toString() == name) {
                        found = i;
                        return true;
                    }
                }
                return false;
            },
            vo_waitlimit(10000));
        if (!there) {
            ADD_FAILURE() << "no node " << name.toStdString();
            return {};
        }
        tree->scrollTo(found);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(found).center());
        if (name != path.last() && !tree->isExpanded(found))
            QTest::keyClick(tree->viewport(), Qt::Key_Right);
        parent = found;
    }
    return parent;
}

// The field editor of an add/edit form's row with that caption.
QWidget* field(QWidget* form, const QString& caption)
{
    auto* t = form->findChild<QTreeWidget*>();
    if (!t)
        return nullptr;
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        if (t->topLevelItem(i)->text(0) == caption)
            return t->itemWidget(t->topLevelItem(i), 1);
    return nullptr;
}

QLineEdit* lineof(QWidget* editor)
{
    if (auto* l = qobject_cast<QLineEdit*>(editor))
        return l;
    return editor ? editor->findChild<QLineEdit*>() : nullptr;
}

// Types text over what a field holds.
void typeinto(QWidget* form, const QString& caption, const QString& text)
{
    QLineEdit* l = lineof(field(form, caption));
    ASSERT_TRUE(l) << caption.toStdString();
    l->setFocus();
    l->selectAll();
    QTest::keyClick(l, Qt::Key_Delete);
    QTest::keyClicks(l, text);
}

// The site administration panel, shown from its side strip, and its tree.
QTreeView* sitetree()
{
    Tsiteadminframe* admin = nullptr;
    if (!QTest::qWaitFor([&] {
            return mainform && (admin = dynamic_cast<Tsiteadminframe*>(
                                    mainform->findChild<QWidget*>(QStringLiteral("SiteAdminPanel")))) != nullptr;
        }, vo_waitlimit(20000))) {
        ADD_FAILURE() << "no site administration panel";
        return nullptr;
    }
    // The panel waits on the side strip: a click on its button shows it.
    QWidget* strip = nullptr;
    if (!QTest::qWaitFor([&] { return admin->isVisible() || (strip = button(mainform, QStringLiteral("Site Administration"))); }, vo_waitlimit(20000))) {
        ADD_FAILURE() << "the site administration panel is nowhere to be opened";
        return nullptr;
    }
    if (!admin->isVisible())
        click(strip);
    if (!QTest::qWaitFor([&] { return admin->isVisible(); }, vo_waitlimit(5000))) {
        ADD_FAILURE() << "the site administration panel does not show";
        return nullptr;
    }
    return admin->findChild<QTreeView*>(QStringLiteral("vtree"));
}

// Right click on a node, then the menu's item.
void nodemenu(QTreeView* tree, const QModelIndex& node, const QStringList& item)
{
    const tstepdone chosen = choosemenu(item);
    rightclick(tree->viewport(), tree->visualRect(node).center());
    VO_TRY_VERIFY(*chosen);
}

// "Home" > "Log Off", then the log-on dialog answered for user.
void logoffandon(const QString& user, const QString& password, bool* refused = nullptr)
{
    QPointer<Tmainform> old = mainform;
    const tstepdone logon = whenshown([]() -> QWidget* { return shownwindow<Tlogonform>(); },
                                      [user, password, refused](QWidget* w) {
                                          auto* form = static_cast<Tlogonform*>(w);
                                          form->usernamebox->setFocus();
                                          form->usernamebox->lineEdit()->selectAll();
                                          QTest::keyClicks(form->usernamebox->lineEdit(), user);
                                          form->passwordbox->setFocus();
                                          form->passwordbox->selectAll();
                                          QTest::keyClicks(form->passwordbox, password);
                                          QTest::mouseClick(form->logonbtn, Qt::LeftButton);
                                          if (refused) {
                                              // Refused: the dialog stays and says so.
                                              QPointer<Tlogonform> f = form;
                                              *refused = !QTest::qWaitFor([&] { return !f || !f->isVisible(); }, 15000);
                                              if (*refused && f)
                                                  QTest::mouseClick(f->closebtn, Qt::LeftButton);
                                          }
                                      });
    const tstepdone chosen = choosemenu({QStringLiteral("Log Off")});
    QTest::mouseClick(mainform->homebtn, Qt::LeftButton);
    VO_TRY_VERIFY(*chosen);
    VO_TRY_VERIFY_WITH_TIMEOUT(*logon, 30000);
    if (refused && *refused)
        return;
    VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform != old.data() && mainform->profiledatareceived, 30000);
}

const QStringList driverone{"System", "Agents", "Velmora Agents", "Organisations", "Demo Fleet", "Users", "Driver One"};

TEST_F(troad, SupervisorEditsAUserReadBackAfterARestartSelectDayANamesakeLeavesTheSupervisorsLogOn)
{
    runprogram(QStringLiteral("supervisor"), [this] {
        QTreeView* tree = sitetree();
        ASSERT_TRUE(tree);

        // A user of the organisation edited: its e-mail address.
        QModelIndex user = opennode(tree, driverone);
        ASSERT_TRUE(user.isValid());
        const tstepdone edited = whenshown([]() -> QWidget* { return shownwindow<Taddeditform>(QStringLiteral("User Edit")); },
                                           [](QWidget* form) {
                                               typeinto(form, QStringLiteral("Email"), QStringLiteral("driver.one@fleet.test"));
                                               click(button(form, QStringLiteral("OK")));
                                           });
        nodemenu(tree, user, {QStringLiteral("Edit")});
        VO_TRY_VERIFY(*edited);
        VO_TRY_VERIFY_WITH_TIMEOUT(!shownwindow<Taddeditform>(), 10000);

        // The hub restarts; the program finds it again; logged on anew, the
        // edit reads back from the hub.
        stophub();
        starthub();
        ASSERT_TRUE(hub);
        VO_TRY_VERIFY_WITH_TIMEOUT(commsengine && commsengine->CommsActive(), 30000);
        logoffandon(QStringLiteral("supervisor"), settings.supervisorpassword);
        tree = sitetree();
        ASSERT_TRUE(tree);
        user = opennode(tree, driverone);
        ASSERT_TRUE(user.isValid());
        QString email;
        const tstepdone readback = whenshown([]() -> QWidget* { return shownwindow<Taddeditform>(QStringLiteral("User Edit")); },
                                             [&email](QWidget* form) {
                                                 if (QLineEdit* l = lineof(field(form, QStringLiteral("Email"))))
                                                     email = l->text();
                                                 click(button(form, QStringLiteral("Cancel")));
                                             });
        nodemenu(tree, user, {QStringLiteral("Edit")});
        VO_TRY_VERIFY(*readback);
        EXPECT_EQ(email, QStringLiteral("driver.one@fleet.test"));

        // "Connection Times" of the user: "Select Day" shows its calendar.
        nodemenu(tree, user, {QStringLiteral("User"), QStringLiteral("Connection Times")});
        Tuserconnectform* connections = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((connections = shownwindow<Tuserconnectform>(QStringLiteral("User Connections"))) != nullptr, 10000);
        VO_TRY_VERIFY_WITH_TIMEOUT(connections->selectdaybtn->isEnabled(), 10000);
        QTest::mouseClick(connections->selectdaybtn, Qt::LeftButton);
        TCalendarSelectFrame* shown = nullptr;
        VO_TRY_VERIFY((shown = findanywhere<TCalendarSelectFrame>()) != nullptr);
        // The picker goes once a day is chosen.
        QPointer<TCalendarSelectFrame> calendar = shown;
        EXPECT_EQ(calendar->size(), QSize(225, 160));
        EXPECT_TRUE(calendar->selectcalendar()->isVisible());
        // The day before: the calendar closes and the newest day is that one.
        const QString newest = connections->datelabels[0]->text();
        QWidget* days = calendar->selectcalendar()->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_TRUE(days);
        days->setFocus();
        QTest::keyClick(days, Qt::Key_Left);
        QTest::keyClick(days, Qt::Key_Return);
        VO_TRY_VERIFY(!calendar || !calendar->isVisible());
        VO_TRY_VERIFY(connections->datelabels[0]->text() != newest);
        connections->close();

        // A user named "supervisor" added to the organisation: the system
        // supervisor's namesake. (Users are administered from this tree, which
        // the program gives system and agent users only; the organisation's
        // administrator has none, below.)
        const QModelIndex users = opennode(tree, {"System", "Agents", "Velmora Agents", "Organisations", "Demo Fleet", "Users"});
        ASSERT_TRUE(users.isValid());
        const tstepdone added = whenshown([]() -> QWidget* { return shownwindow<Taddeditform>(QStringLiteral("User Add")); },
                                          [](QWidget* form) {
                                              typeinto(form, QStringLiteral("User Name"), QStringLiteral("supervisor"));
                                              typeinto(form, QStringLiteral("Password"), QStringLiteral("taken123"));
                                              click(button(form, QStringLiteral("OK")));
                                          });
        nodemenu(tree, users, {QStringLiteral("New")});
        VO_TRY_VERIFY(*added);
        VO_TRY_VERIFY_WITH_TIMEOUT(!shownwindow<Taddeditform>(), 10000);
        const QModelIndex namesake =
            opennode(tree, {"System", "Agents", "Velmora Agents", "Organisations", "Demo Fleet", "Users", "supervisor"});
        EXPECT_TRUE(namesake.isValid());

        // As "orgadmin": its own log-on works beside the namesake, and its
        // window offers no site administration.
        logoffandon(QStringLiteral("orgadmin"), settings.orgadminpassword);
        ASSERT_TRUE(assetlist());
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform->findChild<QWidget*>(QStringLiteral("VIDEOLISTDOCKPANEL")), 20000);
        // What the finished start-up queued has run.
        QCoreApplication::processEvents();
        EXPECT_FALSE(mainform->findChild<QWidget*>(QStringLiteral("SiteAdminPanel")));
        EXPECT_FALSE(button(mainform, QStringLiteral("Site Administration")));

        // The system supervisor still logs on with its own password, and sees
        // the tree with its namesake in the organisation.
        bool refused = false;
        logoffandon(QStringLiteral("supervisor"), settings.supervisorpassword, &refused);
        ASSERT_FALSE(refused) << "the supervisor's log-on was refused after a namesake was added";
        tree = sitetree();
        ASSERT_TRUE(tree);
        EXPECT_TRUE(opennode(tree, {"System", "Agents", "Velmora Agents", "Organisations", "Demo Fleet", "Users", "supervisor"})
                        .isValid());
    });
}

} // namespace
} // namespace roads
