#pragma once
// The single-asset view: a tall panel about one asset with a header (name,
// back and float), its live position with the age bar, a button bar (zoom,
// follow, movements and the video buttons) and collapsible sections below: its
// own small map showing the asset, the live video grid of its channels, its
// stored videos of today and a location section. Embedded in an asset list
// (which gives it a close and a float procedure) or floating in a window of its own.

#include "tracking/mapinfofrme.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class Tmapframe;
class aassetlivevideogrid;
class aassetstoredvideos;
class tassetposdisplay;
class tassetvideobuttons;
class tstackedmessagebox;
class ttatukmapsearchobject;
struct auipositionrecord;

// One section of the view's explorer bar: a grey caption that expands and
// collapses the body below it.
class tviewsection : public QWidget
{
public:
    tviewsection(const QString& name, const QString& caption, int height, QWidget* owner);
    QWidget* body() const { return fbody; }
    bool expanded() const { return fexpanded; }
    void setexpanded(bool value);
    int bodyheight() const { return fheight; }
    void setbodyheight(int value);

private:
    QToolButton* fcaption = nullptr;
    QWidget* fbody = nullptr;
    int fheight = 0;
    bool fexpanded = true;
};

class Tassetsingleviewframe : public QWidget, public asingleassetpanel, public tassetcardcore
{
public:
    using aviewprocedure = std::function<void(Tassetsingleviewframe* view)>;

    explicit Tassetsingleviewframe(QWidget* owner = nullptr);
    ~Tassetsingleviewframe() override;

    QWidget* widget() override { return this; }
    void setfloatingform(bool value) override;
    void setassetid(std::uint32_t assetid) override;
    void loadassetinfo() override;

    void assetnameMouseDown();
    void assetnameDblClick();
    void floatwindowbtnClick();
    void zoomtobtnClick();
    void followbtnClick();
    void trackbtnClick();
    void OpenStreetview1Click();
    // A wheel step scrolls the sections one line (down for a negative delta).
    void FrameMouseWheel(int delta);

    std::uint32_t assetid() const { return fassetid; }
    bool haslastposition() const { return flastposvalid; }

    // Set by the asset list; none when the main window made the view.
    amapref factivemap;
    aviewprocedure fcloseprocedure;
    aviewprocedure ffloatprocedure;

    Tmapframe* wrkmapframe = nullptr;
    aassetlivevideogrid* videoplayframe = nullptr;
    aassetstoredvideos* videofilesframe = nullptr;
    tviewsection *AssetMapSection = nullptr, *AssetVideoSection = nullptr, *assetstoredvideosection = nullptr,
                 *AssetPositionSection = nullptr;
    QScrollArea* Panelsbar = nullptr;
    QLabel* assetname = nullptr;
    QToolButton *floatframebtn = nullptr, *menubtn = nullptr, *closebtn = nullptr;
    QToolButton* infobtn = nullptr;
    QMenu* mapfunctions = nullptr;
    tstackedmessagebox* singleassetmessages = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildcontrols();
    void buildmap(QWidget* host);
    void positionchanged(const auipositionrecord& r);
    void clearmap();

    std::uint32_t fassetid = 0;
    ttatukmapsearchobject* descposobject = nullptr;
    // The last fix painted (street view opens there).
    bool flastposvalid = false;
    double flastlongitude = 0;
    double flastlatitude = 0;
    std::uint16_t flastheading = 0;
};

void registerassetsingleviewframe();
