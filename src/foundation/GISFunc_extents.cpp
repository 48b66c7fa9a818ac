// The view-extent functions of GISFunc: widen, narrow, centre and move the
// extent a map view shows, working in metres on the earth.
#include "foundation/GISFunc.h"

#include <cmath>

namespace {

// Bearings in degrees, clockwise from north, as anglepoint and googleanglepoint take them.
constexpr double kNorth = 0;
constexpr double kEast = 90;
constexpr double kSouth = 180;
constexpr double kWest = 270;

// Plain arithmetic middle: top 52 and bottom 50 give 51. East-west sizes are measured along this
// latitude, because a degree of longitude covers less ground the further it lies from the equator.
double midlat(const afloatrect& e) { return e.top - (e.top - e.bottom) / 2; }
double midlon(const afloatrect& e) { return e.right - (e.right - e.left) / 2; }

// View width and height in metres, through the middle of the extent.
double widthm(const afloatrect& e) { return Distance(e.left, midlat(e), e.right, midlat(e), dum); }
double heightm(const afloatrect& e) { return Distance(midlon(e), e.top, midlon(e), e.bottom, dum); }

// Only the longitude of the destination is used. The latitude still matters, since the same number
// of metres spans more degrees of longitude nearer the poles.
double movex(double x, double y, double bearing, double metres)
{
    return anglepoint(setfloatpoint(x, y), bearing, metres).x;
}

double movey(double x, double y, double bearing, double metres)
{
    return anglepoint(setfloatpoint(x, y), bearing, metres).y;
}

// Metres per pixel of an extent over a view of the given pixel size.
afloatpoint perpixel(const afloatrect& e, double pxwidth, double pxheight)
{
    // Both pixel sizes are divisors, so callers must pass a view whose width and height are not
    // zero.
    return setfloatpoint(widthm(e) / pxwidth, heightm(e) / pxheight);
}

// How many times movemap may shrink an extent towards a zoom level before it
// gives up: an extent shrunk further only turns inside out.
constexpr int kMaxZoomSteps = 100;

} // namespace

namespace {

// Each edge moved by its margin in pixels: outward, or inward for the inner area.
afloatrect moveedges(const afloatrect& extent, const TPoint& viewsize, const TRect& pixelgap, bool outward)
{
    // The scale is taken once from the incoming extent, so all four margins share it. An extent
    // 10000 m wide over 500 pixels gives 20 m per pixel, and a margin of 25 pixels then moves its
    // edge by 500 m.
    const afloatpoint m = perpixel(extent, viewsize.x, viewsize.y);
    const double mlat = midlat(extent), mlon = midlon(extent);
    afloatrect r = extent;
    r.left = movex(extent.left, mlat, outward ? kWest : kEast, pixelgap.left * m.x);
    r.right = movex(extent.right, mlat, outward ? kEast : kWest, pixelgap.right * m.x);
    r.top = movey(mlon, extent.top, outward ? kNorth : kSouth, pixelgap.top * m.y);
    r.bottom = movey(mlon, extent.bottom, outward ? kSouth : kNorth, pixelgap.bottom * m.y);
    return r;
}

} // namespace

afloatrect expandmapextents(const afloatrect& extent, const TPoint& viewsize, const TRect& pixelgap)
{
    return moveedges(extent, viewsize, pixelgap, true);
}

// Margins that together exceed the view size push opposite edges past each other, which leaves no
// inner area.
afloatrect shrinktonewbounds(const afloatrect& extent, const TPoint& viewsize, const TRect& pixelgap)
{
    return moveedges(extent, viewsize, pixelgap, false);
}

afloatrect movemap_ex(const afloatpoint& oldpoint, const afloatpoint& newpoint, const afloatrect& extent,
                      const TPoint& viewsize, const TRect& pixelgap)
{
    const afloatpoint& o = oldpoint;
    const afloatpoint& n = newpoint;
    const double w = widthm(extent);
    const double h = heightm(extent);
    const afloatpoint m = perpixel(extent, viewsize.x, viewsize.y);
    const afloatrect inner = shrinktonewbounds(extent, viewsize, pixelgap);
    const afloatpoint centre = getcenterofrect(extent);
    // An old point inside the inner area hands its place in the view to the new point. Otherwise
    // the centre stands in, and the new point lands in the middle.
    const afloatpoint ref = checkwithin(inner, o) ? o : centre;
    const double ex = Distance(ref.x, centre.y, extent.left, centre.y, dum);
    const double ey = Distance(centre.x, ref.y, centre.x, extent.bottom, dum);
    const afloatpoint moved = calcrectdistance(createblockrect(o, n));

    // While the new point stays off the margins the extent comes back unchanged, so the map rests
    // until the point reaches a margin.
    if (checkwithin(inner, n))
        return extent;

    // Keep the new point at the reference's offsets from the western and southern edges.
    afloatrect c = extent;
    // The western and southern edges are placed first and the opposite ones follow at the old
    // width and height, so the view keeps its size in metres rather than in degrees.
    c.left = movex(n.x, centre.y, kWest, ex);
    c.right = movex(c.left, centre.y, kEast, w);
    c.bottom = movey(centre.x, n.y, kSouth, ey);
    c.top = movey(centre.x, c.bottom, kNorth, h);

    // A move of less than one view: look ahead of the movement.
    if (moved.x < w && moved.y < h) {
        // A jump of a full view or more in either direction skips this block and keeps the
        // placement made above.
        const afloatpoint k = getcenterofrect(c);
        bool northward = false;
        // Both axes need a move of more than 60 pixels' worth of ground, taken at the horizontal
        // scale: at 20 m per pixel, more than 1200 m. Smaller moves do not switch to looking
        // ahead.
        if (moved.y > 60 * m.x) {
            if (n.y < o.y) {
                // Moving south, the point sits one top margin below the upper edge, leaving the
                // rest of the view ahead of it. The northward case mirrors this from the lower
                // edge.
                c.top = movey(n.x, n.y, kNorth, pixelgap.top * m.y);
                c.bottom = movey(k.x, c.top, kSouth, h);
            } else if (n.y > o.y) {
                c.bottom = movey(n.x, n.y, kSouth, pixelgap.bottom * m.y);
                c.top = movey(k.x, c.bottom, kNorth, h);
                northward = true;
            }
        }
        if (moved.x > 60 * m.x) {
            if (n.x > o.x) {
                c.left = movex(n.x, k.y, kWest, pixelgap.left * m.x);
                c.right = movex(c.left, k.y, kEast, w);
            } else if (n.x < o.x) {
                // A move both north and west doubles the gap to the eastern edge: 50 pixels at 20
                // m per pixel make 2000 m instead of 1000 m.
                const double gap = pixelgap.right * m.x * (northward ? 2 : 1);
                c.right = movex(n.x, n.y, kEast, gap);
                c.left = movex(c.right, k.y, kWest, w);
            }
        }
    }
    return c;
}

afloatrect movemap(const afloatrect& objectextent, const afloatrect& currentextent, const TRect& viewrect,
                   const TRect& pixelgap, std::uint8_t gmzoom)
{
    const afloatrect& obj = objectextent;
    const afloatrect& cur = currentextent;
    const double w = widthm(cur);
    const double h = heightm(cur);
    // Margins are converted at the current scale. If the padded object needs an extent twice as
    // wide, a 40 pixel margin ends up about 20 pixels wide on the screen.
    const afloatpoint m = perpixel(cur, viewrect.right - viewrect.left, viewrect.bottom - viewrect.top);

    afloatrect padded = obj;
    padded.left = movex(obj.left, midlat(obj), kWest, pixelgap.left * m.x);
    padded.right = movex(obj.right, midlat(obj), kEast, pixelgap.right * m.x);
    padded.top = movey(midlon(obj), obj.top, kNorth, pixelgap.top * m.y);
    padded.bottom = movey(midlon(obj), obj.bottom, kSouth, pixelgap.bottom * m.y);
    const double pw = widthm(padded);
    const double ph = heightm(padded);

    // The test uses the padded box, so an object that is visible but reaches into a margin still
    // moves the map.
    if (rectiswithinrect(cur, padded))
        return cur;

    const afloatpoint centre = getcenterofrect(obj);
    afloatrect r = cur;
    bool centredx = false;
    bool centredy = false;
    // Each axis is decided on its own: one too small for the padded object takes the padded edges,
    // while the other keeps its current size, centred on the object.
    if (pw > w) {
        r.left = padded.left;
        r.right = padded.right;
    } else {
        // googleanglepoint does not wrap the longitude, so near 180 degrees an edge runs past that
        // value instead of jumping to the other side of the globe.
        r.left = googleanglepoint(centre, kWest, w / 2).x;
        r.right = googleanglepoint(centre, kEast, w / 2).x;
        centredx = true;
    }
    if (ph > h) {
        r.top = padded.top;
        r.bottom = padded.bottom;
    } else {
        r.top = googleanglepoint(centre, kNorth, h / 2).y;
        r.bottom = googleanglepoint(centre, kSouth, h / 2).y;
        centredy = true;
    }

    // The zoom search needs both axes centred, since shrinking an axis that was stretched to the
    // padded object would cut into that object.
    if (gmzoom > 0 && centredx && centredy) {
        const double w2 = widthm(r);
        const double h2 = heightm(r);
        // The step is the excess of the re-measured size over the current one, in whole metres.
        // With no excess on either axis nothing shrinks, and the loop ends after ten passes at the
        // first level.
        const TPoint shrink{w2 > w ? static_cast<std::int32_t>(std::nearbyint(w2 - w)) : 0,
                            h2 > h ? static_cast<std::int32_t>(std::nearbyint(h2 - h)) : 0};
        const TPoint size{viewrect.right - viewrect.left, viewrect.bottom - viewrect.top};
        std::int32_t z = googlegetzoomlevel(r, size);
        const std::int32_t z0 = z;
        // Counts consecutive passes that still give the first level z0; a pass at another level
        // resets it.
        int unchanged = 0;
        // The step cap ends the search when the wanted level lies below the
        // first one: shrinking only ever raises the zoom level.
        for (int step = 0; z != gmzoom && unchanged < 10 && step < kMaxZoomSteps; ++step) {
            r = shrinkextent(r, shrink);
            z = googlegetzoomlevel(r, size);
            if (z == z0)
                ++unchanged;
            else
                unchanged = 0;
        }
    }
    // The extent is returned at whatever level the search reached, even if that is not gmzoom.
    return r;
}

afloatrect movemap(const afloatpoint& point, const afloatrect& currentextent, const TRect& viewrect,
                   const TRect& pixelgap)
{
    const afloatrect& cur = currentextent;
    const double w = widthm(cur);
    const double h = heightm(cur);
    // The added 1 counts the border pixel: edges 0 and 499 make 500 pixels.
    const afloatpoint m = perpixel(cur, viewrect.right - viewrect.left + 1, viewrect.bottom - viewrect.top + 1);

    afloatrect box;
    box.left = anglepoint(point, kWest, pixelgap.left * m.x).x;
    box.right = anglepoint(point, kEast, pixelgap.right * m.x).x;
    box.top = anglepoint(point, kNorth, pixelgap.top * m.y).y;
    box.bottom = anglepoint(point, kSouth, pixelgap.bottom * m.y).y;

    if (rectiswithinrect(cur, box))
        return cur;

    // If the box sticks out on one side, that edge moves to the box and the opposite one follows
    // at the current size, which is the smallest pan that shows it. If it sticks out on both
    // sides, the extent widens to the box.
    afloatrect r = cur;
    const double mlat = midlat(cur);
    const bool west = box.left < cur.left;
    const bool east = box.right > cur.right;
    if (west && east) {
        r.left = box.left;
        r.right = box.right;
    } else if (east) {
        r.right = box.right;
        r.left = movex(r.right, mlat, kWest, w);
    } else if (west) {
        r.left = box.left;
        r.right = movex(r.left, mlat, kEast, w);
    }

    // Taken from r after the horizontal step, so the vertical move runs along the new middle
    // longitude.
    const double mlon = midlon(r);
    const bool south = box.bottom < cur.bottom;
    const bool north = box.top > cur.top;
    if (south && north) {
        r.top = box.top;
        r.bottom = box.bottom;
    } else if (south) {
        r.bottom = box.bottom;
        r.top = movey(mlon, r.bottom, kNorth, h);
    } else if (north) {
        r.top = box.top;
        r.bottom = movey(mlon, r.top, kSouth, h);
    }
    return r;
}

afloatrect centermap(const afloatpoint& point, const afloatrect& extent)
{
    // The size is kept in metres, so the span in degrees changes with latitude: an extent 1 degree
    // wide at the equator becomes about 2 degrees wide when centred at 60 degrees.
    const double w = widthm(extent);
    const double h = heightm(extent);
    afloatrect r = extent;
    r.left = anglepoint(point, kWest, w / 2).x;
    r.right = anglepoint(point, kEast, w / 2).x;
    r.top = anglepoint(point, kNorth, h / 2).y;
    r.bottom = anglepoint(point, kSouth, h / 2).y;
    return r;
}

afloatrect increaseextents(const afloatrect& extent, const TRect& metres)
{
    const afloatpoint c = getcenterofrect(extent);
    afloatrect r = extent;
    r.left = movex(extent.left, c.y, kWest, metres.left);
    r.right = movex(extent.right, c.y, kEast, metres.right);
    r.top = movey(c.x, extent.top, kNorth, metres.top);
    r.bottom = movey(c.x, extent.bottom, kSouth, metres.bottom);
    return r;
}

afloatrect increaseextent(const afloatrect& extent, const TPoint& viewsize, const TRect& pixelgap)
{
    const afloatrect& e = extent;
    // Unlike its neighbours this works in degrees: 2 degrees over 400 pixels give 0.005 degrees
    // per pixel. Ten pixels are added to each margin, so a margin of 30 moves its edge by 0.2
    // degrees.
    const double dx = LongLatDistance(setfloatpoint(e.left, e.top), setfloatpoint(e.right, e.top)) / viewsize.x;
    const double dy = LongLatDistance(setfloatpoint(e.left, e.top), setfloatpoint(e.left, e.bottom)) / viewsize.y;
    return setfloatrect(e.left - dx * (pixelgap.left + 10), e.top + dy * (pixelgap.top + 10),
                        e.right + dx * (pixelgap.right + 10), e.bottom - dy * (pixelgap.bottom + 10));
}

afloatrect shrinkextent(const afloatrect& extent, const TPoint& shrink)
{
    const double mlat = midlat(extent), mlon = midlon(extent);
    afloatrect r = extent;
    // Both edges move by the full amount, so 50 narrows the extent by 100 m. Zero or a negative
    // amount leaves the axis alone, and more than half the size makes the edges cross.
    if (shrink.x > 0) {
        r.left = movex(extent.left, mlat, kEast, shrink.x);
        r.right = movex(extent.right, mlat, kWest, shrink.x);
    }
    if (shrink.y > 0) {
        r.top = movey(mlon, extent.top, kSouth, shrink.y);
        r.bottom = movey(mlon, extent.bottom, kNorth, shrink.y);
    }
    return r;
}
