/*
 * Shows one stored video request as a compact row with its names, times, a grid of channel states,
 * menus and buttons, and offers a small dialog for picking further channels. setvideorecord copies
 * the request into frecord and rebuilds the grid from it; later clicks look their row up in that
 * copy. Menu choices and buttons reach the host through send, which passes either the control
 * itself or a word with a number. A channel command depends on an earlier click in the grid's
 * first column, which stores the row it applies to. Administrator rights are asked for at the
 * moment of use, through fmayadmin.
 */
#include "video/recorded/storedvideodisplayfrme.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/nvnetfunc.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "shell/appfrm.h"
#include "tracking/assetvideobuttons.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Both fields are needed: a completed channel may also have ended without video or with an error,
// as storedvideochannelstate shows.
bool storedvideochannelready(const zqstoredvideochannelobject& ch)
{
    return ch.status == mdscompleted && ch.resultstatus == mdrdownloaded;
}

// Gives the text for a channel that has no play button. A completed, downloaded channel falls
// through to the empty string, since setvideorecord draws a button for it instead.
QString storedvideochannelstate(const zqstoredvideoobject& r, const zqstoredvideochannelobject& ch)
{
    // Progress is the position of the last received timestamp within the requested span. For a
    // span of 600 seconds with data up to second 150 it gives "25%".
    const auto percentage = [&] {
        const TDateTime start = int2date(r.starttime);
        const std::int64_t d = zqsecondsbetween(start, int2date(r.endtime));
        std::int64_t p = 0;
        if (ch.lasttimestamp != 0) {
            const TDateTime t = MSDN_2_date(std::int64_t(ch.lasttimestamp), true).Date;
            const std::uint32_t packed = date2int(t);
            // A timestamp outside the requested span leaves p at 0, which keeps the result from
            // going below 0% or above 100%.
            if (packed >= r.starttime && packed <= r.endtime)
                p = zqsecondsbetween(start, t);
        }
        // A request whose end is its start has no progress to show.
        const double v = d > 0 ? double(p) / double(d) * 100.0 : 0.0;
        // nearbyint follows the current rounding mode, by default halves to even, so 12.5 is shown
        // as 12%.
        return QString::number(qint64(std::nearbyint(v))) + QLatin1Char('%');
    };
    switch (ch.status) {
    case mdsavailable:
        // Here the error code qualifies the waiting state and is not treated as a failure: codes 4
        // and 8 have their own word, others read "Wait".
        return percentage() + (ch.errorcode == 4 ? QStringLiteral(" Busy")
                               : ch.errorcode == 8 ? QStringLiteral(" Init")
                                                   : QStringLiteral(" Wait"));
    case mdsrequested:
    case mdsdownloading:
    case mdsendpending:
        return percentage();
    case mdsdownloaded:
    case mdsindexing:
        return QStringLiteral("Process");
    case mdscompleted:
        switch (ch.resultstatus) {
        case mdrnodata:
            return QStringLiteral("No Video");
        case mdrerror:
            // Code 6 reads "Disabled"; channelgridClickCell likewise leaves it out of its error
            // message.
            return ch.errorcode == 6 ? QStringLiteral("Disabled") : QStringLiteral("Error");
        default:
            return QString();
        }
    default:
        return QString();
    }
}

// The user level sets how far the function level reaches. With adminallowed set, a supervisor
// passes at system or agent level but not at organisation level, where even an administrator needs
// the flag. Other levels are refused.
bool maystoredvideoadmin(std::uint8_t level, std::uint8_t function, bool adminallowed)
{
    if (level == ulsystem || level == ulagent)
        return function == fladministrator || (function == flsupervisor && adminallowed);
    if (level == ulorg)
        return function == fladministrator && adminallowed;
    return false;
}

// Finds a window that can own a dialog without being a pop-up, which may close while the dialog is
// open. It climbs from pop-up to the parent's window, and gives null when the climb ends on a
// pop-up without a parent.
QWidget* storedvideodialogowner(QWidget* from)
{
    QWidget* w = from ? from->window() : nullptr;
    while (w && w->windowType() == Qt::Popup && w->parentWidget())
        w = w->parentWidget()->window();
    return w && w->windowType() == Qt::Popup ? nullptr : w;
}

namespace {

// The button's picture from a list of the data module; without the list it
// keeps its text.
void svdimage(QToolButton* b, timagelist* list, int index)
{
    // The index is recorded as a property even when the list or the picture is absent, so it can
    // be read from the button either way.
    b->setProperty("imageindex", index);
    if (list && index >= 0 && index < list->count())
        b->setIcon(list->icon(index));
}

// The channel's number picture: channels 1 to 4 are images 0 to 3, 5 and 6
// are 14 and 15.
int svdchannelimage(int channel)
{
    if (channel >= 1 && channel <= 4)
        return channel - 1;
    if (channel == 5 || channel == 6)
        return channel + 9;
    // No picture for other channels; setvideorecord then leaves the number as text.
    return -1;
}

// The labels keep their fixed size: a text wider than its label ends in an
// ellipsis and the label's tooltip holds it whole.
void svdfittext(QLabel* label, const QString& text)
{
    // QLabel applies its margin inside the contents rectangle on both sides, hence twice.
    const int room = label->contentsRect().width() - 2 * label->margin();
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
    label->setText(shown);
    // An uncut text clears the tooltip, so one from an earlier, longer text does not linger.
    label->setToolTip(shown == text ? QString() : text);
}

QString svdhtmlescaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

Tstoredvideodisplayframe::Tstoredvideodisplayframe(QWidget* owner)
    : astoredvideorowframe(owner), fdevicetype(dtvelmoramdvr)
{
    const aoptionsobj& o = options();
    // Read once, when the frame is built, while fmayadmin below reads the user and function levels
    // afresh on each call.
    adminallowed = (o.userfunctions & (1u << ufadmin)) != 0;
    fmayadmin = [this] {
        const aoptionsobj& op = options();
        return maystoredvideoadmin(op.userlevel, op.functionlevel, adminallowed);
    };
    // Gives 0 without an engine; videomenuPopup therefore refuses an owner reference of 0 before
    // comparing, or an unowned video would match.
    fuserid = [] { return commsengine ? commsengine->UserID() : 0u; };
    fshowerror = [](QWidget* beside, const QString& text) { showmsgwindow(beside, ncterror, text, {}); };
    // A valid time is needed from the start, because channelgridClick measures the milliseconds
    // since this moment.
    channelclicktime = QDateTime::currentDateTime();
    setAutoFillBackground(true);

    topinfopanel = new QWidget(this);
    topinfopanel->setFixedHeight(38);
    topassetname = new QLabel(topinfopanel);
    topcomment = new QLabel(topinfopanel);
    auto* top = new QVBoxLayout(topinfopanel);
    top->setContentsMargins(2, 0, 2, 0);
    top->addWidget(topassetname);
    top->addWidget(topcomment);

    mainbackpanel = new QWidget(this);
    leftinfopanel = new QWidget(mainbackpanel);
    leftinfopanel->setFixedWidth(165);
    assetname = new QLabel(leftinfopanel);
    assetname->setObjectName(QStringLiteral("assetname"));
    assetname->setStyleSheet(QStringLiteral("color: white; background: grey;"));
    userviewed = new QLabel(QStringLiteral("\u2714"), leftinfopanel);
    userviewed->setToolTip(QStringLiteral("Viewed"));
    videocomment = new QLabel(leftinfopanel);
    videocomment->setTextFormat(Qt::RichText);
    auto* left = new QVBoxLayout(leftinfopanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    auto* nameline = new QHBoxLayout;
    nameline->addWidget(assetname, 1);
    nameline->addWidget(userviewed);
    left->addLayout(nameline);
    left->addWidget(videocomment, 1);

    auto* datepanel = new QWidget(mainbackpanel);
    starttime = new QLabel(datepanel);
    startdate = new QLabel(datepanel);
    duration = new QLabel(datepanel);
    auto* dates = new QVBoxLayout(datepanel);
    dates->setContentsMargins(2, 0, 2, 0);
    dates->setSpacing(0);
    for (QLabel* l : {starttime, startdate, duration}) {
        // The fixed width also gives svdfittext a known room to measure, whether or not the layout
        // has run.
        l->setFixedSize(75, 18);
        dates->addWidget(l);
    }

    channelgrid = new QTableWidget(0, 2, mainbackpanel);
    channelgrid->setObjectName(QStringLiteral("channelgrid"));
    channelgrid->setFixedWidth(72);
    channelgrid->horizontalHeader()->hide();
    channelgrid->verticalHeader()->hide();
    channelgrid->verticalHeader()->setDefaultSectionSize(18);
    channelgrid->setColumnWidth(0, 18);
    channelgrid->horizontalHeader()->setStretchLastSection(true);
    channelgrid->setShowGrid(false);
    channelgrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    channelgrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    channelgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid keeps its narrow width: a state wider than its column is cut
    // with an ellipsis on one line, and the cell's tooltip holds it whole.
    channelgrid->setWordWrap(false);
    channelgrid->setTextElideMode(Qt::ElideRight);
    channelgrid->setSelectionMode(QAbstractItemView::NoSelection);
    // Mouse and resize events of a table arrive at its viewport, not at the table itself, so the
    // filter has to sit there.
    channelgrid->viewport()->installEventFilter(this);
    connect(channelgrid, &QTableWidget::cellClicked, this, [this](int r, int c) { channelgridClickCell(r, c); });

    auto* bottompanel = new QWidget(mainbackpanel);
    bottompanel->setFixedWidth(22);
    const auto button = [bottompanel](const char* name, const QString& text, const QString& hint) {
        return makeflatbutton(bottompanel, name, text, hint);
    };
    menubtn = button("menubtn", QStringLiteral("\u2630"), QStringLiteral("Menu"));
    fplaybutton = button("playbtn", QStringLiteral("\u25B6"), QStringLiteral("Play"));
    flockedbutton = button("lockedbtn", QStringLiteral("\U0001F513"), QString());
    auto* buttons = new QVBoxLayout(bottompanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    // Each button keeps its text symbol as well; svdimage leaves it without an icon when the data
    // module or the picture is absent.
    svdimage(menubtn, datasystem ? datasystem->PngImage16x16 : nullptr, 24);
    svdimage(fplaybutton, datasystem ? datasystem->videoimages16x16 : nullptr, 0);
    svdimage(flockedbutton, datasystem ? datasystem->PngImage16x16 : nullptr, 27);
    buttons->addWidget(menubtn);
    buttons->addWidget(fplaybutton);
    buttons->addWidget(flockedbutton);

    auto* body = new QHBoxLayout(mainbackpanel);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(2);
    body->addWidget(leftinfopanel);
    body->addWidget(datepanel);
    body->addWidget(channelgrid, 1);
    body->addWidget(bottompanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topinfopanel);
    layout->addWidget(mainbackpanel, 1);

    videomenu = new QMenu(this);
    AddChannels1 = videomenu->addAction(QStringLiteral("Add Channels"), this, [this] { AddChannels1Click(); });
    // The lambda reads the member when the action is triggered, by which time this assignment is
    // done; capturing the pointer by value here would take it too early.
    ModifyCommentMenuAction = videomenu->addAction(QStringLiteral("Modify Comment"), this,
                                                   [this] { genericbtnClick(ModifyCommentMenuAction); });
    DeleteVideoMenuAction =
        videomenu->addAction(QStringLiteral("Delete"), this, [this] { genericbtnClick(DeleteVideoMenuAction); });
    connect(videomenu, &QMenu::aboutToShow, this, [this] { videomenuPopup(); });
    channelmenu = new QMenu(this);
    // The flag splits the words in two groups: true needs a downloaded video on the row, false
    // needs the administrator right. channelcommand tests both again when the action fires.
    Play1 = channelmenu->addAction(QStringLiteral("Play"), this, [this] { channelcommand("PLAY", true); });
    DownloadtoLocalComputer1 = channelmenu->addAction(QStringLiteral("Download to Local Computer"), this,
                                                      [this] { channelcommand("LOCALDOWNLOAD", true); });
    ConvertServerVideo1 = channelmenu->addAction(QStringLiteral("Convert Server Video"), this,
                                                 [this] { channelcommand("REMOTECONVERT", true); });
    channelmenu->addSeparator();
    ReRequest1 = channelmenu->addAction(QStringLiteral("Reset"), this, [this] { channelcommand("RESET", false); });
    Resume1 = channelmenu->addAction(QStringLiteral("Resume"), this, [this] { channelcommand("RESUME", false); });
    Resume1->setToolTip(QStringLiteral("Reset to resume where download stopped"));
    Delete1 = channelmenu->addAction(QStringLiteral("Delete"), this, [this] { channelcommand("DELETE", false); });
    // Visibility is settled just before the menu opens, so a change of rights since the last time
    // is taken into account.
    connect(channelmenu, &QMenu::aboutToShow, this, [this] { channelmenuPopup(); });

    connect(menubtn, &QToolButton::clicked, this,
            [this] { videomenu->popup(menubtn->mapToGlobal(QPoint(0, menubtn->height() + 2))); });
    connect(fplaybutton, &QToolButton::clicked, this, [this] { genericbtnClick(fplaybutton); });
    connect(flockedbutton, &QToolButton::clicked, this, [this] { videolockbtnclick(); });

    setdisplaymode(svdmthin);
    clearframe();
}

Tstoredvideodisplayframe::~Tstoredvideodisplayframe()
{
    // Handlers that test the flag return early once destruction has begun, instead of calling back
    // into the host.
    stopping = true;
}

// Returned as a plain QObject, the same pointer that send passes for a click on this button, so a
// receiver can tell by comparison which control was used.
QObject* Tstoredvideodisplayframe::playbtn() const
{
    return fplaybutton;
}
QObject* Tstoredvideodisplayframe::lockedbtn() const
{
    return flockedbutton;
}
QObject* Tstoredvideodisplayframe::DeleteVideoMenu() const
{
    return DeleteVideoMenuAction;
}
QObject* Tstoredvideodisplayframe::ModifyCommentMenu() const
{
    return ModifyCommentMenuAction;
}

void Tstoredvideodisplayframe::fault(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tstoredvideodisplayframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// Empties labels and grid but leaves frecord as it is; with no rows left, there is no channel cell
// to click.
void Tstoredvideodisplayframe::clearframe()
{
    assetname->clear();
    for (QLabel* l : {starttime, startdate, duration}) {
        l->clear();
        l->setToolTip(QString());
    }
    videocomment->clear();
    userviewed->hide();
    channelgrid->setRowCount(0);
}

// The two modes swap the side panel for the top one; calling it again with the current mode does
// nothing.
void Tstoredvideodisplayframe::setdisplaymode(zqsvdisplaymode mode)
{
    if (mode == fdisplaymode)
        return;
    fdisplaymode = mode;
    if (mode == svdmthin) {
        topinfopanel->hide();
        leftinfopanel->show();
        setFixedHeight(56);
    } else if (mode == svdmsmall) {
        leftinfopanel->hide();
        topinfopanel->show();
    }
}

// Copies the request, then rebuilds labels, grid and buttons from the copy. A failure is logged
// and not passed on. The grid rows match the indexes of frecord.channels, which the click handlers
// and the numbers given to send rely on.
void Tstoredvideodisplayframe::setvideorecord(const zqstoredvideoobject& record)
{
    if (stopping)
        return;
    try {
        frecord = record;
        // The count is capped at 6, and the row checks in the other methods compare with this
        // capped value; a record claiming 9 channels shows 6.
        frecord.channelcount = std::min<std::uint8_t>(record.channelcount, 6);
        assetname->setText(frecord.assetname);
        try {
            if (isR7410VelmoraMDVR_serial(frecord.deviceno))
                fdevicetype = dtvelmoraR7410;
        } catch (const std::exception&) {
            // A malformed serial is not an R7410 one; the request shows all the same.
        }
        // The label is set to rich text, so the comment is escaped; otherwise a "<" typed by a
        // user would be read as markup.
        videocomment->setText(QStringLiteral("<P align=\"left\">") + svdhtmlescaped(frecord.comment) +
                              QStringLiteral("</FONT></P>"));
        const TDateTime start = GetLocalTime(int2date(frecord.starttime));
        const QDateTime s = TDateTimeToDateTime(start);
        svdfittext(starttime, QLocale::c().toString(s, QStringLiteral("ddd hh:mm:ss")));
        svdfittext(startdate, QLocale::c().toString(s, QStringLiteral("dd MMM yyyy")));
        // The length comes from the stored times rather than from the local ones shown above. A
        // negative difference is raised to 0 first, because the conversion to unsigned would turn
        // it into a huge number.
        const std::int64_t d = zqsecondsbetween(int2date(frecord.starttime), int2date(frecord.endtime));
        svdfittext(duration, desctimediff(std::uint32_t(std::max<std::int64_t>(0, d))));
        userviewed->setVisible(frecord.ownerviewed);

        channelgrid->setUpdatesEnabled(false);
        // Going through 0 rows drops the old items and play buttons, so nothing of the previous
        // request remains in a row that is used again.
        channelgrid->setRowCount(0);
        fplaybutton->setEnabled(false);
        bool ready = false;
        std::uint32_t earliest = 0;
        channelgrid->setRowCount(frecord.channelcount);
        for (int i = 0; i < frecord.channelcount; ++i) {
            const zqstoredvideochannelobject& ch = frecord.channels[std::size_t(i)];
            auto* number = new QTableWidgetItem(QStringLiteral("%1").arg(ch.channel));
            const int image = svdchannelimage(ch.channel);
            // The number is replaced by a picture just when the list really holds that index; the
            // tooltip then carries the channel in words.
            if (image >= 0 && datasystem && datasystem->videoimages && image < datasystem->videoimages->count()) {
                number->setIcon(datasystem->videoimages->icon(image));
                number->setText(QString());
                number->setToolTip(QStringLiteral("Channel %1").arg(ch.channel));
            }
            channelgrid->setItem(i, 0, number);
            channelgrid->removeCellWidget(i, 1);
            if (storedvideochannelready(ch)) {
                ready = true;
                auto* play = new QToolButton(channelgrid);
                play->setText(QStringLiteral("\u25B6"));
                svdimage(play, datasystem ? datasystem->videoimages : nullptr, 13);
                play->setAutoRaise(true);
                play->setFixedSize(18, 18);
                // The button remembers its row, not the channel; channelgridButtonClick checks
                // that row against the record again when clicked.
                connect(play, &QToolButton::clicked, this, [this, i] { channelgridButtonClick(i); });
                channelgrid->setCellWidget(i, 1, play);
                // An empty item lies beneath the button, so the cell has an item as the text cells
                // do.
                channelgrid->setItem(i, 1, new QTableWidgetItem(QString()));
            } else {
                auto* state = new QTableWidgetItem(storedvideochannelstate(frecord, ch));
                // The narrow column may cut the text, so the tooltip repeats it in full.
                state->setToolTip(state->text());
                channelgrid->setItem(i, 1, state);
            }
            // Finds the earliest deletion date, with 0 meaning none. Dates 0, 500 and 300 give
            // 300.
            if (ch.deletedate != 0 && (earliest == 0 || ch.deletedate < earliest))
                earliest = ch.deletedate;
        }
        channelgrid->setUpdatesEnabled(true);
        // One downloaded channel is enough to enable both buttons.
        fplaybutton->setEnabled(ready);
        flockedbutton->setEnabled(ready);
        // With a date the open padlock and the day of the first deletion are shown; when no
        // channel has one, the padlock is closed.
        if (earliest != 0) {
            flockedbutton->setToolTip(QStringLiteral("Video/s will be deleted on ") +
                                      QLocale::c().toString(DateOf(GetLocalTime(int2date(earliest))),
                                                            QStringLiteral("ddd dd MMM yyyy")));
            flockedbutton->setText(QStringLiteral("\U0001F513"));
            svdimage(flockedbutton, datasystem ? datasystem->PngImage16x16 : nullptr, 27);
        } else {
            flockedbutton->setToolTip(QStringLiteral("Video/s will not be deleted"));
            flockedbutton->setText(QStringLiteral("\U0001F512"));
            svdimage(flockedbutton, datasystem ? datasystem->PngImage16x16 : nullptr, 26);
        }
    } catch (const std::exception& e) {
        fault("setvideorecord", e);
    }
}

// The single way to fclickprocedure. A control is passed as itself with no further information;
// without one, the word and number travel in infoobject. That object is a member which the next
// word overwrites, so a receiver that needs the values later has to copy them.
void Tstoredvideodisplayframe::send(QObject* control, const QString& word, std::int64_t number)
{
    if (stopping || !fclickprocedure)
        return;
    if (control) {
        fclickprocedure(this, control, nullptr);
        return;
    }
    infoobject.stringinfo = word;
    infoobject.numberinfo = number;
    fclickprocedure(this, nullptr, &infoobject);
}

void Tstoredvideodisplayframe::genericbtnClick(QObject* control)
{
    try {
        send(control);
    } catch (const std::exception& e) {
        fault("genericbtnClick", e);
    }
}

void Tstoredvideodisplayframe::videolockbtnclick()
{
    try {
        // Without the right the click is dropped silently; the button's enabled state reflects the
        // video, not the user.
        if (fmayadmin())
            send(flockedbutton);
    } catch (const std::exception& e) {
        fault("videolockbtnclick", e);
    }
}

// Changing the comment is open to administrators and to the owner of the video, deleting to
// administrators alone.
void Tstoredvideodisplayframe::videomenuPopup()
{
    const bool admin = fmayadmin();
    ModifyCommentMenuAction->setVisible(admin || (frecord.ownerref != 0 && frecord.ownerref == fuserid()));
    DeleteVideoMenuAction->setVisible(admin);
    AddChannels1->setVisible(true);
}

void Tstoredvideodisplayframe::channelmenuPopup()
{
    const bool admin = fmayadmin();
    ReRequest1->setVisible(admin);
    Resume1->setVisible(admin);
    Delete1->setVisible(admin);
}

void Tstoredvideodisplayframe::channelgridClickCell(int row, int column)
{
    if (stopping)
        return;
    try {
        // Noted first, so that the queued channelgridClick for the same mouse release finds a
        // fresh time and does not send FOCUS a second time.
        channelclicktime = QDateTime::currentDateTime();
        if (column == 0) {
            // The row is kept in y for channelcommand; x is just 0, to differ from the (-1, -1)
            // that means no row.
            menuclickpos = QPoint(0, row);
            // FOCUS goes out before the menu opens, so the host hears of the row ahead of any
            // command chosen from it.
            send(nullptr, QStringLiteral("FOCUS"));
            const QRect cell = channelgrid->visualItemRect(channelgrid->item(row, 0));
            channelmenu->popup(channelgrid->viewport()->mapToGlobal(cell.bottomLeft()));
            return;
        }
        if (channelgrid->rowCount() < 4)
            send(nullptr, QStringLiteral("FOCUS"));
        // The grid can be asked about a row the record does not hold, so the index is checked
        // before the channel is read.
        if (row < 0 || row >= frecord.channelcount)
            return;
        const zqstoredvideochannelobject& ch = frecord.channels[std::size_t(row)];
        if (ch.status == mdscompleted && ch.resultstatus == mdrerror && ch.errorcode != 6)
            fshowerror(channelgrid, QStringLiteral("Download Error\r") + velmoramdvrresultname(ch.errorcode));
    } catch (const std::exception& e) {
        fault("channelgridClickCell", e);
    }
}

// Covers clicks in the grid that hit no cell. A cell click has renewed channelclicktime moments
// before: after 5 ms nothing is sent, after 200 ms or more it counts as a click on the empty part.
// Grids of four or more rows send nothing here.
void Tstoredvideodisplayframe::channelgridClick()
{
    if (channelclicktime.msecsTo(QDateTime::currentDateTime()) >= 200 && channelgrid->rowCount() < 4)
        send(nullptr, QStringLiteral("FOCUS"));
}

// Tests row and state again, since the record may have changed after the button was made.
void Tstoredvideodisplayframe::channelgridButtonClick(int row)
{
    if (row >= 0 && row < frecord.channelcount && storedvideochannelready(frecord.channels[std::size_t(row)]))
        send(nullptr, QStringLiteral("PLAY"), row);
}

// Runs a menu word on the row stored by the last click in column 0. The number sent along is the
// row index, not the channel number.
void Tstoredvideodisplayframe::channelcommand(const char* word, bool needsready)
{
    if (stopping)
        return;
    try {
        const int row = menuclickpos.y();
        if (menuclickpos == QPoint(-1, -1) || row < 0 || row >= frecord.channelcount)
            return;
        // The stored row is used up before anything else happens, so a second command needs a new
        // click and cannot act on an old row.
        menuclickpos = QPoint(-1, -1);
        const bool ready = storedvideochannelready(frecord.channels[std::size_t(row)]);
        const QString w = QLatin1String(word);
        if (needsready && !ready) {
            // PLAY on a channel that is not ready is ignored quietly; the download and convert
            // words explain themselves with a message.
            if (w != QLatin1String("PLAY"))
                fshowerror(channelgrid, QStringLiteral("Video on Server not ready to be downloaded"));
            return;
        }
        // The menu hides these without the right; a shortcut does not pass either.
        if (!needsready && !fmayadmin())
            return;
        send(nullptr, w, row);
    } catch (const std::exception& e) {
        fault("channelcommand", e);
    }
}

void Tstoredvideodisplayframe::AddChannels1Click()
{
    if (stopping)
        return;
    // The dialog runs an event loop of its own, in which the host may close
    // the pop-up holding this panel: the dialog is owned by a window that
    // outlives the panel, and nothing of the panel is touched once it is gone.
    const QPointer<Tstoredvideodisplayframe> self(this);
    // Marks the frame as busy while the dialog is open; fonidle is called when the count returns
    // to 0.
    ++fbusy;
    try {
        // A QPointer, because the owning window may be destroyed during the dialog and take the
        // form with it; the pointer then turns null.
        const QPointer<Tvideochannelselectform> form = new Tvideochannelselectform(storedvideodialogowner(this));
        if (fdevicetype == dtvelmoraR7410)
            form->setchanneldisplay(6);
        const QPoint at = menubtn->mapToGlobal(QPoint(0, 0));
        form->move(at.x() - form->width(), at.y());
        // Channels already in the request are marked first, so they cannot be picked again.
        for (int i = 0; i < frecord.channelcount; ++i)
            form->setactivechannel(frecord.channels[std::size_t(i)].channel);
        std::uint8_t mask = 0;
        // A supplied function takes the place of the modal dialog and gives the mask directly.
        if (frunchanneldialog)
            mask = frunchanneldialog(*form);
        else if (form->exec() == QDialog::Accepted && form)
            mask = form->SelectChannels();
        // Deleting a null pointer does nothing, so this also holds when the owner has already
        // destroyed the form.
        delete form.data();
        // From here on members are touched, so the frame itself must still exist; if it is gone,
        // its busy count went with it.
        if (!self)
            return;
        if (mask != 0)
            send(nullptr, QStringLiteral("ADDCHANNEL"), mask);
    } catch (const std::exception& e) {
        if (!self)
            return;
        fault("AddChannels1Click", e);
    }
    if (!self)
        return;
    if (--fbusy == 0 && fonidle)
        fonidle();
}

void Tstoredvideodisplayframe::mouseReleaseEvent(QMouseEvent* event)
{
    astoredvideorowframe::mouseReleaseEvent(event);
    if (!stopping && fclickevent)
        fclickevent(this);
}

bool Tstoredvideodisplayframe::eventFilter(QObject* watched, QEvent* event)
{
    // Queued, so that the table handles the release first and a cell click can renew
    // channelclicktime before channelgridClick looks at it.
    if (watched == channelgrid->viewport() && event->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(this, [this] { channelgridClick(); }, Qt::QueuedConnection);
    // The header is hidden, so it never stretches the text column: the column
    // takes what the image column leaves of the grid, and its texts are cut
    // (with an ellipsis) at the grid's edge rather than beyond it.
    if (watched == channelgrid->viewport() && event->type() == QEvent::Resize)
        channelgrid->setColumnWidth(1, std::max(0, channelgrid->viewport()->width() - channelgrid->columnWidth(0)));
    return astoredvideorowframe::eventFilter(watched, event);
}

// ---------------------------------------------------------------- add-channels dialog

Tvideochannelselectform::Tvideochannelselectform(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog)
{
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    setFixedHeight(57);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (int i = 0; i < 6; ++i) {
        av[i] = new QLabel(QStringLiteral("AV%1").arg(i + 1), this);
        av[i]->setFixedSize(24, 24);
        av[i]->setAlignment(Qt::AlignCenter);
        av[i]->setAutoFillBackground(true);
        av[i]->installEventFilter(this);
        row->addWidget(av[i]);
        paintchannel(i);
    }
    row->addStretch(1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Hidden channels are left out of the mask, as SelectChannels tests channelvisible.
    av[4]->hide();
    av[5]->hide();
    setFixedWidth(108);
}

// Colours a label by its tag: 0 is free, 1 is picked, 99 is already part of the request. It has to
// be called after each change of a tag, since nothing else repaints the label.
void Tvideochannelselectform::paintchannel(int i)
{
    QPalette p = av[i]->palette();
    const int tag = ftags[i];
    // The colours are kept as their stored integers, whose low byte is red.
    const auto colour = [](std::uint32_t v) {
        // For 13400576 the three bytes from the lowest up are 0, 122 and 204, which gives a blue.
        return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    };
    const QColor back = colour(tag == 99 ? 8421504u : tag == 1 ? 13400576u : 16250613u);
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, tag == 0 ? Qt::black : Qt::white);
    av[i]->setPalette(p);
}

// Either 5 or 6 reveals both extra labels and widens the dialog; other counts leave the
// four-channel form.
void Tvideochannelselectform::setchanneldisplay(int count)
{
    if (count != 5 && count != 6)
        return;
    av[4]->show();
    av[5]->show();
    setFixedWidth(158);
}

// Tag 99 locks the channel: avchannelclick passes over it and SelectChannels does not report it.
// Numbers outside 1 to 6 are ignored.
void Tvideochannelselectform::setactivechannel(int channel)
{
    if (channel < 1 || channel > 6)
        return;
    ftags[channel - 1] = 99;
    paintchannel(channel - 1);
}

// Toggles between free and picked; channel numbers start at 1, the tags at 0.
void Tvideochannelselectform::avchannelclick(int channel)
{
    if (channel < 1 || channel > 6 || ftags[channel - 1] == 99)
        return;
    ftags[channel - 1] = ftags[channel - 1] == 0 ? 1 : 0;
    paintchannel(channel - 1);
}

// An invalid channel gives 0, the same answer as a free one.
int Tvideochannelselectform::channeltag(int channel) const
{
    return channel >= 1 && channel <= 6 ? ftags[channel - 1] : 0;
}

bool Tvideochannelselectform::channelvisible(int channel) const
{
    // isHidden tells whether the label itself was hidden. isVisible would be false for all of them
    // once the dialog has closed, which is when the selection is read.
    return channel >= 1 && channel <= 6 && !av[channel - 1]->isHidden();
}

// Bit c - 1 stands for channel c, so picking channels 2 and 5 gives 2 + 16 = 18. A result of 0
// means nothing new was picked, and AddChannels1Click then sends nothing.
std::uint8_t Tvideochannelselectform::SelectChannels() const
{
    std::uint8_t mask = 0;
    for (int c = 1; c <= 6; ++c)
        if (ftags[c - 1] == 1 && channelvisible(c))
            mask |= std::uint8_t(1u << (c - 1));
    return mask;
}

bool Tvideochannelselectform::eventFilter(QObject* watched, QEvent* event)
{
    // The release is acted on and then passed to the base class, so the label still receives it.
    if (event->type() == QEvent::MouseButtonRelease)
        for (int i = 0; i < 6; ++i)
            if (watched == av[i])
                avchannelclick(i + 1);
    return QDialog::eventFilter(watched, event);
}
