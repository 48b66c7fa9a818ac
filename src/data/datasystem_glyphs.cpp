// The table of the data module's image lists and the drawing of their
// pictures.
#include "data/datasystem_glyphs.h"

#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// Full colours in 0xAARRGGBB form, all with alpha FF. The drawing code uses them as they are; a
// tint has its alpha replaced before use, so the same constants serve both purposes.
constexpr QRgb kgrey = 0xFF9A9A9A;
constexpr QRgb kgreen = 0xFF2EB82E;
constexpr QRgb kred = 0xFFD93025;
constexpr QRgb kamber = 0xFFF2A100;
constexpr QRgb kblue = 0xFF2F6FD6;
constexpr QRgb kdark = 0xFF3C4048;
constexpr QRgb kwhite = 0xFFFFFFFF;
constexpr QRgb kpurple = 0xFF7E57C2;

// Every point is a fraction of r, so the arrow scales with the picture: the head takes the upper
// half between 18% and 82% of the width, the shaft is 24% wide. In the 14 x 14 rectangle of a 16
// pixel picture the shaft is about 3.4 pixels wide. It points up because the caller turns the
// painter, not the path.
QPainterPath arrowpath(const QRectF& r)
{
    // An arrow pointing up, centred in r.
    const double w = r.width(), h = r.height(), cx = r.center().x();
    QPainterPath p;
    p.moveTo(cx, r.top() + h * 0.08);
    p.lineTo(r.left() + w * 0.82, r.top() + h * 0.5);
    p.lineTo(cx + w * 0.12, r.top() + h * 0.5);
    p.lineTo(cx + w * 0.12, r.bottom() - h * 0.08);
    p.lineTo(cx - w * 0.12, r.bottom() - h * 0.08);
    p.lineTo(cx - w * 0.12, r.top() + h * 0.5);
    p.lineTo(r.left() + w * 0.18, r.top() + h * 0.5);
    p.closeSubpath();
    return p;
}

// Writes the short sign of a symbol centred in r, in bold and in a size that follows from both the
// rectangle and the number of characters. A null or empty text draws nothing, which is how plain
// discs and squares are made.
void drawlabel(QPainter& p, const QRectF& r, const char* text, const QColor& colour)
{
    if (!text || !*text)
        return;
    QFont f = p.font();
    f.setBold(true);
    // The height limits a single character, the width limits longer texts. For r of 14 x 14, one
    // character gives min(14, 22.4) * 0.62 = 8 pixels and two give min(14, 11.2) * 0.62 = 6. Three
    // characters in 18 x 18 come to 5, which the lower bound raises to 6; the bound also keeps the
    // size above zero, as QFont requires.
    f.setPixelSize(std::max(6, int(std::min(r.height(), r.width() * 1.6 / std::max<size_t>(1, strlen(text))) * 0.62)));
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, QString::fromLatin1(text));
}

// Draws a symbol from its shape letter, colour and text. The text has a different meaning per
// shape: a label for D, S and C, a switch "1" for K and X, degrees for A, a side for U. A letter
// without a case leaves the picture fully transparent, though still of the requested size.
QImage drawsymbolimage(const QSize& size, const aglyphsymbol& s)
{
    // A new QImage holds undefined pixels, so the transparent fill must come before any painting.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(size.width(), size.height());
    // The symbol is drawn in the largest centred square, so that it is not stretched in oblong
    // lists. A 16 x 32 picture gives side 16 and a square starting at (0, 8), leaving 8 clear rows
    // above and below.
    const QRectF sq(QPointF((size.width() - side) / 2.0, (size.height() - side) / 2.0), QSizeF(side, side));
    // One pixel of margin leaves room for the outer half of the outline, which straddles the edge.
    // With side 32 the pen is 2 pixels wide, so it uses exactly that pixel; a larger picture would
    // need a larger margin.
    const QRectF r = sq.adjusted(1, 1, -1, -1);
    const QColor c = QColor::fromRgba(s.colour);
    // Light fills get a black label, dark ones a white one. qGray gives 154 for kgrey and 163 for
    // kamber, so both take black; kgreen gives 115 and kblue 105, so both take white. A new colour
    // near 150 should be checked for legibility.
    const QColor label = qGray(s.colour) > 150 ? Qt::black : Qt::white;
    QPen outline(c.darker(150), std::max(1.0, side / 16.0));
    switch (s.shape) {
    // A lamp: the gradient's centre lies a fifth of the width up and to the left of the middle,
    // which gives the highlight. It ignores the text, so lights differ by colour alone.
    case 'L': {
        const QRectF l = r.adjusted(side * 0.1, side * 0.1, -side * 0.1, -side * 0.1);
        QRadialGradient g(l.center() - QPointF(l.width() / 5, l.height() / 5), l.width() / 1.5);
        g.setColorAt(0, c.lighter(170));
        g.setColorAt(1, c);
        p.setPen(outline);
        p.setBrush(g);
        p.drawEllipse(l);
        break;
    }
    case 'D':
        p.setPen(outline);
        p.setBrush(c);
        p.drawEllipse(r);
        drawlabel(p, r, s.text, label);
        break;
    case 'S':
        p.setPen(outline);
        p.setBrush(c);
        p.drawRoundedRect(r, side / 6, side / 6);
        drawlabel(p, r, s.text, label);
        break;
    // A triangle pointing right, the play sign; the text is not drawn.
    case 'P': {
        QPolygonF t{{r.left() + side * 0.2, r.top() + side * 0.1}, {r.right() - side * 0.1, r.center().y()},
                    {r.left() + side * 0.2, r.bottom() - side * 0.1}};
        p.setPen(outline);
        p.setBrush(c);
        p.drawPolygon(t);
        break;
    }
    // A magnifying glass, drawn in strokes only: a ring half the side wide and a handle towards
    // the lower right. The pen carries the symbol's colour here, since nothing is filled.
    case 'G':
        p.setPen(QPen(c, side / 8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(r.left() + side * 0.1, r.top() + side * 0.1, side * 0.5, side * 0.5));
        p.drawLine(QPointF(r.left() + side * 0.55, r.top() + side * 0.55), QPointF(r.right() - side * 0.05, r.bottom() - side * 0.05));
        break;
    // A padlock, closed only when the text starts with "1". Any other text, or none, shifts the
    // shackle right and up to show it open.
    case 'K': {
        const bool closed = s.text && s.text[0] == '1';
        p.setPen(QPen(c, side / 9));
        p.setBrush(Qt::NoBrush);
        const QRectF shackle(r.left() + side * 0.28, r.top() + side * 0.05, side * 0.42, side * 0.5);
        // Qt counts arc angles in sixteenths of a degree, from three o'clock and
        // counter-clockwise, so 180 * 16 draws the upper half of the ellipse.
        p.drawArc(closed ? shackle : shackle.translated(side * 0.15, -side * 0.05), 0, 180 * 16);
        p.setPen(outline);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(r.left() + side * 0.15, r.top() + side * 0.42, side * 0.68, side * 0.5), 2, 2);
        break;
    }
    // A camera: the body takes the left 68% of the square and the lens is the triangle to its
    // right.
    case 'C':
        p.setPen(outline);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(r.left(), r.top() + side * 0.25, side * 0.68, side * 0.55), 2, 2);
        p.drawPolygon(QPolygonF{{r.left() + side * 0.68, r.center().y()}, {r.right(), r.top() + side * 0.25},
                                {r.right(), r.bottom() - side * 0.2}});
        // The label is fitted to the body's rectangle, not to r, so that its size and centre keep
        // it off the lens.
        drawlabel(p, QRectF(r.left(), r.top() + side * 0.25, side * 0.68, side * 0.55), s.text, label);
        break;
    case 'V':
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF{{r.left() + side * 0.2, r.top() + side * 0.35}, {r.right() - side * 0.2, r.top() + side * 0.35},
                                {r.center().x(), r.bottom() - side * 0.3}});
        break;
    // A check box. The symbol's colour is used for the frame only; the inside is white and the
    // tick, drawn when the text starts with "1", is green whatever that colour is.
    case 'X': {
        p.setPen(QPen(c, std::max(1.0, side / 12)));
        p.setBrush(Qt::white);
        const QRectF b = r.adjusted(side * 0.12, side * 0.12, -side * 0.12, -side * 0.12);
        p.drawRect(b);
        if (s.text && s.text[0] == '1') {
            p.setPen(QPen(QColor::fromRgba(kgreen), side / 7));
            p.drawPolyline(QPolygonF{{b.left() + b.width() * 0.2, b.center().y()}, {b.center().x(), b.bottom() - b.height() * 0.2},
                                     {b.right() - b.width() * 0.15, b.top() + b.height() * 0.2}});
        }
        break;
    }
    case 'A': {
        // The turn must be about the middle of the square, hence the shift there and back around
        // it. Rotating alone would swing the arrow about the picture's top left corner and out of
        // view.
        p.translate(sq.center());
        // The text is the angle in degrees, clockwise from up: "0" points up, "90" right, "-90"
        // left and "180" down. A text that is not a number reads as 0.
        p.rotate(QString::fromLatin1(s.text).toDouble());
        p.translate(-sq.center());
        p.setPen(outline);
        p.setBrush(c);
        p.drawPath(arrowpath(r));
        break;
    }
    case 'R':
    case 'U': {
        const bool left = s.text && s.text[0] == 'L';
        // Flat caps end the strokes exactly at their last point, so that the U's line does not
        // stick out beyond its end under the arrow head.
        p.setPen(QPen(c, side / 7, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        if (s.shape == 'R') {
            p.drawEllipse(QRectF(r.left() + side * 0.25, r.top() + side * 0.25, side * 0.45, side * 0.45));
            p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.top() + side * 0.7));
        } else {
            // The U-turn runs from the foot of the right leg up, over the top and down the left
            // leg. The arc starts at three o'clock of its rectangle, just where the first line
            // ends, so no extra joining line appears.
            QPainterPath u;
            u.moveTo(r.left() + side * 0.7, r.bottom());
            u.lineTo(r.left() + side * 0.7, r.top() + side * 0.4);
            u.arcTo(QRectF(r.left() + side * 0.3, r.top() + side * 0.2, side * 0.4, side * 0.4), 0, 180);
            u.lineTo(r.left() + side * 0.3, r.top() + side * 0.65);
            // Only the turn to the left is laid out; for the other side x becomes width - x, so a
            // point at 4 of 16 pixels lands at 12. The transform stays set for the arrow head
            // below, which must be mirrored with the line.
            if (!left)
                p.setTransform(QTransform(-1, 0, 0, 1, size.width(), 0));
            p.drawPath(u);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPolygon(QPolygonF{{r.left() + side * 0.12, r.top() + side * 0.6}, {r.left() + side * 0.48, r.top() + side * 0.6},
                                    {r.left() + side * 0.3, r.top() + side * 0.9}});
        }
        break;
    }
    default:
        break;
    }
    // The painter must let go of the image before it is handed back; the local painter would
    // otherwise still be active on it at the return.
    p.end();
    return image;
}

using aglyphs = std::vector<aglyph>;

// Each row gives the list's name, width, height, number of images, its glyphs and a filler for
// indexes without a glyph. A glyph has its index, theme icon names (empty: always drawn), the
// symbol to draw and, optionally, a tint for the theme icon. Glyphs are found by index, not by
// position, so they may stand in any order with gaps, but an index must be below the number of
// images to be reachable.
std::vector<aglyphlist> buildtable()
{
    // The table keeps plain pointers to the texts, so they must outlive this function; string
    // literals do, a temporary string would not.
    const aglyphsymbol off{'L', kgrey, ""}, on{'L', kgreen, ""}, red{'L', kred, ""}, amber{'L', kamber, ""};
    const aglyphsymbol info{'D', kblue, "i"}, search{'G', kdark, ""};
    const char* const infoicon = "dialog-information";
    // Names separated by "|" are alternatives tried from left to right, so the preferred icon
    // comes first.
    const char* const findicon = "edit-find|system-search";
    const char* const menuicon = "open-menu|open-menu-symbolic";
    std::vector<aglyphlist> t;
    // Lights: the connection and state lights are the program's own signs.
    t.push_back({"ledimages", 22, 16, 4, aglyphs{{0, "", off}, {1, "", on}, {2, "", amber}, {3, "", red}}, {}});
    // The order differs from ledimages: here 2 is red and 3 amber, there 2 is amber and 3 red. An
    // index for one list must not be used on the other.
    t.push_back({"Pngledimages", 20, 12, 5,
                 aglyphs{{0, "", off}, {1, "", on}, {2, "", red}, {3, "", amber}, {4, "", {'L', kblue, ""}}}, {}});
    // Shares the index order of ledimages, not that of Pngledimages; only the height differs, so
    // the lamp's square is 14 pixels instead of 16.
    t.push_back({"pngledimagesold", 22, 14, 4, aglyphs{{0, "", off}, {1, "", on}, {2, "", amber}, {3, "", red}}, {}});
    // The site administration tree: agents (1, blocked 35), organisations (2,
    // blocked 36), visual profiles by type (11, 34, 12) and users by type 1 to
    // 5 (13-17, connected 20-24, external 27-31), type 7 (43, connected 42),
    // any other type (3, connected 6), blocked users (18, 25, 32; of type 3
    // 19, 26, 33: plain, connected, external); their colours tell the state.
    // Report file kinds 37 to 41, maps 44 (locked 45), video requests 46.
    t.push_back({"pnglistimages", 20, 20, 48,
                 aglyphs{{0, "", {'S', kblue, "S"}}, {1, "", {'D', kblue, "A"}}, {2, "", {'S', kamber, "O"}},
                         {3, "", {'D', kblue, "U"}}, {6, "", {'D', kgreen, "U"}}, {11, "", {'D', kpurple, "V"}},
                         {12, "", {'S', kpurple, "I"}}, {34, "", {'S', kpurple, "G"}},
                         {13, "", {'D', kblue, "1"}}, {14, "", {'D', kblue, "2"}}, {15, "", {'D', kblue, "3"}},
                         {16, "", {'D', kblue, "4"}}, {17, "", {'D', kblue, "5"}}, {20, "", {'D', kgreen, "1"}},
                         {21, "", {'D', kgreen, "2"}}, {22, "", {'D', kgreen, "3"}}, {23, "", {'D', kgreen, "4"}},
                         {24, "", {'D', kgreen, "5"}}, {27, "", {'D', kamber, "1"}}, {28, "", {'D', kamber, "2"}},
                         {29, "", {'D', kamber, "3"}}, {30, "", {'D', kamber, "4"}}, {31, "", {'D', kamber, "5"}},
                         {18, "", {'D', kred, "U"}}, {19, "", {'D', kred, "3"}}, {25, "", {'S', kred, "U"}},
                         {26, "", {'S', kred, "3"}}, {32, "", {'S', kred, "EU"}}, {33, "", {'S', kred, "E3"}},
                         {35, "", {'D', kred, "A"}}, {36, "", {'S', kred, "O"}}, {42, "", {'D', kgreen, "7"}},
                         {43, "", {'D', kblue, "7"}},
                         {37, "application-pdf|x-office-document", {'S', kred, "PDF"}},
                         {38, "x-office-spreadsheet", {'S', kgreen, "XLS"}},
                         {39, "text-csv|x-office-spreadsheet", {'S', kgrey, "CSV"}},
                         {40, "text-html", {'S', kblue, "HTM"}}, {41, "text-x-generic", {'S', kgrey, "TXT"}},
                         {44, "", {'S', 0xFF2E9E8F, "M"}}, {45, "", {'S', kred, "M"}},
                         {46, "camera-video", {'C', kdark, ""}}},
                 {'S', kgrey, ""}});
    t.push_back({"PngImage24x24", 24, 24, 2, aglyphs{{0, infoicon, info}, {1, findicon, search}}, {}});
    // The same two pictures as the 24 x 24 and 32 x 32 lists. Since the smaller side rules, they
    // are 16 pixels large here, with 8 clear rows above and below.
    t.push_back({"PngImage16x32", 16, 32, 2, aglyphs{{0, infoicon, info}, {1, findicon, search}}, {}});
    t.push_back({"PngImage32x32", 32, 32, 2, aglyphs{{0, infoicon, info}, {1, findicon, search}}, {}});
    // The general symbols; 26 a kept video (locked), 27 one that will be
    // deleted (open lock); 4 to 11 and 14 are the live views' buttons (close,
    // directions, zoom to, follow, poll, float, map, full view). The check boxes (12, 13), the trip list's stop and
    // alarm markers (22, 23; 21 is the stops button while stops are hidden)
    // are drawn: they mark a state.
    t.push_back({"PngImage16x16", 16, 16, 75,
                 aglyphs{{0, infoicon, info},
                         {1, "dialog-warning", {'D', kamber, "!"}},
                         {2, "dialog-error", {'D', kred, "x"}},
                         {3, "dialog-question", {'D', kgreen, "?"}},
                         {4, "window-close", {'S', kgrey, "x"}},
                         {6, "go-jump", {'A', kblue, "45"}},
                         {7, "zoom-fit-best|zoom-in", {'G', kdark, ""}},
                         {8, "mark-location|find-location-symbolic", {'D', kblue, "@"}},
                         {9, "view-refresh", {'S', kblue, "R"}},
                         {10, "window-new", {'S', kdark, "F"}},
                         {11, "find-location-symbolic|mark-location", {'S', kgreen, "M"}},
                         {14, "view-fullscreen", {'S', kdark, "[]"}},
                         {12, "", {'X', kdark, "0"}},
                         {13, "", {'X', kdark, "1"}},
                         {21, "", {'S', kgrey, ""}},
                         {22, "", {'S', kred, ""}},
                         {23, "", {'D', kred, "!"}},
                         {24, menuicon, {'S', kdark, "="}},
                         {25, findicon, search},
                         {26, "changes-prevent", {'K', kdark, "1"}},
                         {27, "changes-allow", {'K', kdark, "0"}},
                         {30, "camera-video", {'C', kdark, ""}},
                         {31, "camera-video", {'C', kblue, ""}},
                         {37, "go-previous", {'A', kdark, "-90"}},
                         {38, "go-next", {'A', kdark, "90"}},
                         {42, "go-down", {'V', kdark, ""}},
                         {58, "", {'D', kred, "P"}},
                         {64, "camera-web|camera-video", {'C', kgreen, ""}},
                         {65, "go-up", {'A', kdark, "0"}},
                         {66, "go-down", {'A', kdark, "180"}},
                         {67, "media-playlist-repeat|view-refresh", {'R', kdark, "R"}},
                         {68, "media-playlist-repeat|view-refresh", {'R', kblue, "R"}},
                         {69, "go-previous", {'A', kdark, "-90"}},
                         {70, "go-next", {'A', kdark, "90"}},
                         {73, "view-grid|view-grid-symbolic", {'S', kdark, "#"}},
                         {74, "image-x-generic", {'S', kdark, "1"}}},
                 {}});
    // Images 0 to 2 follow the icon theme; 3 names no icon and is always the drawn red sign.
    t.push_back({"alertpngs", 32, 32, 4,
                 aglyphs{{0, infoicon, info}, {1, "dialog-warning", {'D', kamber, "!"}},
                         {2, "dialog-error", {'D', kred, "x"}}, {3, "", {'D', kred, "!"}}},
                 {}});
    // Channels 1 to 4, play and stop, then the trip (6) and parked (7) markers.
    t.push_back({"pngimages20x20", 20, 20, 8,
                 aglyphs{{0, "", {'C', kdark, "1"}}, {1, "", {'C', kdark, "2"}}, {2, "", {'C', kdark, "3"}},
                         {3, "", {'C', kdark, "4"}}, {4, "media-playback-start", {'P', kgreen, ""}},
                         {5, "media-playback-stop", {'S', kred, ""}}, {6, "", {'D', kgreen, "T"}},
                         {7, "", {'S', kblue, "P"}}},
                 {}});
    // Channel numbers: 0 to 3 for channels 1 to 4, 14 and 15 for 5 and 6;
    // 13 is the face of the stored-video list's play buttons.
    t.push_back({"videoimages", 16, 16, 16,
                 aglyphs{{0, "", {'S', kdark, "1"}}, {1, "", {'S', kdark, "2"}}, {2, "", {'S', kdark, "3"}},
                         {3, "", {'S', kdark, "4"}}, {13, "media-playback-start", {'P', kgreen, ""}},
                         {14, "", {'S', kdark, "5"}}, {15, "", {'S', kdark, "6"}}},
                 {'C', kgrey, ""}});
    // The video panels' buttons: play, stop (live playing) and pause (replay
    // playing); hard disk or forced SD replay; the play speed (timed, fast).
    t.push_back({"videoimages16x16", 16, 16, 25,
                 aglyphs{{0, "media-playback-start", {'P', kgreen, ""}},
                         {1, "media-playback-stop", {'S', kdark, ""}},
                         {2, "media-playback-pause", {'S', kdark, "||"}},
                         {3, "media-seek-backward", {'S', kdark, "<<"}},
                         {4, "camera-web|camera-video", {'C', kgreen, ""}},
                         {5, "media-seek-backward", {'S', kdark, "<<"}},
                         {6, "media-record", {'D', kred, ""}},
                         {7, "window-new", {'S', kdark, "F"}},
                         {8, "object-flip-horizontal", {'S', kdark, "M"}},
                         {9, "camera-photo", {'C', kdark, ""}},
                         {10, "mark-location|find-location-symbolic", {'D', kblue, "@"}},
                         {11, "drive-harddisk", {'S', kdark, "HD"}},
                         {12, "media-flash", {'S', kamber, "SD"}},
                         {13, menuicon, {'V', kdark, ""}},
                         {15, "media-seek-forward", {'S', kdark, ">"}},
                         {16, "media-skip-forward", {'S', kdark, ">>"}},
                         {17, "document-open-recent", {'S', kdark, "T"}},
                         {18, "media-skip-backward", {'S', kdark, "30"}},
                         {19, "video-display", {'S', kdark, "i"}},
                         {20, "window-close", {'S', kgrey, "x"}},
                         {21, "document-properties", {'V', kblue, ""}},
                         {24, menuicon, {'V', kdark, ""}}},
                 {}});
    // The asset tiles' video buttons: live, replay, download, the viewed
    // videos switch (4 hide, 5 show), stored video (6; 7 none, drawn grey),
    // the parked period's video (9).
    t.push_back({"pngimage18x16", 18, 16, 11,
                 aglyphs{{0, "camera-web|camera-video", {'C', kdark, ""}},
                         {1, "media-seek-backward", {'D', kblue, "R"}},
                         {2, "folder-download|document-save", {'V', kblue, ""}},
                         {4, "view-conceal|view-conceal-symbolic", {'C', kdark, ""}},
                         {5, "view-reveal|view-reveal-symbolic", {'C', kdark, ""}},
                         {6, "camera-video", {'C', kgreen, ""}},
                         {7, "", {'C', kgrey, ""}},
                         {8, "", {'C', kdark, "<"}},
                         {9, "", {'C', kblue, "<"}},
                         {10, "", {'C', kamber, "S"}}},
                 {'C', kdark, ""}});
    // Request states by colour.
    t.push_back({"pngimages16x20", 16, 20, 6,
                 aglyphs{{0, "", {'D', kgrey, ""}}, {1, "", {'D', kblue, ""}}, {2, "", {'D', kgreen, ""}},
                         {3, "", {'D', kred, ""}}, {4, "", {'D', kamber, ""}}, {5, "", {'D', kdark, ""}}},
                 {}});
    // The width of 8 sets the size: after the margin and the lamp's own inset the dot is 6 - 1.6 =
    // 4.4 pixels across, centred in the 20 rows.
    t.push_back({"dotimages", 8, 20, 2, aglyphs{{0, "", {'L', kdark, ""}}, {1, "", {'L', 0xFFE0E0E0, ""}}}, {}});
    // Follow (0 off, 1 on) and zoom (2, 3): a button shows its state by its
    // face, so both states show the same icon; the map filter (6, 7) is drawn.
    t.push_back({"assetlistimages", 16, 16, 8,
                 aglyphs{{0, "mark-location|find-location-symbolic", {'D', kgrey, "F"}},
                         {1, "mark-location|find-location-symbolic", {'D', kgreen, "F"}},
                         {2, "zoom-fit-best|zoom-in", {'G', kgrey, ""}},
                         {3, "zoom-fit-best|zoom-in", {'G', kgreen, ""}},
                         {4, "", {'S', kgrey, "A"}}, {5, "", {'S', kgreen, "A"}},
                         {6, "", {'S', kgrey, "V"}}, {7, "", {'S', kgreen, "V"}}},
                 {}});
    // White owner-type signs for the coloured requestor panels.
    t.push_back({"pngimages20x25", 20, 25, 3,
                 aglyphs{{0, "", {'S', kwhite, "F"}}, {1, "", {'D', kwhite, "U"}}, {2, "", {'D', kwhite, "V"}}}, {}});
    // All four carry the same sign, so the colour alone tells them apart.
    t.push_back({"mainpageimages", 24, 24, 4,
                 aglyphs{{0, "", {'D', kred, "!"}}, {1, "", {'D', kamber, "!"}}, {2, "", {'D', kgreen, "!"}},
                         {3, "", {'D', kgrey, "!"}}},
                 {}});
    // A 16 pixel camera in a 32 pixel wide picture, with 8 clear columns on either side.
    t.push_back({"PngImageList1", 32, 16, 2, aglyphs{{0, "", {'C', kgrey, ""}}, {1, "", {'C', kgreen, ""}}}, {}});
    // The asset grid's link columns: the tracking light of a connected device,
    // and the recorder's link by its state (0 off, 1 over 3G, 2 over WIFI).
    t.push_back({"gridimages", 16, 16, 1, aglyphs{{0, "", on}}, {}});
    t.push_back({"gridvideoimages", 32, 16, 3,
                 aglyphs{{0, "", {'C', kgrey, ""}}, {1, "", {'C', kgreen, ""}}, {2, "", {'C', kblue, ""}}}, {}});
    // The place row's hover buttons: directions 0 and zoom 25, on a selected
    // row directions 12 and zoom 62, the same icons tinted with the selection's
    // blue (the buttons keep their light face, so the pictures stay dark).
    t.push_back({"googlemapfuncimages", 32, 32, 63,
                 aglyphs{{0, "go-jump", {'A', kblue, "45"}}, {1, "", {'D', kblue, "R"}}, {2, "", {'D', kred, "P"}},
                         {3, "", {'S', kdark, "T"}}, {4, "", {'S', kgreen, "+"}}, {5, "", {'S', kred, "-"}},
                         {6, "", {'S', kblue, "S"}}, {7, "", {'S', kgrey, "x"}}, {12, "go-jump", {'A', kdark, "45"}, kblue},
                         {25, "zoom-in", {'G', kdark, ""}}, {62, "zoom-in", {'G', kblue, ""}, kblue}},
                 {}});
    // One marker per kind of place; 0 the asset, 1 an address.
    t.push_back({"placetypeimages", 26, 20, 8,
                 aglyphs{{0, "", {'S', kblue, "A"}}, {1, "", {'D', kred, "@"}}, {2, "", {'D', kamber, "P"}},
                         {3, "", {'D', kgreen, "G"}}, {4, "", {'D', kdark, "C"}}, {5, "", {'D', kgrey, "R"}},
                         {6, "", {'D', kblue, "L"}}, {7, "", {'D', kgrey, "?"}}},
                 {}});
    // Image 1 names no icon and is always drawn; the others use their symbol only when the theme
    // lacks the icon.
    t.push_back({"pngimages18x18", 18, 18, 6,
                 aglyphs{{0, findicon, search}, {1, "", {'D', kred, "P"}}, {2, "view-refresh", {'S', kblue, "R"}},
                         {3, "zoom-in", {'S', kgreen, "+"}}, {4, "zoom-out", {'S', kred, "-"}},
                         {5, "window-close", {'S', kgrey, "x"}}},
                 {}});
    // The manoeuvres, in the order of googledirectionlist; icon themes have
    // no names for forks, ramps and roundabouts, so the set is drawn alike.
    t.push_back({"googledirectionimages", 24, 24, 20,
                 aglyphs{{0, "", {'D', kred, "B"}}, {1, "", {'D', kgreen, "A"}}, {2, "", {'A', kdark, "-30"}},
                         {3, "", {'A', kdark, "30"}}, {4, "", {'A', kdark, "-20"}}, {5, "", {'A', kdark, "20"}},
                         {6, "", {'A', kblue, "0"}}, {7, "", {'A', kdark, "-60"}}, {8, "", {'A', kdark, "60"}},
                         {9, "", {'R', kdark, "L"}}, {10, "", {'R', kdark, "R"}}, {11, "", {'A', kdark, "0"}},
                         {12, "", {'A', kdark, "-90"}}, {13, "", {'A', kdark, "90"}}, {14, "", {'A', kdark, "-135"}},
                         {15, "", {'A', kdark, "135"}}, {16, "", {'A', kdark, "-45"}}, {17, "", {'A', kdark, "45"}},
                         {18, "", {'U', kdark, "L"}}, {19, "", {'U', kdark, "R"}}},
                 {}});
    return t;
}

// The first of the names that the current theme has, as an image of the
// list's size with the icon centred in it at the list's smaller side.
QImage themeimage(const QString& names, const QSize& size, QString* chosen)
{
    // Icons are requested as squares of the smaller side, matching the square the drawn symbols
    // use, so both kinds have the same size within a list.
    const int side = std::min(size.width(), size.height());
    for (const QString& name : names.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (!QIcon::hasThemeIcon(name))
            continue;
        const QPixmap pixmap = QIcon::fromTheme(name).pixmap(QSize(side, side));
        // A theme can know a name and still deliver no picture at this size; the next alternative
        // is then tried.
        if (pixmap.isNull())
            continue;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap can be smaller than requested, and on a high-density screen it has more
        // pixels than its nominal size, so the nominal size is scaled to fit. A 16 pixel icon in a
        // 24 x 24 list is enlarged to 24; in a 26 x 20 list an icon becomes 20 pixels and starts
        // at x = 3.
        const QSize drawn = pixmap.deviceIndependentSize().toSize().scaled(side, side, Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn), pixmap);
        p.end();
        // Set only when a picture was really made, so a caller's string stays untouched if no name
        // works.
        if (chosen)
            *chosen = name;
        return image;
    }
    // A null image tells the caller to draw the symbol instead.
    return {};
}

} // namespace

// Built once, at the first call, and constant from then on. The addresses of its lists and glyphs
// therefore stay valid, which the find functions and the store of prepared pictures rely on.
const std::vector<aglyphlist>& glyphlists()
{
    static const std::vector<aglyphlist> table = buildtable();
    return table;
}

// The comparison is exact, including upper and lower case. An unknown name gives a null pointer,
// which the caller must check.
const aglyphlist* findglyphlist(const QString& name)
{
    for (const aglyphlist& l : glyphlists())
        if (name == QLatin1String(l.name))
            return &l;
    return nullptr;
}

// Gives the first glyph with that index, so a second entry with the same index would never be
// seen. Null means a gap in the list, not necessarily an index out of range.
const aglyph* findglyph(const aglyphlist& list, int index)
{
    for (const aglyph& g : list.glyphs)
        if (g.index == index)
            return &g;
    return nullptr;
}

// Draws a symbol directly, without the table and without asking the icon theme.
QImage drawglyphsymbol(const QSize& size, const aglyphsymbol& symbol)
{
    return drawsymbolimage(size, symbol);
}

// Tries the theme icon first, then the glyph's symbol, then the list's filler. In pnglistimages,
// with 48 images, index 4 has no glyph and gives the filler's grey square, while 48 is out of
// range and gives a null image.
QImage glyphimage(const aglyphlist& list, int index)
{
    if (index < 0 || index >= list.count)
        return {};
    const QSize size(list.width, list.height);
    const aglyph* g = findglyph(list, index);
    if (g && g->icon && *g->icon) {
        QImage themed = themeimage(QString::fromLatin1(g->icon), size, nullptr);
        // The tint acts on theme icons only. A drawn symbol already has its own colour, so a
        // tinted glyph should name a symbol in the colour wanted for that case.
        if (!themed.isNull() && g->tint) {
            // Half the icon's own colour, half the tint, in the icon's shape.
            QPainter p(&themed);
            // This mode keeps the icon's own alpha, so the transparent surroundings stay clear;
            // the default mode would turn the whole rectangle blue.
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            // The tint's alpha is replaced by 0x80, about half: kblue 0xFF2F6FD6 becomes
            // 0x802F6FD6, and an opaque black pixel ends up near (24, 56, 107).
            p.fillRect(themed.rect(), QColor::fromRgba((g->tint & 0x00FFFFFFu) | 0x80000000u));
        }
        if (!themed.isNull())
            return themed;
    }
    return drawsymbolimage(size, g ? g->symbol : list.filler);
}

namespace {

// What the pictures depend on besides the table: the theme chosen, where its
// files are found and the font of the drawn labels.
QString drawingkey()
{
    // Anything further that comes to influence the pictures must be added here, or stored pictures
    // would be served after it changed.
    return QIcon::themeName() + QLatin1Char('\n') + QIcon::themeSearchPaths().join(QLatin1Char('|'))
           + QLatin1Char('\n') + QGuiApplication::font().key();
}

// One set of finished pictures for one drawing key. The lists are known by their address in the
// glyph table, so a copied list is not found here and is drawn afresh.
struct apreparedglyphs {
    QString key;
    std::map<const aglyphlist*, std::vector<QImage>> lists;
};

// Used from the window's thread only, as the drawing of theme icons is.
apreparedglyphs& prepared()
{
    static apreparedglyphs p;
    return p;
}

// The position in the result equals the image index, because gaps are filled by glyphimage rather
// than skipped.
std::vector<QImage> drawlist(const aglyphlist& list)
{
    std::vector<QImage> images;
    // A negative number of images would turn into a huge size in the conversion, hence the lower
    // bound of 0.
    images.reserve(std::size_t(std::max(0, list.count)));
    for (int i = 0; i < list.count; ++i)
        images.push_back(glyphimage(list, i));
    return images;
}

} // namespace

// Draws all lists in advance, so that glyphimages can hand them out ready. Calling it again is
// cheap while the key is unchanged; after a change of theme, search path or font it redraws
// everything.
void prepareglyphimages()
{
    // This has to come before the key is taken: it may change the theme name and search paths, and
    // a key taken earlier would no longer match when glyphimages compares it.
    usefallbackicontheme();
    apreparedglyphs& p = prepared();
    const QString key = drawingkey();
    // The number of lists is checked too, because the key is stored before the drawing: a run
    // broken off halfway would otherwise pass as complete.
    if (p.key == key && p.lists.size() == glyphlists().size())
        return;
    p.lists.clear();
    p.key = key;
    for (const aglyphlist& list : glyphlists())
        p.lists[&list] = drawlist(list);
}

// Hands out the prepared pictures, or draws the list if there are none for the present theme and
// font. Pictures drawn here are not stored; only prepareglyphimages fills the store. The images
// are returned by value, but QImage shares its pixels until one copy is changed.
std::vector<QImage> glyphimages(const aglyphlist& list)
{
    const apreparedglyphs& p = prepared();
    // The key is compared at every request, so pictures prepared under another theme are not used.
    // It is worked out only when the list was found.
    if (const auto it = p.lists.find(&list); it != p.lists.end() && p.key == drawingkey())
        return it->second;
    return drawlist(list);
}

// Runs the same search as glyphimage and throws the picture away, so the name is that of the icon
// really shown. Empty means that the image is drawn, or that the index has no glyph.
QString glyphiconname(const aglyphlist& list, int index)
{
    const aglyph* g = findglyph(list, index);
    if (!g || !g->icon || !*g->icon)
        return {};
    QString chosen;
    themeimage(QString::fromLatin1(g->icon), QSize(list.width, list.height), &chosen);
    return chosen;
}

namespace {

// The folder holding the fallback theme: on the icon search path, else in an
// "icons" folder of the system's data folders (a platform without a desktop,
// as the offscreen one, searches only the program's resources).
QString fallbackthemefolder()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        paths << QDir(d).filePath(QStringLiteral("icons"));
    const QString theme = QString::fromLatin1(kfallbackicontheme);
    // A theme counts as present only with its index.theme file, since a bare folder is no usable
    // theme. The result is the folder above the theme, which is what the icon search path expects.
    for (const QString& path : paths)
        if (QFileInfo::exists(QDir(path).filePath(theme + QStringLiteral("/index.theme"))))
            return path;
    return {};
}

} // namespace

// Only looks for the files; it neither switches the theme nor tells which one is in use.
bool fallbackiconthemeinstalled()
{
    return !fallbackthemefolder().isEmpty();
}

// Returns true only when this call set the theme. False can mean that another theme is already in
// use or that the fallback is not installed; fallbackiconthemeinstalled tells the two apart.
bool usefallbackicontheme()
{
    const QString current = QIcon::themeName();
    // "hicolor" is the base theme that others fall back to and usually lacks most general icons,
    // so it is treated like no theme at all. Any other theme is left alone.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return false;
    const QString folder = fallbackthemefolder();
    if (folder.isEmpty())
        return false;
    QStringList paths = QIcon::themeSearchPaths();
    // The folder is added only if missing, so repeated calls do not lengthen the path, and at the
    // end, so folders already there keep their precedence. It is in place before the theme is
    // named, so that the theme can be found.
    if (!paths.contains(folder)) {
        paths << folder;
        QIcon::setThemeSearchPaths(paths);
    }
    QIcon::setThemeName(QString::fromLatin1(kfallbackicontheme));
    return true;
}
