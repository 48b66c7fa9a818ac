/*
 * Checks the strip that shows one asset's position: status icon, speed, flags, time and the place
 * in words. Most tests hand made-up records straight to a strip and read its labels, so they need
 * neither hub nor map. The last one takes the strip from its factory and adds a data module and a
 * map engine, because there the place arrives later, as a separate answer that must match the
 * record on show. The kind of strip has to be set before the asset, since a change of kind sets
 * the asset back to 0.
 */
#include "tracking/trackingInfoFrme.h"

#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "gis/tatukgisfunc.h"
#include "platform/paths/apppaths.h"
#include "support/mapsetbuilder.h"
#include "support/qtwait.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TrackStrip : ::testing::Test {
    auserprofileobject profile; // the status table
    auserprofileobject* heldprofile = nullptr;
    std::unique_ptr<Ttrackinfoframe> strip;
    void SetUp() override
    {
        heldprofile = userprofile;
        userprofile = &profile;
        strip = std::make_unique<Ttrackinfoframe>();
        strip->setinfotype(titfollow);
        strip->setassetid(17);
    }
    void TearDown() override
    {
        // The strip is freed while userprofile still points at this fixture's table, and only then
        // is the old pointer put back.
        strip.reset();
        userprofile = heldprofile;
    }
    // Builds a valid fix of the present moment with its place already filled in, so the strip has
    // no need to ask for a description. A test that wants one clears posdescpopulated.
    static auipositionrecord record(std::uint32_t asset, const QString& status, std::uint16_t speed = 0)
    {
        auipositionrecord r;
        r.assetid = asset;
        r.posvalid = r.posrecordvalid = true;
        r.posdate = date2int(GMTNow());
        r.status = status;
        r.speed = speed;
        r.heading = 90;
        r.posdescpopulated = true;
        r.posdesc = QStringLiteral("Quay Road");
        return r;
    }
};

TEST_F(TrackStrip, ItsDesignSizeAndTheRegisteredFactory)
{
    EXPECT_EQ(strip->size(), QSize(300, 104));
    registertrackinginfoframe();
    QWidget owner;
    atrackinfostrip* made = createtrackinfostrip(&owner);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->widget()->parentWidget(), &owner);
    EXPECT_NE(dynamic_cast<Ttrackinfoframe*>(made), nullptr);
    // An empty factory makes creation return null, and it also leaves no factory behind for later
    // tests.
    registertrackinfostrip({});
    EXPECT_EQ(createtrackinfostrip(&owner), nullptr);
}

TEST_F(TrackStrip, AnotherAssetsRecordClearsTheDisplay)
{
    strip->populatepositioninfo(record(17, QStringLiteral("03"), 40));
    EXPECT_FALSE(strip->activestatus->isHidden());
    EXPECT_FALSE(strip->timelabel->text().isEmpty());
    // The strip is set to asset 17, so a record of 18 is not just ignored: it wipes what was
    // shown, including the time of the last fix.
    strip->populatepositioninfo(record(18, QStringLiteral("03"), 40));
    EXPECT_TRUE(strip->activestatus->isHidden());
    EXPECT_TRUE(strip->timelabel->text().isEmpty());
    EXPECT_EQ(strip->flasttimereceived, 0u);
}

TEST_F(TrackStrip, AKindChangeForgetsTheAsset)
{
    // A caption set by hand comes first, to show that the change of kind replaces it with its own.
    strip->setassetcaption(QStringLiteral("Replay"));
    strip->setinfotype(titvideo);
    EXPECT_EQ(strip->AssetID(), 0u);
    strip->setassetid(17);
    // No asset table here: the kind's own caption.
    EXPECT_EQ(strip->assetname->text(), QStringLiteral("Video Replay"));
}

TEST_F(TrackStrip, SpeedAndIconByStatus)
{
    struct row {
        const char* status;
        int measure;
        std::uint16_t speed;
        bool moving;
        const char* speedtext; // null: hidden
    };
    // Speeds come in as km/h: 100 / 1.609 is 62.1, shown as "62 mph". Status 04 still shows its
    // speed though the icon is not moving, and 05 hides the label even with a speed of 40.
    const row rows[] = {
        {"03", mfmetric, 40, true, "40 km/h"},
        {"04", mfmetric, 40, false, "40 km/h"},
        {"03", mfimperial, 100, true, "62 mph"},
        {"05", mfmetric, 40, false, nullptr},
    };
    for (const row& r : rows) {
        strip->fmeasureformat = std::uint8_t(r.measure);
        strip->populatepositioninfo(record(17, QLatin1String(r.status), r.speed));
        EXPECT_EQ(strip->activestatus->property("moving").toBool(), r.moving) << r.status;
        if (r.speedtext) {
            EXPECT_FALSE(strip->speedlabel->isHidden()) << r.status;
            EXPECT_EQ(strip->speedlabel->text(), QLatin1String(r.speedtext));
        } else {
            EXPECT_TRUE(strip->speedlabel->isHidden()) << r.status;
        }
    }
    // The strip still shows the last row here, status 05, so the icon must be the stationary one.
    EXPECT_EQ(strip->activestatus->property("imageindex").toInt(), getSTDstatusimageindex(st_stationary));
}

TEST_F(TrackStrip, FlagsStandFromTheRight)
{
    // The status is a run of two-digit codes: 04 is the state, and 07 and 06 raise the two flags
    // expected below.
    strip->populatepositioninfo(record(17, QStringLiteral("040706")));
    EXPECT_FALSE(strip->batteryflag->isHidden());
    EXPECT_FALSE(strip->gpsunlockflag->isHidden());
    for (QLabel* f : {strip->sdflag, strip->hddflag, strip->videoflag})
        EXPECT_TRUE(f->isHidden());
    // Hidden flags take up no room. The first shown flag stands one pixel from the right edge and
    // the next a flag's width further left: in a panel 100 wide with flags of 16 these would be x
    // = 83 and x = 67.
    const int first = strip->sbpanel->width() - strip->hddflag->width() - 1;
    EXPECT_EQ(strip->batteryflag->x(), first);
    EXPECT_EQ(strip->gpsunlockflag->x(), first - strip->batteryflag->width());
}

TEST_F(TrackStrip, TogglingTheTimeFormatWithoutAPositionChangesNothing)
{
    // Nothing can be shown yet, but the strip remembers the toggle and uses it for the first
    // record that comes.
    strip->timelabelClick();
    EXPECT_TRUE(strip->timelabel->text().isEmpty());
    EXPECT_TRUE(strip->datelabel->text().isEmpty());
    strip->populatepositioninfo(record(17, QStringLiteral("03")));
    // The first toggle took effect: the time shows its seconds, the next drops them.
    const QString longtext = strip->timelabel->text();
    strip->timelabelClick();
    // Compares lengths, as the text depends on the clock: "14:05:09" has 8 characters and "14:05"
    // has 5.
    EXPECT_EQ(strip->timelabel->text().size() + 3, longtext.size()); // ":ss"
}

// The strip as the program makes it (its factory), over the data module's
// describer of a map engine on a small map set: a fix without a place gets the
// place in words, after the fact; an answer for an older fix is not shown.
TEST_F(TrackStrip, TheProgramsStripDescribesALivePosition)
{
    // Declared before the engine, so the folder with the map set is removed only after the engine
    // is gone.
    QTemporaryDir dir;
    vo::paths::setRoot(dir.path());
    const QString root = dir.filePath(QStringLiteral("maps"));
    ASSERT_TRUE(mapsetbuilder::writesearchworld(root + QStringLiteral("/world"), 2, 12345678, false));
    vozizuvavezovuv engine;
    vozizuvavezovuv* heldengine = mapengine;
    mapengine = &engine;
    engine.setrootfolder(root);
    // The describer searches the map set, so the engine must have finished building before a
    // position is given to the strip.
    VO_TRY_VERIFY(engine.engineready() && !engine.building());
    auto ds = std::make_unique<Tdatasystem>();
    Tdatasystem* heldds = datasystem;
    datasystem = ds.get();
    ASSERT_NE(ds->PosDescription, nullptr);

    registertrackinginfoframe();
    QWidget owner;
    atrackinfostrip* made = createtrackinfostrip(&owner);
    registertrackinfostrip({});
    ASSERT_NE(made, nullptr);
    made->setinfotype(titfollow);
    made->setassetid(17);
    auto* shown = dynamic_cast<Ttrackinfoframe*>(made);
    ASSERT_NE(shown, nullptr);

    // 12 m north of Main Road, inside Riverton, North Province and Westland.
    auipositionrecord r = record(17, QStringLiteral("04"));
    r.posdescpopulated = false;
    r.posdesc.clear();
    r.longitude = 18.45;
    // Distance over 0.01 degree, divided by 0.01, gives the metres in one degree, about 111,000.
    // Twelve metres are then some 0.00011 degree added to the latitude.
    r.latitude = -33.5 + 12.0 / (Distance(18.45, -33.5, 18.45, -33.49, dum) / 0.01);
    made->populatepositioninfo(r);
    // Read before the event loop runs again, so it holds the status part alone. The answer is
    // later added behind it.
    const QString status = shown->descriptionlabel->text();
    EXPECT_TRUE(status.startsWith(QLatin1Char('['))) << status.toStdString();
    VO_TRY_COMPARE(shown->descriptionlabel->text(),
                   status + QStringLiteral("On Main Road, Riverton, North Province, Westland"));

    // An answer that comes after a newer fix of the asset is dropped.
    shown->populatedescposition(QStringLiteral("<refid>17</refid><postime>%1</postime><posdesc>Old Place</posdesc>")
                                    .arg(r.posdate - 1));
    EXPECT_FALSE(shown->descriptionlabel->text().contains(QStringLiteral("Old Place")));

    // The strip goes first, while the data module and the map engine it was made over still exist.
    // Deleting it also takes it off its parent, so the owner does not free it again.
    delete shown;
    datasystem = heldds;
    ds.reset();
    mapengine = heldengine;
    vo::paths::setRoot(QString());
}

} // namespace
