#pragma once
// A fake video server answering from a demonstration ring for one recorder,
// "60002" ("Demo 3"), and a snapshot requester asking for that recorder that
// keeps the pictures it is given, in the order they come.

#include "demohub/videoring.h"
#include "support/fakevideoserver.h"
#include "video/engine/videofunc_imageengine.h"
#include "video/engine/videofunc_snapshot.h"

#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <vector>

struct tdemosnapshotscan
{
    FakeVideoServer server;
    QTemporaryDir dir;
    zqsnapshotplayrequestobj rq;
    std::vector<QImage> pictures;

    explicit tdemosnapshotscan(std::shared_ptr<tvideoring> ring) : rq({}, dir.path(), QString())
    {
        server.setring(std::move(ring), [](const QString& unit) -> std::optional<tvideodevice> {
            if (unit != QLatin1String("60002"))
                return std::nullopt;
            tvideodevice d;
            d.name = QStringLiteral("Demo 3");
            return d;
        });
        rq.setDeviceID(QStringLiteral("60002"));
        rq.OnNewImage = [this](QObject* sender) {
            if (const zqvideoimageresult* r = zqvideoimageresult::of(sender))
                pictures.push_back(QImage::fromData(r->VideoImage));
        };
    }
};
