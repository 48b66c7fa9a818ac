/*
 * Lets tests read back what the code under test asked of the map or the scanner. Calls the tests
 * look at are appended to a list as short texts in the order they arrive, and values that would
 * not fit such a text are kept as the last one received. The other map methods are empty, so they
 * leave no trace in the list. Tests compare these texts literally, so a changed format here breaks
 * their expectations.
 */
#pragma once
// A movements map that records what the trip view and its grids ask of it,
// and a snapshot scanner that records its scan target and limits.

#include "data/gen3func.h"
#include "history/movementmap.h"
#include "tracking/cardfakes.h"

#include <QStringList>

class arecordingmovementmap : public amovementmap
{
public:
    // Grows until the test clears it, and views or grids sharing the map write into the same list.
    QStringList calls;
    auipositionrecord lastrecord;
    std::uint32_t lastcolour = 0;
    // Starts outside the range of any longitude or latitude, so a marker that was not moved cannot
    // pass for a real place.
    afloatpoint lastmarker{200, 200};

    void addtripslayer(const QString&, const QString&, std::uint32_t) override {}
    void removetriplayer(const QString&) override {}
    void setactivetripfile(const QString&) override {}
    void clearactivetripfile(const QString&) override {}
    void addvisibletrip(const QString&, std::int32_t, const QString&, const afloatpoint&, const afloatpoint&,
                        std::uint32_t, double, std::int32_t) override
    {
    }
    void removevisibletrips(const QString&) override {}
    void addtripparkedrecord(const QString&, std::uint32_t, const afloatpoint&) override {}
    void resettripparkedrecord(const QString&) override {}
    void zoomtotriplayerextents() override {}
    void setmapids(const QString&) override {}
    void setorgids(const QString&) override {}
    void refreshmap() override {}
    void addclientfilters(std::uint32_t, const QString&) override {}
    void bringtofront() override {}
    void setsingletrip(const QString&, std::int32_t uid) override { calls << QStringLiteral("single %1").arg(uid); }
    void setfocusedtrip(const QString&, std::int32_t uid) override { calls << QStringLiteral("focus %1").arg(uid); }
    // The flag is written as 1 or 0.
    void zoomtotrip(std::int32_t uid, bool forced) override { calls << QStringLiteral("zoomtrip %1 %2").arg(uid).arg(forced); }
    void zoomtolocation(const afloatpoint& at, double distance) override
    {
        // Numbers use Qt's default format of six significant digits, so 28.1 and 2000 appear just
        // like that.
        calls << QStringLiteral("zoom %1 %2 %3").arg(at.x).arg(at.y).arg(distance);
    }
    void movetripmarker(const QString&, const afloatpoint& at, std::uint16_t heading, std::uint32_t colour,
                        aassetstatusclass) override
    {
        lastmarker = at;
        // The colour is not part of the text below; a test that cares about it reads lastcolour.
        lastcolour = colour;
        calls << QStringLiteral("marker %1 %2 %3").arg(at.x).arg(at.y).arg(heading);
    }
    void cleartripmarker(const QString&) override { calls << QStringLiteral("clearmarker"); }
    void settrackposrecord(const auipositionrecord& r) override
    {
        lastrecord = r;
        // The text has only the packed time; speed and validity are read from lastrecord.
        calls << QStringLiteral("track %1").arg(r.posdate);
    }
};

class arecordingscanner : public recordingsnapshotpanel
{
public:
    void setscanpositions(const QString& prefix, const zqtripdetailsrecord& trip) override
    {
        // Of the trip only the UID is recorded, so its times and places are not checked through
        // this list.
        calls << QStringLiteral("scan %1 %2").arg(prefix).arg(trip.UID);
    }
    void setlimitstarttime(std::uint32_t t) override { calls << QStringLiteral("limitstart %1").arg(t); }
    void setlimitendtime(std::uint32_t t) override { calls << QStringLiteral("limitend %1").arg(t); }
    void clearlimittimes() override { calls << QStringLiteral("clearlimits"); }
};
