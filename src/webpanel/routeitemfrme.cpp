/*
 * Runs one point of a route: a text box that is either being typed in or locked to a chosen place.
 * setlocation and setrouteinfo store a place, lock the row and show its text; a user's edit goes
 * through searchlabelChange, which unlocks it again. ftextchangelock marks the row's own writes to
 * the box so that they don't count as typing. While a details lookup is busy in fdetail, the lock
 * notice is held back until detailsended. Updates that may not run at once are queued to the row's
 * thread, and the destructor cancels the lookup and waits for it.
 */
#include "webpanel/routeitemfrme.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetmanagefrme.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "foundation/DnDfunc.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_xml.h"
#include "gis/tatukgisfunc_descpos.h"
#include "platform/db/dataset.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

namespace {

// Writes y before x with five decimals and a point whatever the locale: x 4.5 and y 52.25 give
// "52.25000,4.50000".
QString routerowpointtext(const afloatpoint& p)
{
    return QString::number(p.y, 'f', 5) + QLatin1Char(',') + QString::number(p.x, 'f', 5);
}

} // namespace

// ---------------------------------------------------------------- the box

trouteedit::trouteedit(QWidget* parent) : QLineEdit(parent) {}

// Overrides event rather than keyPressEvent because Qt uses Tab for moving the focus before
// keyPressEvent is reached. A key that fkeyproc takes never gets to the line edit.
bool trouteedit::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        const bool keypad = k->modifiers() & Qt::KeypadModifier;
        bool wanted = false;
        switch (k->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
            wanted = true;
            break;
        case Qt::Key_Plus:
        case Qt::Key_Minus:
            // Only Ctrl with the keypad's plus or minus is offered to fkeyproc; otherwise both
            // characters can be typed as text.
            wanted = ctrl && keypad;
            break;
        case Qt::Key_Escape:
            // Clearing emits textChanged when there was text, so Escape also unlocks the row
            // through searchlabelChange.
            clear();
            setFocus();
            return true;
        default:
            break;
        }
        if (wanted && fkeyproc && fkeyproc(k->key(), k->modifiers()))
            return true;
    }
    return QLineEdit::event(e);
}

void trouteedit::mousePressEvent(QMouseEvent* e)
{
    // The base class comes first, as its handling of the press places the cursor and would undo
    // the selection. Later clicks place the cursor normally until the focus is lost.
    QLineEdit::mousePressEvent(e);
    if (!ffirstclickdone) {
        ffirstclickdone = true;
        selectAll();
    }
}

void trouteedit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (fenterproc)
        fenterproc();
}

void trouteedit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    ffirstclickdone = false;
    deselect();
    // Scrolls a long text back so that its beginning is visible.
    setCursorPosition(0);
}

// ---------------------------------------------------------------- the row

Trouteitemframe::Trouteitemframe(QWidget* owner) : QFrame(owner)
{
    // The name is RT and the low 32 bits of the row's address: a row at 0x7ffd1234abcd becomes
    // RT1234ABCD.
    setObjectName(QStringLiteral("RT%1").arg(quintptr(this) & 0xffffffffu, 8, 16, QLatin1Char('0')).toUpper());
    setFixedHeight(kdesignheight);
    setMinimumWidth(kdesignwidth / 2);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // An explicit hide keeps the row hidden when its parent is shown; it needs its own show call.
    hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    searchtextpanel = new QWidget(this);
    searchtextpanel->setObjectName(QStringLiteral("searchtextpanel"));
    auto* row = new QHBoxLayout(searchtextpanel);
    row->setContentsMargins(2, 2, 2, 2);
    routetypeimagepanel = new QWidget(searchtextpanel);
    routetypeimagepanel->setObjectName(QStringLiteral("routetypeimagepanel"));
    // The width is fixed on the panel, not just the image, so the text does not shift when the
    // image is hidden.
    routetypeimagepanel->setFixedWidth(28);
    auto* imagebox = new QHBoxLayout(routetypeimagepanel);
    imagebox->setContentsMargins(0, 0, 0, 0);
    routetypeimage = new QLabel(routetypeimagepanel);
    routetypeimage->setObjectName(QStringLiteral("routetypeimage"));
    routetypeimage->setFixedSize(28, 32);
    routetypeimage->setAlignment(Qt::AlignCenter);
    routetypeimage->hide();
    imagebox->addWidget(routetypeimage);
    searchlabel = new trouteedit(searchtextpanel);
    searchlabel->setObjectName(QStringLiteral("searchlabel"));
    searchlabel->setFrame(false);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    searchlabel->setFont(font);
    searchlabel->setPlaceholderText(QStringLiteral("Search location or click on map"));
    clearrouteinfobtn = new QToolButton(searchtextpanel);
    clearrouteinfobtn->setObjectName(QStringLiteral("clearrouteinfobtn"));
    clearrouteinfobtn->setToolTip(QStringLiteral("Clear Direction Location"));
    clearrouteinfobtn->setText(QStringLiteral("x"));
    clearrouteinfobtn->setAutoRaise(true);
    routezoombtn = new QToolButton(searchtextpanel);
    routezoombtn->setObjectName(QStringLiteral("routezoombtn"));
    routezoombtn->setToolTip(QStringLiteral("Zoom to Location"));
    routezoombtn->setText(QStringLiteral("+"));
    routezoombtn->setAutoRaise(true);
    row->addWidget(routetypeimagepanel);
    row->addWidget(searchlabel, 1);
    row->addWidget(clearrouteinfobtn);
    row->addWidget(routezoombtn);
    outer->addWidget(searchtextpanel, 1);
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedHeight(1);
    Shape1->setStyleSheet(QStringLiteral("background-color: #97BBF9;")); // 16366743 as BGR
    outer->addWidget(Shape1);

    searchlabel->fkeyproc = [this](int key, Qt::KeyboardModifiers m) { return searchlabelKeyDown(key, m); };
    searchlabel->fenterproc = [this] { searchlabelEnter(); };
    // textChanged also fires for setText and clear made in code, which is why the row's own writes
    // need ftextchangelock.
    connect(searchlabel, &QLineEdit::textChanged, this, [this] { searchlabelChange(); });
    // Runs without ftextchangelock, so clearing counts as an edit and unlocks the row.
    connect(clearrouteinfobtn, &QToolButton::clicked, this, [this] {
        searchlabel->clear();
        searchlabel->setFocus();
    });
    connect(routezoombtn, &QToolButton::clicked, this, [this] {
        if (!stopping && OnZoomPressed)
            OnZoomPressed(this);
    });
    // The filter sees drag events before the line edit does, so a drop on the text is treated like
    // one on the panel around it.
    for (QWidget* w : {static_cast<QWidget*>(searchtextpanel), static_cast<QWidget*>(searchlabel)}) {
        w->setAcceptDrops(true);
        w->installEventFilter(this);
    }
}

// Once fcancelled is set no new lookup can start. The test and the busy mark share one lock, so a
// cancel cannot slip in between them.
bool aroutedetailstate::begin()
{
    std::lock_guard g(flock);
    if (fcancelled)
        return false;
    fbusy = true;
    return true;
}

void aroutedetailstate::end()
{
    std::lock_guard g(flock);
    fbusy = false;
    fdone.notify_all();
}

// Returns true at once when no lookup is busy, and false if the limit runs out first. The
// predicate also covers spurious wakeups.
bool aroutedetailstate::waitended(int limitms)
{
    std::unique_lock g(flock);
    return fdone.wait_for(g, std::chrono::milliseconds(limitms), [this] { return !fbusy; });
}

Trouteitemframe::~Trouteitemframe()
{
    // Set before the cancel so that begindetails refuses new lookups and calls already queued do
    // nothing.
    stopping = true;
    try {
        // A details lookup still running is cancelled (its request aborts)
        // and its end waited for, a bounded time: it holds no part of the row.
        fdetail->cancel();
        if (!fdetail->waitended(kdetailwaitms))
            logfaults(QStringLiteral("Trouteitemframe.Destroy : the details lookup did not end"));
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
    // A try of its own, so that a fault while ending the lookup does not keep CloseProcedure from
    // being called.
    try {
        if (CloseProcedure)
            CloseProcedure(this);
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
}

void Trouteitemframe::fault(const char* operation, const std::exception& e) const
{
    logfaults(QStringLiteral("Trouteitemframe.") + QLatin1String(operation) + QStringLiteral(" : ")
                  + QString::fromStdString(e.what()),
              &e);
}

// Empties the row for reuse. CloseProcedure runs here as well as in the destructor, so it can be
// called more than once for a row. flocked is written directly, not through setlocked, so
// OnLockChanged is not called.
void Trouteitemframe::reset()
{
    try {
        if (CloseProcedure)
            CloseProcedure(this);
        ftextchangelock = true;
        flocked = false;
        flockedtext.clear();
        fsearchtext.clear();
        routetypeimage->hide();
        fsearchlocked = false;
        fsearchindex = -1;
        flocationvalid = false;
        searchlabel->clear();
        ftextchangelock = false;
    } catch (const std::exception& e) {
        ftextchangelock = false;
        fault("reset", e);
    }
}

void Trouteitemframe::setfocused()
{
    searchlabel->setFocus();
}

// Tells OnLockChanged only about a real change, with a valid location and no lookup running. A
// pending fdelayedlock makes locking also show the text and drop what was typed; any call, locking
// or not, uses up that flag.
void Trouteitemframe::setlocked(bool value)
{
    try {
        if (value != flocked) {
            flocked = value;
            if (!fdetail->busy() && flocationvalid && OnLockChanged)
                OnLockChanged(this);
        }
        if (fdelayedlock && flocked) {
            displaytextlabel();
            fsearchtext.clear();
        }
        fdelayedlock = false;
    } catch (const std::exception& e) {
        fdelayedlock = false;
        fault("setlocked", e);
    }
}

// While locked, flockedtext keeps a copy of what the box shows; searchlabelChange and
// searchlabelEnter compare with it to tell the place's text from a search.
void Trouteitemframe::displaytextlabel()
{
    try {
        ftextchangelock = true;
        if (flocked) {
            flockedtext = ftextlabel;
            // Assets get image 0, every other type image 1. The index is also kept as a property,
            // set even when no image list is loaded.
            const int image = frouteinfotype == ritasset ? 0 : 1;
            if (datasystem && datasystem->placetypeimages)
                routetypeimage->setPixmap(datasystem->placetypeimages->pixmap(image));
            routetypeimage->setProperty("imageindex", image);
            routetypeimage->show();
        } else {
            flockedtext.clear();
            routetypeimage->hide();
        }
        searchlabel->setText(ftextlabel);
        searchlabel->setCursorPosition(0);
        ftextchangelock = false;
    } catch (const std::exception& e) {
        ftextchangelock = false;
        fault("displaytextlabel", e);
    }
}

// Shows ftextlabel as it is when the queued call runs, so after several quick changes the last
// text wins.
void Trouteitemframe::laterdisplay()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!stopping)
                displaytextlabel();
        },
        Qt::QueuedConnection);
}

// On a locked row only the coordinates move; text, lock and type stay and nobody is told. An
// unlocked row takes the coordinates as its text and becomes locked.
void Trouteitemframe::setlocation(const afloatpoint& point)
{
    try {
        flocation = point;
        // Has to be set before setlocked(true), which stays silent for a location that isn't
        // valid.
        flocationvalid = true;
        if (!flocked) {
            ftextlabel = routerowpointtext(point);
            flocationlabel = ftextlabel;
            if (frouteinfotype == ritunknown)
                frouteinfotype = ritaddress;
            setlocked(true);
            laterdisplay();
        }
    } catch (const std::exception& e) {
        fault("setlocation", e);
    }
}

// The lock is left alone. If the row is locked when the display runs, the new text also becomes
// flockedtext, so it isn't taken for an edit.
void Trouteitemframe::settextlabel(const QString& text)
{
    try {
        ftextlabel = text;
        laterdisplay();
    } catch (const std::exception& e) {
        fault("settextlabel", e);
    }
}

void Trouteitemframe::setrouteinfo(arouteinfotype placetype, bool locationlocked, const afloatpoint& location,
                                   const QString& placeid, const QString& name, const QString& label,
                                   const QString& token, std::uint32_t objectid)
{
    try {
        // A new place for a locked point is a lock change: the old place
        // lets go first (the routes for it, its asset's positions).
        if (flocked) {
            // setlocked clears fdelayedlock, but the caller's wish for a delayed lock must survive
            // this unlock. It runs before the fields below are overwritten, so OnLockChanged still
            // sees the old place.
            const bool delayed = fdelayedlock;
            setlocked(false);
            fdelayedlock = delayed;
        }
        frouteinfotype = placetype;
        flocation = location;
        fplaceid = placeid;
        ftextlabel = name;
        fsearchtoken = token;
        fobjectid = objectid;
        flocationlabel = removedescriptivechitchat(label);
        flocationvalid = locationlocked;
        // The lookup is marked busy before setlocked(true) below, which therefore holds back its
        // notice; detailsended gives it later. With locationlocked true the notice goes out at
        // once.
        if (!locationlocked && LocationInfoProc && begindetails())
            LocationInfoProc(this);
        // With a delayed lock the row keeps the place but stays unlocked, without its image, until
        // a later setlocked(true).
        if (!fdelayedlock)
            setlocked(true);
        displaytextlabel();
    } catch (const std::exception& e) {
        fault("setrouteinfo", e);
    }
}

// A true result leaves the lookup marked busy until enddetailsproc, so each one needs that call,
// also when the lookup fails.
bool Trouteitemframe::begindetails()
{
    return !stopping && fdetail->begin();
}

void Trouteitemframe::posrecordupdate(const auipositionrecord& record)
{
    if (stopping)
        return;
    // Values are copied out first because the queued call runs after this method has returned,
    // when the caller's record may be gone.
    const afloatpoint at = setfloatpoint(record.longitude, record.latitude);
    const QString label = record.posdesc;
    QMetaObject::invokeMethod(
        this,
        [this, at, label] {
            if (stopping)
                return;
            // Only the stored position and its label follow the asset; the text in the box and the
            // lock don't change.
            flocation = at;
            flocationlabel = label;
        },
        Qt::QueuedConnection);
}

void Trouteitemframe::enddetailsproc()
{
    try {
        if (!stopping)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!stopping)
                        detailsended();
                },
                Qt::QueuedConnection);
    } catch (const std::exception& e) {
        fault("enddetailsproc", e);
    }
    // Called directly, not queued: the destructor may be blocking the row's thread while it waits
    // for this. It stands outside the try so that it runs even if posting failed, and comes last
    // because the waiting destructor may go on from here.
    fdetail->end();
}

// Gives the notice that setlocked withheld while the lookup was busy, without testing the lock or
// the location again.
void Trouteitemframe::detailsended()
{
    try {
        fsearchtoken.clear();
        if (!stopping && OnLockChanged)
            OnLockChanged(this);
    } catch (const std::exception& e) {
        fault("enddetailsproc", e);
    }
}

void Trouteitemframe::searchlabelChange()
{
    if (stopping)
        return;
    try {
        // The row's own writes are no typing and tell nobody.
        if (ftextchangelock)
            return;
        // Any other text ends the lock for good: with "Main St" locked, deleting the t unlocks the
        // row, and typing it back does not lock it again, because flockedtext is empty by then.
        if (flocked && !flockedtext.isEmpty() && searchlabel->text() == flockedtext) {
            fsearchtext.clear();
        } else {
            // Comes before flocationvalid is cleared, or setlocked would not report the unlock. It
            // also drops a pending delayed lock, so typing cancels that.
            setlocked(false);
            flockedtext.clear();
            routetypeimage->hide();
            fsearchlocked = false;
            fsearchindex = -1;
            flocationvalid = false;
            fsearchtext = searchlabel->text();
        }
        if (OnTextChange)
            OnTextChange(this);
    } catch (const std::exception& e) {
        fault("searchlabelChange", e);
    }
}

// When the box shows the locked place, fsearchtext is left empty, so OnFocused finds no search
// text and doesn't take the place's name for one.
void Trouteitemframe::searchlabelEnter()
{
    if (stopping)
        return;
    try {
        if (flocked && !flockedtext.isEmpty() && searchlabel->text() == flockedtext)
            fsearchtext.clear();
        else
            fsearchtext = searchlabel->text();
        if (OnFocused)
            OnFocused(this);
    } catch (const std::exception& e) {
        fault("searchlabelEnter", e);
    }
}

bool Trouteitemframe::searchlabelKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (stopping)
        return false;
    try {
        // OnKeyPressed receives only the row, so key and modifiers are left here for it to read.
        flastkeypressed = key;
        flastkeymodifiers = modifiers;
        if (OnKeyPressed)
            OnKeyPressed(this);
        return true;
    } catch (const std::exception& e) {
        fault("searchlabelKeyDown", e);
        // The key counts as used even after a fault; only a stopping row lets the box handle it.
        return true;
    }
}

// Asked on every drag move as well as on the drop. A Tassetdisplayframe is accepted without
// looking at its selection; a Tassetmanageframe needs an open query with rows.
bool Trouteitemframe::acceptsdrop(const QMimeData* data) const
{
    if (stopping || !AssetDropProc || !data)
        return false;
    QObject* source = GetTreeFromDataObject(data);
    if (qobject_cast<Tassetdisplayframe*>(source))
        return true;
    auto* manage = qobject_cast<Tassetmanageframe*>(source);
    return manage && manage->mainqopen() && manage->mainq && !manage->mainq->isEmpty();
}

void Trouteitemframe::searchlabelDragDrop(const QMimeData* data)
{
    try {
        if (!acceptsdrop(data))
            return;
        QObject* source = GetTreeFromDataObject(data);
        QString selection;
        std::uint32_t org = 0;
        if (auto* tile = qobject_cast<Tassetdisplayframe*>(source)) {
            tile->GetSelectedAssets(selection);
            org = tile->forgid;
        } else if (auto* manage = qobject_cast<Tassetmanageframe*>(source)) {
            manage->buildgenericselected(selection);
            org = manage->holdorgid;
        }
        // An accepted source can still have nothing selected; the drop then ends without a
        // callback.
        if (selection.isEmpty())
            return;
        // AssetDropProc gets only the row, so the selection and its org must be in fprocessdata
        // before the call.
        fprocessdata = addxmltag(addxmltag(QString(), QStringLiteral("assets"), selection), QStringLiteral("org"),
                                 QString::number(org));
        AssetDropProc(this);
    } catch (const std::exception& e) {
        fault("searchlabelDragDrop", e);
    }
}

bool Trouteitemframe::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The cast holds for both types, as QDragEnterEvent derives from QDragMoveEvent.
        auto* d = static_cast<QDragMoveEvent*>(event);
        if (acceptsdrop(d->mimeData()))
            d->acceptProposedAction();
        else
            d->ignore();
        // True even for a refused drag, so that the line edit never applies its own drop handling
        // and inserts the dragged text.
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(event);
        // Tested again because the source may have changed since the last move, for example its
        // query closed.
        if (!acceptsdrop(d->mimeData())) {
            d->ignore();
            return true;
        }
        d->acceptProposedAction();
        searchlabelDragDrop(d->mimeData());
        return true;
    }
    default:
        return QFrame::eventFilter(watched, event);
    }
}
