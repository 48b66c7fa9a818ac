#pragma once
// The commands of a stored-video picker that open a dialog, given with the
// operator's clicks while the picker's host closes the pop-up holding it: the
// container closes while the dialog is open and the deletes that defers run
// in the dialog's own event loop, as they do in the program when the dialog
// takes the focus; then the operator answers the dialog. The picker must
// outlive its command and be freed after it.

#include "data/globals.h"
#include "foundation/addeditfrm.h"
#include "foundation/flyingcontainer.h"
#include "support/qtwait.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/videopickfrme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace pickerdialogs {

// The comment dialog as the data module opens it (the comment is edited locally).
struct tcommentopener : aaddeditopener
{
    Taddeditform* openserveraddedit(const zqaddeditsetup& s) override
    {
        Taddeditform* form = openaddedit(s.owner, s.mode, QString(), s.okfunction, s.validatefunction, {});
        form->frequestID = s.requestid;
        form->setWindowTitle(s.caption);
        form->fclosetime = 1;
        return form;
    }
};

// The picker's operations recorded; its questions asked in the message box
// the data module asks them in; every right granted.
inline void recordcommands(Tvideopickframe* pick, QStringList& calls)
{
    astoredvideocommands& c = pick->commands;
    c.addchannels = [&calls](std::uint32_t d, std::uint32_t r, std::uint8_t m) {
        calls << QStringLiteral("addchannels %1 %2 %3").arg(d).arg(r).arg(m);
    };
    const auto channel = [&calls](const char* what) {
        return [&calls, what](std::uint32_t d, std::uint32_t r, bool full) {
            calls << QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(what)).arg(d).arg(r).arg(full);
            return true;
        };
    };
    c.rerequest = channel("rerequest");
    c.resume = channel("resume");
    c.remove = channel("remove");
    c.commentchange = [&calls](std::uint32_t d, std::uint32_t r, const QString& comment) {
        calls << QStringLiteral("comment %1 %2 %3").arg(d).arg(r).arg(comment);
        return true;
    };
    c.post = [&calls](const void*, int msgid, const QString&) { calls << QStringLiteral("post %1").arg(msgid); };
    c.askyesno = [](const QString& text) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text, QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    c.mayadmin = [] { return true; };
    pick->videoinfopanel->fmayadmin = [] { return true; };
}

// Clicks one item of a pop-up menu that the click before opened.
inline void clickmenu(QMenu* menu, QAction* item)
{
    VO_TRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

inline void videomenu(Tstoredvideodisplayframe* panel, QAction* item)
{
    QTest::mouseClick(panel->menubtn, Qt::LeftButton);
    clickmenu(panel->videomenu, item);
}

inline void channelmenu(Tstoredvideodisplayframe* panel, QAction* item)
{
    QTableWidget* grid = panel->channelgrid;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 0)).center());
    clickmenu(panel->channelmenu, item);
}

struct tcommand
{
    const char* name;
    std::function<void(Tstoredvideodisplayframe*)> start;
    std::function<void(QWidget* dialog)> answer;
    QStringList calls;
};

inline void yes(QWidget* dialog)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
}

// The commands of a picker showing request 1 of device 7, whose first channel
// has download reference 11.
inline std::vector<tcommand> commands()
{
    using P = Tstoredvideodisplayframe;
    return {
        {"Add Channels", [](P* p) { videomenu(p, p->AddChannels1); },
         [](QWidget* d) {
             auto* form = dynamic_cast<Tvideochannelselectform*>(d);
             ASSERT_NE(form, nullptr);
             QTest::mouseClick(form->av[2], Qt::LeftButton);
             QPushButton* ok = nullptr;
             for (QPushButton* b : form->findChildren<QPushButton*>())
                 if (b->text() == QLatin1String("Ok"))
                     ok = b;
             ASSERT_NE(ok, nullptr);
             QTest::mouseClick(ok, Qt::LeftButton);
         },
         {"addchannels 7 1 4"}},
        {"Modify Comment", [](P* p) { videomenu(p, p->ModifyCommentMenuAction); },
         [](QWidget* d) {
             auto* form = dynamic_cast<Taddeditform*>(d);
             ASSERT_NE(form, nullptr);
             auto* edit = qobject_cast<QLineEdit*>(form->editorof(0));
             ASSERT_NE(edit, nullptr);
             edit->selectAll();
             QTest::keyClicks(edit, QStringLiteral("Seen twice"));
             QTest::mouseClick(form->okbtn, Qt::LeftButton);
         },
         {"comment 7 1 Seen twice", QStringLiteral("post %1").arg(int(snmidstoredvideoupdate))}},
        {"Delete request", [](P* p) { videomenu(p, p->DeleteVideoMenuAction); }, yes, {"remove 7 1 1"}},
        {"Reset", [](P* p) { channelmenu(p, p->ReRequest1); }, yes, {"rerequest 7 11 0"}},
        {"Resume", [](P* p) { channelmenu(p, p->Resume1); }, yes, {"resume 7 11 0"}},
        {"Delete channel", [](P* p) { channelmenu(p, p->Delete1); }, yes, {"remove 7 11 0"}},
    };
}

// Runs one command on the picker that the container holds: the container is
// closed while the command's dialog is open, the dialog then answered.
inline void runclosingcontainer(tflyingcontainer* container, const tcommand& command)
{
    QPointer<Tvideopickframe> pick = dynamic_cast<Tvideopickframe*>(container->control());
    ASSERT_FALSE(pick.isNull()) << command.name;
    QStringList calls;
    recordcommands(pick, calls);
    bool seen = false, alive = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || seen)
            return;
        seen = true;
        poll.stop();
        container->closecontainer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        alive = !pick.isNull();
        command.answer(dialog);
    });
    poll.start();
    command.start(pick->videoinfopanel);
    VO_TRY_VERIFY(seen);
    EXPECT_TRUE(alive) << command.name << ": the picker is kept while its dialog runs";
    EXPECT_EQ(calls, command.calls) << command.name;
    EXPECT_FALSE(container->isVisible()) << command.name;
    VO_TRY_VERIFY(pick.isNull());
}

} // namespace pickerdialogs
