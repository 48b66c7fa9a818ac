/*
 * Keeps a scrolling column of live views, one per asset, above a bar of buttons that act on all of
 * them. A view comes in through addliveviewpanel, or through attachliveviewpanel from another
 * window; both use place, which appends it to livepanellist and gives it the callback that leads
 * to onclosepanel. The column follows the list's order, so relayout is called after a view is
 * added, closed or rotated. The views share one height, fpanelheight, which the slider, the expand
 * button or the first view sets within minheight and maxheight. Once fstopping is set, guarded
 * skips its work.
 */
#include "video/viewing/videoliveholdfrme.h"

#include "video/viewing/videolivefrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/DnDfunc.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "shell/floatingfrm.h"
#include "shell/mainfrm.h"
#include "shell/mainformservices.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

aliveviewdropsource& liveviewdropsource()
{
    static aliveviewdropsource source;
    return source;
}

QToolButton* holdbutton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    row->addWidget(b);
    return b;
}

// The button's picture from the general symbols; without them it keeps its text.
void holdimage(QToolButton* b, int index)
{
    b->setProperty("imageindex", index);
    if (datasystem && datasystem->PngImage16x16 && index >= 0 && index < datasystem->PngImage16x16->count())
        b->setIcon(datasystem->PngImage16x16->icon(index));
}

} // namespace

// The holder's look at the application's keys and wheel. One filter on the
// application does it: a filter on every widget of the views would be asked
// about every event of each of them, their paints at every picture included.
class tholderkeys : public QObject
{
public:
    explicit tholderkeys(TVideoLiveHoldFrame* holder) : QObject(holder), fholder(holder) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return fholder->appevent(watched, event); }

private:
    TVideoLiveHoldFrame* fholder;
};

void registerliveviewdropsource(aliveviewdropsource source)
{
    liveviewdropsource() = std::move(source);
}

TVideoLiveHoldFrame::TVideoLiveHoldFrame(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TVideoLiveHoldFrame"));
    fcanfloat = true;
    resize(779, 502);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    panelholdbox = new tvideoscrollbox(Qt::Vertical, this);
    panelholdbox->setObjectName(QStringLiteral("panelholdbox"));
    panelholdbox->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    QPalette white = panelholdbox->palette();
    v->addWidget(panelholdbox, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(26);
    Panel1->setPalette(white);
    Panel1->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->setSpacing(2);
    mainmenubtn = holdbutton(Panel1, bar, "mainmenubtn", QStringLiteral("\u2261"), QString());
    assetinfoexpandbtn =
        holdbutton(Panel1, bar, "assetinfoexpandbtn", QStringLiteral("Info"), QStringLiteral("Collapse/Expand Asset Info"));
    mapdisplaybtn = holdbutton(Panel1, bar, "mapdisplaybtn", QStringLiteral("Map"), QStringLiteral("Hide/Display Map"));
    expandlimitsbtn =
        holdbutton(Panel1, bar, "expandlimitsbtn", QStringLiteral("\u2194"), QStringLiteral("Expand to Full View"));
    noofpanelsbar = new QSlider(Qt::Horizontal, Panel1);
    noofpanelsbar->setObjectName(QStringLiteral("noofpanelsbar"));
    noofpanelsbar->setFixedWidth(129);
    noofpanelsbar->setRange(0, 9);
    noofpanelsbar->setTickPosition(QSlider::NoTicks);
    bar->addWidget(noofpanelsbar);
    rotateassetbtn = holdbutton(Panel1, bar, "rotateassetbtn", QStringLiteral("\u21bb"), QStringLiteral("Rotate Assets"));
    holdimage(rotateassetbtn, 67);
    bar->addStretch(1);
    auto* floatbtn = holdbutton(Panel1, bar, "floatframebtn", QStringLiteral("\u2197"), QStringLiteral("Float"));
    floatbtn->hide();
    floatframebtn = floatbtn;
    holdimage(mainmenubtn, 24);
    holdimage(assetinfoexpandbtn, 69);
    holdimage(mapdisplaybtn, 11);
    holdimage(expandlimitsbtn, 14);
    holdimage(floatbtn, 10);
    v->addWidget(Panel1);

    MainMenu = new QMenu(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    QMenu* play = MainMenu->addMenu(QStringLiteral("Play"));
    connect(play->addAction(QStringLiteral("Start All")), &QAction::triggered, this, [this] { playallclick(true); });
    connect(play->addAction(QStringLiteral("Stop All")), &QAction::triggered, this, [this] { playallclick(false); });
    QMenu* stream = MainMenu->addMenu(QStringLiteral("Live Stream"));
    connect(stream->addAction(QStringLiteral("Start All")), &QAction::triggered, this, [this] { streamallclick(true); });
    connect(stream->addAction(QStringLiteral("Stop All")), &QAction::triggered, this, [this] { streamallclick(false); });
    connect(MainMenu->addAction(QStringLiteral("Close All")), &QAction::triggered, this, [this] { CloseAllmenuClick(); });

    scrolltimer = new QTimer(this);
    scrolltimer->setInterval(10000);
    resizetimer = new QTimer(this);
    resizetimer->setSingleShot(true);
    // Together with the restart in resizeEvent this fires once, 100 ms after the last of a row of
    // resizes.
    resizetimer->setInterval(100);
    connect(scrolltimer, &QTimer::timeout, this, [this] { scrolltimerTimer(); });
    connect(resizetimer, &QTimer::timeout, this, [this] { resizetimerTimer(); });
    connect(noofpanelsbar, &QSlider::valueChanged, this, [this] { noofpanelsbarChange(); });
    connect(mainmenubtn, &QToolButton::clicked, this, [this] {
        guarded("mainmenubtnClick",
                [this] { MainMenu->popup(mainmenubtn->mapToGlobal(QPoint(0, mainmenubtn->height() + 2))); });
    });
    connect(assetinfoexpandbtn, &QToolButton::clicked, this, [this] { assetinfoexpandbtnClick(); });
    connect(mapdisplaybtn, &QToolButton::clicked, this, [this] { mapdisplaybtnClick(); });
    connect(expandlimitsbtn, &QToolButton::clicked, this, [this] { expandlimitsbtnClick(); });
    connect(rotateassetbtn, &QToolButton::clicked, this, [this] { rotateassetbtnClick(); });
    connect(floatbtn, &QToolButton::clicked, this, [this] { floatframebtnClick(); });

    // Height per slider step, by whole-number division: 140 / 9 gives 15, so the last step adds
    // 135 to minheight. It has to come after setRange, which sets the 9.
    fheightchangefactor = 140 / noofpanelsbar->maximum();
    panelholdbox->viewport()->installEventFilter(this);
    fappfilter = new tholderkeys(this);
    qApp->installEventFilter(fappfilter);
    // The box is the holder's last child, so that a repaint of a picture in
    // it has no later siblings of the box to look through.
    panelholdbox->raise();
    for (QWidget* target : {panelholdbox->viewport(), Panel1})
        target->setAcceptDrops(true);
    // Up to here resizeEvent and noofpanelsbarChange turn back, so neither can use a half-built
    // holder.
    fcreatecomplete = true;
}

TVideoLiveHoldFrame::~TVideoLiveHoldFrame()
{
    // Comes first: if deleting the views below calls back into the holder, onclosepanel and
    // guarded do nothing.
    fstopping = true;
    // The filter is a child and would otherwise live on into the base class destructor, where
    // events could still reach appevent of a holder whose own part is gone.
    delete fappfilter;
    fappfilter = nullptr;
    scrolltimer->stop();
    resizetimer->stop();
    clearvideopanels();
    try {
        if (fonframeclose)
            fonframeclose(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

void TVideoLiveHoldFrame::fault(const QString& method, const std::exception* e) const
{
    logfaults(QStringLiteral("TVideoLiveHoldFrame.") + method + QStringLiteral(" : ") +
                  (e ? QString::fromUtf8(e->what()) : QString()),
              e);
}

// Skips the work once shutdown has begun, and logs a std::exception under the method's name
// instead of letting it run into Qt's event loop. A throw still ends the work at that point, so
// the steps after it do not happen.
template <class F>
void TVideoLiveHoldFrame::guarded(const char* method, F&& work)
{
    if (fstopping)
        return;
    try {
        work();
    } catch (const std::exception& e) {
        fault(QLatin1String(method), &e);
    }
}

bool TVideoLiveHoldFrame::ctrl() const
{
    return fctrldown ? fctrldown() : isCtrlDown();
}

// ---------------------------------------------------------------- views

Tvideoliveframe* TVideoLiveHoldFrame::findlivepanel(std::uint32_t assetid) const
{
    for (Tvideoliveframe* v : livepanellist)
        if (v->fassetid == assetid)
            return v;
    return nullptr;
}

void TVideoLiveHoldFrame::setslider(int height)
{
    // The slider follows the program's height without resizing the views again.
    const double steps = double(height - minheight) / fheightchangefactor;
    // Rounded up to a whole step: a height of minheight + 50 gives 50 / 15 = 3.33, so the slider
    // goes to 4, while the views keep their 50.
    const int position = int(std::ceil(steps));
    if (noofpanelsbar->value() != position) {
        // setValue runs noofpanelsbarChange before it returns, and the flag stops that from
        // setting the views to the slider's rounded height. It is cleared here as well because the
        // slider holds values to 0..9: if the held value is the present one, no signal comes, and
        // a flag left set would swallow the user's next move.
        fignoreresize = true;
        noofpanelsbar->setValue(position);
        fignoreresize = false;
    }
}

void TVideoLiveHoldFrame::firstheight()
{
    // Only the first view works out a height, a quarter of the box: 800 gives 200, before the
    // limits apply. Later views take what the slider or the expand button left.
    if (ffirstpanelloaded && fpanelheight >= minheight)
        return;
    fpanelheight = std::clamp(panelholdbox->height() / 4, minheight, maxheight);
    setslider(fpanelheight);
    ffirstpanelloaded = true;
}

void TVideoLiveHoldFrame::place(Tvideoliveframe* view)
{
    view->setObjectName(QStringLiteral("LVFPANEL") +
                        QStringLiteral("%1").arg(quintptr(view) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper());
    view->setParent(panelholdbox);
    view->setFixedHeight(fpanelheight);
    view->setfloating(false);
    // A view that has moved to another window can outlive the holder, and its close then finds a
    // null pointer here.
    QPointer<TVideoLiveHoldFrame> self(this);
    view->OnCloseEvent = [self](Tvideoliveframe* v) {
        if (self)
            self->onclosepanel(v);
    };
    view->fmousedownevent = fmousedownevent;
    view->gappanel->show();
    livepanellist.append(view);
    relayout();
    // Needed for an attached view: Qt hides a widget whose parent changes until show is called.
    view->show();
}

void TVideoLiveHoldFrame::relayout()
{
    // setitems takes the whole column each time, as plain widgets in the list's order, so callers
    // change livepanellist first.
    QList<QWidget*> order;
    for (Tvideoliveframe* v : livepanellist)
        order << v;
    panelholdbox->setitems(order);
}

// An asset that already has a view is left alone, so a repeated drop adds nothing. Asset and owner
// are set before fonnewview and before the info is loaded, and the box does not repaint until the
// view is complete.
void TVideoLiveHoldFrame::addliveviewpanel(std::uint32_t assetid, std::uint8_t ownertype, std::uint32_t ownerid)
{
    guarded("addliveviewpanel", [&] {
        if (findlivepanel(assetid))
            return;
        firstheight();
        panelholdbox->setUpdatesEnabled(false);
        auto* view = new Tvideoliveframe(panelholdbox);
        view->fautostart = true;
        view->fassetid = assetid;
        view->frequestownertype = ownertype;
        view->frequestownerid = ownerid;
        if (fonnewview)
            fonnewview(view);
        place(view);
        view->loadassetinfo();
        view->OnShow();
        panelholdbox->setUpdatesEnabled(true);
        panelholdbox->update();
    });
}

void TVideoLiveHoldFrame::attachliveviewpanel(Tvideoliveframe* view)
{
    guarded("attachliveviewpanel", [&] {
        if (!view || findlivepanel(view->fassetid))
            return;
        // Taken before place, since window() afterwards gives the holder's own window. A view that
        // is its own window, or already sits in the holder's, leaves no window to close.
        QPointer<QWidget> floating = view->window() != view ? view->window() : nullptr;
        if (floating == window())
            floating = nullptr;
        firstheight();
        panelholdbox->setUpdatesEnabled(false);
        place(view);
        panelholdbox->setUpdatesEnabled(true);
        panelholdbox->update();
        if (auto* form = dynamic_cast<Tfloatingform*>(floating.data())) {
            // The window no longer holds the view: closing it must not stop the view's videos.
            form->OnFormClosed = nullptr;
            form->close();
        }
    });
}

void TVideoLiveHoldFrame::onclosepanel(Tvideoliveframe* view)
{
    if (fstopping)
        return;
    try {
        // Removal doubles as the check: a second close of the same view, or one from a view that
        // is not in the list, stops here.
        if (!livepanellist.removeOne(view))
            return;
        relayout();
        view->Onclose();
        // The call can come from the view's own code, so deletion waits for the event loop; a view
        // that floats is left alive.
        if (!view->Floating())
            view->deleteLater();
    } catch (const std::exception& e) {
        fault(QStringLiteral("onclosepanel"), &e);
    }
}

void TVideoLiveHoldFrame::clearvideopanels()
{
    try {
        // The list is emptied before the first delete, so a call that comes back during it meets
        // no half-deleted view.
        const QList<Tvideoliveframe*> all = livepanellist;
        livepanellist.clear();
        for (Tvideoliveframe* v : all)
            delete v;
    } catch (const std::exception& e) {
        fault(QStringLiteral("clearvideopanels"), &e);
    }
}

void TVideoLiveHoldFrame::pausepanels(bool value)
{
    guarded("pausepanels", [&] {
        for (Tvideoliveframe* v : livepanellist)
            v->setpaused(value);
    });
}

void TVideoLiveHoldFrame::resetpanels()
{
    guarded("resetpanels", [&] {
        for (Tvideoliveframe* v : livepanellist)
            v->fmousedownevent = fmousedownevent;
    });
}

void TVideoLiveHoldFrame::OnOwnerClose()
{
    guarded("OnOwnerClose", [&] {
        for (Tvideoliveframe* v : livepanellist)
            v->Onclose();
    });
}

// ---------------------------------------------------------------- heights

void TVideoLiveHoldFrame::noofpanelsbarChange()
{
    if (fstopping || !fcreatecomplete)
        return;
    if (fignoreresize) {
        fignoreresize = false;
        return;
    }
    resizeallpanels();
}

bool TVideoLiveHoldFrame::dockclosing() const
{
    const adockpanel* p = dockpanelof(this);
    return p && p->fclosing;
}

void TVideoLiveHoldFrame::resizeallpanels()
{
    // The dock panel's close takes the views down; a slider change on the
    // way must not lay them out again.
    if (fstopping || !fcreatecomplete || dockclosing())
        return;
    int step = 0;
    try {
        // Step 4 gives 4 * 15 + minheight, 60 above the least height. Only the upper limit needs a
        // check, as the slider cannot go below 0.
        const int height = std::min(noofpanelsbar->value() * fheightchangefactor + minheight, maxheight);
        fpanelheight = height;
        step = 1;
        for (Tvideoliveframe* v : livepanellist)
            v->setFixedHeight(height);
        step = 2;
        panelholdbox->setFocus();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TVideoLiveHoldFrame.resizeallpanels [") + QString::number(step) +
                      QStringLiteral("] : ") + QString::fromUtf8(e.what()),
                  &e);
    }
}

// Picks a height from the width each item can have. A plain click goes by the view with the most
// items, Ctrl by the one with the fewest, which leaves more width per item and so gives taller
// views. Caption width and gap come from the first view and stand for all.
void TVideoLiveHoldFrame::expandlimitsbtnClick()
{
    guarded("expandlimitsbtnClick", [this] {
        if (livepanellist.isEmpty())
            return;
        const bool c = ctrl();
        Tvideoliveframe* first = livepanellist.first();
        const int caption = first->captionpanel->width();
        const int gap = first->VideoFrameGap();
        int info = -1;
        int count = -1;
        for (Tvideoliveframe* v : livepanellist) {
            if (info < 0 && v->assetinfoshown())
                info = v->assetinfopanel->width();
            const int n = v->itemcount();
            if (count < 0 || (c ? n < count : n > count))
                count = n;
        }
        // Prevents a division by zero when the views have no items; with Ctrl one such view is
        // enough to stop here.
        if (count <= 0)
            return;
        const int available = panelholdbox->width() - caption - std::max(info, 0) - (ffloatingform ? 2 : 0);
        const int itemwidth = available / count;
        const double h = itemwidth / 1.5;
        // Width to height is 1.5 to 1: 930 free for 3 items gives 310 each and 206.67 high, which
        // becomes 206 with Ctrl and 207 without, before the gap and the limits.
        const int height = std::clamp((c ? int(h) : int(std::nearbyint(h))) + gap, minheight, maxheight);
        fpanelheight = height;
        for (Tvideoliveframe* v : livepanellist)
            v->setFixedHeight(height);
        setslider(height);
    });
}

// ---------------------------------------------------------------- all views

void TVideoLiveHoldFrame::assetinfoexpandbtnClick()
{
    guarded("assetinfoexpandbtnClick", [this] {
        // A plain click collapses, Ctrl expands. The view's own handler toggles, so it is called
        // just for the views in the other state, and all end up alike.
        const bool expand = ctrl();
        for (Tvideoliveframe* v : livepanellist)
            if (v->assetinfoshown() != expand)
                v->assetinfoexpandbtnClick();
    });
}

void TVideoLiveHoldFrame::mapdisplaybtnClick()
{
    guarded("mapdisplaybtnClick", [this] {
        // A plain click hides, Ctrl shows. Each view clicked here also saves the LiveVideoMap
        // option for the whole program, so the last one to save decides what is stored.
        const bool show = ctrl();
        for (Tvideoliveframe* v : livepanellist)
            if (v->mapshown() != show)
                v->mapdisplaybtnClick();
    });
}

void TVideoLiveHoldFrame::playallclick(bool start)
{
    guarded("playallclick", [&] {
        for (Tvideoliveframe* v : livepanellist)
            v->triggerallthevideos(start);
    });
}

void TVideoLiveHoldFrame::streamallclick(bool start)
{
    guarded("streamallclick", [&] {
        for (Tvideoliveframe* v : livepanellist)
            v->streamallthevideos(start);
    });
}

void TVideoLiveHoldFrame::CloseAllmenuClick()
{
    guarded("CloseAllmenuClick", [this] {
        for (Tvideoliveframe* v : livepanellist)
            v->closebtnClick();
    });
}

// ---------------------------------------------------------------- rotation

bool TVideoLiveHoldFrame::rotating() const
{
    // The button's tag is the record of the state; before the first click it is unset and reads as
    // 0, not rotating.
    return rotateassetbtn->property("tag").toInt() == 1;
}

// Turns a running rotation off; turns it on only when the views are taller than the box shows,
// otherwise the click does nothing. The first move comes after one full timer interval, 10
// seconds.
void TVideoLiveHoldFrame::rotateassetbtnClick()
{
    guarded("rotateassetbtnClick", [this] {
        if (rotating()) {
            holdimage(rotateassetbtn, 67);
            rotateassetbtn->setAutoRaise(true);
            scrolltimer->stop();
            rotateassetbtn->setProperty("tag", 0);
        } else if (panelholdbox->contentextent() > panelholdbox->viewport()->height()) {
            holdimage(rotateassetbtn, 68);
            rotateassetbtn->setAutoRaise(false);
            scrolltimer->start();
            rotateassetbtn->setProperty("tag", 1);
        }
    });
}

void TVideoLiveHoldFrame::scrolltimerTimer()
{
    guarded("scrolltimerTimer", [this] {
        if (livepanellist.size() < 2)
            return;
        // The top view goes to the bottom: the order 1, 2, 3 becomes 2, 3, 1.
        livepanellist.append(livepanellist.takeFirst());
        relayout();
    });
}

void TVideoLiveHoldFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (fstopping || !fcreatecomplete)
        return;
    resizetimer->stop();
    resizetimer->start();
    if (livepanellist.isEmpty())
        noofpanelsbarChange();
}

void TVideoLiveHoldFrame::resizetimerTimer()
{
    guarded("resizetimerTimer", [this] {
        // A box that has grown until all views fit needs no rotation. rotating() is true at this
        // point, so the toggle can only switch it off.
        if (rotating() && panelholdbox->contentextent() <= panelholdbox->viewport()->height())
            rotateassetbtnClick();
    });
}

void TVideoLiveHoldFrame::floatframebtnClick()
{
    guarded("floatframebtnClick", [this] {
        // The views are paused while the holder moves to its new window. If the main form services
        // are not a Tmainform, nothing moves and the views simply go on.
        pausepanels(true);
        if (auto* window = dynamic_cast<Tmainform*>(mainformservices()))
            window->floatliveholdpanel(this);
        pausepanels(false);
    });
}

// ---------------------------------------------------------------- focus

void TVideoLiveHoldFrame::focusexit()
{
    guarded("focusexit", [this] {
        QScrollBar* bar = panelholdbox->verticalScrollBar();
        // -1 records that there was nothing to scroll, so focusenter leaves the bar alone.
        fsbposition = bar->maximum() > 0 ? bar->value() : -1;
    });
}

void TVideoLiveHoldFrame::focusenter()
{
    guarded("focusenter", [this] {
        QScrollBar* bar = panelholdbox->verticalScrollBar();
        if (bar->maximum() > 0 && fsbposition >= 0 && bar->value() != fsbposition)
            bar->setValue(fsbposition);
    });
}

// ---------------------------------------------------------------- drops, keys and the wheel

void TVideoLiveHoldFrame::executeDrop(QObject* source)
{
    guarded("executeDrop", [&] {
        const aliveviewdropsource& s = liveviewdropsource();
        if (!source || !s.selection)
            return;
        const QString text = s.selection(source);
        if (text.isEmpty())
            return;
        QStringList elements;
        expandxml(text, elements);
        for (const QString& element : elements) {
            bool ok = false;
            // Tag 1 is the asset, 2 the owner type, 3 the owner's id. Owner values that are not
            // numbers become 0, while an asset that is not a number, or is 0 or less, skips the
            // element.
            const qint64 asset = getxmltag(element, 1).toLongLong(&ok);
            // An element that is not a number is no asset.
            if (ok && asset > 0)
                addliveviewpanel(std::uint32_t(asset), std::uint8_t(getxmltag(element, 2).toLongLong()),
                                 std::uint32_t(getxmltag(element, 3).toLongLong()));
        }
        if (s.clearselection)
            s.clearselection(source);
    });
}

bool TVideoLiveHoldFrame::holderactive() const
{
    QWidget* active = factivewindow ? factivewindow() : QApplication::activeWindow();
    return active && active == window();
}

bool TVideoLiveHoldFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (fstopping)
        return QWidget::eventFilter(watched, event);
    // Decides if a drag is taken: not when its data comes from no tree, no source is registered or
    // the selection is empty, the cases in which executeDrop would add nothing.
    const auto accepts = [this](const QMimeData* data, bool) {
        const aliveviewdropsource& s = liveviewdropsource();
        QObject* tree = GetTreeFromDataObject(data);
        return tree && s.selection && !s.selection(tree).isEmpty();
    };
    if ((watched == panelholdbox->viewport() || watched == Panel1) &&
        handletreedrop(event, this, accepts, [this](QObject* tree) { executeDrop(tree); }))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool TVideoLiveHoldFrame::appevent(QObject* watched, QEvent* event)
{
    // Seen for every event of the application before its receiver and the
    // receiver's own filters: only a key or the wheel on a widget of the box
    // is looked at further.
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::Wheel) || fstopping || !watched->isWidgetType())
        return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver != panelholdbox && !panelholdbox->isAncestorOf(receiver))
        return false;
    if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // True swallows these keys for the box and everything in it, so they neither scroll it nor
        // reach a view.
        return key == Qt::Key_Escape || key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_Up ||
               key == Qt::Key_Down;
    }
    auto* w = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = panelholdbox->verticalScrollBar();
    const bool ctrlheld = fctrldown ? fctrldown() : bool(w->modifiers() & Qt::ControlModifier);
    // Ctrl with the wheel scrolls the box only when there is something to scroll, the holder's
    // window is active and the pointer is over the box; otherwise the event goes on to its
    // receiver.
    if (bar->maximum() > 0 && ctrlheld && holderactive() &&
        QRect(panelholdbox->mapToGlobal(QPoint(0, 0)), panelholdbox->size()).contains(w->globalPosition().toPoint())) {
        // Wheel up lowers the value, so 100 becomes 85; wheel down makes it 115. The bar holds the
        // result within its range, and the event goes no further even when the end is reached.
        bar->setValue(bar->value() + (w->angleDelta().y() > 0 ? -15 : 15));
        return true;
    }
    return false;
}
