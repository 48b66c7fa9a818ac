// The map object editor: the panel, its local data, the load request and its
// reply, the object list's query, clearing, closing and destruction.

#include "tracking/MapEditWorkFrme.h"

#include "tracking/MapEditWorkFrme_p.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace mc = vo::mapcanvas;

// ---------------------------------------------------------------- shared helpers

vo::db::Database* mapeditdb()
{
    // Null while there is no data module. Callers have to test for it: populatetables raises an
    // error, refreshlist shows an empty list.
    return datasystem ? datasystem->systemdb : nullptr;
}

// Reads a class id from text and leaves id untouched when the text is no number: " 12 " gives 12
// and true, while an empty text gives false and keeps the caller's value.
bool mapeditclassid(const QString& text, std::int32_t& id)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        id = v;
    return ok;
}

double areasize(const mc::tmapshape& shape)
{
    return mc::polygonarea(shape.parts());
}

int amapeditlistmodel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent gives 0 rows; otherwise a view could take the
    // rows as nested.
    return parent.isValid() ? 0 : int(frows.size());
}

int amapeditlistmodel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant amapeditlistmodel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(frows.size()))
        return {};
    // The name is what the grid shows; the uid travels under UserRole, so code holding an index
    // can identify the object without its text.
    if (role == Qt::DisplayRole)
        return frows[std::size_t(index.row())].name;
    if (role == Qt::UserRole)
        return frows[std::size_t(index.row())].uid;
    return {};
}

QVariant amapeditlistmodel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section == 0)
        return QStringLiteral("Description");
    return {};
}

Qt::ItemFlags amapeditlistmodel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList amapeditlistmodel::mimeTypes() const
{
    return {QString::fromLatin1(mapeditrowsmime)};
}

QMimeData* amapeditlistmodel::mimeData(const QModelIndexList& indexes) const
{
    // The data is text: the address of the model's parent as a decimal number, a space and the
    // number of indexes. The list has one column, so three dragged rows end in "3". No names or
    // uids are carried, and the caller owns the returned object.
    auto* m = new QMimeData;
    // The editor that owns the list: a drop is taken only from the same editor.
    m->setData(QString::fromLatin1(mapeditrowsmime),
               QByteArray::number(quintptr(QObject::parent())) + ' ' + QByteArray::number(indexes.size()));
    return m;
}

// The reset makes attached views drop their current row and selection, so a caller that wants to
// keep the position has to read it before this call, as refreshlist does.
void amapeditlistmodel::setrows(std::vector<row> rows)
{
    beginResetModel();
    frows = std::move(rows);
    endResetModel();
}

// ---------------------------------------------------------------- construction

namespace {

QToolButton* toolbutton(QWidget* parent, const char* name, const QString& text, bool checkable)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// Time in days from a clock that does not jump when the system time is set. Only differences mean
// something: 0.5 is twelve hours.
double steadydays()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count() / 86400.0;
}

// Counts download threads of the whole process, including those an editor detached on destruction.
// It goes up before the thread starts and comes down as the thread's last step.
std::atomic<int> g_runningdownloads{0};

// The package of a load reply (element 2 host:port, 3 the file reference, and the
// unpacking flags), read over the data module's download channel and unpacked by
// the data module into the editor's tables and files. The stop is checked before
// the read and again before the unpacking, so that a closed editor, which has
// dropped its tables and files, gets none of them back.
void downloadpackage(const QString& reply, const QString& folder, const std::atomic<bool>& stop)
{
    // The flag is passed on by address. It stays valid after the editor is gone, because the
    // thread holds the job that contains it by shared pointer.
    if (!stop && datasystem)
        datasystem->executefiledownload(reply, folder, &stop);
}

} // namespace

// Builds the controls first and registers the request object last, so a reply cannot meet missing
// controls. An exception is logged and not passed on, so the widget exists even when a step
// failed; requestcomms is then null and sending reports failure.
Tmapeditworkframe::Tmapeditworkframe(QWidget* owner) : QWidget(owner), fparts(std::make_unique<parts>())
{
    try {
        // Prefix of the editor's tables and files: an identity of 26 gives "ME0000001A". It has to
        // differ between open editors, since cleardatafiles deletes whatever in the folder begins
        // with it.
        mapfilename = QStringLiteral("ME") + QStringLiteral("%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();
        createcontrols();
        formactivatetime = now();
        recoveryfolder = movementfolder() + QStringLiteral("/recovery");
        TClientCommsEngine* engine = datasystem && datasystem->fcommsengine ? datasystem->fcommsengine : nullptr;
        if (engine) {
            // The callbacks hold the plain this pointer, so the destructor has to remove the
            // request object before the editor's memory goes. They may run outside the window's
            // thread, which is why the handlers pass work on controls through queued calls.
            requestcomms = engine->addRequestObject(
                QString(), [this](const QString& reply) { processrequestmessage(reply); },
                [this](zqClientRequestObject* r) { requesttimeoutproc(r); },
                [this](zqClientRequestObject* r) { requestcommscancel(r); });
            if (requestcomms)
                requestcomms->setOnRequestsEmpty([this](zqClientRequestObject* r) { requestscompleted(r); });
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

void Tmapeditworkframe::createcontrols()
{
    setObjectName(QStringLiteral("Tmapeditworkframe"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    objectsdisplaypanel = new QWidget(splitter);
    objectsdisplaypanel->setObjectName(QStringLiteral("Objectsdisplaypanel"));
    auto* left = new QVBoxLayout(objectsdisplaypanel);
    left->setContentsMargins(2, 2, 2, 2);
    left->setSpacing(2);

    mapsettabs = new QTabBar(objectsdisplaypanel);
    mapsettabs->addTab(QStringLiteral("Points"));
    mapsettabs->addTab(QStringLiteral("Areas"));
    left->addWidget(mapsettabs);

    auto* classrow = new QHBoxLayout;
    classdropdown = new QComboBox(objectsdisplaypanel);
    // The item data is the class id, by which selectclass finds an entry; 0 stands for "All" and
    // filters by no class.
    classdropdown->addItem(QStringLiteral("All"), 0);
    classdropdown->setContextMenuPolicy(Qt::CustomContextMenu);
    classrow->addWidget(classdropdown, 1);
    expandclasslistbtn = toolbutton(objectsdisplaypanel, "expandclasslistbtn", QStringLiteral("..."), false);
    expandclasslistbtn->setToolTip(QStringLiteral("Expand/Compress Class List"));
    classrow->addWidget(expandclasslistbtn);
    mainspinner = new Tsmallspinner(objectsdisplaypanel);
    mainspinner->setimagetype(ssitfbb16);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    // The spinner doubles as the refresh button: eventFilter turns a mouse press on it into
    // mainspinnerClick.
    mainspinner->installEventFilter(this);
    classrow->addWidget(mainspinner);
    left->addLayout(classrow);

    allfilterpanel = new QWidget(objectsdisplaypanel);
    auto* allrow = new QHBoxLayout(allfilterpanel);
    allrow->setContentsMargins(0, 0, 0, 0);
    allfiltercheck = new QCheckBox(allfilterpanel);
    allfiltercheck->setToolTip(QStringLiteral("Only objects without a class"));
    allrow->addWidget(allfiltercheck);
    left->addWidget(allfilterpanel);

    searchpanel = new QWidget(objectsdisplaypanel);
    auto* searchrow = new QHBoxLayout(searchpanel);
    searchrow->setContentsMargins(0, 0, 0, 0);
    searchedit = new QLineEdit(searchpanel);
    // The filter catches the keys that end a search and the loss of focus, which clears and hides
    // the box.
    searchedit->installEventFilter(this);
    searchrow->addWidget(searchedit);
    searchpanel->hide();
    left->addWidget(searchpanel);

    // The editor has to be the model's parent, because mimeData writes the parent's address into a
    // drag to tell which editor it came from.
    fparts->model = new amapeditlistmodel(this);
    objectsgrid = new QTableView(objectsdisplaypanel);
    objectsgrid->setModel(fparts->model);
    objectsgrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    objectsgrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    objectsgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    objectsgrid->setDragEnabled(true);
    objectsgrid->setDragDropMode(QAbstractItemView::DragOnly);
    objectsgrid->verticalHeader()->hide();
    objectsgrid->verticalHeader()->setDefaultSectionSize(18);
    objectsgrid->horizontalHeader()->setStretchLastSection(true);
    objectsgrid->setContextMenuPolicy(Qt::CustomContextMenu);
    objectsgrid->installEventFilter(this);
    left->addWidget(objectsgrid, 1);

    auto* toolrow = new QHBoxLayout;
    updatebtn = toolbutton(objectsdisplaypanel, "updatebtn", QStringLiteral("Save"), false);
    toolrow->addWidget(updatebtn);
    toolrow->addStretch(1);
    left->addLayout(toolrow);

    auto* right = new QWidget(splitter);
    auto* rightlayout = new QVBoxLayout(right);
    rightlayout->setContentsMargins(0, 0, 0, 0);
    rightlayout->setSpacing(0);
    auto* editbar = new QWidget(right);
    auto* editrow = new QHBoxLayout(editbar);
    editrow->setContentsMargins(2, 2, 2, 2);
    addbtn = toolbutton(editbar, "addbtn", QStringLiteral("Add"), true);
    editbtn = toolbutton(editbar, "editbtn", QStringLiteral("Edit"), true);
    panbtn = toolbutton(editbar, "panbtn", QStringLiteral("Pan Map"), true);
    undobtn = toolbutton(editbar, "undobtn", QStringLiteral("Undo"), false);
    redobtn = toolbutton(editbar, "redobtn", QStringLiteral("Redo"), false);
    savebtn = toolbutton(editbar, "savebtn", QStringLiteral("Save"), false);
    canceleditbtn = toolbutton(editbar, "canceleditbtn", QStringLiteral("Cancel"), false);
    for (QToolButton* b : {addbtn, editbtn, panbtn, undobtn, redobtn, savebtn, canceleditbtn})
        editrow->addWidget(b);
    editrow->addStretch(1);
    // Both stay disabled until populatetables has created the layers they work on; cleardatafiles
    // disables them again.
    addbtn->setEnabled(false);
    editbtn->setEnabled(false);
    for (QToolButton* b : {panbtn, undobtn, redobtn, savebtn, canceleditbtn})
        b->setEnabled(false);
    rightlayout->addWidget(editbar);
    mappanel = new QWidget(right);
    mappanel->setObjectName(QStringLiteral("mappanel"));
    auto* maplayout = new QVBoxLayout(mappanel);
    maplayout->setContentsMargins(0, 0, 0, 0);
    rightlayout->addWidget(mappanel, 1);

    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({217, 600});

    // A direct child of the editor outside the layouts, so it can lie over the map. Its "tag"
    // property tells whether it is open: at 1, resizeEvent keeps it in place; 0 is the closed
    // state set here.
    classlistpanel = new QWidget(this);
    classlistpanel->setObjectName(QStringLiteral("classlistpanel"));
    classlistpanel->setAutoFillBackground(true);
    auto* cl = new QVBoxLayout(classlistpanel);
    cl->setContentsMargins(1, 1, 1, 1);
    cl->addWidget(new QLabel(QStringLiteral("  Class Management"), classlistpanel));
    classlistbox = new QListWidget(classlistpanel);
    classlistbox->setAcceptDrops(true);
    // Drag and drop events of an item view arrive at its viewport, so the filter has to sit there
    // and not on the list box itself.
    classlistbox->viewport()->installEventFilter(this);
    cl->addWidget(classlistbox);
    classlistpanel->setProperty("tag", 0);
    classlistpanel->hide();

    // A single shot of 100 ms gathers several load triggers into one load, since triggerdataload
    // does nothing while the timer runs.
    loadtablestimer = new QTimer(this);
    loadtablestimer->setSingleShot(true);
    loadtablestimer->setInterval(100);
    connect(loadtablestimer, &QTimer::timeout, this, [this] { loadmapdetails(); });

    classpopup = new QMenu(this);
    classpopup->addAction(QStringLiteral("New"), QKeySequence(QStringLiteral("Ctrl+Alt+N")), this, [this] { newclassClick(); });
    classpopup->addAction(QStringLiteral("Edit"), QKeySequence(QStringLiteral("Ctrl+Alt+E")), this, [this] { EditclassClick(); });
    classpopup->addAction(QStringLiteral("Delete"), this, [this] { DeleteclassClick(); });

    objoipopup = new QMenu(this);
    objoipopup->addAction(QStringLiteral("Zoom To"), QKeySequence(QStringLiteral("Ctrl+Alt+Z")), this, [this] { ZoomtoobjectClick(); });
    objoipopup->addAction(QStringLiteral("Go To"), QKeySequence(QStringLiteral("Ctrl+Alt+G")), this, [this] { gotoobjectClick(); });
    objoipopup->addAction(QStringLiteral("Zoom to All"), this, [this] { ZoomtoAll1Click(); });
    objoipopup->addSeparator();
    AddPointofInterest1 = objoipopup->addAction(QStringLiteral("Add Point of Interest"), this, [this] { AddPointofInterest1Click(); });
    objoipopup->addAction(QStringLiteral("Edit Details"), QKeySequence(QStringLiteral("Ctrl+Alt+D")), this, [this] { EditDetails1Click(); });
    objoipopup->addAction(QStringLiteral("Edit Map Data"), QKeySequence(QStringLiteral("Ctrl+Alt+M")), this, [this] { EditMapData1Click(); });
    objoipopup->addAction(QStringLiteral("Change Map Class"), this, [this] { ChangeMapClass1Click(); });
    objoipopup->addSeparator();
    objoipopup->addAction(QStringLiteral("Delete"), QKeySequence(Qt::Key_Delete), this, [this] { deleteshpClick(); });
    QMenu* import = objoipopup->addMenu(QStringLiteral("Import"));
    SHPFile1 = import->addAction(QStringLiteral("SHP File"), this, [this] { importSHPFileClick(); });
    CSV1 = import->addAction(QStringLiteral("CSV"));
    objoipopup->addAction(QStringLiteral("Test"), this, [this] { est1Click(); });
    connect(objoipopup, &QMenu::aboutToShow, this, [this] { objoipopupPopup(); });
    // The shortcuts of the menus work on the panel.
    addActions(classpopup->actions());
    addActions(objoipopup->actions());

    connect(mapsettabs, &QTabBar::currentChanged, this, [this](int) { mapsettabsChange(); });
    // The activated signal comes from the user's choice and not from code, so refilling the box in
    // populateworktables or setting it in selectclass does not call classdropdownChange.
    connect(classdropdown, qOverload<int>(&QComboBox::activated), this, [this](int) { classdropdownChange(); });
    connect(classdropdown, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { classpopup->popup(classdropdown->mapToGlobal(p)); });
    // Uses clicked for the same reason: setChecked in populateworktables must not start another
    // refresh.
    connect(allfiltercheck, &QCheckBox::clicked, this, [this](bool) { allfiltercheckClick(); });
    connect(expandclasslistbtn, &QToolButton::clicked, this, [this] { expandclasslistbtnClick(); });
    connect(objectsgrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { objoipopup->popup(objectsgrid->viewport()->mapToGlobal(p)); });
    connect(objectsgrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        objectsgridDblClick(QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    connect(searchedit, &QLineEdit::textChanged, this, [this](const QString&) { searcheditChange(); });
    connect(updatebtn, &QToolButton::clicked, this, [this] { updatebtnClick(); });
    // Add and Edit exclude each other, yet both may be up. The other button is released first, so
    // that addeditbtnclick sees at most one of them down; setChecked sends no clicked signal, so
    // the handlers do not call each other.
    connect(addbtn, &QToolButton::clicked, this, [this](bool down) {
        if (down)
            editbtn->setChecked(false);
        addeditbtnclick();
    });
    connect(editbtn, &QToolButton::clicked, this, [this](bool down) {
        if (down)
            addbtn->setChecked(false);
        addeditbtnclick();
    });
    connect(panbtn, &QToolButton::clicked, this, [this] { panbtnClick(); });
    connect(undobtn, &QToolButton::clicked, this, [this] { undobtnClick(); });
    connect(redobtn, &QToolButton::clicked, this, [this] { redobtnClick(); });
    connect(savebtn, &QToolButton::clicked, this, [this] { savebtnClick(); });
    connect(canceleditbtn, &QToolButton::clicked, this, [this] { canceleditbtnClick(); });
}

// Ends things in the order of their dependence: the load timer, the download thread, the request
// object with its callbacks, then the tables, layers and files. The request object goes before the
// data is cleared, so that no reply can start filling it again.
Tmapeditworkframe::~Tmapeditworkframe()
{
    // Set before anything is torn down, because the reply handler and the queued calls test it and
    // then leave the editor alone.
    stopping = true;
    try {
        if (loadtablestimer)
            loadtablestimer->stop();
        {
            // A download the close check did not wait for: stopped, and waited for a
            // bounded time; past it the thread ends by itself (it holds nothing of
            // the editor, and a stopped download writes nothing).
            std::lock_guard g(fparts->downloadlock);
            if (const std::shared_ptr<adownloadjob> job = fparts->downloadjob) {
                job->stop = true;
                std::unique_lock wait(job->lock);
                // The wait releases the job's lock while it sleeps, so the thread can set done. It
                // returns when done is set or after downloadjoinms, whichever comes first.
                job->ended.wait_for(wait, std::chrono::milliseconds(downloadjoinms), [&] { return job->done.load(); });
            }
            if (fdownload.joinable()) {
                // Joins when the job has ended, which takes no noticeable time, and detaches
                // otherwise. One of the two is needed: destroying a std::thread that is still
                // joinable terminates the program.
                if (!fparts->downloadjob || fparts->downloadjob->done)
                    fdownload.join();
                else
                    fdownload.detach();
            }
        }
        // The engine is called only while the data module still has it and the application object
        // is not going down. An error here has its own handler, so the clearing below still runs.
        if (requestcomms && datasystem && datasystem->fcommsengine && !QCoreApplication::closingDown()) {
            try {
                datasystem->fcommsengine->removeRequestObject(requestcomms->RequestID());
            } catch (const std::exception& e) {
                fault(QStringLiteral("Destroy"), &e);
            }
        }
        requestcomms = nullptr;
        cleardatafiles();
        postmapchange();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

// ---------------------------------------------------------------- small services

void Tmapeditworkframe::fault(const QString& method, const std::exception* e, const QString& text)
{
    // Gives lines such as "Tmapeditworkframe.loadmapdetails : " followed by the exception's text.
    // The text argument counts only when no exception is passed.
    const QString message = QStringLiteral("Tmapeditworkframe.") + method + QStringLiteral(" : ") +
                            (e ? QString::fromLocal8Bit(e->what()) : text);
    logfaults(message);
}

double Tmapeditworkframe::now() const
{
    // A clock set from outside replaces the steady one; it has to count in days as well.
    return fclock ? fclock() : steadydays();
}

bool Tmapeditworkframe::ask(const QString& text)
{
    // Tries the handler set from outside, then the data module, and falls back to a message box of
    // its own. Callers take false as a refusal and keep their data or state.
    if (fask)
        return fask(text);
    if (datasystem)
        return datasystem->askyesnoMessage(text);
    return QMessageBox::question(this, QString(), text) == QMessageBox::Yes;
}

void Tmapeditworkframe::popup(const QString& text, int kind)
{
    // The text is logged before it is shown, whichever way it is shown. The kind reaches just the
    // handler set from outside.
    vo::debuglog::message(QStringLiteral("Tmapeditworkframe message : ") + text);
    if (fpopup) {
        fpopup(text, kind);
        return;
    }
    if (datasystem)
        datasystem->DisplayInfoMessage(nullptr, text);
}

int Tmapeditworkframe::execform(Taddeditform* form)
{
    if (fexecform)
        return fexecform(form);
    return form->exec();
}

QString Tmapeditworkframe::movementfolder() const
{
    QString f = options().movementfolder;
    // Callers add their own slash, so trailing ones are cut: "/data/move//" becomes "/data/move".
    // A lone "/" is kept, as cutting it would leave an empty path.
    while (f.endsWith(QLatin1Char('/')) && f.size() > 1)
        f.chop(1);
    return f;
}

QString Tmapeditworkframe::shapefile(bool areas) const
{
    // With the folder "/data/move" and the name "ME0000001A" the areas are in
    // "/data/move/ME0000001A_AOI.shp" and the points in "/data/move/ME0000001A_POI.shp".
    return movementfolder() + QLatin1Char('/') + mapfilename + (areas ? QStringLiteral("_AOI.shp") : QStringLiteral("_POI.shp"));
}

QString Tmapeditworkframe::requestobjectid() const
{
    return requestcomms ? requestcomms->RequestID() : QString();
}

// Sends a request whose reply waitreply then waits for. The reply state is 0 while nothing has
// come, 1 for OK and 2 for a refusal, a time-out or a loss of communications.
bool Tmapeditworkframe::sendrequest(const QString& text)
{
    if (!requestcomms)
        return false;
    // Reset before the send and not after it: a reply may arrive while sendmessage is still
    // returning, and a later reset would wipe it out.
    fparts->replystate = 0;
    fparts->waitingreply = true;
    const bool sent = requestcomms->sendmessage(text, true, 60000, false, 0);
    if (!sent)
        fparts->waitingreply = false;
    return sent;
}

bool Tmapeditworkframe::waitreply(int timeoutms)
{
    // The reply may have come before the window shows: then it is not waited for.
    int result = fparts->replystate.load();
    if (result == 0) {
        QPointer<Tmapeditworkframe> self(this);
        // Covers a reply that arrives between the check above and the opening of the window. The
        // queued call runs once the busy window processes events, finds the state set and closes
        // the window; without it the wait would last until the time-out.
        QMetaObject::invokeMethod(this, [self] {
            if (self && busywindow && self->fparts->replystate.load() != 0)
                busywindow->setmodalresult(self->fparts->replystate.load() == 1 ? mrOk : mrNo);
        }, Qt::QueuedConnection);
        // The window's result decides, so a time-out or a cancel counts as 2, the same as a
        // refusal. The caller gets true only for an OK reply.
        result = activatebusywindow(this, busywindow, {}, {}, timeoutms) == mrOk ? 1 : 2;
    }
    fparts->waitingreply = false;
    return result == 1;
}

void Tmapeditworkframe::postmapchange()
{
    if (SystemNotifyEngine)
        SystemNotifyEngine->sendnotifymsg(this, snrtall, snmideditmapchange,
                                          addxmltag(QString(), QStringLiteral("orgid"), QString::number(forgid)));
}

// ---------------------------------------------------------------- owner map

void Tmapeditworkframe::setownermap(Tmapframe* map)
{
    try {
        // Setting the same map again keeps the adapter and the callbacks. A different map replaces
        // the adapter, and null drops it, after which the editor works without a viewer.
        if (map == fownermap)
            return;
        fownermap = map;
        fmap = map ? std::make_unique<amapeditadapter>(map) : nullptr;
        if (!map)
            return;
        // The map may outlive the editor, so its callbacks hold a guarded pointer; once the editor
        // is gone a click returns false and a cancel does nothing.
        QPointer<Tmapeditworkframe> self(this);
        map->setpreonclick([self](QObject* sender, double x, double y) {
            return self ? self->onmapclickfunc(sender, x, y) : false;
        });
        map->feditwascancelled = [self](QObject*) {
            if (self)
                self->mapeditcancel();
        };
        map->fallowclientmaps = false;
    } catch (const std::exception& e) {
        fault(QStringLiteral("setownermap"), &e);
    }
}

// ---------------------------------------------------------------- loading

void Tmapeditworkframe::triggerdataload()
{
    // One load at a time: a trigger is dropped while a request is running or the timer already
    // counts down.
    if (datarequestbusy || loadtablestimer->isActive())
        return;
    loadtablestimer->start();
}

void Tmapeditworkframe::loadmapdetails()
{
    try {
        if (datarequestbusy || stopping)
            return;
        loadtablestimer->stop();
        // Named after the organisation and not after the panel: forgid 42 gives
        // "O0000002A_RECOVERY.zip". It therefore escapes the clearing by prefix in cleardatafiles,
        // and a later editor for the same organisation can find it.
        recoveryfilename = QStringLiteral("O") + QStringLiteral("%1").arg(forgid, 8, 16, QLatin1Char('0')).toUpper() +
                           QStringLiteral("_RECOVERY.zip");
        setFocus();
        // Three ways on from here: a refused recovery deletes the file and loads normally; a
        // recovery that was sent ends this method; one that could not be sent keeps the file and
        // goes on with a normal load.
        if (QFile::exists(recoverypath())) {
            if (!ask(QStringLiteral("Recovery File Found, do you want to Recover Last Updates"))) {
                QFile::remove(recoverypath());
                changesmade = false;
            } else if (sendrecoveryfile()) {
                // The map stays changed until the server reports the recovery done
                // (set by the recovery itself: its result may be in already).
                return;
            }
        }
        // Stored before the send, so that even an immediate reply finds its id. It is written as
        // 16 hexadecimal digits and read back in base 16 by processrequestmessage.
        requestid = getuniqueid();
        QString payload = addxmltag(QString(), QStringLiteral("reqid"),
                                    QStringLiteral("%1").arg(requestid.load(), 16, 16, QLatin1Char('0')).toUpper());
        payload = addxmltag(payload, QStringLiteral("nqueue"), requestobjectid());
        payload = addxmltag(payload, QStringLiteral("PFN"), mapfilename);
        payload = addxmltag(payload, QStringLiteral("DBtype"), QStringLiteral("0"));
        payload = addxmltag(payload, QStringLiteral("DBExport"), QStringLiteral("0"));
        payload = addxmltag(payload, QStringLiteral("OWNERID"), QString::number(forgid));
        QString text = packmsgid(ccmaprequest) + addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("GETOWNERMAPDATA"));
        text = addxmltag(text, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
        if (requestcomms && requestcomms->sendmessage(text, true, 60000, false, 0)) {
            mainspinner->setactive(true);
            // Holds back further loads until populateaftertableloaded or requestscompleted clears
            // it.
            datarequestbusy = true;
        } else {
            // Zero means that no reply is awaited, so a late one for this id no longer matches.
            requestid = 0;
            popup(QStringLiteral("Unable to send Map Data Request"), 2);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("loadmapdetails"), &e);
    }
}

// Takes the replies apart by message kind. Replies to a load or a recovery have to carry the
// awaited id, while a plain OK or a text ends the current wait without that check. Work on
// controls is queued to the window's thread, and the package download gets a thread of its own.
void Tmapeditworkframe::processrequestmessage(const QString& reply)
{
    if (stopping)
        return;
    try {
        QString shown;
        // Control characters would garble the log line, so they are written as "#" and two
        // hexadecimal digits: a tab becomes "#09".
        for (const QChar c : reply)
            shown += c.unicode() < 32 ? QStringLiteral("#%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
        vo::debuglog::message(QStringLiteral("#### Tmapeditworkframe processrequestmessage ") + shown);
        std::uint32_t kind = 0;
        if (!trymsgid(reply, kind))
            return;
        // The first two characters hold the message id that trymsgid has just read; the rest is
        // the tagged text.
        QString text = reply.mid(2);
        std::uint64_t replyid = 0;
        bool hasid = false;
        if (xmltagexists(text, QStringLiteral("reqid"))) {
            replyid = getxmltag(text, QStringLiteral("reqid")).trimmed().toULongLong(&hasid, 16);
            text = deletexmltag(text, QStringLiteral("reqid"));
        }
        if (xmltagexists(text, QStringLiteral("rno")))
            text = deletexmltag(text, QStringLiteral("rno"));
        const std::uint64_t awaited = requestid.load();
        // Needs an awaited id, a reply id that could be read, and equality. Testing for zero keeps
        // a reply with id 0 from matching while nothing is awaited.
        const bool matches = awaited != 0 && hasid && replyid == awaited;
        QPointer<Tmapeditworkframe> self(this);
        auto closewait = [this, self](int state) {
            int none = 0;
            // The first outcome wins: the state changes only from 0, so an OK that follows a
            // time-out does not turn the failure into a success.
            fparts->replystate.compare_exchange_strong(none, state);
            // The busy window is touched on the editor's thread. The conditions are tested when
            // the call runs, because by then the editor may be gone or the wait may be over.
            QMetaObject::invokeMethod(this, [self] {
                if (self && busywindow && self->fparts->waitingreply && self->fparts->replystate.load() != 0)
                    busywindow->setmodalresult(self->fparts->replystate.load() == 1 ? mrOk : mrNo);
            }, Qt::QueuedConnection);
        };
        // A refusal ends a wait for a reply without OK.
        if (kind == crerror || kind == crmsgdialog)
            closewait(2);
        switch (kind) {
        case crerror:
            // An error with an "errmsg" tag belongs to a certain request and is shown only if that
            // request is still awaited; one without the tag is shown as it came.
            if (xmltagexists(text, QStringLiteral("errmsg"))) {
                if (!matches)
                    return;
                text = getxmltag(text, QStringLiteral("errmsg"));
            }
            if (datasystem) {
                Tdatasystem* ds = datasystem;
                QMetaObject::invokeMethod(this, [ds, text] { ds->DisplayInfoMessage(nullptr, text); }, Qt::QueuedConnection);
            }
            break;
        case crmsgdialog:
            if (datasystem) {
                Tdatasystem* ds = datasystem;
                QMetaObject::invokeMethod(this, [ds, text] { ds->DisplayInfoMessage(nullptr, text); }, Qt::QueuedConnection);
            }
            break;
        case crgetdbresult: {
            if (!matches)
                return;
            // Cleared at once, so that a repeated reply with the same id does not start a second
            // download.
            requestid = 0;
            const QString folder = movementfolder();
            const QString download = addxmltag(text, QStringLiteral("TF"), folder);
            std::lock_guard lock(fparts->downloadlock);
            // The earlier thread has to be joined before the assignment below, since assigning to
            // a joinable std::thread terminates the program. Holding downloadlock here is no
            // deadlock, as the worker does not take that lock.
            if (fdownload.joinable())
                fdownload.join();
            // Tested again, because the join may have taken long enough for the editor to begin
            // closing.
            if (stopping)
                return;
            auto job = std::make_shared<adownloadjob>();
            fparts->downloadjob = job;
            ++g_runningdownloads;
            // The thread works on copies and on the shared job and does not touch the editor
            // directly, which is what lets the destructor detach it. The guarded pointer is looked
            // at only in the call queued to the main thread.
            fdownload = std::thread([job, self, download, folder] {
                try {
                    downloadpackage(download, folder, job->stop);
                } catch (const std::exception& e) {
                    logfaults(QStringLiteral("Tmapeditworkframe.executefiledownload : ") + QString::fromLocal8Bit(e.what()));
                }
                {
                    // Done is set under the job's lock, so it cannot slip in between a waiter's
                    // test and its sleep, which would lose the wake-up.
                    std::lock_guard g(job->lock);
                    job->done = true;
                }
                job->ended.notify_all();
                // The editor, if it is still there, takes the end on the main thread.
                QMetaObject::invokeMethod(qApp, [self] {
                    if (self)
                        self->populateaftertableloaded();
                }, Qt::QueuedConnection);
                --g_runningdownloads;
            });
            break;
        }
        case crcmdok:
            closewait(1);
            break;
        case crfuncresult:
            if (!matches)
                return;
            // Cleared first, so a second result for the same recovery is ignored. The result
            // itself is handled later on the editor's thread.
            requestid = 0;
            QMetaObject::invokeMethod(this, [self, text] {
                if (self)
                    self->recoverycompleted(text);
            }, Qt::QueuedConnection);
            break;
        // The text is stored before the wait is ended, so that the waiting code finds it. The
        // inner block releases the lock before closewait runs.
        case crtextresult: {
            std::lock_guard g(fparts->textlock);
            fparts->textdata = text;
        }
            closewait(1);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("processrequestmessage"), &e);
    }
}

void Tmapeditworkframe::requesttimeoutproc(zqClientRequestObject*)
{
    int none = 0;
    // Counts as a failure only if no reply has come; a reply that arrived just before keeps its
    // result.
    fparts->replystate.compare_exchange_strong(none, 2);
    QPointer<Tmapeditworkframe> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && busywindow && self->fparts->waitingreply)
            busywindow->terminate();
    }, Qt::QueuedConnection);
}

void Tmapeditworkframe::requestcommscancel(zqClientRequestObject*)
{
    int none = 0;
    fparts->replystate.compare_exchange_strong(none, 2);
    QPointer<Tmapeditworkframe> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        // Ends the busy window only when this editor is waiting, since the window is shared and
        // may be serving something else.
        if (busywindow && self->fparts->waitingreply)
            busywindow->terminate();
        // The user is told about the loss even when nobody waits for a reply, but not while the
        // editor is closing.
        if (!self->stopping)
            displayinfomsg(QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"),
                           ttiinfo, true);
    }, Qt::QueuedConnection);
}

void Tmapeditworkframe::requestscompleted(zqClientRequestObject*)
{
    QPointer<Tmapeditworkframe> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self || self->stopping)
            return;
        // The wait is ended by the reply itself (which the request object may
        // hand over after it reports the list empty), a time-out or a loss of
        // communications: never here, where it would race the reply.
        // A package download going on keeps the load busy until its end.
        if (!self->fparts->downloading()) {
            self->mainspinner->setactive(false);
            self->datarequestbusy = false;
        }
    }, Qt::QueuedConnection);
}

// Runs on the main thread at the end of a download, whether it succeeded, failed or was stopped.
// It joins the thread, clears the busy state, releases a close that waits, and fills the editor
// unless the download was stopped.
void Tmapeditworkframe::populateaftertableloaded()
{
    if (stopping)
        return;
    bool stopped = false;
    {
        std::lock_guard g(fparts->downloadlock);
        if (fdownload.joinable())
            fdownload.join();
        // Read under the lock together with the job pointer, which processrequestmessage may
        // replace with a new job.
        stopped = fparts->downloadjob && fparts->downloadjob->stop;
    }
    datarequestbusy = false;
    mainspinner->setactive(false);
    // The close check sits in the busy window until this result arrives; closewaiting keeps a
    // window opened for another purpose from being closed here.
    if (fparts->closewaiting && busywindow)
        busywindow->setmodalresult(mrOk);
    // A download stopped by the close check unpacked nothing.
    if (!stopped)
        populatetables();
}

void Tmapeditworkframe::populatetables()
{
    if (stopping)
        return;
    // Names the stage under way, so that the log tells which one failed.
    QString step = QStringLiteral("Class List");
    try {
        poiclasslist.clear();
        aoiclasslist.clear();
        vo::db::Database* db = mapeditdb();
        // The class names have a handler of their own: if they cannot be read, the lists stay as
        // far as they were filled and the map still loads. A missing database is raised again
        // below and ends the whole method.
        try {
            if (!db)
                throw std::runtime_error("no system database");
            vo::db::Statement q(*db, QStringLiteral("SELECT classid, maptype, classname FROM ") + mapfilename +
                                         QStringLiteral("_classNames"));
            while (q.step()) {
                const aclassentry entry{q.column(2).toString().trimmed(), q.column(0).toInt()};
                // Map type 0 goes to the points and 1 to the areas; rows with another type are
                // left out.
                if (q.column(1).toInt() == 0)
                    poiclasslist << entry;
                else if (q.column(1).toInt() == 1)
                    aoiclasslist << entry;
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("populatetables [Class List]"), &e);
        }
        step = QStringLiteral("Indexes");
        if (!db)
            throw std::runtime_error("no system database");
        for (const auto& [table, name] : {std::pair{QStringLiteral("_POI"), QStringLiteral("POINTNAME")},
                                          std::pair{QStringLiteral("_AOI"), QStringLiteral("AREANAME")}}) {
            const QString t = mapfilename + table;
            // With the name "ME0000001A" this makes "ME0000001A_POI_NDX1" on the name and
            // "ME0000001A_POI_NDX2" on name and class, then the same for the areas. IF NOT EXISTS
            // lets a repeated run pass.
            db->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + t + QStringLiteral("_NDX1 ON ") + t + QStringLiteral(" (") +
                        name + QStringLiteral(" COLLATE NOCASE)"));
            db->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + t + QStringLiteral("_NDX2 ON ") + t + QStringLiteral(" (") +
                        name + QStringLiteral(" COLLATE NOCASE,MAPCLASS)"));
        }
        step = QStringLiteral("Edit Layer");
        // Held by a unique pointer until its settings are loaded, so an exception on the way frees
        // it. After the release the member is a plain pointer: the viewer frees the layer if there
        // is one, otherwise cleardatafiles does. The two layers below follow the same pattern.
        auto edit = std::make_unique<mc::tmaplayer>(mapfilename + QStringLiteral("_EDIT"));
        edit->setsupportedshapes({mc::shapetype::point, mc::shapetype::polygon});
        edit->setdefaultshapetype(mc::shapetype::polygon);
        edit->loadparams({QStringLiteral("[TatukGIS Layer]"), QStringLiteral("Transparency=30"),
                          QStringLiteral("Area.Color=$00FF00"), QStringLiteral("Marker.Color=$00FFFF"),
                          QStringLiteral("Marker.OutlineColor=$0000FF"), QStringLiteral("Marker.OutlineWidth=26"),
                          QStringLiteral("Marker.Size=200"), QStringLiteral("Marker.SmartSize=16"),
                          QStringLiteral("Marker.Style=CIRCLE")});
        editlayer = edit.release();
        if (fmap)
            fmap->addworklayer(editlayer);
        // After a load both tabs start with "All".
        poiselectedclass = 0;
        aoiselectedclass = 0;

        step = QStringLiteral("AOI Layer");
        auto aoi = std::make_unique<mc::tshapefilelayer>(shapefile(true));
        aoi->open();
        aoi->loadparams({QStringLiteral("[TatukGIS Layer]"), QStringLiteral("Transparency=50"),
                         QStringLiteral("Area.Color=RED"), QStringLiteral("Area.OutlineColor=$10101"),
                         QStringLiteral("Area.OutlineWidth=24"), QStringLiteral("Area.SmartSize=16"),
                         QStringLiteral("Label.Alignment=CENTER"), QStringLiteral("Label.Allocator=NO"),
                         QStringLiteral("Label.Color=WHITE"), QStringLiteral("Label.Duplicates=NO"),
                         QStringLiteral("Label.Field=AREANAME"), QStringLiteral("Label.Font.Color=NAVY"),
                         QStringLiteral("Label.OutlineWidth=2"),
                         QStringLiteral("Label.Position=UPLEFT:UPCENTER:UPRIGHT:MIDDLELEFT:MIDDLECENTER:MIDDLERIGHT:DOWNLEFT:DOWNCENTER:DOWNRIGHT"),
                         QStringLiteral("Visible=YES")});
        // Both shape layers start inactive; populateworktables then switches on the one for the
        // current tab.
        aoi->setactive(false);
        AOIlayer = aoi.release();
        if (fmap)
            fmap->addworklayer(AOIlayer);

        step = QStringLiteral("POI Layer");
        auto poi = std::make_unique<mc::tshapefilelayer>(shapefile(false));
        poi->open();
        poi->setactive(false);
        poi->loadparams({QStringLiteral("[TatukGIS Layer]"), QStringLiteral("Label.Color=WHITE"),
                         QStringLiteral("Label.Duplicates=NO"), QStringLiteral("Label.Field=POINTNAME"),
                         QStringLiteral("Label.Font.Color=NAVY"), QStringLiteral("Label.Font.Style=BOLD"),
                         QStringLiteral("Label.OutlineWidth=2"),
                         QStringLiteral("Label.Position=UPLEFT:UPCENTER:UPRIGHT:MIDDLELEFT:MIDDLERIGHT:DOWNLEFT:DOWNCENTER:DOWNRIGHT"),
                         QStringLiteral("Label.Visible=YES"), QStringLiteral("MaxScale=1.7E308"),
                         QStringLiteral("MinScale=0"), QStringLiteral("Visible=YES")});
        POIlayer = poi.release();
        if (fmap) {
            fmap->addworklayer(POIlayer);
            fmap->setpoisymbol(POIlayer);
        }
        step = QStringLiteral("Done");
        addbtn->setEnabled(true);
        editbtn->setEnabled(true);
        // Has to be set before the next call, because populateworktables returns at once while it
        // is false.
        mapsloaded = true;
        populateworktables();
        postmapchange();
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatetables [") + step + QStringLiteral("]"), &e);
    }
}

void Tmapeditworkframe::mapsettabsChange()
{
    // Leaving a tab ends adding and editing: with both buttons up, addeditbtnclick settles the
    // edit state before the other tab's layer and list come in.
    addbtn->setChecked(false);
    editbtn->setChecked(false);
    addeditbtnclick();
    populateworktables();
}

void Tmapeditworkframe::selectclass(std::int32_t id)
{
    // A class that is no longer in the box gives -1 and leaves the selection as it is.
    const int i = classdropdown->findData(id);
    if (i >= 0)
        classdropdown->setCurrentIndex(i);
}

// Brings box, layer and list in line with the current tab and class. The tab, the layer and the
// class are each compared with the last one applied, and only the parts that changed are redone;
// cleardatafiles resets these memories so that the next load redoes everything.
void Tmapeditworkframe::populateworktables()
{
    if (!mapsloaded)
        return;
    QString step = QStringLiteral("A");
    QString sql;
    try {
        const bool areas = mapsettabs->currentIndex() == 1;
        const std::int32_t selected = areas ? aoiselectedclass : poiselectedclass;
        mc::tmaplayer* layer = areas ? static_cast<mc::tmaplayer*>(AOIlayer) : static_cast<mc::tmaplayer*>(POIlayer);
        const QString namefield = areas ? QStringLiteral("AREANAME") : QStringLiteral("POINTNAME");
        if (fmap) {
            // One of the two edit layers is set and the other is null, so the map edits just the
            // kind shown on the tab.
            fmap->setpointeditlayer(areas ? nullptr : layer);
            fmap->setareaeditlayer(areas ? layer : nullptr);
        }
        step = QStringLiteral("B");
        if (std::uint8_t(mapsettabs->currentIndex()) != activemaptype || forceclasschange) {
            closeclasslist();
            QList<aclassentry>& list = areas ? aoiclasslist : poiclasslist;
            std::sort(list.begin(), list.end(), [](const aclassentry& a, const aclassentry& b) {
                return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
            });
            classdropdown->clear();
            classdropdown->addItem(QStringLiteral("All"), 0);
            for (const aclassentry& c : list)
                classdropdown->addItem(c.first, c.second);
            selectclass(selected);
            allfiltercheck->setChecked(areas ? aoifiltercheck : poifiltercheck);
            // Forces the list to be rebuilt after a change of tab. Both tabs may have class 0
            // selected, and a comparison of 0 with 0 would leave the other tab's objects in the
            // grid.
            activeclassid = 99;
            activemaptype = std::uint8_t(mapsettabs->currentIndex());
            forceclasschange = false;
        }
        step = QStringLiteral("C");
        if (layer != activelayer) {
            // The old layer is switched off before the new one comes on, so one shape layer shows
            // at a time.
            if (activelayer)
                activelayer->setactive(false);
            if (layer)
                layer->setactive(true);
            activelayer = layer;
            if (fmap)
                fmap->redraw();
            fparts->namefield = namefield;
        }
        step = QStringLiteral("D");
        if (selected != activeclassid) {
            // The same condition filters the layer and the list. Class 5 gives "mapclass=5"; "All"
            // gives no condition, or "mapclass=0" for objects without a class when the box is
            // ticked. The box shows only with "All", where it has a meaning.
            QString filter;
            if (selected != 0) {
                allfilterpanel->hide();
                filter = QStringLiteral("mapclass=") + QString::number(selected);
            } else {
                if (allfiltercheck->isChecked())
                    filter = QStringLiteral("mapclass=0");
                allfilterpanel->show();
            }
            if (layer)
                layer->setquery(filter);
            if (fmap)
                fmap->redraw();
            activefilter = filter;
            step = QStringLiteral("D1");
            // The table is named like the shape file without its extension: "ME0000001A_AOI.shp"
            // leads to "ME0000001A_AOI".
            activesqlname = layer ? QFileInfo(layer->path()).fileName().section(QLatin1Char('.'), 0, 0) : QString();
            // For areas of class 5 this gives "SELECT UID, AREANAME FROM ME0000001A_AOI WHERE
            // mapclass=5 ORDER BY AREANAME". It is kept in listsql, so refreshlist can run it
            // again after a change.
            sql = QStringLiteral("SELECT UID, ") + namefield + QStringLiteral(" FROM ") + activesqlname +
                  (filter.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filter) + QStringLiteral(" ORDER BY ") + namefield;
            fparts->listsql = sql;
            refreshlist(false);
            // Stored last: if the query fails, the old value remains and the next call tries
            // again.
            activeclassid = selected;
        }
        step = QStringLiteral("E");
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tmapeditworkframe populateworktables [") + step + QStringLiteral("] : ") +
                  QString::fromLocal8Bit(e.what()));
        // Empty when the failure came before the query was built.
        logfaults(QStringLiteral("SQL : ") + sql);
    }
}

// Runs the stored query again and fills the grid. With keepposition it returns to the same object,
// or to the nearest remaining row if that object is gone; otherwise it goes to the first row.
// Without a database or a query the list becomes empty.
void Tmapeditworkframe::refreshlist(bool keepposition)
{
    // Uid and row are read before setrows, whose reset clears the current row.
    const std::int32_t holduid = keepposition && currentrow() >= 0 ? rowuid(currentrow()) : 0;
    const int holdrow = currentrow();
    std::vector<amapeditlistmodel::row> rows;
    vo::db::Database* db = mapeditdb();
    if (db && !fparts->listsql.isEmpty()) {
        vo::db::Statement q(*db, fparts->listsql);
        while (q.step())
            rows.push_back({q.column(0).toInt(), q.column(1).toString()});
    }
    fparts->model->setrows(std::move(rows));
    if (keepposition && rowcount() > 0) {
        int at = -1;
        for (int i = 0; i < rowcount(); ++i)
            if (rowuid(i) == holduid) {
                at = i;
                break;
            }
        // If the object was deleted, the old row number is used, capped at the end: row 4 of five
        // rows becomes row 3 of four. If no row was current, -1 is passed on and setcurrentrow
        // ignores it.
        setcurrentrow(at >= 0 ? at : std::min(holdrow, rowcount() - 1));
    } else if (rowcount() > 0) {
        setcurrentrow(0);
    }
}

int Tmapeditworkframe::rowcount() const
{
    return fparts->model->rowCount();
}

QString Tmapeditworkframe::listquery() const
{
    return fparts->listsql;
}

std::int32_t Tmapeditworkframe::rowuid(int row) const
{
    // Gives 0 for a row out of range, so callers can pass -1 from currentrow without a test.
    return row >= 0 && row < rowcount() ? fparts->model->rows()[std::size_t(row)].uid : 0;
}

QString Tmapeditworkframe::rowname(int row) const
{
    return row >= 0 && row < rowcount() ? fparts->model->rows()[std::size_t(row)].name : QString();
}

int Tmapeditworkframe::currentrow() const
{
    const QModelIndex i = objectsgrid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void Tmapeditworkframe::setcurrentrow(int row)
{
    if (row < 0 || row >= rowcount())
        return;
    objectsgrid->setCurrentIndex(fparts->model->index(row, 0));
}

QList<int> Tmapeditworkframe::selectedrows() const
{
    QList<int> rows;
    for (const QModelIndex& i : objectsgrid->selectionModel()->selectedRows())
        rows << i.row();
    // The selection model promises no order, so the rows are sorted from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void Tmapeditworkframe::movetouid(std::int32_t uid)
{
    for (int i = 0; i < rowcount(); ++i)
        if (rowuid(i) == uid) {
            setcurrentrow(i);
            return;
        }
}

mc::tmapshape* Tmapeditworkframe::findshape(mc::tmaplayer* layer, std::int32_t uid) const
{
    // Looks for the shape whose ORIG_ID field equals the list's uid by going through the layer's
    // shapes. The result belongs to the layer and becomes invalid when cleardatafiles frees it;
    // null means no layer or no such shape.
    if (!layer)
        return nullptr;
    // The layer's own display query does not hide a shape from the editor.
    for (mc::tmapshape* s : layer->shapes())
        if (s->field(QStringLiteral("ORIG_ID")).toInt() == uid)
            return s;
    return nullptr;
}

// Empties the editor for a reload or for its end. The stages catch their own errors, so that a
// failure in one does not keep the later ones from running. The list is emptied first, then the
// layers go, and after them the tables and files they came from.
void Tmapeditworkframe::cleardatafiles()
{
    try {
        fparts->model->setrows({});
        fparts->listsql.clear();
    } catch (const std::exception& e) {
        fault(QStringLiteral("cleardatafiles [Close Database]"), &e);
    }
    try {
        for (mc::tmaplayer** l : {reinterpret_cast<mc::tmaplayer**>(&POIlayer), reinterpret_cast<mc::tmaplayer**>(&AOIlayer)}) {
            if (!*l)
                continue;
            // A layer handed to a viewer belongs to it and is freed by its removal; deleting it
            // here too would free it twice. Without a viewer the editor deletes it.
            if (fmap && fownermap)
                fmap->removeworklayer(*l); // the viewer frees it
            else
                delete *l;
            *l = nullptr;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("cleardatafiles [Map Layers Free]"), &e);
    }
    try {
        if (editlayer) {
            if (fmap && fownermap)
                fmap->removeworklayer(editlayer);
            else
                delete editlayer;
        }
        editlayer = nullptr;
    } catch (const std::exception& e) {
        fault(QStringLiteral("cleardatafiles [Edit Layer Free]"), &e);
    }
    // It pointed to one of the layers just freed.
    activelayer = nullptr;
    // The recovery file goes only when the data was loaded and no change is open. With changes
    // outstanding it stays, and the next load asks about it.
    if (mapsloaded && !changesmade && !recoveryfilename.isEmpty() && QFile::exists(recoverypath()))
        QFile::remove(recoverypath());
    mapsloaded = false;
    editui = 0;
    // No tab has the number 99, so the next populateworktables refills the class box and rebuilds
    // the list.
    activemaptype = 99;
    activeclassid = 99;
    try {
        if (datasystem)
            datasystem->clearprefixedabstables(mapfilename);
        const QString folder = movementfolder();
        // An empty path would make QDir work in the current directory and delete matching files
        // there.
        if (!folder.isEmpty()) {
            QDir dir(folder);
            // The pattern takes the shape files together with the other files of the same prefix.
            // The recovery file begins with "O" and does not match.
            for (const QString& f : dir.entryList({mapfilename + QStringLiteral("*")}, QDir::Files))
                dir.remove(f);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("cleardatafiles"), &e);
    }
    if (addbtn) {
        addbtn->setEnabled(false);
        editbtn->setEnabled(false);
    }
}

// Reloads everything from the server. An open edit and unsaved changes are asked about one after
// the other, and a refusal of either leaves the method with the loaded data in place.
void Tmapeditworkframe::mainspinnerClick()
{
    try {
        if (editstate != menoedit) {
            if (!ask(QStringLiteral("System is in Edit State. Do you want to discard the changes")))
                return;
            if (fmap)
                fmap->canceledit();
            // With both buttons released, addeditbtnclick takes the editor out of its edit state
            // before the layers are freed.
            addbtn->setChecked(false);
            editbtn->setChecked(false);
            addeditbtnclick();
        }
        if (changesmade) {
            if (!ask(QStringLiteral("Changes have been made. Do you want to discard the changes")))
                return;
            changesmade = false;
            // Discarding covers the recovery file too; otherwise loadmapdetails would find it
            // right away and offer to bring the discarded changes back.
            if (!recoveryfilename.isEmpty() && QFile::exists(recoverypath()))
                QFile::remove(recoverypath());
        }
        cleardatafiles();
        loadmapdetails();
    } catch (const std::exception& e) {
        fault(QStringLiteral("mainspinnerClick"), &e);
    }
}

bool Tmapeditworkframe::checkifcanclose()
{
    try {
        if (changesmade) {
            if (!ask(QStringLiteral("Changes have been made, do you want to continue without saving")))
                return false;
            // Once the user has agreed, the changes no longer count. With loaded maps,
            // cleardatafiles in the destructor then removes the recovery file as well.
            changesmade = false;
        }
        waitfordownload();
        return true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("checkifcanclose"), &e);
        // An error in the check is logged and must not keep the window from closing.
        return true;
    }
}

void Tmapeditworkframe::waitfordownload()
{
    std::shared_ptr<adownloadjob> job;
    {
        // The job is copied and the lock released before the wait. The busy window processes
        // events, and populateaftertableloaded takes the same lock on this thread, so holding it
        // would block the program.
        std::lock_guard g(fparts->downloadlock);
        job = fparts->downloadjob;
    }
    if (!job || job->done)
        return;
    // The download stops at its next check; the busy window keeps the program
    // going (and the close waiting) until its end hands over, which comes after
    // done is set: seen here, or closing the window.
    job->stop = true;
    fparts->closewaiting = true;
    if (!job->done)
        activatebusywindow(this, busywindow, {}, {}, downloadclosewaitms);
    fparts->closewaiting = false;
}

int Tmapeditworkframe::runningdownloads()
{
    // Includes threads whose editor is gone, so zero means that no download thread of the process
    // is still at work.
    return g_runningdownloads.load();
}

void Tmapeditworkframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Follows the map while the class list is open (tag 1): the list covers the map's left side, 2
    // pixels below its top and as wide as the object grid.
    if (classlistpanel && classlistpanel->property("tag").toInt() == 1 && fownermap) {
        const QPoint topleft = fownermap->mapTo(this, QPoint(0, 0));
        classlistpanel->setGeometry(topleft.x(), topleft.y() + 2, objectsgrid->width(), fownermap->height() - 2);
    }
}

bool Tmapeditworkframe::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (watched == mainspinner && event->type() == QEvent::MouseButtonPress) {
            mainspinnerClick();
            return true;
        }
        if (watched == objectsgrid && event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // A printable character without Ctrl or Alt starts the search. Arrow keys carry no
            // text and Return is below 32, so they stay with the grid, as do the shortcuts.
            if (!k->text().isEmpty() && k->text().at(0).unicode() >= 32 && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                objectsgridKeyPress(k->text().at(0));
                return true;
            }
        }
        if (watched == searchedit) {
            if (event->type() == QEvent::KeyPress) {
                auto* k = static_cast<QKeyEvent*>(event);
                if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
                    // Moving the focus is enough to end the search: the box then gets FocusOut,
                    // which clears and hides it.
                    objectsgrid->setFocus();
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut) {
                // Signals are blocked so that clearing the text does not count as a new search and
                // the row that was found stays current.
                searchedit->blockSignals(true);
                searchedit->clear();
                searchedit->blockSignals(false);
                searchpanel->hide();
            }
        }
        if (classlistbox && watched == classlistbox->viewport()) {
            if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
                auto* d = static_cast<QDragMoveEvent*>(event);
                // The source decides whether the drag is taken. While it moves, the class under
                // the pointer becomes current, which shows where the objects would go.
                if (classlistaccepts(d->source())) {
                    if (QListWidgetItem* item = classlistbox->itemAt(d->position().toPoint()))
                        classlistbox->setCurrentItem(item);
                    d->acceptProposedAction();
                } else {
                    d->ignore();
                }
                return true;
            }
            if (event->type() == QEvent::Drop) {
                auto* d = static_cast<QDropEvent*>(event);
                QListWidgetItem* item = classlistbox->itemAt(d->position().toPoint());
                // A drop beside the entries passes -1 as the row, which the handler has to expect.
                classlistboxDragDrop(d->source(), item ? classlistbox->row(item) : -1);
                d->acceptProposedAction();
                return true;
            }
        }
    } catch (const std::exception& e) {
        // Exceptions must not pass through Qt's event dispatch, so they end here, and the event
        // goes on to the base class.
        fault(QStringLiteral("eventFilter"), &e);
    }
    return QWidget::eventFilter(watched, event);
}
