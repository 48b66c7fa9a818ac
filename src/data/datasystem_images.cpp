// Status and direction images of the data module: the status icons take the
// user's status colours, and the web map page gets the same icons as PNG files
// so that its markers match the panels.
#include "data/datasystem.h"

#include "data/accessfunc.h"
#include "data/globals.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Keeps a list's updates suspended for a scope.
struct UpdateGuard {
    explicit UpdateGuard(timagelist* l) : list(l) { list->beginupdate(); }
    ~UpdateGuard() { list->endupdate(); }
    timagelist* list;
};

constexpr std::uint32_t kfixedblue = 0xFF0000;
constexpr int kheadings = 72;
constexpr int kheadingstep = 5;

// The colour of a status code in the user's table (the built-in table while
// there is no profile or the profile's table is short).
std::uint32_t statuscolour(std::size_t code)
{
    if (userprofile && code < userprofile->statuscodes.size())
        return std::uint32_t(userprofile->statuscodes[code].colour);
    static const std::vector<zqstatusrecord> builtin = defaultstatuscodes();
    return code < builtin.size() ? std::uint32_t(builtin[code].colour) : 0;
}

QString rgbtext(std::uint32_t colour)
{
    return QLatin1Char('#') + color2rgb(colour);
}

// Fill, stroke and centre colours: the stroke and the centre mark read on the fill.
QString fillcolours(QString svg, std::uint32_t colour)
{
    const QColor fill(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    const QColor label = setlabelcolor(fill);
    const std::uint32_t labelcolour = std::uint32_t(label.red()) | (std::uint32_t(label.green()) << 8)
                                      | (std::uint32_t(label.blue()) << 16);
    svg.replace(QStringLiteral("**fcolor**"), rgbtext(colour));
    svg.replace(QStringLiteral("**scolor**"), rgbtext(labelcolour));
    svg.replace(QStringLiteral("**ccolor**"), rgbtext(labelcolour));
    return svg;
}

QString rotated(QString svg, int degrees)
{
    return svg.replace(QStringLiteral("**rotate**"), QString::number(degrees));
}

// Standard icons: template class and the status code of the fill (0: fixed blue).
struct astandardicon {
    aassetstatusclass statusclass;
    std::size_t statuscode;
};
constexpr astandardicon kstandardicons[] = {
    {ascunknown, 0}, {ascignition, 1}, {ascignition, 2}, {ascgpsunlock, 3}, {ascidle, 4},     {ascstopped, 5},
    {ascsos, 8},     {asctripstart, 0}, {asctripend, 0}, {ascidleparked, 55}, {ascexpired, 0},
};
constexpr int kmapstandardicons = 7;

std::uint32_t iconcolour(const astandardicon& icon)
{
    return icon.statuscode == 0 ? kfixedblue : statuscolour(icon.statuscode);
}

// The status and heading pictures drawn from their SVG text, kept for the
// process by text and size. A log-on builds the lists up to three times (the
// data module, the profile's colours, a first start's web map page), mostly
// with the same colours, and each build draws 155 pictures on the window's
// thread; a text drawn once is taken as it is. The first set, in the built-in
// colours, is drawn by a thread of its own while the log-on dialog waits for
// the hub (preparestatusimages); the window's thread takes its pictures once
// that thread is done.
class asvgpictures;
asvgpictures& svgpictures();

class asvgpictures
{
public:
    ~asvgpictures() { finishdrawing(); }

    QImage picture(const QString& svg, const QSize& size)
    {
        finishdrawing();
        const QString key = keyof(svg, size);
        {
            std::lock_guard g(flock);
            const auto it = fpictures.constFind(key);
            if (it != fpictures.constEnd())
                return *it;
        }
        const QImage image = rendersvg(svg, size);
        if (!image.isNull())
            keep(key, image);
        return image;
    }

    void drawinbackground(std::vector<std::pair<QString, QSize>> sources)
    {
        finishdrawing();
        // A program that ends before its first list is built (a log-on given
        // up) still has the drawing end while the application it draws with
        // is there, not while the process's statics are torn down.
        static const bool joinedatexit = [] {
            qAddPostRoutine([] { svgpictures().finishdrawing(); });
            return true;
        }();
        (void)joinedatexit;
        fdrawer = std::thread([this, sources = std::move(sources)] {
            for (const auto& [svg, size] : sources) {
                const QImage image = rendersvg(svg, size);
                if (!image.isNull())
                    keep(keyof(svg, size), image);
            }
        });
    }

    void finishdrawing()
    {
        if (fdrawer.joinable())
            fdrawer.join();
    }

private:
    static QString keyof(const QString& svg, const QSize& size)
    {
        return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) + QLatin1Char(':')
               + svg;
    }

    void keep(const QString& key, const QImage& image)
    {
        std::lock_guard g(flock);
        // Every profile's colours give new texts: the kept set stays a few
        // builds' worth.
        if (fpictures.size() > 2000)
            fpictures.clear();
        fpictures.insert(key, image);
    }

    std::mutex flock;
    QHash<QString, QImage> fpictures;
    std::thread fdrawer;
};

asvgpictures& svgpictures()
{
    static asvgpictures pictures;
    return pictures;
}

// Adds the picture of the SVG text at the list's size; -1 when it does not
// parse, as timagelist::addsvg.
int addsvgpicture(timagelist* list, const QString& svg)
{
    const QImage image = svgpictures().picture(svg, list->size());
    return image.isNull() ? -1 : list->add(image);
}

// The pictures' texts of the three lists in the current colours, in the
// order the lists hold them.
std::vector<QString> directionsvgs()
{
    std::vector<QString> svgs;
    const QString svg = Tdatasystem::headingsvg();
    for (int i = 0; i < kheadings; ++i)
        svgs.push_back(rotated(svg, i * kheadingstep));
    return svgs;
}

std::vector<QString> standardstatussvgs()
{
    std::vector<QString> svgs;
    for (const astandardicon& icon : kstandardicons)
        svgs.push_back(fillcolours(getstatussvg(icon.statusclass), iconcolour(icon)));
    return svgs;
}

std::vector<QString> movingstatussvgs()
{
    std::vector<QString> svgs;
    const QString moving = fillcolours(getstatussvg(ascmoving), statuscolour(3));
    for (int i = 0; i < kheadings; ++i)
        svgs.push_back(rotated(moving, i * kheadingstep));
    return svgs;
}

} // namespace

QString Tdatasystem::headingsvg()
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"21\" height=\"21\" viewBox=\"0 0 21 21\">\n"
        "<circle cx=\"11\" cy=\"11\" r=\"9.5\" fill=\"#808080\"/>\n"
        "<g transform=\"rotate(**rotate** 11 11)\">\n"
        "<path d=\"M11 3 L16 15 L11 12.5 L6 15 Z\" fill=\"#FFFFFF\"/>\n"
        "</g>\n</svg>\n");
}

QString Tdatasystem::mapmovesvg()
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"25\" height=\"25\" viewBox=\"0 0 25 25\">\n"
        "<g transform=\"rotate(**rotate** 12.5 12.5)\">\n"
        "<path d=\"M12.5 2 L19.5 20.5 L12.5 16.5 L5.5 20.5 Z\" fill=\"**fcolor**\" stroke=\"**scolor**\" "
        "stroke-width=\"1.5\" stroke-linejoin=\"round\"/>\n"
        "</g>\n</svg>\n");
}

void Tdatasystem::builddirectionimages()
{
    UpdateGuard guard(directionimages);
    directionimages->clear();
    for (const QString& svg : directionsvgs())
        if (addsvgpicture(directionimages, svg) < 0)
            throw std::runtime_error("heading arrow does not render");
}

void Tdatasystem::addstandardstatusimage(const QString& svgtemplate, std::uint32_t colour)
{
    if (addsvgpicture(stdstatusimages, fillcolours(svgtemplate, colour)) < 0)
        throw std::runtime_error("status icon does not render");
}

void Tdatasystem::buildstatusimages(const QString& webmapfolder, bool mapiconsinbackground)
{
    try {
        if (!stdstatusimages || !movestatusimages)
            throw std::runtime_error("no status image lists");
        UpdateGuard stdguard(stdstatusimages);
        UpdateGuard moveguard(movestatusimages);
        stdstatusimages->clear();
        for (const QString& svg : standardstatussvgs())
            if (addsvgpicture(stdstatusimages, svg) < 0)
                throw std::runtime_error("status icon does not render");
        movestatusimages->clear();
        for (const QString& svg : movingstatussvgs())
            if (addsvgpicture(movestatusimages, svg) < 0)
                throw std::runtime_error("moving icon does not render");
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.buildstatusimages : ") + errortext(e), &e);
    }
    if (mapiconsinbackground)
        startmapstatusimages(webmapfolder);
    else
        buildmapstatusimages(webmapfolder);
}

void Tdatasystem::buildmapPNG(const QString& filepath, const QString& svg, int width, int height)
{
    const QFileInfo info(filepath);
    const QString target = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".png");
    if (QFile::exists(filepath))
        QFile::remove(filepath);
    const QImage image = rendersvg(svg, QSize(width, height));
    if (image.isNull())
        throw std::runtime_error("SVG does not parse");
    if (!PNG4TransparentBitMap(image).save(target, "PNG"))
        throw std::runtime_error("PNG not written");
}

void Tdatasystem::addstandardmapstatusimage(int index, const QString& svgtemplate, std::uint32_t colour)
{
    if (fmapiconfolder.isEmpty())
        throw std::runtime_error("no web map folder");
    buildmapPNG(fmapiconfolder + QStringLiteral("/STDIcon") + QString::number(index) + QStringLiteral(".png"),
                fillcolours(svgtemplate, colour), 25, 25);
}

std::vector<Tdatasystem::amapicon> Tdatasystem::mapstatusicons(const QString& webmapfolder) const
{
    std::vector<amapicon> icons;
    for (int i = 0; i < kmapstandardicons; ++i)
        icons.push_back({webmapfolder + QStringLiteral("/STDIcon") + QString::number(i) + QStringLiteral(".png"),
                         fillcolours(getstatussvg(kstandardicons[i].statusclass), iconcolour(kstandardicons[i]))});
    const QString arrow = fillcolours(mapmovesvg(), statuscolour(3));
    for (int i = 0; i < kheadings; ++i)
        icons.push_back({webmapfolder + QStringLiteral("/MoveIcon") + QString::number(i) + QStringLiteral(".png"),
                         rotated(arrow, i * kheadingstep)});
    return icons;
}

void Tdatasystem::writemapstatusicons(const QString& webmapfolder, const std::vector<amapicon>& icons,
                                      const std::function<void(const QString&, const std::exception*)>& onerror)
{
    try {
        QDir().mkpath(webmapfolder);
        // No icon of an earlier run (or an earlier profile) may remain.
        cleanupfiles(webmapfolder, QStringLiteral("*.png"), false);
        for (const amapicon& icon : icons) {
            try {
                buildmapPNG(icon.path, icon.svg, 25, 25);
            } catch (const std::exception& e) {
                onerror(QStringLiteral("Tdatasystem.buildmapstatusimages buildmapPNG : ") + errortext(e), &e);
            }
        }
    } catch (const std::exception& e) {
        onerror(QStringLiteral("Tdatasystem.buildmapstatusimages : ") + errortext(e), &e);
    }
}

void Tdatasystem::buildmapstatusimages(const QString& webmapfolder)
{
    // A first writing still running finishes before this one starts.
    waitmapstatusimages();
    try {
        if (webmapfolder.isEmpty())
            return;   // no map folder: the web map page has no icons to match
        fmapiconfolder = webmapfolder;
        writemapstatusicons(webmapfolder, mapstatusicons(webmapfolder),
                            [this](const QString& text, const std::exception* e) { logerror(text, e); });
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.buildmapstatusimages : ") + errortext(e), &e);
    }
}

namespace {

// A writer thread handed on to the next one, which ends it before it writes;
// should the next one not start, the hand-over ends it where it is dropped.
struct amapiconwriterhandover {
    std::thread writer;
    ~amapiconwriterhandover()
    {
        if (writer.joinable())
            writer.join();
    }
};

} // namespace

void Tdatasystem::startmapstatusimages(const QString& webmapfolder)
{
    try {
        if (webmapfolder.isEmpty())
            return;
        fmapiconfolder = webmapfolder;
        // Drawing and writing the icons costs the window's thread a noticeable
        // pause at start-up, and only the web map page reads them, long after.
        // The icons are those of the colours now; a writing still running is
        // ended by the new writer before it writes, so the files are the last
        // asked for and the window's thread never waits. The module waits for
        // the last writer (and so for all) before it goes, so it outlives them.
        auto previous = std::make_unique<amapiconwriterhandover>();
        previous->writer = std::move(fmapiconwriter);
        fmapiconwriter = std::thread([this, webmapfolder, icons = mapstatusicons(webmapfolder),
                                      previous = std::move(previous)]() mutable {
            previous.reset();
            QStringList errors;
            writemapstatusicons(webmapfolder, icons,
                                [&errors](const QString& text, const std::exception*) { errors << text; });
            if (errors.isEmpty())
                return;
            // Faults are logged on the window's thread, as every other of the module's.
            QMetaObject::invokeMethod(
                this,
                [this, errors] {
                    for (const QString& e : errors)
                        logerror(e);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.buildmapstatusimages : ") + errortext(e), &e);
    }
}

void Tdatasystem::waitmapstatusimages()
{
    if (fmapiconwriter.joinable())
        fmapiconwriter.join();
}

void Tdatasystem::buildgoogledirectionimages(const QString& webmapfolder)
{
    try {
        if (!webmapfolder.isEmpty())
            QDir().mkpath(webmapfolder);
        // The order of googledirectionimages: a manoeuvre's image is its index here.
        googledirectionlist = QStringList{
            QStringLiteral("arrive"),           QStringLiteral("depart"),          QStringLiteral("fork-left"),
            QStringLiteral("fork-right"),       QStringLiteral("keep-left"),       QStringLiteral("keep-right"),
            QStringLiteral("merge"),            QStringLiteral("ramp-left"),       QStringLiteral("ramp-right"),
            QStringLiteral("roundabout-left"),  QStringLiteral("roundabout-right"), QStringLiteral("straight"),
            QStringLiteral("turn-left"),        QStringLiteral("turn-right"),      QStringLiteral("turn-sharp-left"),
            QStringLiteral("turn-sharp-right"), QStringLiteral("turn-slight-left"), QStringLiteral("turn-slight-right"),
            QStringLiteral("uturn-left"),       QStringLiteral("uturn-right")};
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tdatasystem.buildgoogledirectionimages : ") + errortext(e), &e);
    }
}

void preparestatusimages()
{
    // The texts are made here, on the caller's thread, from the colours now
    // (the built-in ones before a log-on); only the drawing is handed on.
    std::vector<std::pair<QString, QSize>> sources;
    for (const QString& svg : directionsvgs())
        sources.emplace_back(svg, QSize(21, 21));
    for (const QString& svg : standardstatussvgs())
        sources.emplace_back(svg, QSize(20, 20));
    for (const QString& svg : movingstatussvgs())
        sources.emplace_back(svg, QSize(20, 20));
    svgpictures().drawinbackground(std::move(sources));
}
