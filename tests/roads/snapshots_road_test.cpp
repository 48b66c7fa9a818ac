// A trip's snapshot scan: its grid filled by the recorder, the catalogue saved
// and loaded again, and a scan closed while the server still sends.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "history/mapmovementfrm.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "video/recorded/snapshotviewfrme.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QToolButton>

namespace roads {
namespace {

// The file dialog's name given and its accept button clicked; typing would
// open Qt's completer list, which holds the click.
// An open dialog lists its folder's files on a thread of Qt's and, when the
// list comes, may clear a name chosen before it or read it against another
// folder, leaving "Open" off. The whole path goes into the dialog's name box
// (set, not typed: typing opens Qt's completer list, which holds the click),
// again until it holds, then the button is clicked in the same turn.
void choosefile(QWidget* dialog, const QString& path)
{
    auto* d = static_cast<QFileDialog*>(dialog);
    auto* box = d->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    QPushButton* accept = box->button(QDialogButtonBox::Save);
    if (!accept)
        accept = box->button(QDialogButtonBox::Open);
    ASSERT_TRUE(accept);
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    const bool held = QTest::qWaitFor([&] {
        if (accept->isEnabled() && d->selectedFiles() == QStringList{path})
            return true;
        name->setText(path);
        return false;
    }, vo_waitlimit(20000));
    if (!held)
        d->reject(); // not left open: the road fails here, not at its time limit
    ASSERT_TRUE(held) << "the dialog never took " << path.toStdString();
    QTest::mouseClick(accept, Qt::LeftButton);
}

int pictures(const Tsnapshotviewframe* scan)
{
    return scan->imagegrid->model() ? scan->imagegrid->model()->rowCount() : 0;
}

TEST_F(troad, SnapshotScanOfATripFillsItsGridItsCatalogueReloadsAndAScanClosedWhileSendingLeavesTheProgramWhole)
{
    runprogram(QStringLiteral("demo"), [this] {
        // The trip view of vehicle 02's first trip of the day.
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        Tmapmovementframe* movements = nullptr;
        ASSERT_NO_FATAL_FAILURE(opentripview(t, [](Ttripsummarydisplayframe*) { return true; }, movements));
        Tsingletripviewframe* view = movements->tripdisplayframe;

        // "Snapshot Scan": the scan panel of the trip, then its "Scan".
        ASSERT_TRUE(view->snapshotscanbtn->isVisible());
        click(view->snapshotscanbtn);
        Tsnapshotviewframe* scan = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((scan = findanywhere<Tsnapshotviewframe>()) != nullptr, 20000);
        click(scan->scanBtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(scan->scanBtn->text() == QStringLiteral("Stop"), 20000)
            << "the scan shows " << scan->processpanel->text().toStdString();
        // The grid fills until every asked-for picture is in.
        VO_TRY_VERIFY_WITH_TIMEOUT(scan->scanBtn->text() != QStringLiteral("Stop"), 60000)
            << "the scan shows " << scan->processpanel->text().toStdString();
        const int got = pictures(scan);
        ASSERT_GT(got, 0) << "the scan shows " << scan->processpanel->text().toStdString();
        EXPECT_EQ(scan->processpanel->text(), QStringLiteral("%1 of %1").arg(got));

        // "Save Image Catalog" then "Load Image Catalog" from the grid's menu:
        // the same pictures come back.
        const QString catalogue = dir.filePath(QStringLiteral("trip.vsc"));
        const QPoint onpicture = scan->imagegrid->visualRect(scan->imagegrid->model()->index(0, 0)).center();
        {
            const tstepdone saved = whenshown([]() -> QWidget* { return shownwindow<QFileDialog>(); },
                                              [catalogue](QWidget* w) { choosefile(w, catalogue); });
            const tstepdone menu = choosemenu({QStringLiteral("Save Image Catalog")});
            rightclick(scan->imagegrid->viewport(), onpicture);
            VO_TRY_VERIFY(*menu);
            VO_TRY_VERIFY(*saved);
            VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(catalogue).size() > 0, 20000);
        }
        {
            const tstepdone opened = whenshown([]() -> QWidget* { return shownwindow<QFileDialog>(); },
                                               [catalogue](QWidget* w) { choosefile(w, catalogue); });
            const tstepdone menu = choosemenu({QStringLiteral("Load Image Catalog")});
            rightclick(scan->imagegrid->viewport(), onpicture);
            VO_TRY_VERIFY(*menu);
            VO_TRY_VERIFY(*opened);
            VO_TRY_VERIFY_WITH_TIMEOUT(pictures(scan) == got, 20000) << "the loaded catalogue shows " << pictures(scan);
        }

        // A new scan, closed from its own strip as its first pictures come in.
        ASSERT_TRUE(view->isVisible());
        click(scan->scanBtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(scan->scanBtn->text() == QStringLiteral("Stop"), 20000);
        QPointer<Tsnapshotviewframe> closing(scan);
        click(scan->closebtn);
        // Its panel goes, and with it the scanner.
        VO_TRY_VERIFY_WITH_TIMEOUT(closing.isNull(), 20000);
        // The program lives on: another scan of the trip opens and fills.
        click(view->snapshotscanbtn);
        QPointer<Tsnapshotviewframe> again;
        VO_TRY_VERIFY_WITH_TIMEOUT((again = findanywhere<Tsnapshotviewframe>()) != nullptr, 20000);
        click(again->scanBtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(again && pictures(again) > 0, 60000)
            << "the scan shows " << (again ? again->processpanel->text().toStdString() : std::string("no panel"));
    });
}

} // namespace
} // namespace roads
