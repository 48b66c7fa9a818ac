#pragma once
// Window-event hook: turns window events into typed events of a component.
//
// Linux has no system-wide window-event hook, so an active component watches
// the program's own windows through an application event filter and reports
// what they do as the same event codes: a top-level window's moves and resizes
// (location change, the start of a move or resize and its end once the window
// has settled), its activation (foreground) and every focus change. A message
// box of the program's own is reported as a system alert; alerts of other
// programs cannot be seen. Every code that reaches HookProc is dispatched to
// its typed event, whatever produced it.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;
class QWidget;

enum TSystemAlert { saUnknown = 0, saInformation = 1, saWarning = 2, saError = 3, saQuestion = 4, saCritical = 5, saSystem = 6 };
enum TMenuType { mtUnknown = 0, mtSystem = 1, mtWindow = 2, mtContext = 3 };
enum TScrollingType { stVertical = 0, stHorizontal = 1 };

class TCustomWinEvent;

// The hook procedure: hands an event of hook `hook` to every active component
// that owns that hook.
void WinEventHookProc(std::uintptr_t hook, std::uint32_t event, QWidget* window, std::int32_t idObject,
                      std::int32_t idChild, std::uint32_t idEventThread, std::uint32_t dwmsEventTime);

class TCustomWinEvent : public QObject
{
    Q_OBJECT
public:
    // Event codes.
    static constexpr std::uint32_t evSound = 0x0001;
    static constexpr std::uint32_t evSystemAlert = 0x0002;
    static constexpr std::uint32_t evForeground = 0x0003;
    static constexpr std::uint32_t evMenuStart = 0x0004;
    static constexpr std::uint32_t evMenuEnd = 0x0005;
    static constexpr std::uint32_t evMenuPopupStart = 0x0006;
    static constexpr std::uint32_t evMenuPopupEnd = 0x0007;
    static constexpr std::uint32_t evCaptureStart = 0x0008;
    static constexpr std::uint32_t evCaptureEnd = 0x0009;
    static constexpr std::uint32_t evMoveSizeStart = 0x000A;
    static constexpr std::uint32_t evMoveSizeEnd = 0x000B;
    static constexpr std::uint32_t evContextHelpStart = 0x000C;
    static constexpr std::uint32_t evContextHelpEnd = 0x000D;
    static constexpr std::uint32_t evScrollingStart = 0x0012;
    static constexpr std::uint32_t evScrollingEnd = 0x0013;
    static constexpr std::uint32_t evSwitchStart = 0x0014;
    static constexpr std::uint32_t evSwitchEnd = 0x0015;
    static constexpr std::uint32_t evMinimizeStart = 0x0016;
    static constexpr std::uint32_t evMinimizeEnd = 0x0017;
    static constexpr std::uint32_t evObjectCreate = 0x8000;
    static constexpr std::uint32_t evObjectFocus = 0x8005;
    static constexpr std::uint32_t evObjectLocationChange = 0x800B;
    static constexpr std::uint32_t evObjectNameChange = 0x800C;
    static constexpr std::uint32_t evObjectDescriptionChange = 0x800D;
    static constexpr std::uint32_t evObjectValueChange = 0x800E;
    // Object ids.
    static constexpr std::int32_t objWindow = 0;
    static constexpr std::int32_t objSysMenu = -1;
    static constexpr std::int32_t objMenu = -3;
    static constexpr std::int32_t objClient = -4;
    static constexpr std::int32_t objVScroll = -5;
    static constexpr std::int32_t objAlert = -10;

    // The dialog buttons of a system alert, as a set of bits.
    enum TMsgDlgBtn : std::uint16_t {
        mbOK = 0x01, mbCancel = 0x02, mbAbort = 0x04, mbRetry = 0x08,
        mbIgnore = 0x10, mbYes = 0x20, mbNo = 0x40, mbHelp = 0x80
    };
    using TMsgDlgButtons = std::uint16_t;

    using TWinEventHookEvent = std::function<void(TCustomWinEvent* Sender, std::uint32_t Event, QWidget* Window,
                                                  std::int32_t ObjectID, std::int32_t ChildID, std::uint32_t ThreadID,
                                                  std::uint32_t EventTime, bool& Enable)>;
    using TSystemAlertEvent = std::function<void(TCustomWinEvent* Sender, TSystemAlert Alert, QWidget* MBHandle,
                                                 const QString& BoxCaption, const QString& MessageText,
                                                 TMsgDlgButtons Buttons)>;
    using TWindowEvent = std::function<void(TCustomWinEvent* Sender, QWidget* WindowHandle)>;
    using TMenuEvent = std::function<void(TCustomWinEvent* Sender, QWidget* WindowHandle, TMenuType MenuType)>;
    using TMenuPopupEvent = std::function<void(TCustomWinEvent* Sender, QWidget* MenuHandle)>;
    using TScrollingEvent = std::function<void(TCustomWinEvent* Sender, QWidget* WindowHandle, TScrollingType ScrollingType)>;
    using TObjectEvent = std::function<void(TCustomWinEvent* Sender, QWidget* ObjectHandle, std::int32_t ObjectID,
                                            std::int32_t ChildID)>;

    explicit TCustomWinEvent(QObject* AOwner = nullptr);
    ~TCustomWinEvent() override;

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    std::uint32_t Process() const { return FProcess; }
    void SetProcess(std::uint32_t Value);
    std::uint32_t Thread() const { return FThread; }
    void SetThread(std::uint32_t Value);
    std::uint32_t EventMin() const { return FEventMin; }
    void SetEventMin(std::uint32_t Value);
    std::uint32_t EventMax() const { return FEventMax; }
    void SetEventMax(std::uint32_t Value);
    bool SkipOwnProcess() const { return FSkipOwnProcess; }
    void SetSkipOwnProcess(bool Value);
    bool SkipOwnThread() const { return FSkipOwnThread; }
    void SetSkipOwnThread(bool Value);
    // The installed hook (0 while inactive); every activation makes a new one.
    std::uintptr_t HookHandle() const { return FHID; }
    // How long a window must rest after a move or resize before its end is
    // reported.
    int MoveSizeEndDelay() const { return FMoveSizeEndDelay; }
    void SetMoveSizeEndDelay(int milliseconds) { FMoveSizeEndDelay = milliseconds; }

    // Turns one event of the hook into its typed event.
    virtual void HookProc(std::uint32_t Event, QWidget* Window, std::int32_t ObjectID, std::int32_t ChildID,
                          std::uint32_t ThreadID, std::uint32_t EventTime);

    TWinEventHookEvent OnWinEvent;
    TSystemAlertEvent OnSystemAlert;
    TWindowEvent OnForegroundWindow;
    TMenuEvent OnMenuStart, OnMenuEnd;
    TMenuPopupEvent OnMenuPopupStart, OnMenuPopupEnd;
    TWindowEvent OnCaptureStart, OnCaptureEnd;
    TWindowEvent OnMoveSizeStart, OnMoveSizeEnd;
    TWindowEvent OnContextHelpStart, OnContextHelpEnd;
    TScrollingEvent OnScrollingStart, OnScrollingEnd;
    TWindowEvent OnSwitchStart, OnSwitchEnd;
    TWindowEvent OnMinimizeStart, OnMinimizeEnd;
    TObjectEvent OnObjectCreate, OnObjectDestroy, OnObjectShow, OnObjectHide, OnObjectReorder, OnObjectFocus,
        OnObjectSelection, OnObjectSelectionAdd, OnObjectSelectionRemove, OnObjectSelectionWithin,
        OnObjectStateChange, OnObjectLocationChange, OnObjectNameChange, OnObjectValueChange;

protected:
    virtual void SystemAlert(QWidget* Window, std::int32_t ChildID, std::uint32_t EventTime);
    virtual void ForegroundWindow(QWidget* Window, std::uint32_t EventTime);
    virtual void MenuStart(QWidget* Window, std::int32_t ObjectID, std::uint32_t EventTime);
    virtual void MenuEnd(QWidget* Window, std::int32_t ObjectID, std::uint32_t EventTime);
    virtual void MenuPopupStart(QWidget* Window, std::uint32_t EventTime);
    virtual void MenuPopupEnd(QWidget* Window, std::uint32_t EventTime);
    virtual void CaptureStart(QWidget* Window, std::uint32_t EventTime);
    virtual void CaptureEnd(QWidget* Window, std::uint32_t EventTime);
    virtual void MoveSizeStart(QWidget* Window, std::uint32_t EventTime);
    virtual void MoveSizeEnd(QWidget* Window, std::uint32_t EventTime);
    virtual void ContextHelpStart(QWidget* Window, std::uint32_t EventTime);
    virtual void ContextHelpEnd(QWidget* Window, std::uint32_t EventTime);
    virtual void ScrollingStart(QWidget* Window, std::int32_t ObjectID, std::uint32_t EventTime);
    virtual void ScrollingEnd(QWidget* Window, std::int32_t ObjectID, std::uint32_t EventTime);
    virtual void SwitchStart(QWidget* Window, std::uint32_t EventTime);
    virtual void SwitchEnd(QWidget* Window, std::uint32_t EventTime);
    virtual void MinimizeStart(QWidget* Window, std::uint32_t EventTime);
    virtual void MinimizeEnd(QWidget* Window, std::uint32_t EventTime);
    // Object events: codes 0x8000 .. 0x800C and 0x800E, in order.
    virtual void ObjectEvent(std::uint32_t Event, QWidget* Window, std::int32_t ObjectID, std::int32_t ChildID,
                             std::uint32_t EventTime);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void install();
    void uninstall();
    template <typename T>
    void setandreinstall(T& field, T Value);
    // Applies the process, thread and range filters, then the hook procedure.
    void raise(std::uint32_t event, QWidget* window, std::int32_t idObject, std::int32_t idChild);
    void windowmoved(QWidget* window);

    std::uintptr_t FHID = 0;
    bool FActive = false;
    std::uint32_t FProcess = 0;
    std::uint32_t FThread = 0;
    std::uint32_t FEventMin = 1;
    std::uint32_t FEventMax = 2147483647;
    bool FSkipOwnProcess = false;
    bool FSkipOwnThread = false;
    std::uint32_t FInstallThread = 0;
    int FMoveSizeEndDelay = 200;
    // Windows in the middle of a move or resize, with their settle timers.
    std::map<QWidget*, std::pair<QPointer<QWidget>, QTimer*>> FMoving;
};

class TWinEvent : public TCustomWinEvent
{
    Q_OBJECT
public:
    using TCustomWinEvent::TCustomWinEvent;
};
