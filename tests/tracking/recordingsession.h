#pragma once
// A fixture base for panels over a real engine: a fake hub with its asset
// service and side server, a data module logged on to the hub, and the
// recording main window and map, all under a temporary folder. A derived
// fixture calls SetUp first (and returns on a fatal failure), and frees its
// panels before it calls TearDown.

#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "tracking/cardfakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

class recordingsession : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    tassetdatasession session;
    recordingwindow window;
    recordingtrackmap map;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        setmainformservices(&window);
        setmainformlaunchers(&window);
        ASSERT_TRUE(session.open(hub, dir.path()));
    }

    void TearDown() override
    {
        session.close();
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
};
