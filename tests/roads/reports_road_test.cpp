// Reports: one requested, viewed and exported; the map printed as a report.

#include "platform/mapcanvas/mapviewer.h"
#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "platform/paths/apppaths.h"
#include "reports/ReportViewerfrme.h"
#include "reports/reportselfrme.h"
#include "foundation/addeditfrm.h"
#include "foundation/notifypanelfrm.h"
#include "gis/mapfrme.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QDockWidget>
#include <QTabBar>
#include <QComboBox>
#include <QPrintDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>

namespace roads {
namespace {

// A message popup showing the text is up. The texts of the popups up are
// added to seen, for a failure to tell what came instead.
bool popupshows(const QString& text, QStringList* seen = nullptr)
{
    bool shows = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible()) {
            shows = shows || p->htmltext().contains(text);
            if (seen && !seen->contains(p->htmltext()))
                seen->append(p->htmltext());
        }
    return shows;
}

// Every shown window with its texts, for a failure to say what the operator
// saw instead.
QString shownwindows()
{
    QString out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        out += QStringLiteral("\n  ") + typenameof(w) + QLatin1Char(' ') + w->objectName() +
               QStringLiteral(" \"") + w->windowTitle() + QLatin1Char('"') +
               (w->isActiveWindow() ? QStringLiteral(" active") : QString());
        // The main window's own labels are the fleet's: only other windows'.
        if (w == mainform)
            continue;
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w))
            out += QStringLiteral(" popup: ") + p->htmltext();
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty())
                out += QStringLiteral("\n    label: ") + l->text().left(200);
    }
    return out;
}

QTreeWidgetItem* itemnamed(QTreeWidget* tree, const QString& text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text)
            return *it;
    return nullptr;
}

TEST_F(troad, AssetTripsRequestedViewedAndExportedToPdfThenTheMapReportPrintsOnASheetOfTheMapsShape)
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
        // Its box ticked from the keyboard, as the list's check boxes are.
        QTest::keyClick(select->reportlist, Qt::Key_Space);
        VO_TRY_VERIFY(trips->checkState(0) == Qt::Checked);
        VO_TRY_VERIFY(select->requestbtn->isEnabled());
        QTest::mouseClick(select->requestbtn, Qt::LeftButton);

        // The viewer shows it.
        TReportViewerFrame* viewer = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((viewer = findanywhere<TReportViewerFrame>()) != nullptr && viewer->pagecount() > 0, 60000)
            << faultlog().toStdString();

        // "Export to PDF": the file reads back with its title and author.
        const QString pdf = dir.filePath(QStringLiteral("asset-trips.pdf"));
        // What each file dialog was given and gave back, for a failure.
        auto dialoglog = std::make_shared<QString>();
        const auto savedas = [dialoglog](const QString& path) {
            return whenshown([]() -> QWidget* { return shownwindow<QFileDialog>(); },
                             [path, dialoglog](QWidget* w) {
                                 auto* d = static_cast<QFileDialog*>(w);
                                 auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                 ASSERT_TRUE(name);
                                 // The operator types into the dialog once it is
                                 // up: active, its name box focused. A name set
                                 // from outside does not reach a focused box
                                 // (only the folder changes), and an unfocused
                                 // box is rewritten by the dialog's own list as
                                 // its folders load: what is typed into the
                                 // focused box is the only way in whenever the
                                 // dialog's activation lands.
                                 // This screen has no window manager and makes
                                 // every window shown active, the program's
                                 // message windows too, which on a desktop never
                                 // take the focus: the dialog is given back its
                                 // activation as the operator's click into it
                                 // would.
                                 QString took;
                                 const bool ready = QTest::qWaitFor(
                                     [&] {
                                         if (QWidget* a = QApplication::activeWindow(); a && a != d) {
                                             if (!took.contains(typenameof(a)))
                                                 took += QLatin1Char(' ') + typenameof(a);
                                             d->activateWindow();
                                         }
                                         return d->isActiveWindow() && name->hasFocus();
                                     },
                                     vo_waitlimit(5000));
                                 *dialoglog += QStringLiteral("\n  dialog for ") + path + QStringLiteral(": active ") +
                                               QString::number(d->isActiveWindow()) + QStringLiteral(", name box focused ") +
                                               QString::number(name->hasFocus()) + QStringLiteral(", in ") +
                                               d->directory().path() + QStringLiteral(", active before it:") + took;
                                 if (!ready) {
                                     ADD_FAILURE() << "the file dialog never took the focus";
                                     d->reject();
                                     return;
                                 }
                                 QObject::connect(d, &QFileDialog::fileSelected, d, [dialoglog](const QString& f) {
                                     *dialoglog += QStringLiteral("\n  accepted: ") + f;
                                 });
                                 // The whole path typed over the name the box
                                 // offers, then "Save".
                                 name->selectAll();
                                 QTest::keyClicks(name, path);
                                 *dialoglog += QStringLiteral("\n  name box \"") + name->text() +
                                               QStringLiteral("\", selected ") + d->selectedFiles().join(QLatin1Char(','));
                                 auto* box = w->findChild<QDialogButtonBox*>();
                                 ASSERT_TRUE(box);
                                 QPushButton* save = box->button(QDialogButtonBox::Save);
                                 if (!save)
                                     save = box->button(QDialogButtonBox::Open);
                                 ASSERT_TRUE(save);
                                 QTest::mouseClick(save, Qt::LeftButton);
                             });
        };
        const tstepdone saved = savedas(pdf);
        QWidget* exportbtn = button(viewer, QStringLiteral("Export to PDF"));
        ASSERT_TRUE(exportbtn);
        click(exportbtn);
        VO_TRY_VERIFY(*saved);
        VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdf).size() > 0, 20000)
            << "shown:" << shownwindows().toStdString() << "\nfile dialogs:" << dialoglog->toStdString();
        QPdfDocument doc;
        ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
        EXPECT_GT(doc.pageCount(), 0);
        const QString title = doc.metaData(QPdfDocument::MetaDataField::Title).toString();
        const QString author = doc.metaData(QPdfDocument::MetaDataField::Author).toString();
        EXPECT_EQ(title, QStringLiteral("Asset Trips"));
        EXPECT_EQ(author, QStringLiteral("Velmora Video Tracking"));

        // The same export into a "folder" that is a plain file, where no one,
        // root included, writes: the operator is told so, and nothing is left.
        const QString plain = dir.filePath(QStringLiteral("plainfile"));
        {
            QFile f(plain);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString refused = plain + QStringLiteral("/asset-trips.pdf");
        const tstepdone refusedsave = savedas(refused);
        click(exportbtn);
        VO_TRY_VERIFY(*refusedsave);
        QStringList popups;
        VO_TRY_VERIFY(popupshows(QStringLiteral("Export to PDF Failed : ") + refused + QStringLiteral(" cannot be written"), &popups))
            << "popups: " << popups.join(QStringLiteral(" | ")).toStdString() << "\nshown:" << shownwindows().toStdString()
            << "\nfile dialogs:" << dialoglog->toStdString();
        EXPECT_FALSE(QFileInfo::exists(refused));

        // The map printed from the map's own "Print Map": titled in its
        // dialog, it opens in a viewer and prints on landscape paper.
        // The viewer's dock went over the map's: the map's tab is clicked.
        Tmapframe* map = nullptr;
        for (QWidget* w : mainform->findChildren<QWidget*>())
            if ((map = dynamic_cast<Tmapframe*>(w)) != nullptr)
                break;
        ASSERT_TRUE(map);
        if (!map->isVisible()) {
            QDockWidget* dock = nullptr;
            for (QWidget* a = map; a && !dock; a = a->parentWidget())
                dock = qobject_cast<QDockWidget*>(a);
            ASSERT_TRUE(dock);
            bool clicked = false;
            for (QTabBar* tabs : mainform->findChildren<QTabBar*>())
                for (int i = 0; tabs->isVisible() && i < tabs->count() && !clicked; ++i)
                    if (tabs->tabText(i) == dock->windowTitle()) {
                        click(tabs, tabs->tabRect(i).center());
                        clicked = true;
                    }
            ASSERT_TRUE(clicked) << "no tab shows the dock " << dock->windowTitle().toStdString();
            VO_TRY_VERIFY(map->isVisible());
        }
        const tstepdone titled = whenshown([]() -> QWidget* { return shownwindow<Taddeditform>(QStringLiteral("Map Report")); },
                                           [](QWidget* form) { click(button(form, QStringLiteral("OK"))); });
        QWidget* printmap = button(map, QStringLiteral("Print Map"));
        ASSERT_TRUE(printmap);
        // The report's page takes the shape of the map's picture: a map
        // narrower than it is high goes on a portrait sheet, any other on a
        // landscape one.
        const QSize shape = (map->gis && map->gis->isVisible()) ? map->gis->size() : map->mappanel->size();
        click(printmap);
        VO_TRY_VERIFY(*titled);
        TReportViewerFrame* mapviewer = nullptr;
        // The viewer (a new one, or the one that showed the trips) shows it.
        const auto showsmapreport = [](TReportViewerFrame* v) {
            if (v->pagecount() <= 0)
                return false;
            for (QLabel* l : v->findChildren<QLabel*>())
                if (l->isVisible() && l->text() == QStringLiteral("Map Report"))
                    return true;
            return false;
        };
        VO_TRY_VERIFY_WITH_TIMEOUT((mapviewer = findanywhere<TReportViewerFrame>(showsmapreport)) != nullptr, 20000);
        const QString printed = dir.filePath(QStringLiteral("map-report.pdf"));
        const tstepdone printing = whenshown([]() -> QWidget* { return shownwindow<QPrintDialog>(); },
                                             [printed](QWidget* w) {
                                                 // The printer to a file, as the dialog offers it here.
                                                 auto* printers = w->findChild<QComboBox*>(QStringLiteral("printers"));
                                                 ASSERT_TRUE(printers);
                                                 const int tofile = printers->findText(QStringLiteral("Print to File (PDF)"));
                                                 ASSERT_GE(tofile, 0);
                                                 printers->setCurrentIndex(tofile);
                                                 auto* file = w->findChild<QLineEdit*>(QStringLiteral("filename"));
                                                 ASSERT_TRUE(file);
                                                 file->setText(printed);
                                                 auto* box = w->findChild<QDialogButtonBox*>();
                                                 ASSERT_TRUE(box);
                                                 QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
                                             });
        QWidget* print = button(mapviewer, QStringLiteral("Print"));
        ASSERT_TRUE(print);
        click(print);
        VO_TRY_VERIFY(*printing);
        VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo(printed).size() > 0, 20000);
        QPdfDocument paper;
        ASSERT_EQ(paper.load(printed), QPdfDocument::Error::None);
        ASSERT_GT(paper.pageCount(), 0);
        const QSizeF sheet = paper.pagePointSize(0);
        EXPECT_EQ(sheet.width() > sheet.height(), shape.width() >= shape.height())
            << "the map report's sheet is " << sheet.width() << " x " << sheet.height() << " for a map of "
            << shape.width() << " x " << shape.height();
    });
}

} // namespace
} // namespace roads
