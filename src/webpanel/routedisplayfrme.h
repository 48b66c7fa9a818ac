#pragma once
// The rows of the side panel's route results: one alternative route
// (Troutedisplayframe) and one step of the chosen route
// (Tdirectiondisplayframe, directiondisplayfrme.h). Both share the row shell
// here: the select bar at the left, the text panel, the hover button at the
// right that shows while the mouse is over the row, the separator, and the
// click control object that tells clicks from double clicks.

#include <QFrame>

#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;
class zqclickcontrolobject;

class troutelistrow : public QFrame
{
public:
    troutelistrow(QWidget* owner, int width, int height, std::uint32_t selectcolour);
    ~troutelistrow() override;

    void setselected(bool value);
    bool selected() const { return fselected; }
    void FrameMouseEnter();
    void FrameMouseLeave();
    void mouseleavetimerTimer();

    std::atomic<bool> stopping{false};
    bool fmouseover = false;
    // A hover button without an action stays hidden.
    bool fshowhoverbutton = true;

    QWidget* selectbar = nullptr;
    QWidget* fulltextbackpanel = nullptr;
    QWidget* iconpanel = nullptr;
    QToolButton* hoverbutton = nullptr;
    QWidget* Panel2 = nullptr;
    QTimer* mouseleavetimer = nullptr;
    zqclickcontrolobject* fclickcontrol = nullptr;

protected:
    // Routes the Tag-99 controls to the click control; the subclass calls it
    // once its controls exist.
    void finishcontrols();
    virtual void onClickproc() = 0;
    // sender: the control double-clicked (the icon of a step has its own action).
    virtual void ondblClickproc(QObject* sender) = 0;
    QVBoxLayout* ftextlayout = nullptr;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void fault(const char* classname, const char* operation, const std::exception& e) const;

private:
    bool fselected = false;
    std::uint32_t fselectcolour = 0;
};

// A label of a row: Tahoma of the pixel height, the text colour given as
// 00BBGGRR, Tag 99.
QLabel* routerowlabel(QWidget* parent, const char* name, int pixelheight, std::uint32_t colour, bool bold = false);

// A row's name: the prefix and an identity of the run in 8 hexadecimal digits.
QString routerowname(const char* prefix);

class Troutedisplayframe : public troutelistrow
{
public:
    using arowproc = std::function<void(Troutedisplayframe* row)>;

    explicit Troutedisplayframe(QWidget* owner);

    void updaterouteinfo(const QString& name, const QString& distance, const QString& duration);
    void directionsbtnClick();

    std::int32_t RouteNo() const { return frouteno; }
    std::int32_t frouteno = -1;
    QString froutename;
    arowproc fdirectionsbtnclick; // OnRouteBtnClick
    arowproc fdblclickevent;      // OnInfoDblClick
    arowproc fonclickevent;       // OnInfoclick

    QWidget* Panel1 = nullptr;
    QWidget* topinfopanel = nullptr;
    QLabel* routename = nullptr;
    QLabel* routetime = nullptr;
    QLabel* routedistance = nullptr;
    QToolButton* directionsbtn = nullptr;

protected:
    void onClickproc() override;
    void ondblClickproc(QObject* sender) override;
};
