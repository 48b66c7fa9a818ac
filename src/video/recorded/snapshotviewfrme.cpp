/*
 * Runs a snapshot scan for one asset: it copies the positions of a trip into a private in-memory
 * table, picks the times to request, asks the recorder for pictures and shows them as a grid of
 * thumbnails. The target setters fill the request record, and a change there makes the next start
 * a fresh one instead of a resumed one. Pictures travel from the requester's callback through a
 * locked queue and a timer to files on disk, which the grid's model reads back when it paints. The
 * scan button's Tag property is the running state, and fstopping bars handlers and callbacks once
 * destruction begins.
 */
#include "video/recorded/snapshotviewfrme.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func_snapshots.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/CRLabel.h"
#include "foundation/dateselectfrm.h"
#include "foundation/flyingcontainer.h"
#include "foundation/imagelist.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "gis/mapfrme.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "shell/appfrm.h"
#include "shell/mainformlaunchers.h"
#include "tracking/maptrackfrme.h"
#include "video/engine/videofunc_imageengine.h"
#include "video/engine/videofunc_snapshot.h"
#include "video/recorded/snapshotparamfrme.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The largest 32-bit unsigned value, so subtracting a 32-bit dateid from it cannot go negative.
// The result falls as dateid rises: dateid 1000 is stored as 4294966295 and dateid 1001 as
// 4294966294, so ascending order on reversedate is newest first.
constexpr std::uint32_t kSnapReverseBase = 4294967295u;

// The scan map over the live tracking map of the host dock.
class tsnapshotmaptrackmap : public asnapshotscanmap
{
public:
    explicit tsnapshotmaptrackmap(Tmaptrackframe* map) : fmap(map) {}
    void removevisibletrips(const QString& id) override
    {
        if (fmap)
            fmap->removevisibletrips(id);
    }
    void resettripparkedrecord(const QString& id) override
    {
        if (fmap)
            fmap->resettripparkedrecord(id);
    }
    void addtripparkedrecord(const QString& id, std::uint32_t uid, const afloatpoint& at) override
    {
        if (fmap)
            fmap->addtripparkedrecord(id, uid, at);
    }
    void zoomtotriplayerextents() override
    {
        if (fmap)
            fmap->zoomtotriplayerextents();
    }
    void addvisibletrip(const QString& id, std::int32_t uid, const QString& search, const afloatpoint& startpos,
                        const afloatpoint& endpos, std::uint32_t colour, double opacity, std::int32_t width) override
    {
        if (fmap)
            fmap->addvisibletrip(id, uid, search, startpos, endpos, colour, opacity, width);
    }
    void setactivetripfile(const QString& id) override
    {
        if (fmap)
            fmap->setactivetripfile(id);
    }
    void setsingletrip(const QString& id, std::int32_t uid) override
    {
        if (fmap)
            fmap->setsingletrip(id, uid);
    }
    void zoomtotrip(std::int32_t uid) override
    {
        if (fmap)
            fmap->zoomtotrip(uid);
    }
    void settrackposrecord(const auipositionrecord& record) override
    {
        // The inner map is tested apart from the frame, since the frame can exist without one.
        if (fmap && fmap->Map())
            fmap->Map()->settrackposrecord(record);
    }
    void movetripmarker(const QString& id, const afloatpoint& at, std::uint16_t heading, std::uint32_t colour,
                        aassetstatusclass symbol) override
    {
        if (fmap)
            fmap->movetripmarker(id, at, heading, colour, symbol);
    }
    void cleartripmarker(const QString& id) override
    {
        if (fmap)
            fmap->cleartripmarker(id);
    }
    void zoomtolocation(const afloatpoint& at, double size) override
    {
        if (fmap)
            fmap->zoomtolocation(at, size);
    }
    void bringtofront() override
    {
        // The dock panel around the map is raised, not the map widget, because the dock decides
        // which panel is in front.
        if (fmap)
            if (adockpanel* p = dockpanelof(fmap))
                p->raise();
    }
    void setclusterflag(bool value) override
    {
        if (fmap)
            fmap->setclusterflag(value);
    }
    void setreplaykind(areplayassettype kind) override
    {
        if (fmap && fmap->Map())
            fmap->Map()->factivereplaytype = kind;
    }
    void addtripslayer(const QString& id, const QString& file, std::uint32_t assetid) override
    {
        if (fmap)
            fmap->addtripslayer(id, file, assetid);
    }

private:
    // Not owned. The pointer turns null by itself when the map widget is destroyed, and the tests
    // in the methods above then make each call do nothing instead of reaching a dead widget.
    QPointer<Tmaptrackframe> fmap;
};

QToolButton* snapstripbutton(QWidget* parent, const char* name, const QString& hint, const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setText(text);
    b->setAutoRaise(true);
    // 24 pixels fit inside the strip's fixed height of 28.
    b->setMinimumHeight(24);
    return b;
}

// The packed time is taken as GMT and moved to local time before it is formatted. The date is
// dropped, so a span over midnight reads like "23:50 to 00:20".
QString snaplocalhhnn(std::uint32_t packed)
{
    return TDateTimeToDateTime(GetLocalTime(int2date(packed))).toString(QStringLiteral("hh:mm"));
}

} // namespace

// ---------------------------------------------------------------- the grid's model

tsnapshotimagemodel::tsnapshotimagemodel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat: Qt asks for children of an item by passing a valid parent, and the answer to
// that must be none.
int tsnapshotimagemodel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ffiles.size());
}

// Thumbnails are read from disk only when the view asks to paint them, then kept in fthumbs, so
// adding a long list of files costs no decoding up front.
QVariant tsnapshotimagemodel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= ffiles.size())
        return QVariant();
    const QString& file = ffiles.at(index.row());
    if (role == Qt::DecorationRole) {
        if (QImage* cached = fthumbs.object(file))
            return *cached;
        QImageReader reader(file);
        // The size is set before the read, so the reader can scale while it decodes and need not
        // hand over the full picture. The cell size is applied as it is, without keeping the
        // picture's proportions.
        reader.setScaledSize(fcell);
        QImage thumb = reader.read();
        // Counts attempts to read a file, failed ones included; a thumbnail found in the cache
        // does not count.
        ++freads;
        // A failed read is not cached, so the file is tried again the next time the item is
        // painted.
        if (thumb.isNull())
            return QVariant();
        // The cache gets its own heap copy and the local image is returned, so the result does not
        // depend on the cache keeping the entry.
        fthumbs.insert(file, new QImage(thumb));
        return thumb;
    }
    if (role == Qt::ToolTipRole || role == Qt::UserRole)
        return file;
    // The 5 extra pixels must match the grid size set in applyimagesize: a cell of 88 by 60 gives
    // 93 by 65 in both places.
    if (role == Qt::SizeHintRole)
        return fcell + QSize(5, 5);
    return QVariant();
}

// Cached thumbnails have the old size and would be drawn wrongly, so they are dropped and read
// again on demand. The list of files stays, but the model reset makes the view lose its current
// item.
void tsnapshotimagemodel::setcellsize(const QSize& size)
{
    beginResetModel();
    fcell = size;
    fthumbs.clear();
    endResetModel();
}

void tsnapshotimagemodel::add(const QString& file)
{
    beginInsertRows(QModelIndex(), int(ffiles.size()), int(ffiles.size()));
    // A thumbnail left from an earlier file of the same name would show the old picture, so it
    // goes before the row appears.
    fthumbs.remove(file);
    ffiles.append(file);
    endInsertRows();
}

void tsnapshotimagemodel::addlist(const QStringList& files)
{
    // An empty list would announce a last row before the first: with 3 rows held, rows 3 to 2. Two
    // files added to 3 rows announce rows 3 to 4.
    if (files.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(ffiles.size()), int(ffiles.size() + files.size() - 1));
    for (const QString& f : files)
        fthumbs.remove(f);
    ffiles.append(files);
    endInsertRows();
}

// Only the model forgets the files; clearimages deletes them from disk.
void tsnapshotimagemodel::clear()
{
    beginResetModel();
    ffiles.clear();
    fthumbs.clear();
    endResetModel();
}

// A row outside the list, such as -1 for no current item, gives an empty string, so callers need
// not check the row first.
QString tsnapshotimagemodel::file(int row) const
{
    return row >= 0 && row < ffiles.size() ? ffiles.at(row) : QString();
}

// ---------------------------------------------------------------- construction

Tsnapshotviewframe::Tsnapshotviewframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("snapshotviewframe"));
    // 1.
    skipclick = Now() - 1.0;
    // Times here count in days, so this is yesterday. It lets the first focus through the
    // half-second limit in triggerfocusedmessage.
    focustime = Now() - 1.0;
    // The panel's identity as eight upper-case hexadecimal digits, for example 255 as 000000FF.
    // The image folder, the positions table and the closing message all use it, so it must differ
    // between open panels.
    ftag = QStringLiteral("%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();

    // 2. The image folder: never made from an empty temporary-files folder,
    // since the destructor deletes the folder with all it holds.
    const QString tmp = optionsifcreated() ? options().tmpfilesfolder : QString();
    if (!tmp.trimmed().isEmpty()) {
        QString base = tmp;
        // Trailing separators go so that the tag is joined with exactly one: "C:/tmp//" becomes
        // "C:/tmp". A lone "/" ends up empty, and then no folder is made.
        while (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\')))
            base.chop(1);
        if (!base.isEmpty()) {
            fsavefolder = base + QLatin1Char('/') + ftag;
            QDir().mkpath(fsavefolder);
        }
    }
    // The panel still opens without a folder; AddNewImages then decodes the pictures but keeps
    // none of them.
    if (fsavefolder.isEmpty())
        logfaults(QStringLiteral("Tsnapshotviewframe.create : No temporary files folder for the images"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    topblock = new QWidget(this);
    topblock->setObjectName(QStringLiteral("topblock"));
    topblock->setFixedHeight(28);
    topblock->setAutoFillBackground(true);
    topblock->setStyleSheet(QStringLiteral("QWidget#topblock { background: #808080; } QLabel { color: white; }"));
    auto* top = new QHBoxLayout(topblock);
    top->setContentsMargins(2, 0, 2, 0);
    top->setSpacing(2);
    parameterbtn = snapstripbutton(topblock, "parameterbtn", QStringLiteral("Set Scan Parameters"), QStringLiteral("\u2699"));
    tripcolorpanel = new QLabel(topblock);
    tripcolorpanel->setFixedWidth(8);
    tripcolorpanel->hide();
    positiontypeicon = new QLabel(topblock);
    positiontypeicon->setFixedSize(20, 20);
    scandetailspanel = new QLabel(topblock);
    scandetailspanel->setObjectName(QStringLiteral("scandetailspanel"));
    QFont bold = scandetailspanel->font();
    bold.setBold(true);
    scandetailspanel->setFont(bold);
    // A label has no double-click signal, so eventFilter catches the event and passes it to
    // scandetailspanelDblClick.
    scandetailspanel->installEventFilter(this);
    closebtn = snapstripbutton(topblock, "closebtn", QStringLiteral("Back"), QStringLiteral("\u2715"));
    menubtn = snapstripbutton(topblock, "menubtn", QString(), QStringLiteral("\u2630"));
    scanBtn = snapstripbutton(topblock, "scanBtn", QStringLiteral("Start "), QStringLiteral("Scan "));
    // 0 means idle and 1 means a scan is running. scanning() reads this property and nothing else,
    // so it has to change together with the button's text.
    scanBtn->setProperty("Tag", 0);
    imagesizebtn = snapstripbutton(topblock, "imagesizebtn", QStringLiteral("Toggle Image Size"), QStringLiteral("\u25A3"));
    showonmapbtn = snapstripbutton(topblock, "showonmapbtn", QStringLiteral("Show on Map"), QStringLiteral("\u2316"));
    SDcardreplaybtn = snapstripbutton(topblock, "SDcardreplaybtn", QStringLiteral("Force SD Card"), QStringLiteral("SD"));
    SDcardreplaybtn->setProperty("imageindex", 11);
    for (QWidget* w : std::initializer_list<QWidget*>{parameterbtn, tripcolorpanel, positiontypeicon})
        top->addWidget(w);
    // The stretch factor gives the text all spare width, which pushes the second group of buttons
    // to the right edge.
    top->addWidget(scandetailspanel, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{SDcardreplaybtn, showonmapbtn, imagesizebtn, scanBtn, menubtn, closebtn})
        top->addWidget(w);
    outer->addWidget(topblock);

    fimages = new tsnapshotimagemodel(this);
    imagegrid = new QListView(this);
    imagegrid->setObjectName(QStringLiteral("imagegrid"));
    imagegrid->setViewMode(QListView::IconMode);
    imagegrid->setResizeMode(QListView::Adjust);
    imagegrid->setMovement(QListView::Static);
    // Lets the view measure one item and use that size for all. This holds because the model
    // returns the same size hint for each row.
    imagegrid->setUniformItemSizes(true);
    imagegrid->setSelectionMode(QAbstractItemView::SingleSelection);
    imagegrid->setSpacing(2);
    imagegrid->setContextMenuPolicy(Qt::CustomContextMenu);
    imagegrid->setStyleSheet(QStringLiteral("QListView::item:selected { border: 2px solid red; }"));
    imagegrid->setModel(fimages);
    // An item view receives its mouse events on the viewport, so a filter on the view itself would
    // miss the double click.
    imagegrid->viewport()->installEventFilter(this);
    outer->addWidget(imagegrid, 1);

    auto* sbpanel = new QWidget(this);
    sbpanel->setFixedHeight(20);
    auto* sb = new QHBoxLayout(sbpanel);
    sb->setContentsMargins(2, 0, 2, 0);
    mainspinner = new Tsmallspinner(sbpanel);
    mainspinner->setObjectName(QStringLiteral("mainspinner"));
    processpanel = new QLabel(QStringLiteral("No Records"), sbpanel);
    processpanel->setObjectName(QStringLiteral("processpanel"));
    processpanel->setMinimumWidth(80);
    infolabel = new TRunLabel(sbpanel);
    infolabel->setObjectName(QStringLiteral("infolabel"));
    infolabel->SetSteps(60);
    infolabel->SetSpeed(110);
    infolabel->SetRText(QString());
    sb->addWidget(mainspinner);
    sb->addWidget(processpanel);
    sb->addWidget(infolabel, 1);
    outer->addWidget(sbpanel);

    imagespopup = new QMenu(this);
    VideoReplay1 = imagespopup->addAction(QStringLiteral("Video Replay"), this, [this] { VideoReplay1Click(); });
    VideoDownload1 = imagespopup->addAction(QStringLiteral("Video Download"), this, [this] { VideoDownload1Click(); });
    SaveImagemenu = imagespopup->addAction(QStringLiteral("Save Image"), this, [this] { SaveImagemenuClick(); });
    ZoomtoonMapmenu = imagespopup->addAction(QStringLiteral("Zoom to on Map"), this, [this] { ZoomtoonMapmenuClick(); });
    imagespopup->addSeparator();
    SaveImageCatalog1 =
        imagespopup->addAction(QStringLiteral("Save Image Catalog"), this, [this] { SaveImageCatalog1Click(); });
    LoadImageCatalog1 =
        imagespopup->addAction(QStringLiteral("Load Image Catalog"), this, [this] { LoadImageCatalog1Click(); });

    popupcontainer = new tflyingcontainer(this);
    popupcontainer->setdelayedfocus(true);
    // The parameter editor's values are taken over when the container closes, so this hook is what
    // makes the operator's edits count.
    popupcontainer->fonclose = [this] { popupcontainerClose(); };

    focustimer = new QTimer(this);
    focustimer->setInterval(100);
    focustimer->setSingleShot(true);
    connect(focustimer, &QTimer::timeout, this, [this] { focustimerTimer(); });
    fdisplaytimer = new QTimer(this);
    fdisplaytimer->setSingleShot(true);
    // Fires once, as soon as the event loop is free. Starting it again while it waits only
    // restarts it, so a burst of progress reports leads to a single display.
    fdisplaytimer->setInterval(0);
    connect(fdisplaytimer, &QTimer::timeout, this, [this] { OnScanProgressDisplay(); });
    fimagestimer = new QTimer(this);
    fimagestimer->setSingleShot(true);
    fimagestimer->setInterval(10);
    connect(fimagestimer, &QTimer::timeout, this, [this] { AddNewImages(); });

    connect(parameterbtn, &QToolButton::clicked, this, [this] { parameterbtnClick(); });
    connect(closebtn, &QToolButton::clicked, this, [this] { closescanner(); });
    connect(menubtn, &QToolButton::clicked, this, [this] { menubtnClick(); });
    connect(scanBtn, &QToolButton::clicked, this, [this] { scanBtnClick(); });
    connect(imagesizebtn, &QToolButton::clicked, this, [this] { imagesizebtnClick(); });
    connect(showonmapbtn, &QToolButton::clicked, this, [this] { showonmapbtnClick(); });
    connect(SDcardreplaybtn, &QToolButton::clicked, this, [this] { SDcardreplaybtnClick(); });
    // Must come after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(imagegrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { onindexchange(); });
    connect(imagegrid, &QListView::clicked, this, [this](const QModelIndex& i) { imagegridClickCell(i.row()); });
    connect(imagegrid, &QListView::customContextMenuRequested, this, [this](const QPoint& p) {
        imagespopupPopup(p);
        // The menu opens only if fmenushown is set once imagespopupPopup has run. The point is in
        // viewport coordinates, so the viewport has to do the mapping.
        if (fmenushown)
            imagespopup->popup(imagegrid->viewport()->mapToGlobal(p));
    });

    // 3. The requester, wired to the scanner.
    const QString library = optionsifcreated() ? options().videodllfolder : QString();
    snapshotrequestengine = std::make_unique<zqsnapshotplayrequestobj>(
        [](const QString& text, const std::exception* e) { universalerror().writecomponenterror(text, e); },
        tmp, library);
    if (datasystem && datasystem->fcommsengine) {
        snapshotrequestengine->setUser(datasystem->fcommsengine->UserName());
        snapshotrequestengine->setOrg(datasystem->fcommsengine->OrgName());
        snapshotrequestengine->setUserID(datasystem->fcommsengine->UserID());
    }
    QPointer<Tsnapshotviewframe> self(this);
    snapshotrequestengine->OnNewImage = [this](QObject* sender) { newimage(sender); };
    snapshotrequestengine->OnEmpty = [this, self](QObject*) {
        // The scan is over. The requester frees its engine on the reset, so
        // the close runs after the engine's own hand-over has returned.
        if (!fstopping)
            QTimer::singleShot(0, this, [this] {
                // The timer has the panel as its context, so the call is dropped if the panel is
                // destroyed before it runs.
                if (!fstopping)
                    closedownscan(true);
            });
    };
    snapshotrequestengine->OnStatusMessage = [this, self](QObject*) {
        if (fstopping)
            return;
        {
            // The text is written under the lock because this callback may run on another thread
            // than the display. Only the newest text is kept: two messages that arrive before the
            // display runs show as one.
            std::lock_guard g(fdisplayimageslock);
            fstatustext = snapshotrequestengine->StatusMsg();
        }
        showstatuslater();
    };
    processpanel->clear();

    // 5.
    dbtablename = QStringLiteral("SS") + ftag + QStringLiteral("_positions");
    // Needs dbtablename from the line above. With the tag 000000FF the table is
    // SS000000FF_positions, so panels do not share rows.
    createpositionstable();
    // 6.
    const QString size = optionsifcreated() ? options().getparameter(QStringLiteral("SnapshotImageSize")) : QString();
    const QString w = getxmltag(size, QStringLiteral("width")), h = getxmltag(size, QStringLiteral("height"));
    // toInt gives 0 for text that is no number, so broken, zero and negative sizes all fall to the
    // default of 88 by 60. The default is saved at once, while a size just read is not written
    // back.
    if (!size.isEmpty() && !w.isEmpty() && !h.isEmpty() && w.toInt() > 0 && h.toInt() > 0)
        applyimagesize(w.toInt(), h.toInt(), false);
    else
        applyimagesize(88, 60, true);
    // 7.
    fsnapshotrequestinfo.posrecordtype = prtunknown;
    // Comes after posrecordtype is set, because savedefaultparameters leaves that field as it
    // finds it.
    loadparameters();
    // 8.
    if (SystemNotifyEngine)
        SystemNotifyEngine->registernotifyowner(
            this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(id, data); }, 0, snrtsnapscan);
}

Tsnapshotviewframe::~Tsnapshotviewframe()
{
    // Set before anything else is torn down, so that callbacks, timer handlers and guarded methods
    // reached from here on return at once.
    fstopping = true;
    try {
        if (SystemNotifyEngine) {
            // Sent before the panel leaves the notify engine. The tag tells the receiver which
            // scan panel is closing.
            SystemNotifyEngine->sendnotifymsg(this, snrttrippanel, snmidsnapshotscanclose, ftag);
            SystemNotifyEngine->deregisternotifyowner(this);
        }
        // Another panel may have registered for the same asset since, and its entry must stay, so
        // only this panel's own entry is removed.
        if (fassetid && datasystem && datasystem->FindVideoReplayFrame(fassetid) == this)
            datasystem->DeRegisterVideoReplayFrame(fassetid);
    } catch (const std::exception& e) {
        report(QStringLiteral("destroy"), e);
    }
    focustimer->stop();
    fdisplaytimer->stop();
    fimagestimer->stop();
    clearinfolabel();
    try {
        // Comes before the queue, the table and the folder are removed: once the threads are
        // joined, none of them can add a picture or a status text to a panel that is half gone.
        snapshotrequestengine.reset(); // joins its threads
    } catch (const std::exception& e) {
        report(QStringLiteral("destroy Free SnapshotEngine"), e);
    }
    {
        std::lock_guard g(fdisplayimageslock);
        fdisplayimages.clear();
    }
    try {
        // The table lives in memory and ends with the process, so the drop is skipped while the
        // application itself is shutting down and the database may be closing too.
        const bool terminating = QCoreApplication::closingDown();
        if (!terminating && datasystem && datasystem->systemdb && vo::db::isPlainIdentifier(dbtablename))
            datasystem->systemdb->execute(QStringLiteral("DROP TABLE IF EXISTS MEMORY ") + dbtablename);
    } catch (const std::exception& e) {
        report(QStringLiteral("destroy Drop Positions Table"), e);
    }
    // An empty path means the current directory to QDir, so without this test the process's
    // working folder would be deleted with all it holds.
    if (!fsavefolder.isEmpty())
        QDir(fsavefolder).removeRecursively();
}

void Tsnapshotviewframe::report(const QString& method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tsnapshotviewframe.") + method + QStringLiteral(" : ") + QString::fromUtf8(e.what()), &e);
}

// The common wrapper of the event handlers. It does nothing once the panel is being destroyed, and
// it logs standard exceptions, since Qt does not support exceptions that leave an event handler. A
// return inside fn leaves only fn, and steps done before an exception are not undone.
void Tsnapshotviewframe::guarded(const char* method, const std::function<void()>& fn)
{
    if (fstopping)
        return;
    try {
        fn();
    } catch (const std::exception& e) {
        report(QString::fromLatin1(method), e);
    }
}

// An installed fctrlheld answers instead of the keyboard. Otherwise the real key state is queried,
// not the state at the last event Qt has handled.
bool Tsnapshotviewframe::ctrlheld() const
{
    if (fctrlheld)
        return fctrlheld();
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

void Tsnapshotviewframe::popup(anotifycontroltypes kind, const QString& text)
{
    if (fpopupmessage)
        fpopupmessage(kind, text);
    else
        showmsgwindow(imagegrid, kind, text, {});
}

// Returns the map to draw on, or null when there is none, so callers must test it. An installed
// fscanmap comes first; otherwise an adapter is built for the dock's map and kept until that map
// changes. The panel owns the adapter, so the pointer should not be held across calls.
asnapshotscanmap* Tsnapshotviewframe::scanmap()
{
    if (fscanmap)
        return fscanmap();
    ashellpanel* map = fparentdockform ? fparentdockform->Map() : nullptr;
    if (!map) {
        // The map is gone, so the adapter goes too. Clearing the remembered pointer makes sure
        // that a later map gets a new adapter, even one at the same address.
        fmapadapter.reset();
        fmapadapterfor = nullptr;
        return nullptr;
    }
    if (map != fmapadapterfor) {
        auto* track = dynamic_cast<Tmaptrackframe*>(map);
        // A map panel of another kind gives no adapter. It is remembered all the same, so the cast
        // is not repeated on each call.
        fmapadapter = track ? std::make_unique<tsnapshotmaptrackmap>(track) : nullptr;
        fmapadapterfor = map;
    }
    return fmapadapter.get();
}

asnapshotscanmap* Tsnapshotviewframe::opennewscanmap()
{
    if (fnewscanmap)
        return fnewscanmap();
    amainformlaunchers* launchers = mainformlaunchers();
    if (!launchers || !fparentdockform)
        return nullptr;
    amaptrackpanel* map = launchers->loadnewmap(true, false);
    if (!map)
        return nullptr;
    if (adockpanel* p = dockpanelof(map->widget()))
        p->setWindowTitle(QStringLiteral("Snapshot Scan "));
    // The host must hold the new map before scanmap runs, since scanmap takes the map from the
    // host; the other way round it would return the adapter of the old one.
    fparentdockform->setMap(map);
    return scanmap();
}

// A failure is logged and the panel still opens. Without a database nothing is created, and
// fillpositions likewise returns early.
void Tsnapshotviewframe::createpositionstable()
{
    try {
        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        if (!db)
            return;
        db->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY ") + dbtablename +
                    QStringLiteral(" (dateid integer, reversedate int64, speed integer, longitude float, latitude float, "
                                   "heading integer, odo integer, hourmeter integer, gleftright integer, gfrontback "
                                   "integer, gtopbottom integer, status varchar(50), statusbyte int64, ignstatus "
                                   "integer)"));
        // Serves reads in order of reversedate, which runs from the newest position to the oldest.
        db->execute(QStringLiteral("CREATE INDEX ") + dbtablename + QStringLiteral("NDX1 ON MEMORY ") + dbtablename +
                    QStringLiteral(" (reversedate)"));
    } catch (const std::exception& e) {
        report(QStringLiteral("create Create Memory Tables"), e);
    }
}

// Takes the stored parameters if they can be read. Missing, invalid or failing ones lead to the
// defaults, which are saved at once so that the next panel finds a readable record.
void Tsnapshotviewframe::loadparameters()
{
    bool loaded = false;
    try {
        const QString stored =
            optionsifcreated() ? options().getparameter(QStringLiteral("SnapshotParameters")) : QString();
        // Decoding goes into a copy, so a failure halfway leaves the panel's record as it was.
        asnapshotrequestrecord r = fsnapshotrequestinfo;
        if (!stored.isEmpty()) {
            if (snapshotparametersfromtext(stored, r)) {
                fsnapshotrequestinfo = r;
                loaded = true;
            } else {
                logfaults(QStringLiteral("Tsnapshotviewframe.Create load parameters : Invalid stored parameters"));
            }
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("Create load parameters"), e);
    }
    if (!loaded && optionsifcreated())
        savedefaultparameters(fsnapshotrequestinfo);
}

// The model, the icon size and the grid must agree, so they change together here. The grid adds 5
// pixels each way, the same margin as in the model's size hint. The stored form is the pair of
// tags the constructor reads.
void Tsnapshotviewframe::applyimagesize(int width, int height, bool save)
{
    fimages->setcellsize(QSize(width, height));
    imagegrid->setIconSize(QSize(width, height));
    imagegrid->setGridSize(QSize(width + 5, height + 5));
    if (save && optionsifcreated())
        options().saveparameter(QStringLiteral("SnapshotImageSize"),
                                QStringLiteral("<width>%1</width><height>%2</height>").arg(width).arg(height));
}

// ---------------------------------------------------------------- targets and parameters

void Tsnapshotviewframe::setassetid(std::uint32_t value)
{
    guarded("setassetid", [&] {
        if (value == fassetid)
            return;
        // The old scan is closed while fassetid still holds the old asset, because closedownscan
        // removes the video replay entry under that id.
        if (scanning())
            closedownscan(true);
        fassetid = value;
    });
}

void Tsnapshotviewframe::setassetname(const QString& name)
{
    guarded("setassetname", [&] {
        // A name that differs only in case counts as the same, so the title keeps its old
        // spelling.
        if (name.compare(fassetname, Qt::CaseInsensitive) == 0)
            return;
        fassetname = name;
        if (adockpanel* p = dockpanelof(this))
            p->setWindowTitle(name);
    });
}

void Tsnapshotviewframe::clearassetdetails()
{
    // Only the flag is cleared; the other fields, the device type among them, keep their last
    // values.
    fassetdetails.valid = false;
}

void Tsnapshotviewframe::setassetdetails(const zqassetdetailsrecord& details)
{
    fassetdetails = details;
}

// Only raises the flag. Changing a value and then changing it back still counts as a change, and
// the flag falls only when scanBtnClick begins a fresh scan.
void Tsnapshotviewframe::checkparamchange(const asnapshotrequestrecord& before)
{
    if (snapshotparamsdiffer(before, fsnapshotrequestinfo))
        paramshavechanged = true;
}

// Both ends of a trip stand for the whole trip. A type that is not listed gives prtunknown.
void Tsnapshotviewframe::setsnapshotrecordtype(amovementobjtypes type)
{
    const asnapshotrequestrecord before = fsnapshotrequestinfo;
    switch (type) {
    case motstarttrip:
    case motendtrip: fsnapshotrequestinfo.posrecordtype = prttrip; break;
    case motstationary: fsnapshotrequestinfo.posrecordtype = prtstopped; break;
    case motparked: fsnapshotrequestinfo.posrecordtype = prtparked; break;
    default: fsnapshotrequestinfo.posrecordtype = prtunknown; break;
    }
    checkparamchange(before);
}

// A new start also becomes the lower limit and switches limiting off, so limits from an earlier
// target do not carry over. Limits therefore have to be set after the scan times, not before.
void Tsnapshotviewframe::setscanstarttime(std::uint32_t t)
{
    const asnapshotrequestrecord before = fsnapshotrequestinfo;
    fsnapshotrequestinfo.starttime = t;
    fsnapshotrequestinfo.limitstarttime = t;
    fsnapshotrequestinfo.limitscantime = false;
    checkparamchange(before);
}

void Tsnapshotviewframe::setscanendtime(std::uint32_t t)
{
    const asnapshotrequestrecord before = fsnapshotrequestinfo;
    fsnapshotrequestinfo.endtime = t;
    fsnapshotrequestinfo.limitendtime = t;
    fsnapshotrequestinfo.limitscantime = false;
    checkparamchange(before);
}

// Switches limiting on and leaves the other limit alone. After a scan range of 1000 to 2000, a
// lower limit of 1500 alone gives 1500 to 2000, because setscanendtime has already put 2000 in the
// upper one.
void Tsnapshotviewframe::setlimitstarttime(std::uint32_t t)
{
    const asnapshotrequestrecord before = fsnapshotrequestinfo;
    fsnapshotrequestinfo.limitscantime = true;
    fsnapshotrequestinfo.limitstarttime = t;
    checkparamchange(before);
}

void Tsnapshotviewframe::setlimitendtime(std::uint32_t t)
{
    const asnapshotrequestrecord before = fsnapshotrequestinfo;
    fsnapshotrequestinfo.limitscantime = true;
    fsnapshotrequestinfo.limitendtime = t;
    checkparamchange(before);
}

// Puts the limits back on the full scan range, so switching limiting on later starts from that
// range and not from old values.
void Tsnapshotviewframe::clearlimittimes()
{
    const asnapshotrequestrecord before = fsnapshotrequestinfo;
    fsnapshotrequestinfo.limitstarttime = fsnapshotrequestinfo.starttime;
    fsnapshotrequestinfo.limitendtime = fsnapshotrequestinfo.endtime;
    fsnapshotrequestinfo.limitscantime = false;
    checkparamchange(before);
}

void Tsnapshotviewframe::writescandetails()
{
    scandetailspanel->setText(snaplocalhhnn(fsnapshotrequestinfo.starttime) + QStringLiteral(" to ") +
                              snaplocalhhnn(fsnapshotrequestinfo.endtime));
}

// Makes a trip the scan target: it fills the request record, ends a running scan, refills the
// positions table and redraws the map. setassetid has to come first, since the rows are selected
// by fassetid.
void Tsnapshotviewframe::setscanpositions(const QString& positionprefix, const zqtripdetailsrecord& trip)
{
    guarded("setscanpositions", [&] {
        // The same trip again is no change, so pictures already fetched for it stay.
        if (trip.UID == ftripdetails.UID)
            return;
        ftripdetails = trip;
        setsnapshotrecordtype(trip.triptype);
        setscanstarttime(trip.starttime);
        setscanendtime(trip.endtime);
        fpositiontablename = positionprefix;
        writescandetails();
        if (trip.triptype == motparked) {
            tripcolorpanel->hide();
            if (datasystem && datasystem->pngimages20x20)
                positiontypeicon->setPixmap(datasystem->pngimages20x20->icon(7).pixmap(20, 20));
        } else {
            // The colour holds red in its lowest byte, then green, then blue: 0x0080FF is split
            // into rgb(255,128,0).
            const std::uint32_t c = std::uint32_t(trip.tripcolor);
            tripcolorpanel->setStyleSheet(
                QStringLiteral("background: rgb(%1,%2,%3);").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
            tripcolorpanel->show();
            if (datasystem && datasystem->pngimages20x20)
                positiontypeicon->setPixmap(datasystem->pngimages20x20->icon(6).pixmap(20, 20));
        }
        // The running scan ends before the rows and images are cleared; otherwise pictures of the
        // old trip could still arrive in the grid of the new one.
        if (scanning())
            closedownscan(true);
        // The table is emptied before it is filled, so it holds the rows of one trip only.
        clearPositions();
        fillpositions();
        if (asnapshotscanmap* map = scanmap())
            drawtrip(map);
        setasfocused();
    });
}

void Tsnapshotviewframe::drawtrip(asnapshotscanmap* map)
{
    const QString& id = fpositiontablename;
    // What was drawn under this id is removed first, both lines and parked marks, as the last
    // target may have been of the other kind.
    map->removevisibletrips(id);
    map->resettripparkedrecord(id);
    if (ftripdetails.triptype == motparked) {
        map->addtripparkedrecord(id, std::uint32_t(ftripdetails.UID), ftripdetails.startpos);
        map->zoomtotriplayerextents();
    } else {
        // A trip is drawn as a line through its records, found by the search text, such as
        // "RType=1 AND RouteNo=7" for UID 7. A parked period has a single place, so the branch
        // above adds only a point.
        map->addvisibletrip(id, ftripdetails.UID, QStringLiteral("RType=1 AND RouteNo=") + QString::number(ftripdetails.UID),
                            ftripdetails.startpos, ftripdetails.endpos, std::uint32_t(ftripdetails.tripcolor), 0.8, 3);
        map->setactivetripfile(id);
        map->setsingletrip(id, ftripdetails.UID);
        map->zoomtotrip(ftripdetails.UID);
    }
}

// The images are cleared even if the table cannot be emptied, since the error is caught before
// that step.
void Tsnapshotviewframe::clearPositions()
{
    try {
        if (datasystem && datasystem->systemdb)
            datasystem->systemdb->execute(QStringLiteral("DELETE FROM ") + QLatin1String(vo::db::kMemorySchema) +
                                          QLatin1Char('.') + dbtablename);
    } catch (const std::exception& e) {
        report(QStringLiteral("clearPositions Clear Positions Table"), e);
    }
    clearimages();
}

void Tsnapshotviewframe::fillpositions()
{
    vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
    // A scan without a trip has no prefix, so there is nothing to copy.
    if (!db || fpositiontablename.isEmpty())
        return;
    // The prefix names tables in the statement: only a plain identifier.
    if (!vo::db::isPlainIdentifier(fpositiontablename + QStringLiteral("_positions"))) {
        logfaults(QStringLiteral("Tsnapshotviewframe.setscanpositions : Invalid table name ") + fpositiontablename);
        return;
    }
    vo::db::Query q(db);
    // The columns are matched by position, and some change names on the way: odometer goes to odo,
    // statusbytes to status and statusflag to statusbyte. The two lists must keep the same order.
    // The left join keeps positions that have no status row and leaves their status null.
    q.setSQL(QStringLiteral("INSERT INTO ") + QLatin1String(vo::db::kMemorySchema) + QLatin1Char('.') + dbtablename +
             QStringLiteral(" (dateid, reversedate, speed, longitude, latitude, heading, odo, hourmeter, gleftright, "
                            "gfrontback, gtopbottom, status, statusbyte, ignstatus) SELECT a.dateid, ") +
             QString::number(kSnapReverseBase) +
             QStringLiteral("-a.dateid, a.speed, a.longitude, a.latitude, a.heading, a.odometer, a.hourmeter, "
                            "a.gleftright, a.gfrontback, a.gtopbottom, b.statusbytes, a.statusflag, a.ignstatus FROM ") +
             fpositiontablename + QStringLiteral("_positions a LEFT JOIN ") + fpositiontablename +
             QStringLiteral("_posstatus b ON a.assetid=b.assetid AND a.dateid=b.dateid WHERE a.assetid=?1 AND "
                            "a.dateid BETWEEN ?2 AND ?3"));
    // The values are widened to 64 bits, so ids and times above 2147483647 stay positive. BETWEEN
    // takes in both ends, so positions at the exact start and end of the trip are copied.
    q.setParam(1, qint64(fassetid));
    q.setParam(2, qint64(ftripdetails.starttime));
    q.setParam(3, qint64(ftripdetails.endtime));
    // An exception here is not caught in this method. It reaches the wrapper in setscanpositions,
    // which logs it and skips the map drawing and the focus that follow.
    q.execSQL();
}

void Tsnapshotviewframe::setNonTripScan()
{
    guarded("setNonTripScan", [&] {
        // Read once, so that the start and the end are measured from the same moment.
        const std::uint32_t now = date2int(GMTNow());
        // Forgets the last trip. Without this, choosing that trip again would look like no change
        // in setscanpositions and be ignored.
        ftripdetails.UID = 0;
        setsnapshotrecordtype(motunknown);
        // 30.0 / 1440.0 is 30 minutes as a part of a day, so the scan covers the last half hour.
        setscanstarttime(date2int(int2date(now) - 30.0 / 1440.0));
        setscanendtime(now);
        // An empty prefix tells fillpositions and clearimages that no trip is drawn on the map.
        fpositiontablename.clear();
        writescandetails();
        tripcolorpanel->hide();
        positiontypeicon->clear();
        if (scanning())
            closedownscan(true);
        setasfocused();
    });
}

void Tsnapshotviewframe::scandetailspanelDblClick()
{
    guarded("scandetailspanelDblClick", [&] {
        // The dialog opens only with Ctrl held; a plain double click does nothing.
        if (!ctrlheld())
            return;
        Tdateselectform form(this);
        form.setupform(QStringLiteral("Snapshot Scan Times"), dftstartend, fsnapshotrequestinfo.starttime,
                       fsnapshotrequestinfo.endtime, false, 0, fassetdetails.videodevtype);
        if (form.exec() != QDialog::Accepted)
            return;
        const adateresult r = form.getdateresult();
        // Going through the setters resets the limits to the chosen times and marks the parameters
        // as changed, so the next start selects its times again.
        setscanstarttime(r.startgmt);
        setscanendtime(r.endgmt);
        writescandetails();
    });
}

void Tsnapshotviewframe::parameterbtnClick()
{
    guarded("parameterbtnClick", [&] {
        setFocus();
        // A new editor is made for each opening and filled from the current record. It works on
        // its own copy, which comes back in popupcontainerClose.
        auto* editor = new Tsnapshotparamframe(this);
        editor->setvideodevicetype(fassetdetails.videodevtype);
        editor->setreqrecord(fsnapshotrequestinfo);
        fparamframe = editor;
        popupcontainer->setcontrol(editor);
        // One pixel below the strip: with its height of 28, the editor starts at y 29.
        popupcontainer->showfrom(topblock, QPoint(0, topblock->height() + 1));
    });
}

// Runs for both uses of the container, the parameter editor and the enlarged picture, and releases
// whichever was shown.
void Tsnapshotviewframe::popupcontainerClose()
{
    guarded("popupcontainerClose", [&] {
        if (fparamframe) {
            const asnapshotrequestrecord r = fparamframe->getreqrecord();
            // Compared before the record is replaced, for afterwards no difference would be left
            // to find.
            if (snapshotparamsdiffer(r, fsnapshotrequestinfo))
                paramshavechanged = true;
            fsnapshotrequestinfo = r;
            writescandetails();
            // Has its own handler, so that a failed save is logged and the editor is still
            // released below; the new values then apply to this panel only.
            try {
                savesnapshotparameters(fsnapshotrequestinfo);
            } catch (const std::exception& e) {
                report(QStringLiteral("popupcontainerClose Save Parameters"), e);
            }
            // Deletion waits for the event loop, since the close may have been set off by an event
            // of the editor itself. The container has let go of the pointer by then, as
            // setcontrol(nullptr) runs first.
            fparamframe->deleteLater();
            fparamframe = nullptr;
        }
        if (fpopupimage) {
            fpopupimage->deleteLater();
            fpopupimage = nullptr;
        }
        popupcontainer->setcontrol(nullptr);
    });
}

// ---------------------------------------------------------------- the scan

bool Tsnapshotviewframe::scanning() const
{
    return scanBtn->property("Tag").toInt() != 0;
}

void Tsnapshotviewframe::stopthescan()
{
    // The test matters because scanBtnClick is a toggle: called while idle, it would start a scan
    // instead of stopping one.
    if (fstopping || !scanning())
        return;
    scanBtnClick();
}

void Tsnapshotviewframe::scanBtnClick()
{
    guarded("scanBtnClick", [&] {
        setasfocused();
        if (scanning()) {
            // The requester is not asked to reset, so the next press can go on with the times
            // still open.
            closedownscan(false);
            return;
        }
        // 1.
        fvideodetails = fgetvideodata ? fgetvideodata(fassetid)
                                      : (datasystem && datasystem->AssetTableManager
                                             ? datasystem->AssetTableManager->getassetvideodata(fassetid)
                                             : zqvideodetailsrecord{});
        if (!fvideodetails.valid || !fvideodetails.connected) {
            popup(nctinfo, QStringLiteral("Asset is currently Off-Line"));
            return;
        }
        // 2. The recorder's ids are the first three elements, whatever their tags.
        const QString unitid = getxmltag(fvideodetails.info, 1);
        const QString mac = getxmltag(fvideodetails.info, 2);
        const QString connectaddress = getxmltag(fvideodetails.info, 3);
        // A press resumes the requester's list if recorder, card setting and parameters are
        // unchanged and part of the list is still open. With 12 of 40 completed it goes on with
        // that list; with 40 of 40, or nothing requested, it starts afresh. Holding Ctrl forces a
        // fresh start.
        zqsnapshotplayrequestobj& rq = *snapshotrequestengine;
        // 3.
        const bool fresh = unitid != rq.DeviceID() || mac != rq.MacAddress() ||
                           connectaddress != rq.DeviceConnectAddress() || fforcesd != rq.ForceSDCard() ||
                           rq.Requested() == 0 || rq.Requested() == rq.Completed() || ctrlheld() || paramshavechanged;
        bool started = true;
        // 4.
        mainspinner->setactive(true);
        // 5.
        if (fresh) {
            // Lowered only on a fresh start, because that is where the changed parameters take
            // effect.
            paramshavechanged = false;
            rq.setDeviceID(unitid);
            rq.setMacAddress(mac);
            rq.setDeviceConnectAddress(connectaddress);
            rq.setForceSDCard(fforcesd);
            // The old pictures, the requester's list and the times are all emptied before new
            // times are selected, so results of two selections do not mix.
            clearimages();
            rq.ClearSnapshots();
            ftimeslist.clear();
            QString error;
            vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
            if (db) {
                // Two queries are needed because dbq stays open while its rows are walked; a
                // lookup through the same object would end that walk.
                vo::db::Query dbq(db), lookupq(db);
                dbq.setSQL(QStringLiteral("SELECT * FROM ") + QLatin1String(vo::db::kMemorySchema) + QLatin1Char('.') +
                           dbtablename + QStringLiteral(" ORDER BY dateid"));
                dbq.open();
                error = selectsnapshotpositions(&dbq, &lookupq, dbtablename, fsnapshotrequestinfo, ftimeslist,
                                                [this](const QString& t, const std::exception& e) {
                                                    logfaults(QStringLiteral("Tsnapshotviewframe.scanBtnClick : ") + t, &e);
                                                });
                dbq.close();
            } else {
                // Without a database the selection gets no rows to read and has only the request
                // record to work from.
                error = selectsnapshotpositions(nullptr, nullptr, dbtablename, fsnapshotrequestinfo, ftimeslist);
            }
            if (!error.isEmpty()) {
                // An error opens a message window, while a selection without times only shows "No
                // Records" in the status bar. Neither starts the requester.
                popup(ncterror, error);
                started = false;
            } else if (ftimeslist.isEmpty()) {
                processpanel->setText(QStringLiteral("No Records"));
                started = false;
            } else {
                for (const asnapshotpositionrecord& r : std::as_const(ftimeslist))
                    rq.AddSnapshot(r);
            }
        }
        if (!started) {
            // The spinner was switched on before the selection and has to be switched off here;
            // the button has not changed yet and needs nothing.
            mainspinner->setactive(false);
            return;
        }
        // 6.
        frequested = rq.Requested();
        // Not zero when a scan is resumed: the display may then begin with "12 of 40".
        fcompleted = rq.Completed();
        processpanel->setText(QStringLiteral("%1 of %2").arg(fcompleted).arg(frequested));
        displaystatusmessage(QStringLiteral("Requesting ..."));
        // Enters this panel as the asset's video replay frame before the request goes out;
        // closedownscan and the destructor take the entry out again.
        if (datasystem && fassetid)
            datasystem->RegisterVideoReplayFrame(fassetid, this);
        rq.GetSnapShots(fvideodetails.server, fvideodetails.port);
        scanBtn->setText(QStringLiteral("Stop"));
        scanBtn->setProperty("Tag", 1);
    });
}

// Brings the panel back to idle. Stopping by hand passes false, so the scan can be resumed; a new
// target or a finished list passes true. It also runs when the requester reports that its list is
// empty.
void Tsnapshotviewframe::closedownscan(bool reset)
{
    mainspinner->setactive(false);
    snapshotrequestengine->CloseSnapShotRequest(reset);
    clearinfolabel();
    // Only this panel's own entry is removed, not one that another frame has since made for the
    // asset.
    if (datasystem && fassetid && datasystem->FindVideoReplayFrame(fassetid) == this)
        datasystem->DeRegisterVideoReplayFrame(fassetid);
    scanBtn->setText(QStringLiteral("Scan"));
    scanBtn->setProperty("Tag", 0);
}

void Tsnapshotviewframe::clearimages()
{
    if (!fsavefolder.isEmpty()) {
        QDir dir(fsavefolder);
        // The files go but the folder stays, since the next scan writes into it. Hidden and system
        // files are listed too, as QDir leaves them out by default.
        for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            dir.remove(f);
    }
    // The enlarged picture belongs to a file that is now gone. Closing the container releases it
    // through popupcontainerClose.
    if (fpopupimage)
        popupcontainer->closecontainer();
    fimages->clear();
    imagegrid->setCurrentIndex(QModelIndex());
    // -1 stands for no row.
    flastimageclick = -1;
    processpanel->clear();
    if (!fpositiontablename.isEmpty())
        if (asnapshotscanmap* map = scanmap())
            map->cleartripmarker(fpositiontablename);
}

// ---------------------------------------------------------------- the requester's callbacks

void Tsnapshotviewframe::showstatuslater()
{
    // From any thread: the display runs on the main thread.
    QMetaObject::invokeMethod(this, [this] {
        // A QTimer may be started only on its own thread, so the start is queued to the panel's
        // thread instead of being made by the caller.
        if (!fstopping)
            fdisplaytimer->start();
    }, Qt::QueuedConnection);
}

// Starts the timers directly, unlike showstatuslater, so it has to be called on the panel's own
// thread.
void Tsnapshotviewframe::newimage(QObject* sender)
{
    if (fstopping)
        return;
    // The counts are taken before the picture is looked at, so the display moves on for a time
    // that gave no picture as well.
    frequested = snapshotrequestengine->Requested();
    fcompleted = snapshotrequestengine->Completed();
    fdisplaytimer->start();
    const zqvideoimageresult* result = zqvideoimageresult::of(sender);
    if (!result || result->VideoImage.isEmpty())
        return;
    {
        std::lock_guard g(fdisplayimageslock);
        fdisplayimages.push_back(zqimageaddobject{result->VideoImage, result->ImageInfo});
    }
    // A running timer is left alone. Restarting it would put the work off again with each picture,
    // and a stream faster than one every 10 milliseconds would hold it back for as long as it
    // lasted.
    if (!fimagestimer->isActive())
        fimagestimer->start();
}

void Tsnapshotviewframe::OnScanProgressDisplay()
{
    if (fstopping)
        return;
    processpanel->setText(QStringLiteral("%1 of %2").arg(fcompleted).arg(frequested));
    QString text;
    {
        // The text is taken and emptied under the lock but shown after it, so a callback that
        // brings a new message does not wait for the label. An empty text leaves the current
        // message running.
        std::lock_guard g(fdisplayimageslock);
        text = fstatustext;
        fstatustext.clear();
    }
    if (!text.isEmpty())
        displaystatusmessage(text);
}

void Tsnapshotviewframe::clearinfolabel()
{
    infolabel->RLStop();
    infolabel->SetRText(QString());
}

void Tsnapshotviewframe::displaystatusmessage(const QString& text)
{
    // Still when it fits, else running right to left.
    clearinfolabel();
    infolabel->autotext(QLatin1Char(' ') + text + QLatin1Char(' '), rdRightToLeft);
}

void Tsnapshotviewframe::AddNewImages()
{
    if (fstopping)
        return;
    // The first pictures make a status such as "Requesting ..." out of date, so the label is
    // emptied.
    if (!infolabel->RText().isEmpty())
        clearinfolabel();
    std::size_t count = 0;
    {
        std::lock_guard g(fdisplayimageslock);
        // The batch is fixed at what waits now. Pictures that arrive during the loop are left for
        // the next timer run, so the window can handle other events in between.
        count = fdisplayimages.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        zqimageaddobject item;
        {
            // The lock is held only to take one item, so decoding and writing to disk do not hold
            // up the callback that adds pictures.
            std::lock_guard g(fdisplayimageslock);
            if (fdisplayimages.empty())
                break;
            item = std::move(fdisplayimages.front());
            fdisplayimages.pop_front();
        }
        // Each picture has its own handler: one that cannot be decoded or written is logged and
        // the rest of the batch goes on.
        try {
            QImage picture;
            if (!picture.loadFromData(item.image))
                throw std::runtime_error("The picture cannot be decoded");
            if (fsavefolder.isEmpty())
                continue;
            // The name is the time of day to the millisecond plus the place in the batch. At
            // 14:05:09.123 the first two items become Image140509123_0.jpg and
            // Image140509123_1.jpg, so items handled within the same millisecond do not overwrite
            // each other.
            const QString name = fsavefolder + QStringLiteral("/Image") +
                                 QTime::currentTime().toString(QStringLiteral("hhmmsszzz")) + QLatin1Char('_') +
                                 QString::number(i) + QStringLiteral(".jpg");
            QString error;
            if (!writesnapshotimage(picture, item.info, name, &error))
                throw std::runtime_error(error.toStdString());
            fimages->add(name);
            // The first picture is selected by itself and the map marker follows it. Later ones
            // leave the operator's choice alone.
            if (fimages->rowCount() == 1) {
                selectindex(0);
                updatemapmarker();
            }
        } catch (const std::exception& e) {
            report(QStringLiteral("AddNewImages Process Work Image"), e);
        }
    }
    // Items that came while these were written.
    std::lock_guard g(fdisplayimageslock);
    if (!fdisplayimages.empty())
        fimagestimer->start();
}

// ---------------------------------------------------------------- focus, bus, close

void Tsnapshotviewframe::setasfocused()
{
    setFocus();
    triggerfocusedmessage();
}

void Tsnapshotviewframe::triggerfocusedmessage()
{
    // Focus reports within 499 milliseconds of the last one are dropped, so a run of focus events
    // sends a single message.
    if (fstopping || zqmillisecondsbetween(Now(), focustime) <= 499)
        return;
    focuseprocedure();
}

void Tsnapshotviewframe::focuseprocedure()
{
    guarded("focuseprocedure", [&] {
        // Set before the map is raised and the message is sent, so a focus event that either of
        // them causes falls under the half-second limit instead of starting another round.
        focustime = Now();
        if (asnapshotscanmap* map = scanmap())
            map->bringtofront();
        if (SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, snmidfocuswindowfocus,
                                              QStringLiteral("<handle>%1</handle>").arg(quintptr(this)));
    });
}

void Tsnapshotviewframe::systemmessages(asystemnotifymsgid msgid, const QString& data)
{
    if (fstopping || msgid != snmidclosevideoreplay)
        return;
    bool ok = false;
    // The id is read as hexadecimal: "1F" means asset 31. Empty text or other characters fail the
    // conversion and are logged, not taken as asset 0.
    const std::uint32_t id = data.trimmed().toUInt(&ok, 16);
    if (!ok) {
        logfaults(QStringLiteral("Tsnapshotviewframe.systemmessages : Invalid asset id ") + data);
        return;
    }
    if (id != fassetid)
        return;
    // stopthescan tests the state itself, so a message for an idle panel has no effect.
    syncexecute([this](QObject*) { stopthescan(); }, this);
}

void Tsnapshotviewframe::closescanner()
{
    if (fstopping)
        return;
    // The host is held weakly and tested when the call runs, as it may have been destroyed by
    // then.
    QPointer<Tdockingframe> host = fparentdockform;
    syncexecute([this, host](QObject*) {
        if (host)
            host->closeadockpanel(this);
    }, this);
}

bool Tsnapshotviewframe::eventFilter(QObject* watched, QEvent* event)
{
    if (fstopping)
        return QWidget::eventFilter(watched, event);
    if (watched == scandetailspanel && event->type() == QEvent::MouseButtonDblClick) {
        scandetailspanelDblClick();
        // The double click is used up here and does not go on to the label. The grid's double
        // click below is treated the same way.
        return true;
    }
    if (watched == imagegrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        imagegridDblClick(static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
    }
    if (fpopupimage && watched == fpopupimage && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Only the left button is taken; other buttons go on to the base class. The horizontal
        // place on the screen is passed along with the click.
        if (me->button() == Qt::LeftButton) {
            popupimageclick(int(me->globalPosition().x()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- registration

void registersnapshotscan()
{
    // Builds no panel yet: it stores a function under spksnapshotview, and each call of that
    // function makes a separate panel with the given owner as its Qt parent.
    registershellpanel(spksnapshotview, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::unique_ptr<ashellpanel>(new Tsnapshotviewframe(owner));
    });
}
