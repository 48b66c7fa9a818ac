// The web page's street view opening and closing on the map frame.

#include "gis/mapfrme_webfixture.h"

#include "data/globals.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "foundation/strfunc_xml.h"

namespace {

// Swaps a global pointer for a local counter. The old pointer is stored when the fixture is
// constructed, before a test body can replace it, and must be put back because the counter dies
// with the fixture.
class MapFrameStreetView : public mapframewebtest
{
protected:
    void TearDown() override
    {
        GoogleBilling = heldbilling;
        mapframewebtest::TearDown();
    }
    agooglebillingobject billing;
    agooglebillingobject* heldbilling = GoogleBilling;
};

} // namespace

TEST_F(MapFrameStreetView, OpeningCountsAMapStreetViewAndClosingGoesBackToTheFollowedAsset)
{
    GoogleBilling = &billing;
    makewebframe([](Tmapframe& f) { f.addmultiassetassetlayer(255); });
    frame->factiveassetmaplayer = 255;
    // The asset stands at (30, -10), so returning to it needs a pan.
    frame->addmultimapasset(255, acvehicle, 7, {30, -10}, 90, "Truck 7", "", ascmoving, asdefault, 0x00FF00, 0);

    // The flag is set first because the handler takes the new state from the page object; its
    // argument is null here.
    gm().fstreetviewvisible = true;
    frame->onstreetviewvisiblechange(nullptr);
    EXPECT_TRUE(frame->fstreetviewvisible);
    const QString counts = billing.getcurrentbilling();
    EXPECT_EQ(getxmltag(counts, QString::number(int(gbtmapstreetview))), "1") << counts.toStdString();
    // The opening is counted under the map's own kind only, not under the general street view
    // kind.
    EXPECT_TRUE(getxmltag(counts, QString::number(int(gbtstreetview))).isEmpty());

    // Closed with nothing followed: the view stays.
    gm().fstreetviewvisible = false;
    frame->onstreetviewvisiblechange(nullptr);
    EXPECT_FALSE(frame->fstreetviewvisible);
    EXPECT_TRUE(gm().scripts.filter("pantocenter(").isEmpty());

    // Closed while following an asset out of view: back to it.
    frame->ffocusedasset = 7;
    gm().fstreetviewvisible = true;
    frame->onstreetviewvisiblechange(nullptr);
    gm().fstreetviewvisible = false;
    frame->onstreetviewvisiblechange(nullptr);
    EXPECT_EQ(gm().scripts.filter("pantocenter(").size(), 1);
    // Two openings and two closings give 2, so closing adds nothing to the count.
    EXPECT_EQ(getxmltag(billing.getcurrentbilling(), QString::number(int(gbtmapstreetview))), "2");
}
