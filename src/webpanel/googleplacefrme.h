#pragma once
// One row of the side panel's search results: the kind icon, the name, the
// distance, the address, and the zoom and directions buttons under the mouse.
// It holds its result, tells clicks from double clicks, colours itself by
// selection and mouse-over, asks for its location, follows an asset result's
// live position and reports all of it through callbacks; it knows no map.

#include "webpanel/googlemapfuncfrme_search.h"

#include <QFrame>

#include <atomic>
#include <functional>

class QLabel;
class QTimer;
class QToolButton;
class zqclickcontrolobject;
struct auipositionrecord;

class Tgoogleplaceframe : public QFrame
{
public:
    using arowproc = std::function<void(Tgoogleplaceframe* row)>;

    explicit Tgoogleplaceframe(QWidget* owner);
    ~Tgoogleplaceframe() override;

    // Main thread.
    void setplacerecord(const zqplacerecord& record);
    const zqplacerecord& placerecord() const { return fplacerecord; }
    void updatedisplay();
    void setselected(bool value);
    void setalldisplayed(bool value);
    void setpanelcolors();
    void triggerlocationinfo();
    void FrameMouseEnter();
    void FrameMouseLeave();
    void mouseleavetimerTimer();
    void directionsbtnClick();
    void zoombtnClick();

    // The end of the row's details request (any thread while the row lives;
    // the panel calls it on the main thread).
    void enddetailsproc();
    // Any thread: a live position of the row's asset.
    void posrecordupdate(const auipositionrecord& record);

    std::atomic<bool> stopping{false};
    asearchresultrecord* fresultslist = nullptr;
    std::int32_t fresultsindex = -1;
    std::int32_t fplaceno = -1;
    std::atomic<bool> fdetailbusy{false};
    bool fmouseover = false, fselected = false, falldisplayed = false;
    arowproc fmouseenterexitproc, froutebtnclick, fzoombtnclick, fdblclickevent, fonclickevent, fdetailsrequestproc,
        flocationinfoproc, flocationmoveproc, fcloseprocedure;

    // The controls (the icon panel and its two buttons from the first mouse-over on).
    QWidget* fulltextbackpanel = nullptr;
    QWidget* topinfopanel = nullptr;
    QLabel* placetypeimage = nullptr;
    QLabel* placename = nullptr;
    QLabel* distancelabel = nullptr;
    QLabel* placeaddress = nullptr;
    QWidget* iconpanel = nullptr;
    QToolButton* zoombtn = nullptr;
    QToolButton* directionsbtn = nullptr;
    QTimer* mouseleavetimer = nullptr;
    zqclickcontrolobject* fclickcontrol = nullptr;

    static constexpr int kdesignheight = 64;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void makebuttons();
    void layoutcontrols();
    void storerecord(const zqplacerecord& record);
    void applyposition(double longitude, double latitude, const QString& description);
    void peformenddetailsproc();
    void fault(const char* operation, const std::exception& e) const;

    zqplacerecord fplacerecord;
    int fpaintedstate = -1; // selection and mouse-over last painted
};

// Routes the mouse of every child of control (at any depth) whose "tag"
// property is 99 to click.
void addclickprocs(QWidget* control, zqclickcontrolobject* click);
