// 100 open asset cards, each with its own position cache of its asset, and a
// burst of 10,000 positions spread over their assets. What the window's thread
// does in one refresh tick of all cards after the burst is one frame of the
// operator's screen: the goal is under 16 ms. A tick after notices whose
// records keep their change stamp redraws only the age; that benchmark fails
// when any card rebuilds its texts. The burst itself is timed apart, as it runs
// on the position engine's thread.

#include "tracking/mapinfofrme.h"

#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "platform/paths/apppaths.h"
#include "tracking/assetposdisplay.h"

#include <benchmark/benchmark.h>

#include "benchassets.h"
#include "benchmain.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int cardcount = 100;
constexpr int burstsize = 10000;
constexpr std::uint32_t orgid = 1111;

struct cardsfixture : benchdatamodule {
    std::vector<std::unique_ptr<Tmapinfoframe>> cards;
    std::uint32_t stamp = 1;

    cardsfixture()
    {
        for (int i = 1; i <= cardcount; ++i) {
            auto card = std::make_unique<Tmapinfoframe>();
            card->fassetid = std::uint32_t(i);
            card->frequestownertype = aotorg;
            card->frequestownerid = orgid;
            card->setAttribute(Qt::WA_DontShowOnScreen);
            card->show();
            card->loadassetinfo();
            cards.push_back(std::move(card));
        }
        QApplication::processEvents();
        burst(0);
        tick();
    }
    ~cardsfixture()
    {
        cards.clear();
    }

    auipositionrecord record(std::uint32_t id, int n, std::uint32_t change) const
    {
        auipositionrecord r;
        r.assetid = id;
        r.posvalid = r.posrecordvalid = true;
        r.posdate = date2int(GMTNow()) - std::uint32_t(n % 50);
        r.lastrecchange = change;
        r.connected = 1;
        r.speed = std::uint16_t(30 + (id + std::uint32_t(n)) % 60);
        r.heading = std::uint16_t((id * 7 + std::uint32_t(n)) % 360);
        // Each asset keeps to its place, so the cache keeps the place text.
        r.longitude = 18.4 + id * 1e-3;
        r.latitude = -33.9;
        r.status = QStringLiteral("03,2F,06");
        r.posdesc = QStringLiteral("Main Road %1").arg(id);
        r.posdescpopulated = true;
        return r;
    }
    // 10,000 positions, 100 per asset; with newstamps every record is a new one,
    // otherwise each keeps the stamp its card shows.
    void burst(int step, bool newstamps = true)
    {
        if (newstamps)
            ++stamp;
        for (int k = 0; k < burstsize; ++k) {
            const std::uint32_t id = std::uint32_t(k % cardcount) + 1;
            cards[id - 1]->display()->positioncache()->updatepositionrecord(
                id, record(id, step * (burstsize / cardcount) + k / cardcount, stamp));
        }
    }
    // The refresh timer of every card runs out once.
    void tick()
    {
        for (const auto& c : cards)
            c->display()->TimeExpiredTimerTimer();
    }
};

cardsfixture& fixture()
{
    static cardsfixture f;
    return f;
}

// Argument 1: every card is drawn too, as if all of them were on screen.
void BM_TickAfterBurst(benchmark::State& state)
{
    cardsfixture& f = fixture();
    const bool draw = state.range(0) != 0;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.burst(++step);
        state.ResumeTiming();
        f.tick();
        if (draw)
            for (const auto& c : f.cards)
                benchmark::DoNotOptimize(c->grab());
    }
    state.counters["cards"] = cardcount;
}
BENCHMARK(BM_TickAfterBurst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Records that keep their change stamp: the speed differs, yet only the age
// may be drawn again.
void BM_TickUnchangedStamp(benchmark::State& state)
{
    cardsfixture& f = fixture();
    f.burst(0);
    f.tick();
    std::vector<QString> speeds;
    for (const auto& c : f.cards)
        speeds.push_back(c->display()->speedlabel->text());
    int step = 0;
    int rebuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.burst(++step, false);
        state.ResumeTiming();
        f.tick();
        state.PauseTiming();
        for (int i = 0; i < cardcount; ++i)
            rebuilt += f.cards[std::size_t(i)]->display()->speedlabel->text() != speeds[std::size_t(i)];
        state.ResumeTiming();
    }
    if (rebuilt)
        state.SkipWithError("a card rebuilt its texts for an unchanged change stamp");
    state.counters["cards"] = cardcount;
    state.counters["rebuilt"] = rebuilt;
}
BENCHMARK(BM_TickUnchangedStamp)->Unit(benchmark::kMillisecond);

// The burst itself, on the thread that delivers it.
void BM_Burst(benchmark::State& state)
{
    cardsfixture& f = fixture();
    int step = 0;
    for (auto _ : state)
        f.burst(++step);
    state.counters["positions"] = burstsize;
}
BENCHMARK(BM_Burst)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
