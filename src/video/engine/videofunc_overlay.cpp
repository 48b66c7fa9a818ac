/*
 * Turns a position record into tagged text and paints such text, a logo and a mirror effect onto a
 * picture. composetrackinfotext writes the tags, the caller carries them in the settings, and
 * overlaydrawtext takes them apart again to lay them out. drawvideooverlay runs the steps in a
 * fixed order: mirror, logo, text. Font size, logo choice and margins follow from the picture's
 * size in pixels, and nothing is kept between calls.
 */
#include "video/engine/videofunc_overlay.h"

#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_xml.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <exception>

namespace {

QString overlayfixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// The pixel height of a point size on a 96 dots-per-inch canvas, rounded as
// the font mapper rounds it.
int overlaypixels(int points)
{
    // 49 points become 65 pixels (65.33 rounded).
    return int(std::lround(points * 96.0 / 72.0));
}

} // namespace

QString getgsensorvalue(std::uint16_t raw)
{
    // The lower 15 bits are hundredths: 0x8064 gives " 1.00" and 0x0064 gives "-1.00".
    const double magnitude = std::nearbyint(double(raw & 0x7FFF)) / 100.0;
    const double value = (raw & 0x8000) ? magnitude : -magnitude;
    // A zero magnitude is never negative, whatever the sign bit says.
    if (value < 0)
        return overlayfixed(value, 2);
    // With the sign bit clear, a zero magnitude becomes -0.0, which is not below 0 and so arrives
    // here; it is replaced by plain 0.0. Both 0x0000 and 0x8000 give " 0.00".
    return QStringLiteral(" ") + overlayfixed(value == 0 ? 0.0 : value, 2);
}

int trackinfofontsize(int width)
{
    return int(std::nearbyint(double(width) / 39.0));
}

QString composetrackinfotext(const apositionrecord& record, const avideoprocessstatus& statusproc,
                             zqtrackinfoselectset items, tcoordformat coordformat, ameasureformat measureformat)
{
    if (!statusproc)
        return {};
    // Works on a copy, so the caller's record keeps its status bytes, while the description and
    // the map status below both come from the filtered ones.
    apositionrecord r = record;
    r.statusbytes = removewarningstatus(r.statusbytes);
    const astatusresultrecord s = statusproc(r);
    if (!s.valid)
        return {};
    QString out;
    if (items.has(tisstatus)) {
        // Evens out the blanks around commas: "a ,b" becomes "a, b", which also gives the word
        // wrap a place to break.
        QStringList tokens = s.description.split(QLatin1Char(','));
        for (auto& t : tokens)
            t = t.trimmed();
        out = addxmltag(out, QStringLiteral("status"), tokens.join(QStringLiteral(", ")));
        const std::uint8_t mapstatus = getmapstatusid(r.statusbytes, 0);
        // Speed is written only for these two map statuses, and only when the status item is
        // selected. At 100 km/h the imperial text is "62 mph".
        if (mapstatus == 3 || mapstatus == 4) {
            const QString speed = measureformat == mfimperial
                                      ? QString::number(qint64(std::nearbyint(r.speed * 0.6214))) + QStringLiteral(" mph")
                                      : QString::number(r.speed) + QStringLiteral(" km/h");
            out = addxmltag(out, QStringLiteral("speed"), speed);
        }
    }
    // The blank that getgsensorvalue puts in place of a sign stays in: 0x000C and 0x8064 give "x:
    // -0.12, y:  1.00".
    if (items.has(tisgsensor))
        out = addxmltag(out, QStringLiteral("gsensor"),
                        QStringLiteral("x: ") + getgsensorvalue(r.gleftright) + QStringLiteral(", y: ")
                            + getgsensorvalue(r.gfrontback) + QStringLiteral(", z: ") + getgsensorvalue(r.gtopbottom));
    // Longitude comes first in every format; the flag passed to the label functions is true for
    // longitude and false for latitude.
    if (items.has(tislonglat)) {
        QString ll;
        switch (coordformat) {
        case cfdegminsec:
            ll = decimaltodegminseclabel(r.longitude, true) + QLatin1Char(',') + decimaltodegminseclabel(r.latitude, false);
            break;
        case cfdegmin:
            ll = decimaltodegminlabel(r.longitude, true) + QLatin1Char(',') + decimaltodegminlabel(r.latitude, false);
            break;
        case cfgarmin:
            ll = decimaltogarminlabel(r.longitude, true) + QLatin1Char(',') + decimaltogarminlabel(r.latitude, false);
            break;
        case cfdegree:
        default:
            ll = overlayfixed(r.longitude, 6) + QLatin1Char(',') + overlayfixed(r.latitude, 6);
            break;
        }
        out = addxmltag(out, QStringLiteral("longlat"), ll);
    }
    return out;
}

namespace {

// Width 499 takes the small logo, 500 to 999 the medium one, 1000 and up the large one. There is
// no fallback to another size: if the chosen image is null, no logo is drawn.
const QImage* overlaylogofor(const avideooverlaysettings& s, int width)
{
    if (width < 500)
        return s.smalllogo;
    if (width < 1000)
        return s.mediumlogo;
    return s.largelogo;
}

void overlaydrawlogo(QPainter& p, const avideooverlaysettings& s, int W, int H)
{
    const QImage* logo = overlaylogofor(s, W);
    if (!logo || logo->isNull())
        return;
    // The logo is drawn at its own size, 10 pixels from the edges: 200 pixels wide on a 1920
    // picture, it starts at x = 1710 on the right.
    const int lw = logo->width(), lh = logo->height();
    QPoint at;
    switch (s.logoposition) {
    case tiptopleft: at = {10, 10}; break;
    case tiptopright: at = {W - lw - 10, 10}; break;
    case tipbottomleft: at = {10, H - lh - 10}; break;
    case tipbottomright: at = {W - lw - 10, H - lh - 10}; break;
    default: return; // only the corners are offered
    }
    p.drawImage(at, *logo);
}

// How one position is measured and drawn. measurewidth is the width at which measuring wraps;
// flowing picks the running text instead of one item per line. Only the size of the measured
// rectangle is used later, so drawalign, not measurealign, places the text.
struct overlaylayout
{
    int measurewidth = 0;
    int measurealign = Qt::AlignLeft;
    int drawalign = Qt::AlignLeft;
    bool flowing = true;
};

overlaylayout overlaylayoutof(zqtrackinfoposition pos, int W, int max)
{
    overlaylayout l;
    // Relies on the enum's order: values 0 to 5 run along the top or bottom edge, 6 to 9 are
    // columns at the sides. A new position has to respect this split.
    l.flowing = pos <= tipbottomright;
    l.measurewidth = l.flowing ? W - 20 : max;
    switch (pos) {
    case tiptopright: l.measurealign = Qt::AlignRight; l.drawalign = Qt::AlignLeft; break;
    case tiptopcenter:
    case tipbottomcenter: l.measurealign = l.drawalign = Qt::AlignHCenter; break;
    case tipbottomright:
    case tiprighttop:
    case tiprightbottom: l.measurealign = l.drawalign = Qt::AlignRight; break;
    default: break;
    }
    if (pos == tipbottomright)
        l.measurealign = Qt::AlignLeft;
    return l;
}

void overlaydrawtext(QPainter& p, const avideooverlaysettings& s, int W, int H, const QString& stepname,
                     const avideooverlayerror& errorproc)
{
    QFont font(QStringLiteral("Arial"));
    // A 1920 picture gets 49 points, so 65 pixels. Widths up to 19 round to 0 points, and a pixel
    // size must be above zero.
    font.setPixelSize(std::max(1, overlaypixels(trackinfofontsize(W))));
    font.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(font);
    p.setPen(Qt::white);
    p.setBrush(Qt::NoBrush);
    const QFontMetrics fm(font);

    const QString status = getxmltag(s.statustext, QStringLiteral("status"));
    const QString speed = getxmltag(s.statustext, QStringLiteral("speed"));
    const QString longlat = getxmltag(s.statustext, QStringLiteral("longlat"));
    const QString gsensor = getxmltag(s.statustext, QStringLiteral("gsensor"));

    // Widths are whole pixels rounded up: the layout below wraps at fractional
    // advances, and a line exactly as wide as the widest element must not wrap.
    const QFontMetricsF fmf(font);
    const auto widthof = [&fmf](const QString& t) { return int(std::ceil(fmf.horizontalAdvance(t))); };
    // The widest single item, which sets the column width for the side positions.
    int max = 0;
    try {
        for (const QString* t : {&status, &speed, &longlat, &gsensor})
            max = std::max(max, widthof(*t));
    } catch (const std::exception& e) {
        if (errorproc)
            errorproc(stepname + QStringLiteral(" checkmaxlen : "), QString::fromUtf8(e.what()));
    }

    // Joins status and speed into one item if another item is present and the joined width is not
    // far above the widest. At 195 joined, a widest item of 160 is enough (0.75 * 195 = 146.25),
    // 140 is not. This matters only for the stacked text; the flowing one reads the same either
    // way.
    const bool combine = !status.isEmpty() && !speed.isEmpty() && (!longlat.isEmpty() || !gsensor.isEmpty()) && [&] {
        const int joined = widthof(status + QLatin1Char(' ') + speed);
        return joined <= max || max >= 0.75 * joined;
    }();

    QString stacked, flowing;
    // Builds both forms side by side. Empty items are skipped, so they leave no empty line and no
    // doubled separator. In the flowing form speed follows status after one blank, other items
    // after two.
    auto append = [&](const QString& item, bool speeditem) {
        if (item.isEmpty())
            return;
        if (!stacked.isEmpty())
            stacked += QLatin1Char('\n');
        stacked += item;
        if (!flowing.isEmpty())
            flowing += speeditem ? QStringLiteral(" ") : QStringLiteral("  ");
        flowing += item;
    };
    if (combine) {
        append(status + QLatin1Char(' ') + speed, false);
    } else {
        append(status, false);
        append(speed, true);
    }
    append(gsensor, false);
    append(longlat, false);

    const overlaylayout l = overlaylayoutof(s.position, W, max);
    const QString& text = l.flowing ? flowing : stacked;
    QRect measured;
    try {
        // The height is just a limit too large to matter. The width is kept at 1 or more for tiny
        // pictures and for a column whose items are all empty.
        measured = fm.boundingRect(QRect(0, 0, std::max(1, l.measurewidth), 1 << 20),
                                   l.measurealign | Qt::AlignTop | Qt::TextWordWrap, text);
    } catch (const std::exception& e) {
        if (errorproc)
            errorproc(stepname + QStringLiteral(" findtextlen : "), QString::fromUtf8(e.what()));
        // Without a measured size neither box nor text can be placed, so both are left out.
        return;
    }
    const int w = measured.width(), h = measured.height();

    QRect R;
    int bw = 0;
    // R is where the text goes, bw the width of the box behind it. Bottom right on 1920 x 1080
    // with text of 600 x 60 gives R from 1310,1010 to 1910,1070 and bw 610, which leaves 5 pixels
    // on either side. Centred positions get a box across nearly the whole picture, side positions
    // one from the column width.
    switch (s.position) {
    case tiptopleft: R.setCoords(10, 10, W - 10, h + 10); bw = w + 10; break;
    case tiptopcenter: R.setCoords(10, 10, W - 10, h + 10); bw = W - 10; break;
    case tiptopright: R.setCoords(W - w - 10, 10, W - 10, h + 10); bw = w + 10; break;
    case tipbottomleft: R.setCoords(10, H - h - 10, W - 10, H - 10); bw = w + 10; break;
    case tipbottomcenter: R.setCoords(10, H - h - 10, W - 10, H - 10); bw = W - 10; break;
    case tipbottomright: R.setCoords(W - w - 10, H - h - 10, W - 10, H - 10); bw = w + 10; break;
    case tiplefttop: R.setCoords(10, 10, max + 10, h + 10); bw = max + 10; break;
    case tipleftbottom: R.setCoords(10, H - h - 10, max + 10, H - 10); bw = max + 10; break;
    case tiprighttop: R.setCoords(W - max - 10, 10, W - 10, h + 10); bw = max + 10; break;
    case tiprightbottom:
    default: R.setCoords(W - max - 10, H - h - 10, W - 10, H - 10); bw = max + 10; break;
    }
    // The rectangles above are given as left, top, right, bottom with the right
    // and bottom edges outside, as the drawing rectangles of the text are.
    R.setRight(R.right() - 1);
    // The widths now match the measuring: at top left R is W - 20 wide, as measurewidth was, so
    // the drawn text wraps where the measured text did.
    R.setBottom(R.bottom() - 1);

    // The box goes down first, and save and restore keep its opacity of about 59 percent away from
    // the text.
    p.save();
    p.setOpacity(150.0 / 255.0);
    p.fillRect(QRect(R.left() - 5, R.top() - 5, bw, h + 11), Qt::black);
    p.restore();
    p.drawText(R, l.drawalign | Qt::AlignTop | Qt::TextWordWrap, text);
}

} // namespace

// Tests the same switches as drawvideooverlay and must be kept in step with it. It looks only at
// the settings, so logodisplay counts even when the logo images are null.
bool overlaydraws(const avideooverlaysettings& settings)
{
    return settings.mirror || settings.logodisplay || (settings.trackinfodisplay && !settings.statustext.isEmpty());
}

void drawvideooverlay(QImage& picture, const avideooverlaysettings& settings, const QString& stepname,
                      const avideooverlayerror& errorproc)
{
    if (picture.isNull())
        return;
    try {
        // Must come before the painter opens, since it replaces the image, and before logo and
        // text, which would otherwise be reversed.
        if (settings.mirror)
            picture = picture.mirrored(true, false);
        const bool text = settings.trackinfodisplay && !settings.statustext.isEmpty();
        if (!text && !settings.logodisplay)
            return;
        const int W = picture.width(), H = picture.height();
        QPainter p(&picture);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The logo is drawn before the text, so the text stays on top where the two share a
        // corner.
        if (settings.logodisplay)
            overlaydrawlogo(p, settings, W, H);
        if (text)
            overlaydrawtext(p, settings, W, H, stepname, errorproc);
    } catch (const std::exception& e) {
        if (errorproc)
            errorproc(stepname + QStringLiteral(" : "), QString::fromUtf8(e.what()));
    }
}
