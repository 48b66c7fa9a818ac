// Stored video as an operator asks for it: the organisation's catalogue, a
// request for the last minute of a vehicle's channel, its progress up to the
// play button, the video played, then channels added and the comment changed
// from the request's picker.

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
namespace {

// One request is carried through the whole road, so the steps depend on their order: the channel
// is added to the request that was just played, and the comment edit looks for the text the
// request was made with. A step that fails an ASSERT ends the lambda, and the later ones do not
// run.
TEST_F(troad, StoredVideoCatalogOrganisationRequestOfAMinutePlayedChannelsAddedCommentModified)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);

        tstoredminute minute;
        // A fatal failure inside the helper returns only from the helper. The wrapper ends the
        // road here too, before the fields of minute are read unfilled.
        ASSERT_NO_FATAL_FAILURE(requeststoredminute(t, QStringLiteral("Road six"), minute));
        Tvideoliveframe* view = minute.view;
        QTreeView* tree = minute.tree;
        const QString comment = minute.comment;
        const auto picker = minute.picker;
        // A QPointer turns null when its frame is destroyed, so a frame replaced during the road
        // is noticed instead of being used after its end.
        QPointer<Tstoredvideodisplayframe> shown = minute.shown;
        QToolButton* play = minute.play;

        // Played: the stored minute moves in a video panel of its own.
        const QList<Tvideoframe*> before = view->videos();
        click(play);
        Tvideoframe* stored = nullptr;
        // The stored panel is told apart by its absence from the list taken before the click; a
        // live panel already open would otherwise be found as well.
        VO_TRY_VERIFY_WITH_TIMEOUT(
            (stored = findanywhere<Tvideoframe>([&](Tvideoframe* v) { return !before.contains(v); })) != nullptr, 20000);
        VO_TRY_VERIFY_WITH_TIMEOUT(stored->Playing(), 20000);
        {
            std::string why;
            EXPECT_TRUE(picturemoves(stored, &why)) << "the stored video: " << why;
        }

        // "Add Channels": the request's channel is taken, channel 3 chosen and
        // sent; the request then downloads two channels.
        shown = picker();
        ASSERT_TRUE(shown);
        bool addseen = false;
        // Armed before the menu is opened: the form's answer and the menu's choice must both be
        // waiting when the click on the menu button sets them off.
        const tstepdone added = whenshown([] { return shownwindow<Tvideochannelselectform>(); },
                                          [&](QWidget* w) {
                                              addseen = true;
                                              auto* form = static_cast<Tvideochannelselectform*>(w);
                                              // The tag counts channels from 1 while av counts
                                              // from 0, so av[2] is the button of channel 3.
                                              // Channel 2, already in the request, reads 99;
                                              // channel 3 reads 1 once clicked.
                                              EXPECT_EQ(form->channeltag(2), 99);
                                              click(form->av[2]);
                                              EXPECT_EQ(form->channeltag(3), 1);
                                              click(button(form, QStringLiteral("Ok")));
                                          });
        const tstepdone addchosen = choosemenu({QStringLiteral("Add Channels")});
        click(shown->menubtn);
        VO_TRY_VERIFY(*addchosen);
        VO_TRY_VERIFY_WITH_TIMEOUT(*added, 10000);
        ASSERT_TRUE(addseen);
        VO_TRY_VERIFY_WITH_TIMEOUT(!shownwindow<Tvideochannelselectform>(), 10000);
        // The picker is looked up afresh on each try, and the null check comes before the grid is
        // read. Two rows are the first channel and the added one.
        VO_TRY_VERIFY_WITH_TIMEOUT((shown = picker()) && shown->channelgrid->rowCount() == 2, 20000);

        // "Modify Comment": typed over and sent; the request shows the new one.
        const QString newcomment = QStringLiteral("Road six seen");
        const tstepdone edited = whenshown(
            [] { return shownwindow<QDialog>(QStringLiteral("Video Comment Edit")); },
            [&](QWidget* form) {
                QLineEdit* line = nullptr;
                // The form may hold several line edits; the visible one with the old comment is
                // the one to change, which also proves that the form opened with the request's
                // current text.
                for (QLineEdit* l : form->findChildren<QLineEdit*>())
                    if (l->isVisible() && l->text() == comment)
                        line = l;
                if (!line) {
                    ADD_FAILURE() << "the comment edit does not hold the request's comment";
                    // Closed before returning, so the form does not stay open over the rest of the
                    // road.
                    form->close();
                    return;
                }
                line->setFocus();
                line->selectAll();
                QTest::keyClick(line, Qt::Key_Delete);
                QTest::keyClicks(line, newcomment);
                click(button(form, QStringLiteral("OK")));
            });
        const tstepdone modifychosen = choosemenu({QStringLiteral("Modify Comment")});
        click(shown->menubtn);
        VO_TRY_VERIFY(*modifychosen);
        VO_TRY_VERIFY_WITH_TIMEOUT(*edited, 10000);
        VO_TRY_VERIFY_WITH_TIMEOUT(!shownwindow<QDialog>(QStringLiteral("Video Comment Edit")), 10000);
        // The new text is searched for, not the old: "Road six seen" begins with "Road six", so
        // the old comment would be found before and after the change.
        VO_TRY_VERIFY_WITH_TIMEOUT((shown = picker()) && shown->videocomment->text().contains(newcomment), 20000);

        // The program lives on: the catalogue answers with the new comment.
        ASSERT_TRUE(mainform && mainform->isVisible());
        VO_TRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Found again on each try, because an index kept from an earlier try may no longer
                // be valid once the tree's model changes.
                const QModelIndex v = treerow(tree, {}, QStringLiteral("Demo Vehicle 02"));
                if (!v.isValid())
                    return false;
                // The tree is walked in three levels: vehicle, day, request. A request's row may
                // carry other text ahead of its comment, hence the match on its end.
                for (int d = 0; d < tree->model()->rowCount(v); ++d) {
                    const QModelIndex day = tree->model()->index(d, 0, v);
                    for (int r = 0; r < tree->model()->rowCount(day); ++r)
                        if (tree->model()->index(r, 0, day).data().toString().endsWith(newcomment))
                            return true;
                }
                return false;
            }(),
            20000);
        EXPECT_TRUE(faultlog().isEmpty()) << faultlog().toStdString();
    });
}

} // namespace
} // namespace roads
