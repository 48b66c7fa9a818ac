#pragma once
// The video panels' road in tests: the test video server answering from the
// demonstration recorders' ring (the moving test pattern, real H.264), the
// live stream manager with the engine's players, the panels' road to them,
// a live panel with a clock for its play guard, and the check that what the
// operator sees moves.

#include "video/viewing/videofrme.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"

#include "data/options.h"
#include "demohub/videoring.h"
#include "platform/paths/apppaths.h"
#include "video/engine/videofunc_imageengine.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videofunc_player.h"
#include "video/engine/videosurface.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

void registervideoengineplayers();

namespace vroad {

// The folders, the test video server answering from the recorders' ring, the
// live stream manager with the engine's players, and the panels' road to them.
struct road
{
    QTemporaryDir dir;
    FakeVideoServer server;
    std::unique_ptr<zqlivevideostreammanager> manager;
    std::unique_ptr<zqvideoimageengine> images;
    qint64 wall0 = QDateTime::currentMSecsSinceEpoch();
    // The ring's clock starts at a ten-second step, so that limited live at
    // 10 seconds has its key frame at once, and runs pace times the wall clock.
    qint64 ring0 = wall0 / 10000 * 10000;
    int pace = 1;

    explicit road(int ringpace = 1) : pace(ringpace)
    {
        vo::paths::setRoot(dir.path());
        options().tmpfilesfolder = dir.path();
        auto ring = std::make_shared<tvideoring>(
            [this] { return ring0 + (QDateTime::currentMSecsSinceEpoch() - wall0) * pace; });
        server.setring(ring, [](const QString& unit) -> std::optional<tvideodevice> {
            if (unit != QLatin1String("060002"))
                return std::nullopt;
            tvideodevice d;
            d.name = QStringLiteral("Bus 7");
            return d;
        });
        manager = std::make_unique<zqlivevideostreammanager>(avideoerrorwrite{});
        livevideomanager = manager.get();
        setvideopanelplayerfactory(zqvideostreamplayerobj::factory());
        registervideoengineplayers();
    }
    ~road()
    {
        setvideopanelplayeradapter({});
        setvideopanelplayerfactory({});
        livevideomanager = nullptr;
    }
    adatavideoimageengine* imageengine()
    {
        if (!images) {
            images = std::make_unique<zqvideoimageengine>(avideoerrorwrite{}, options().videodllfolder,
                                                          options().tmpfilesfolder);
            images->setimagesize(352, 240);
        }
        return images.get();
    }
};

// A live panel of the ring's recorder with a clock the test moves (the play
// button's quarter-second guard).
struct livepanel
{
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    QPointer<Tvideoframe> f;
    livepanel(road& r, std::uint8_t kind, QWidget* owner = nullptr) : f(new Tvideoframe(owner))
    {
        f->fclock = [this] { return at; };
        f->fshowinfomessage = [](const QString&) {};
        f->fassetid = 7;
        f->funitid = QStringLiteral("060002");
        f->fhost = r.server.hosts();
        f->fportno = r.server.port();
        f->setchannel(1);
        f->setrequesttype(kind);
        f->setassetcaption(QStringLiteral("Bus 7"));
        f->resize(400, 300);
    }
    ~livepanel() { delete f.data(); }
    void later() { at += std::chrono::seconds(1); }
    void click(QWidget* button)
    {
        later();
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// Waits until the surface has been handed that many more pictures.
inline bool delivered(avideosurface* s, int pictures)
{
    const std::uint64_t from = s->picturecount();
    return QTest::qWaitFor([&] { return s->picturecount() >= from + std::uint64_t(pictures); }, 30000);
}

// The display as the operator sees it (the surface with what lies over it),
// grabbed after new pictures came, then again after more came: true when the
// two differ.
inline ::testing::AssertionResult picturemoves(Tvideoframe& f)
{
    avideosurface* s = f.videodisplaypanel;
    if (!delivered(s, 3))
        return ::testing::AssertionFailure() << "no pictures delivered";
    const QImage first = s->grab().toImage();
    if (!delivered(s, 3))
        return ::testing::AssertionFailure() << "no later pictures delivered";
    const QImage second = s->grab().toImage();
    if (first == second)
        return ::testing::AssertionFailure() << "the display shows the same picture after new frames";
    return ::testing::AssertionSuccess();
}

} // namespace vroad
