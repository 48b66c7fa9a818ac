#include "shell/storedvideofixture.h"

#include "demohub/demohub.h"
#include "foundation/strfunc_dates.h"

// The demonstration hub serves the user's video requests: the badge counts the
// ones still to be seen, and a new download request is acknowledged and pushed
// into the user's table, so the badge counts it too.
TEST_F(StoredVideoWindow, DemoHubBadgeCountsTheUsersRequestsAndANewDownloadArrives)
{
    tdemosettings settings;
    settings.positionintervalms = 60000;
    tdemohub demo(settings);
    QString error;
    ASSERT_TRUE(demo.start(&error)) << error.toStdString();
    engine = startfastengine();
    ASSERT_NE(engine, nullptr);
    engine->setHost("127.0.0.1");
    engine->setPortnos(QString::number(demo.port()));
    engine->setUserName("demo");
    engine->setOrgName("Demo Fleet");
    engine->setPassword("demo");
    engine->startcommunications();
    VO_TRY_VERIFY(engine->CommsActive());
    commsengine = engine.get();
    form = new Tmainform(engine.get(), [](QObject*) {});
    VO_TRY_VERIFY_WITH_TIMEOUT(!form->videowindowbadge->text().isEmpty(), 10000);
    bool number = false;
    const int unseen = form->videowindowbadge->text().toInt(&number);
    ASSERT_TRUE(number) << form->videowindowbadge->text().toStdString();
    EXPECT_GT(unseen, 0);
    EXPECT_FALSE(form->videowindowbadgepanel->isHidden());

    form->storedvideo.dateselect = [this](Tdateselectform&, adateresult& r) {
        if (dialogshown++ > 0)
            return false;
        r.valid = true;
        r.startgmt = date2int(GMTNow() - 1.0 / 24);
        r.endgmt = date2int(GMTNow() - 1.0 / 24 + 60.0 / 86400);
        r.channels = 1;
        return true;
    };
    EXPECT_TRUE(form->executevideodownload(101, dtvelmora, 0, 0, 1));
    VO_TRY_COMPARE_WITH_TIMEOUT(form->videowindowbadge->text(), QString::number(unseen + 1), 10000);
    // The window goes before the hub it talks to.
    delete form;
    form = nullptr;
    engine.reset();
}
