// The asset management grid's table: the model over the main query, the view
// and profile columns, the cell texts, images and colours from the position
// cache, sorting, the live repaint and the cache window of the rows in view.

#include "assets/assetmanagefrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "gis/mapinfocard.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/debuglog/debuglog.h"
#include "assets/assetlistfrme.h"
#include "foundation/smallbusypanel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Rounds half to even, as the grid's unit conversions do.
long long roundhalfeven(double v)
{
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2 and 3.5 gives 4, where std::round would give 3 and 4.
    return static_cast<long long>(std::nearbyint(v));
}

QColor tcolor(std::int32_t bgr)
{
    // The low byte is red and the third blue, the reverse of the usual RGB notation: 0x0000FF is
    // pure red, 0xFF0000 pure blue.
    const auto c = std::uint32_t(bgr);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

struct tviewcolumndef
{
    const char* field;
    const char* caption;
    Qt::Alignment title;
    Qt::Alignment cell;
    int width;
    int maxwidth;
    bool button;
    int images; // 0 none, 1 gridimages, 2 gridvideoimages
};

// The live view columns, in their order.
const tviewcolumndef kviewcolumns[] = {
    {"xconnected", "", Qt::AlignLeft, Qt::AlignLeft, 26, 26, false, 1},
    {"xvideoconnected", "Video", Qt::AlignHCenter, Qt::AlignLeft, 34, 34, false, 2},
    {"xsrs", "SRS", Qt::AlignHCenter, Qt::AlignHCenter, 25, 25, false, 0},
    {"xposstatus", "Status", Qt::AlignHCenter, Qt::AlignHCenter, 80, 0, true, 0},
    {"description", "Description", Qt::AlignLeft, Qt::AlignLeft, 120, 0, true, 0},
    {"xpostime", "Last Position", Qt::AlignLeft, Qt::AlignLeft, 160, 0, true, 0},
    {"xposexpired", "Time Expired", Qt::AlignLeft, Qt::AlignLeft, 100, 0, true, 0},
    {"xspeed", "Speed", Qt::AlignHCenter, Qt::AlignHCenter, 50, 0, true, 0},
    {"xodo", "ODO", Qt::AlignHCenter, Qt::AlignHCenter, 60, 0, false, 0},
    {"xhourmeter", "Hour Meter", Qt::AlignHCenter, Qt::AlignHCenter, 60, 0, false, 0},
    {"xposition", "Location", Qt::AlignLeft, Qt::AlignLeft, 150, 0, true, 0},
};

// Fields whose cell text comes from assetgettext.
const char* const khookedfields[] = {"xposexpired", "xpostime", "xposstatus", "xspeed", "xodo",
                                     "xhourmeter", "xdriver", "xconnected", "xvideoconnected", "xsrs",
                                     "xposition", "visualprofiles", "vehicleclass", "servicetag"};

bool ishooked(const QString& field)
{
    for (const char* f : khookedfields)
        if (field.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isviewfield(const QString& field)
{
    // description is left out although it stands among the view columns: its value is real query
    // data, so it is read and sorted through the query.
    for (const auto& d : kviewcolumns)
        if (field.compare(QLatin1String(d.field), Qt::CaseInsensitive) == 0 &&
            field.compare(QLatin1String("description"), Qt::CaseInsensitive) != 0)
            return true;
    return false;
}

// The record's age by the whole-unit differences of the position time d and
// now n: red from a day, yellow from an hour, blue from a minute, else lime.
QColor agecolour(TDateTime d, TDateTime n)
{
    const std::uint64_t ms = zqmillisecondsbetween(n, d);
    // Integer division cuts to whole units, and the largest unit is tested first. A position 90
    // minutes old gives hours 1 and days 0, so yellow; one 25 hours old gives days 1, so red; one
    // 45 seconds old gives minutes 0, so lime.
    const std::uint64_t seconds = ms / 1000, minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
    const bool past = n > d;
    if ((past && days > 1) || days == 1)
        return QColor(0xFF, 0x00, 0x00);
    if ((past && hours > 1) || hours == 1)
        return QColor(0xFF, 0xFF, 0x00);
    if ((past && minutes > 1) || minutes == 1)
        return QColor(0x00, 0x00, 0xFF);
    return QColor(0x00, 0xFF, 0x00);
}

} // namespace

// ---------------------------------------------------------------- model

tassetgridmodel::tassetgridmodel(Tassetmanageframe* owner, vo::db::Query* query)
    : QAbstractTableModel(owner), fowner(owner), fquery(query)
{
}

int tassetgridmodel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : frows;
}

int tassetgridmodel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fcolumns.size());
}

int tassetgridmodel::recnoofrow(int row) const
{
    if (row < 0 || row >= frows)
        return 0;
    // Rows count from 0, record numbers from 1. An empty forder means query order, so row 0 is
    // record 1; with the order 3, 1, 2 row 0 is record 3.
    return forder.empty() ? row + 1 : forder[std::size_t(row)];
}

int tassetgridmodel::rowofrecno(int recno) const
{
    if (recno < 1 || recno > frows)
        return -1;
    // The inverse of recnoofrow, read from frowof instead of searched: with the order 3, 1, 2
    // record 3 gives row 0.
    return forder.empty() ? recno - 1 : frowof[std::size_t(recno - 1)];
}

// Takes the row count and field positions from the query without telling the views, so callers
// that change rows or columns must wrap it in a model reset, as setcolumns and
// datagridOrderChanged do.
void tassetgridmodel::reload()
{
    vo::db::Query* q = fquery ? fquery : fowner->mainq;
    frows = q && q->active() ? q->recordCount() : 0;
    // An order of another length cannot fit the new rows. One of equal length is kept, though the
    // records may differ; a caller that reopens the query clears it itself with clearorder.
    if (int(forder.size()) != frows) {
        forder.clear();
        frowof.clear();
    }
    // Field positions belong to the opened result. A column the query lacks gets -1, which data
    // shows as empty text when the column is not hooked.
    for (tassetgridcolumn& c : fcolumns)
        c.queryfield = q && q->active() ? q->fieldIndex(c.fieldname) : -1;
}

// The order must hold each record number from 1 to the row count once, since its values index
// frowof directly. For 3, 1, 2 the loop fills frowof with 1, 2, 0: record 1 is in row 1, record 2
// in row 2, record 3 in row 0.
void tassetgridmodel::setorder(std::vector<int> order)
{
    beginResetModel();
    forder = std::move(order);
    frowof.assign(forder.size(), 0);
    for (std::size_t i = 0; i < forder.size(); ++i)
        frowof[std::size_t(forder[i] - 1)] = int(i);
    endResetModel();
}

void tassetgridmodel::repaintall()
{
    if (frows > 0 && !fcolumns.empty())
        emit dataChanged(index(0, 0), index(frows - 1, int(fcolumns.size()) - 1));
}

void tassetgridmodel::setcolumns(std::vector<tassetgridcolumn> columns)
{
    beginResetModel();
    fcolumns = std::move(columns);
    // Inside the reset, so no view can ask for the new columns before their field positions are
    // known.
    reload();
    endResetModel();
}

Qt::ItemFlags tassetgridmodel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QVariant tassetgridmodel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(fcolumns.size()))
        return {};
    const tassetgridcolumn& c = fcolumns[std::size_t(section)];
    if (role == Qt::DisplayRole)
        return c.caption;
    if (role == Qt::TextAlignmentRole)
        return int(c.titlealignment | Qt::AlignVCenter);
    return {};
}

QVariant tassetgridmodel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= frows || index.column() >= int(fcolumns.size()))
        return {};
    const tassetgridcolumn& c = fcolumns[std::size_t(index.column())];
    const int recno = recnoofrow(index.row());
    vo::db::Query* q = fquery ? fquery : fowner->mainq;
    if (!q || !q->active())
        return {};
    try {
        switch (role) {
        case Qt::DisplayRole:
            if (fquery || !c.hooked)
                return c.queryfield >= 0 ? RTrim(q->cell(recno, c.queryfield).toString()) : QString();
            return fowner->assetgettext(c.fieldname, recno);
        case Qt::DecorationRole: {
            if (fquery || !c.images)
                return {};
            const int image = fowner->datagridCalcImageIndex(c, recno);
            if (image < 0 || image >= c.images->count())
                return {};
            return c.images->pixmap(image);
        }
        case Qt::TextAlignmentRole:
            return int(c.cellalignment | Qt::AlignVCenter);
        case Qt::BackgroundRole:
        case Qt::ForegroundRole: {
            QColor cell, font;
            if (!cellcolours(index, cell, font))
                return {};
            const QColor& wanted = role == Qt::BackgroundRole ? cell : font;
            // An invalid colour means no wish: the empty variant lets the view use its own
            // palette.
            return wanted.isValid() ? QVariant(wanted) : QVariant();
        }
        default:
            return {};
        }
    } catch (const std::exception& e) {
        // Qt calls this while painting and does not expect exceptions from it, so a failure is
        // logged and the role gets no value.
        logfaults(QStringLiteral("Tassetmanageframe.data : ") + QString::fromUtf8(e.what()), &e);
        return {};
    }
}

bool tassetgridmodel::cellcolours(const QModelIndex& index, QColor& cell, QColor& font) const
{
    if (fquery)
        return false;
    const tassetgridcolumn& c = fcolumns[std::size_t(index.column())];
    const bool selected = fowner->datagrid && fowner->datagrid->selectionModel() &&
                          fowner->datagrid->selectionModel()->isSelected(index);
    fowner->datagridPaintColumnCell(c, recnoofrow(index.row()), selected, cell, font);
    return true;
}

void tassetgridmodel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    // As data() role by role, but the two colour roles share one reading.
    int colours = 0; // 0 not read, 1 read, -1 none
    QColor cell, font;
    for (QModelRoleData& rd : roleDataSpan) {
        const int role = rd.role();
        if (role != Qt::BackgroundRole && role != Qt::ForegroundRole) {
            rd.setData(data(index, role));
            continue;
        }
        if (colours == 0) {
            // Marked as failed before the attempt, so when the reading throws or yields no colours
            // the second colour role does not try again.
            colours = -1;
            if (index.isValid() && index.row() < frows && index.column() < int(fcolumns.size())) {
                vo::db::Query* q = fquery ? fquery : fowner->mainq;
                try {
                    if (q && q->active() && cellcolours(index, cell, font))
                        colours = 1;
                } catch (const std::exception& e) {
                    logfaults(QStringLiteral("Tassetmanageframe.data : ") + QString::fromUtf8(e.what()), &e);
                }
            }
        }
        const QColor& wanted = role == Qt::BackgroundRole ? cell : font;
        rd.setData(colours == 1 && wanted.isValid() ? QVariant(wanted) : QVariant());
    }
}

// ---------------------------------------------------------------- records

void Tassetmanageframe::alocaltimes::expire(bool now)
{
    // Both tables depend on the time zone offset, so all three are dropped together. Within a
    // second they are reused; after that they are rebuilt, which lets a change of the offset show
    // soon. The limit of 20000 entries bounds the memory, and now clears them outright.
    if (now || !age.isValid() || age.elapsed() >= 1000 || local.size() > 20000 || shown.size() > 20000) {
        local.clear();
        shown.clear();
        biasread = false;
        age.start();
    }
}

TDateTime Tassetmanageframe::localtimeof(std::uint32_t posdate)
{
    flocaltimes.expire(false);
    if (const auto it = flocaltimes.local.constFind(posdate); it != flocaltimes.local.constEnd())
        return *it;
    if (!flocaltimes.biasread) {
        // The offset is in minutes, as the division by 1440, the minutes of a day, shows. It is
        // subtracted: an offset of -120 puts the local time 2 hours ahead. It is read once and
        // reused until expire clears it.
        flocaltimes.bias = GetLocalTZBias();
        flocaltimes.biasread = true;
    }
    // As GetLocalTime works it out, with the offset of this second.
    const TDateTime t = int2date(posdate) - flocaltimes.bias / 1440.0;
    flocaltimes.local.insert(posdate, t);
    return t;
}

QString Tassetmanageframe::postimetext(std::uint32_t posdate)
{
    // Comes before the lookup in shown, because the call may expire the cache; a text found
    // afterwards then belongs to the current offset.
    const TDateTime local = localtimeof(posdate);
    if (const auto it = flocaltimes.shown.constFind(posdate); it != flocaltimes.shown.constEnd())
        return *it;
    const QString text =
        QLocale::c().toString(TDateTimeToDateTime(local), QStringLiteral("ddd dd MMM yyyy  hh:mm:ss"));
    flocaltimes.shown.insert(posdate, text);
    return text;
}

std::uint32_t Tassetmanageframe::assetidof(int recno) const
{
    if (!mainqopen() || recno < 1 || recno > mainq->recordCount())
        return 0;
    const int column = mainq->fieldIndex(QStringLiteral("assetid"));
    return column < 0 ? 0 : std::uint32_t(mainq->cell(recno, column).toLongLong());
}

// Holds the record of one row, keyed by its record number. Whatever gives the numbers a new
// meaning or refreshes the positions has to set fpositionrecno to 0, as mainqAfterOpen, sortbyview
// and timerefreshTimer do; otherwise cells go on showing the old record.
bool Tassetmanageframe::positionof(int recno, auipositionrecord& record)
{
    // The cells of one row are asked one after the other: its record is read once.
    if (recno != fpositionrecno || !fposition) {
        fpositionrecno = recno;
        *fposition = auipositionrecord();
        const std::uint32_t id = assetidof(recno);
        fpositionfound = id != 0 && fpositioncache && fpositioncache->getpositionrecord(id, *fposition);
    }
    // The caller's record is overwritten even when none was found, so the result must be checked
    // before its values are used.
    record = *fposition;
    return fpositionfound;
}

double Tassetmanageframe::gmtnow() const
{
    return fgmtnow ? fgmtnow() : GMTNow();
}

std::uint32_t Tassetmanageframe::currentassetid() const
{
    return assetidof(currentrecno());
}

int Tassetmanageframe::currentrecno() const
{
    if (!mainqopen() || !datagrid)
        return 0;
    const QModelIndex current = datagrid->currentIndex();
    // The view's row no longer follows the record number once a view column is sorted, so it goes
    // through recnoofrow.
    return current.isValid() ? mainsource->recnoofrow(current.row()) : 0;
}

void Tassetmanageframe::setcurrentrecno(int recno)
{
    if (!mainqopen() || recno < 1)
        return;
    if (mainq->recNo() != recno)
        mainq->setRecNo(recno);
    mainqAfterScroll();
}

// ---------------------------------------------------------------- columns

void Tassetmanageframe::buildgriddisplay()
{
    // Collects the view columns, then adds the profile fields not yet present, marks the hooked
    // ones and hands the list to the model in one reset. Header widths are set after that, as the
    // header gets its sections from the model.
    try {
        // The saved layout's column stream is the former grid's own format:
        // the columns come from the view columns and the profile alone.
        std::vector<tassetgridcolumn> columns;
        // Names are compared without case and the first column wins: a profile field xspeed adds
        // no second column, and the view column keeps its caption and width.
        const auto present = [&columns](const QString& field) {
            return std::any_of(columns.begin(), columns.end(), [&field](const tassetgridcolumn& c) {
                return c.fieldname.compare(field, Qt::CaseInsensitive) == 0;
            });
        };
        for (const auto& d : kviewcolumns) {
            const QString field = QLatin1String(d.field);
            if (present(field))
                continue;
            tassetgridcolumn c;
            c.fieldname = field;
            c.caption = QLatin1String(d.caption);
            c.titlealignment = d.title;
            c.cellalignment = d.cell;
            c.width = c.basewidth = d.width;
            c.maxwidth = d.maxwidth;
            c.titlebutton = d.button;
            // Decides how datagridOrderChanged sorts the column: in memory by its position value,
            // or in SQL. description is a real query field and takes the SQL way.
            c.viewcolumn = field != QLatin1String("description");
            if (datasystem)
                c.images = d.images == 1 ? datasystem->gridimages : d.images == 2 ? datasystem->gridvideoimages : nullptr;
            columns.push_back(c);
        }

        const QString vehicle = QLatin1String(tassetclassdescript[acvehicle]);
        QString fields = getxmltag(holdfieldsprofile, vehicle, false) + getxmltag(holdfixedinfo, vehicle, false);
        // The defaults come in just when the held profile and the held fixed info both have
        // nothing for this class; one of them is enough to keep the defaults out.
        if (fields.isEmpty())
            fields = getxmltag(QString::fromLatin1(defaultassetinfofields), vehicle, false) +
                     getxmltag(QString::fromLatin1(fixedassetinfofields), vehicle, false);
        fields = sortfieldstructures(fields);
        const QFontMetrics fm(datagrid->font());
        int w = 0;
        QString name;
        QString value = getfirstxmltag(fields, name);
        while (!name.isEmpty()) {
            // The value is a comma-separated list, of which token 1 is used as caption, 3 as type
            // and 4 as length in characters. Only the first letter of the type counts, in either
            // case; an empty type becomes a blank and matches none.
            const QString caption = tokenvalue(value, QStringLiteral(","), 1);
            const QString type = tokenvalue(value, QStringLiteral(","), 3);
            const QChar letter = type.isEmpty() ? QLatin1Char(' ') : type.at(0).toUpper();
            if (letter == QLatin1Char('C') || letter == QLatin1Char('F')) {
                const QString chars = tokenvalue(value, QStringLiteral(","), 4).trimmed();
                bool ok = false;
                const int n = chars.toInt(&ok);
                // The length is turned into pixels with a wide letter, so 12 measures twelve times
                // W. A length that is no number or not positive gives an empty string and width 0.
                w = fm.horizontalAdvance(QString(ok && n > 0 ? n : 0, QLatin1Char('W')));
            } else if (letter == QLatin1Char('D')) {
                w = fm.horizontalAdvance(QLocale::c().toString(TDateTimeToDateTime(Now()), QStringLiteral("ddd dd MMM yyyy hh:mm:ss")) +
                                         QLatin1Char(' '));
            } else if (letter == QLatin1Char('L')) {
                w = fm.horizontalAdvance(QStringLiteral("FALSE "));
            } else if (letter == QLatin1Char('N')) {
                w = fm.horizontalAdvance(caption + QLatin1Char(' '));
            }
            if (!present(name)) {
                tassetgridcolumn c;
                c.fieldname = name;
                c.caption = caption;
                c.width = c.basewidth = std::min(w, 250);
                columns.push_back(c);
            }
            value = getnextxmltag(fields, name);
        }
        for (tassetgridcolumn& c : columns)
            c.hooked = ishooked(c.fieldname);
        mainsource->setcolumns(std::move(columns));
        const auto& cols = mainsource->columns();
        QHeaderView* header = datagrid->horizontalHeader();
        for (int i = 0; i < int(cols.size()); ++i) {
            header->resizeSection(i, cols[std::size_t(i)].width);
            if (cols[std::size_t(i)].maxwidth > 0)
                header->setMaximumSectionSize(std::max(header->maximumSectionSize(), 0));
        }
        showsortindicator();
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildgriddisplay"), &e);
    }
}

void Tassetmanageframe::showsortindicator()
{
    QHeaderView* header = datagrid->horizontalHeader();
    const auto& cols = mainsource->columns();
    // Looked up by field name, since a column's position changes when columns are added or
    // dropped. If the sorted field has no column, the indicator is hidden.
    for (int i = 0; i < int(cols.size()); ++i)
        if (cols[std::size_t(i)].fieldname.compare(fsortfield, Qt::CaseInsensitive) == 0) {
            header->setSortIndicatorShown(true);
            header->setSortIndicator(i, fsortorder);
            return;
        }
    header->setSortIndicatorShown(false);
}

void Tassetmanageframe::mainqAfterOpen()
{
    try {
        // No real window begins below record 1, so -1 makes the next syncvisiblerows see a changed
        // window and one that overlaps nothing, which asks for a full refresh. Clearing
        // fpositionrecno forgets the record of a row from the former result.
        visibletop = visiblebottom = -1;
        fpositionrecno = 0;
        // Columns whose field the query lacks go (a profile column stays until
        // the query opens again after the columns were built).
        std::vector<tassetgridcolumn> kept;
        bool dropped = false;
        for (const tassetgridcolumn& c : mainsource->columns()) {
            if (mainq->fieldIndex(c.fieldname) >= 0)
                kept.push_back(c);
            else
                dropped = true;
        }
        if (dropped) {
            // Taken before the move below empties kept; setcolumns resets the model, so the
            // header's sizes are set again from this list.
            QList<int> widths;
            for (const tassetgridcolumn& c : kept)
                widths << c.width;
            mainsource->setcolumns(std::move(kept));
            for (int i = 0; i < widths.size(); ++i)
                datagrid->horizontalHeader()->resizeSection(i, widths[i]);
            showsortindicator();
        }
        datagrid->setDragEnabled(!mainq->isEmpty());
        recordcountpanel->setText(QLocale(QLocale::English).toString(mainq->recordCount()));
        if (fpositioncache)
            fpositioncache->refreshcurrentrecord();
    } catch (const std::exception& e) {
        fault(QStringLiteral("mainqAfterOpen"), &e);
    }
}

// ---------------------------------------------------------------- cells

QString Tassetmanageframe::assetgettext(const QString& field, int recno)
{
    if (stopping || !mainqopen() || mainq->isEmpty())
        return QString();
    // Marks how far the method got and goes into the fault text: A before any branch, B in
    // visualprofiles, C while the position is fetched, D while it is formatted.
    QChar step = QLatin1Char('A');
    try {
        const QString f = field.toLower();
        if (f == QLatin1String("visualprofiles")) {
            step = QLatin1Char('B');
            const int column = mainq->fieldIndex(field);
            QStringList values;
            expandxml(column < 0 ? QString() : mainq->cell(recno, column).toString(), values, 0, false);
            for (QString& v : values)
                v = RTrim(v);
            return values.join(QStringLiteral("<BR>"));
        }
        if (f == QLatin1String("vehicleclass") || f == QLatin1String("xconnected") ||
            f == QLatin1String("xvideoconnected"))
            return QString();
        if (f == QLatin1String("servicetag")) {
            const int column = mainq->fieldIndex(field);
            return column >= 0 && mainq->cell(recno, column).toLongLong() != 0 ? QStringLiteral("True")
                                                                                : QStringLiteral("False");
        }
        // Fields outside the view columns return here with the query's own value, so just the view
        // columns cost a position lookup.
        if (!isviewfield(f)) {
            const int column = mainq->fieldIndex(field);
            return column < 0 ? QString() : RTrim(mainq->cell(recno, column).toString());
        }
        step = QLatin1Char('C');
        auipositionrecord r;
        const bool found = positionof(recno, r);
        // Position cells need both a found record and its posrecordvalid; xsrs tests connectvalid
        // instead, so it can show a value while the position cells say there is none.
        const bool valid = found && r.posrecordvalid;
        step = QLatin1Char('D');
        if (f == QLatin1String("xpostime")) {
            if (valid && r.posdate != 0)
                return postimetext(r.posdate);
            return QStringLiteral("No Position");
        }
        if (f == QLatin1String("xposexpired"))
            return valid && r.posdate != 0 ? timexpired(localtimeof(r.posdate)) : QString();
        if (f == QLatin1String("xposstatus")) {
            if (!valid)
                return QStringLiteral("No Position");
            return extractstatusvalues(r.status, false, false).activestatus;
        }
        if (f == QLatin1String("xspeed")) {
            if (!valid)
                return QStringLiteral("---");
            // A measure format of 0 shows kilometres and 1 miles; with another value the cell is
            // empty. In miles a speed of 100 gives 62.14, shown as 62 mph.
            if (fmeasureformat == 0)
                return QString::number(r.speed) + QStringLiteral(" km/h");
            if (fmeasureformat == 1)
                return QString::number(roundhalfeven(r.speed * 0.6214)) + QStringLiteral(" mph");
            return QString();
        }
        if (f == QLatin1String("xodo")) {
            if (!valid)
                return QStringLiteral("-------");
            // Padded to seven digits and never cut: a longer reading shows whole.
            if (fmeasureformat == 0)
                return padl(QString::number(r.odo), std::max(7, int(QString::number(r.odo).size())), QLatin1Char('0'));
            if (fmeasureformat == 1) {
                // 12345 times 0.6214 is 7671.183, rounded to 7671 and padded to 0007671.
                const QString v = QString::number(roundhalfeven(r.odo * 0.6214));
                return padl(v, std::max(7, int(v.size())), QLatin1Char('0'));
            }
            return QString();
        }
        if (f == QLatin1String("xhourmeter")) {
            if (!valid)
                return QStringLiteral("-----.-");
            // The meter counts seconds. 46764 seconds are 12.99 hours; the whole part is padded to
            // 00012 and the tenth is cut, not rounded, so the cell reads 00012.9.
            const double h = r.hourmeter / 3600.0;
            const double whole = std::trunc(h);
            return padl(QString::number(qint64(whole)), 5, QLatin1Char('0')) + QLatin1Char('.') +
                   QString::number(qint64(std::trunc((h - whole) * 10)));
        }
        if (f == QLatin1String("xsrs"))
            return found && r.connectvalid && r.srs != 0 ? QString::number(r.srs) : QStringLiteral("-");
        if (f == QLatin1String("xposition"))
            return valid ? RTrim(r.posdesc) : QString();
        if (f == QLatin1String("xdriver")) {
            const int column = mainq->fieldIndex(field);
            return column < 0 ? QString() : RTrim(mainq->cell(recno, column).toString());
        }
        return QString();
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetgettext [") + step + QStringLiteral("]"), &e);
        return QString();
    }
}

// Returns the image's index in the column's list, or -1 for none. xconnected has one picture,
// shown while connected; a row that is not connected shows none.
int Tassetmanageframe::datagridCalcImageIndex(const tassetgridcolumn& column, int recno)
{
    if (!mainqopen() || mainq->isEmpty())
        return -1;
    try {
        auipositionrecord r;
        if (column.fieldname.compare(QLatin1String("xconnected"), Qt::CaseInsensitive) == 0)
            return positionof(recno, r) && r.connectvalid && r.connected == 1 ? 0 : -1;
        if (column.fieldname.compare(QLatin1String("xvideoconnected"), Qt::CaseInsensitive) == 0) {
            const int vd = mainq->fieldIndex(QStringLiteral("videodevice"));
            if (vd < 0 || mainq->cell(recno, vd).toLongLong() <= 0)
                return -1;
            // With a video device but no valid connection data, image 0 is used; otherwise
            // videoconnected is itself the index, and data drops a value beyond the list.
            return positionof(recno, r) && r.connectvalid ? int(r.videoconnected) : 0;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("datagridCalcImageIndex"), &e);
    }
    return -1;
}

void Tassetmanageframe::datagridPaintColumnCell(const tassetgridcolumn& column, int recno, bool selected,
                                                QColor& cellcolour, QColor& fontcolour)
{
    // Both are made invalid first, so a return before they are set leaves the cell in the view's
    // own colours.
    cellcolour = QColor();
    fontcolour = QColor();
    if (!mainqopen() || mainq->isEmpty())
        return;
    try {
        const QColor base = selected ? datagrid->palette().color(QPalette::Highlight)
                                     : datagrid->palette().color(QPalette::Base);
        auipositionrecord r;
        if (column.fieldname.compare(QLatin1String("xposstatus"), Qt::CaseInsensitive) == 0) {
            if (positionof(recno, r) && r.posrecordvalid) {
                const astatusresultrecord s = extractstatusvalues(r.status, false, false);
                if (s.valid && s.activecode != 0)
                    cellcolour = tcolor(s.activecolour);
            }
            fontcolour = setlabelcolor(cellcolour.isValid() ? cellcolour : base);
            return;
        }
        if (column.fieldname.compare(QLatin1String("xposexpired"), Qt::CaseInsensitive) == 0) {
            if (positionof(recno, r) && r.posrecordvalid) {
                if (r.posdate == 0)
                    return;
                // posdate and gmtnow are both in GMT. A local time in place of either would shift
                // the age by the zone offset and give the wrong colour.
                cellcolour = agecolour(int2date(r.posdate), gmtnow());
                fontcolour = setlabelcolor(cellcolour);
                return;
            }
            fontcolour = setlabelcolor(base);
            return;
        }
        if (selected)
            fontcolour = setlabelcolor(base);
    } catch (const std::exception& e) {
        fault(QStringLiteral("datagridPaintColumnCell"), &e);
    }
}

// ---------------------------------------------------------------- sorting

void Tassetmanageframe::datagridOrderChanged(int section, Qt::SortOrder order)
{
    // A view column is ordered in memory and the query stays open; other columns reopen the query
    // with an ORDER BY. Either way records land in other rows, so the current asset is kept by its
    // id and looked up again at the end.
    try {
        const auto& cols = mainsource->columns();
        if (section < 0 || section >= int(cols.size()))
            return;
        const tassetgridcolumn& c = cols[std::size_t(section)];
        const std::uint32_t keep = currentassetid();
        fsortfield = c.fieldname;
        fsortorder = order;
        vo::debuglog::message(QStringLiteral("DataGrid Change Sort Order ") + fsortfield +
                              (order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString()));
        if (c.viewcolumn) {
            // The view columns hold placeholders in the query: their rows are
            // ordered by the values shown, read once for the sort.
            sortbyview(c.fieldname, order);
        } else {
            // Only a column of the main query reaches SQL, quoted.
            if (mainq->fieldIndex(c.fieldname) < 0 || !vo::db::isPlainIdentifier(c.fieldname))
                return;
            forderby = QLatin1Char('"') + c.fieldname + QLatin1Char('"') +
                       (order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString());
            // Starts from the base statement and not from the current one, so a new order replaces
            // the former instead of being added after it. Of a CR LF pair the line feed goes and
            // the carriage return becomes a blank.
            QString sql = fbasesql;
            sql.remove(QLatin1Char('\n')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            sql += QStringLiteral(" ORDER BY ") + forderby;
            mainsource->beginreset();
            mainq->close();
            mainq->setSQL(sql);
            mainq->open();
            // reload keeps an order of equal length, and a reopened query can well have as many
            // rows as before, so the former view order must be cleared by hand.
            mainsource->clearorder();
            mainsource->reload();
            mainsource->endreset();
            // May replace the model's column list, to which c and cols refer; the entry c must not
            // be used after this call.
            mainqAfterOpen();
        }
        showsortindicator();
        for (int row = 0; keep != 0 && row < mainsource->rowCount(); ++row)
            if (assetidof(mainsource->recnoofrow(row)) == keep) {
                datagrid->setCurrentIndex(mainsource->index(row, 0));
                break;
            }
        datagridOrderUpdated();
    } catch (const std::exception& e) {
        fault(QStringLiteral("datagridOrderChanged"), &e);
    }
}

void Tassetmanageframe::datagridOrderUpdated()
{
    vo::debuglog::message(QStringLiteral("Grid Order Updated"));
}

void Tassetmanageframe::resortview()
{
    // A SQL order already lies in the query's rows; an order by view column lives just in the
    // model and has to be worked out again from the present positions.
    if (mainqopen() && isviewfield(fsortfield))
        sortbyview(fsortfield, fsortorder);
}

// Builds one key per record, sorts the keys and gives the model the resulting record numbers; the
// query is not touched. Records with 50, no value and 80 in xspeed give the order 3, 1, 2 when
// descending and 1, 3, 2 when ascending.
void Tassetmanageframe::sortbyview(const QString& field, Qt::SortOrder order)
{
    const int n = mainq->recordCount();
    const int desc = mainq->fieldIndex(QStringLiteral("description"));
    aassettablemanager* manager = datasystem ? datasystem->AssetTableManager.get() : nullptr;
    struct key
    {
        int recno;
        bool has;
        double number;
        QString text;
        QString description;
    };
    std::vector<key> keys;
    keys.reserve(std::size_t(n));
    const QString f = field.toLower();
    const bool numeric = f != QLatin1String("xposstatus") && f != QLatin1String("xposition");
    // The position store holds every asset's record, read in one go; without
    // one, the cache.
    QHash<std::uint32_t, auipositionrecord> stored;
    if (manager) {
        QList<std::uint32_t> ids;
        ids.reserve(n);
        for (int recno = 1; recno <= n; ++recno)
            if (const std::uint32_t id = assetidof(recno); id != 0)
                ids.append(id);
        stored = manager->getassetpositions(ids);
    }
    for (int recno = 1; recno <= n; ++recno) {
        key k{recno, false, 0, QString(), desc >= 0 ? mainq->cell(recno, desc).toString() : QString()};
        const std::uint32_t id = assetidof(recno);
        auipositionrecord r;
        if (id != 0 && manager)
            r = stored.value(id);
        else if (id != 0 && fpositioncache)
            r.posvalid = fpositioncache->getpositionrecord(id, r);
        const bool valid = r.posvalid && r.posrecordvalid;
        // The keys take the record's raw values, not the cell texts, so the measure format does
        // not affect the order. xposexpired is negated: of posdate 1000 and 2000 the latter
        // becomes -2000 and comes first when ascending.
        if (valid) {
            k.has = true;
            if (f == QLatin1String("xpostime"))
                k.number = r.posdate;
            else if (f == QLatin1String("xposexpired"))
                k.number = -double(r.posdate); // the youngest position first
            else if (f == QLatin1String("xspeed"))
                k.number = r.speed;
            else if (f == QLatin1String("xodo"))
                k.number = r.odo;
            else if (f == QLatin1String("xhourmeter"))
                k.number = r.hourmeter;
            else if (f == QLatin1String("xposstatus"))
                k.text = extractstatusvalues(r.status, false, false).activestatus;
            else if (f == QLatin1String("xposition"))
                k.text = RTrim(r.posdesc);
            else if (f == QLatin1String("xsrs"))
                k.number = r.srs;
            // A posdate of 0 is no date; without this it would sort as the oldest position instead
            // of going last.
            if (f == QLatin1String("xposexpired") || f == QLatin1String("xpostime"))
                k.has = r.posdate != 0;
        }
        keys.push_back(std::move(k));
    }
    const bool down = order == Qt::DescendingOrder;
    std::stable_sort(keys.begin(), keys.end(), [numeric, down](const key& a, const key& b) {
        // Rows without a value go last whichever the direction.
        if (a.has != b.has)
            return a.has;
        if (a.has) {
            const int c = numeric ? (a.number < b.number ? -1 : a.number > b.number ? 1 : 0)
                                  : QString::compare(a.text, b.text, Qt::CaseInsensitive);
            if (c != 0)
                return down ? c > 0 : c < 0;
        }
        // Ties are ordered by description, ascending in both directions; the stable sort keeps the
        // query's order where that is equal too.
        return QString::compare(a.description, b.description, Qt::CaseInsensitive) < 0;
    });
    std::vector<int> rows;
    rows.reserve(keys.size());
    for (const key& k : keys)
        rows.push_back(k.recno);
    mainsource->setorder(std::move(rows));
    visibletop = visiblebottom = -1;
    fpositionrecno = 0;
}

// ---------------------------------------------------------------- live refresh

void Tassetmanageframe::triggerrefresh()
{
    // On the cache's refresh worker: only the hand-over to the main thread.
    if (stopping)
        return;
    // The queued call runs in the frame's own thread, and Qt drops it if the frame is destroyed
    // first. A running timer is not started again, so a burst of calls ends in one repaint and a
    // steady stream cannot keep putting it off.
    QMetaObject::invokeMethod(this, [this] {
        if (!stopping && !timerefresh->isActive())
            timerefresh->start();
    }, Qt::QueuedConnection);
}

void Tassetmanageframe::activeassetposition() {}

void Tassetmanageframe::timerefreshTimer()
{
    if (stopping)
        return;
    timerefresh->stop();
    if (fpositioncache)
        fpositioncache->refreshcurrentrecord();
    // The kept row record and the time texts have to go before the repaint, or cells would be
    // drawn from them again. update only schedules painting, and the view then asks for the cells
    // in view.
    fpositionrecno = 0;
    flocaltimes.expire(true);
    datagrid->viewport()->update();
}

void Tassetmanageframe::mainqAfterScroll()
{
    if (stopping || !mainqopen())
        return;
    // The delayed message is not lost: focusmsgpending stays set and focustimerTimer sends it,
    // after the asset change message.
    delayedfocustimer->stop();
    focustimer->start();
}

void Tassetmanageframe::maingridresize()
{
    if (stopping || !mainqopen())
        return;
    delayedfocustimer->stop();
    focustimer->start();
}

// Works out which records the viewport shows, selects their rows through shadowq and lets the
// position cache load them. An unchanged window returns before any query.
void Tassetmanageframe::syncvisiblerows()
{
    if (stopping || !mainqopen())
        return;
    try {
        QWidget* area = datagrid->viewport();
        // rowAt gives -1 where there is no row: at the top that becomes row 0, at the bottom,
        // where the rows end above the edge, the last row.
        const int first = std::max(0, datagrid->rowAt(0));
        int last = datagrid->rowAt(area->height() - 1);
        if (last < 0)
            last = mainsource->rowCount() - 1;
        const int count = mainsource->rowCount() == 0 ? 0 : last - first + 1;
        // The query's records shown in the rows in view.
        const int top = first + 1;
        // Record positions count from 1: screen rows 20 to 44 give count 25, top 21 and bottom 45.
        // An empty grid gives top 1 and bottom 0.
        const int bottom = top + count - 1;
        if (top == visibletop && bottom == visiblebottom)
            return;
        // True when the new window shares no row with the former. A move from 1-25 to 21-45
        // overlaps, so full is false; a jump from 1-25 to 60-84 shares nothing and makes it true.
        const bool full = visiblebottom < top || bottom < visibletop;
        visibletop = top;
        visiblebottom = bottom;
        shadowq->close();
        shadowq->clearParams();
        if (!mainsource->ordered()) {
            QString sql = mainq->sql();
            sql.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            // Count and start go in right after SELECT, as in SELECT TOP 25,21. The cut at 7 drops
            // the word SELECT and its blank, so the main query must begin with exactly that.
            sql = QStringLiteral("SELECT TOP ") + QString::number(count) + QStringLiteral(",") + QString::number(top) +
                  QStringLiteral(" ") + sql.mid(7);
            shadowq->setSQL(sql);
            // The copied statement brings its placeholder along, and clearParams has emptied the
            // values, so the group id is set again.
            if (sql.contains(QStringLiteral("aa.groupid=?")))
                shadowq->setParam(1, qint64(holdgroupid));
        } else {
            // Rows ordered by a view column are not a window of the query: the
            // ids in view are read by value.
            QStringList ids;
            for (int row = first; row <= last && row < mainsource->rowCount(); ++row)
                ids << QString::number(assetidof(mainsource->recnoofrow(row)));
            // With no ids in view, a lone 0 keeps the IN list valid SQL.
            shadowq->setSQL(QStringLiteral("SELECT assetid FROM ") + holdtableprefix +
                            QStringLiteral("_asset WHERE assetid IN (") + (ids.isEmpty() ? QStringLiteral("0") : ids.join(QLatin1Char(','))) +
                            QStringLiteral(")"));
        }
        shadowq->open();
        fpositioncache->dbrefreshcache(shadowq, full);
        shadowq->close();
    } catch (const std::exception& e) {
        fault(QStringLiteral("syncvisiblerows"), &e);
    }
}

// ---------------------------------------------------------------- main window hooks, info pop-up

void Tassetmanageframe::displayallassetsonmap(amaptrackpanel* map)
{
    try {
        if (stopping || !map)
            return;
        // No asset list: every asset of the requestor.
        map->registerassetgroup(this, requestortype(), holdrecordid, holdorgid, false, {}, false);
        factivemap = map;
    } catch (const std::exception& e) {
        fault(QStringLiteral("displayallassetsonmap"), &e);
    }
}

void Tassetmanageframe::datagridDblClick(const QPoint& viewportpos)
{
    try {
        if (stopping || !factivemap.get() || !mainqopen() || mainq->isEmpty() || mainspinner->active())
            return;
        const QModelIndex cell = datagrid->indexAt(viewportpos);
        if (!cell.isValid())
            return;
        const std::uint32_t asset = assetidof(mainsource->recnoofrow(cell.row()));
        if (asset == 0)
            return;
        if (!assetinfocontainer) {
            assetinfocontainer = new tassetinfocontainer(this);
            assetinfocontainer->fonshow = [this] { assetinfocontainerShow(); };
            assetinfocontainer->fonclose = [this] { assetinfocontainerClose(); };
        }
        QWidget* info = nullptr;
        if (finfopanelfactory) {
            info = finfopanelfactory(datagrid, asset, requestortype(), holdrecordid, factivemap.get());
        } else if (amapinfocard* card = createmapinfocard(datagrid)) {
            // The asset card the maps show, for the row's asset, working on
            // the grid's map; it loads the asset when the container shows.
            card->setassetid(asset);
            card->setrequestowner(holdrecordtype, holdrecordid);
            card->setactivemap(factivemap->widget());
            card->setcontrolcontainer(assetinfocontainer);
            info = card->widget();
        }
        if (!info)
            return;
        // Closing comes before the new card is set, since assetinfocontainerClose deletes whatever
        // control the container holds at that moment. The size is adjusted after, to fit the new
        // one.
        assetinfocontainer->closecontainer();
        assetinfocontainer->setcontrol(info);
        assetinfocontainer->adjustSize();
        assetinfocontainer->showat(datagrid->viewport()->mapToGlobal(viewportpos));
    } catch (const std::exception& e) {
        fault(QStringLiteral("datagridDblClick"), &e);
    }
}

void Tassetmanageframe::assetinfocontainerShow()
{
    if (QWidget* c = assetinfocontainer ? assetinfocontainer->control() : nullptr) {
        if (auto* card = dynamic_cast<amapinfocard*>(c))
            card->loadassetinfo();
        c->setFocus();
    }
}

void Tassetmanageframe::assetinfocontainerClose()
{
    if (QWidget* c = assetinfocontainer ? assetinfocontainer->control() : nullptr) {
        // Detached first, so the container no longer points at it. deleteLater waits for the event
        // loop, so a close begun in the card's own handler does not delete it under running code.
        assetinfocontainer->setcontrol(nullptr);
        c->deleteLater();
    }
}

void Tassetmanageframe::closecontainer()
{
    if (assetinfocontainer)
        assetinfocontainer->closecontainer();
}
