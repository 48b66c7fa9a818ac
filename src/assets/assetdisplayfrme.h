#pragma once
// The asset tile: one asset as a row of the asset list, 344 x 50 pixels. Lights
// for the tracking and video connections and the age of the last fix, the status
// icon and warning mark, the name with the fix's age, and a status line with
// time, statuses, speed and place. Mouse actions become click, double click,
// long click and drag start through a click control; the tile is the source of
// the drags that carry its list's selection.

#include "foundation/GISFunc.h"
#include "foundation/universal.h"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>

class QMimeData;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class zqclickcontrolobject;

// A round light: fill and outline colours and a hint.
class tassetlight : public QWidget
{
    Q_OBJECT
public:
    explicit tassetlight(QWidget* parent);
    void setcolours(const QColor& fill, const QColor& outline);
    QColor fillcolour() const { return ffill; }
    QColor outlinecolour() const { return foutline; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor ffill = Qt::white;
    QColor foutline = Qt::white;
};

class Tassetdisplayframe : public QWidget
{
    Q_OBJECT
public:
    using TTileEvent = std::function<void(Tassetdisplayframe* tile)>;
    using TTileControlProc = std::function<void(Tassetdisplayframe* tile, QWidget* control)>;
    using TTileTextProc = std::function<void(Tassetdisplayframe* tile, QString& text)>;
    // Starts the drag of the tile (replaceable so that tests see it without a drag loop).
    using TDragStart = std::function<void(Tassetdisplayframe* tile)>;

    explicit Tassetdisplayframe(QWidget* owner = nullptr);
    ~Tassetdisplayframe() override;

    static constexpr int designwidth = 344;
    static constexpr int designheight = 50;

    void setselected(bool value);
    void setchecked(bool value);
    void setpanelcolor(const QColor& colour);
    bool selected() const { return fselected; }
    bool checked() const { return fchecked; }
    bool mouseover() const { return fmouseover; }
    bool nopositiondata() const { return fnopositiondata; }
    QColor paintcolor() const { return fpaintcolor; }
    // The background the colours were last set to.
    QColor backgroundcolour() const;

    void paintpaneldata();
    void clearpanel();
    // Copies the menu's items into the tile's pop-up menu, marked as opened from a tile.
    void addtofunctiopopup(QMenu* menu);
    // What a drag of the tile carries (the caller owns it).
    QMimeData* dragdata();
    void GetSelectedAssets(QString& text);
    void GetSelectedAssetIDs(QString& text);

    // Events of the parts of the tile.
    void activepanelMouseEnter();
    void activepanelMouseLeave();
    void mouseleavetimerTimer();
    void genericonobjectclick();
    void onClickproc();
    void onlongClickproc();
    void ondblClickproc();
    void OnDnDStart(QObject* object);

    // Fields the owner sets before painting.
    std::uint32_t fassetid = 0;
    std::uint32_t forgid = 0;
    std::uint32_t fdeviceid = 0;
    std::uint32_t fvideodevice = 0;
    adevicetype fdevtype = dtnoncomms;
    adevicetype fvideodevtype = dtnoncomms;
    bool fvideoconnected = false;
    bool fposdatavalid = false;
    std::uint8_t ftrackingconnectbyte = 0;
    std::uint8_t fvideoconnectbyte = 0;
    afloatpoint fcoordinates{200, 0};
    bool falarmledvisible = false;
    std::uint16_t fspeed = 0;
    std::uint16_t fheading = 0;
    std::uint32_t fodo = 0;
    std::uint32_t fhourmeter = 0;
    QString fstatus;
    std::uint32_t fpositiondate = 0;
    std::uint32_t fstatuschangedate = 0;
    QString flocationdescription;
    tcoordformat fcoordformat = cfdegree;
    ameasureformat fmeasureformat = mfmetric;

    // Callbacks of the owner.
    TTileEvent fclickevent;
    TTileEvent fdblclickevent;
    TTileEvent flongclickevent;
    TTileControlProc fclickprocedure;
    TTileTextProc fselectedassetsproc;
    TTileTextProc fselectedassetidsproc;
    // Called by a drop target once it has taken the selection, so that the list
    // clears its ticks.
    std::function<void(QObject* sender)> OnClearSelectedAssets;
    TDragStart fstartdrag;

    // The parts of the tile.
    QWidget* activepanel = nullptr;
    QWidget* ledpanel = nullptr;
    QWidget* connectledpanel = nullptr;
    QWidget* Panel1 = nullptr;
    tassetlight* trackconnectled = nullptr;
    tassetlight* videoconnectled = nullptr;
    tassetlight* timeexpiredled = nullptr;
    QWidget* statuspanel = nullptr;
    QLabel* activestatus = nullptr;
    QLabel* alertstatus = nullptr;
    QWidget* middlepanel = nullptr;
    QWidget* toppanel = nullptr;
    QLabel* assetname = nullptr;
    QLabel* timeexpiredlabel = nullptr;
    QLabel* statuslabel = nullptr;
    QWidget* rightpanel = nullptr;
    QToolButton* menuselectbtn = nullptr;
    QTimer* mouseleavetimer = nullptr;
    QMenu* assetpopup = nullptr;
    zqclickcontrolobject* fclickcontrol = nullptr;
    // The dot image the menu mark shows (0 dark, 1 light).
    int fdotimage = 0;

    // The status line as last written, in plain text.
    QString statusline() const { return fstatusline; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setpanelcolors();
    void setstatusline(const QString& text, bool centred);
    void copymenu(QMenu* from, QMenu* to);
    void startdrag();
    void fault(const char* method, const std::exception& e) const;

    bool fstopping = false;
    bool fselected = false;
    bool fchecked = false;
    bool fmouseover = false;
    bool fnopositiondata = true;
    QColor fpaintcolor = Qt::white;
    QColor fbackground = Qt::white;
    QString fstatusline;
};
