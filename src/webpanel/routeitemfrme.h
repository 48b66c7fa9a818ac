#pragma once
// One point of a planned route on the side panel's routes page: a box to type
// a place or asset into, an icon of the kind once the point is fixed, a clear
// and a zoom button. The row keeps the point's state and reports every change
// through callbacks; the panel owns the rows, searches for them and fills them.

#include "foundation/GISFunc.h"
#include "webpanel/googlemapfuncfrme_search.h"

#include <QFrame>
#include <QLineEdit>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QMimeData;
class QToolButton;
struct auipositionrecord;

enum arouteinfotype : std::uint8_t { ritunknown = 0, ritasset = 1, ritaddress = 2 };

// A point's details lookup as the lookup's thread sees it. The row cancels it
// and waits for its end a bounded time only, so the thread may outlive the
// row: it holds this, never the row.
class aroutedetailstate
{
public:
    // A lookup starts; false once cancelled.
    bool begin();
    // The lookup ended (any thread).
    void end();
    void cancel() { fcancelled = true; }
    bool cancelled() const { return fcancelled.load(); }
    bool busy() const { return fbusy.load(); }
    // Waits for the end of a running lookup; false when limitms passed first.
    bool waitended(int limitms);

private:
    std::atomic<bool> fcancelled{false};
    std::atomic<bool> fbusy{false};
    std::mutex flock;
    std::condition_variable fdone;
};

// The point's box: hands Tab, Enter, Up, Down and, with Ctrl, the keypad plus
// and minus to its row instead of moving the focus or typing them.
class trouteedit : public QLineEdit
{
public:
    explicit trouteedit(QWidget* parent);
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> fkeyproc;
    std::function<void()> fenterproc;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool ffirstclickdone = false;
};

class Trouteitemframe : public QFrame
{
public:
    using arowproc = std::function<void(Trouteitemframe* row)>;

    explicit Trouteitemframe(QWidget* owner);
    ~Trouteitemframe() override;

    void reset();
    void setfocused();
    void setlocked(bool value);
    void setlocation(const afloatpoint& point);
    void settextlabel(const QString& text);
    void setrouteinfo(arouteinfotype placetype, bool locationlocked, const afloatpoint& location,
                      const QString& placeid, const QString& name, const QString& label, const QString& token,
                      std::uint32_t objectid);
    // Any thread: a live position of the point's asset, stored on the main thread.
    void posrecordupdate(const auipositionrecord& record);
    // The end of a details lookup for the point (main thread).
    void enddetailsproc();
    // Main thread, after the lookup's thread ended it: the lock change.
    void detailsended();
    // Marks a details lookup for the point as running; false while stopping.
    bool begindetails();

    // Box events (public for the panel's tests and its own set-up).
    void searchlabelChange();
    void searchlabelEnter();
    bool searchlabelKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool acceptsdrop(const QMimeData* data) const;
    void searchlabelDragDrop(const QMimeData* data);

    bool Locked() const { return flocked; }
    afloatpoint Location() const { return flocation; }
    bool LocationValid() const { return flocationvalid; }
    QString LocationLabel() const { return flocationlabel; }
    QString PlaceID() const { return fplaceid; }
    void setPlaceID(const QString& id) { fplaceid = id; }
    QString TextLabel() const { return ftextlabel; }
    arouteinfotype RouteInfoType() const { return frouteinfotype; }
    QString SearchToken() const { return fsearchtoken; }
    QString SearchText() const { return fsearchtext; }
    std::uint32_t ObjectID() const { return fobjectid; }
    bool TextChangeLock() const { return ftextchangelock; }
    bool Delayedlock() const { return fdelayedlock; }
    void setDelayedlock(bool value) { fdelayedlock = value; }
    asearchresultrecord& SearchResultList() { return fsearchresultslist; }
    std::int32_t SearchIndex() const { return fsearchindex; }
    void setSearchIndex(std::int32_t value) { fsearchindex = value; }
    bool SearchLocked() const { return fsearchlocked; }
    void setSearchLocked(bool value) { fsearchlocked = value; }
    int LastKeyPressed() const { return flastkeypressed; }
    Qt::KeyboardModifiers LastKeyModifiers() const { return flastkeymodifiers; }
    QString ProcessData() const { return fprocessdata; }
    bool DetailBusy() const { return fdetail->busy(); }
    std::shared_ptr<aroutedetailstate> DetailState() const { return fdetail; }
    // How long the destructor waits for a running lookup.
    static constexpr int kdetailwaitms = 10000;

    arowproc OnFocused, OnTextChange, OnKeyPressed, OnLockChanged, OnZoomPressed, LocationInfoProc, CloseProcedure,
        AssetDropProc;

    std::atomic<bool> stopping{false};

    // The controls.
    QWidget* searchtextpanel = nullptr;
    QWidget* routetypeimagepanel = nullptr;
    QLabel* routetypeimage = nullptr;
    trouteedit* searchlabel = nullptr;
    QToolButton* clearrouteinfobtn = nullptr;
    QToolButton* routezoombtn = nullptr;
    QFrame* Shape1 = nullptr;

    static constexpr int kdesignwidth = 361;
    static constexpr int kdesignheight = 36;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void displaytextlabel();
    void laterdisplay();
    void fault(const char* operation, const std::exception& e) const;

    bool flocked = false;
    bool ftextchangelock = false;
    bool flocationvalid = false;
    afloatpoint flocation{200, 200};
    QString flocationlabel;
    QString ftextlabel;
    QString fplaceid;
    QString fsearchtoken;
    std::uint32_t fobjectid = 0;
    QString flockedtext;
    bool fdelayedlock = false;
    arouteinfotype frouteinfotype = ritunknown;
    int flastkeypressed = 0;
    Qt::KeyboardModifiers flastkeymodifiers;
    std::int32_t fsearchindex = -1;
    bool fsearchlocked = false;
    asearchresultrecord fsearchresultslist;
    QString fsearchtext;
    QString fprocessdata;
    // A details lookup for the point; the destructor cancels it and waits
    // for its end at most kdetailwaitms.
    std::shared_ptr<aroutedetailstate> fdetail = std::make_shared<aroutedetailstate>();
};
