/*
 * Checks small notification windows: where they are placed, how they close and that their close
 * procedure runs. The fixture registers a plain main window as host, because opennotifypanel
 * places its popup relative to that window. showmsgwindow can open popups freely, whereas
 * opennotifypanel allows one at a time, reachable through notifypanel.
 */
#include "support/qtwait.h"
#include "foundation/mainformhost.h"
#include "foundation/notifypanelfrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {
// The main window the shell would register: a plain window.
class plainhost : public amainformhost
{
public:
    QWidget window;
    QWidget* mainwindow() override { return &window; }
    // This height enters the position expected in the corner test.
    int statusbarheight() override { return 22; }
    void addsystemmessage(const QString&) override {}
};

class NotifyPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.window.setGeometry(100, 100, 500, 400);
        host.window.show();
        setmainformhost(&host);
    }
    void TearDown() override
    {
        // Popups are top-level windows and are not owned by the fixture, so one left open would be
        // counted by popups() in a later test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<Tnotifypanelform*>(w))
                delete p;
        // The host is a member of the fixture and dies with it, so the global pointer must be
        // cleared first.
        setmainformhost(nullptr);
    }
    static QList<Tnotifypanelform*> popups()
    {
        QList<Tnotifypanelform*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible())
                out << p;
        return out;
    }
    plainhost host;
};
} // namespace

TEST_F(NotifyPanel, PopupOverControlAtScreenEdgeStaysFivePixelsInside)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget control;
    control.setGeometry(work.right() - 30, work.bottom() - 30, 20, 20);
    control.show();
    showmsgwindow(&control, nctinfo, QStringLiteral("Saved"), {});
    const auto shown = popups();
    ASSERT_EQ(shown.size(), 1);
    const QRect r = shown.first()->geometry();
    // Left plus width is used because QRect::right() is one less than the true edge.
    EXPECT_EQ(r.left() + r.width(), work.left() + work.width() - 5);
    EXPECT_EQ(r.top() + r.height(), work.top() + work.height() - 5);
    EXPECT_EQ(shown.first()->htmltext(), QStringLiteral("<P align=\"center\"><IND x=\"25\"/>Saved</P>"));
    EXPECT_EQ(shown.first()->size(), QSize(142, 87));
}

TEST_F(NotifyPanel, ClosesAfterItsTimeOrOnClickAndCallsCloseProcedure)
{
    int closed = 0;
    showmsgwindow(nullptr, ncterror, QStringLiteral("a"), [&](Tnotifypanelform*) { ++closed; });
    ASSERT_EQ(popups().size(), 1);
    QPointer<Tnotifypanelform> popup = popups().first();
    QTest::mouseClick(popup, Qt::LeftButton);
    // The guarded pointer turns null only when the popup is deleted, so this waits for more than
    // hiding.
    VO_TRY_VERIFY(popup.isNull());
    EXPECT_EQ(closed, 1);

    showmsgwindow(nullptr, nctinfo, QStringLiteral("b"), [&](Tnotifypanelform*) { ++closed; });
    popup = popups().first();
    popup->setclosetime(20); // restart with a short life
    popup->showpopup();
    VO_TRY_VERIFY(popup.isNull());
    EXPECT_EQ(closed, 2);
}

TEST_F(NotifyPanel, OneNotificationPopupAtTheMainWindowsCorner)
{
    bool reopened = false;
    ASSERT_TRUE(opennotifypanel(nctmail, QStringLiteral("first"), [&](Tnotifypanelform*) {
        // the close procedure can open the next one
        reopened = opennotifypanel(nctinfo, QStringLiteral("next"), {});
    }));
    Tnotifypanelform* panel = notifypanel();
    ASSERT_NE(panel, nullptr);
    const QRect frame = host.window.frameGeometry();
    // The popup of 142 by 87 stays 20 pixels from the right edge of the frame, and 10 above the
    // status bar's 22.
    EXPECT_EQ(panel->pos(), QPoint(frame.left() + frame.width() - 142 - 20,
                                   frame.top() + frame.height() - 22 - 87 - 10));
    EXPECT_FALSE(opennotifypanel(nctinfo, QStringLiteral("second"), {}));
    EXPECT_EQ(notifypanel(), panel);
    QPointer<Tnotifypanelform> guard = panel;
    panel->closepopup();
    VO_TRY_VERIFY(guard.isNull());
    // The old popup must no longer count as open when its close procedure runs, or this inner call
    // would be refused like the second one above.
    EXPECT_TRUE(reopened);
    ASSERT_NE(notifypanel(), nullptr);
    EXPECT_TRUE(notifypanel()->htmltext().contains(QStringLiteral("next")));
}
