#include "gis/mapfrme_markersdraw.h"

#include "foundation/strfunc_measure.h"
#include "foundation/universal.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mappaint.h"

#include <QCoreApplication>
#include <QImage>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using vo::mapcanvas::labelposition;

int assetsymbolcode(std::uint8_t assetclass, std::uint8_t symboltype, std::uint16_t headingval)
{
    if (assetclass != acvehicle || (symboltype != asdefault && symboltype != asvideo))
        return 0;
    // 0 to 23 and 339 on give 0; each further 45 degrees begin one eighth on.
    const int eighth = headingval >= 339 ? 0 : (headingval + 21) / 45;
    return (symboltype == asvideo ? 20 : 10) + eighth;
}

QString assetsymbolname(int code)
{
    if (code < 10)
        return QStringLiteral("pushpin.png");
    return (code >= 20 ? QStringLiteral("carv-") : QStringLiteral("cary-")) + QString::number((code % 10) * 45)
           + QStringLiteral(".png");
}

QString assetsymbolname(std::uint8_t assetclass, std::uint8_t symboltype, std::uint16_t headingval)
{
    return assetsymbolname(assetsymbolcode(assetclass, symboltype, headingval));
}

QString assetsymbolfolder(const QString& rootfolder)
{
    QString root = rootfolder;
    while (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        root.chop(1);
    return root + QStringLiteral("/Symbols");
}

QRectF assetsymbolrect(const QPointF& position, const QSizeF& picture)
{
    return QRectF(position.x() - picture.width() / 2.0, position.y() - picture.height() / 2.0, picture.width(),
                  picture.height());
}

void shiftassetlabel(labelposition where, QPoint& position)
{
    switch (where) {
    case labelposition::upleft:
    case labelposition::middleleft:
    case labelposition::downleft:
        position.rx() += 5;
        break;
    case labelposition::upright:
    case labelposition::middleright:
    case labelposition::downright:
        position.rx() -= 5;
        break;
    default:
        break;
    }
    position.ry() -= -assetsymbolsize / 2;
}

QColor statuscolour(std::uint32_t colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

aassetlabelcolours assetlabelcolours(std::uint32_t colour)
{
    const QColor area = statuscolour(colour);
    return {area, setlabelcolor(area)};
}

const labelposition assetlabelpositions[8] = {labelposition::upright,    labelposition::upleft,
                                              labelposition::upcenter,   labelposition::middleright,
                                              labelposition::middleleft, labelposition::downright,
                                              labelposition::downleft,   labelposition::downcenter};

namespace {

QRect labelrect(labelposition where, const QPoint& a, const QSize& size)
{
    int x = a.x(), y = a.y();
    switch (where) {
    case labelposition::upleft:
    case labelposition::middleleft:
    case labelposition::downleft:
        x -= size.width();
        break;
    case labelposition::upcenter:
    case labelposition::middlecenter:
    case labelposition::downcenter:
        x -= size.width() / 2;
        break;
    default:
        break;
    }
    switch (where) {
    case labelposition::upleft:
    case labelposition::upcenter:
    case labelposition::upright:
        y -= size.height();
        break;
    case labelposition::middleleft:
    case labelposition::middlecenter:
    case labelposition::middleright:
        y -= size.height() / 2;
        break;
    default:
        break;
    }
    return QRect(QPoint(x, y), size);
}

// The label font, the texts as shown with their sizes, and the finished labels.
// Paints run on the main thread only; thousands of labels a paint repeat the
// same few fonts and, paint after paint, the same texts and colours.
struct labelfont
{
    QString name;
    int pixels = 0;
    bool bold = false;
    QFont font;
    QFontMetrics metrics{QFont()};
    struct shown
    {
        QString text; // one line break for each CR, trimmed; empty: no label
        QSize size;
    };
    mutable QHash<QString, shown> texts; // by the text as the asset has it
    // A label drawn once, box and text, by its text and status colour: the
    // box is opaque, so the picture put down is the one drawn in place.
    mutable QHash<QPair<QString, std::uint32_t>, QImage> pictures;
    const shown& text(const QString& labeltext) const
    {
        if (const auto it = texts.constFind(labeltext); it != texts.constEnd())
            return *it;
        if (texts.size() > 20000)
            texts.clear();
        shown s;
        s.text = labeltext;
        s.text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        s.text = s.text.trimmed();
        if (!s.text.isEmpty())
            s.size = metrics.size(0, s.text) + QSize(4, 2);
        return *texts.insert(labeltext, s);
    }
};

// The font of a layer's asset labels, as the drawing picks it.
struct labelfontkey
{
    QString name;
    int pixels = 0;
    bool bold = false;
};

labelfontkey labelfontkeyof(const vo::mapcanvas::tlayerparams& params)
{
    const auto& l = params.label;
    return {l.fontname.isEmpty() ? QStringLiteral("Arial") : l.fontname, std::max(1, l.fontsize * 96 / 72), l.bold};
}

const labelfont& labelfontof(const QString& name, int pixels, bool bold)
{
    static std::vector<std::unique_ptr<labelfont>> fonts;
    for (const auto& f : fonts)
        if (f->pixels == pixels && f->bold == bold && f->name == name)
            return *f;
    auto f = std::make_unique<labelfont>();
    f->name = name;
    f->pixels = pixels;
    f->bold = bold;
    f->font = QFont(name);
    f->font.setPixelSize(pixels);
    f->font.setBold(bold);
    f->metrics = QFontMetrics(f->font);
    if (fonts.size() >= 8)
        fonts.erase(fonts.begin());
    fonts.push_back(std::move(f));
    return *fonts.back();
}

bool opaque(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

// The box in the area colour with the text centred in the font colour.
void drawlabelbox(QPainter& p, const QRect& r, const QString& text, const aassetlabelcolours& c)
{
    p.setPen(QPen(c.area, 1));
    p.setBrush(c.area);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(c.font);
    p.drawText(r, Qt::AlignCenter, text);
}

void paintlabel(vo::mapcanvas::tpaintcontext& ctx, const QPointF& anchor, const QString& labeltext,
                std::uint32_t statuscolor, const aassetlabelmove& move)
{
    const auto& l = ctx.params.label;
    if (!l.visible)
        return;
    const labelfontkey k = labelfontkeyof(ctx.params);
    const labelfont& f = labelfontof(k.name, k.pixels, k.bold);
    const labelfont::shown& shown = f.text(labeltext);
    if (shown.text.isEmpty())
        return;
    QPainter& p = *ctx.painter;
    for (labelposition pos : assetlabelpositions) {
        QRect r = labelrect(pos, anchor.toPoint(), shown.size);
        QPoint topleft = r.topLeft();
        if (move)
            move(pos, topleft);
        r.moveTopLeft(topleft);
        const QRectF rf(r);
        if (!ctx.labelspace.isfree(ctx.labelsplaced, rf))
            continue;
        ctx.labelsplaced.push_back(rf);
        // The finished picture gives the same pixels only where it is put down
        // whole on pixels: at full opacity, moved by whole pixels, on a raster
        // (a printer or a file gets the text itself).
        const QTransform& t = p.deviceTransform();
        if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster && p.opacity() == 1.0
            && p.compositionMode() == QPainter::CompositionMode_SourceOver && t.type() <= QTransform::TxTranslate
            && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy())) {
            const QPair<QString, std::uint32_t> key{shown.text, statuscolor};
            auto it = f.pictures.find(key);
            if (it == f.pictures.end()) {
                if (f.pictures.size() > 8000)
                    f.pictures.clear();
                QImage picture(r.size(), QImage::Format_ARGB32_Premultiplied);
                picture.fill(Qt::transparent);
                QPainter lp(&picture);
                lp.setFont(f.font);
                drawlabelbox(lp, QRect(QPoint(0, 0), r.size()), shown.text, assetlabelcolours(statuscolor));
                lp.end();
                // Opaque all over (as the box is), it is put down as a plain
                // copy of its pixels instead of a blend of each one.
                if (opaque(picture))
                    picture = picture.convertToFormat(QImage::Format_RGB32);
                it = f.pictures.insert(key, picture);
            }
            p.drawImage(r.topLeft(), *it);
        } else {
            p.setFont(f.font);
            drawlabelbox(p, r, shown.text, assetlabelcolours(statuscolor));
        }
        ctx.styled = -1;
        return;
    }
}

// Label texts to be measured before their first drawing. Measuring a new
// text lays it out in full (shaping), some microseconds each: a fleet of
// thousands put on the map at once made one long block of its first drawing.
// The markers come a while before their positions show them, so the texts
// are measured in between, in batches short enough for the window to stay
// responsive, on the main thread where the kept sizes are read.
struct alabelsahead
{
    std::mutex lock;
    std::deque<std::pair<labelfontkey, QString>> texts;
    bool scheduled = false; // a batch is on its way to the main thread
};

alabelsahead& labelsahead()
{
    static alabelsahead a;
    return a;
}

// About a millisecond of measuring a pass on this class of machine.
constexpr std::size_t aheadbatch = 200;
// Texts beyond these, added while no event loop runs, are left to the drawing.
constexpr std::size_t aheadlimit = 50000;

void measureaheadbatch();

// Main thread: the next batch in the next pass of the event loop, after the
// input, timers and paints already waiting (a timer, not a posted call,
// which would run before them).
void scheduleaheadbatch()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            std::lock_guard g(labelsahead().lock);
            labelsahead().texts.clear();
            labelsahead().scheduled = false;
            return;
        }
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [] { measureaheadbatch(); });
    }
    timer->start();
}

void measureaheadbatch()
{
    alabelsahead& a = labelsahead();
    std::vector<std::pair<labelfontkey, QString>> batch;
    bool more = false;
    {
        std::lock_guard g(a.lock);
        while (batch.size() < aheadbatch && !a.texts.empty()) {
            batch.push_back(std::move(a.texts.front()));
            a.texts.pop_front();
        }
        more = !a.texts.empty();
        a.scheduled = more;
    }
    for (const auto& [k, text] : batch)
        labelfontof(k.name, k.pixels, k.bold).text(text);
    if (more)
        scheduleaheadbatch();
}

} // namespace

void measureassetlabelsahead(const vo::mapcanvas::tlayerparams& params, const QStringList& texts)
{
    if (!params.label.visible || texts.isEmpty())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const labelfontkey k = labelfontkeyof(params);
    alabelsahead& a = labelsahead();
    bool schedule = false;
    {
        std::lock_guard g(a.lock);
        for (const QString& t : texts)
            if (!t.isEmpty() && a.texts.size() < aheadlimit)
                a.texts.emplace_back(k, t);
        schedule = !a.scheduled && !a.texts.empty();
        a.scheduled = a.scheduled || schedule;
    }
    if (!schedule)
        return;
    if (QThread::currentThread() == app->thread())
        scheduleaheadbatch();
    else
        QMetaObject::invokeMethod(app, [] { scheduleaheadbatch(); }, Qt::QueuedConnection);
}

std::size_t assetlabelswaiting()
{
    std::lock_guard g(labelsahead().lock);
    return labelsahead().texts.size();
}

bool assetlabelmeasured(const vo::mapcanvas::tlayerparams& params, const QString& text)
{
    const labelfontkey k = labelfontkeyof(params);
    return labelfontof(k.name, k.pixels, k.bold).texts.contains(text);
}

bool paintassetsymbol(vo::mapcanvas::tmaplayer* layer, vo::mapcanvas::tmapshape* shape, const QImage& picture,
                      const QString& labeltext, std::uint32_t statuscolor, const aassetlabelmove& move)
{
    vo::mapcanvas::tpaintcontext* ctx = layer ? layer->paintcontext() : nullptr;
    if (!ctx || !ctx->painter || !shape)
        return false;
    std::lock_guard g(layer->mutex());
    const auto& parts = shape->lockedparts();
    // Without its picture an asset is not shown at all, label included.
    if (parts.empty() || parts.front().empty() || picture.isNull())
        return true;
    const QPointF anchor = ctx->toscreen(parts.front().front());
    ctx->painter->drawImage(assetsymbolrect(anchor, picture.size()).topLeft(), picture);
    paintlabel(*ctx, anchor, labeltext, statuscolor, move);
    return true;
}
