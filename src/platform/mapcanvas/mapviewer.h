#pragma once
// The viewer of the map canvas: a widget that shows its layers in a plain
// longitude/latitude view (one pixel spans the same degrees across and down).
// It owns its layers, ordered by z-order (0 is the topmost), draws them with
// QPainter into an image (so it renders offscreen as well), and has four
// modes: drag pans, zoom zooms to a dragged rectangle, select leaves clicks to
// its owner, edit drags the points of the shape in the editor.
//
// The events below mirror the mouse, click, key, enter and exit input and the
// end of every change of the visible extent; an owner that chains its own
// handler keeps the previous one and calls it. The viewer does not zoom on the
// wheel itself: wheel zooming belongs to its owner.
// Main thread only (layers it holds may be queried from other threads).

#include "platform/mapcanvas/mapeditor.h"
#include "platform/mapcanvas/mapgeometry.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vo::mapcanvas {

class tmaplayer;

enum class viewermode { drag, zoom, select, edit };

// Shift state of an input event.
enum shiftflag : int { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using shiftstate = int;
enum class mousebutton { left, right, middle };

class tmapviewer : public QWidget
{
public:
    explicit tmapviewer(QWidget* parent = nullptr);
    ~tmapviewer() override;

    // ---- layers
    // Adds the layer on top (z-order 0). Throws std::invalid_argument when a
    // layer of that name (any case) is there already; unnamed layers may be many.
    tmaplayer* add(std::unique_ptr<tmaplayer> layer);
    tmaplayer* get(const QString& name) const;
    // Frees the layer of that name; false when there is none.
    bool deletelayer(const QString& name);
    bool deletelayer(tmaplayer* layer);
    // Takes the layer out without freeing it.
    std::unique_ptr<tmaplayer> takelayer(tmaplayer* layer);
    int layercount() const { return int(flayers.size()); }
    tmaplayer* layer(int zorder) const;
    int zorder(const tmaplayer* layer) const; // -1 when not held
    // Moves the layer to that z-order (clamped), the others keeping their order.
    void setzorder(tmaplayer* layer, int zorder);
    // No layer, or no layer with shapes.
    bool isempty() const;
    mapextent extent() const; // of all layers

    // ---- the view
    mapextent visibleextent() const;
    // Shows the extent whole, centred (the view's aspect keeps pixels square).
    void setvisibleextent(const mapextent& e);
    // factor > 1 zooms in; the map point under at stays under it.
    void zoomby(double factor, const QPoint& at);
    void centerviewport(const mappoint& p);
    // The scale of the measure (mapgeometry.h) for this view.
    double scale() const;
    void setscale(double scale);
    mappoint screentomap(const QPoint& p) const;
    QPointF maptoscreen(const mappoint& p) const;
    // While locked the view changes without drawing or extent events; the last
    // unlock draws and reports a change made meanwhile.
    void lock();
    void unlock();
    bool locked() const { return flockcount > 0; }
    // Draws again, in a pass of the event loop of its own, then paints (or at
    // the next paint, whichever comes first).
    void Update();
    // Markers moved: draws again in a pass of its own, at most once in
    // movedinterval ms however often markers move (a large fleet's positions
    // come in many pieces), so a paint meanwhile shows the last drawing.
    void Updatemoved();
    int movedinterval() const { return fmovedinterval; }
    void setmovedinterval(int ms) { fmovedinterval = std::max(0, ms); }

    viewermode mode() const { return fmode; }
    void setmode(viewermode m);
    tmapeditor& editor() { return feditor; }

    // Draws every layer bottom to top into the image (its size is the view's).
    void render(QImage& image);
    QImage renderimage();

    // Position of the last mouse event in the view, and its shift state.
    QPoint cursorpos() const { return fcursor; }
    shiftstate lastshiftstate() const { return flastshift; }

    // ---- events
    using mouseevent = std::function<void(QObject* sender, mousebutton button, shiftstate shift, int x, int y)>;
    using mousemoveevent = std::function<void(QObject* sender, shiftstate shift, int x, int y)>;
    using notifyevent = std::function<void(QObject* sender)>;
    using keyevent = std::function<void(QObject* sender, int& key, shiftstate shift)>;
    mouseevent OnMouseDown, OnMouseUp;
    mousemoveevent OnMouseMove;
    notifyevent OnClick, OnEnter, OnExit, OnAfterVisibleExtentChanged;
    // Runs at the start of every drawing, before any layer is drawn: an owner
    // that keeps layers made from its own records brings them up to date here.
    notifyevent OnBeforeRender;
    keyevent OnKeyDown;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void extentchanged();
    void renderpass();
    void renderview();
    void press(QMouseEvent* e, bool dbl);
    int viewwidth() const;
    int viewheight() const;

    std::vector<std::unique_ptr<tmaplayer>> flayers; // index = z-order
    double fcx = 0, fcy = 0;                          // centre
    double fzoom = 1;                                 // pixels per degree
    int flockcount = 0;
    bool fpendingchange = false;
    viewermode fmode = viewermode::drag;
    tmapeditor feditor;
    QImage fcache;
    bool fdirty = true;
    bool fmovedpending = false;
    int fmovedinterval = 250;
    QElapsedTimer flastrender;
    QTimer frendertimer;
    QPoint fcursor;
    shiftstate flastshift = 0;
    bool fpressed = false;
    bool fdoublepress = false;
    bool fdragged = false;
    QPoint fpressat, flastat;
    int feditpoint = -1;
};

} // namespace vo::mapcanvas
