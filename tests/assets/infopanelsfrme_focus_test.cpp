/*
 * Tests which panel the info strip follows when windows register, take focus, change asset or
 * close. Messages are built as tagged text and handed to the registry, which keeps a record per
 * window handle, a primary slot and an active slot, and calls back to rebuild or clear the strip.
 * The fixture records those calls and supplies the clock, since a press suppresses rebuilds and
 * fallbacks for a while after it.
 */
#include "assets/infopanelsfrme_focus.h"

#include "foundation/strfunc_xml.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString reg(std::uint32_t handle, bool primary, int owntype, int ownid, std::uint32_t asset, bool focus)
{
    QString m = addxmltag(QString(), QStringLiteral("handle"), QString::number(handle));
    m = addxmltag(m, QStringLiteral("primary"), primary ? QStringLiteral("true") : QStringLiteral("false"));
    m = addxmltag(m, QStringLiteral("owntype"), QString::number(owntype));
    m = addxmltag(m, QStringLiteral("ownid"), QString::number(ownid));
    m = addxmltag(m, QStringLiteral("assetid"), QString::number(asset));
    return addxmltag(m, QStringLiteral("focus"), focus ? QStringLiteral("true") : QStringLiteral("false"));
}

QString handle(std::uint32_t h)
{
    return addxmltag(QString(), QStringLiteral("handle"), QString::number(h));
}

QString assetchange(std::uint32_t h, const QString& asset)
{
    return addxmltag(handle(h), QStringLiteral("assetid"), asset);
}

constexpr std::uint32_t klist = 0x1001, kcard = 0x2002, kcard2 = 0x3003;
// One millisecond as a fraction of a day, the unit of TDateTime.
constexpr double kms = 1.0 / 86400000.0;

// The registry with a strip that records its rebuilds (with the asset it would
// show) and clears, and a clock the test moves.
struct Registry : ::testing::Test {
    std::vector<std::uint32_t> rebuilds;
    int clears = 0;
    TDateTime clock = 46000.5;
    // Declared after the members that the callbacks use. The rebuild callback also copies the
    // active record to the current one, as the registry expects from a strip that has just been
    // redrawn.
    ainfofocusregistry r{[this] {
                             rebuilds.push_back(r.factivedisplay.assetid);
                             r.fcurrentdisplay = r.factivedisplay;
                         },
                         [this] { ++clears; }};
    void SetUp() override
    {
        r.fclock = [this] { return clock; };
        // Puts the last press a minute back, so that no test starts inside the guard.
        r.skipclosertnflag = clock - 60000 * kms;
    }
    void press() { r.stamppress(); }
    void advance(int ms) { clock += ms * kms; }
    // The map info card showing asset 17, active.
    void cardshows17()
    {
        r.focuswindowregister(reg(kcard, false, 2, 1111, 17, true));
        ASSERT_EQ(r.factivedisplay.assetid, 17u);
    }
};

TEST_F(Registry, ANewListTakesPrimaryAndActiveAndEmptiesTheDisplay)
{
    cardshows17();
    rebuilds.clear();
    r.focuswindowregister(reg(klist, true, 2, 1111, 0, true));
    EXPECT_EQ(r.fprimarydisplay.sender, klist);
    EXPECT_EQ(r.factivedisplay.sender, klist);
    EXPECT_EQ(rebuilds, (std::vector<std::uint32_t>{0})); // a rebuild with no asset empties the strip
    // Its asset change then shows 42.
    r.focusassetchanged(assetchange(klist, QStringLiteral("42")));
    EXPECT_EQ(rebuilds, (std::vector<std::uint32_t>{0, 42}));
    EXPECT_EQ(r.fprimarydisplay.assetid, 42u);
    EXPECT_EQ(r.fwindowregister.value(klist).assetid, 42u);
}

TEST_F(Registry, FocusWithinTheGuardAfterAPressUpdatesTheSlotWithoutRebuild)
{
    r.focuswindowregister(reg(klist, true, 2, 1111, 0, true));
    r.focusassetchanged(assetchange(klist, QStringLiteral("42")));
    cardshows17();
    rebuilds.clear();
    press();
    advance(1000);
    r.focuswindowfocus(handle(klist));
    EXPECT_EQ(r.factivedisplay.sender, klist);
    EXPECT_EQ(r.factivedisplay.assetid, 42u);
    EXPECT_TRUE(rebuilds.empty());
    // Past the guard the same kind of message rebuilds.
    r.focuswindowfocus(handle(kcard));
    EXPECT_TRUE(rebuilds.empty());
    // Now 1600 ms after the press. At 1000 ms the guard still held, so it ends somewhere between
    // the two.
    advance(600);
    r.focuswindowfocus(handle(klist));
    EXPECT_EQ(rebuilds, (std::vector<std::uint32_t>{42}));
}

TEST_F(Registry, ClosingTheActiveCardFallsBackOneSecondLater)
{
    struct scenario {
        bool withprimary;
        std::uint32_t expectedasset;
        int expectedclears;
    };
    for (const scenario s : {scenario{true, 42, 0}, scenario{false, 0, 1}}) {
        Registry* t = this;
        t->rebuilds.clear();
        t->clears = 0;
        t->r.fwindowregister.clear();
        // Both passes share one registry, so its records and slots are emptied by hand.
        t->r.fprimarydisplay = t->r.factivedisplay = ainfostackrecord();
        if (s.withprimary) {
            t->r.focuswindowregister(reg(klist, true, 2, 1111, 0, true));
            t->r.focusassetchanged(assetchange(klist, QStringLiteral("42")));
        }
        cardshows17();
        t->rebuilds.clear();
        t->r.focuswindowclose(handle(kcard));
        EXPECT_FALSE(t->r.fwindowregister.contains(kcard));
        // The record goes at once, but the strip keeps its contents until the timer fires. The
        // handler then falls back to the primary panel and its asset 42, or clears the strip if
        // there is none.
        EXPECT_TRUE(t->r.displaychangetimer->isActive());
        EXPECT_EQ(t->r.displaychangetimer->interval(), 1000);
        EXPECT_TRUE(t->rebuilds.empty());
        t->r.displaychangetimerTimer(); // the timer's event
        if (s.withprimary)
            EXPECT_EQ(t->rebuilds, (std::vector<std::uint32_t>{s.expectedasset}));
        else
            EXPECT_TRUE(t->rebuilds.empty());
        EXPECT_EQ(t->clears, s.expectedclears);
    }
}

TEST_F(Registry, ACloseRightAfterAPressKeepsTheSlot)
{
    cardshows17();
    press();
    advance(50);
    r.focuswindowclose(handle(kcard));
    EXPECT_EQ(r.factivedisplay.sender, kcard);
    // With no timer running, nothing replaces the card's asset 17 later either.
    EXPECT_FALSE(r.displaychangetimer->isActive());
}

TEST_F(Registry, MessagesThatChangeNothing)
{
    r.focuswindowregister(reg(klist, true, 2, 1111, 0, true));
    r.focusassetchanged(assetchange(klist, QStringLiteral("42")));
    rebuilds.clear();
    const auto before = r.factivedisplay;
    // In order: the asset already shown, a handle that was never registered, an asset that is no
    // number, and a time message with only a handle. None may rebuild the strip, alter the active
    // slot or add a record.
    const QString messages[] = {assetchange(klist, QStringLiteral("42")), assetchange(0x9999, QStringLiteral("5")),
                                assetchange(klist, QStringLiteral("x5")), handle(klist)};
    r.focusassetchanged(messages[0]);
    r.focusassetchanged(messages[1]);
    r.focusassetchanged(messages[2]);
    r.focusassettimesync(messages[3]);
    r.focuswindowfocus(handle(0x9999));
    r.focuswindowfocus(QStringLiteral("<handle>abc</handle>"));
    r.focuswindowclose(QStringLiteral("<handle>abc</handle>"));
    EXPECT_TRUE(rebuilds.empty());
    EXPECT_EQ(r.factivedisplay.sender, before.sender);
    EXPECT_EQ(r.factivedisplay.assetid, 42u);
    EXPECT_EQ(r.fwindowregister.size(), 1);
}

TEST_F(Registry, ARegisterWithoutFocusTakesTheStripOnlyWithAnotherAsset)
{
    cardshows17();
    rebuilds.clear();
    // Asset 17 is already on show, so without focus this panel is not made the active one. With
    // asset 23 below it is.
    r.focuswindowregister(reg(kcard2, false, 2, 1111, 17, false));
    EXPECT_EQ(r.factivedisplay.sender, kcard);
    EXPECT_TRUE(rebuilds.empty());
    r.focuswindowregister(reg(kcard2, false, 2, 1111, 23, false));
    EXPECT_EQ(r.factivedisplay.sender, kcard2);
    EXPECT_EQ(rebuilds, (std::vector<std::uint32_t>{23}));
    // A register never makes a panel primary without focus.
    r.focuswindowregister(reg(klist, true, 2, 1111, 0, false));
    // 0 means that no panel is primary.
    EXPECT_EQ(r.fprimarydisplay.sender, 0u);
}

TEST_F(Registry, HandlesAreKeyedByTheirLow32Bits)
{
    const qint64 wide = (qint64(7) << 32) | klist;
    r.focuswindowregister(QStringLiteral("<handle>%1</handle><primary>T</primary><owntype>2</owntype>"
                                         "<ownid>1111</ownid><assetid>0</assetid><focus>1</focus>")
                              .arg(wide));
    // The handle is 7 * 2^32 + 0x1001, and its low 32 bits are klist. The message also writes its
    // flags as T and 1; the panel becomes primary only if both are read as true.
    EXPECT_TRUE(r.fwindowregister.contains(klist));
    EXPECT_EQ(r.fprimarydisplay.sender, klist);
}

} // namespace
