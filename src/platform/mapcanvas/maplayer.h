#pragma once
// Vector layers of the map canvas and their shapes.
//
// A layer keeps its shapes in memory with their attribute fields, answers
// extent and attribute queries (through a grid spatial index when switched on)
// and keeps a record of unsaved changes so that they can be saved or reverted.
// Layers, shapes and queries work on any thread and need no viewer: every
// operation takes the layer's own (recursive) lock. Shape pointers stay valid
// until the shape is deleted or the layer is destroyed; a caller that reads or
// changes several values of a shape as one step holds lock() around them.
//
// A viewer (mapviewer.h) owns the layers it shows and draws them; paint and
// label-position events run on the viewer's (main) thread while it draws.

#include "platform/mapcanvas/layerparams.h"
#include "platform/mapcanvas/mapcondition.h"
#include "platform/mapcanvas/mapgeometry.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

class QPainter;

namespace vo::mapcanvas {

enum class shapetype { unknown = 0, point = 1, multipoint = 2, arc = 3, polygon = 4 };

enum class fieldkind { text, number };

struct tfielddef
{
    QString name;
    fieldkind kind = fieldkind::text;
    int width = 0;
    int decimals = 0;
};

// A query the layer cannot answer: a malformed condition or an unknown relation.
class equeryerror : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The program's own object attached to a layer (owned by the layer).
class tlayeruserobject
{
public:
    virtual ~tlayeruserobject() = default;
};

class tmaplayer;
struct tpaintcontext;

class tmapshape
{
public:
    int uid() const { return fuid; }
    tmaplayer* layer() const { return flayer; }
    shapetype type() const { return ftype; }

    // Holds the layer's lock (recursive) for a run of reads or changes.
    void lock() const;
    void unlock() const;

    // Geometry. Changes are recorded as unsaved changes of the layer.
    void reset();
    void addpart();
    void addpoint(const mappoint& p); // to the last part (a first part is made)
    void setpoint(int part, int index, const mappoint& p);
    void deletepoint(int part, int index);
    void setparts(const std::vector<mappart>& parts);
    int partcount() const;
    int pointcount(int part) const;
    mappoint point(int part, int index) const;
    std::vector<mappart> parts() const;
    // The parts without a copy: only while the layer's lock is held.
    const std::vector<mappart>& lockedparts() const { return fparts; }
    mapextent extent() const;
    // The extent, only while the layer's lock is held.
    const mapextent& lockedextent() const;
    // Polygons: the area centroid of the outer ring; lines: the middle point
    // along the line; points: the first point.
    mappoint centroid() const;

    // Attributes by field name (any case); an unknown name reads as invalid.
    QVariant field(const QString& name) const;
    QVariant field(int index) const;
    // The attribute itself, for a caller that holds the layer's lock already
    // (a paint reading several attributes of every marker): no lock is taken
    // and nothing is copied. An index out of range reads as invalid.
    const QVariant& fieldlocked(int index) const;
    void setfield(const QString& name, const QVariant& value);

    // Drawn with this image file in place of the marker when set.
    QString markersymbol() const;
    void setmarkersymbol(const QString& file);
    // The same, drawn width pixels wide (height in proportion; 0: the
    // picture's own size) with the point anchor of the picture, in fractions
    // of its width and height, on the shape's point ((0.5, 0.5): centred).
    void setmarkersymbol(const QString& file, int width, const mappoint& anchor);
    int markerwidth() const;
    mappoint markeranchor() const;
    bool hidden() const;
    void sethidden(bool value);

    // Draws the shape with the layer's parameters; only from a paint event of
    // the layer (there is nowhere to draw otherwise).
    void draw();

private:
    friend class tmaplayer;
    tmapshape(tmaplayer* layer, int uid, shapetype type);
    void changing();

    tmaplayer* flayer;
    int fuid;
    shapetype ftype;
    std::vector<mappart> fparts;
    std::vector<QVariant> fvalues;
    QString fsymbol;
    int fsymbolwidth = 0;
    mappoint fsymbolanchor{0.5, 0.5};
    std::atomic<bool> fhidden{false};
    mutable mapextent fextent;
    mutable bool fextentvalid = false;
};

// The two relations of the queries: "T*F**F***" (the found shape's interior
// holds the other shape) and "T********" (their interiors meet).
bool shaperelates(const tmapshape& shape, const tmapshape& other, const QString& relation);

class tmaplayer
{
public:
    explicit tmaplayer(const QString& name = QString());
    virtual ~tmaplayer();
    tmaplayer(const tmaplayer&) = delete;
    tmaplayer& operator=(const tmaplayer&) = delete;

    QString name() const;
    void setname(const QString& v);
    QString caption() const;
    void setcaption(const QString& v);
    QString path() const; // the file of a file layer; empty in memory
    int tag() const { return ftag.load(); }
    void settag(int v) { ftag = v; }
    bool active() const { return factive.load(); }
    void setactive(bool v) { factive = v; }

    tlayeruserobject* userobject() const;
    void setuserobject(std::unique_ptr<tlayeruserobject> obj);

    shapetype defaultshapetype() const;
    void setdefaultshapetype(shapetype t);
    // Shape types the layer accepts; empty: any.
    QList<shapetype> supportedshapes() const;
    void setsupportedshapes(const QList<shapetype>& types);

    tlayerparams params() const;
    void setparams(const tlayerparams& p);
    // Reads parameter lines over the current parameters.
    void loadparams(const QStringList& lines);
    // The attribute condition of the shapes that are drawn and found (empty:
    // all). Throws equeryerror for a malformed condition and keeps the old one.
    void setquery(const QString& condition);
    QString query() const;

    // Labels drawn above every layer of the view, or with the layer (default).
    bool labelsontop() const { return flabelsontop.load(); }
    void setlabelsontop(bool v) { flabelsontop = v; }

    bool usespatialindex() const { return fusespatialindex.load(); }
    void setusespatialindex(bool v);

    // Fields: added before or after shapes (shapes read the new field as null).
    void addfield(const tfielddef& f);
    QList<tfielddef> fields() const;
    int fieldindex(const QString& name) const;

    // The union of the shapes' extents (an empty extent without shapes).
    mapextent extent() const;
    int count() const;          // shapes that are not deleted
    // Changes whenever shapes are added, deleted, reverted or loaded, to a value
    // no layer had before: an index of the shapes kept outside the layer is
    // current while it stays the same.
    std::uint64_t shapesgeneration() const { return fgeneration.load(); }
    tmapshape* shape(int uid) const;
    // Every live shape in uid order (a snapshot of the pointers).
    std::vector<tmapshape*> shapes() const;

    // A new shape of that type (the default type when unknown), recorded as
    // an unsaved addition. Throws std::invalid_argument for a type the layer
    // does not accept.
    tmapshape* createshape(shapetype type = shapetype::unknown);
    bool deleteshape(int uid);

    // Shapes whose extent overlaps extent, that satisfy condition and the
    // layer's query and, when other is given, stand in the relation to it.
    // Throws equeryerror for a malformed condition or unknown relation.
    std::vector<tmapshape*> findshapes(const mapextent& extent, const QString& condition = QString(),
                                       const tmapshape* other = nullptr, const QString& relation = QString()) const;
    // A cursor over findshapes in uid order: the first match or none, then the
    // next one or none. One cursor a layer; on worker threads prefer findshapes.
    tmapshape* FindFirst(const mapextent& extent, const QString& condition = QString(),
                         const tmapshape* other = nullptr, const QString& relation = QString());
    tmapshape* FindNext();

    // Unsaved changes: shapes added, changed or deleted since the last save or
    // open; revertall puts every shape back as it was then.
    bool mustsave() const;
    // Writes the shapes where the layer keeps them (nothing in memory) and
    // clears the record of changes. Throws std::runtime_error on failure.
    virtual void savedata();
    void revertall();

    // Paint and label-position events (run while a viewer draws the layer). A
    // paint event draws the shape itself (or not, through tmapshape::draw); a
    // label event may move the label's top-left position.
    using paintshapeevent = std::function<void(tmaplayer* sender, tmapshape* shape)>;
    using labelpositionevent = std::function<void(tmaplayer* sender, tmapshape* shape, labelposition where,
                                                  QPoint& position, const QRect& area)>;
    void setonpaintshape(paintshapeevent e);
    paintshapeevent onpaintshape() const;
    void setonlabelposition(labelpositionevent e);
    labelpositionevent onlabelposition() const;

    std::recursive_mutex& mutex() const { return flock; }

    // Used by shapes and the viewer.
    void shapechanging(tmapshape* shape);
    void shapechanged();
    tpaintcontext* paintcontext() const { return fpaint; }
    void setpaintcontext(tpaintcontext* c) { fpaint = c; }

protected:
    void setpath(const QString& p);
    // Replaces every shape and field by those given and forgets the changes
    // (a file layer's open).
    void loadshapes(const QList<tfielddef>& fields, std::vector<std::unique_ptr<tmapshape>> shapes);
    std::unique_ptr<tmapshape> makeshape(int uid, shapetype type);
    static void setshapedata(tmapshape& s, std::vector<mappart> parts, std::vector<QVariant> values);
    void acceptsaved();

private:
    struct spatialindex;
    struct original;
    std::vector<tmapshape*> candidates(const mapextent& extent) const;
    void rebuildindex() const;
    void clearcursor();

    mutable std::recursive_mutex flock;
    QString fname, fcaption, fpath;
    std::atomic<int> ftag{0};
    std::atomic<bool> factive{true};
    std::atomic<bool> fusespatialindex{false};
    std::atomic<bool> flabelsontop{false};
    std::unique_ptr<tlayeruserobject> fuserobject;
    shapetype fdefaulttype = shapetype::unknown;
    QList<shapetype> fsupported;
    tlayerparams fparams;
    tmapcondition fquery;
    QList<tfielddef> ffields;
    std::vector<std::unique_ptr<tmapshape>> fshapes; // index uid-1; null when deleted
    int flive = 0;
    std::atomic<std::uint64_t> fgeneration;
    mutable std::unique_ptr<spatialindex> findex;
    mutable mapextent fextent;
    mutable bool fextentvalid = false;
    std::vector<std::unique_ptr<original>> foriginals; // by uid-1, null: unchanged
    bool fchanged = false;
    std::vector<tmapshape*> fcursor;
    std::size_t fcursorpos = 0;
    paintshapeevent fonpaintshape;
    labelpositionevent fonlabelposition;
    tpaintcontext* fpaint = nullptr;
};

} // namespace vo::mapcanvas
