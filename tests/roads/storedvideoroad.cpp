// The stored-video roads' common way to a stored minute.

#include "storedvideoroad.h"

#include "assets/assetdisplayfrme.h"
#include "foundation/dateselectfrm.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/videolistfrme.h"
#include "video/recorded/videopickfrme.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videolivefrme.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QComboBox>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>

namespace roads {

// The row under parent of the list's tree whose text starts with text.
QModelIndex treerow(QTreeView* tree, const QModelIndex& parent, const QString& text)
{
    // Reads column 0 of the direct children only, and the first match wins. With no match the
    // caller gets an invalid index and must test it, because an invalid index used as a parent
    // means the tree's root.
    QAbstractItemModel* m = tree->model();
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        if (i.data().toString().startsWith(text))
            return i;
    }
    return {};
}

namespace {

// The row opened as the operator opens it: selected by a click, then its
// branch opened with the right arrow key.
void openrow(QTreeView* tree, const QModelIndex& i)
{
    // The scroll comes first: a row outside the viewport has no place there to click. visualRect
    // is in viewport coordinates, so the click goes to the viewport, while the key goes to the
    // tree and acts on the row the click made current.
    tree->scrollTo(i);
    click(tree->viewport(), tree->visualRect(i).center());
    QTest::keyClick(tree, Qt::Key_Right);
}

QStringList rowtexts(QTreeView* tree, const QModelIndex& parent)
{
    QStringList out;
    for (int r = 0; r < tree->model()->rowCount(parent); ++r)
        out << tree->model()->index(r, 0, parent).data().toString();
    return out;
}

} // namespace

// out is filled step by step and a failed assertion returns early, so a caller must check for a
// fatal failure before it uses the later fields.
void requeststoredminute(Tassetdisplayframe* t, const QString& comment, tstoredminute& out)
{
    // The comment is the request's key: findrequest takes a row that ends with it, the picker one
    // that contains it. It must differ from other requests' comments and not be empty, since an
    // empty text matches every row.
    out.comment = comment;
    // The catalogue's drop-down > "Organisation Videos".
    QToolButton* drop = mainform->storedvideomenubtn;
    ASSERT_TRUE(drop && drop->isVisible());
    ASSERT_TRUE(mainform->storedvideoimage && mainform->storedvideoimage->isVisible());
    EXPECT_EQ(mainform->storedvideoimage->text(), QStringLiteral("Stored Video Catalog"));
    // The choice is set up before the click that brings up the menu, and its flag is read only
    // afterwards.
    const tstepdone chosen = choosemenu({QStringLiteral("Organisation Videos")});
    click(drop);
    VO_TRY_VERIFY(*chosen);
    Tvideolistframe* list = nullptr;
    VO_TRY_VERIFY_WITH_TIMEOUT((list = findanywhere<Tvideolistframe>()) != nullptr, 20000);
    VO_TRY_VERIFY_WITH_TIMEOUT(list->model->rowCount() > 0, 20000);
    QTreeView* tree = out.tree = list->vtree;

    // The last minute of channel 2, asked for from its live picture's
    // video menu.
    const tstepdone live = choosemenu({QStringLiteral("Live Video Tracking")});
    rightclick(t->assetname);
    VO_TRY_VERIFY(*live);
    // A reference into out, so the assignment inside the wait below fills the caller's field
    // directly.
    Tvideoliveframe*& view = out.view;
    VO_TRY_VERIFY_WITH_TIMEOUT((view = findanywhere<Tvideoliveframe>()) != nullptr, 10000);
    // All four videos are awaited before channel 2 is looked for, so the search does not run on a
    // list still being filled.
    VO_TRY_COMPARE_WITH_TIMEOUT(view->videos().size(), 4, 10000);
    Tvideoframe* two = nullptr;
    for (Tvideoframe* v : view->videos())
        if (v->Channel() == 2)
            two = v;
    ASSERT_TRUE(two);
    VO_TRY_VERIFY_WITH_TIMEOUT(stillshown(two), 30000);
    bool dialogseen = false;
    // Both the dialog's handler and the menu choice are in place before the click on the menu
    // button, which sets off the whole chain: menu, dialog, request.
    const tstepdone asked = whenshown([] { return shownwindow<Tdateselectform>(QStringLiteral("Download Select")); },
                                      [&](QWidget* w) {
                                          dialogseen = true;
                                          auto* form = static_cast<Tdateselectform*>(w);
                                          // On its round button: the label's
                                          // empty stretch takes no click.
                                          QRadioButton* last = form->vlastradio();
                                          click(last, QPoint(6, last->height() / 2));
                                          EXPECT_TRUE(last->isChecked());
                                          // The period is not typed in: the dialog must already
                                          // offer 1 and "Minutes(s)", and the "1 min" texts
                                          // checked further down rest on that.
                                          EXPECT_EQ(form->vlastvalue()->value(), 1);
                                          EXPECT_EQ(form->vlastunit()->currentText(), QStringLiteral("Minutes(s)"));
                                          EXPECT_TRUE(form->channelbutton(1)->isVisible());
                                          form->commentedit()->setFocus();
                                          QTest::keyClicks(form->commentedit(), comment);
                                          click(form->selectbutton());
                                      });
    const tstepdone requested = choosemenu({QStringLiteral("Request Video Download")});
    click(two->VideoMenuBtn);
    VO_TRY_VERIFY(*requested);
    VO_TRY_VERIFY_WITH_TIMEOUT(*asked, 10000);
    ASSERT_TRUE(dialogseen);

    // The request shows in the catalogue under the vehicle and its latest
    // day. The list is rebuilt as notices come: its rows are found again each
    // time, and a branch the rebuild left closed is opened again.
    QModelIndex request;
    // Each call takes at most one step and returns false after opening a branch, so the next poll
    // reads the model afresh. With everything closed, the first call opens the vehicle, the second
    // its latest day, and the third can find the request.
    const auto findrequest = [&] {
        request = QModelIndex();
        const QModelIndex v = treerow(tree, {}, QStringLiteral("Demo Vehicle 02"));
        if (!v.isValid())
            return false;
        if (!tree->isExpanded(v)) {
            openrow(tree, v);
            return false;
        }
        const int days = tree->model()->rowCount(v);
        // The latest day is the last row: with 3 days, row 2. With none, the index stays invalid
        // and the poll goes on.
        const QModelIndex day = days > 0 ? tree->model()->index(days - 1, 0, v) : QModelIndex();
        if (!day.isValid())
            return false;
        if (!tree->isExpanded(day)) {
            openrow(tree, day);
            return false;
        }
        for (int r = 0; r < tree->model()->rowCount(day); ++r) {
            const QModelIndex i = tree->model()->index(r, 0, day);
            if (i.data().toString().endsWith(comment))
                request = i;
        }
        return request.isValid();
    };
    (void)QTest::qWaitFor(findrequest, 30000);
    // Called once more instead of using the wait's result, so that request is an index found just
    // now and not one from before a rebuild.
    if (!findrequest()) {
        const QModelIndex v = treerow(tree, {}, QStringLiteral("Demo Vehicle 02"));
        const int days = v.isValid() ? tree->model()->rowCount(v) : 0;
        // Lists the latest day's rows, or the top-level rows when the vehicle is absent or has no
        // days.
        FAIL() << "no request of the comment among "
               << (days > 0 ? rowtexts(tree, tree->model()->index(days - 1, 0, v)) : rowtexts(tree, {}))
                      .join(" | ")
                      .toStdString();
    }
    EXPECT_TRUE(request.data().toString().contains(QStringLiteral("[1 min"))) << request.data().toString().toStdString();

    // Its picker, opened by a double click on the request's row (again
    // when a dialog of its menu took its pop-up away).
    out.picker = [tree, comment]() -> Tstoredvideodisplayframe* {
        // The caller can run this long after the function has returned, so it holds copies of the
        // tree pointer and the comment; the tree itself must still exist. A picker already open is
        // returned as it is.
        if (Tvideopickframe* open = findanywhere<Tvideopickframe>())
            return open->videoinfopanel;
        QModelIndex row;
        const QModelIndex v = treerow(tree, {}, QStringLiteral("Demo Vehicle 02"));
        // Searches every day, not just the latest, so a day added since the request does not hide
        // it. The validity test matters: rowCount of an invalid index would count the top-level
        // rows.
        for (int d = 0; v.isValid() && d < tree->model()->rowCount(v); ++d) {
            const QModelIndex day = tree->model()->index(d, 0, v);
            for (int r = 0; r < tree->model()->rowCount(day); ++r)
                if (const QModelIndex i = tree->model()->index(r, 0, day);
                    i.data().toString().contains(comment))
                    row = i;
        }
        if (!row.isValid()) {
            // FAIL would not compile here, as it returns without a value; the failure is recorded
            // and the caller gets null.
            ADD_FAILURE() << "the request's row is gone";
            return nullptr;
        }
        tree->scrollTo(row);
        presseddoubleclick(tree->viewport(), tree->visualRect(row).center());
        Tvideopickframe* pick = nullptr;
        if (!QTest::qWaitFor([&] { return (pick = findanywhere<Tvideopickframe>()) != nullptr; }, vo_waitlimit(10000))) {
            ADD_FAILURE() << "the request's picker did not open";
            return nullptr;
        }
        return pick->videoinfopanel;
    };
    out.shown = out.picker();
    // The QPointer turns null if the picker is destroyed, which the wait below relies on.
    QPointer<Tstoredvideodisplayframe>& shown = out.shown;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->assetname->text(), QStringLiteral("Demo Vehicle 02"));
    EXPECT_TRUE(shown->videocomment->text().contains(comment)) << shown->videocomment->text().toStdString();
    EXPECT_EQ(shown->duration->text(), QStringLiteral("1 min"));
    QTableWidget* channels = shown->channelgrid;
    ASSERT_EQ(channels->rowCount(), 1);

    // Its progress goes on to the play button.
    QToolButton*& play = out.play;
    QStringList& progress = out.progress;
    VO_TRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Ends the wait at once when the picker is gone, before channels, which goes with it,
            // is touched; the assertion after the wait then reports it.
            if (!shown)
                return true;
            // A text is kept only when it differs from the last one: "10%", "10%", "20%" leaves
            // two entries.
            if (const QTableWidgetItem* item = channels->item(0, 1); item && !item->text().isEmpty()
                && (progress.isEmpty() || progress.last() != item->text()))
                progress << item->text();
            // Read anew at each poll; while the cell holds no tool button the cast gives null and
            // the wait goes on.
            play = qobject_cast<QToolButton*>(channels->cellWidget(0, 1));
            return play && play->isVisible();
        }(),
        60000);
    ASSERT_TRUE(shown) << "the picker closed while its request downloaded";
    ASSERT_TRUE(play);
    EXPECT_EQ(play->text(), QStringLiteral("\u25B6"));
    EXPECT_FALSE(progress.isEmpty()) << "no progress was shown before the play button";
    for (const QString& p : progress)
        EXPECT_TRUE(p.endsWith(QLatin1Char('%')) || p == QLatin1String("Process")) << p.toStdString();
    EXPECT_TRUE(shown->fplaybutton->isEnabled());
}

} // namespace roads
