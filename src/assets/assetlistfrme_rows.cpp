// The rows of the asset list: a tile per visible list item, painted from the
// row and the asset's cached position, repainted when the cache reports new
// positions, the cache kept in step with the visible rows, and the clicks.

#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "assets/assetmenu.h"

#include "data/datafiles_positions.h"
#include "data/gen3func.h"
#include "foundation/UIntList.h"
#include "foundation/listcontrolobject.h"
#include "foundation/mainformhost.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "platform/db/dataset.h"
#include "platform/docking/docksite.h"
#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

// The English locale is fixed, so 12345 reads "12,345" whatever the system's regional settings
// are.
QString formatcount(int n)
{
    return QLocale(QLocale::English).toString(n);
}

// A missing field and a NULL both come back as 0, so a caller cannot tell them from a stored 0.
// OnPaintObject relies on this: a row without a video device gives 0 and the tile is painted as
// having no video.
qint64 intfield(const vo::db::Dataset* q, const char* name)
{
    const vo::db::Field* f = q->findField(QLatin1String(name));
    return f && !f->isNull() ? f->asLargeInt() : 0;
}

} // namespace

bool Tassetlistframe::assetlistResizeValidate()
{
    return isVisible() && mainqopen();
}

// Creates the tile for one list item and wires its callbacks to this frame. No asset data is set
// here; OnPaintObject fills the tile from the query later, so one tile can show different assets
// over its life.
void Tassetlistframe::buildlistObject(zqlistitem* item)
{
    try {
        auto* tile = new Tassetdisplayframe(item);
        item->setcontrol(tile);
        tile->fclickevent = [this](Tassetdisplayframe* t) { assetlistClick(t); };
        tile->fclickprocedure = [this](Tassetdisplayframe* t, QWidget* c) { assetlistitemclick(t, c); };
        tile->fdblclickevent = [this](Tassetdisplayframe* t) { assetlistDBLClick(t); };
        tile->flongclickevent = [this](Tassetdisplayframe* t) { assetlistLongClick(t); };
        tile->fselectedassetsproc = [this](Tassetdisplayframe* t, QString& s) { getselectedassets(t, s); };
        tile->fselectedassetidsproc = [this](Tassetdisplayframe* t, QString& s) { getselectedassetIDs(t, s); };
        tile->OnClearSelectedAssets = [this](QObject* sender) { ClearSelectedAssetList1Click(sender); };
        // The tile's menu is built for its asset each time it opens.
        buildassetlistmenu(tile->assetpopup, {});
        QObject::connect(tile->assetpopup, &QMenu::aboutToShow, this,
                         [this, tile] { fillassetmenu(tile->assetpopup, tile); });
        // Every other tile is tinted, the first of each build included.
        if ((flistcontrol->itemcount() - 1) % 2 == 0)
            tile->setpanelcolor(QColor(0xFF, 0xFB, 0xF0));
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildlistObject"), &e);
    }
}

// currentassetpanel is a plain pointer, so it is cleared when the tile's parent item is the
// current one; otherwise setcurrentassetpanel would later deselect through an item on its way out.
// A null control passes through, as deleting null does nothing.
void Tassetlistframe::OnDestoryListItem(QWidget* control)
{
    if (auto* item = qobject_cast<zqlistitem*>(control ? control->parentWidget() : nullptr);
        item && item == currentassetpanel)
        currentassetpanel = nullptr;
    delete control;
}

// Runs ahead of the tiles' painting to set one GMT reference date for the whole pass and to bring
// the cache up to date. The answer is true even after a logged fault.
bool Tassetlistframe::onbeforepaint()
{
    try {
        flistcontrol->setreferencedate(GMTNow());
        if (fpositioncache)
            fpositioncache->refreshcurrentrecord();
    } catch (const std::exception& e) {
        fault(QStringLiteral("onbeforepaint"), &e);
    }
    return true;
}

// Paints the asset at the query's current record; the item serves just to find the tile. The
// caller therefore has to position mainq on the item's row first. At the end of the query the tile
// keeps what it showed before.
void Tassetlistframe::OnPaintObject(zqlistitem* item)
{
    if (stopping)
        return;
    Tassetdisplayframe* tile = tileof(item);
    if (!tile || !mainqopen() || mainq->eof())
        return;
    try {
        const std::uint32_t assetid = std::uint32_t(intfield(mainq, "assetid"));
        // Selection is worked out again from record numbers at each paint, so the mark follows the
        // cursor record when the list scrolls and a tile takes on another row.
        tile->setselected(mainq->recNo() == flistcontrol->cursorrecord());
        tile->fassetid = assetid;
        tile->forgid = holdorgid;
        tile->fdeviceid = std::uint32_t(intfield(mainq, "device"));
        tile->fvideodevice = std::uint32_t(intfield(mainq, "videodevice"));
        const vo::db::Field* name = mainq->findField(QStringLiteral("description"));
        tile->assetname->setText(name && !name->isNull() ? RTrim(name->asString()) : QString());
        tile->fvideoconnected = tile->fvideodevice > 0;
        // The check mark comes from the list of selected asset ids, not from the tile, so an asset
        // scrolled out and back in is still shown as checked.
        tile->setchecked(selectedassetslist->IndexOf(assetid) >= 0);
        tile->fdevtype = static_cast<adevicetype>(intfield(mainq, "devtype"));
        tile->fvideodevtype = static_cast<adevicetype>(intfield(mainq, "videodevtype"));

        auipositionrecord r;
        const bool found = fpositioncache && fpositioncache->getpositionrecord(assetid, r);
        // A cached record counts only if it is also marked valid. When this is false the position
        // fields below keep whatever the tile held for an earlier asset, so readers must test
        // fposdatavalid before using them.
        tile->fposdatavalid = found && r.posrecordvalid;
        if (tile->fposdatavalid) {
            tile->ftrackingconnectbyte = std::uint8_t(r.connected & 0xFF);
            // Just the low byte is kept, so 0x0102 becomes 0x02. Without a video device the byte
            // is forced to 0, whatever the cache holds.
            tile->fvideoconnectbyte = tile->fvideoconnected ? std::uint8_t(r.videoconnected & 0xFF) : 0;
            // Longitude goes first, as the horizontal coordinate, and latitude second.
            tile->fcoordinates = afloatpoint{r.longitude, r.latitude};
            tile->falarmledvisible = CheckforStatus(
                r.status, {st_gpsunlock, st_batterydisconnect, st_lowbattery, st_VideoLoss, st_HDDfail, st_SDfail});
            tile->fspeed = r.speed;
            tile->fheading = r.heading;
            tile->fodo = r.odo;
            tile->fhourmeter = r.hourmeter;
            tile->fstatus = r.status;
            tile->fpositiondate = r.posdate;
            tile->fstatuschangedate = r.posdate;
            // An unpopulated description is replaced by an empty text, so the place name of the
            // asset this tile showed before does not stay behind.
            tile->flocationdescription = r.posdescpopulated ? r.posdesc : QString();
        }
        tile->paintpaneldata();
    } catch (const std::exception& e) {
        fault(QStringLiteral("OnPaintObject"), &e);
    }
}

void Tassetlistframe::OnAfterPaint()
{
    if (!mainqopen())
        return;
    // The controller repainted after its own resize changed the number of rows.
    if (fpaintedrows >= 0 && flistcontrol->rowcount() != fpaintedrows)
        QMetaObject::invokeMethod(this, [this] {
            if (!stopping)
                assetlistResize();
        }, Qt::QueuedConnection);
    fpaintedrows = flistcontrol->rowcount();
    // With 20 rows from record 41 of 1234 the panel reads "41 to 60 [1,234]".
    recordcountpanel->setText(formatcount(flistcontrol->toprecno()) + QStringLiteral(" to ") +
                              formatcount(flistcontrol->getbottomrecno()) + QStringLiteral(" [") +
                              formatcount(mainq->recordCount()) + QStringLiteral("]"));
}

// Marks the tile at once but leaves the slower reaction to focustimer. Starting a running QTimer
// restarts its interval, so quick moves through the list put the timeout off until the cursor
// rests. Any pending delayed focus belongs to the earlier asset and is cancelled.
void Tassetlistframe::FocusedAssetChange()
{
    if (stopping)
        return;
    setcurrentassetpanel(flistcontrol->getcursorlistitem());
    delayedfocustimer->stop();
    focustimer->start();
}

// Drops the pointer without deselecting the tile, unlike setcurrentassetpanel, so it does not
// touch an item that may already be gone.
void Tassetlistframe::resetfocusedpanel()
{
    currentassetpanel = nullptr;
}

// Moves the selected look from the old tile to the new one. The old tile is handled before the
// pointer changes, as the pointer is the way to reach it. A null item leaves nothing current.
void Tassetlistframe::setcurrentassetpanel(zqlistitem* item)
{
    if (item == currentassetpanel)
        return;
    if (Tassetdisplayframe* old = tileof(currentassetpanel)) {
        old->setselected(false);
        vo::debuglog::message(QStringLiteral("Tassetlistframe.setcurrentassetpanel clear ") +
                              QString::number(old->fassetid));
    }
    currentassetpanel = item;
    if (Tassetdisplayframe* t = tileof(item)) {
        t->setselected(true);
        vo::debuglog::message(QStringLiteral("Tassetlistframe.setcurrentassetpanel set ") +
                              QString::number(t->fassetid));
    } else {
        vo::debuglog::message(QStringLiteral("Tassetlistframe.setcurrentassetpanel no item focused"));
    }
}

// ---------------------------------------------------------------- live refresh

void Tassetlistframe::triggerrefresh()
{
    // On the cache's refresh worker: only the hand-over to the main thread.
    if (stopping)
        return;
    // A QTimer has to be started on its own thread, hence the queued call. A running timer is left
    // alone rather than restarted, so a steady stream of position reports cannot keep postponing
    // the repaint. stopping is tested again because it may be set between posting and running.
    QMetaObject::invokeMethod(this, [this] {
        if (!stopping && !timerefresh->isActive())
            timerefresh->start();
    }, Qt::QueuedConnection);
}

void Tassetlistframe::activeassetposition() {}

// Stopping the timer makes it fire once per request and lets the next triggerrefresh start it
// again. The refresh repaints the tiles, which then read the new positions from the cache.
void Tassetlistframe::timerefreshTimer()
{
    if (stopping)
        return;
    timerefresh->stop();
    flistcontrol->refresh();
}

// Restarts the wait on each call, so fast scrolling or resizing ends in one cache query for the
// rows finally shown.
void Tassetlistframe::refreshpositioncache()
{
    cacheupdatetimer->stop();
    if (!stopping && mainqopen())
        cacheupdatetimer->start();
}

// Loads positions for the visible rows alone, by running the list's own query cut down to that
// window. Nothing is queried when neither the top record nor the row count has changed.
void Tassetlistframe::cacheupdatetimerTimer()
{
    cacheupdatetimer->stop();
    if (stopping || !mainqopen())
        return;
    try {
        const int top = flistcontrol->toprecno();
        const int count = flistcontrol->rowcount();
        if (top == currtoprecno && count == currvisablepanels)
            return;
        // Full means that the old and new windows do not overlap. With 20 rows cached from record
        // 1, a new top of 21 exceeds 1 + 20 - 1 and is full, while 15 still shares rows 15 to 20.
        // The second test covers scrolling up. It has to be computed before the remembered window
        // is overwritten.
        const bool full = top > currtoprecno + currvisablepanels - 1 || currtoprecno > flistcontrol->getbottomrecno();
        currtoprecno = top;
        currvisablepanels = count;
        QString sql = mainq->sql();
        sql.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // mid(7) cuts "SELECT" and the one character after it, so the list's query must begin
        // exactly that way. For 20 rows from record 41 the text becomes "SELECT TOP 20,41 "
        // followed by the original columns.
        sql = QStringLiteral("SELECT TOP ") + QString::number(count) + QStringLiteral(",") + QString::number(top) +
              QStringLiteral(" ") + sql.mid(7);
        shadowq->close();
        shadowq->setSQL(sql);
        shadowq->clearParams();
        // shadowq has its own parameters, so the group id is bound again. The test looks for this
        // exact spelling; the join in the list's query has to keep it.
        if (sql.contains(QStringLiteral("aa.groupid=?")))
            shadowq->setParam(1, qint64(holdgroupid));
        shadowq->open();
        fpositioncache->dbrefreshcache(shadowq, full);
        shadowq->close();
    } catch (const std::exception& e) {
        fault(QStringLiteral("cacheupdatetimerTimer"), &e);
    }
}

// A new row count changes both the range the cache must cover and the item under the cursor, so
// both are taken afresh.
void Tassetlistframe::assetlistResize()
{
    refreshpositioncache();
    setcurrentassetpanel(flistcontrol->getcursorlistitem());
}

// ---------------------------------------------------------------- clicks

void Tassetlistframe::togglecheck(Tassetdisplayframe* tile)
{
    const int i = selectedassetslist->IndexOf(tile->fassetid);
    if (i >= 0)
        selectedassetslist->Delete(i);
    else
        selectedassetslist->Add(tile->fassetid);
    // i still holds the position from before the change: 2 means the asset was checked and is now
    // removed, -1 means it was just added.
    tile->setchecked(i < 0);
}

// True tells the caller that the click is used up. Combinations such as Ctrl with Shift, or
// anything with Alt, give false and go on as a plain click.
bool Tassetlistframe::modifierclick(Tassetdisplayframe* tile)
{
    // Read at the click: Ctrl alone toggles the check, Shift alone does nothing.
    const Qt::KeyboardModifiers keys = getkeyboardshiftstate();
    const bool ctrl = keys & Qt::ControlModifier, alt = keys & Qt::AltModifier, shift = keys & Qt::ShiftModifier;
    if (ctrl && !alt && !shift) {
        togglecheck(tile);
        return true;
    }
    return shift && !alt && !ctrl;
}

// A click on another tile moves the cursor record there. A click on the tile that is already
// current moves the map instead, if following is on. The list takes the focus before the modifier
// test, so a Ctrl click focuses it too.
void Tassetlistframe::assetlistClick(Tassetdisplayframe* tile)
{
    if (stopping || !tile)
        return;
    try {
        int row = -1;
        zqlistitem* item = flistcontrol->findlistitem(tile, row);
        if (!item)
            return;
        assetlist->setFocus();
        if (modifierclick(tile))
            return;
        if (item != currentassetpanel) {
            // The row is an offset from the top record: top 41 and row 3 give record 44.
            const int recno = flistcontrol->toprecno() + row;
            vo::debuglog::message(QStringLiteral("Set Active Record ") + QString::number(recno));
            flistcontrol->setcursorrecord(recno);
        } else if (followcheckbtn->isChecked() && factivemap && listmap() &&
                   factivemap->getfocusedasset() != tile->fassetid) {
            listmap()->zoomtomultimapasset(this, tile->fassetid, true);
            listmap()->setfocusedasset(tile->fassetid);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetlistClick"), &e);
    }
}

// Handles clicks on a tile's inner controls. Modifier clicks toggle the check as they do on the
// tile itself; of the controls, just menuselectbtn goes on to open the information panel.
void Tassetlistframe::assetlistitemclick(Tassetdisplayframe* tile, QWidget* control)
{
    if (stopping || !tile)
        return;
    try {
        int row = -1;
        if (!flistcontrol->findlistitem(tile, row) || modifierclick(tile))
            return;
        if (control != tile->menuselectbtn)
            return;
        assetlist->setFocus();
        // Lets the focus change and other waiting events run before the panel is made. The frame
        // may begin to stop meanwhile, which is why stopping is tested again below.
        QCoreApplication::processEvents();
        if (!finfopanelfactory || stopping)
            return;
        QWidget* info = finfopanelfactory(assetlist, tile->fassetid, requestortype(), holdrecordid, factivemap.get());
        if (!info)
            return;
        // assetinfocontainerClose deletes whatever control the container holds, so the old panel
        // must be closed before the new one is put in.
        assetinfocontainer->closecontainer();
        assetinfocontainer->setcontrol(info);
        assetinfocontainer->adjustSize();
        QWidget* main = mainformwindow() ? mainformwindow() : window();
        // The client area and the tile are both mapped to global coordinates, since
        // infopanelposition compares them directly.
        const QRect client(main->mapToGlobal(QPoint(0, 0)), main->size());
        const QRect tilerect(tile->mapToGlobal(QPoint(0, 0)), tile->size());
        assetinfocontainer->showat(infopanelposition(tilerect, assetinfocontainer->size(), client));
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetlistitemclick"), &e);
    }
}

// Places the panel 5 pixels right of the tile and 3 above its top, then pushes it back inside the
// client area. QRect::right() is the last pixel inside, hence the + 1. A tile ending at 199 gives
// x = 205; a panel 300 wide in a client area of 0 to 399 would overrun, so x becomes 100.
QPoint Tassetlistframe::infopanelposition(const QRect& tile, const QSize& panel, const QRect& clientarea)
{
    int x = tile.right() + 1 + 5;
    int y = tile.top() - 3;
    if (x + panel.width() > clientarea.right() + 1)
        x = clientarea.right() + 1 - panel.width();
    if (y + panel.height() > clientarea.bottom() + 1)
        y = clientarea.bottom() + 1 - panel.height();
    // Applied last, so a panel larger than the client area keeps its top left corner visible and
    // overruns at the right or bottom.
    x = std::max(x, clientarea.left());
    y = std::max(y, clientarea.top());
    return {x, y};
}

// Works the other way round from togglecheck: the box has already changed and the list follows it.
// Testing the list as well prevents a duplicate entry when the states already agree.
void Tassetlistframe::checkboxClick(Tassetdisplayframe* tile)
{
    if (stopping || !tile)
        return;
    assetlist->setFocus();
    const int i = selectedassetslist->IndexOf(tile->fassetid);
    if (tile->checked() && i < 0)
        selectedassetslist->Add(tile->fassetid);
    else if (!tile->checked() && i >= 0)
        selectedassetslist->Delete(i);
}

void Tassetlistframe::assetlistDBLClick(Tassetdisplayframe* tile)
{
    if (stopping)
        return;
    assetlist->setFocus();
    // The tile's asset opens in the single-asset view in place of the tiles.
    if (tile)
        showsingleassetview(tile->fassetid);
}

void Tassetlistframe::assetlistLongClick(Tassetdisplayframe*)
{
    if (!stopping)
        assetlist->setFocus();
}

void Tassetlistframe::assetinfocontainerShow()
{
    if (QWidget* c = assetinfocontainer->control())
        c->setFocus();
}

// The control is detached first, so the container no longer refers to it. deleteLater puts the
// deletion off to the event loop, as the close may come from an event of the panel itself.
void Tassetlistframe::assetinfocontainerClose()
{
    if (QWidget* c = assetinfocontainer->control()) {
        assetinfocontainer->setcontrol(nullptr);
        c->deleteLater();
    }
}

void Tassetlistframe::closecontainer()
{
    assetinfocontainer->closecontainer();
}

// ---------------------------------------------------------------- resizing

void Tassetlistframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (stopping || !isVisible())
        return;
    // Each resize event restarts the wait, so dragging an edge leads to one run of
    // resizetimerTimer after the size settles.
    resizetimer->start();
}

void Tassetlistframe::resizetimerTimer()
{
    resizetimer->stop();
    if (stopping || !isVisible())
        return;
    lockedframesize = width();
    // An auto-hidden dock panel slides out as wide as the list.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* dock = qobject_cast<QDockWidget*>(w)) {
            vo::docking::adocksite* site = vo::docking::adocksite::siteof(dock);
            // An equal width is left alone, so the dock is not resized again for nothing. The
            // search ends at the nearest dock widget, auto-hidden or not.
            if (site && site->autohidden(dock) && dock->width() != width())
                dock->resize(width(), dock->height());
            break;
        }
    }
}

// ---------------------------------------------------------------- selections

void Tassetlistframe::ClearSelectedAssetList1Click(QObject*)
{
    if (stopping)
        return;
    // Clearing the list is enough to uncheck the tiles: the refresh repaints them and
    // OnPaintObject reads each mark from the list.
    selectedassetslist->Clear();
    flistcontrol->refresh();
}
