/*
 * Shows the stationary periods or the positions of one movement in a grid, and keeps the toolbar,
 * the video periods and the map in step with the selected row. setframetype lays out the columns,
 * then activatedisplay builds the SQL from the prefix, asset and UID, opens dbq and selects the
 * first row. The model holds no data: it asks the frame for texts, pictures and colours by record
 * number. A row change moves dbq to that record and runs dbqAfterScroll, which for positions
 * starts a short timer that draws the marker. Handlers read the current record of dbq, so a row
 * must be selected before they run.
 */
#include "history/tripdblistfrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/flyingcontainer.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "history/movementmap.h"
#include "history/movementvideo.h"
#include "history/tripdbfunc.h"
#include "history/tripsingleviewfrm.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "shell/mainformservices.h"
#include "shell/shellpanels.h"
#include "tracking/assetvideobuttons.h"
#include "video/recorded/videopickfrme.h"

#include <QAbstractTableModel>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tripgridtext {

QString gforce(std::int64_t raw)
{
    // The low 15 bits are the size in hundredths and bit 15 is the sign, set for positive. So
    // 0x8064 gives "1.00" and 0x0064 gives "-1.00". The test for v above 0 keeps a zero from being
    // shown as "-0.00".
    double v = decimalplaceval(double(raw & 0x7FFF) / 100.0, 2);
    if ((raw & 0x8000) == 0 && v > 0)
        v = -v;
    return QString::number(v, 'f', 2);
}

QString speed(std::int64_t kmh, ameasureformat unit)
{
    if (unit == mfimperial)
        return QString::number(qint64(std::nearbyint(double(kmh) * 0.6214))) + QStringLiteral(" mph");
    return QString::number(kmh) + QStringLiteral(" km/h");
}

} // namespace tripgridtext

// The grid's columns over the frame's query; texts, pictures and colours come
// from the frame.
class atripgridmodel : public QAbstractTableModel
{
public:
    struct acolumn
    {
        // The name links the parts together: dbgettext, the picture and the colour are chosen by
        // it, so a renamed column must be changed in those methods and in the SQL as well.
        QString field;
        QString caption;
        Qt::Alignment align;
        int width;
        int datacolumn = -1; // index in the query, -1 none
    };

    atripgridmodel(Ttripdblistframe* owner, vo::db::Query* q) : QAbstractTableModel(owner), fowner(owner), fq(q) {}

    int rowCount(const QModelIndex& parent) const override
    {
        // A table has no child rows, so a valid parent gives 0. A closed query also gives 0, which
        // keeps the view from asking for cells between close and open.
        return parent.isValid() || !fq->active() ? 0 : fq->recordCount();
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(columns.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.column() >= int(columns.size()))
            return {};
        // Model rows count from 0, query records from 1.
        const int rec = index.row() + 1;
        switch (role) {
        case Qt::DisplayRole: return fowner->dbgettext(columns[index.column()].field, rec);
        // A text cut to its column is read whole in the cell's tooltip.
        case Qt::ToolTipRole: {
            const QString text = fowner->dbgettext(columns[index.column()].field, rec);
            return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
        }
        case Qt::TextAlignmentRole: return QVariant::fromValue(columns[index.column()].align | Qt::AlignVCenter);
        case Qt::DecorationRole: {
            const int image = fowner->datagridCalcImageIndex(index.column(), rec);
            if (image >= 0 && datasystem && datasystem->PngImage16x16)
                return datasystem->PngImage16x16->icon(image);
            return {};
        }
        case Qt::BackgroundRole: {
            const QColor c = fowner->datagridPaintColumnCell(index.column(), rec);
            return c.isValid() ? QVariant(c) : QVariant();
        }
        case Qt::ForegroundRole: {
            const QColor c = fowner->datagridPaintColumnCell(index.column(), rec);
            // The text colour is derived from the cell's background, so both roles have to ask for
            // the same colour.
            return c.isValid() ? QVariant(setlabelcolor(c)) : QVariant();
        }
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section < int(columns.size()))
            return columns[section].caption;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void setcolumns(std::vector<acolumn> c)
    {
        // The columns are replaced between the begin and end of a reset, so the view does not read
        // the new list with its old column count.
        beginResetModel();
        columns = std::move(c);
        bindfields();
        endResetModel();
    }
    // After the query opened: where each column's field is.
    void reopened()
    {
        // This is needed after a close as well as after an open. The reset leaves the grid without
        // a current row, so the selection of row 0 that follows counts as a row change and runs
        // the row handler.
        beginResetModel();
        bindfields();
        endResetModel();
    }
    void bindfields()
    {
        for (acolumn& c : columns)
            c.datacolumn = fq->active() ? fq->fieldIndex(c.field) : -1;
    }

    std::vector<acolumn> columns;

private:
    Ttripdblistframe* fowner;
    vo::db::Query* fq;
};

namespace {

QString tripgriderror(const std::exception& e)
{
    // A database error carries its own message text; other exceptions give theirs as UTF-8 bytes.
    if (const auto* db = dynamic_cast<const vo::db::DbError*>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

QToolButton* tripgridbutton(QWidget* parent, const char* name, const QString& hint, const QString& text)
{
    auto* b = makeflatbutton(parent, name, text, hint);
    b->setFixedHeight(20);
    return b;
}

QString tripgridlocaltext(std::uint32_t packedutc, const QString& format)
{
    return QLocale(QLocale::English).toString(tripdbfunc::localof(packedutc), format);
}

} // namespace

Ttripdblistframe::Ttripdblistframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Ttripdblistframe"));
    // Without a user profile the units keep the values they were declared with.
    if (userprofile) {
        speedunit = userprofile->speedunit;
        coordformat = userprofile->coordformat;
    }
    vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
    // dbq holds the rows on show and its current record is the selected row. Look-ups go through
    // lookupq, so they do not disturb that record.
    dbq = new vo::db::Query(db, this);
    lookupq = new vo::db::Query(db, this);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setFixedHeight(22);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(0xF6, 0xF6, 0xF6));
    bar->setPalette(pal);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(2, 1, 2, 1);
    h->setSpacing(1);
    datepanel = new QLabel(bar);
    datepanel->setObjectName(QStringLiteral("datepanel"));
    datepanel->setFixedWidth(105);
    h->addWidget(datepanel);

    avideobuttonsettings vs;
    vs.copyrequester = false;
    vs.storedbutton = false;
    // The grid's selector opens below its button (the trip view's above).
    vs.selectorbelow = true;
    fvideo = new tassetvideobuttons(vs, QStringLiteral("Ttripdblistframe"), bar);
    // The frame has its own play button, which opens the stored-video picker, so the group's live
    // and play buttons are hidden and its replay and download buttons are used.
    fvideo->avlivebtn->hide();
    fvideo->avplaybtn->hide();
    // The guard answers false once the frame is going away or the grid is empty, since the periods
    // given to the group come from a selected row.
    fvideo->fguard = [this] { return !fstopping && hasrows(); };
    avreplaybtn = fvideo->avreplaybtn;
    avdownloadbtn = fvideo->avdownloadbtn;
    h->addWidget(fvideo);
    avplaybtn = tripgridbutton(bar, "avplaybtn", QStringLiteral("Play Video"), QStringLiteral("Play"));
    avplaybtn->setProperty("glyph", 7);
    avplaybtn->setEnabled(false);
    zoomtobtn = tripgridbutton(bar, "zoomtobtn", QStringLiteral("Zoom to Location"), QStringLiteral("Zoom"));
    poicreatebtn = tripgridbutton(bar, "poicreatebtn", QStringLiteral("Create Point of Interest"), QStringLiteral("POI"));
    for (QToolButton* b : {avplaybtn, zoomtobtn, poicreatebtn})
        h->addWidget(b);
    h->addStretch(1);
    v->addWidget(bar);
    connect(avplaybtn, &QToolButton::clicked, this, [this] { avplaybtnClick(); });
    connect(zoomtobtn, &QToolButton::clicked, this, [this] { zoomtobtnClick(); });
    connect(poicreatebtn, &QToolButton::clicked, this, [this] { poicreatebtnClick(); });

    datagrid = new QTableView(this);
    datagrid->setObjectName(QStringLiteral("datagrid"));
    fmodel = new atripgridmodel(this, dbq);
    datagrid->setModel(fmodel);
    datagrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    datagrid->setSelectionMode(QAbstractItemView::SingleSelection);
    datagrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One line per row: a text wider than its column ends in an ellipsis.
    datagrid->setWordWrap(false);
    datagrid->setTextElideMode(Qt::ElideRight);
    datagrid->verticalHeader()->hide();
    datagrid->verticalHeader()->setDefaultSectionSize(18);
    datagrid->horizontalHeader()->setSectionsClickable(false);
    datagrid->setStyleSheet(QStringLiteral("QHeaderView::section{background:#FCFCFC;}"
                                           "QTableView{selection-background-color:#BBD7F4;selection-color:black;}"));
    datagrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A table view gets its mouse events through its viewport, so a filter on the view itself
    // would miss the double clicks.
    datagrid->viewport()->installEventFilter(this);
    v->addWidget(datagrid, 1);
    // setModel gives the view a new selection model, so this connection has to come after it and
    // would have to be made again if the model were replaced.
    connect(datagrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now, const QModelIndex&) {
                if (fstopping || !now.isValid())
                    return;
                // The record is moved first because dbqAfterScroll reads its fields from the
                // current record.
                dbq->setRecNo(now.row() + 1);
                dbqAfterScroll();
            });
    connect(datagrid, &QTableView::clicked, this, [this](const QModelIndex&) { datagridCellClick(); });

    snapshotscanmenu = new QMenu(this);
    snapshotscanmenu->setObjectName(QStringLiteral("snapshotscanmenu"));
    SetScanStartTime = snapshotscanmenu->addAction(QStringLiteral("Set Scan Start Time"), this,
                                                   [this] { SetScanStartTimeClick(); });
    SetScanEndTime = snapshotscanmenu->addAction(QStringLiteral("Set Scan End Time"), this,
                                                 [this] { SetScanEndTimeClick(); });
    ClearScanLimitTimes = snapshotscanmenu->addAction(QStringLiteral("Clear Scan Limit Times"), this,
                                                      [this] { ClearScanLimitTimesClick(); });
    connect(datagrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // snapshotscanmenuPopup sets which entries are visible and also decides whether the menu
        // opens at all.
        if (snapshotscanmenuPopup())
            snapshotscanmenu->popup(datagrid->viewport()->mapToGlobal(at));
    });

    avselectcontainer = new tflyingcontainer(this);
    avselectcontainer->setObjectName(QStringLiteral("avselectcontainer"));
    avselectcontainer->setdelayedfocus(true);
    avselectcontainer->fonclose = [this] { avselectcontainerClose(); };

    focustimer = new QTimer(this);
    focustimer->setSingleShot(true);
    // Each start of the timer begins the 100 ms again, so while the user runs quickly through the
    // rows the map is drawn once, for the row where they stop.
    focustimer->setInterval(100);
    connect(focustimer, &QTimer::timeout, this, [this] { focustimerTimer(); });
}

Ttripdblistframe::~Ttripdblistframe()
{
    // The flag is set first so that handlers still called during teardown return at once. The
    // close callback is removed because the container is a child of the frame and is destroyed
    // after this body, when the frame's members can no longer be used.
    fstopping = true;
    focustimer->stop();
    avselectcontainer->fonclose = nullptr;
    fvideo->setstopping();
}

void Ttripdblistframe::report(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Ttripdblistframe.") + QLatin1String(method) + QStringLiteral(" : ") + tripgriderror(e), &e);
}

bool Ttripdblistframe::hasrows() const
{
    return dbq->active() && !dbq->isEmpty();
}

int Ttripdblistframe::rowcount() const
{
    // A closed query counts as no rows, so callers can use the number as a limit without asking
    // whether the query is open.
    return hasrows() ? dbq->recordCount() : 0;
}

int Ttripdblistframe::columnof(const QString& name) const
{
    for (int i = 0; i < int(fmodel->columns.size()); ++i)
        if (fmodel->columns[i].field.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    // A column missing from the present layout gives -1, which matches no valid column index in
    // the click handlers.
    return -1;
}

QString Ttripdblistframe::field(const char* name) const
{
    return tripdbfunc::fieldtext(*dbq, name);
}
std::int64_t Ttripdblistframe::number(const char* name) const
{
    return tripdbfunc::fieldint(*dbq, name);
}
double Ttripdblistframe::real(const char* name) const
{
    return tripdbfunc::fielddouble(*dbq, name);
}

afloatpoint Ttripdblistframe::rowposition() const
{
    // The two tables name their position columns differently. x is the longitude and y the
    // latitude in both cases.
    if (fframetype == dblfstationary)
        return {real("locationlong"), real("locationlat")};
    return {real("longitude"), real("latitude")};
}

void Ttripdblistframe::setframetype(zqdblistframetype value)
{
    // A repeated call with the same type leaves the columns as they are, so fdevtype has to be set
    // before the first call: it decides below whether the three g columns are added.
    if (value == fframetype)
        return;
    fframetype = value;
    using col = atripgridmodel::acolumn;
    std::vector<col> c;
    const Qt::Alignment left = Qt::AlignLeft, centre = Qt::AlignHCenter;
    if (value == dblfstationary) {
        c = {{QStringLiteral("requestref"), QString(), left, 26},
             {QStringLiteral("stime"), QStringLiteral("Time"), left, 60},
             {QStringLiteral("etime"), QStringLiteral("Duration"), left, 80},
             {QStringLiteral("locationdesc"), QStringLiteral("Location"), left, 200}};
    } else if (value == dblfpositions) {
        // The order matters: the first column is fixed in width below, and the fourth,
        // xposextstatus, supplies the width that a double click toggles.
        c = {{QStringLiteral("requestref"), QString(), left, 26},
             {QStringLiteral("xpostime"), QStringLiteral("Time"), left, 60},
             {QStringLiteral("xposstatus"), QStringLiteral("Status"), centre, 80},
             {QStringLiteral("xposextstatus"), QStringLiteral(" "), left, 80},
             {QStringLiteral("xspeed"), QStringLiteral("Speed"), centre, 50}};
        if (fdevtype == dtnvnet || fdevtype == dtvelmoramdvr || fdevtype == dtvelmoraR7410)
            for (const auto& [f, caption] : {std::pair{"gleftright", "L-R"}, {"gfrontback", "F-B"}, {"gtopbottom", "T-B"}})
                c.push_back({QLatin1String(f), QLatin1String(caption), centre, 40});
    }
    // The times and speeds take the room their texts need in this font (at
    // least the design width), so they are never cut.
    const QFontMetrics fm(datagrid->font());
    // The room beside the text is the focus margin plus one pixel on each side, and four more.
    // With a margin of 2 that makes 2 * 3 + 4 = 10 pixels.
    const int padding = 2 * (datagrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, datagrid) + 1) + 4;
    for (col& column : c) {
        QString widest;
        if (column.field == QLatin1String("stime") || column.field == QLatin1String("xpostime"))
            widest = QStringLiteral("88:88:88");
        else if (column.field == QLatin1String("xspeed"))
            widest = tripgridtext::speed(888, speedunit);
        if (!widest.isEmpty())
            column.width = std::max(column.width, fm.horizontalAdvance(widest) + padding);
    }
    fmodel->setcolumns(std::move(c));
    QHeaderView* header = datagrid->horizontalHeader();
    // In the stationary list the location comes last and takes the width left over. The position
    // columns keep their own widths, which the toggle in datagridDblClick depends on.
    header->setStretchLastSection(value == dblfstationary);
    for (int i = 0; i < int(fmodel->columns.size()); ++i) {
        header->setSectionResizeMode(i, i == 0 ? QHeaderView::Fixed : QHeaderView::Interactive);
        datagrid->setColumnWidth(i, fmodel->columns[i].width);
    }
    if (value == dblfpositions)
        statuscolwidth = fmodel->columns[3].width;
}

// ---------------------------------------------------------------- opening

void Ttripdblistframe::setupvideo()
{
    // The buttons need a valid asset, a recorder and one of three recorder kinds. The group is
    // given the asset in either case, so it does not keep the one shown before.
    const bool video = fassetdetails.valid && fassetdetails.videodevice != 0
                       && (fassetdetails.videodevtype == dtnvnet || fassetdetails.videodevtype == dtvelmoramdvr
                           || fassetdetails.videodevtype == dtvelmoraR7410);
    avreplaybtn->setEnabled(video);
    avdownloadbtn->setEnabled(video);
    fvideo->setasset(fassetid, fassetdetails.assetname, 0, 0, fassetdetails.orgid, fassetdetails.videodevice,
                     fassetdetails.videodevtype);
}

// Loads the rows for the present frame type, asset and movement, and returns whether there are
// any. Errors are logged here and do not reach the caller. The caller has to set the prefix,
// asset, UID, movement kind and frame type beforehand.
bool Ttripdblistframe::activatedisplay()
{
    if (fstopping)
        return false;
    bool result = false;
    try {
        setupvideo();
        reseteditmap();
        // A pending timer would draw a marker for the old rows. The query is then closed and the
        // model reset, so the grid is empty while the new statement is prepared.
        focustimer->stop();
        dbq->close();
        fmodel->reopened();
        const QString p = ftripfileid;
        const QString a = QString::number(fassetid);
        const QString u = QString::number(fUID);
        QString sql;
        // The prefix becomes part of the statement text, so one that fails the check leaves the
        // SQL empty and nothing is opened. A parked movement in the stationary list also ends with
        // empty SQL, as neither branch below takes it.
        if (!tripdbfunc::validprefix(p)) {
            sql.clear();
        } else if (fframetype == dblfstationary && fmovementtype != motparked) {
            sql = QStringLiteral("SELECT a.assetid,a.stime,a.etime,a.locationlong,a.locationlat,locationdesc,")
                  + tripdbfunc::requestrefcolumn(p) + QStringLiteral("FROM ") + p
                  + QStringLiteral("_mapstationary a WHERE a.assetid=") + a + QStringLiteral(" AND UID=") + u;
        } else if (fframetype == dblfpositions) {
            // The position range comes from the movement's own row, found by UID. If that row is
            // missing or the look-up fails, the range stays 0 to 0 and the position query still
            // runs, matching no row with a later dateid.
            std::uint32_t s = 0, e = 0;
            try {
                lookupq->close();
                lookupq->setSQL(QStringLiteral("SELECT stime,etime FROM ") + p
                                + (fmovementtype == motparked ? QStringLiteral("_mapstationary") : QStringLiteral("_maptrips"))
                                + QStringLiteral(" WHERE UID=") + u);
                lookupq->open();
                if (!lookupq->isEmpty()) {
                    s = std::uint32_t(tripdbfunc::fieldint(*lookupq, "stime"));
                    e = std::uint32_t(tripdbfunc::fieldint(*lookupq, "etime"));
                }
            } catch (const std::exception& ex) {
                logfaults(QStringLiteral("Ttripdblistframe.activate dblfpositions Open Lookup : ") + tripgriderror(ex), &ex);
            }
            lookupq->close();
            // The status table is filled by a background worker, so the left join keeps positions
            // that have no status yet; their statusbytes are NULL and read as empty text. The four
            // blank columns give the grid's computed columns a field to bind to, while their texts
            // come from dbgettext.
            sql = QStringLiteral("SELECT a.*,b.statusbytes,(SELECT requestref FROM ") + p
                  + QStringLiteral("_videoreflist WHERE assetid=a.assetid AND a.dateid>=sdate AND a.dateid<=edate LIMIT 1) "
                                   "AS requestref,")
                  + QStringLiteral("' ' AS xposstatus,' ' AS xposextstatus,' ' AS xpostime,' ' AS xspeed")
                  + QStringLiteral(" FROM ") + p + QStringLiteral("_positions a ") + QStringLiteral("LEFT JOIN ") + p
                  + QStringLiteral("_posstatus b ON b.assetid=a.assetid AND b.dateid=a.dateid ")
                  + QStringLiteral("WHERE a.assetid=") + a + QStringLiteral(" AND a.dateid>=") + QString::number(s)
                  + QStringLiteral(" AND a.dateid<=") + QString::number(e);
            vo::debuglog::value(QStringLiteral("**** Position SQL"), sql);
        }
        if (!sql.isEmpty()) {
            vo::debuglog::value(QStringLiteral("activatedisplay (") + QString::number(fframetype) + QStringLiteral(") SQL"),
                                sql);
            dbq->setSQL(sql);
            dbq->open();
            result = !dbq->isEmpty();
        }
        fmodel->reopened();
        // With no rows to select, the map still gets a marker at the movement's default location.
        // Longitudes end at 180, so an x of 200 or more cannot be a place and draws nothing.
        if (!result && fdefaultlocation.x < 200 && fmap) {
            const char* code = fmovementtype == motstarttrip    ? "01"
                               : fmovementtype == motstationary ? "04"
                               : fmovementtype == motendtrip    ? "02"
                                                                : "05";
            const QString status = QLatin1String(code);
            // The fixed code stands in for a row's statusbytes, so this marker gets its colour and
            // symbol in the same way as the one drawn by focustimerTimer.
            const astatusresultrecord sr = extractstatusvalues(status, true, false);
            fmap->movetripmarker(ftripfileid, fdefaultlocation, 0, std::uint32_t(sr.activecolour),
                                 getmapstatussymbol(status, 0));
        }
        vo::debuglog::value(QStringLiteral("Position Records"), QString::number(rowcount()));
        // Selecting the first row runs dbqAfterScroll through the selection signal. With no rows
        // there is no signal, so it is called directly to clear the date and disable the play
        // button.
        if (result)
            selectrow(0);
        else
            dbqAfterScroll();
    } catch (const std::exception& e) {
        report("activatedisplay", e);
    }
    return result;
}

void Ttripdblistframe::selectrow(int row)
{
    if (row < 0 || row >= rowcount())
        return;
    const QModelIndex at = fmodel->index(row, 0);
    // Setting the row that is already current sends no row change, so the record is moved and the
    // handler called here. For another row the signal connected in the constructor does both.
    if (datagrid->currentIndex().row() == row) {
        dbq->setRecNo(row + 1);
        dbqAfterScroll();
        return;
    }
    datagrid->setCurrentIndex(at);
}

void Ttripdblistframe::reseteditmap()
{
    amainformservices* m = mainformservices();
    // The button is shown when the main form has an edit map for the asset's organisation, and
    // hidden when there are no main form services.
    poicreatebtn->setVisible(m && m->haseditmap(fassetdetails.orgid));
}

std::uint32_t Ttripdblistframe::getselecttime() const
{
    // 0 stands for no selection, and also for a read that failed. Otherwise the result is the
    // packed UTC start of the stop or the time of the position.
    if (fstopping || !hasrows())
        return 0;
    try {
        if (fframetype == dblfstationary)
            return std::uint32_t(number("stime"));
        if (fframetype == dblfpositions)
            return std::uint32_t(number("dateid"));
    } catch (const std::exception& e) {
        report("getselecttime", e);
    }
    return 0;
}

// ---------------------------------------------------------------- texts

QString Ttripdblistframe::dbgettext(const QString& name, int recno) const
{
    // Records run from 1 to recordCount. The view may still ask for a cell while the frame is
    // closing, and then gets an empty text.
    if (fstopping || !hasrows() || recno < 1 || recno > dbq->recordCount())
        return {};
    // Cells are read by record number and not through the current record, because the view asks
    // for many rows while dbq has to stay on the selected one.
    const auto cell = [&](const char* f) { return dbq->cell(recno, dbq->fieldIndex(QLatin1String(f))); };
    const QString f = name.toLower();
    // This column shows a camera picture from datagridCalcImageIndex, so the number itself is kept
    // out of the cell and its tooltip.
    if (f == QLatin1String("requestref"))
        return {};
    if (fframetype == dblfstationary) {
        if (f == QLatin1String("stime"))
            return tripgridlocaltext(cell("stime").toUInt(), QStringLiteral("hh:mm:ss"));
        if (f == QLatin1String("etime"))
            return desctimediff(std::uint32_t(
                std::max<std::int64_t>(0, zqsecondsbetween(int2date(cell("stime").toUInt()), int2date(cell("etime").toUInt())))));
        if (f == QLatin1String("locationdesc"))
            return RTrim(cell("locationdesc").toString());
        return {};
    }
    if (fframetype != dblfpositions)
        return {};
    if (f == QLatin1String("dateid"))
        return tripgridlocaltext(cell("dateid").toUInt(), QStringLiteral("ddd dd MMM yyyy"));
    if (f == QLatin1String("xpostime"))
        return tripgridlocaltext(cell("dateid").toUInt(), QStringLiteral("hh:mm:ss"));
    if (f == QLatin1String("xposstatus"))
        return extractstatusvalues(RTrim(cell("statusbytes").toString()), true, false).activestatus;
    if (f == QLatin1String("xposextstatus"))
        return extractstatusvalues(RTrim(cell("statusbytes").toString()), false, false).description;
    if (f == QLatin1String("xspeed"))
        return tripgridtext::speed(cell("speed").toLongLong(), speedunit);
    if (f == QLatin1String("gleftright") || f == QLatin1String("gfrontback") || f == QLatin1String("gtopbottom"))
        return tripgridtext::gforce(dbq->cell(recno, dbq->fieldIndex(f)).toLongLong());
    return {};
}

int Ttripdblistframe::datagridCalcImageIndex(int column, int recno) const
{
    if (!hasrows() || column < 0 || column >= int(fmodel->columns.size())
        || fmodel->columns[column].field != QLatin1String("requestref") || recno < 1 || recno > dbq->recordCount())
        return -1;
    // Without an overlapping video request the value is NULL, which reads as 0 and gives no
    // picture.
    if (dbq->cell(recno, dbq->fieldIndex(QStringLiteral("requestref"))).toLongLong() <= 0)
        return -1;
    // The selected row has its own version of the camera picture, so the grid has to be repainted
    // when the selection moves; dbqAfterScroll does that.
    return datagrid->currentIndex().row() == recno - 1 ? 31 : 30;
}

QColor Ttripdblistframe::datagridPaintColumnCell(int column, int recno) const
{
    // Colour is given to the short status column alone. An invalid colour tells the model to leave
    // the cell with its default background and text.
    if (fstopping || !hasrows() || column < 0 || column >= int(fmodel->columns.size())
        || fmodel->columns[column].field != QLatin1String("xposstatus") || recno < 1 || recno > dbq->recordCount())
        return {};
    const astatusresultrecord sr =
        extractstatusvalues(RTrim(dbq->cell(recno, dbq->fieldIndex(QStringLiteral("statusbytes"))).toString()), true, false);
    if (!sr.valid)
        return {};
    return tripdbfunc::tcolor2qcolor(std::uint32_t(sr.activecolour));
}

// ---------------------------------------------------------------- selection and the map

void Ttripdblistframe::dbqAfterScroll()
{
    if (fstopping)
        return;
    try {
        // An empty list resets the toolbar and returns before the video periods are set; the
        // group's guard refuses in that state.
        if (!hasrows()) {
            avplaybtn->setEnabled(false);
            avplaybtn->setProperty("glyph", 7);
            datepanel->clear();
            return;
        }
        const bool video = number("requestref") > 0;
        avplaybtn->setEnabled(video);
        avplaybtn->setProperty("glyph", video ? 6 : 7);
        // Both values are packed UTC: a stop is dated by its start, a position by its own time.
        // The date label needs this because the time column shows no date.
        const auto moment = std::uint32_t(number(fframetype == dblfstationary ? "stime" : "dateid"));
        datepanel->setText(tripgridlocaltext(moment, QStringLiteral("ddd dd MMM yyyy")));
        // The replay and download of the selected row.
        avideoperiod replay, download;
        if (fframetype == dblfstationary) {
            // A stop is replayed over exactly its own period, without the margins that
            // rowvideoperiod adds. The replay period is in GMT and the download period is the same
            // span in local time.
            replay = videoperiodbetween(std::uint32_t(number("stime")), std::uint32_t(number("etime")), 0, 0);
            download = localvideoperiod(replay);
        } else if (fframetype == dblfpositions) {
            // A single position is widened to a period that starts 30 seconds earlier. For
            // 12:00:00 the replay runs from 11:59:30 for 300 seconds, to 12:04:30, and the
            // download for 120 seconds, to 12:01:30.
            replay = videoperiodaround(moment, 30, 300);
            download = localvideoperiod(videoperiodaround(moment, 30, 120));
        }
        fvideo->setvideoperiods(replay, download);
        if (fframetype == dblfpositions)
            focustimer->start();
        // The row left behind must lose the selected camera picture and the new row must gain it,
        // so the visible cells are drawn again.
        datagrid->viewport()->update();
    } catch (const std::exception& e) {
        report("dbqAfterScroll", e);
    }
}

void Ttripdblistframe::focustimerTimer()
{
    focustimer->stop();
    // The conditions are tested again because the list may have been emptied or changed to another
    // type since the timer was started.
    if (fstopping || fframetype != dblfpositions || !hasrows() || !fmap)
        return;
    try {
        const QString status = RTrim(field("statusbytes"));
        const astatusresultrecord sr = extractstatusvalues(status, true, false);
        auipositionrecord r;
        r.assetid = fassetid;
        // The record is built by hand from the stored row, so its validity flags are set here. The
        // odometer and the hour meter keep their own flags from the table.
        r.posvalid = true;
        r.posrecordvalid = true;
        r.pospopulated = true;
        r.posdate = std::uint32_t(number("dateid"));
        r.validodo = tripdbfunc::fieldbool(*dbq, "validodometer");
        r.odo = std::uint32_t(number("odometer"));
        r.validhour = tripdbfunc::fieldbool(*dbq, "validhours");
        r.hourmeter = std::uint32_t(number("hourmeter"));
        r.speed = std::uint16_t(number("speed"));
        r.heading = std::uint16_t(number("heading"));
        r.longitude = real("longitude");
        r.latitude = real("latitude");
        r.gleftright = std::uint16_t(number("gleftright"));
        r.gfrontback = std::uint16_t(number("gfrontback"));
        r.gtopbottom = std::uint16_t(number("gtopbottom"));
        r.cameraimage = number("requestref") > 0;
        r.status = status;
        fmap->settrackposrecord(r);
        // The tracking strip gets the full record first, then the marker moves. The marker is
        // keyed by the table prefix, so it belongs to this package's layer on the map.
        fmap->movetripmarker(ftripfileid, {r.longitude, r.latitude}, r.heading, std::uint32_t(sr.activecolour),
                             getmapstatussymbol(status, 0));
    } catch (const std::exception& e) {
        report("focustimerTimer", e);
    }
}

// ---------------------------------------------------------------- clicks

void Ttripdblistframe::datagridCellClick()
{
    datagrid->setFocus();
}

void Ttripdblistframe::datagridCellDblClick(const QModelIndex& index, const QPoint& globalpos)
{
    if (fstopping || !hasrows())
        return;
    try {
        datagrid->setFocus();
        // The camera cell counts when it has a picture, which is when requestref is above 0. A
        // double click on an empty camera cell is handled like one on any other cell of the row.
        const bool camera = index.isValid() && index.column() == columnof(QStringLiteral("requestref"))
                            && number("requestref") > 0;
        if (camera) {
            const QString xy = QString::number(globalpos.x()) + QLatin1Char(',') + QString::number(globalpos.y());
            // The click position travels as "x,y" because the picker opens later. The frame is the
            // timer's context, so a destroyed frame gets no call, and the flag covers one that is
            // closing. The picker uses the row that is current when the delay ends.
            QTimer::singleShot(fpickerdelay, this, [this, xy] {
                if (!fstopping)
                    avplayposition(xy);
            });
            return;
        }
        // With a jump procedure set, a stop is passed on as its start time with a zoom request, in
        // the same tags that externaljumptoposition reads. Without one, or for a position, the map
        // is zoomed directly.
        if (fframetype == dblfstationary && fjumptopositionproc) {
            fjumptopositionproc(addxmltag(addxmltag(QString(), QStringLiteral("date"), QString::number(number("stime"))),
                                          QStringLiteral("zoom"), QStringLiteral("true")));
            return;
        }
        if (fmap)
            fmap->zoomtolocation(rowposition(), 2000);
    } catch (const std::exception& e) {
        report("datagridCellDblClick", e);
    }
}

void Ttripdblistframe::datagridDblClick(const QModelIndex& index)
{
    if (fstopping)
        return;
    try {
        datagrid->setFocus();
        const int col = index.isValid() ? index.column() : -1;
        vo::debuglog::value(QStringLiteral("datagridDblClick FieldName"),
                            col >= 0 && col < int(fmodel->columns.size()) ? fmodel->columns[col].field : QString());
        if (!hasrows() || fframetype != dblfpositions || col < 0 || col != columnof(QStringLiteral("xposextstatus")))
            return;
        // The extended status column switches between its first width and twice that, 80 and 160
        // pixels. A width dragged by hand also ends at one of the two: 100 goes back to 80, and 60
        // goes to 160.
        datagrid->setColumnWidth(col, datagrid->columnWidth(col) > statuscolwidth ? statuscolwidth : 2 * statuscolwidth);
    } catch (const std::exception& e) {
        report("datagridDblClick", e);
    }
}

bool Ttripdblistframe::eventFilter(QObject* watched, QEvent* event)
{
    if (!fstopping && watched == datagrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = datagrid->indexAt(me->position().toPoint());
        if (index.isValid()) {
            // The row is selected before the handlers run, since they read the current record.
            // This also holds when the clicked row is already current, because selectrow then
            // moves the record itself.
            selectrow(index.row());
            datagridCellDblClick(index, me->globalPosition().toPoint());
        }
        datagridDblClick(index);
        // The event stops here, so the view does not add its own double-click handling. A double
        // click below the last row is taken as well, but changes nothing.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Ttripdblistframe::zoomtobtnClick()
{
    if (fstopping || !hasrows())
        return;
    try {
        datagrid->setFocus();
        // The choice is the same as for a double click outside the camera cell, so the button and
        // the mouse lead to the same place.
        if (fframetype == dblfstationary && fjumptopositionproc) {
            fjumptopositionproc(addxmltag(addxmltag(QString(), QStringLiteral("date"), QString::number(number("stime"))),
                                          QStringLiteral("zoom"), QStringLiteral("true")));
            return;
        }
        if (fmap)
            fmap->zoomtolocation(rowposition(), 2000);
    } catch (const std::exception& e) {
        report("zoomtobtnClick", e);
    }
}

void Ttripdblistframe::poicreatebtnClick()
{
    if (fstopping || !hasrows())
        return;
    try {
        amainformservices* m = mainformservices();
        if (m && m->haseditmap(fassetdetails.orgid)) {
            const afloatpoint at = rowposition();
            // The latitude goes first here, so y comes before x, the reverse of the order in a
            // point.
            m->addeditmappoi(fassetdetails.orgid, at.y, at.x);
        }
    } catch (const std::exception& e) {
        report("poicreatebtnClick", e);
    }
}

// ---------------------------------------------------------------- the stored-video picker

void Ttripdblistframe::openpicker(std::uint32_t start, std::uint32_t end, QWidget* from, const QPoint* at)
{
    // The asset record's own id is preferred, and the frame's id is used when the record has none.
    auto* pick = newvideopicker(avselectcontainer, dbq->database(), ftripfileid,
                                fassetdetails.assetid != 0 ? fassetdetails.assetid : fassetid, start, end);
    // Making the picker closes a container that is still open, and the close handler clears
    // fpicker. The new pointer is therefore stored after that call.
    fpicker = pick;
    if (from) {
        // The picker hangs below the button with their right edges in line. A button 40 wide and a
        // picker 300 wide give an x offset of -260.
        avselectcontainer->showfrom(from, QPoint(from->width() - pick->width(), from->height()));
        return;
    }
    // Without a button the screen point is required: callers pass either from or at.
    QPoint p = *at;
    // A rectangle supplied through fmainrect goes before the main window's own frame. If there is
    // neither, the rectangle is invalid and the picker stays at the clicked height.
    const QRect main = fmainrect ? fmainrect()
                                 : (mainformservices() && mainformservices()->mainwindow()
                                        ? mainformservices()->mainwindow()->frameGeometry()
                                        : QRect());
    // A picker that would pass the bottom edge is moved up to end on it. With the edge at 1000, a
    // click at 900 and a height of 200, the top goes to 800.
    if (main.isValid() && main.top() + main.height() < p.y() + pick->height())
        p.setY(main.top() + main.height() - pick->height());
    avselectcontainer->showat(QPoint(p.x() - pick->width(), p.y()));
}

void Ttripdblistframe::avplaybtnClick()
{
    if (fstopping || !hasrows())
        return;
    try {
        if (fframetype == dblfstationary)
            openpicker(std::uint32_t(number("stime")), std::uint32_t(number("etime")), avplaybtn, nullptr);
        else
            openpicker(std::uint32_t(number("dateid")), std::uint32_t(number("dateid")), avplaybtn, nullptr);
    } catch (const std::exception& e) {
        report("avplaybtnClick", e);
    }
}

void Ttripdblistframe::avplayposition(const QString& xy)
{
    if (fstopping || !hasrows())
        return;
    try {
        // The tokens count from 1: "640,480" gives x 640 and y 480. The checks above are repeated
        // because the call comes from a timer and the rows may have gone in the meantime.
        const QPoint at(tokenvalue(xy, QStringLiteral(","), 1).toInt(), tokenvalue(xy, QStringLiteral(","), 2).toInt());
        if (fframetype == dblfstationary)
            openpicker(std::uint32_t(number("stime")), std::uint32_t(number("etime")), nullptr, &at);
        else
            openpicker(std::uint32_t(number("dateid")), std::uint32_t(number("dateid")), nullptr, &at);
    } catch (const std::exception& e) {
        report("avplayposition", e);
    }
}

void Ttripdblistframe::avselectcontainerClose()
{
    if (QWidget* c = avselectcontainer->control()) {
        // The picker is taken out of the container before it is released, so the container is not
        // left holding it. The content is asked from the container and not from fpicker.
        avselectcontainer->setcontrol(nullptr);
        releasevideopicker(c);
    }
    fpicker = nullptr;
}

// ---------------------------------------------------------------- snapshot scan limits

asnapshotviewpanel* Ttripdblistframe::scanner() const
{
    // The snapshot panel is reached through the trip list. Without one the result is null, and the
    // scan menu does not open.
    return ftriplistobject ? ftriplistobject->getsnapscanobject() : nullptr;
}

bool Ttripdblistframe::snapshotscanmenuPopup()
{
    const bool open = !fstopping && scanner() && hasrows();
    for (QAction* a : {SetScanStartTime, SetScanEndTime, ClearScanLimitTimes})
        a->setVisible(open);
    return open;
}

void Ttripdblistframe::SetScanStartTimeClick()
{
    // A position has a single time that can serve as a limit, so in the stationary list the
    // command does nothing. The value handed over is packed UTC, as stored in dateid.
    if (fstopping || !hasrows() || fframetype != dblfpositions)
        return;
    if (asnapshotviewpanel* s = scanner())
        s->setlimitstarttime(std::uint32_t(number("dateid")));
}

void Ttripdblistframe::SetScanEndTimeClick()
{
    if (fstopping || !hasrows() || fframetype != dblfpositions)
        return;
    if (asnapshotviewpanel* s = scanner())
        s->setlimitendtime(std::uint32_t(number("dateid")));
}

void Ttripdblistframe::ClearScanLimitTimesClick()
{
    // Clearing depends on no row, so unlike the two commands above it works with an empty grid and
    // in either list.
    if (fstopping)
        return;
    if (asnapshotviewpanel* s = scanner())
        s->clearlimittimes();
}

// ---------------------------------------------------------------- jump to a time

void Ttripdblistframe::externaljumptoposition(const QString& workdata)
{
    if (fstopping || fframetype != dblfpositions)
        return;
    try {
        bool ok = false;
        const qint64 date = getxmltag(workdata, QStringLiteral("date")).trimmed().toLongLong(&ok);
        // A date that is not a whole number ends the jump before any query. The prefix is checked
        // because it goes into the statement below.
        if (!ok || !tripdbfunc::validprefix(ftripfileid))
            return;
        const bool zoom = txt2bool(getxmltag(workdata, QStringLiteral("zoom")));
        lookupq->close();
        // The jump goes to the first stored position at or after the date. With positions at 100
        // and 160, a date of 120 leads to 160.
        lookupq->setSQL(QStringLiteral("SELECT dateid FROM ") + ftripfileid + QStringLiteral("_positions WHERE assetid=")
                        + QString::number(fassetid) + QStringLiteral(" AND dateid>=") + QString::number(date)
                        + QStringLiteral(" ORDER BY assetid,dateid LIMIT 1"));
        lookupq->open();
        const std::int64_t target = lookupq->isEmpty() ? 0 : tripdbfunc::fieldint(*lookupq, "dateid");
        lookupq->close();
        // 0 means that the asset has no position from that date on, and the selection stays where
        // it is.
        if (target == 0 || !hasrows())
            return;
        const int assetcol = dbq->fieldIndex(QStringLiteral("assetid"));
        const int datecol = dbq->fieldIndex(QStringLiteral("dateid"));
        // The look-up covers the whole package while the grid holds one movement, so the position
        // found may not be among these rows. The loop then ends without a change.
        for (int rec = 1; rec <= dbq->recordCount(); ++rec) {
            if (dbq->cell(rec, assetcol).toLongLong() == qint64(fassetid) && dbq->cell(rec, datecol).toLongLong() == target) {
                selectrow(rec - 1);
                // The zoom comes after the selection because rowposition reads the current record,
                // which selectrow has just moved.
                if (zoom && fmap)
                    fmap->zoomtolocation(rowposition(), 2000);
                return;
            }
        }
    } catch (const std::exception& e) {
        report("externaljumptoposition", e);
    }
}
