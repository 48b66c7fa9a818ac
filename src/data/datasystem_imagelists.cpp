// The image lists of the data module and the white look of menus and tabs.
// The artwork is drawn here at the lists' sizes; panels index the lists, so
// each list keeps its count and the order of its symbols.
#include "data/datasystem.h"

#include "foundation/imagelist.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace {

// One symbol: a shape, its colour and a short label (or a variant).
struct asymbol {
    char shape;          // see drawsymbol
    QRgb colour;
    const char* text;
};

constexpr QRgb kgrey = 0xFF9A9A9A;
constexpr QRgb kgreen = 0xFF2EB82E;
constexpr QRgb kred = 0xFFD93025;
constexpr QRgb kamber = 0xFFF2A100;
constexpr QRgb kblue = 0xFF2F6FD6;
constexpr QRgb kdark = 0xFF3C4048;
constexpr QRgb kwhite = 0xFFFFFFFF;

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

void drawlabel(QPainter& p, const QRectF& r, const char* text, const QColor& colour)
{
    if (!text || !*text)
        return;
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(std::max(6, int(std::min(r.height(), r.width() * 1.6 / std::max<size_t>(1, strlen(text))) * 0.62)));
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, QString::fromLatin1(text));
}

// Shapes: 'L' light, 'D' disc with label, 'S' rounded square with label,
// 'P' play triangle, 'G' magnifier, 'K' lock (label "1" closed), 'C' camera,
// 'V' drop-down arrow, 'X' check box (label "1" checked), 'A' arrow rotated by
// the label's degrees, 'R' roundabout (label "L" or "R"), 'U' U-turn (label
// "L" or "R").
QImage drawsymbol(const QSize& size, const asymbol& s)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(size.width(), size.height());
    const QRectF sq(QPointF((size.width() - side) / 2.0, (size.height() - side) / 2.0), QSizeF(side, side));
    const QRectF r = sq.adjusted(1, 1, -1, -1);
    const QColor c = QColor::fromRgba(s.colour);
    const QColor label = qGray(s.colour) > 150 ? Qt::black : Qt::white;
    QPen outline(c.darker(150), std::max(1.0, side / 16.0));
    switch (s.shape) {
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
    case 'P': {
        QPolygonF t{{r.left() + side * 0.2, r.top() + side * 0.1}, {r.right() - side * 0.1, r.center().y()},
                    {r.left() + side * 0.2, r.bottom() - side * 0.1}};
        p.setPen(outline);
        p.setBrush(c);
        p.drawPolygon(t);
        break;
    }
    case 'G':
        p.setPen(QPen(c, side / 8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(r.left() + side * 0.1, r.top() + side * 0.1, side * 0.5, side * 0.5));
        p.drawLine(QPointF(r.left() + side * 0.55, r.top() + side * 0.55), QPointF(r.right() - side * 0.05, r.bottom() - side * 0.05));
        break;
    case 'K': {
        const bool closed = s.text && s.text[0] == '1';
        p.setPen(QPen(c, side / 9));
        p.setBrush(Qt::NoBrush);
        const QRectF shackle(r.left() + side * 0.28, r.top() + side * 0.05, side * 0.42, side * 0.5);
        p.drawArc(closed ? shackle : shackle.translated(side * 0.15, -side * 0.05), 0, 180 * 16);
        p.setPen(outline);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(r.left() + side * 0.15, r.top() + side * 0.42, side * 0.68, side * 0.5), 2, 2);
        break;
    }
    case 'C':
        p.setPen(outline);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(r.left(), r.top() + side * 0.25, side * 0.68, side * 0.55), 2, 2);
        p.drawPolygon(QPolygonF{{r.left() + side * 0.68, r.center().y()}, {r.right(), r.top() + side * 0.25},
                                {r.right(), r.bottom() - side * 0.2}});
        drawlabel(p, QRectF(r.left(), r.top() + side * 0.25, side * 0.68, side * 0.55), s.text, label);
        break;
    case 'V':
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF{{r.left() + side * 0.2, r.top() + side * 0.35}, {r.right() - side * 0.2, r.top() + side * 0.35},
                                {r.center().x(), r.bottom() - side * 0.3}});
        break;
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
        p.translate(sq.center());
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
        p.setPen(QPen(c, side / 7, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        if (s.shape == 'R') {
            p.drawEllipse(QRectF(r.left() + side * 0.25, r.top() + side * 0.25, side * 0.45, side * 0.45));
            p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.top() + side * 0.7));
        } else {
            QPainterPath u;
            u.moveTo(r.left() + side * 0.7, r.bottom());
            u.lineTo(r.left() + side * 0.7, r.top() + side * 0.4);
            u.arcTo(QRectF(r.left() + side * 0.3, r.top() + side * 0.2, side * 0.4, side * 0.4), 0, 180);
            u.lineTo(r.left() + side * 0.3, r.top() + side * 0.65);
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
    p.end();
    return image;
}

timagelist* makelist(QObject* owner, int w, int h, int count, std::initializer_list<std::pair<int, asymbol>> named,
                     asymbol filler = {'D', kgrey, ""})
{
    auto* list = new timagelist(w, h, owner);
    std::vector<asymbol> symbols(std::size_t(count), filler);
    for (const auto& [index, s] : named)
        if (index >= 0 && index < count)
            symbols[std::size_t(index)] = s;
    list->beginupdate();
    for (const asymbol& s : symbols)
        list->add(drawsymbol(list->size(), s));
    list->endupdate();
    return list;
}

const char* const kwhitemenus =
    "QMenu { background: #FFFFFF; color: #202020; border: 1px solid #C8C8C8; padding: 2px; }"
    "QMenu::item { padding: 4px 24px 4px 24px; background: transparent; }"
    "QMenu::item:selected { background: #E5F1FB; color: #000000; }"
    "QMenu::item:disabled { color: #A0A0A0; }"
    "QMenu::separator { height: 1px; background: #E0E0E0; margin: 3px 6px; }";
const char* const kwhitemenubar =
    "QMenuBar { background: #FFFFFF; color: #202020; }"
    "QMenuBar::item { padding: 4px 10px; background: transparent; }"
    "QMenuBar::item:selected { background: #E5F1FB; }";
const char* const kwhitetabs =
    "QTabWidget::pane { background: #FFFFFF; border: 1px solid #C8C8C8; }"
    "QTabBar::tab { background: #F4F4F4; color: #303030; border: 1px solid #C8C8C8; padding: 4px 12px; }"
    "QTabBar::tab:selected { background: #FFFFFF; color: #000000; border-bottom-color: #FFFFFF; }"
    "QTabBar::tab:hover { background: #E5F1FB; }";

} // namespace

void awhitestyler::apply(QWidget* widget) const
{
    if (widget && !fsheet.isEmpty() && !widget->styleSheet().contains(fsheet))
        widget->setStyleSheet(widget->styleSheet() + fsheet);
}

void Tdatasystem::createimagelists()
{
    popupstyler = awhitestyler(QString::fromLatin1(kwhitemenus));
    menubarstyler = awhitestyler(QString::fromLatin1(kwhitemenubar) + QString::fromLatin1(kwhitemenus));
    pagecontrolstyler = awhitestyler(QString::fromLatin1(kwhitetabs));
    tabsetstyler = awhitestyler(QString::fromLatin1(kwhitetabs));

    const asymbol off{'L', kgrey, ""}, on{'L', kgreen, ""}, red{'L', kred, ""}, amber{'L', kamber, ""};
    ledimages = makelist(this, 22, 16, 4, {{0, off}, {1, on}, {2, amber}, {3, red}});
    Pngledimages = makelist(this, 20, 12, 5, {{0, off}, {1, on}, {2, red}, {3, amber}, {4, {'L', kblue, ""}}});
    pngledimagesold = makelist(this, 22, 14, 4, {{0, off}, {1, on}, {2, amber}, {3, red}});
    // The site administration tree: agents (1, blocked 35), organisations (2,
    // blocked 36), visual profiles by type (11, 34, 12) and users by type 1 to
    // 5 (13-17, connected 20-24, external 27-31), type 7 (43, connected 42),
    // any other type (3, connected 6), blocked users (18, 25, 32; of type 3
    // 19, 26, 33: plain, connected, external).
    constexpr QRgb kpurple = 0xFF7E57C2;
    pnglistimages = makelist(this, 20, 20, 48,
                             {{0, {'S', kblue, "S"}}, {1, {'D', kblue, "A"}}, {2, {'S', kamber, "O"}},
                              {3, {'D', kblue, "U"}}, {6, {'D', kgreen, "U"}}, {11, {'D', kpurple, "V"}},
                              {12, {'S', kpurple, "I"}}, {34, {'S', kpurple, "G"}},
                              {13, {'D', kblue, "1"}}, {14, {'D', kblue, "2"}}, {15, {'D', kblue, "3"}},
                              {16, {'D', kblue, "4"}}, {17, {'D', kblue, "5"}}, {20, {'D', kgreen, "1"}},
                              {21, {'D', kgreen, "2"}}, {22, {'D', kgreen, "3"}}, {23, {'D', kgreen, "4"}},
                              {24, {'D', kgreen, "5"}}, {27, {'D', kamber, "1"}}, {28, {'D', kamber, "2"}},
                              {29, {'D', kamber, "3"}}, {30, {'D', kamber, "4"}}, {31, {'D', kamber, "5"}},
                              {18, {'D', kred, "U"}}, {19, {'D', kred, "3"}}, {25, {'S', kred, "U"}},
                              {26, {'S', kred, "3"}}, {32, {'S', kred, "EU"}}, {33, {'S', kred, "E3"}},
                              {35, {'D', kred, "A"}}, {36, {'S', kred, "O"}}, {42, {'D', kgreen, "7"}},
                              {43, {'D', kblue, "7"}}, {37, {'S', kred, "PDF"}},
                              {38, {'S', kgreen, "XLS"}}, {39, {'S', kgrey, "CSV"}}, {40, {'S', kblue, "HTM"}},
                              {41, {'S', kgrey, "TXT"}}, {44, {'S', 0xFF2E9E8F, "M"}}, {45, {'S', kred, "M"}},
                              {46, {'C', kdark, ""}}},
                             {'S', kgrey, ""});
    const asymbol info{'D', kblue, "i"}, search{'G', kdark, ""};
    PngImage24x24 = makelist(this, 24, 24, 2, {{0, info}, {1, search}});
    PngImage16x32 = makelist(this, 16, 32, 2, {{0, info}, {1, search}});
    PngImage32x32 = makelist(this, 32, 32, 2, {{0, info}, {1, search}});
    PngImage16x16 = makelist(this, 16, 16, 75,
                             {{0, info}, {1, {'D', kamber, "!"}}, {2, {'D', kred, "x"}}, {3, {'D', kgreen, "?"}},
                              {12, {'X', kdark, "0"}}, {13, {'X', kdark, "1"}}, {22, {'S', kred, ""}},
                              {23, {'D', kred, "!"}}, {24, {'S', kdark, "="}}, {25, search}, {26, {'K', kdark, "0"}},
                              {27, {'K', kdark, "1"}}, {30, {'C', kdark, ""}}, {31, {'C', kblue, ""}},
                              {42, {'V', kdark, ""}}, {58, {'D', kred, "P"}}});
    alertpngs = makelist(this, 32, 32, 4, {{0, info}, {1, {'D', kamber, "!"}}, {2, {'D', kred, "x"}}, {3, {'D', kred, "!"}}});
    pngimages20x20 = makelist(this, 20, 20, 8,
                              {{0, {'C', kdark, "1"}}, {1, {'C', kdark, "2"}}, {2, {'C', kdark, "3"}},
                               {3, {'C', kdark, "4"}}, {4, {'P', kgreen, ""}}, {5, {'S', kred, ""}},
                               {6, {'D', kgreen, "T"}}, {7, {'S', kblue, "P"}}});
    videoimages = makelist(this, 16, 16, 16,
                           {{0, {'S', kdark, "1"}}, {1, {'S', kdark, "2"}}, {2, {'S', kdark, "3"}}, {3, {'S', kdark, "4"}},
                            {13, {'P', kgreen, ""}}, {14, {'S', kdark, "5"}}, {15, {'S', kdark, "6"}}},
                           {'C', kgrey, ""});
    videoimages16x16 = makelist(this, 16, 16, 6,
                                {{0, {'P', kgreen, ""}}, {1, {'S', kdark, "||"}}, {2, {'S', kdark, ""}},
                                 {3, {'S', kdark, "<<"}}, {4, {'S', kdark, ">>"}}, {5, {'D', kred, ""}}});
    pngimage18x16 = makelist(this, 18, 16, 11,
                             {{1, {'D', kblue, "R"}}, {2, {'V', kblue, ""}}, {6, {'C', kgreen, ""}}, {7, {'C', kgrey, ""}},
                              {8, {'C', kdark, "<"}}, {9, {'C', kblue, "<"}}, {10, {'C', kamber, "S"}}},
                             {'C', kdark, ""});
    pngimages16x20 = makelist(this, 16, 20, 6,
                              {{0, {'D', kgrey, ""}}, {1, {'D', kblue, ""}}, {2, {'D', kgreen, ""}}, {3, {'D', kred, ""}},
                               {4, {'D', kamber, ""}}, {5, {'D', kdark, ""}}});
    dotimages = makelist(this, 8, 20, 2, {{0, {'L', kdark, ""}}, {1, {'L', 0xFFE0E0E0, ""}}});
    assetlistimages = makelist(this, 16, 16, 8,
                               {{0, {'D', kgrey, "F"}}, {1, {'D', kgreen, "F"}}, {2, {'G', kgrey, ""}}, {3, {'G', kgreen, ""}},
                                {4, {'S', kgrey, "A"}}, {5, {'S', kgreen, "A"}}, {6, {'S', kgrey, "V"}}, {7, {'S', kgreen, "V"}}});
    pngimages20x25 = makelist(this, 20, 25, 3, {{0, {'S', kwhite, "F"}}, {1, {'D', kwhite, "U"}}, {2, {'D', kwhite, "V"}}});
    mainpageimages = makelist(this, 24, 24, 4,
                              {{0, {'D', kred, "!"}}, {1, {'D', kamber, "!"}}, {2, {'D', kgreen, "!"}}, {3, {'D', kgrey, "!"}}});
    PngImageList1 = makelist(this, 32, 16, 2, {{0, {'C', kgrey, ""}}, {1, {'C', kgreen, ""}}});
    // The place row's hover buttons: directions 0 and zoom 25, on a selected
    // row directions 12 and zoom 62 (the buttons keep their light face, so
    // the pictures stay dark).
    googlemapfuncimages = makelist(this, 32, 32, 63,
                                   {{0, {'A', kblue, "45"}}, {1, {'D', kblue, "R"}}, {2, {'D', kred, "P"}}, {3, {'S', kdark, "T"}},
                                    {4, {'S', kgreen, "+"}}, {5, {'S', kred, "-"}}, {6, {'S', kblue, "S"}},
                                    {7, {'S', kgrey, "x"}}, {12, {'A', kdark, "45"}}, {25, {'G', kdark, ""}},
                                    {62, {'G', kblue, ""}}});
    placetypeimages = makelist(this, 26, 20, 8,
                               {{0, {'S', kblue, "A"}}, {1, {'D', kred, "@"}}, {2, {'D', kamber, "P"}},
                                {3, {'D', kgreen, "G"}}, {4, {'D', kdark, "C"}}, {5, {'D', kgrey, "R"}},
                                {6, {'D', kblue, "L"}}, {7, {'D', kgrey, "?"}}});
    pngimages18x18 = makelist(this, 18, 18, 6,
                              {{0, search}, {1, {'D', kred, "P"}}, {2, {'S', kblue, "R"}}, {3, {'S', kgreen, "+"}},
                               {4, {'S', kred, "-"}}, {5, {'S', kgrey, "x"}}});
    // In the order of googledirectionlist.
    googledirectionimages = makelist(this, 24, 24, 20,
                                     {{0, {'D', kred, "B"}}, {1, {'D', kgreen, "A"}}, {2, {'A', kdark, "-30"}},
                                      {3, {'A', kdark, "30"}}, {4, {'A', kdark, "-20"}}, {5, {'A', kdark, "20"}},
                                      {6, {'A', kblue, "0"}}, {7, {'A', kdark, "-60"}}, {8, {'A', kdark, "60"}},
                                      {9, {'R', kdark, "L"}}, {10, {'R', kdark, "R"}}, {11, {'A', kdark, "0"}},
                                      {12, {'A', kdark, "-90"}}, {13, {'A', kdark, "90"}}, {14, {'A', kdark, "-135"}},
                                      {15, {'A', kdark, "135"}}, {16, {'A', kdark, "-45"}}, {17, {'A', kdark, "45"}},
                                      {18, {'U', kdark, "L"}}, {19, {'U', kdark, "R"}}});
    // Filled at run time (status images by buildstatusimages, the rest by panels).
    stdstatusimages = new timagelist(20, 20, this);
    movestatusimages = new timagelist(20, 20, this);
    directionimages = new timagelist(21, 21, this);
    odoimagesext = new timagelist(150, 15, this);
    odoimages = new timagelist(110, 15, this);
    gridvideoimages = new timagelist(32, 16, this);
    gridimages = new timagelist(16, 16, this);
    alertpics = new timagelist(32, 32, this);
    global16x16 = new timagelist(16, 16, this);
    globalledimages = new timagelist(22, 16, this);
}
