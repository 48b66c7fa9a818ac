/*
 * Turns Qt events of the program's own windows into numbered window events and typed callbacks. An
 * active component registers itself in a shared list and installs itself as an application event
 * filter; eventFilter picks out moves, activations, message boxes and focus changes and passes
 * them to raise. There the process, thread and code range filters apply, and WinEventHookProc
 * finds the component whose hook number matches. Its HookProc offers the event to OnWinEvent first
 * and then calls the matching typed method. Moves pass through windowmoved, whose timers in
 * FMoving mark where a series of moves starts and ends.
 */
#include "foundation/WinEvent.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <unistd.h>
#include <vector>

namespace {

// The active components; touched only on the thread that activates them.
std::vector<TCustomWinEvent*>& WEList()
{
    static std::vector<TCustomWinEvent*> list;
    return list;
}

// The counter is raised before it is returned, so the first hook is 1 and 0 stays free to mean
// inactive in HookHandle.
std::uintptr_t nexthookid()
{
    static std::uintptr_t last = 0;
    return ++last;
}

std::uint32_t currentthreadid()
{
    return static_cast<std::uint32_t>(gettid());
}

// Milliseconds of the steady clock cut to 32 bits: the value wraps to 0 after about 49.7 days, so
// two times can be compared by unsigned subtraction but not by size.
std::uint32_t eventtime()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// An empty handler is skipped. Arguments are forwarded by reference, which is how the Enable flag
// that HookProc passes as its last argument can be cleared by the handler.
template <typename F, typename... A>
void fire(const F& f, A&&... args)
{
    if (!f)
        return;
    try {
        f(std::forward<A>(args)...);
    } catch (...) {
        // A handler's failure must not break the event delivery of the window.
    }
}

// A button without a bit of its own gives 0, so OR-ing the result into a set leaves the set
// unchanged.
TCustomWinEvent::TMsgDlgButtons buttonof(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Ok: return TCustomWinEvent::mbOK;
    case QMessageBox::Cancel: return TCustomWinEvent::mbCancel;
    case QMessageBox::Abort: return TCustomWinEvent::mbAbort;
    case QMessageBox::Retry: return TCustomWinEvent::mbRetry;
    case QMessageBox::Ignore: return TCustomWinEvent::mbIgnore;
    case QMessageBox::Yes: return TCustomWinEvent::mbYes;
    case QMessageBox::No: return TCustomWinEvent::mbNo;
    case QMessageBox::Help: return TCustomWinEvent::mbHelp;
    default: return 0;
    }
}

TSystemAlert alertof(const QMessageBox* box)
{
    switch (box->icon()) {
    case QMessageBox::Information: return saInformation;
    case QMessageBox::Warning: return saWarning;
    case QMessageBox::Critical: return saError;
    case QMessageBox::Question: return saQuestion;
    default: return saUnknown;
    }
}

} // namespace

void WinEventHookProc(std::uintptr_t hook, std::uint32_t event, QWidget* window, std::int32_t idObject,
                      std::int32_t idChild, std::uint32_t idEventThread, std::uint32_t dwmsEventTime)
{
    // A copy: a handler may deactivate a component.
    const std::vector<TCustomWinEvent*> list = WEList();
    for (TCustomWinEvent* component : list) {
        // The live list is read again for each component, because a handler called earlier in this
        // loop may have deactivated or destroyed a later one. Membership has to be tested before
        // HookHandle is called, as the copied pointer may no longer point to an object.
        const auto& current = WEList();
        if (std::find(current.begin(), current.end(), component) == current.end())
            continue;
        // A component that was switched off and on again during the loop has a new hook number and
        // does not get the event raised for its old one.
        if (component->HookHandle() == hook)
            component->HookProc(event, window, idObject, idChild, idEventThread, dwmsEventTime);
    }
}

TCustomWinEvent::TCustomWinEvent(QObject* AOwner)
    : QObject(AOwner)
{
}

// Deactivating here takes the pointer out of the shared list and deletes the settle timers while
// the members are still alive.
TCustomWinEvent::~TCustomWinEvent()
{
    SetActive(false);
}

// Setting the present state again does nothing, so a component cannot enter the list twice.
// FActive changes before install or uninstall runs.
void TCustomWinEvent::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    FActive = Value;
    if (Value)
        install();
    else
        uninstall();
}

void TCustomWinEvent::install()
{
    FHID = nexthookid();
    // Kept for the FSkipOwnThread test in raise, which compares it with the thread on which an
    // event arises.
    FInstallThread = currentthreadid();
    WEList().push_back(this);
    if (qApp)
        qApp->installEventFilter(this);
}

void TCustomWinEvent::uninstall()
{
    auto& list = WEList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (qApp)
        qApp->removeEventFilter(this);
    // A window still in the middle of a move gets no evMoveSizeEnd after this, since its timer
    // goes with the entry.
    for (auto& [key, entry] : FMoving)
        delete entry.second;
    FMoving.clear();
    FHID = 0;
}

// Changes a filter field by switching the hook off and on around it. On an active component a real
// change therefore gives a new hook number, for example 1 becoming 2, and forgets moves in
// progress. On an inactive one both SetActive calls do nothing and just the field changes.
template <typename T>
void TCustomWinEvent::setandreinstall(T& field, T Value)
{
    if (field == Value)
        return;
    const bool wasactive = FActive;
    SetActive(false);
    field = Value;
    SetActive(wasactive);
}

void TCustomWinEvent::SetProcess(std::uint32_t Value) { setandreinstall(FProcess, Value); }
void TCustomWinEvent::SetThread(std::uint32_t Value) { setandreinstall(FThread, Value); }
void TCustomWinEvent::SetEventMin(std::uint32_t Value) { setandreinstall(FEventMin, Value); }
void TCustomWinEvent::SetEventMax(std::uint32_t Value) { setandreinstall(FEventMax, Value); }
void TCustomWinEvent::SetSkipOwnProcess(bool Value) { setandreinstall(FSkipOwnProcess, Value); }
void TCustomWinEvent::SetSkipOwnThread(bool Value) { setandreinstall(FSkipOwnThread, Value); }

void TCustomWinEvent::raise(std::uint32_t event, QWidget* window, std::int32_t idObject, std::int32_t idChild)
{
    // Both ends of the range are included. With the defaults 1 and 2147483647,
    // evObjectLocationChange (0x800B, or 32779) passes.
    if (!FActive || event < FEventMin || event > FEventMax)
        return;
    // Every watched window belongs to this process and lives on the thread of
    // the event loop, which is the thread that installed the hook.
    const auto pid = static_cast<std::uint32_t>(getpid());
    const std::uint32_t tid = currentthreadid();
    // A process or thread of 0 means no restriction.
    if (FProcess != 0 && FProcess != pid)
        return;
    if (FThread != 0 && FThread != tid)
        return;
    // As the watched windows all belong to this process, setting this flag silences every event
    // raised here.
    if (FSkipOwnProcess)
        return;
    if (FSkipOwnThread && tid == FInstallThread)
        return;
    WinEventHookProc(FHID, event, window, idObject, idChild, tid, eventtime());
}

// The first move of a window raises evMoveSizeStart and a location change; later ones raise the
// location change and restart the timer. With a delay of 200 ms and moves at 0, 50 and 120 ms,
// there is one start at 0, three location changes, and one end at about 320 ms.
void TCustomWinEvent::windowmoved(QWidget* window)
{
    auto it = FMoving.find(window);
    // The map is keyed by address. An entry whose QPointer has gone null belonged to a destroyed
    // window whose address is now used by a new one, so it is dropped and the move counts as a new
    // start.
    if (it == FMoving.end() || !it->second.first) {
        if (it != FMoving.end()) {
            delete it->second.second;
            FMoving.erase(it);
        }
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        QPointer<QWidget> guard(window);
        connect(timer, &QTimer::timeout, this, [this, window, guard] {
            auto found = FMoving.find(window);
            if (found == FMoving.end())
                return;
            // The entry is removed before the end is raised. A handler may then deactivate the
            // component, and uninstall will not find and delete the timer whose signal is still
            // running; deleteLater leaves that to the event loop.
            found->second.second->deleteLater();
            FMoving.erase(found);
            // A window destroyed before it settled has a null guard and gets no end event.
            if (guard)
                raise(evMoveSizeEnd, guard.data(), objWindow, 0);
        });
        // Stored before the start is raised, so that a handler which moves the window again finds
        // the entry and causes no second start.
        FMoving.emplace(window, std::make_pair(guard, timer));
        raise(evMoveSizeStart, window, objWindow, 0);
        // A handler may have deactivated the hook.
        it = FMoving.find(window);
        if (!FActive || it == FMoving.end())
            return;
    }
    // Starting a running QTimer restarts its full delay, which puts off the end while moves keep
    // coming.
    it->second.second->start(FMoveSizeEndDelay);
    raise(evObjectLocationChange, window, objWindow, 0);
}

namespace {

// The filter sees every object of the program, the web engine's own among
// them, whose classes are built without run-time type information: the
// undefined-behaviour checker cannot tell their type and would stop the
// program on this call, the only one made on an object not known to be a widget.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
bool iswidget(const QObject* object)
{
    return object->isWidgetType();
}

} // namespace

// Returns false on each path, so the watched object still receives its event. Exceptions are
// stopped here because they must not pass through Qt's event dispatch.
bool TCustomWinEvent::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (!FActive || !iswidget(watched))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Moves before a window is first shown are its set-up, not a move.
            if (widget->isWindow() && widget->isVisible())
                windowmoved(widget);
            break;
        case QEvent::WindowActivate:
            if (widget->isWindow())
                raise(evForeground, widget, objWindow, 0);
            break;
        case QEvent::Show:
            // The kind of alert travels in the child id, and SystemAlert casts it back to
            // TSystemAlert.
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isWindow())
                raise(evSystemAlert, box, objAlert, alertof(box));
            break;
        case QEvent::FocusIn:
            // Unlike the cases above, this one has no isWindow test: a focus change is reported
            // for child widgets too.
            raise(evObjectFocus, widget, objClient, 0);
            break;
        default:
            break;
        }
    } catch (...) {
    }
    return false;
}

// OnWinEvent sees the raw event first, and clearing Enable there stops the typed event. The typed
// methods are virtual, so a subclass can step in before the handler is called.
void TCustomWinEvent::HookProc(std::uint32_t Event, QWidget* Window, std::int32_t ObjectID, std::int32_t ChildID,
                               std::uint32_t ThreadID, std::uint32_t EventTime)
{
    bool Enable = true;
    fire(OnWinEvent, this, Event, Window, ObjectID, ChildID, ThreadID, EventTime, Enable);
    if (!Enable)
        return;
    switch (Event) {
    case evSystemAlert: SystemAlert(Window, ChildID, EventTime); break;
    case evForeground: ForegroundWindow(Window, EventTime); break;
    case evMenuStart: MenuStart(Window, ObjectID, EventTime); break;
    case evMenuEnd: MenuEnd(Window, ObjectID, EventTime); break;
    case evMenuPopupStart: MenuPopupStart(Window, EventTime); break;
    case evMenuPopupEnd: MenuPopupEnd(Window, EventTime); break;
    case evCaptureStart: CaptureStart(Window, EventTime); break;
    case evCaptureEnd: CaptureEnd(Window, EventTime); break;
    case evMoveSizeStart: MoveSizeStart(Window, EventTime); break;
    case evMoveSizeEnd: MoveSizeEnd(Window, EventTime); break;
    case evContextHelpStart: ContextHelpStart(Window, EventTime); break;
    case evContextHelpEnd: ContextHelpEnd(Window, EventTime); break;
    case evScrollingStart: ScrollingStart(Window, ObjectID, EventTime); break;
    case evScrollingEnd: ScrollingEnd(Window, ObjectID, EventTime); break;
    case evSwitchStart: SwitchStart(Window, EventTime); break;
    case evSwitchEnd: SwitchEnd(Window, EventTime); break;
    case evMinimizeStart: MinimizeStart(Window, EventTime); break;
    case evMinimizeEnd: MinimizeEnd(Window, EventTime); break;
    default:
        // The range ends at 0x800C and the value change is 0x800E, so evObjectDescriptionChange
        // (0x800D) reaches OnWinEvent but has no typed event.
        if ((Event >= evObjectCreate && Event <= evObjectNameChange) || Event == evObjectValueChange)
            ObjectEvent(Event, Window, ObjectID, ChildID, EventTime);
        break;
    }
}

void TCustomWinEvent::SystemAlert(QWidget* Window, std::int32_t ChildID, std::uint32_t)
{
    if (!OnSystemAlert || !Window)
        return;
    TMsgDlgButtons buttons = 0;
    QString messagetext;
    // Only direct children are searched. The first label with a non-empty text gives the message,
    // which passes over a label that shows just an icon, and the buttons of each button box are
    // gathered into one set.
    for (QObject* child : Window->children()) {
        if (auto* box = qobject_cast<QDialogButtonBox*>(child)) {
            for (QAbstractButton* b : box->buttons())
                buttons |= buttonof(static_cast<QMessageBox::StandardButton>(box->standardButton(b)));
        } else if (auto* label = qobject_cast<QLabel*>(child); label && messagetext.isEmpty()) {
            if (!label->text().isEmpty())
                messagetext = label->text();
        }
    }
    fire(OnSystemAlert, this, static_cast<TSystemAlert>(ChildID), Window, Window->windowTitle(), messagetext,
         buttons);
}

void TCustomWinEvent::ForegroundWindow(QWidget* Window, std::uint32_t) { fire(OnForegroundWindow, this, Window); }

// An id of 0 is a context menu; ids not listed here give mtUnknown.
static TMenuType menutypeof(std::int32_t ObjectID)
{
    switch (ObjectID) {
    case 0: return mtContext;
    case TCustomWinEvent::objSysMenu: return mtSystem;
    case TCustomWinEvent::objMenu: return mtWindow;
    default: return mtUnknown;
    }
}

void TCustomWinEvent::MenuStart(QWidget* Window, std::int32_t ObjectID, std::uint32_t)
{
    fire(OnMenuStart, this, Window, menutypeof(ObjectID));
}
void TCustomWinEvent::MenuEnd(QWidget* Window, std::int32_t ObjectID, std::uint32_t)
{
    fire(OnMenuEnd, this, Window, menutypeof(ObjectID));
}
void TCustomWinEvent::MenuPopupStart(QWidget* Window, std::uint32_t) { fire(OnMenuPopupStart, this, Window); }
void TCustomWinEvent::MenuPopupEnd(QWidget* Window, std::uint32_t) { fire(OnMenuPopupEnd, this, Window); }
void TCustomWinEvent::CaptureStart(QWidget* Window, std::uint32_t) { fire(OnCaptureStart, this, Window); }
void TCustomWinEvent::CaptureEnd(QWidget* Window, std::uint32_t) { fire(OnCaptureEnd, this, Window); }
void TCustomWinEvent::MoveSizeStart(QWidget* Window, std::uint32_t) { fire(OnMoveSizeStart, this, Window); }
void TCustomWinEvent::MoveSizeEnd(QWidget* Window, std::uint32_t) { fire(OnMoveSizeEnd, this, Window); }
void TCustomWinEvent::ContextHelpStart(QWidget* Window, std::uint32_t) { fire(OnContextHelpStart, this, Window); }
void TCustomWinEvent::ContextHelpEnd(QWidget* Window, std::uint32_t) { fire(OnContextHelpEnd, this, Window); }
void TCustomWinEvent::ScrollingStart(QWidget* Window, std::int32_t ObjectID, std::uint32_t)
{
    // Any id other than objVScroll is reported as horizontal.
    fire(OnScrollingStart, this, Window, ObjectID == objVScroll ? stVertical : stHorizontal);
}
void TCustomWinEvent::ScrollingEnd(QWidget* Window, std::int32_t ObjectID, std::uint32_t)
{
    fire(OnScrollingEnd, this, Window, ObjectID == objVScroll ? stVertical : stHorizontal);
}
void TCustomWinEvent::SwitchStart(QWidget* Window, std::uint32_t) { fire(OnSwitchStart, this, Window); }
void TCustomWinEvent::SwitchEnd(QWidget* Window, std::uint32_t) { fire(OnSwitchEnd, this, Window); }
void TCustomWinEvent::MinimizeStart(QWidget* Window, std::uint32_t) { fire(OnMinimizeStart, this, Window); }
void TCustomWinEvent::MinimizeEnd(QWidget* Window, std::uint32_t) { fire(OnMinimizeEnd, this, Window); }

// The handler is found by subtracting 0x8000 from the code: 0x8005 gives index 5, OnObjectFocus.
// The order of the table is therefore fixed by the codes. The value change is tested first because
// it lies outside the table.
void TCustomWinEvent::ObjectEvent(std::uint32_t Event, QWidget* Window, std::int32_t ObjectID,
                                  std::int32_t ChildID, std::uint32_t)
{
    // In code order 0x8000 .. 0x800C, then the value change.
    const TObjectEvent* handlers[] = {
        &OnObjectCreate, &OnObjectDestroy, &OnObjectShow, &OnObjectHide, &OnObjectReorder,
        &OnObjectFocus, &OnObjectSelection, &OnObjectSelectionAdd, &OnObjectSelectionRemove,
        &OnObjectSelectionWithin, &OnObjectStateChange, &OnObjectLocationChange, &OnObjectNameChange};
    const TObjectEvent* handler = nullptr;
    if (Event == evObjectValueChange)
        handler = &OnObjectValueChange;
    else if (Event >= evObjectCreate && Event <= evObjectNameChange)
        handler = handlers[Event - evObjectCreate];
    if (handler)
        fire(*handler, this, Window, ObjectID, ChildID);
}
