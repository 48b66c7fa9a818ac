// The demonstration fleet's positions carry their recorders' video details,
// and the server they name streams: a moving vehicle's recorder is on-line,
// the last vehicle's off-line.
#include "video/engine/videofunc_stream.h"

#include "demohub/demohub.h"

#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "foundation/strfunc_xml.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A player that shows nothing and counts how often it is started. The inherited constructors let
// the stream's factory build it from the creation data it is handed.
class fvplayer : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override { ++started; }
    void stop(bool) override {}
    void ShutDown() override {}
    // Nothing ever runs here, so a caller that waits is let go at once.
    bool waitfornotbusy() override { return true; }
    std::atomic<int> started{0};
};

} // namespace

// Follows the video details from the demonstration hub through the logon and the asset manager
// into a stream. Objects that hold pointers to others are kept in inner scopes, so that they go
// first.
TEST(FleetVideo, PositionsNameTheRecorderAndItsServer)
{
    QTemporaryDir dir;
    // Set before the hub and the database exist, so that their files go to the temporary folder.
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    tdemosettings settings;
    // Frequent positions keep the waits below short.
    settings.positionintervalms = 100;
    {
        tdemohub hub(settings);
        ASSERT_TRUE(hub.start(nullptr));
        ASSERT_NE(hub.videoport(), 0);
        auto engine = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
        // The manager is given this engine, so the logon has to be complete before it asks for
        // anything.
        VO_TRY_VERIFY_WITH_TIMEOUT(engine->CommsActive(), 10000);
        Tdatasystem ds;
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        {
            aassettablemanager manager(&ds, dir.filePath(QStringLiteral("positions")), engine.get());
            QObject panel;
            std::atomic<int> answered{0};
            // The request is registered under the panel's address and withdrawn with the same key
            // at the end.
            manager.requestassets(&panel, aotorg, tdemohub::orgid, [&](QObject*) { ++answered; }, false, true);
            VO_TRY_VERIFY_WITH_TIMEOUT(answered.load() == 1, 15000);
            // "Demo Vehicle 03" and the last of the fifty, whose recorder was never on-line.
            VO_TRY_VERIFY_WITH_TIMEOUT(manager.getassetvideodata(103).valid && manager.getassetposition(150).posrecordvalid,
                                       10000);
            const zqvideodetailsrecord online = manager.getassetvideodata(103);
            EXPECT_TRUE(online.connected);
            // The first tag is the recorder's identity, counted from 60000 for vehicle 101:
            // vehicle 103 has 60002 and vehicle 150 has 60049.
            EXPECT_EQ(getxmltag(online.info, 1), QLatin1String("60002"));
            EXPECT_EQ(online.port, hub.videoport());
            EXPECT_FALSE(manager.getassetvideodata(150).connected);

            // The details as they stand open a live stream of its channel 1.
            QTemporaryDir scratch;
            zqvideostreamobj stream({}, scratch.path(), QString(), QString());
            fvplayer* player = nullptr;
            // The stream owns the player; the plain pointer is kept to read the counter while the
            // stream lives.
            stream.setplayerfactory([&](const avideostreamplayer::creation& c) {
                auto p = std::make_unique<fvplayer>(c);
                player = p.get();
                return p;
            });
            stream.VideoRequest = vcrlivevideo;
            stream.Hosts = online.server;
            stream.Portno = online.port;
            stream.DeviceID = getxmltag(online.info, 1);
            stream.MacAddress = getxmltag(online.info, 2);
            stream.DeviceConnectAddress = getxmltag(online.info, 3);
            QObject window;
            stream.registerdisplayclient(1, {&window, [](const QString&) {}});
            ASSERT_TRUE(stream.startplay());
            // The first 155 bytes come before the frames, so a position beyond them shows that
            // frame data has arrived.
            VO_TRY_VERIFY_WITH_TIMEOUT(stream.LastDataPosition() > 155, 20000);
            EXPECT_EQ(player->started.load(), 1);
            // Stopped here because window is declared after stream and is destroyed before it.
            stream.stopplay();

            // The off-line recorder's server says so.
            const zqvideodetailsrecord offline = manager.getassetvideodata(150);
            zqvideostreamobj gone({}, scratch.path(), QString(), QString());
            gone.VideoRequest = vcrlivevideo;
            // The same server answers for both recorders; only the identity differs.
            gone.Hosts = online.server;
            gone.Portno = online.port;
            gone.DeviceID = QStringLiteral("60049");
            QStringList texts;
            QObject other;
            gone.registerdisplayclient(2, {&other, [&](const QString& t) { texts << t; }});
            // Starting succeeds even for an off-line recorder. The refusal arrives later, as a
            // text to the display client that also tells it to stop.
            ASSERT_TRUE(gone.startplay());
            VO_TRY_VERIFY_WITH_TIMEOUT(
                texts.contains(QLatin1String("<cmd>2</cmd><msg>Device is currently Unavailable</msg><stopplay>true</stopplay>")),
                10000);
            EXPECT_FALSE(offline.connected);
            gone.stopplay();
            manager.removerequest(&panel, aotorg, tdemohub::orgid);
        }
        // Dropped while ds and the hub still stand; by order of declaration ds would go before it.
        engine.reset();
    }
    // Put back once the objects that worked in the temporary folder are gone.
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}
