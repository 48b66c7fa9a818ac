// Live video when the hub comes back with its video server at another
// address: the open view follows it, as the positions of the fleet say.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "demohub/videoserver.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videolivefrme.h"

#include <QLabel>
#include <QPointer>

namespace roads {
namespace {

TEST_F(troad, HubBackWithItsVideoServerOnAnotherPortTheOpenViewFollowsIt)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        const tstepdone chosen = choosemenu({QStringLiteral("Live Video Tracking")});
        rightclick(t->assetname);
        VO_TRY_VERIFY(*chosen);
        Tvideoliveframe* view = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((view = findanywhere<Tvideoliveframe>()) != nullptr, 10000);
        VO_TRY_COMPARE_WITH_TIMEOUT(view->videos().size(), 4, 10000);
        QPointer<Tvideoframe> panel = view->videos().front();
        VO_TRY_VERIFY_WITH_TIMEOUT(stillshown(panel), 30000);
        const quint16 oldport = hub->videoport();

        // The hub goes, and comes back on its own port with its video server
        // on another one.
        stophub();
        ASSERT_TRUE(panel);
        const QString stoppedat = panel->videotimepanel->text();
        const QImage before = panel->backgroundimage->pixmap().toImage();
        settings.videoport = 0;
        starthub();
        ASSERT_TRUE(hub);
        ASSERT_NE(hub->videoport(), oldport);

        // The program is logged on again and the fleet's positions, which
        // name the new port, come in.
        VO_TRY_VERIFY_WITH_TIMEOUT(mainform && mainform->commsledstate == 1, 30000);
        const std::uint32_t asset = view->fassetid;
        const quint16 newport = hub->videoport();
        VO_TRY_VERIFY_WITH_TIMEOUT(datasystem && datasystem->AssetTableManager &&
                                       datasystem->AssetTableManager->getassetvideodata(asset).port == newport,
                                   30000)
            << "no position with the new video port came after the re-logon";

        // The view's panel plays again from the new address: a later key frame is shown.
        VO_TRY_VERIFY_WITH_TIMEOUT(hub->videoserver()->connectionsAccepted() > 0, 30000);
        VO_TRY_VERIFY_WITH_TIMEOUT(panel && panel->videotimepanel->text() != stoppedat, 30000);
        VO_TRY_VERIFY_WITH_TIMEOUT(panel && panel->backgroundimage->pixmap().toImage() != before, 30000);
        EXPECT_TRUE(panel->Playing());
    });
}

} // namespace
} // namespace roads
