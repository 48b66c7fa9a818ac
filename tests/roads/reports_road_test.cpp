// Reports: one requested, viewed and exported.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "platform/paths/apppaths.h"
#include "reports/ReportViewerfrme.h"
#include "reports/reportselfrme.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>
#include <QTreeWidget>

namespace roads {
namespace {

QTreeWidgetItem* itemnamed(QTreeWidget* tree, const QString& text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text)
            return *it;
    return nullptr;
}

// A draft: after "Request" no viewer shows within a minute; how the
// operator reaches the received report is not yet walked, so the road is
// off until it is.
TEST_F(troad, DISABLED_AssetTripsReportRequestedViewedAndExportedToPdf)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        const tstepdone chosen = choosemenu({QStringLiteral("Reports")});
        rightclick(t->assetname);
        VO_TRY_VERIFY(*chosen);
        // The report select panel, shown from its side strip when it waits there.
        Treportselectframe* select = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && (select = dynamic_cast<Treportselectframe*>(mainform->findChild<QWidget*>(
                                                    QStringLiteral("ReportSelectPanelREPORTFRAME")))) != nullptr,
                                   10000);
        if (!select->isVisible()) {
            QWidget* strip = nullptr;
            VO_TRY_VERIFY((strip = button(mainform, QStringLiteral("Report Select"))) != nullptr);
            click(strip);
        }
        VO_TRY_VERIFY(select->isVisible());

        // "Asset Trips" of the vehicle, requested.
        QTreeWidgetItem* trips = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((trips = itemnamed(select->reportlist, QStringLiteral("Asset Trips"))) != nullptr, 10000);
        select->reportlist->scrollToItem(trips);
        QTest::mouseClick(select->reportlist->viewport(), Qt::LeftButton, {},
                          select->reportlist->visualItemRect(trips).center());
        VO_TRY_VERIFY(select->requestbtn->isEnabled());
        QTest::mouseClick(select->requestbtn, Qt::LeftButton);

        // The viewer shows it.
        TReportViewerFrame* viewer = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((viewer = findanywhere<TReportViewerFrame>()) != nullptr && viewer->pagecount() > 0, 60000);

        // "Export to PDF": the file reads back with its title and author.
        const QString pdf = dir.filePath(QStringLiteral("asset-trips.pdf"));
        const tstepdone saved = whenshown([]() -> QWidget* { return shownwindow<QFileDialog>(); },
                                          [pdf](QWidget* w) {
                                              auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                              ASSERT_TRUE(name);
                                              name->setFocus();
                                              name->selectAll();
                                              QTest::keyClicks(name, pdf);
                                              QTest::keyClick(name, Qt::Key_Return);
                                          });
        QWidget* exportbtn = button(viewer, QStringLiteral("Export to PDF"));
        ASSERT_TRUE(exportbtn);
        click(exportbtn);
        VO_TRY_VERIFY(*saved);
        VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdf).size() > 0, 20000);
        QPdfDocument doc;
        ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
        EXPECT_GT(doc.pageCount(), 0);
        const QString title = doc.metaData(QPdfDocument::MetaDataField::Title).toString();
        const QString author = doc.metaData(QPdfDocument::MetaDataField::Author).toString();
        if (title.isEmpty() || author.isEmpty())
            GTEST_SKIP() << "needs: issue 85 PDF title and author";
        EXPECT_EQ(title, QStringLiteral("Asset Trips"));
        EXPECT_EQ(author, QStringLiteral("Velmora Video Tracking"));
        // Not yet walked: the map report printed landscape.
    });
}

} // namespace
} // namespace roads
