/*
 * Stands in for a map frame's web page: it records what the frame asks and lets a test play the
 * page's events. Scripts all pass through executefunc, where geinitiated and geready decide their
 * fate; the raise methods change those flags and then call the owner's callbacks. The factory
 * replaces two global hooks while it lives, and the engines it makes are owned by whoever asked
 * for them.
 */
#include "support/fakegmengine.h"

#include "gis/mapfrme.h"

#include <QLocale>

namespace {
// The shortest text that reads back as the same double, so 0.1 is recorded as "0.1" and call texts
// can be compared exactly.
QString num(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
} // namespace

fakegmengine::fakegmengine(QWidget* mappanel, atgooglemaperrorwrite errorproc, QObject* ownerframe)
    : fmappanel(mappanel), fownerframe(ownerframe), ferrorproc(std::move(errorproc))
{
}

fakegmengine::~fakegmengine()
{
    // Null for an engine made without the factory. The flag is shared, so the factory can still
    // read it after the engine has gone.
    if (falive)
        *falive = false;
}

void fakegmengine::activate()
{
    calls << "activate";
    ++activatecount;
    // Drops scripts held from before, but unlike reset() leaves the page state as it was.
    held.clear();
    factivated = true;
}

void fakegmengine::deactivate() { calls << "deactivate"; }

void fakegmengine::reset()
{
    calls << "reset";
    geinitiated = false;
    geready = false;
    held.clear();
    factivated = true;
}

void fakegmengine::setpaused(bool value)
{
    // An unchanged value is not recorded, so calls lists changes only.
    if (value == fpaused)
        return;
    fpaused = value;
    calls << QString("setpaused(%1)").arg(value ? "true" : "false");
}

void fakegmengine::setmaptypeid(std::uint8_t id)
{
    if (id == fmaptypeid)
        return;
    // Kept even when the page has not initiated and the script is dropped.
    fmaptypeid = id;
    executefunc("setthemaptypeid(" + QString::number(id) + ")");
}

void fakegmengine::setassetlabelvisible(bool value)
{
    if (value == fassetlabelvisible)
        return;
    fassetlabelvisible = value;
    if (geinitiated)
        executefunc(QString("setassetlabelvisible(") + (value ? "true" : "false") + ")");
}

void fakegmengine::executefunc(const QString& script)
{
    if (!geinitiated)
        return;
    if (geready)
        scripts << script;
    else
        held << script;
}

void fakegmengine::setmapextents(double left, double top, double right, double bottom, int keeplevel)
{
    lastextents = setfloatrect(left, top, right, bottom);
    lastlevel = keeplevel;
    calls << "setmapextents(" + num(left) + "," + num(top) + "," + num(right) + "," + num(bottom) + ","
                 + QString::number(keeplevel) + ")";
}

void fakegmengine::pantocenter(const afloatpoint& centre)
{
    calls << "pantocenter(" + num(centre.x) + "," + num(centre.y) + ")";
}

void fakegmengine::getmapextents() { calls << "getmapextents"; }

void fakegmengine::raiseinitiated() { geinitiated = true; }

void fakegmengine::raiseready()
{
    geinitiated = true;
    geready = true;
    // Held scripts are moved before the callback, and geready is already set, so scripts the frame
    // sends from the callback land behind them in order.
    scripts << held;
    held.clear();
    if (fmapisready)
        fmapisready(fownerframe);
}

void fakegmengine::raisefailed()
{
    geinitiated = false;
    geready = false;
    factivated = false;
    if (fmaploadfailed)
        fmaploadfailed(fownerframe);
}

void fakegmengine::raiseextents(const afloatrect& extents)
{
    fextents = extents;
    if (fuseronextentchange)
        fuseronextentchange(fownerframe, extents);
}

// The hooks in force are copied before the body replaces them. Factories that overlap must
// therefore be destroyed in reverse order.
fakegmfactory::fakegmfactory() : fprevious(gmenginefactory()), fpreviousavailable(gmwebmapavailable())
{
    gmwebmapavailable() = [this] { return fpoolavailable; };
    gmenginefactory() = [this](QWidget* panel, atgooglemaperrorwrite errorproc, QObject* owner) {
        auto engine = std::make_unique<fakegmengine>(panel, std::move(errorproc), owner);
        engine->falive = std::make_shared<bool>(true);
        // The raw pointer is taken before ownership moves to the caller. Both lists grow together,
        // so index i means the same engine in each.
        fengines.push_back(engine.get());
        falive.push_back(engine->falive);
        return std::unique_ptr<agmenginebase>(std::move(engine));
    };
}

fakegmfactory::~fakegmfactory()
{
    gmenginefactory() = fprevious;
    gmwebmapavailable() = fpreviousavailable;
}
