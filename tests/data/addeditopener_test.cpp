/*
 * Runs the data module against a fake hub, covering a dialog's save with the SQL that comes back,
 * the placing of dialogs, and popups above other windows. SetUp directs all paths to a temporary
 * folder and logs an engine on; each test then calls makemodule, since the dialog opener works
 * only while the module exists. Saves, errors and popups are observed from outside, partly after
 * waiting, because they come about through messages and events.
 */
#include "support/qtwait.h"
#include "data/addeditopener.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/systemnotify.h"
#include "foundation/addeditfrm.h"
#include "foundation/notifypanelfrm.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"
#include "support/hubsession.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <mutex>
#include <stdexcept>

namespace {

// The data module of a log-on to the fake hub, made as the main window makes
// it: its creation registers the add/edit opener and the widget hooks.
class DataModuleHooks : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<Tdatasystem> ds;
    // the notification bus, when a test makes one
    std::unique_ptr<asystemnotifyobject> bus;
    asystemnotifyobject* oldbus = nullptr;
    // Held wherever saves and errors are written or read.
    std::mutex lock;
    QStringList errors;
    QStringList saves;
    std::function<QStringList(const QString& rid, quint16 rno)> answer;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        hub.setRequestAnswerer([this](const FakeHub::Received& r) {
            const QString mdata = FakeHub::requestField(r, "mdata");
            std::function<QStringList(const QString&, quint16)> a;
            {
                std::lock_guard g(lock);
                saves << mdata;
                // The answer is copied under the lock and called after its release, so it may take
                // its time or use the lock itself.
                a = answer;
            }
            // Without an answer set, the request gets an empty list of replies.
            return a ? a(FakeHub::requestField(r, "rid"), quint16(FakeHub::requestField(r, "rno").toUInt()))
                     : QStringList{};
        });
        ASSERT_TRUE(logontofakehub(*engine, hub));
    }
    void TearDown() override
    {
        // The module goes first, as it holds plain pointers to the engine and may use the bus. The
        // old bus is put back before the test's own is freed, so the global pointer does not
        // dangle.
        ds.reset();
        if (bus) {
            SystemNotifyEngine = oldbus;
            bus.reset();
        }
        engine.reset();
        setfaultclock({});
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    void makemodule()
    {
        ds = std::make_unique<Tdatasystem>();
        ds->fdatafolder = dir.filePath(QStringLiteral("data"));
        ds->ferrorproc = [this](const QString& t, const std::exception*) {
            std::lock_guard g(lock);
            errors << t;
        };
        ds->opensystemdatabase();
        // A failed ASSERT leaves only this method, not the test that called it.
        ASSERT_TRUE(ds->systemdb->connected());
        // the engine of the log-on, as the main window sets it
        ds->fcommsengine = engine.get();
    }
    int rows(const QString& table)
    {
        vo::db::Query q(ds->systemdb);
        q.setSQL(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        q.open();
        return q.field(0)->asInteger();
    }
    bool logged(const QString& part)
    {
        std::lock_guard g(lock);
        for (const QString& e : errors)
            if (e.contains(part))
                return true;
        return false;
    }
};

} // namespace

TEST_F(DataModuleHooks, ServerDialogSendsItsSaveAndRunsServerSqlGuarded)
{
    makemodule();
    // Created under the prefixed name, while the hub's statements speak only of notes; the AE1
    // given to the dialog has to join the two.
    ds->systemdb->execute(QStringLiteral("CREATE TABLE AE1_notes (id INTEGER)"));
    const QString evil = dir.filePath(QStringLiteral("evil.db"));
    answer = [evil](const QString& rid, quint16 rno) {
        // The two elements with SQL carry the number 0, and the last one returns the request's own
        // rno. The refused ATTACH comes first, so the INSERT must still run after it.
        return QStringList{
            FakeHub::dataElement(rid, 0, "03",
                                 "<TABLE>notes</TABLE><SQL>ATTACH DATABASE '" + evil + "' AS evil</SQL>"),
            FakeHub::dataElement(rid, 0, "03", "<TABLE>notes</TABLE><SQL>INSERT INTO notes (id) VALUES (42)</SQL>"),
            FakeHub::dataElement(rid, rno, "04", QString())};
    };

    QPointer<Taddeditform> form = createaddeditform(nullptr, efuncadd, QStringLiteral("NOTES"), QStringLiteral("Note"),
                                                    {}, {}, QStringLiteral("AE1"), TPoint{}, false, TPoint{});
    ASSERT_NE(form, nullptr);
    form->fmanualclose = true;
    form->fclosetime = 1;
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Note"));
    EXPECT_FALSE(form->flocaladdedit);
    form->addeditobject(QStringLiteral("Text"), QString(), QString(), QString(), QStringLiteral("Text"), QString(), 0,
                        buildspinrecord(), etsimple);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    auto* text = qobject_cast<QLineEdit*>(form->editorof(0));
    ASSERT_NE(text, nullptr);
    QTest::keyClicks(text, QStringLiteral("hello"));
    QTest::mouseClick(form->okbtn, Qt::LeftButton);

    // the confirmation closes the dialog with OK
    VO_TRY_VERIFY(!form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    {
        std::lock_guard g(lock);
        ASSERT_EQ(saves.size(), 1);
        EXPECT_TRUE(saves[0].startsWith(QStringLiteral("02<DATAID>NOTES</DATAID>"))) << saves[0].toStdString();
        EXPECT_TRUE(saves[0].contains(QStringLiteral("<FI_1-2>hello</FI_1-2>")));
    }
    // the plain statement ran on the caller's prefixed table, the ATTACH was refused
    VO_TRY_COMPARE(rows(QStringLiteral("AE1_notes")), 1);
    VO_TRY_VERIFY(logged(QStringLiteral("Tdatasystem.execthreadsqlcmd Execute SQL [ATTACH")));
    EXPECT_FALSE(QFile::exists(evil));
    // The guarded pointer is null if the dialog has already deleted itself, and deleting null does
    // nothing.
    delete form.data();
}

TEST_F(DataModuleHooks, OpenerPlacesTheDialogAndGoesWithItsModule)
{
    makemodule();
    // Kept as a lambda so that the identical call can be made with the module and again without
    // it, where it has to return null.
    const auto open = [] {
        return createaddeditform(nullptr, efuncedit, QStringLiteral("X"), QStringLiteral("C"), {}, {}, QString(),
                                 TPoint{5, 6}, true, TPoint{1, 2});
    };
    Taddeditform* form = open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ffunctiontype, efuncedit);
    EXPECT_TRUE(form->fclickposactive);
    EXPECT_EQ(form->fclickpos, QPoint(5, 6));
    EXPECT_EQ(form->fposdiff, QPoint(1, 2));
    EXPECT_NE(form->fcommsengine, nullptr);
    delete form;
    ds.reset();
    EXPECT_EQ(open(), nullptr);
}

TEST_F(DataModuleHooks, PopupFollowsTheFloatingPanelItSitsOn)
{
    bus = std::make_unique<asystemnotifyobject>();
    // Saved so that TearDown can put it back; it does so only when bus is set.
    oldbus = SystemNotifyEngine;
    SystemNotifyEngine = bus.get();
    makemodule();

    adockpanel panel;
    auto* control = new QLabel(QStringLiteral("asset"));
    panel.setWidget(control);
    panel.setFloating(true);
    panel.setGeometry(150, 120, 320, 220);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    showmsgwindow(control, nctinfo, QStringLiteral("moved"), {});
    QPointer<Tnotifypanelform> popup;
    // showmsgwindow is not used for a return value here, so the popup is looked up among the
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w))
            popup = p;
    ASSERT_NE(popup, nullptr);
    // the test decides when the popup goes
    for (QTimer* t : popup->findChildren<QTimer*>())
        t->stop();
    // Worked out anew at each call from the control's screen position. With a control 320 wide and
    // a popup 200 wide, the left edge lies (320 - 200) / 2 = 60 to the right of the control's.
    const auto centred = [&] {
        const QPoint origin = control->mapToGlobal(QPoint(0, 0));
        return QPoint(origin.x() + (control->width() - popup->width()) / 2,
                      origin.y() + (control->height() - popup->height()) / 2);
    };
    EXPECT_EQ(popup->pos(), centred());

    const QPoint before = popup->pos();
    panel.move(panel.x() + 40, panel.y() + 30);
    // The popup follows through events, so its move is waited for before the exact position is
    // compared.
    VO_TRY_VERIFY(popup->pos() != before);
    EXPECT_EQ(popup->pos(), centred());

    delete popup.data();
}

TEST_F(DataModuleHooks, ThrowingCloseProcedureOfAPopupEndsInTheDaysFaultFile)
{
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 0));
    // A fixed time makes the name of the day's fault file predictable; TearDown clears the clock
    // again.
    setfaultclock([now] { return now; });
    makemodule();
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    // The close procedure throws on purpose. The exception must neither escape into the event loop
    // nor keep the popup from being destroyed.
    showmsgwindow(&owner, ncterror, QStringLiteral("bye"),
                  [](Tnotifypanelform*) { throw std::runtime_error("close procedure failed"); });
    QPointer<Tnotifypanelform> popup;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w))
            popup = p;
    ASSERT_NE(popup, nullptr);
    popup->closepopup();
    VO_TRY_VERIFY(popup.isNull());
    // The name is built from the same date as the fixed clock, so the test reads the very file the
    // fault was written to.
    QFile file(faultfilename(now.date()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Replaceme : close procedure failed"));
}
