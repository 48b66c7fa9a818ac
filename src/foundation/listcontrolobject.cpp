/*
 * Shows a dataset through a pool of row widgets, no more than fit into the list widget.
 * buildgriddisplay sizes the pool and the scrollbar range; paintlist then walks the dataset from
 * toplistrecno and has fonpaintobject fill each row. Keys, wheel and scrollbar change
 * toplistrecno, and with fcursorbased also fcursorrecord, before the rows are repainted. Record
 * numbers count from 1, and a toplistrecno below 1 means that no top has been chosen yet. Wheel
 * repaints and resizing wait for single-shot timers.
 */
#include "foundation/listcontrolobject.h"

#include "platform/db/dataset.h"
#include "platform/debuglog/debuglog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>

namespace {

// A steady clock does not jump when the system time is changed, so the difference of two readings
// stays usable for the wheel limit.
std::int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Suspends a widget's repainting for a scope and repaints it once at the end.
class redrawsuspender
{
public:
    // The former state is kept so that a suspender inside an already suspended scope does not
    // switch repainting on too early. A null widget is accepted.
    explicit redrawsuspender(QWidget* w)
        : fw(w), fwas(w && w->updatesEnabled())
    {
        if (fw)
            fw->setUpdatesEnabled(false);
    }
    // Also runs when a callback throws, so the list does not stay frozen after an error.
    ~redrawsuspender()
    {
        if (fw) {
            fw->setUpdatesEnabled(fwas);
            fw->update();
        }
    }
    redrawsuspender(const redrawsuspender&) = delete;
    redrawsuspender& operator=(const redrawsuspender&) = delete;

private:
    QWidget* fw;
    bool fwas;
};

} // namespace

zqlistitem::zqlistitem(QWidget* parent)
    : QWidget(parent)
{
}

// The control becomes a child of the row and fills it, so deleting the row deletes the control
// with it.
void zqlistitem::setcontrol(QWidget* control)
{
    fcontrol = control;
    if (control) {
        control->setParent(this);
        control->setGeometry(rect());
        control->show();
    }
}

void zqlistitem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fcontrol)
        fcontrol->setGeometry(rect());
}

// The dataset, list and scrollbar may each be null and are connected only when given. Keys, wheel
// turns and resizes of the list arrive through the event filter installed here.
zqlistcontrolobj::zqlistcontrolobj(TErrorProc errorproc, vo::db::Dataset* listdb, QWidget* list,
                                   QScrollBar* scrollbar, QObject* parent)
    : QObject(parent)
    , ferrorproc(std::move(errorproc))
    , flistdb(listdb)
    , flist(list)
    , flistScrollBar(scrollbar)
    , fclock(steadyMilliseconds)
{
    // Starting a running timer again pushes its end back, so wheel steps that follow each other
    // faster than the delay lead to one repaint.
    mousescrolltimer = new QTimer(this);
    mousescrolltimer->setSingleShot(true);
    mousescrolltimer->setInterval(50);
    connect(mousescrolltimer, &QTimer::timeout, this, &zqlistcontrolobj::mousescrolltick);
    resizetimer = new QTimer(this);
    resizetimer->setSingleShot(true);
    resizetimer->setInterval(100);
    connect(resizetimer, &QTimer::timeout, this, &zqlistcontrolobj::resizetick);
    if (flistdb)
        connect(flistdb, &vo::db::Dataset::stateChanged, this, &zqlistcontrolobj::afteropen);
    if (flist) {
        flist->installEventFilter(this);
        flist->setFocusPolicy(Qt::StrongFocus);
    }
    if (flistScrollBar) {
        connect(flistScrollBar, &QScrollBar::actionTriggered, this, &zqlistcontrolobj::scrollaction);
        connect(flistScrollBar, &QScrollBar::sliderReleased, this, &zqlistcontrolobj::scrollreleased);
    }
    clearallitems();
    toplistrecno = -1;
}

zqlistcontrolobj::~zqlistcontrolobj()
{
    // Set first, so that afteropen ignores state changes of the dataset during the teardown.
    fstopping = true;
    try {
        mousescrolltimer->stop();
        resizetimer->stop();
        if (flist)
            flist->removeEventFilter(this);
    } catch (const std::exception& e) {
        if (ferrorproc)
            ferrorproc(QStringLiteral("zqlistcontrolobj.destroy Stop Timers : ") + QString::fromLocal8Bit(e.what()), &e);
    }
}

// Swallows whatever the error callback throws, since it is called from catch blocks and a new
// exception would escape from them.
void zqlistcontrolobj::report(const QString& method, const std::exception& e)
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(QStringLiteral("zqlistcontrolobj.") + method + " : " + QString::fromLocal8Bit(e.what()), &e);
    } catch (...) {
    }
}

void zqlistcontrolobj::setwheelrepaintdelay(int ms) { mousescrolltimer->setInterval(ms); }
void zqlistcontrolobj::setresizedelay(int ms) { resizetimer->setInterval(ms); }

void zqlistcontrolobj::setClock(TClock clock)
{
    // An empty function brings back the steady clock, so that listmousewheel has something to
    // call.
    fclock = clock ? std::move(clock) : TClock(steadyMilliseconds);
}

bool zqlistcontrolobj::queryopen() const
{
    return flistdb && flistdb->active();
}

int zqlistcontrolobj::recordcount() const
{
    return queryopen() ? flistdb->recordCount() : 0;
}

zqlistitem* zqlistcontrolobj::item(int row) const
{
    return row >= 0 && row < itemcount() ? fitems[static_cast<size_t>(row)] : nullptr;
}

void zqlistcontrolobj::setscrolltotop()
{
    // A top that is not chosen yet leaves the thumb where it is.
    if (flistScrollBar && toplistrecno >= 1)
        flistScrollBar->setValue(toplistrecno);
}

// Works from the end, so the rows before from keep their index and their control.
void zqlistcontrolobj::clearlists(int from)
{
    from = std::max(0, from);
    while (itemcount() > from) {
        zqlistitem* last = fitems.back();
        fitems.pop_back();
        // The control is still alive here, so the owner can let go of it before the row is deleted
        // together with its children.
        if (last->control() && fondestroylistobject)
            fondestroylistobject(last->control());
        delete last;
    }
}

void zqlistcontrolobj::clearallitems()
{
    try {
        clearlists(0);
    } catch (const std::exception& e) {
        report("clearallitems", e);
    }
}

// All rows have the same height: with a height of 20, a spacing of 2 and no margins, row 3 starts
// at 66.
void zqlistcontrolobj::layoutitems()
{
    if (!flist)
        return;
    const QMargins m = flist->contentsMargins();
    const int width = std::max(0, flist->width() - m.left() - m.right());
    for (int i = 0; i < itemcount(); ++i)
        fitems[static_cast<size_t>(i)]->setGeometry(m.left(), m.top() + i * (flistitemheight + flistspacing), width,
                                                    flistitemheight);
}

// Works out how many rows fit, sets the scrollbar to match and adds or drops rows at the end of
// the pool. With forced the pool is rebuilt from nothing; otherwise the rows that still fit keep
// their controls. Filling them with records is left to paintlist.
void zqlistcontrolobj::buildgriddisplay(bool forced)
{
    if (!flist)
        return;
    const QMargins m = flist->contentsMargins();
    // Rounds down: 110 pixels with rows of 20 and a spacing of 5 give 4 rows. The sum of height
    // and spacing is a divisor and must not be 0.
    int rows = std::max(0, (flist->height() - m.top() - m.bottom()) / (flistitemheight + flistspacing));
    const int c = recordcount();
    if (c > rows) {
        if (toplistrecno >= 1) {
            if (flistScrollBar && flistScrollBar->value() > c)
                flistScrollBar->setValue(c);
        } else {
            // No top is chosen yet, as after afteropen, so both the list and the cursor start at
            // the first record.
            toplistrecno = 1;
            fcursorrecord = 1;
            if (flistScrollBar)
                flistScrollBar->setValue(1);
        }
        // With 50 records and 10 rows the range is 1 to 41, because top 41 shows the records 41 to
        // 50.
        if (flistScrollBar) {
            // The thumb's positions are the possible top records.
            flistScrollBar->setRange(1, std::max(1, c - rows + 1));
            flistScrollBar->setPageStep(std::max(1, rows));
            flistScrollBar->setSingleStep(1);
            flistScrollBar->setEnabled(true);
        }
    } else {
        // Everything fits, so there is one row for each record and nothing to scroll. A closed or
        // empty dataset ends up here with no rows.
        rows = c;
        if (flistScrollBar) {
            flistScrollBar->setRange(1, 1);
            flistScrollBar->setValue(1);
            flistScrollBar->setEnabled(false);
        }
    }
    listlistrecords = rows;
    {
        redrawsuspender suspend(flist);
        clearlists(forced ? 0 : rows);
        int created = 0;
        while (itemcount() < rows) {
            auto* it = new zqlistitem(flist);
            // The row itself takes no focus, so that clicking it does not draw the keys away from
            // the list, whose event filter handles them.
            it->setFocusPolicy(Qt::NoFocus);
            fitems.push_back(it);
            it->show();
            if (foncreateobject)
                foncreateobject(it);
            ++created;
        }
        fcolorcnt = created;
        layoutitems();
    }
}

// Puts one record into each row, beginning at toplistrecno. The loop goes on with next() from
// wherever the dataset stands, so a fonpaintobject that moves it would shift the rows that follow.
// The dataset is not put back afterwards, so callers must not count on its position.
void zqlistcontrolobj::paintlist()
{
    // A false answer cancels the whole painting, fonafterpaint included.
    if (fonbeforepaint && !fonbeforepaint(this))
        return;
    // This painting covers a wheel repaint that is still waiting, so the timer is dropped and the
    // thumb is moved right away.
    if (mousescrolltimer->isActive()) {
        mousescrolltimer->stop();
        setscrolltotop();
    }
    if (toplistrecno < 1)
        toplistrecno = 1;
    const bool hasrows = queryopen() && !flistdb->isEmpty();
    // The dataset may have become shorter since the top was set; the limit keeps the number within
    // it.
    if (hasrows)
        flistdb->setRecNo(std::min(toplistrecno, flistdb->recordCount()));
    {
        redrawsuspender suspend(flist);
        // fonpaintobject runs even when there are no records, so it has to cope with a closed or
        // empty dataset.
        for (zqlistitem* it : fitems) {
            if (fonpaintobject)
                fonpaintobject(it);
            if (hasrows)
                flistdb->next();
        }
    }
    if (fonafterpaint)
        fonafterpaint(this);
}

void zqlistcontrolobj::refresh()
{
    if (idle())
        return;
    try {
        paintlist();
    } catch (const std::exception& e) {
        report("refresh", e);
    }
}

// Builds the rows, lets fonopendb place the dataset and then paints. If the callback ends on
// another record than the current top, the list moves there.
void zqlistcontrolobj::open(bool forced)
{
    if (idle())
        return;
    try {
        buildgriddisplay(forced);
        if (queryopen() && !flistdb->isEmpty() && fonopendb) {
            const int previoustop = toplistrecno;
            fonopendb(this);
            const int r = flistdb->recNo();
            if (r != previoustop && r >= 1) {
                const int c = flistdb->recordCount();
                const int n = listlistrecords;
                // Keeps the last page full: with 30 records and 10 rows, record 15 becomes the
                // top, but 25 would reach to 34, so the top is 21.
                toplistrecno = (r + n - 1 > c) ? std::max(1, c - n + 1) : r;
                flistdb->setRecNo(toplistrecno);
                setscrolltotop();
            }
        }
        paintlist();
        if (fonfocuschanged)
            fonfocuschanged(this);
    } catch (const std::exception& e) {
        report("open", e);
    }
}

// Runs when the dataset reports a state change and is active. Dropping the top makes the next
// build or paint start at record 1, while the cursor takes over the dataset's own position.
void zqlistcontrolobj::afteropen()
{
    if (fstopping || !queryopen())
        return;
    toplistrecno = -1;
    fcursorrecord = flistdb->recNo();
    fprevcursorrecord = -1;
}

// Moves the dataset to the top record first, so that fonbeforedbchange finds it where the list
// begins.
void zqlistcontrolobj::triggerdbchange()
{
    if (idle())
        return;
    try {
        if (queryopen() && !flistdb->isEmpty() && toplistrecno >= 1)
            flistdb->setRecNo(std::min(toplistrecno, flistdb->recordCount()));
        if (fonbeforedbchange)
            fonbeforedbchange(this);
    } catch (const std::exception& e) {
        report("triggerdbchange", e);
    }
}

// The last record in view: top 5 with 10 rows and 12 records gives 12, not 14. A closed dataset
// gives -1. As a side effect, a top not chosen yet becomes 1.
int zqlistcontrolobj::getbottomrecno()
{
    if (idle() || !queryopen())
        return -1;
    if (toplistrecno < 1)
        toplistrecno = 1;
    return std::min(toplistrecno + listlistrecords - 1, flistdb->recordCount());
}

zqlistitem* zqlistcontrolobj::getcursorlistitem()
{
    if (idle() || fcursorrecord < 1 || toplistrecno < 1)
        return nullptr;
    try {
        // A cursor outside the view is answered with the nearest edge row: with top 11 and 10
        // rows, record 5 gives row 0 and record 30 gives row 9. With no rows the index can become
        // -1, for which item() returns null.
        int row = fcursorrecord - toplistrecno;
        if (row < 0)
            row = 0;
        else if (row >= listlistrecords)
            row = listlistrecords - 1;
        if (zqlistitem* it = item(row))
            return it;
        vo::debuglog::message("getcursorlistitem Outside List of items");
    } catch (const std::exception& e) {
        report("getcursorlistitem", e);
    }
    return nullptr;
}

// Moves the cursor and tells the owner, but neither scrolls nor paints; that is up to the caller.
// Some callers adjust toplistrecno only afterwards, so fonfocuschanged may still see the old top.
void zqlistcontrolobj::setcursorrecord(int recno)
{
    if (recno == fcursorrecord)
        return;
    try {
        vo::debuglog::value("zqlistcontrolobj.setcursorrecord", static_cast<qint64>(recno));
        fprevcursorrecord = fcursorrecord;
        fcursorrecord = recno;
        if (fonfocuschanged)
            fonfocuschanged(this);
    } catch (const std::exception& e) {
        report("setcursorrecord", e);
    }
}

zqlistitem* zqlistcontrolobj::findlistitem(QWidget* control, int& row)
{
    row = -1;
    if (!control)
        return nullptr;
    for (int i = 0; i < itemcount(); ++i)
        if (fitems[static_cast<size_t>(i)]->control() == control) {
            row = i;
            return fitems[static_cast<size_t>(i)];
        }
    return nullptr;
}

// proc receives null for a row without a control. It must not add or remove rows, because the loop
// runs over the pool itself.
void zqlistcontrolobj::scrollthroughlist(const std::function<void(QWidget* control)>& proc)
{
    if (!proc)
        return;
    try {
        for (zqlistitem* it : fitems)
            proc(it->control());
    } catch (const std::exception& e) {
        report("scrollthroughlist", e);
    }
}

// Changes the numbers only and returns whether there was anything to move; painting is the
// caller's part. Cursor and top go up by one page and each stops at 1: with 10 rows, top 8 and
// cursor 12 become 1 and 2.
bool zqlistcontrolobj::pageup()
{
    const int n = listlistrecords;
    bool changed = false;
    if (fcursorbased) {
        if (fcursorrecord >= 2) {
            setcursorrecord(std::max(1, fcursorrecord - n));
            const int top = std::max(1, toplistrecno - n);
            changed = true;
            toplistrecno = top;
        }
    } else if (toplistrecno >= 2) {
        toplistrecno = std::max(1, toplistrecno - n);
        changed = true;
    }
    return changed;
}

bool zqlistcontrolobj::pagedown()
{
    const int n = listlistrecords;
    const int c = recordcount();
    const int bottom = toplistrecno + n - 1;
    bool move = false;
    if (fcursorbased) {
        if (fcursorrecord < c) {
            setcursorrecord(std::min(c, fcursorrecord + n));
            move = true;
        }
    } else {
        move = bottom < c;
    }
    if (!move)
        return false;
    toplistrecno += n;
    // Stops at a full last page: with 25 records, 10 rows and top 11, the new top 21 would reach
    // to 30, so it becomes 16.
    if (toplistrecno + n - 1 >= c)
        toplistrecno = std::max(1, c - n + 1);
    return true;
}

// In cursor mode the cursor first travels through the rows in view, and the top follows only when
// the cursor leaves the first row.
void zqlistcontrolobj::stepup()
{
    if (fcursorbased) {
        if (fcursorrecord >= 2) {
            setcursorrecord(fcursorrecord - 1);
            if (fcursorrecord < toplistrecno)
                toplistrecno -= 1;
        }
    } else if (toplistrecno > 1)
        toplistrecno -= 1;
}

void zqlistcontrolobj::stepdown()
{
    const int c = recordcount();
    // Taken before the step: with top 1 and 10 rows it is 10, so a cursor going from 10 to 11
    // moves the top to 2.
    const int bottom = toplistrecno + listlistrecords - 1;
    if (fcursorbased) {
        if (fcursorrecord < c) {
            setcursorrecord(fcursorrecord + 1);
            if (fcursorrecord > bottom)
                toplistrecno += 1;
        }
    } else if (bottom < c)
        toplistrecno += 1;
}

void zqlistcontrolobj::listkeydown(int key)
{
    if (!queryopen())
        return;
    if (toplistrecno < 1) {
        toplistrecno = 1;
        fcursorrecord = 1;
    }
    const int n = listlistrecords;
    const int c = recordcount();
    // The old values decide whether to repaint, so a key without effect, such as Up on the first
    // record, costs no painting.
    const int oldtop = toplistrecno;
    const int oldcursor = fcursorrecord;
    switch (key) {
    case Qt::Key_PageUp:
        pageup();
        break;
    case Qt::Key_PageDown:
        pagedown();
        break;
    case Qt::Key_End:
        // The top is set before the cursor, so that fonfocuschanged already sees the new page.
        toplistrecno = std::max(1, c - n + 1);
        if (fcursorbased)
            setcursorrecord(c);
        break;
    case Qt::Key_Home:
        toplistrecno = 1;
        if (fcursorbased)
            setcursorrecord(1);
        break;
    case Qt::Key_Up:
        stepup();
        break;
    case Qt::Key_Down:
        stepdown();
        break;
    default:
        break;
    }
    if (toplistrecno != oldtop || fcursorrecord != oldcursor) {
        paintlist();
        setscrolltotop();
    }
}

// Wheel turns that come before the interval has passed are dropped, not added up. An accepted turn
// moves by one record, however large delta is.
void zqlistcontrolobj::listmousewheel(int delta)
{
    const std::int64_t now = fclock();
    const int interval = fcursorbased ? wheelintervalcursor : wheelintervalpage;
    if (now - listscrolltime < interval || !queryopen())
        return;
    if (fonbeforemousewheel && !fonbeforemousewheel(this))
        return;
    // Stored only after fonbeforemousewheel has agreed, so a refused turn does not start a new
    // waiting time.
    listscrolltime = now;
    if (toplistrecno < 1)
        toplistrecno = 1;
    const int oldtop = toplistrecno;
    const int oldcursor = fcursorrecord;
    if (delta < 1)
        stepdown();
    else
        stepup();
    // The numbers have already moved, but the rows show the old records until the timer fires or
    // something else calls paintlist.
    if (toplistrecno != oldtop || fcursorrecord != oldcursor)
        mousescrolltimer->start();
}

void zqlistcontrolobj::mousescrolltick()
{
    if (idle())
        return;
    try {
        mousescrolltimer->stop();
        paintlist();
        setscrolltotop();
    } catch (const std::exception& e) {
        report("mousescrolltimer", e);
    }
}

// Each further resize starts the delay again, so the rows are rebuilt once the size has settled. A
// false answer from fonbeforeresize leaves the rows as they are.
void zqlistcontrolobj::listresize()
{
    if (fonbeforeresize && !fonbeforeresize(this, queryopen()))
        return;
    resizetimer->start();
}

void zqlistcontrolobj::resizetick()
{
    if (idle())
        return;
    try {
        resizetimer->stop();
        const int oldrows = listlistrecords;
        buildgriddisplay(false);
        if (queryopen() && listlistrecords != oldrows) {
            const int n = listlistrecords;
            const int c = recordcount();
            // A taller list must not end in rows without records: with 30 records and top 25,
            // growing from 6 to 10 rows moves the top back to 21.
            if (n > oldrows && toplistrecno + n - 1 > c)
                toplistrecno = c < n ? 1 : c - n + 1;
            // A shorter list may cut off the cursor: with top 1, cursor 8 and 5 rows left, the top
            // becomes 4 and the cursor stands on the last row.
            if (fcursorbased && fcursorrecord > toplistrecno + n - 1) {
                toplistrecno = std::max(1, fcursorrecord - n + 1);
                setscrolltotop();
                if (fonfocuseditemreset)
                    fonfocuseditemreset(this);
            }
            paintlist();
        }
        layoutitems();
    } catch (const std::exception& e) {
        report("resizetimer", e);
    }
}

// The signal arrives before the scrollbar takes over its new value, so the position set at the end
// of this method is the one that counts.
void zqlistcontrolobj::scrollaction(int action)
{
    if (idle() || !queryopen() || !flistScrollBar)
        return;
    try {
        if (flist)
            flist->setFocus();
        if (toplistrecno < 1)
            toplistrecno = 1;
        const int n = listlistrecords;
        const int c = recordcount();
        const int maxtop = std::max(1, c - n + 1);
        const int oldtop = toplistrecno;
        const int oldcursor = fcursorrecord;
        switch (action) {
        // Unlike stepup, an arrow click moves top and cursor together, so the cursor keeps its row
        // until one of them reaches its limit.
        case QAbstractSlider::SliderSingleStepSub:
            toplistrecno = std::max(1, toplistrecno - 1);
            if (fcursorbased)
                setcursorrecord(std::max(1, fcursorrecord - 1));
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            toplistrecno = std::min(maxtop, toplistrecno + 1);
            if (fcursorbased)
                setcursorrecord(std::min(c, fcursorrecord + 1));
            break;
        case QAbstractSlider::SliderPageStepSub:
            pageup();
            break;
        case QAbstractSlider::SliderPageStepAdd:
            pagedown();
            break;
        case QAbstractSlider::SliderToMinimum:
            toplistrecno = 1;
            if (fcursorbased)
                setcursorrecord(1);
            break;
        case QAbstractSlider::SliderToMaximum:
            toplistrecno = maxtop;
            if (fcursorbased)
                setcursorrecord(c);
            break;
        default:  // thumb tracking waits for the release
            return;
        }
        if (toplistrecno != oldtop || fcursorrecord != oldcursor)
            paintlist();
        // Overrides the slider's own step with the top the list now shows.
        flistScrollBar->setSliderPosition(toplistrecno);
    } catch (const std::exception& e) {
        report("scrollbarscroll", e);
    }
}

// Dragging the thumb leaves the rows alone; the release reads the final position and moves the
// list there in one go.
void zqlistcontrolobj::scrollreleased()
{
    if (idle() || !queryopen() || !flistScrollBar)
        return;
    try {
        if (flist)
            flist->setFocus();
        if (toplistrecno < 1)
            toplistrecno = 1;
        const int maxtop = std::max(1, recordcount() - listlistrecords + 1);
        const int newtop = std::clamp(flistScrollBar->sliderPosition(), 1, maxtop);
        const int moved = newtop - toplistrecno;
        if (moved != 0) {
            toplistrecno = newtop;
            // The cursor moves as far as the top, so it keeps its row: when the top goes from 1 to
            // 21, cursor 4 becomes 24.
            if (fcursorbased)
                setcursorrecord(std::clamp(fcursorrecord + moved, 1, recordcount()));
            paintlist();
        }
        flistScrollBar->setValue(toplistrecno);
    } catch (const std::exception& e) {
        report("scrollbarscroll", e);
    }
}

// Returns false for keys and resizes, so the list widget still gets them after they have been
// handled here.
bool zqlistcontrolobj::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != flist || idle())
        return false;
    try {
        switch (event->type()) {
        case QEvent::KeyPress:
            listkeydown(static_cast<QKeyEvent*>(event)->key());
            break;
        case QEvent::Wheel:
            listmousewheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
            // The turn ends here even when the time limit drops it, so the list widget does not
            // act on it as well.
            return true;
        case QEvent::Resize:
            listresize();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        report("eventfilter", e);
    }
    return false;
}
