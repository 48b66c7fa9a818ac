/*
 * Shows a report archive to the operator and lets them print, save, export and redesign what it
 * holds. A load reads the archive's header, builds a tree of reports from it and opens the first
 * one; each later choice in the tree fills a single page of a stack: prepared PDF pages, a cell
 * grid, or a rendering made here from a report structure. The structure, its variables and the
 * rows of an extracted table are shared state, so after a change to them the rendering has to be
 * made again. Replies of the service arrive through callbacks and are posted to the frame's event
 * loop before they touch widgets. The archive, the extracted table and the scratch copies are
 * temporary, and loading the next file or destroying the frame clears them away.
 */
#include "reports/ReportViewerfrme.h"
#include "reports/reportbusy.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/reportfilekey.h"
#include "foundation/busywindowfrm.h"
#include "foundation/imagelist.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/mapfrme_services.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/debuglog/debuglog.h"
#include "platform/zipfile/zipfile.h"
#include "reports/reportselfrme.h"
#include "shell/appfrm.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Leads each fault line written through report(), giving class, handler and then the exception
// text.
const QString kviewclass = QStringLiteral("TReportViewerFrame");

// Logs and nothing more: no dialog is shown, so a caller that wants the operator to know has to
// call message() as well.
void viewfault(const QString& text, const std::exception& e)
{
    logfaults(text + QString::fromUtf8(e.what()), &e);
}

// Text for the status strip. The C locale keeps day and month names in English whatever the system
// language is. Two blanks separate date and time here, one in viewvartext.
QString viewdatetext(TDateTime value)
{
    return QLocale::c().toString(TDateTimeToDateTime(value), QStringLiteral("ddd dd MMM yyyy  hh:mm:ss"));
}

// The same date with a single blank before the time, for the variables handed to a report
// structure.
QString viewvartext(TDateTime value)
{
    return QLocale::c().toString(TDateTimeToDateTime(value), QStringLiteral("ddd dd MMM yyyy hh:mm:ss"));
}

} // namespace

// Builds the widgets and menus first, as the steps after them reach into both. A fault while
// building or connecting is logged and does not leave the constructor, so a frame can exist
// without a channel or a database; the methods that use those test the pointers.
TReportViewerFrame::TReportViewerFrame(QWidget* owner, TClientCommsEngine* engine) : QWidget(owner)
{
    setObjectName(QStringLiteral("reportviewerframe"));
    // Marks everything this viewer makes for itself: the extracted tables start with it,
    // dropdbdata deletes by it, and scratchname takes its last eight characters. Two viewers open
    // at once are kept apart by the generated part.
    reportprefix = QStringLiteral("Report") + panelhexid(8);
    if (aoptionsobj* o = optionsifcreated()) {
        ftmpfolder = o->tmpfilesfolder;
        fstructurefolder = o->mapfolder + QStringLiteral("/Google");
        fdeveloper = o->developer;
    }
    freportkey = reportfilekey();
    fkeepreportfile = false;
    try {
        buildcontrols();
        buildmenus();
        // The engine passed in comes first, then the one of datasystem, then the global
        // commsengine. With none of them the viewer still shows files but send() returns false.
        fengine = engine ? engine : datasystem && datasystem->fcommsengine ? datasystem->fcommsengine : commsengine;
        if (fengine) {
            // Each callback goes through guardedcallback with falive, which the destructor ends
            // before anything else, so a late reply does not reach a frame that is being taken
            // apart.
            requestcomms = fengine->addRequestObject(
                QString(), guardedcallback(falive, [this](const QString& reply) { processrequestmessage(reply); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requesttimeoutproc(r); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requestcommscancel(r); }));
            if (requestcomms)
                requestcomms->setOnRequestsEmpty(
                    guardedcallback(falive, [this](zqClientRequestObject* r) { requestscompleted(r); }));
        }
        // Without a system database reportdb is not created here; the model below still is, with
        // no fields, so that the data grid page has something to bind to.
        if (datasystem && datasystem->systemdb)
            reportdb = new vo::db::Query(datasystem->systemdb, this);
        datamodel = new treportdatasetmodel(reportdb, {}, {}, this);
    } catch (const std::exception& e) {
        viewfault(QStringLiteral("TReportViewerFrame.Create : "), e);
    }
    // The strip has nothing to show until loadreportfile has read a header and shows it.
    statusstrip->hide();
    designtoggle->hide();
    reportnolabel->hide();
    sidepanel->hide();
    setactivepage(rvpblank);
    openeditoritem->setVisible(fdeveloper);
    // setactivepage fills the menu strip only when the page number changes, so the strip is filled
    // here directly. If it already holds this menu the call returns at once.
    buildmainmenu(reportmenu);
    setstatussizes();
}

TReportViewerFrame::~TReportViewerFrame()
{
    // From here on the channel's procedures find the panel gone; one running
    // now ends first.
    falive->end();
    // Work that was posted earlier or is started from here on tests this flag and returns.
    fstopping = true;
    // A PDF view renders its pages on a thread of its own that the view never
    // frees; back to rendering in place, the view ends and frees that thread.
    for (QPdfPageRenderer* r : findChildren<QPdfPageRenderer*>())
        r->setRenderMode(QPdfPageRenderer::RenderMode::SingleThreaded);
    vo::debuglog::message(QStringLiteral("TReportViewerFrame.Destroy"));
    if (fbusywindow)
        fbusywindow->terminate();
    // Removing the channel and clearing the grid are left out while the whole application is
    // closing.
    if (!appterminating) {
        try {
            if (requestcomms && fengine) {
                // The id is read before the pointer is dropped, and the pointer is dropped before
                // the removal, so send() finds no channel should anything call it while the engine
                // removes it.
                const QString id = requestcomms->RequestID();
                requestcomms = nullptr;
                fengine->removeRequestObject(id);
            }
        } catch (const std::exception& e) {
            viewfault(QStringLiteral("TReportViewerFrame.FormDestroy remove requestcomms : "), e);
        }
        try {
            gridmodel->clear();
        } catch (const std::exception& e) {
            viewfault(QStringLiteral("TReportViewerFrame.FormDestroy reset displaygrid : "), e);
        }
    }
    reportmemstream.clear();
    dropdbdata();
    // The file goes only if it was not marked to be kept when it was loaded.
    // fcurrentkeepreportfile belongs to the file on show, while fkeepreportfile is for the next
    // load.
    if (!fcurrentkeepreportfile && !reportfile.isEmpty() && QFile::exists(reportfile))
        QFile::remove(reportfile);
}

// Logs a caught exception under the name of the handler that caught it, such as
// TReportViewerFrame.printClick.
void TReportViewerFrame::report(const char* handler, const std::exception& e)
{
    viewfault(kviewclass + QLatin1Char('.') + QString::fromLatin1(handler) + QStringLiteral(" : "), e);
}

// A set fmessage takes the message in place of the window, so code that replaces the dialogs gets
// the same kind and text.
void TReportViewerFrame::message(int kind, const QString& text)
{
    if (fmessage)
        fmessage(kind, text);
    else
        showmsgwindow(this, anotifycontroltypes(kind), text, {});
}

// Each tree item stores in its user role an index into fnodes, not the data itself. An item
// without a valid index gives null, as does a null item. The pointer returned points into the
// vector, so it must not be kept across a loadreportfile, which clears and refills it.
const tRepData* TReportViewerFrame::nodedata(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    bool ok = false;
    const int i = item->data(0, Qt::UserRole).toInt(&ok);
    return ok && i >= 0 && i < int(fnodes.size()) ? &fnodes[std::size_t(i)] : nullptr;
}

// Creates the whole widget tree once. Handlers connected here use members that are created further
// down, which works because they run only when the operator acts.
void TReportViewerFrame::buildcontrols()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    menustrip = new QWidget(this);
    menustriplayout = new QHBoxLayout(menustrip);
    menustriplayout->setContentsMargins(2, 0, 2, 0);
    // This stretch has to stay the last item of the strip: buildmainmenu inserts its buttons just
    // before it.
    menustriplayout->addStretch(1);
    main->addWidget(menustrip);

    statusstrip = new QWidget(this);
    auto* sl = new QHBoxLayout(statusstrip);
    sl->setContentsMargins(2, 1, 2, 1);
    selectionbtn = new QToolButton(statusstrip);
    selectionbtn->setText(QStringLiteral("Report Selection"));
    kindimage = new QLabel(statusstrip);
    kindimage->setFixedWidth(18);
    reqdatelabel = new QLabel(statusstrip);
    reqdatelabel->setToolTip(QStringLiteral("Request Date"));
    namelabel = new QLabel(statusstrip);
    namelabel->setToolTip(QStringLiteral("Report Name"));
    userlabel = new QLabel(statusstrip);
    userlabel->setToolTip(QStringLiteral("User"));
    dateslabel = new QLabel(statusstrip);
    dateslabel->setToolTip(QStringLiteral("Report Dates"));
    pageslabel = new QLabel(statusstrip);
    designtoggle = new QCheckBox(QStringLiteral("Data"), statusstrip);
    reportnolabel = new QLabel(statusstrip);
    for (QWidget* w : std::initializer_list<QWidget*>{selectionbtn, kindimage, reqdatelabel, namelabel, userlabel,
                                                      dateslabel, pageslabel})
        sl->addWidget(w);
    sl->addStretch(1);
    sl->addWidget(designtoggle);
    sl->addWidget(reportnolabel);
    main->addWidget(statusstrip);
    // The side panel lies in no layout, so resizeEvent is called with null to place it without
    // passing an event on to QWidget. raise() puts it above the pages it covers.
    connect(selectionbtn, &QToolButton::clicked, this, [this] {
        sidepanel->setVisible(!sidepanel->isVisible());
        resizeEvent(nullptr);
        if (sidepanel->isVisible())
            sidepanel->raise();
    });
    // The toggle acts only while one of its two pages is shown. That lets loadreportfile go to the
    // blank page first and then uncheck it without being sent back to the designer.
    connect(designtoggle, &QCheckBox::toggled, this, [this](bool on) {
        if (fshownpage == rvpdesigner || fshownpage == rvpdatagrid)
            setactivepage(on ? rvpdatagrid : rvpdesigner);
    });

    // The order in which pages are added is the order of the rvp constants, since setactivepage
    // uses the constant as the stack index: viewer, spreadsheet, designer, data grid, blank. A
    // page put in between shifts all those after it.
    reportpages = new QStackedWidget(this);
    main->addWidget(reportpages, 1);
    // viewer
    {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QHBoxLayout();
        auto button = [page, bar](const QString& caption) {
            auto* b = new QToolButton(page);
            b->setText(caption);
            bar->addWidget(b);
            return b;
        };
        connect(button(QStringLiteral("Print")), &QToolButton::clicked, this, [this] { printClick(); });
        connect(button(QStringLiteral("Export to PDF")), &QToolButton::clicked, this, [this] {
            QString folder = optionsifcreated() ? optionsifcreated()->reportfolder : QString();
            if (!folder.isEmpty())
                QDir().mkpath(folder);
            // fchoosefile, when set, stands in for the file dialog; its first argument is true for
            // saving and false for opening. An empty path means that nothing was chosen, and
            // nothing is exported.
            const QString path = fchoosefile ? fchoosefile(true, QStringLiteral("PDF|*.pdf"), QStringLiteral("report.pdf"))
                                             : QFileDialog::getSaveFileName(this, QStringLiteral("Export to PDF"),
                                                                            folder + QStringLiteral("/report.pdf"),
                                                                            QStringLiteral("PDF (*.pdf)"));
            QString why;
            if (!path.isEmpty() && !exporttopdf(path, &why))
                message(ncterror, QStringLiteral("Export to PDF Failed : ") + why);
        });
        findedit = new QLineEdit(page);
        findedit->setPlaceholderText(QStringLiteral("Find"));
        findedit->setFixedWidth(120);
        bar->addWidget(findedit);
        connect(findedit, &QLineEdit::returnPressed, this, [this] { findClick(findedit->text()); });
        connect(button(QStringLiteral("Find")), &QToolButton::clicked, this, [this] { findClick(findedit->text()); });
        connect(button(QStringLiteral("Thumbnails")), &QToolButton::clicked, this, [this] { thumbnailsClick(); });
        zoombtn = button(QStringLiteral("100%"));
        zoombtn->setPopupMode(QToolButton::InstantPopup);
        auto* zoommenu = new QMenu(zoombtn);
        // The percentage becomes a factor, so 150 gives 1.5. The smallest entry, 25, is also the
        // floor that setzoom keeps.
        for (int pct : {25, 50, 75, 100, 150, 200})
            zoommenu->addAction(QString::number(pct) + QLatin1Char('%'), this, [this, pct] { setzoom(pct / 100.0); });
        zoommenu->addAction(QStringLiteral("Page Width"), this, [this] { setzoommode(1); });
        zoommenu->addAction(QStringLiteral("Whole Page"), this, [this] { setzoommode(2); });
        zoombtn->setMenu(zoommenu);
        connect(button(QStringLiteral("Zoom Out")), &QToolButton::clicked, this, [this] { zoomout(); });
        connect(button(QStringLiteral("Zoom In")), &QToolButton::clicked, this, [this] { zoomin(); });
        connect(button(QStringLiteral("First Page")), &QToolButton::clicked, this, [this] { gotopage(1); });
        // currentPage() counts from 0 and gotopage from 1, so the unchanged number already names
        // the page before: on page 5 it is 4. On the first page it is 0, which gotopage raises to
        // 1.
        connect(button(QStringLiteral("Previous Page")), &QToolButton::clicked, this,
                [this] { gotopage(preview->pageNavigator()->currentPage()); });
        pagespin = new QSpinBox(page);
        pagespin->setRange(1, 1);
        pagespin->setKeyboardTracking(false);
        bar->addWidget(pagespin);
        // editingFinished also comes when the box loses focus, so a value that is already the
        // current page causes no jump. The value is brought into range first, and focus then goes
        // to the pages.
        connect(pagespin, &QSpinBox::editingFinished, this, [this] {
            const int v = pagespinvalue(pagespin->value());
            if (v != preview->pageNavigator()->currentPage() + 1)
                gotopage(v);
            preview->setFocus();
        });
        // Adding 2 covers both the step forward and the change from counting at 0 to counting at
        // 1: on page 5 currentPage() is 4 and the result is 6. Past the end gotopage stays on the
        // last page.
        connect(button(QStringLiteral("Next Page")), &QToolButton::clicked, this,
                [this] { gotopage(preview->pageNavigator()->currentPage() + 2); });
        connect(button(QStringLiteral("Last Page")), &QToolButton::clicked, this, [this] { gotopage(pagecount()); });
        bar->addStretch(1);
        l->addLayout(bar);
        auto* body = new QHBoxLayout();
        thumbnails = new QListWidget(page);
        thumbnails->setViewMode(QListView::IconMode);
        thumbnails->setFlow(QListView::TopToBottom);
        thumbnails->setIconSize(QSize(90, 120));
        thumbnails->setFixedWidth(130);
        thumbnails->hide();
        // Clearing the list in showdocument can report row -1, which must not be taken for a page.
        connect(thumbnails, &QListWidget::currentRowChanged, this, [this](int row) {
            if (row >= 0)
                gotopage(row + 1);
        });
        // Document and search model belong to the frame, while the view belongs to its page. The
        // view is only given a pointer, which is why showdocument can detach it and attach it
        // again.
        document = new QPdfDocument(this);
        preview = new QPdfView(page);
        preview->setObjectName(QStringLiteral("preview"));
        preview->setDocument(document);
        preview->setPageMode(QPdfView::PageMode::MultiPage);
        searchmodel = new QPdfSearchModel(this);
        searchmodel->setDocument(document);
        // The box follows the page as the operator scrolls. Its signals are blocked so that
        // following does not look like input.
        connect(preview->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this](int p) {
            const QSignalBlocker b(pagespin);
            pagespin->setValue(p + 1);
        });
        body->addWidget(thumbnails);
        body->addWidget(preview, 1);
        l->addLayout(body, 1);
        reportpages->addWidget(page);
    }
    // spreadsheet
    {
        // Created without a parent; addWidget on the stack takes ownership, as it does for the
        // designer view and the data grid below.
        displaygrid = new QTableView();
        displaygrid->setObjectName(QStringLiteral("displaygrid"));
        gridmodel = new treportgridmodel(this);
        displaygrid->setModel(gridmodel);
        displaygrid->horizontalHeader()->hide();
        displaygrid->verticalHeader()->hide();
        displaygrid->horizontalHeader()->setSectionsMovable(true);
        reportpages->addWidget(displaygrid);
    }
    // designer: our rendering of the structure
    {
        designdocument = new QPdfDocument(this);
        designview = new QPdfView();
        designview->setObjectName(QStringLiteral("designview"));
        designview->setDocument(designdocument);
        designview->setPageMode(QPdfView::PageMode::MultiPage);
        reportpages->addWidget(designview);
    }
    // data grid
    {
        // Gets no model here: reportpagesChange binds datamodel when this page is shown and
        // releases it when the designer is.
        datagrid = new QTableView();
        reportpages->addWidget(datagrid);
    }
    // blank
    reportpages->addWidget(new QWidget());

    auto* bottom = new QHBoxLayout();
    mainspinner = new Tsmallspinner(this);
    bottom->addStretch(1);
    bottom->addWidget(mainspinner);
    main->addLayout(bottom);

    // Left out of the layouts so that it floats over the pages; its background is filled because
    // the page beneath would otherwise show through.
    sidepanel = new QWidget(this);
    sidepanel->setAutoFillBackground(true);
    auto* spl = new QVBoxLayout(sidepanel);
    spl->setContentsMargins(1, 1, 1, 1);
    spl->addWidget(new QLabel(QStringLiteral(" Reports"), sidepanel));
    contentstree = new QTreeWidget(sidepanel);
    contentstree->setObjectName(QStringLiteral("contentstree"));
    contentstree->setHeaderHidden(true);
    contentstree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    spl->addWidget(contentstree, 1);
    // Loading waits a moment after the focus moves, so stepping through the tree with the keys
    // loads the item the operator rests on and not each one passed.
    focustimer = new QTimer(this);
    focustimer->setSingleShot(true);
    connect(focustimer, &QTimer::timeout, this, [this] {
        focustimer->stop();
        // The current item is looked up when the time is up, not remembered from the start of the
        // wait. Group nodes hold no report and are passed over.
        QTreeWidgetItem* item = contentstree->currentItem();
        const tRepData* d = nodedata(item);
        if (d && d->nodetype != rntgroup) {
            loadreportnode(item);
            sidepanel->hide();
        }
    });
    connect(contentstree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { contentsfocus(item); });
    // Opening a branch while a load is pending starts the wait over with the expand delay, which
    // gives time to choose a child instead.
    connect(contentstree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem*) {
        if (focustimer->isActive())
            focustimer->start(ffocusexpand);
    });
}

// Each change of focus cancels the load that was pending. A node without children, or one already
// expanded, waits ffocusshort; a collapsed one with children waits ffocuslong, during which it can
// be expanded. A group node starts no wait at all.
void TReportViewerFrame::contentsfocus(QTreeWidgetItem* item)
{
    focustimer->stop();
    const tRepData* d = nodedata(item);
    if (!d || d->nodetype == rntgroup)
        return;
    focustimer->start(item->childCount() == 0 || item->isExpanded() ? ffocusshort : ffocuslong);
}

// Lays the side panel over the left 270 pixels below whichever strip is lowest. QRect::bottom() is
// the last row inside, hence the 1 added: a strip 24 high at the top has bottom 23, so the panel
// starts at 24, and in a frame 600 high it is 576 high. A null event asks for this placing alone.
void TReportViewerFrame::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    if (sidepanel) {
        const int top = statusstrip->isVisible() ? statusstrip->geometry().bottom() + 1 : menustrip->geometry().bottom() + 1;
        sidepanel->setGeometry(0, top, 270, std::max(0, height() - top));
    }
}

// Makes one menu for each state of the frame. The strip shows the submenus of one of them at a
// time, and an action directly on these menus would not appear there. The Design submenu is left
// to builddesignmenus.
void TReportViewerFrame::buildmenus()
{
    popupmenu = new QMenu(this);
    // Gives each menu a Report File submenu of its own with the same two commands, and returns it
    // so that the caller can add more to one of them.
    auto filemenu = [this](QMenu* parent) {
        QMenu* m = parent->addMenu(QStringLiteral("Report File"));
        m->addAction(QStringLiteral("Save"), this, [this] { savereportfileClick(); });
        m->addAction(QStringLiteral("Open"), this, [this] { openreportfileClick(); });
        return m;
    };
    reportmenu = new QMenu(this);
    QMenu* rf = filemenu(reportmenu);
    openeditoritem = rf->addAction(QStringLiteral("Open Editor"), this, [this] { setactivepage(rvpdesigner); });
    QMenu* r = reportmenu->addMenu(QStringLiteral("Report"));
    r->addAction(QStringLiteral("Print"), this, [this] { printClick(); });
    saveexcelitem = r->addAction(QStringLiteral("Save Excel File"), this, [this] { saveexcelfileClick(); });
    savecsvitem = r->addAction(QStringLiteral("Save CSV File"), this, [this] { savecsvfileClick(); });
    // Hidden until loadreportnode opens a report whose node says that it carries such a file.
    saveexcelitem->setVisible(false);
    savecsvitem->setVisible(false);

    designmenu = new QMenu(this);
    filemenu(designmenu);
    spreadsheetmenu = new QMenu(this);
    filemenu(spreadsheetmenu);
    QMenu* f = spreadsheetmenu->addMenu(QStringLiteral("File"));
    // The kind comes from the node on show, so the same command saves a workbook or a CSV file.
    // With another kind active it does nothing.
    f->addAction(QStringLiteral("Save"), this, [this] {
        if (const tRepData* d = nodedata(activeNode))
            if (d->filekind == rtxls || d->filekind == rtcsv)
                savegridfile(d->filekind);
    });
}

// Runs when the designer page is first shown. fdownloadmenu tells that it has run, so later visits
// do not add the entries twice.
void TReportViewerFrame::builddesignmenus()
{
    if (fdownloadmenu)
        return;
    QMenu* design = designmenu->addMenu(QStringLiteral("Design"));
    design->addAction(QStringLiteral("Upload to Server"), this, [this] { uploadtoserverClick(); })->setVisible(fdeveloper);
    fuploadasmenu = design->addMenu(QStringLiteral("Upload As"));
    fuploadasmenu->menuAction()->setVisible(fdeveloper);
    design->addAction(QStringLiteral("Preview"), this, [this] { showdesign(); });
    fdownloadmenu = design->addMenu(QStringLiteral("Download from Server"));
    design->addAction(QStringLiteral("Open"), this, [this] {
        const QString path = fchoosefile ? fchoosefile(false, QStringLiteral("Report Structure|*.vrs"), QString())
                                         : QFileDialog::getOpenFileName(this, QString(), fstructurefolder,
                                                                        QStringLiteral("Report Structure (*.vrs *.fr3)"));
        if (path.isEmpty())
            return;
        QFile f(path);
        QString error;
        // Parsed into a local template, so a file that cannot be read or parsed leaves the
        // structure on show as it was.
        vo::reportengine::Template t;
        if (!f.open(QIODevice::ReadOnly) || !vo::reportengine::parse(f.readAll(), t, error)) {
            message(ncterror, error.isEmpty() ? QStringLiteral("Unable to open Report Structure") : error);
            return;
        }
        freport = t;
        freportloaded = true;
        // The variables live inside freport, so replacing the structure loses them. They have to
        // be set again before showdesign renders it.
        LoadReportVariables1Click();
        showdesign();
    });
    design->addAction(QStringLiteral("Load Report Variables"), this, [this] { LoadReportVariables1Click(); });
    // Save writes to the place structurefile gives for the current report. Without a structure
    // folder that is empty, so Save asks for a path just as Save As does.
    auto savestructure = [this](bool ask) {
        QString path = structurefile(currreptype);
        if (ask || path.isEmpty())
            path = fchoosefile ? fchoosefile(true, QStringLiteral("Report Structure|*.vrs"), QString())
                               : QFileDialog::getSaveFileName(this, QString(), path, QStringLiteral("Report Structure (*.vrs)"));
        if (path.isEmpty())
            return;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(vo::reportengine::save(freport)) < 0)
            message(ncterror, QStringLiteral("Unable to save Report Structure"));
    };
    design->addAction(QStringLiteral("Save"), this, [savestructure] { savestructure(false); });
    design->addAction(QStringLiteral("Save As"), this, [savestructure] { savestructure(true); });

    // The catalogue submenus: groups in order of first appearance, entries by sortid.
    for (QMenu* menu : {fdownloadmenu, fuploadasmenu}) {
        const bool upload = menu == fuploadasmenu;
        // Collects report numbers by group. With groups A, B, A for reports 0, 1, 2 the list
        // becomes A with 0 and 2, then B with 1. A is then given a submenu, while the only entry
        // of B goes straight into the menu.
        QList<QPair<QString, QList<int>>> groups;
        for (int n = 0; n < int(reporttable.size()); ++n) {
            const QString g = reporttable[std::size_t(n)].group;
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& p) { return p.first == g; });
            if (it == groups.end()) {
                groups.append({g, {}});
                it = groups.end() - 1;
            }
            it->second.append(n);
        }
        for (auto& [group, numbers] : groups) {
            // Stable, so reports with the same sortid keep their order in the table.
            std::stable_sort(numbers.begin(), numbers.end(),
                             [](int a, int b) { return reportrecord(a).sortid < reportrecord(b).sortid; });
            QMenu* target = menu;
            if (numbers.size() > 1) {
                target = menu->addMenu(group);
                target->menuAction()->setData(0);
            }
            for (int n : numbers) {
                QAction* a = target->addAction(reportrecord(n).description + QStringLiteral(" (") + QString::number(n) +
                                               QLatin1Char(')'));
                a->setData(n);
                // The number and the direction are captured by value, as the loop variables are
                // gone when the action is triggered.
                connect(a, &QAction::triggered, this, [this, n, upload] {
                    if (upload)
                        UploadreportstructureClick(n);
                    else
                        DownloadreportstructureClick(n);
                });
            }
        }
    }
}

// Replaces the strip's buttons with one for each submenu of the given menu. A menu already on show
// is left alone, so entries added to its top level afterwards do not appear; anything that extends
// a menu has to do so before this call.
void TReportViewerFrame::buildmainmenu(QMenu* menu)
{
    if (!menu || menu == fmainmenu)
        return;
    // Deleting a button also takes it out of the layout, which leaves the closing stretch as the
    // only item.
    for (QToolButton* b : menustrip->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        delete b;
    fmainmenu = menu;
    lastpopupclone = -1;
    int index = 0;
    for (QAction* top : menu->actions()) {
        if (!top->menu())
            continue;
        auto* b = new QToolButton(menustrip);
        b->setObjectName(QStringLiteral("menu") + panelhexid(8));
        b->setText(top->text());
        b->setAutoRaise(true);
        // Only actions with a submenu count, so the index is the button's position on the strip
        // and not the action's position in the menu.
        b->setProperty("menuindex", index++);
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("   ") + top->text() + QStringLiteral("   ")));
        QMenu* sub = top->menu();
        connect(b, &QToolButton::clicked, this, [this, b, sub] {
            lastpopupclone = b->property("menuindex").toInt();
            // Opens the submenu two pixels below the button's lower edge, in screen coordinates.
            sub->popup(b->mapToGlobal(QPoint(0, b->height() + 2)));
        });
        // Inserts just before the stretch: with the stretch alone count() is 1 and the button goes
        // to 0, the next one goes to 1, so the buttons keep the menu's order.
        menustriplayout->insertWidget(menustriplayout->count() - 1, b);
    }
}

// The follow-up work is done only when the page number changes. A caller that loads new content
// for the designer while it is already shown has to call showdesign itself, as loadreportnode
// does.
void TReportViewerFrame::setactivepage(int page)
{
    reportpages->setCurrentIndex(page);
    if (page != fshownpage) {
        fshownpage = page;
        reportpagesChange();
    }
}

void TReportViewerFrame::reportpagesChange()
{
    const bool design = fshownpage == rvpdesigner || fshownpage == rvpdatagrid;
    designtoggle->setVisible(design);
    reportnolabel->setVisible(design);
    switch (fshownpage) {
    case rvpspreadsheet: buildmainmenu(spreadsheetmenu); break;
    case rvpdesigner:
        // The Design submenu must exist before the strip is built from designmenu, because a
        // second build of the same menu is skipped.
        builddesignmenus();
        buildmainmenu(designmenu);
        // The grid lets go of datamodel while the designer shows. loadreportnode moves to this
        // page before it deletes that model and makes a new one.
        datagrid->setModel(nullptr);
        showdesign();
        break;
    case rvpdatagrid:
        buildmainmenu(designmenu);
        datagrid->setModel(datamodel);
        break;
    default: buildmainmenu(reportmenu); break;
    }
}

// The labels have fixed widths, so this has to run again after their texts change. An empty label
// gets the width given as the second argument, any other the width of its text with two blanks on
// each side.
void TReportViewerFrame::setstatussizes()
{
    auto fit = [](QLabel* l, int initial) {
        const int w = l->text().isEmpty() ? initial : l->fontMetrics().horizontalAdvance(QStringLiteral("  ") + l->text() + QStringLiteral("  "));
        l->setFixedWidth(w);
    };
    fit(namelabel, 100);
    fit(pageslabel, 30);
    fit(dateslabel, 150);
    fit(userlabel, 100);
    fit(reqdatelabel, 80);
}

// Drops the table and the files made for a database report. reportdbname is the sign that there is
// something to drop, so repeated calls cost nothing.
void TReportViewerFrame::dropdbdata()
{
    try {
        if (reportdbname.isEmpty())
            return;
        // The query reads from the table, so it is closed before the tables are cleared.
        if (reportdb)
            reportdb->close();
        if (datasystem)
            datasystem->clearprefixedabstables(reportprefix);
        // Matches names that begin with the full prefix. The scratch files of scratchname begin
        // with Rep and the last eight characters instead, so they are not caught here and their
        // users remove them.
        if (!ftmpfolder.isEmpty() && QDir(ftmpfolder).exists())
            DeleteWildFile(ftmpfolder + QLatin1Char('/') + reportprefix + QStringLiteral("*.*"));
        // Cleared last: if a step above throws, the name stays and a later call tries again.
        reportdbname.clear();
    } catch (const std::exception& e) {
        report("dropdbdata", e);
    }
}

// Stops a pending load and takes the document away from the view before the panel closes.
void TReportViewerFrame::PreCloseProcedure(QObject*)
{
    vo::debuglog::message(QStringLiteral("PreCloseProcedure"));
    focustimer->stop();
    preview->setDocument(nullptr);
}

// ---------------------------------------------------------------- loading

bool TReportViewerFrame::loadreportfile(const QString& file)
{
    // Takes over a new report file and returns true once its tree is built. The path is recorded
    // early, so after a false result reportfile already names the new file, and the page is blank.
    if (fstopping)
        return false;
    try {
        focustimer->stop();
        // The items hold indexes into fnodes and activeNode points at one of the items, so tree,
        // vector and pointer are reset together. A pending load was stopped just before, as it
        // would look for an item that is gone.
        contentstree->clear();
        fnodes.clear();
        activeNode = nullptr;
        setactivepage(rvpblank);
        designtoggle->setChecked(false);
        saveexcelitem->setVisible(false);
        savecsvitem->setVisible(false);
        dropdbdata();
        // The previous file is deleted unless it was to be kept or is the very file being loaded.
        // Absolute paths are compared so that two spellings of one path do not lead to deleting
        // the file about to be read.
        if (!fcurrentkeepreportfile && !reportfile.isEmpty() && QFile::exists(reportfile) &&
            QFileInfo(reportfile).absoluteFilePath() != QFileInfo(file).absoluteFilePath())
            QFile::remove(reportfile);
        reportfile = file;
        // Only now does the flag pass to the new file; the test above still needed the one that
        // belonged to the old.
        fcurrentkeepreportfile = fkeepreportfile;
        // The grid's key is made of kind and report number alone, so the same report in another
        // file would pass for the one already in the grid.
        lastgridreport = -1;
        if (!QFile::exists(file)) {
            vo::debuglog::error(QStringLiteral("loadreportfile File Does Not Exist"));
            return false;
        }
        vo::zipfile::ZipReader zip;
        // An archive that does not open and one without a header entry both leave the name empty
        // and end in the same message.
        const QString headername = zip.openFile(file) ? getzipentry(zip, QStringLiteral("headerfile")) : QString();
        if (headername.isEmpty()) {
            message(ncterror, QStringLiteral("Unable to open report due to Corrupt Header"));
            return false;
        }
        bool ok = false;
        // The header is read with a limit of 16 << 20 bytes, that is 16 MiB, far below the
        // reader's default. ok is false for a missing, damaged or larger entry.
        const QString header = vo::codepage::toText(zip.read(headername, &ok, 16 << 20));
        treportheader h;
        // The header's fields are taken over and shown even when it lists no reports, so the
        // operator still sees whose request it was beside the message.
        const bool any = ok && readreportheader(header, h);
        reportuserdata = h.userdata;
        reportfileprefix = h.pfn;
        reportuser = h.user;
        reportorg = h.org;
        reportdate = h.reportdate;
        repreqstart = h.start;
        repreqend = h.end;
        repcomment = h.comment;
        dateslabel->setText(viewdatetext(repreqstart) + QStringLiteral(" to ") + viewdatetext(repreqend));
        userlabel->setText(reportuser + QLatin1Char('@') + reportorg);
        reqdatelabel->setText(viewdatetext(reportdate));
        statusstrip->show();
        setstatussizes();
        if (!any) {
            message(ncterror, QStringLiteral("No Reports inside Report File"));
            vo::debuglog::error(QStringLiteral("loadreportfile Report List = Zero"));
            return false;
        }
        const std::vector<treportnode> tree = buildreporttree(h);
        contentstree->setUpdatesEnabled(false);
        // Adds a node, then its children, so the numbers run depth first: a group with two reports
        // gives 0 for the group and 1 and 2 for the reports.
        std::function<void(QTreeWidgetItem*, const treportnode&)> add = [&](QTreeWidgetItem* parent, const treportnode& n) {
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(contentstree);
            item->setText(0, n.data.caption);
            // The size before push_back is the index that the node's data is about to get, so
            // these two steps must stay in this order.
            item->setData(0, Qt::UserRole, int(fnodes.size()));
            const int image = reporttreeimage(n.data);
            if (image >= 0 && datasystem && datasystem->PngImage16x16)
                item->setIcon(0, datasystem->PngImage16x16->icon(image));
            fnodes.push_back(n.data);
            for (const treportnode& c : n.children)
                add(item, c);
            item->setExpanded(true);
        };
        for (const treportnode& g : tree)
            add(nullptr, g);
        contentstree->setUpdatesEnabled(true);
        triggerfirstreportnode();
        return true;
    } catch (const std::exception& e) {
        viewfault(QStringLiteral("TReportViewerFrame.loadreportfile : "), e);
        return false;
    }
}

// Opens the first node that is a report, going past groups. If there is none, the page stays
// blank.
void TReportViewerFrame::triggerfirstreportnode()
{
    QTreeWidgetItemIterator it(contentstree);
    for (; *it; ++it)
        if (const tRepData* d = nodedata(*it); d && d->nodetype == rntreport) {
            // Without this the change of current item would start the focus timer through
            // contentsfocus, although the node is loaded directly here.
            const QSignalBlocker b(contentstree);
            contentstree->setCurrentItem(*it);
            loadreportnode(*it);
            return;
        }
}

// Path without extension, which the callers add. Report 7 gives Rep, the last eight characters of
// the prefix and 007; a number above 999 is written in full.
QString TReportViewerFrame::scratchname(int reportno) const
{
    return ftmpfolder + QLatin1Char('/') + QStringLiteral("Rep") + reportprefix.right(8) +
           QStringLiteral("%1").arg(reportno, 3, 10, QLatin1Char('0'));
}

// Puts the given bytes into the preview; an empty array leaves it blank with 0 pages. The bytes
// stay in fdocbytes, which exporttopdf starts from.
void TReportViewerFrame::showdocument(const QByteArray& pdf)
{
    // The view lets go first and the document is closed next, as the document reads from
    // fdocbuffer, which is about to be replaced. The new buffer is a member because it must live
    // as long as the document uses it.
    preview->setDocument(nullptr);
    document->close();
    fdocbytes = pdf;
    fdocbuffer = std::make_unique<QBuffer>();
    fdocbuffer->setData(fdocbytes);
    fdocbuffer->open(QIODevice::ReadOnly);
    if (!pdf.isEmpty())
        document->load(fdocbuffer.get());
    preview->setDocument(document);
    searchmodel->setDocument(document);
    const int pages = document->status() == QPdfDocument::Status::Ready ? document->pageCount() : 0;
    // The range starts at 1 even without pages, so the box keeps a valid value; gotopage does
    // nothing in that case.
    pagespin->setRange(1, std::max(1, pages));
    pagespin->setValue(1);
    pageslabel->setText(QString::number(pages) + QStringLiteral(" Pages"));
    // An empty list is what makes thumbnailsClick draw the thumbnails of the new document.
    thumbnails->clear();
}

// Opens the entry behind a tree node in the page that suits its kind. The marker letters follow
// the progress and end up in the fault line, so a log shows which step threw.
void TReportViewerFrame::loadreportnode(QTreeWidgetItem* node)
{
    if (fstopping || !node || node == activeNode)
        return;
    const tRepData* d = nodedata(node);
    if (!d)
        return;
    QString marker = QStringLiteral("A");
    try {
        // Set before the work starts, so a node that fails is not loaded again by choosing it once
        // more; another node has to be chosen in between.
        activeNode = node;
        currreptype = d->reportno;
        const std::int64_t key = int64structure(d->filekind, d->reportno);
        reportmemstream.clear();
        // Only a map report with a structure sets this again, so the map step does not run for the
        // next report.
        fbegindocattached = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Restores the cursor on each way out of the block, the breaks and exceptions included.
        struct cursorback
        {
            ~cursorback() { QApplication::restoreOverrideCursor(); }
        } restore;
        vo::zipfile::ZipReader zip;
        zip.openFile(reportfile);
        marker = QStringLiteral("B");
        if (datasystem && datasystem->PngImage16x16)
            kindimage->setPixmap(datasystem->PngImage16x16->icon(reporttreeimage(*d)).pixmap(16, 16));
        namelabel->setText(reportrecord(d->reportno).description);
        pageslabel->clear();
        reportnolabel->setText(QString::number(d->reportno));
        marker = QStringLiteral("C");
        const QString entry = getzipentry(zip, d->entryname);
        switch (d->filekind) {
        case rtdb: {
            marker = QStringLiteral("F");
            designtoggle->setChecked(false);
            setactivepage(rvpdesigner);
            const QString plain = reportplainentry(d->entryname);
            marker = QStringLiteral("F1");
            // Only plain names reach the table name, and only under this viewer's prefix.
            if (!datasystem || plain.isEmpty() || plain.contains(QLatin1Char('.')) || !reportplainprefix(reportprefix))
                break;
            // The prefix the tables had in the file is passed on only if it passes the same
            // plainness test as ours; otherwise extraction is told of none.
            const QString oldprefix = reportplainprefix(reportfileprefix) ? reportfileprefix : QString();
            QString error;
            marker = QStringLiteral("F2");
            if (!datasystem->extractdbtablefromzip(zip, reportprefix, plain, error, oldprefix, QString(), tedbabsolute)) {
                vo::debuglog::error(QStringLiteral("loadreportnode database ") + error);
                break;
            }
            marker = QStringLiteral("F3");
            // Recorded only after the extraction has worked, as it tells dropdbdata that there is
            // a table to remove. For the entry name events the table is the viewer's prefix, an
            // underscore and events.
            reportdbname = reportprefix + QLatin1Char('_') + plain;
            if (reportdb) {
                reportdb->setSQL(QStringLiteral("SELECT * FROM ") + reportdbname);
                reportdb->open();
                QStringList fields;
                for (const auto& f : reportdb->fieldDefs())
                    fields << f.name;
                // The model is made for a fixed list of fields, so a table with other columns
                // needs a new one.
                delete datamodel;
                datamodel = new treportdatasetmodel(reportdb, fields, fields, this);
            }
            marker = QStringLiteral("F4");
            // The structure that belongs to the table lies in the archive under the same plain
            // name with the extension .fr3.
            const QString fr3 = getzipentry(zip, plain + QStringLiteral(".fr3"));
            QString error2;
            if (!fr3.isEmpty() && vo::reportengine::parse(zip.read(fr3), freport, error2)) {
                freportloaded = true;
                LoadReportVariables1Click();
                showdesign();
            }
            break;
        }
        case rtfs: {
            marker = QStringLiteral("G");
            setactivepage(rvpviewer);
            QByteArray pdf;
            if (!entry.isEmpty())
                pdf = zip.read(entry);
            showdocument(pdf);
            // Bytes that are there but do not load are logged. Showing an empty document then also
            // clears fdocbytes, so that they are not left for exporttopdf.
            if (!pdf.isEmpty() && document->status() != QPdfDocument::Status::Ready) {
                logfaults(QStringLiteral("TReportViewerFrame.loadreportnode [G] : the prepared pages are not a PDF document"));
                showdocument(QByteArray());
            }
            marker = QStringLiteral("Gx");
            // The two commands follow the node's flags. savegridfile later looks for the matching
            // file among the node's children.
            saveexcelitem->setVisible(d->extrafileflag[rtxls]);
            savecsvitem->setVisible(d->extrafileflag[rtcsv]);
            preview->setFocus();
            break;
        }
        case rtxls:
        case rtcsv: {
            marker = QStringLiteral("D");
            setactivepage(rvpspreadsheet);
            // Opening a report of another kind does not empty the grid, so on coming back to the
            // same report its cells are still there and need no second decryption.
            if (lastgridreport == key)
                break;
            if (entry.isEmpty())
                break;
            marker = QStringLiteral("E");
            QDir().mkpath(ftmpfolder);
            const QString base = scratchname(d->reportno);
            // The entry is stored encrypted. It is extracted to one scratch file and decrypted
            // into a second, because fillgrid reads from a path.
            const QString enc = base + QStringLiteral(".enc");
            const QString plainfile = base + (d->filekind == rtxls ? QStringLiteral(".xls") : QStringLiteral(".csv"));
            if (zip.extractTo(entry, enc) && ZQEnDecryptFile(enc, plainfile, freportkey)) {
                fillgrid(plainfile, d->filekind);
                // Kept only when both steps worked, so a failed extraction or decryption is tried
                // again at the next visit.
                lastgridreport = key;
            }
            // Both copies go in either case, which also keeps the decrypted one from staying in
            // the temporary folder.
            QFile::remove(enc);
            QFile::remove(plainfile);
            break;
        }
        case rtpdf: break;
        case rtmap: {
            marker = QStringLiteral("F");
            designtoggle->setChecked(false);
            // The picture's bytes wait here for fsreportBeginDoc, which puts them into the
            // structure each time it is rendered.
            if (!entry.isEmpty())
                reportmemstream = zip.read(entry);
            QString fr3name = d->entryname;
            // The structure shares the picture's name: map.jpg leads to map.fr3. With no dot, or
            // one only at the very start, the extension is added to the whole name.
            const int dot = fr3name.lastIndexOf(QLatin1Char('.'));
            fr3name = (dot > 0 ? fr3name.left(dot) : fr3name) + QStringLiteral(".fr3");
            const QString fr3 = getzipentry(zip, fr3name);
            QString error;
            freportloaded = !fr3.isEmpty() && vo::reportengine::parse(zip.read(fr3), freport, error);
            if (freportloaded) {
                LoadReportVariables1Click();
                // Has showdesign run the map step before it renders.
                fbegindocattached = true;
            }
            setactivepage(rvpdesigner);
            // Called explicitly because setactivepage renders only when the page changes, and one
            // map report may follow another.
            showdesign();
            break;
        }
        default: break;
        }
        marker = QStringLiteral("H");
        setstatussizes();
        sidepanel->hide();
    } catch (const std::exception& e) {
        viewfault(QStringLiteral("TReportViewerFrame.loadreportnode [") + marker + QStringLiteral("] : "), e);
    }
}

// Reads a decrypted workbook or CSV file into the grid. The cells are replaced even when reading
// fails, so the grid does not go on showing the report before.
void TReportViewerFrame::fillgrid(const QString& path, int kind)
{
    treportcells rows;
    int columns = 0;
    if (kind == rtxls) {
        QString error;
        if (!reportxlscells(path, rows, columns, error)) {
            // The grid stays empty and the viewer goes on; the operator is told why.
            vo::debuglog::error(QStringLiteral("loadreportnode ") + error);
            message(ncterror, reportrecord(currreptype).description + QStringLiteral(": ") + error);
        }
    } else {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            reportcsvcells(f.readAll(), rows, columns);
    }
    displaygrid->setUpdatesEnabled(false);
    // The rows are handed over by move; rows must not be used after this.
    gridmodel->setcells(std::move(rows), columns);
    displaygrid->resizeColumnToContents(0);
    displaygrid->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- structures in the engine

void TReportViewerFrame::LoadReportVariables1Click()
{
    using vo::reportengine::quoted;
    // These values come from the header and the current report number, so this runs after freport
    // is replaced and before it is rendered. Text is passed through quoted, while the distance
    // unit is set as a bare number.
    freport.setvariable(QStringLiteral("reportname"), quoted(reportrecord(currreptype).description));
    freport.setvariable(QStringLiteral("reqstartdate"), quoted(viewvartext(repreqstart)));
    freport.setvariable(QStringLiteral("reqenddate"), quoted(viewvartext(repreqend)));
    freport.setvariable(QStringLiteral("reportrequser"), quoted(reportuser + QLatin1Char('@') + reportorg));
    freport.setvariable(QStringLiteral("reportreqdate"), quoted(viewvartext(reportdate)));
    freport.setvariable(QStringLiteral("reportcomment"), quoted(repcomment));
    freport.setvariable(QStringLiteral("distanceunit"), QString::number(reportmeasureformat));
}

// Prepares a map report just before rendering: puts the picture into the object named MapPicture
// and lays the page out for its size. Other report numbers and structures without that object are
// left alone.
void TReportViewerFrame::fsreportBeginDoc()
{
    vo::debuglog::message(QStringLiteral("report BEGIN DOC"));
    if (currreptype != frtmapprintreport)
        return;
    vo::reportengine::Object* picture = freport.object(QStringLiteral("MapPicture"));
    if (!picture)
        return;
    picture->image.loadFromData(reportmemstream);
    // The bitmap's size comes from the header's user data. A tag that is absent or not a number
    // gives 0 through toInt().
    setmapreportlayout(freport, getxmltag(reportuserdata, QStringLiteral("bitmapwidth")).toInt(),
                       getxmltag(reportuserdata, QStringLiteral("bitmapheight")).toInt());
}

// Copies the open query into text rows for the renderer. Records count from 1 and fields from 0,
// so 3 records of 2 fields give 3 rows of 2 texts. Without an open query the table has no rows.
vo::reportengine::Table TReportViewerFrame::designtable() const
{
    vo::reportengine::Table table;
    if (reportdb && reportdb->active())
        for (int r = 1; r <= reportdb->recordCount(); ++r) {
            QStringList row;
            for (int c = 0; c < reportdb->fieldCount(); ++c)
                row << reportdb->cell(r, c).toString();
            table.rows << row;
        }
    return table;
}

// Renders the current structure to a PDF in memory and shows it. It runs again after each change
// to the structure, the variables or the rows, as nothing is updated in place. Without a structure
// the view is left empty.
void TReportViewerFrame::showdesign()
{
    designview->setDocument(nullptr);
    designdocument->close();
    fdesignbytes.clear();
    if (freportloaded) {
        // Done at each rendering, since a structure that was opened or downloaded in the meantime
        // holds neither picture nor layout.
        if (fbegindocattached)
            fsreportBeginDoc();
        QString error;
        const vo::reportengine::Table table = designtable();
        fdesignbytes = vo::reportengine::renderpdf(freport, &table, {}, error);
    }
    // The old buffer is released here, after close() above has ended the document's use of it.
    fdesignbuffer = std::make_unique<QBuffer>();
    fdesignbuffer->setData(fdesignbytes);
    fdesignbuffer->open(QIODevice::ReadOnly);
    if (!fdesignbytes.isEmpty())
        designdocument->load(fdesignbuffer.get());
    designview->setDocument(designdocument);
}

// ---------------------------------------------------------------- preview commands

void TReportViewerFrame::setzoom(double factor)
{
    // Leaves the fit modes, under which the view works out its own scale. The factor has a floor
    // of 0.25 and no upper limit here.
    preview->setZoomMode(QPdfView::ZoomMode::Custom);
    preview->setZoomFactor(std::max(0.25, factor));
    zoombtn->setText(zoomcaption());
}

void TReportViewerFrame::zoomin()
{
    setzoom(preview->zoomFactor() + 0.25);
}

// Steps of a quarter: 1.0 becomes 0.75. At 0.25 the result would be 0, and setzoom brings it back
// to 0.25.
void TReportViewerFrame::zoomout()
{
    setzoom(preview->zoomFactor() - 0.25);
}

// Mode 1 fits the width; every other value fits the whole page.
void TReportViewerFrame::setzoommode(int mode)
{
    preview->setZoomMode(mode == 1 ? QPdfView::ZoomMode::FitToWidth : QPdfView::ZoomMode::FitInView);
    zoombtn->setText(zoomcaption());
}

QString TReportViewerFrame::zoomcaption() const
{
    return QString::number(qRound(preview->zoomFactor() * 100)) + QLatin1Char('%');
}

// Gives 0 for a document that is not loaded, and printing, paging and thumbnails all take 0 as
// nothing to do.
int TReportViewerFrame::pagecount() const
{
    return document->status() == QPdfDocument::Status::Ready ? document->pageCount() : 0;
}

// Brings a typed number into range and writes it back into the box. With 5 pages, 12 becomes 5 and
// 0 becomes 1. The upper bound is at least 1, since std::clamp needs bounds that are in order even
// without a document.
int TReportViewerFrame::pagespinvalue(int typed)
{
    const int v = std::clamp(typed, 1, std::max(1, pagecount()));
    vo::debuglog::message(QStringLiteral("page spin ") + QString::number(typed) + QStringLiteral(" -> ") + QString::number(v));
    const QSignalBlocker b(pagespin);
    pagespin->setValue(v);
    return v;
}

// Pages count from 1 here and from 0 in the navigator. The current zoom is passed along so that a
// jump does not change it.
void TReportViewerFrame::gotopage(int page)
{
    const int n = pagecount();
    if (n <= 0)
        return;
    const int p = std::clamp(page, 1, n);
    preview->pageNavigator()->jump(p - 1, QPointF(), preview->pageNavigator()->currentZoom());
    const QSignalBlocker b(pagespin);
    pagespin->setValue(p);
}

void TReportViewerFrame::printClick()
{
    try {
        if (pagecount() <= 0)
            return;
        QPrinter printer(QPrinter::HighResolution);
        int from = 1, to = pagecount();
        // fprintsetup, when set, takes the place of the dialog: it fills in printer and range
        // itself and returns false to cancel.
        if (fprintsetup) {
            if (!fprintsetup(printer, from, to))
                return;
        } else {
            QPrintDialog dialog(&printer, this);
            dialog.setMinMax(1, pagecount());
            if (dialog.exec() != QDialog::Accepted)
                return;
            // QPrinter reports page 0 when no range was chosen, which here means from the first
            // page to the last.
            from = printer.fromPage() > 0 ? printer.fromPage() : 1;
            to = printer.toPage() > 0 ? printer.toPage() : pagecount();
        }
        printpages(printer, from, to);
    } catch (const std::exception& e) {
        report("printClick", e);
    }
}

// The range is cut to the pages there are: 0 to 99 of a 12 page document prints 1 to 12. A range
// that is empty after that returns false before the printer is started.
bool TReportViewerFrame::printpages(QPrinter& printer, int from, int to)
{
    from = std::max(from, 1);
    to = std::min(to, pagecount());
    if (from > to)
        return false;
    // Each page is printed on paper of its own size and orientation: a
    // landscape page goes on a landscape sheet at full size.
    const auto layoutof = [&](int page) {
        const QSizeF size = document->pagePointSize(page - 1);
        const bool landscape = size.width() > size.height();
        // Paper sizes are described upright, and the orientation is set apart from them. A page of
        // 842 x 595 points is therefore given as 595 x 842 paper in landscape.
        const QPageSize paper(landscape ? size.transposed() : size, QPageSize::Point, QString(),
                              QPageSize::FuzzyOrientationMatch);
        QPageLayout layout = printer.pageLayout();
        layout.setPageSize(paper, layout.minimumMargins());
        layout.setOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        return layout;
    };
    // The first sheet's layout has to be set before the painter begins; each later one is set
    // before newPage(), so that the new sheet is already made with it.
    printer.setPageLayout(layoutof(from));
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int p = from; p <= to; ++p) {
        if (p > from) {
            printer.setPageLayout(layoutof(p));
            printer.newPage();
        }
        const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
        const QSizeF size = document->pagePointSize(p - 1);
        // Device pixels for each point, taking the smaller ratio so that the whole page fits. For
        // 595 x 842 points on an area of 4760 x 6736 pixels both ratios are 8.
        const double scale = std::min(area.width() / size.width(), area.height() / size.height());
        const QSize target(int(size.width() * scale), int(size.height() * scale));
        // Rendered at 300 dots an inch at most, whatever the printer's resolution.
        const double dots = std::min(scale, 300.0 / 72.0);
        // With a scale of 8 the limit of 300 / 72, about 4.17, applies: the image is 2479 x 3508
        // pixels and drawImage stretches it to the target of 4760 x 6736. This bounds the memory
        // that one page takes.
        const QImage image = document->render(p - 1, QSize(int(size.width() * dots), int(size.height() * dots)));
        painter.drawImage(QRect(QPoint(0, 0), target), image);
    }
    return painter.end();
}

// No position is kept between calls, so it goes to the first match each time. An empty text clears
// the search and moves nothing.
void TReportViewerFrame::findClick(const QString& text)
{
    searchmodel->setSearchString(text);
    if (!text.isEmpty() && searchmodel->rowCount(QModelIndex()) > 0) {
        const QPdfLink link = searchmodel->resultAtIndex(0);
        preview->pageNavigator()->jump(link);
    }
}

// The images are drawn when the list is shown and still empty, so a document whose thumbnails
// nobody opens costs nothing. Row 0 is page 1, which the list's handler relies on.
void TReportViewerFrame::thumbnailsClick()
{
    thumbnails->setVisible(!thumbnails->isVisible());
    if (thumbnails->isVisible() && thumbnails->count() == 0)
        for (int p = 0; p < pagecount(); ++p)
            thumbnails->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(document->render(p, QSize(90, 120)))),
                                                    QString::number(p + 1)));
}

// Writes what is on show as a PDF: the rendered structure on the designer page, otherwise the
// prepared pages. On failure it returns false and, if why is given, puts the reason there.
bool TReportViewerFrame::exporttopdf(const QString& path, QString* why)
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    try {
        vo::reportengine::DocumentInfo info;
        info.title = reportrecord(currreptype).description;
        info.author = QStringLiteral("Velmora Video Tracking");
        info.creator = userlabel->text();
        info.subject = info.title + QStringLiteral(" (") + dateslabel->text() + QLatin1Char(')');
        info.created = TDateTimeToDateTime(reportdate);
        // Prepared pages are the starting point, and they stay as they are if neither branch below
        // replaces them.
        QByteArray data = fdocbytes;
        if (fshownpage == rvpdesigner && freportloaded) {
            // Our own rendering, with the report's rows, written again with the document's details.
            QString error;
            const vo::reportengine::Table table = designtable();
            data = vo::reportengine::renderpdf(freport, &table, info, error);
        } else if (QByteArray updated; vo::reportengine::withdocumentinfo(data, info, updated)) {
            // Prepared pages get the details in an update appended to them:
            // their pages stay byte for byte. A document that cannot be
            // updated so is copied unchanged.
            data = std::move(updated);
        }
        // Tested before the file is opened, as opening for writing would already have emptied an
        // existing file.
        if (data.isEmpty())
            return fail(QStringLiteral("the report has no pages to export"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return fail(QDir::toNativeSeparators(path) + QStringLiteral(" cannot be written (") + f.errorString() +
                        QLatin1Char(')'));
        // QFile buffers its writes, so a full disk may show only at the flush; both results count.
        if (f.write(data) != data.size() || !f.flush()) {
            // Taken before close(), which resets the file's error.
            const QString error = f.errorString();
            f.close();
            // A part-written document would read as the report.
            f.remove();
            return fail(QDir::toNativeSeparators(path) + QStringLiteral(" cannot be written (") + error +
                        QLatin1Char(')'));
        }
        return true;
    } catch (const std::exception& e) {
        report("exporttopdf", e);
        return fail(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- files

void TReportViewerFrame::savereportfileClick()
{
    // Copies the archive as it is, with nothing decrypted or converted.
    const QString path = fchoosefile ? fchoosefile(true, QStringLiteral("Velmora Report File|*.vrf"), QStringLiteral("report.vrf"))
                                     : QFileDialog::getSaveFileName(this, QString(), QStringLiteral("report.vrf"),
                                                                    QStringLiteral("Velmora Report File (*.vrf)"));
    if (path.isEmpty() || !QFile::exists(reportfile))
        return;
    // A name without an extension gets .vrf, so march becomes march.vrf, while march.zip stays as
    // typed.
    const QString target = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".vrf") : path;
    // Saving onto the open file has to stop here, because the next step removes the target and
    // would take the source with it.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(reportfile).absoluteFilePath())
        return;
    // QFile::copy does not overwrite, so an existing target has to go first.
    QFile::remove(target);
    if (!QFile::copy(reportfile, target))
        message(nctinfo, QStringLiteral("Report Save Failed"));
}

// A cancelled dialog gives an empty path, which openfile ignores.
void TReportViewerFrame::openreportfileClick()
{
    const QString path = fchoosefile ? fchoosefile(false, QStringLiteral("Velmora Report File|*.vrf"), QStringLiteral("report.vrf"))
                                     : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                    QStringLiteral("Velmora Report File (*.vrf)"));
    openfile(path);
}

void TReportViewerFrame::openfile(const QString& file)
{
    if (file.isEmpty() || !QFile::exists(file))
        return;
    // An operator's own file is never deleted: only a received one goes.
    if (!fcurrentkeepreportfile && reportfile.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) &&
        QFile::exists(reportfile))
        QFile::remove(reportfile);
    // Set before the load, which copies it to the flag that guards the file on show.
    fkeepreportfile = true;
    loadreportfile(file);
}

// Decrypts the workbook or CSV file of the current report to a chosen path, and returns true only
// when it was written. A given path skips the dialog.
bool TReportViewerFrame::savegridfile(int kind, const QString& chosen)
{
    const tRepData* d = nodedata(activeNode);
    if (!d || d->nodetype == rntgroup)
        return false;
    const tRepData* target = nullptr;
    // Either the node is itself of that kind, or it is a report of prepared pages that carries the
    // file as a child node. The flag is tested first, and then the first child of the kind is
    // taken.
    if (d->filekind == kind)
        target = d;
    else if (d->filekind == rtfs && d->extrafileflag[std::size_t(kind)])
        for (int i = 0; i < activeNode->childCount(); ++i)
            if (const tRepData* c = nodedata(activeNode->child(i)); c && c->filekind == kind) {
                target = c;
                break;
            }
    if (!target)
        return false;
    const bool xls = kind == rtxls;
    const QString name = reportrecord(d->reportno).description + (xls ? QStringLiteral(".xls") : QStringLiteral(".csv"));
    const QString filter = xls ? QStringLiteral("Excel Spreadsheet|*.xls") : QStringLiteral("CSV File|*.csv");
    QString path = chosen;
    if (path.isEmpty())
        path = fchoosefile ? fchoosefile(true, filter, name)
                           : QFileDialog::getSaveFileName(this, QString(), name,
                                                          xls ? QStringLiteral("Excel Spreadsheet (*.xls)") : QStringLiteral("CSV File (*.csv)"));
    if (path.isEmpty())
        return false;
    const QString enc = scratchname(d->reportno) + QStringLiteral(".enc");
    bool saved = false;
    try {
        QFile::remove(enc);
        // From here there is no return before the end, and exceptions are caught, so the cursor is
        // restored and the encrypted copy removed on each path.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        vo::zipfile::ZipReader zip;
        const QString entry = zip.openFile(reportfile) ? getzipentry(zip, target->entryname) : QString();
        QDir().mkpath(ftmpfolder);
        if (entry.isEmpty() || !zip.extractTo(entry, enc)) {
            message(ncterror, xls ? QStringLiteral("Excel File cannot be found in the Report File")
                                  : QStringLiteral("CSV File cannot be found in the Report File"));
        } else if (!ZQEnDecryptFile(enc, path, freportkey)) {
            message(ncterror, QStringLiteral("Unable to Save Selected File"));
        } else {
            saved = true;
        }
    } catch (const std::exception& e) {
        message(ncterror, QStringLiteral("Unable to Save Selected File"));
        report(xls ? "SaveExcelFile1Click" : "SaveCSVFile1Click", e);
    }
    QFile::remove(enc);
    QApplication::restoreOverrideCursor();
    return saved;
}

// ---------------------------------------------------------------- replies

int TReportViewerFrame::runbusy(int timeoutms)
{
    // Waits with a busy window until endbusy or the time limit ends it. Callers take mrOk as
    // success. fbusyhook, when set, supplies the result instead.
    if (fbusyhook)
        return fbusyhook(timeoutms);
    return activatebusywindow(this, fbusywindow, {}, {}, timeoutms);
}

bool TReportViewerFrame::send(const QString& text)
{
    // False means that the request did not go out, which includes a viewer without a channel. The
    // callers then show a message and do not start to wait.
    if (fsendhook)
        return fsendhook(text);
    return requestcomms && requestcomms->sendmessage(text, true, responsetimeout, false, 0);
}

void TReportViewerFrame::endbusy(bool ok)
{
    reportendbusy(this, ok);
}

// Handles one reply: the first two characters are the packed message id and the rest is the body.
// Work on widgets is posted with a queued connection, so it runs in the frame's event loop and not
// inside this callback.
void TReportViewerFrame::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        const std::uint32_t kind = unpackmsgid(reply.left(2));
        QString text = reply.mid(2);
        if (xmltagexists(text, QStringLiteral("rno")))
            text = deletexmltag(text, QStringLiteral("rno"));
        // Becomes null when the frame is destroyed, so the posted work can tell that there is
        // nothing left to act on.
        QPointer<TReportViewerFrame> self(this);
        switch (kind) {
        case crerror:
        case crmsgdialog:
            QMetaObject::invokeMethod(this, [self, text] {
                // Shows the errmsg tag if it holds text, otherwise the whole body.
                if (self && !self->fstopping)
                    self->message(ncterror, getxmltag(text, QStringLiteral("errmsg")).isEmpty()
                                                ? text : getxmltag(text, QStringLiteral("errmsg")));
            }, Qt::QueuedConnection);
            break;
        case crcmdok: endbusy(true); break;
        case 31:
            QMetaObject::invokeMethod(this, [self, text] {
                if (self && !self->fstopping)
                    self->threadedprocessdownload(text);
            }, Qt::QueuedConnection);
            break;
        case crtextresult:
            // Posted ahead of endbusy(true), as UploadreportstructureClick reads commsTextData as
            // soon as its wait has ended.
            QMetaObject::invokeMethod(this, [self, text] {
                if (self)
                    self->commsTextData = text;
            }, Qt::QueuedConnection);
            endbusy(true);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

void TReportViewerFrame::requesttimeoutproc(zqClientRequestObject*)
{
    endbusy(false);
}

// Ends the wait first and only then posts the message, so the operator is not left behind a busy
// window.
void TReportViewerFrame::requestcommscancel(zqClientRequestObject*)
{
    endbusy(false);
    QPointer<TReportViewerFrame> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->fstopping)
            self->message(ncterror, QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"));
    }, Qt::QueuedConnection);
}

// With no request left nothing more can answer a wait, so one that is still open ends as failed,
// and the spinner started by an upload or download stops.
void TReportViewerFrame::requestscompleted(zqClientRequestObject*)
{
    endbusy(false);
    QPointer<TReportViewerFrame> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->fstopping)
            self->mainspinner->setactive(false);
    }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- structures with the service

QString TReportViewerFrame::structurefile(int reportnumber) const
{
    // An empty result means that there is no structure folder, and callers then ask for a path or
    // give up.
    if (fstructurefolder.isEmpty())
        return QString();
    return fstructurefolder + QLatin1Char('/') + reportrecord(reportnumber).filename + QStringLiteral(".vrs");
}

// Sends the current structure to the service under the given report number, in three steps: ask
// for the upload servers, hand the data to the first one that takes it, then tell the service
// where it lies. With Ctrl held it is written to the local structure folder instead.
void TReportViewerFrame::UploadreportstructureClick(int reportnumber)
{
    if (fstopping)
        return;
    try {
        if (fctrlhook ? fctrlhook() : isCtrlDown()) {
            const QString path = structurefile(reportnumber);
            if (path.isEmpty())
                return;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile::remove(path);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(vo::reportengine::save(freport));
            message(ncterror, reportrecord(reportnumber).description + QStringLiteral(" Saved Locally"));
            return;
        }
        // Emptied before the request so that the text of an earlier reply is not read as the list
        // of servers.
        commsTextData.clear();
        QString text = packmsgid(ccfuncrequest) + addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("GETUPLOADSERVERS"));
        text = addxmltag(text, QStringLiteral("PACDATA"), QString());
        if (!send(text)) {
            message(ncterror, QStringLiteral("Unable to send Request"));
            return;
        }
        // The frame can be destroyed during the wait, so self is tested before any member is
        // touched.
        QPointer<TReportViewerFrame> self(this);
        if (runbusy(busytimeout) != mrOk || !self || fstopping)
            return;
        const QByteArray templ = vo::reportengine::save(freport);
        if (templ.isEmpty())
            return;
        vo::debuglog::message(QStringLiteral("Upload structure size ") + QString::number(templ.size()));
        QStringList servers;
        expandxml(commsTextData, servers);
        QString uploaded, localaddress;
        // The servers are tried in the order given, until one accepts. Its external host is used
        // for the upload, while the address reported to the service is its local host with the
        // same port.
        for (const QString& s : servers) {
            const QString port = getxmltag(s, QStringLiteral("port"));
            const QString external = getxmltag(s, QStringLiteral("externalhost")) + QLatin1Char(':') + port;
            QString name;
            const bool ok = fuploadhook ? fuploadhook(external, templ, name)
                                        : fengine && fengine->uploadstream(external, templ, name);
            if (ok) {
                uploaded = name;
                localaddress = getxmltag(s, QStringLiteral("localhost")) + QLatin1Char(':') + port;
                break;
            }
        }
        if (uploaded.isEmpty()) {
            message(ncterror, QStringLiteral("Unable to upload Report Structure, please try again or notify the System Administrator"));
            return;
        }
        QString request = packmsgid(ccreportrequest) +
                          addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("UPLOADREPORTSTRUCTURE"));
        // The three values go in a fixed order: report number, the name the upload gave back, and
        // the server's local address.
        request = addxmltag(request, QStringLiteral("PACDATA"),
                            buildxmlstr({QString::number(reportnumber), uploaded, localaddress}, QStringLiteral("RI")));
        if (!send(request)) {
            message(ncterror, QStringLiteral("Unable to send Request"));
            return;
        }
        mainspinner->setactive(true);
        if (runbusy(busytimeout) == mrOk && self)
            message(nctinfo, QStringLiteral("Report Structure Uploaded"));
    } catch (const std::exception& e) {
        report("UploadreportstructureClick", e);
    }
}

// Only sends the request. The answer comes as message 31 and is worked on by
// threadedprocessdownload, which is why the result of the wait is not looked at.
void TReportViewerFrame::DownloadreportstructureClick(int reportnumber)
{
    if (fstopping)
        return;
    try {
        QString text = packmsgid(ccreportrequest) +
                       addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("DOWNLOADREPORTSTRUCTURE"));
        text = addxmltag(text, QStringLiteral("PACDATA"), QString::number(reportnumber));
        if (!send(text)) {
            message(ncterror, QStringLiteral("Unable to send Request"));
            return;
        }
        mainspinner->setactive(true);
        runbusy(busytimeout);
    } catch (const std::exception& e) {
        report("DownloadreportstructureClick", e);
    }
}

// Fetches the structure that the reply points to and puts it on show. It is posted by
// processrequestmessage, so it runs in the frame's event loop.
void TReportViewerFrame::threadedprocessdownload(const QString& reply)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("threadedprocessdownload ") + reply.left(200));
        // The tags are read by number: 2 is the address to fetch from and 3 the file there.
        const QString address = getxmltag(reply, 2);
        const QString file = getxmltag(reply, 3);
        QByteArray data;
        const bool ok = fdownloadhook ? fdownloadhook(address, file, data)
                                      : fengine && fengine->retrievestreamfile(address, file, data, QStringLiteral("DOWNLOAD"), sidetimeout);
        vo::reportengine::Template t;
        QString error;
        // A failed fetch is not parsed. Parsing goes into a local template, so the structure on
        // show survives a bad download.
        if (!ok || !vo::reportengine::parse(data, t, error)) {
            message(ncterror, QStringLiteral("Unable to download Report Structure Data"));
            return;
        }
        vo::debuglog::message(QStringLiteral("threadedprocessdownload data received : ") + QString::number(data.size()));
        freport = t;
        freportloaded = true;
        LoadReportVariables1Click();
        showdesign();
        vo::debuglog::message(QStringLiteral("threadedprocessdownload fsreport updated"));
    } catch (const std::exception& e) {
        report("threadedprocessdownload", e);
    }
}

// Makes the viewer known to the shell and the map without either naming its class. It has to run
// before they ask for a panel or a map report.
void registerreportviewerframe()
{
    mapframeservices().buildmapreport = [](QWidget* owner, const QImage& picture, const QString& comment, bool templ) {
        return BuildMapReport(owner, picture, comment, templ);
    };
    registershellpanel(spkreportviewer, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        // No engine is passed, so the constructor looks for one itself. The frame has both a Qt
        // parent and this pointer as owner; deleting it through the pointer takes it off its
        // parent's list, so it is not deleted twice.
        return std::unique_ptr<ashellpanel>(new TReportViewerFrame(owner));
    });
}
