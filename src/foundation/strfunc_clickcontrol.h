#pragma once
// Click control and moving average of the strfunc unit.
//
// zqclickcontrolobject tells a single click, a double click, a long click and
// the start of a drag apart on any widget. A widget reports a click before
// every double click, so the single click is held back for the click delay and
// dropped when a double click follows within it.
//
// zqcardinalmoveaverageobject keeps a running average over the last n unsigned
// samples (the players use it for the average time between frames).

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
class QWidget;

class zqclickcontrolobject : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers shift, int x, int y)>;
    using TDnDStartEvent = std::function<void(QObject* object, Qt::KeyboardModifiers shift)>;
    // Milliseconds of a monotonic clock; replaceable so tests control time.
    using TClock = std::function<std::int64_t()>;

    explicit zqclickcontrolobject(QObject* parent = nullptr);
    ~zqclickcontrolobject() override;

    // Routes the widget's press, move, release, click and double-click events
    // to the handlers below; the widget still receives all of them.
    void attach(QWidget* control);
    void detach(QWidget* control);

    bool Disabled() const { return fdisabled; }
    void setdisable(bool value);
    int ClickDelay() const;
    void setclickdelay(quint16 milliseconds);
    quint16 LongClickDuration() const { return flongclickduration; }
    void setLongClickDuration(quint16 milliseconds) { flongclickduration = milliseconds; }
    bool DnDEnabled() const { return fDnDEnabled; }
    void setDnDEnabled(bool value) { fDnDEnabled = value; }
    quint16 DnDThreshHold() const { return fDnDthreshhold; }
    void setDnDThreshHold(quint16 pixels) { fDnDthreshhold = pixels; }
    bool DnDActive() const { return fDnDactive; }
    void setDnDActive(bool value) { fDnDactive = value; }
    QObject* DnDObject() const { return fDnDObject; }

    void setDnDStartProc(TDnDStartEvent proc) { foutsidestartDnD = std::move(proc); }
    void setExternalMouseDown(TMouseEvent proc) { foutsidemousedown = std::move(proc); }
    void setExternalMouseClick(TNotifyEvent proc) { foutsidemouseclick = std::move(proc); }
    void setExternalMouseDblClick(TNotifyEvent proc) { foutsidemousedbclick = std::move(proc); }
    void setOnClick(TNotifyEvent proc) { fonclick = std::move(proc); }
    void setOnLongClick(TNotifyEvent proc) { fonlongclick = std::move(proc); }
    void setOnDblClick(TNotifyEvent proc) { fondblclick = std::move(proc); }
    void setClock(TClock clock);

    // The control's own event handlers (attach() calls them for a widget).
    void OnMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseClick(QObject* sender);
    void OnMouseDblClick(QObject* sender);
    // Tick of the click-delay timer: delivers the held-back click.
    void OnClickTimerTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool fstopping = false;
    bool fdisabled = false;
    quint16 flongclickduration = 500;
    QPointer<QObject> fclickobject;
    std::int64_t clickdowntime = 0;
    // When the click (the release) came: a long click is the press held
    // plus the click delay, whenever the delay's tick comes.
    std::int64_t clickuptime = 0;
    bool clickdone = false;
    QTimer* fclicktimer = nullptr;
    bool fmouseisdown = false;
    bool fDnDEnabled = false;
    QPoint fDnDposition;
    bool fDnDactive = false;
    bool fDnDtriggered = false;
    quint16 fDnDthreshhold = 5;
    QPointer<QObject> fDnDObject;
    // The release that ends a double click is not a click of its own.
    bool fdoubleclickpending = false;
    // The last mouse event taken: a widget ignores it, Qt hands a copy to each
    // parent, and an attached parent must not take the same press twice.
    struct seenmouseevent {
        int type = 0;
        quint64 timestamp = 0;
        QPointF global;
        QPointer<QWidget> widget;
    } flastmouseevent;
    bool repeatedbyparent(QObject* watched, const QEvent* event);
    TClock fclock;

    TMouseEvent foutsidemousedown;
    TNotifyEvent foutsidemouseclick;
    TNotifyEvent foutsidemousedbclick;
    TDnDStartEvent foutsidestartDnD;
    TNotifyEvent fonclick;
    TNotifyEvent fonlongclick;
    TNotifyEvent fondblclick;
};

class zqcardinalmoveaverageobject
{
public:
    explicit zqcardinalmoveaverageobject(quint16 vnoitems);

    // Adds the sample and returns the average of the window, rounded to the
    // nearest integer (ties to even).
    quint32 AddNewValue(quint32 newvalue);
    void reset();
    void resetaverage(double resetval) { weightvalue = resetval; }

    // When set, the largest sample seen is added to the total before dividing.
    bool weighted = false;

private:
    quint16 fnoitems;
    quint16 fnextreplace = 0;
    // Wider than a sample so that a window of large samples cannot wrap.
    quint64 ftotalamt = 0;
    std::vector<quint32> valueslist;
    double weightvalue = 0;
};
