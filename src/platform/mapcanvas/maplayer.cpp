/*
 * Holds a layer's shapes, fields, query, unsaved changes and search cursor, all under one
 * recursive mutex that the shapes share. A shape stands at position uid - 1 and a deleted one
 * leaves an empty slot, so uids stay valid. Edits call shapechanging() before touching the data,
 * which keeps the first state for revertall(), and shapechanged() afterwards, which drops the
 * cached extent and index. Searches narrow the shapes by extent through a grid, then apply the
 * layer's query, the caller's condition and the relation.
 */
#include "platform/mapcanvas/maplayer.h"

#include "platform/mapcanvas/mappaint.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vo::mapcanvas {

using guard = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------- shapes

tmapshape::tmapshape(tmaplayer* layer, int uid, shapetype type) : flayer(layer), fuid(uid), ftype(type) {}

// Locks the whole layer, not just this shape. The mutex is recursive, so the holder may still call
// the shape's other methods.
void tmapshape::lock() const
{
    flayer->mutex().lock();
}

void tmapshape::unlock() const
{
    flayer->mutex().unlock();
}

// Must run under the layer's lock and before the data is altered, since the layer copies the old
// state here.
void tmapshape::changing()
{
    flayer->shapechanging(this);
    fextentvalid = false;
}

void tmapshape::reset()
{
    guard g(flayer->mutex());
    changing();
    fparts.clear();
    flayer->shapechanged();
}

void tmapshape::addpart()
{
    guard g(flayer->mutex());
    changing();
    fparts.emplace_back();
    flayer->shapechanged();
}

void tmapshape::addpoint(const mappoint& p)
{
    guard g(flayer->mutex());
    changing();
    // Points go to the last part; a shape without parts gets its first one here.
    if (fparts.empty())
        fparts.emplace_back();
    fparts.back().push_back(p);
    flayer->shapechanged();
}

void tmapshape::setpoint(int part, int index, const mappoint& p)
{
    guard g(flayer->mutex());
    // Checked before changing(), so a refused call neither marks the layer as changed nor stores a
    // copy.
    if (part < 0 || part >= int(fparts.size()) || index < 0 || index >= int(fparts[part].size()))
        throw std::out_of_range("No such point");
    changing();
    fparts[part][index] = p;
    flayer->shapechanged();
}

void tmapshape::deletepoint(int part, int index)
{
    guard g(flayer->mutex());
    if (part < 0 || part >= int(fparts.size()) || index < 0 || index >= int(fparts[part].size()))
        throw std::out_of_range("No such point");
    changing();
    fparts[part].erase(fparts[part].begin() + index);
    flayer->shapechanged();
}

void tmapshape::setparts(const std::vector<mappart>& parts)
{
    guard g(flayer->mutex());
    changing();
    fparts = parts;
    flayer->shapechanged();
}

int tmapshape::partcount() const
{
    guard g(flayer->mutex());
    return int(fparts.size());
}

int tmapshape::pointcount(int part) const
{
    guard g(flayer->mutex());
    // A part that does not exist counts 0 points, where point() would throw.
    return part >= 0 && part < int(fparts.size()) ? int(fparts[part].size()) : 0;
}

mappoint tmapshape::point(int part, int index) const
{
    guard g(flayer->mutex());
    if (part < 0 || part >= int(fparts.size()) || index < 0 || index >= int(fparts[part].size()))
        throw std::out_of_range("No such point");
    return fparts[part][index];
}

std::vector<mappart> tmapshape::parts() const
{
    guard g(flayer->mutex());
    return fparts;
}

mapextent tmapshape::extent() const
{
    guard g(flayer->mutex());
    return lockedextent();
}

// The caller holds the layer's lock. The result is a reference to the cached extent, recomputed on
// the first call after a change; a shape without points gives an empty extent.
const mapextent& tmapshape::lockedextent() const
{
    if (!fextentvalid) {
        mapextent e = noextent();
        for (const mappart& part : fparts)
            for (const mappoint& p : part)
                e = unite(e, mapextent{p.x, p.y, p.x, p.y});
        fextent = e;
        fextentvalid = true;
    }
    return fextent;
}

// Uses the first part only: the area centroid of a polygon's ring, the point halfway along a line,
// otherwise the first point. A shape with no points there gives the origin.
mappoint tmapshape::centroid() const
{
    guard g(flayer->mutex());
    if (fparts.empty() || fparts.front().empty())
        return {};
    const mappart& r = fparts.front();
    if (ftype == shapetype::polygon && r.size() >= 3) {
        double a = 0, cx = 0, cy = 0;
        for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            const double f = r[j].x * r[i].y - r[i].x * r[j].y;
            a += f;
            cx += (r[j].x + r[i].x) * f;
            cy += (r[j].y + r[i].y) * f;
        }
        // The sum a is twice the signed area and cx is six times area times centroid, hence the 3.
        // A square from 0 to 2 gives a = 8 and cx = 24, so x = 24 / 24 = 1. The sign cancels, so
        // the winding does not matter.
        if (std::fabs(a) > 1e-300)
            return {cx / (3 * a), cy / (3 * a)};
        // A ring folded onto itself has no area; the middle of the extent of all parts stands in.
        const mapextent e = extent();
        return {(e.xmin + e.xmax) / 2, (e.ymin + e.ymax) / 2};
    }
    if (ftype == shapetype::arc && r.size() >= 2) {
        double total = 0;
        for (std::size_t i = 1; i < r.size(); ++i)
            total += std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
        double half = total / 2;
        // Walks the line while taking passed lengths off half. For segments of 2 and 6, half is 4;
        // after the first it is 2, and the point lies 2 / 6 of the way along the second.
        for (std::size_t i = 1; i < r.size(); ++i) {
            const double len = std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
            if (len >= half && len > 0) {
                const double t = half / len;
                return {r[i - 1].x + (r[i].x - r[i - 1].x) * t, r[i - 1].y + (r[i].y - r[i - 1].y) * t};
            }
            half -= len;
        }
        // Reached when all points coincide, as no segment then has a length.
        return r.back();
    }
    return r.front();
}

QVariant tmapshape::field(const QString& name) const
{
    guard g(flayer->mutex());
    // An unknown name gives position -1, which the overload by position turns into a null value.
    return field(flayer->fieldindex(name));
}

QVariant tmapshape::field(int index) const
{
    guard g(flayer->mutex());
    if (index < 0 || index >= int(fvalues.size()))
        return QVariant();
    return fvalues[std::size_t(index)];
}

// For callers that hold the layer's lock: it returns a reference instead of a copy, and a shared
// null value for a position the shape has no value for.
const QVariant& tmapshape::fieldlocked(int index) const
{
    static const QVariant none;
    if (index < 0 || index >= int(fvalues.size()))
        return none;
    return fvalues[std::size_t(index)];
}

void tmapshape::setfield(const QString& name, const QVariant& value)
{
    guard g(flayer->mutex());
    const int i = flayer->fieldindex(name);
    // Unlike reading, writing to an unknown field throws, and does so before the shape is marked
    // as changed.
    if (i < 0)
        throw std::invalid_argument(("No field " + name).toStdString());
    changing();
    // A shape may hold fewer values than the layer has fields, for example after addfield(); the
    // gap is filled with null values.
    if (int(fvalues.size()) <= i)
        fvalues.resize(std::size_t(i) + 1);
    fvalues[std::size_t(i)] = value;
    flayer->shapechanged();
}

QString tmapshape::markersymbol() const
{
    guard g(flayer->mutex());
    return fsymbol;
}

void tmapshape::setmarkersymbol(const QString& file)
{
    setmarkersymbol(file, 0, {0.5, 0.5});
}

void tmapshape::setmarkersymbol(const QString& file, int width, const mappoint& anchor)
{
    guard g(flayer->mutex());
    fsymbol = file;
    // A negative width is stored as 0.
    fsymbolwidth = std::max(width, 0);
    fsymbolanchor = anchor;
}

int tmapshape::markerwidth() const
{
    guard g(flayer->mutex());
    return fsymbolwidth;
}

mappoint tmapshape::markeranchor() const
{
    guard g(flayer->mutex());
    return fsymbolanchor;
}

bool tmapshape::hidden() const
{
    return fhidden.load();
}

// Sets the flag without taking the layer's lock and without recording a change.
void tmapshape::sethidden(bool value)
{
    fhidden = value;
}

// Draws only while the layer has a paint context; at other times the call does nothing.
void tmapshape::draw()
{
    guard g(flayer->mutex());
    if (tpaintcontext* c = flayer->paintcontext())
        paintshape(*c, *this);
}

// ---------------------------------------------------------------- relations

namespace {

// Hands each edge to f until f returns false, and then returns false itself. A part of one point
// is passed as an edge of zero length, so points take part in the same segment tests as lines. It
// works on a copy of the parts, so f runs without this function holding the lock.
template <typename F> bool foredges(const tmapshape& s, F&& f)
{
    const bool closed = s.type() == shapetype::polygon;
    for (const mappart& part : s.parts()) {
        const std::size_t n = part.size();
        if (n == 1 && !f(part[0], part[0]))
            return false;
        for (std::size_t i = 1; i < n; ++i)
            if (!f(part[i - 1], part[i]))
                return false;
        // Closes a polygon's ring; if the ring already repeats its first point, this is just
        // another zero-length edge.
        if (closed && n > 2 && !f(part[n - 1], part[0]))
            return false;
    }
    return true;
}

bool anyedgescross(const tmapshape& a, const tmapshape& b, bool proper)
{
    bool found = false;
    foredges(a, [&](const mappoint& p1, const mappoint& p2) {
        foredges(b, [&](const mappoint& q1, const mappoint& q2) {
            found = proper ? segmentscross(p1, p2, q1, q2) : segmentsmeet(p1, p2, q1, q2);
            // Returning false on a hit ends the inner walk, and the outer one stops the same way.
            return !found;
        });
        return !found;
    });
    return found;
}

bool anyvertexinside(const tmapshape& polygon, const tmapshape& other)
{
    const auto rings = polygon.parts();
    for (const mappart& part : other.parts())
        for (const mappoint& p : part)
            if (pointinpolygon(rings, p))
                return true;
    return false;
}

} // namespace

bool shaperelates(const tmapshape& shape, const tmapshape& other, const QString& relation)
{
    // Two patterns are known. T*F**F*** asks whether the other shape lies within this one,
    // T******** whether the two meet.
    const QString r = relation.trimmed().toUpper();
    const bool within = r == QLatin1String("T*F**F***");
    if (!within && r != QLatin1String("T********"))
        throw equeryerror(("Unknown relation " + relation).toStdString());
    // A cheap rejection before the edge tests; a shape without points has an empty extent and so
    // relates to nothing.
    if (!overlaps(shape.extent(), other.extent()))
        return false;
    const bool polygon = shape.type() == shapetype::polygon;
    const bool otherpolygon = other.type() == shapetype::polygon;
    if (within) {
        if (!polygon) {
            // Only a point holds the same point.
            if (shape.type() != shapetype::point || other.type() != shapetype::point)
                return false;
            // The centroid of a point shape is its first point, so this compares the two positions
            // exactly.
            const mappoint a = shape.centroid(), b = other.centroid();
            return a.x == b.x && a.y == b.y;
        }
        const auto rings = shape.parts();
        for (const mappart& part : other.parts())
            for (const mappoint& p : part)
                if (!pointinpolygon(rings, p))
                    return false;
        // Points alone do not settle it: a line with both ends in the arms of a U-shaped polygon
        // leaves it in between, and only the edge crossing shows that.
        return !anyedgescross(shape, other, true);
    }
    // Vertices are tested both ways, because a shape wholly inside a polygon crosses none of its
    // edges.
    if (polygon && anyvertexinside(shape, other))
        return true;
    if (otherpolygon && anyvertexinside(other, shape))
        return true;
    // With a polygon involved the edges must truly cross; between lines and points a single shared
    // point is enough.
    if (polygon || otherpolygon)
        return anyedgescross(shape, other, true);
    return anyedgescross(shape, other, false);
}

// ---------------------------------------------------------------- layer

struct tmaplayer::original
{
    // False for a shape created since the last save, which revertall() removes; the fields below
    // then stay unused.
    bool existed = false;
    shapetype type = shapetype::unknown;
    std::vector<mappart> parts;
    std::vector<QVariant> values;
    QString symbol;
    bool hidden = false;
};

// A grid of gx by gy cells over the layer's extent, stored row by row. Entries hold copies of the
// extents and all holds plain pointers, so the index is valid only until the next change, when
// shapechanged() drops it.
struct tmaplayer::spatialindex
{
    // A shape as the index keeps it: its extent and the first cell it is in,
    // so that a walk reads neither the shape nor its lock.
    struct entry
    {
        mapextent e;
        int uid;
        int x0, y0;
    };
    mapextent ext;
    int gx = 1, gy = 1;
    double cw = 1, ch = 1;
    std::vector<std::vector<entry>> cells;
    std::vector<entry> big;       // shapes over many cells, always looked at
    std::vector<tmapshape*> all;  // every shape with an extent, in uid order

    // Clamping puts the far edge into the last cell: with 5 cells over 0 to 10, x = 10 gives 5 and
    // becomes 4. Queries reaching beyond the layer also land in the border cells.
    int cellx(double x) const { return std::clamp(int((x - ext.xmin) / cw), 0, gx - 1); }
    int celly(double y) const { return std::clamp(int((y - ext.ymin) / ch), 0, gy - 1); }
};

namespace {

// Generations are unique over every layer of the process, so an index kept for
// a layer since destroyed never passes for one of a new layer.
std::uint64_t nextshapesgeneration()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

// The caption starts as the name but is separate from then on; setname() leaves it alone.
tmaplayer::tmaplayer(const QString& name) : fname(name), fcaption(name), fgeneration(nextshapesgeneration()) {}

tmaplayer::~tmaplayer() = default;

QString tmaplayer::name() const
{
    guard g(flock);
    return fname;
}

void tmaplayer::setname(const QString& v)
{
    guard g(flock);
    fname = v;
}

QString tmaplayer::caption() const
{
    guard g(flock);
    return fcaption;
}

void tmaplayer::setcaption(const QString& v)
{
    guard g(flock);
    fcaption = v;
}

QString tmaplayer::path() const
{
    guard g(flock);
    return fpath;
}

void tmaplayer::setpath(const QString& p)
{
    guard g(flock);
    fpath = p;
}

// The layer keeps ownership; the pointer is good until setuserobject() replaces the object or the
// layer is destroyed.
tlayeruserobject* tmaplayer::userobject() const
{
    guard g(flock);
    return fuserobject.get();
}

void tmaplayer::setuserobject(std::unique_ptr<tlayeruserobject> obj)
{
    guard g(flock);
    fuserobject = std::move(obj);
}

shapetype tmaplayer::defaultshapetype() const
{
    guard g(flock);
    return fdefaulttype;
}

void tmaplayer::setdefaultshapetype(shapetype t)
{
    guard g(flock);
    fdefaulttype = t;
}

QList<shapetype> tmaplayer::supportedshapes() const
{
    guard g(flock);
    return fsupported;
}

void tmaplayer::setsupportedshapes(const QList<shapetype>& types)
{
    guard g(flock);
    fsupported = types;
}

tlayerparams tmaplayer::params() const
{
    guard g(flock);
    return fparams;
}

// Keeps the parsed condition and its text in step. A query that does not parse is not reported as
// in setquery(): both are cleared, and the other parameters are kept.
void tmaplayer::setparams(const tlayerparams& p)
{
    guard g(flock);
    fparams = p;
    try {
        fquery = tmapcondition::parse(p.query);
    } catch (const econditionerror&) {
        fquery = tmapcondition();
        fparams.query.clear();
    }
}

void tmaplayer::loadparams(const QStringList& lines)
{
    guard g(flock);
    // The lines are loaded over a copy of the current parameters, and setparams() then parses the
    // resulting query.
    tlayerparams p = fparams;
    p.load(lines);
    setparams(p);
}

void tmaplayer::setquery(const QString& condition)
{
    guard g(flock);
    try {
        // Parsed before anything is stored, so a malformed condition leaves the previous query in
        // force.
        fquery = tmapcondition::parse(condition);
    } catch (const econditionerror& e) {
        throw equeryerror(e.what());
    }
    fparams.query = condition;
}

QString tmaplayer::query() const
{
    guard g(flock);
    return fparams.query;
}

void tmaplayer::setusespatialindex(bool v)
{
    guard g(flock);
    fusespatialindex = v;
    // Without the index, candidates() compares the extent of every shape instead.
    if (!v)
        findex.reset();
}

void tmaplayer::addfield(const tfielddef& f)
{
    guard g(flock);
    // Names differing only in case count as the same field, as fieldindex() ignores case.
    if (fieldindex(f.name) >= 0)
        throw std::invalid_argument(("The field exists: " + f.name).toStdString());
    ffields << f;
}

QList<tfielddef> tmaplayer::fields() const
{
    guard g(flock);
    return ffields;
}

int tmaplayer::fieldindex(const QString& name) const
{
    guard g(flock);
    for (int i = 0; i < ffields.size(); ++i)
        if (ffields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Computed on demand and kept until shapechanged(); a layer with no points gives an empty extent.
mapextent tmaplayer::extent() const
{
    guard g(flock);
    if (!fextentvalid) {
        mapextent e = noextent();
        for (const auto& s : fshapes)
            if (s)
                e = unite(e, s->lockedextent());
        fextent = e;
        fextentvalid = true;
    }
    return fextent;
}

// Counts the shapes that exist, not the slots, so it may be lower than the highest uid.
int tmaplayer::count() const
{
    guard g(flock);
    return flive;
}

tmapshape* tmaplayer::shape(int uid) const
{
    guard g(flock);
    if (uid < 1 || uid > int(fshapes.size()))
        return nullptr;
    // Uid 1 is slot 0. The slot of a deleted shape is empty and gives null as well.
    return fshapes[std::size_t(uid) - 1].get();
}

std::vector<tmapshape*> tmaplayer::shapes() const
{
    guard g(flock);
    std::vector<tmapshape*> out;
    out.reserve(std::size_t(flive));
    for (const auto& s : fshapes)
        if (s)
            out.push_back(s.get());
    return out;
}

// Only builds the shape; the caller has to store it in slot uid - 1, as lookups and the index rely
// on that.
std::unique_ptr<tmapshape> tmaplayer::makeshape(int uid, shapetype type)
{
    return std::unique_ptr<tmapshape>(new tmapshape(this, uid, type));
}

// Writes the data directly: no lock is taken, no earlier state is kept and the layer is not marked
// as changed, unlike with setparts() and setfield().
void tmaplayer::setshapedata(tmapshape& s, std::vector<mappart> parts, std::vector<QVariant> values)
{
    s.fparts = std::move(parts);
    s.fvalues = std::move(values);
    s.fextentvalid = false;
}

tmapshape* tmaplayer::createshape(shapetype type)
{
    guard g(flock);
    if (type == shapetype::unknown)
        type = fdefaulttype;
    // An empty list of supported types accepts every type except unknown.
    if (type == shapetype::unknown || (!fsupported.isEmpty() && !fsupported.contains(type)))
        throw std::invalid_argument("The layer does not take shapes of that type");
    // The new uid follows the last slot, empty or not, so a deleted shape's uid is not given to a
    // new one.
    const int uid = int(fshapes.size()) + 1;
    fshapes.push_back(makeshape(uid, type));
    ++flive;
    // This list is emptied at each save and only grows when needed, so it may be shorter than the
    // shapes.
    if (foriginals.size() < fshapes.size())
        foriginals.resize(fshapes.size());
    foriginals[std::size_t(uid) - 1] = std::make_unique<original>(); // did not exist
    fchanged = true;
    // The generation moves when shapes are added, removed, reverted or loaded, but not when a
    // point or value is edited.
    fgeneration = nextshapesgeneration();
    shapechanged();
    return fshapes.back().get();
}

bool tmaplayer::deleteshape(int uid)
{
    guard g(flock);
    tmapshape* s = shape(uid);
    if (!s)
        return false;
    // The state is copied before the shape is destroyed, since revertall() rebuilds the shape from
    // it.
    shapechanging(s);
    fshapes[std::size_t(uid) - 1].reset();
    --flive;
    // The cursor holds plain pointers, one of which may be the shape just destroyed.
    clearcursor();
    fgeneration = nextshapesgeneration();
    shapechanged();
    return true;
}

void tmaplayer::shapechanging(tmapshape* s)
{
    guard g(flock);
    if (foriginals.size() < fshapes.size())
        foriginals.resize(fshapes.size());
    auto& o = foriginals[std::size_t(s->uid()) - 1];
    // Only the first change since the last save stores a copy; later ones find it and leave it, so
    // a revert goes back to the saved state. A shape created since then already has its entry and
    // stays marked as new.
    if (!o) {
        o = std::make_unique<original>();
        o->existed = true;
        o->type = s->ftype;
        o->parts = s->fparts;
        o->values = s->fvalues;
        o->symbol = s->fsymbol;
        o->hidden = s->fhidden;
    }
    fchanged = true;
}

// Has to follow each change to the shapes: a stale index would hand out old extents or pointers to
// destroyed shapes.
void tmaplayer::shapechanged()
{
    guard g(flock);
    fextentvalid = false;
    findex.reset();
}

bool tmaplayer::mustsave() const
{
    guard g(flock);
    return fchanged;
}

// Writes nothing anywhere; it only takes the present state as the saved one.
void tmaplayer::savedata()
{
    acceptsaved();
}

void tmaplayer::acceptsaved()
{
    guard g(flock);
    // With the copies gone, a later revertall() returns to this state and no further back.
    foriginals.clear();
    fchanged = false;
}

// Walks the kept states: shapes created since the last save are removed, deleted ones are built
// again under their old uid, and edited ones get their old data back. Shapes without a kept state
// are left alone.
void tmaplayer::revertall()
{
    guard g(flock);
    for (std::size_t i = 0; i < foriginals.size(); ++i) {
        const auto& o = foriginals[i];
        if (!o)
            continue;
        if (!o->existed) {
            if (fshapes[i]) {
                // The slot stays, empty, so the uids of the other shapes do not shift.
                fshapes[i].reset();
                --flive;
            }
            continue;
        }
        if (!fshapes[i]) {
            // This is a new object, so pointers to the deleted shape do not become valid again.
            fshapes[i] = makeshape(int(i) + 1, o->type);
            ++flive;
        }
        tmapshape& s = *fshapes[i];
        // The members are set directly, because setparts() or setfield() would mark the layer as
        // changed again.
        s.fparts = o->parts;
        s.fvalues = o->values;
        s.fsymbol = o->symbol;
        s.fhidden = o->hidden;
        s.fextentvalid = false;
    }
    foriginals.clear();
    fchanged = false;
    clearcursor();
    fgeneration = nextshapesgeneration();
    shapechanged();
}

// Replaces the whole content and takes ownership of the shapes. Each must stand at position uid -
// 1; empty slots are allowed and not counted. Earlier shapes are destroyed, so pointers to them
// end here, and nothing is left to revert.
void tmaplayer::loadshapes(const QList<tfielddef>& fields, std::vector<std::unique_ptr<tmapshape>> shapes)
{
    guard g(flock);
    ffields = fields;
    fshapes = std::move(shapes);
    flive = 0;
    for (const auto& s : fshapes)
        if (s)
            ++flive;
    foriginals.clear();
    fchanged = false;
    clearcursor();
    fgeneration = nextshapesgeneration();
    shapechanged();
}

void tmaplayer::rebuildindex() const
{
    auto idx = std::make_unique<spatialindex>();
    idx->ext = extent();
    const int n = std::max(flive, 1);
    // Aims at about two shapes per cell: 20000 shapes give the root of 10000, so a grid of 100 by
    // 100. The side stays between 1 and 1024.
    const int side = std::clamp(int(std::sqrt(double(n) / 2)), 1, 1024);
    idx->gx = idx->gy = side;
    // The lower bound avoids a division by zero when all shapes share one x or y, as in a layer of
    // a single point.
    idx->cw = std::max(idx->ext.width() / side, 1e-12);
    idx->ch = std::max(idx->ext.height() / side, 1e-12);
    idx->cells.resize(std::size_t(side) * std::size_t(side));
    idx->all.reserve(std::size_t(flive));
    for (const auto& s : fshapes) {
        if (!s)
            continue;
        const mapextent e = s->lockedextent();
        // A shape without points cannot overlap anything; the scan without an index passes over it
        // too.
        if (e.isempty())
            continue;
        idx->all.push_back(s.get());
        const int x0 = idx->cellx(e.xmin), x1 = idx->cellx(e.xmax);
        const int y0 = idx->celly(e.ymin), y1 = idx->celly(e.ymax);
        const spatialindex::entry en{e, s->uid(), x0, y0};
        // A shape over 9 by 8 cells, 72 in all, goes to the separate list, which bounds how many
        // copies one shape adds to the grid.
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) {
            idx->big.push_back(en);
            continue;
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                idx->cells[std::size_t(y) * std::size_t(side) + std::size_t(x)].push_back(en);
    }
    findex = std::move(idx);
}

// Gives the shapes whose extents overlap the given one, in uid order with or without the index.
// The caller holds the lock. This is a test of extents only; the exact relation is left to
// findshapes().
std::vector<tmapshape*> tmaplayer::candidates(const mapextent& extent) const
{
    std::vector<tmapshape*> out;
    if (!fusespatialindex) {
        for (const auto& s : fshapes)
            if (s && overlaps(s->lockedextent(), extent))
                out.push_back(s.get());
        return out;
    }
    // Built by the first search after a change, so a run of edits costs no rebuild.
    if (!findex)
        rebuildindex();
    const spatialindex& idx = *findex;
    // Also ends the search for an empty extent or an empty layer, which overlap nothing.
    if (!overlaps(idx.ext, extent))
        return out;
    // An extent over the whole layer takes every shape, in order, at once.
    if (extent.xmin <= idx.ext.xmin && extent.ymin <= idx.ext.ymin && extent.xmax >= idx.ext.xmax &&
        extent.ymax >= idx.ext.ymax)
        return idx.all;
    const int x0 = idx.cellx(extent.xmin), x1 = idx.cellx(extent.xmax);
    const int y0 = idx.celly(extent.ymin), y1 = idx.celly(extent.ymax);
    // A shape over several cells is taken in the first of them the query
    // meets, so each shape comes once.
    std::vector<int> uids;
    // For example, a shape in columns 2 to 5 and a query over columns 4 to 9 meet first in column
    // 4, the larger of the two starts; in column 5 the shape is passed over.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (const spatialindex::entry& en : idx.cells[std::size_t(y) * std::size_t(idx.gx) + std::size_t(x)])
                if (std::max(en.x0, x0) == x && std::max(en.y0, y0) == y && overlaps(en.e, extent))
                    uids.push_back(en.uid);
    // These shapes are in no cell, so they cannot have been taken already.
    for (const spatialindex::entry& en : idx.big)
        if (overlaps(en.e, extent))
            uids.push_back(en.uid);
    // In uid order: a sort for a few, a pass over the marks for many.
    out.reserve(uids.size());
    // With 16000 slots, fewer than 1000 hits are sorted; from 1000 on, one pass over all slots
    // gives the order.
    if (uids.size() < fshapes.size() / 16) {
        std::sort(uids.begin(), uids.end());
        for (int uid : uids)
            out.push_back(fshapes[std::size_t(uid) - 1].get());
        return out;
    }
    std::vector<char> marked(fshapes.size(), 0);
    for (int uid : uids)
        marked[std::size_t(uid) - 1] = 1;
    for (std::size_t i = 0; i < fshapes.size(); ++i)
        if (marked[i])
            out.push_back(fshapes[i].get());
    return out;
}

namespace {

// Field positions of the condition's names in the layer, -1 when missing.
std::vector<int> bindfields(const tmapcondition& c, const tmaplayer& layer)
{
    // Names are looked up once per search here, so that matching a shape works by position only.
    std::vector<int> fieldslots;
    for (const QString& name : c.fieldnames())
        fieldslots.push_back(layer.fieldindex(name));
    return fieldslots;
}

bool matchshape(const tmapcondition& c, const std::vector<int>& fieldslots, const tmapshape& s)
{
    return c.matches([&](int slot, QVariant& v) {
        const int f = fieldslots[std::size_t(slot)];
        // Returning false makes the condition raise econditionerror, which findshapes() passes on
        // as equeryerror.
        if (f < 0)
            return false;
        v = s.field(f);
        return true;
    });
}

} // namespace

// A shape has to pass the extent, the layer's own query, the given condition and the relation, in
// that order, which leaves the costly geometry for last. The lock is held throughout, and the
// returned pointers remain owned by the layer.
std::vector<tmapshape*> tmaplayer::findshapes(const mapextent& extent, const QString& condition,
                                              const tmapshape* other, const QString& relation) const
{
    guard g(flock);
    tmapcondition c;
    try {
        c = tmapcondition::parse(condition);
        // Checked up front, so an unknown relation is refused even when no shape comes near the
        // extent. Without another shape the relation is not looked at.
        if (other) {
            const QString r = relation.trimmed().toUpper();
            if (r != QLatin1String("T*F**F***") && r != QLatin1String("T********"))
                throw equeryerror(("Unknown relation " + relation).toStdString());
        }
        const std::vector<int> fieldslots = bindfields(c, *this), queryslots = bindfields(fquery, *this);
        std::vector<tmapshape*> out;
        for (tmapshape* s : candidates(extent)) {
            if (!fquery.isempty() && !matchshape(fquery, queryslots, *s))
                continue;
            if (!c.isempty() && !matchshape(c, fieldslots, *s))
                continue;
            if (other && !shaperelates(*s, *other, relation))
                continue;
            out.push_back(s);
        }
        return out;
    } catch (const econditionerror& e) {
        throw equeryerror(e.what());
    }
}

void tmaplayer::clearcursor()
{
    fcursor.clear();
    fcursorpos = 0;
}

tmapshape* tmaplayer::FindFirst(const mapextent& extent, const QString& condition, const tmapshape* other,
                                const QString& relation)
{
    guard g(flock);
    // Cleared before the search, so a search that throws leaves an empty cursor and not the
    // previous results.
    clearcursor();
    // The whole result is collected here and FindNext() only walks it, so shapes created
    // afterwards do not appear in the running search.
    fcursor = findshapes(extent, condition, other, relation);
    return FindNext();
}

tmapshape* tmaplayer::FindNext()
{
    guard g(flock);
    while (fcursorpos < fcursor.size()) {
        tmapshape* s = fcursor[fcursorpos++];
        // Deleting, reverting and loading clear the cursor, so its pointers refer to existing
        // shapes; the lookup confirms that the shape is still the one in its slot.
        if (s && shape(s->uid()) == s)
            return s;
    }
    return nullptr;
}

void tmaplayer::setonpaintshape(paintshapeevent e)
{
    guard g(flock);
    fonpaintshape = std::move(e);
}

// Returns a copy, so the caller can run the handler without holding the layer's lock, even if it
// is replaced meanwhile.
tmaplayer::paintshapeevent tmaplayer::onpaintshape() const
{
    guard g(flock);
    return fonpaintshape;
}

void tmaplayer::setonlabelposition(labelpositionevent e)
{
    guard g(flock);
    fonlabelposition = std::move(e);
}

tmaplayer::labelpositionevent tmaplayer::onlabelposition() const
{
    guard g(flock);
    return fonlabelposition;
}

} // namespace vo::mapcanvas
