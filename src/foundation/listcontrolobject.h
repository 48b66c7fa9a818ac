#pragma once
// A scrolling list over a dataset of any length with a fixed set of row
// panels: only as many row items as fit in the list's height exist, and they
// are repainted from the dataset whenever the window scrolls. The owner gives
// the dataset, the list widget that hosts the rows, a separate vertical scroll
// bar and the callbacks that create, paint and destroy the row panels; the
// control keeps the top record, the visible row count and, in the
// cursor-based model, the cursor record, and scrolls on the list's keys,
// mouse wheel and resizes and on the scroll bar.
//
// Page-based: keys and wheel move the visible window, nothing is selected.
// Cursor-based: a cursor record moves and the window follows it.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class QScrollBar;
class QTimer;

namespace vo::db {
class Dataset;
}

// One row item of the list; it hosts the owner's row panel stretched over it.
class zqlistitem : public QWidget
{
    Q_OBJECT
public:
    explicit zqlistitem(QWidget* parent);
    QWidget* control() const { return fcontrol; }
    // The item takes the control as its child.
    void setcontrol(QWidget* control);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> fcontrol;
};

class zqlistcontrolobj : public QObject
{
    Q_OBJECT
public:
    using TErrorProc = std::function<void(const QString& text, const std::exception* e)>;
    using TItemProc = std::function<void(zqlistitem* item)>;
    using TControlProc = std::function<void(QWidget* control)>;
    using TOwnerProc = std::function<void(zqlistcontrolobj* sender)>;
    using TOwnerQuery = std::function<bool(zqlistcontrolobj* sender)>;
    using TResizeQuery = std::function<bool(zqlistcontrolobj* sender, bool queryopen)>;
    // Milliseconds of a monotonic clock; replaceable for tests.
    using TClock = std::function<std::int64_t()>;

    zqlistcontrolobj(TErrorProc errorproc, vo::db::Dataset* listdb, QWidget* list, QScrollBar* scrollbar,
                     QObject* parent = nullptr);
    ~zqlistcontrolobj() override;

    void open(bool forced);
    void refresh();
    void clearallitems();
    void triggerdbchange();
    int getbottomrecno();
    zqlistitem* getcursorlistitem();
    void setcursorrecord(int recno);
    zqlistitem* findlistitem(QWidget* control, int& row);
    void scrollthroughlist(const std::function<void(QWidget* control)>& proc);

    int toprecno() const { return toplistrecno; }
    int rowcount() const { return listlistrecords; }
    int cursorrecord() const { return fcursorrecord; }
    int prevcursorrecord() const { return fprevcursorrecord; }
    int itemcount() const { return static_cast<int>(fitems.size()); }
    zqlistitem* item(int row) const;
    int colorcnt() const { return fcolorcnt; }
    bool cursorbased() const { return fcursorbased; }
    void setcursorbased(bool value) { fcursorbased = value; }
    bool paused() const { return fpaused; }
    void setpaused(bool value) { fpaused = value; }
    int itemheight() const { return flistitemheight; }
    void setitemheight(int pixels) { flistitemheight = pixels > 0 ? pixels : 1; }
    // Vertical gap between two rows.
    int itemspacing() const { return flistspacing; }
    void setitemspacing(int pixels) { flistspacing = pixels > 0 ? pixels : 0; }
    double referencedate() const { return freferencedate; }
    void setreferencedate(double value) { freferencedate = value; }

    // Wheel steps closer together than this are dropped (page, cursor model).
    int wheelintervalpage = 100;
    int wheelintervalcursor = 25;
    // The repaint after wheel steps, and the rebuild after resizes, wait this long.
    void setwheelrepaintdelay(int ms);
    void setresizedelay(int ms);
    void setClock(TClock clock);

    TItemProc foncreateobject;
    TControlProc fondestroylistobject;
    TOwnerProc fonopendb;
    TOwnerQuery fonbeforepaint;
    TItemProc fonpaintobject;
    TOwnerProc fonafterpaint;
    TOwnerQuery fonbeforemousewheel;
    TResizeQuery fonbeforeresize;
    TOwnerProc fonfocuseditemreset;
    TOwnerProc fonfocuschanged;
    TOwnerProc fonbeforedbchange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool queryopen() const;
    int recordcount() const;
    bool idle() const { return fstopping || fpaused; }
    void buildgriddisplay(bool forced);
    void clearlists(int from);
    void layoutitems();
    void paintlist();
    void listkeydown(int key);
    void listmousewheel(int delta);
    void listresize();
    void scrollaction(int action);
    void scrollreleased();
    void mousescrolltick();
    void resizetick();
    void afteropen();
    void setscrolltotop();
    // Page moves shared by the keys and the scroll bar.
    bool pageup();
    bool pagedown();
    // One record up or down: the line keys and the wheel.
    void stepup();
    void stepdown();
    void report(const QString& method, const std::exception& e);

    bool fstopping = false;
    bool fpaused = false;
    TErrorProc ferrorproc;
    QPointer<vo::db::Dataset> flistdb;
    QPointer<QWidget> flist;
    QPointer<QScrollBar> flistScrollBar;
    int flistitemheight = 50;
    int flistspacing = 0;
    int toplistrecno = -1;
    int listlistrecords = 0;
    std::int64_t listscrolltime = 0;
    int fcolorcnt = 0;
    double freferencedate = 0;
    int fcursorrecord = -1;
    int fprevcursorrecord = -1;
    QTimer* mousescrolltimer = nullptr;
    QTimer* resizetimer = nullptr;
    bool fcursorbased = false;
    TClock fclock;
    std::vector<zqlistitem*> fitems;
};
