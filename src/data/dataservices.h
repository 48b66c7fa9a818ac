#pragma once
// What the data module uses of the map engine and the video engine. Those
// engines implement these interfaces and register them; until they do, the data
// module works without them (no position descriptions, no image engine).

#include "data/faultlog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// A descriptive-position search object of the map engine (opaque here).
class ttatukmapsearchobject;

class adatamapengine {
public:
    virtual ~adatamapengine() = default;
    // A new search object owned by the engine; nullptr while the engine stops.
    virtual ttatukmapsearchobject* createsearchobject() = 0;
    // Hands a search object back to the engine.
    virtual void deletesearchobject(ttatukmapsearchobject* obj) = 0;
};

// The shared frame-to-image engine.
class adatavideoimageengine {
public:
    virtual ~adatavideoimageengine() = default;
    virtual void setimagesize(int width, int height) = 0;
    virtual void setpaused(bool paused) = 0;
    // Waits while a request is being processed, at most 10 seconds.
    virtual void waitfornotbusy() = 0;
};

// Makes the image engine (error procedure, video library folder, temporary files
// folder); may throw, which leaves the data module without one.
using adatavideoimageenginefactory = std::function<std::unique_ptr<adatavideoimageengine>(
    auniversalerrorwrite errorproc, const QString& videodllfolder, const QString& tmpfilesfolder)>;

// The live stream manager's hook for positions decoded from live video.
class adatalivestreammanager {
public:
    virtual ~adatalivestreammanager() = default;
    virtual void setlivepositionrxproc(std::function<void(const QString& position)> proc) = 0;
    // An asset's video server is at a new address (the position store's thread).
    virtual void videoaddresschanged(std::uint32_t /*assetid*/, const QString& /*server*/, std::uint16_t /*port*/) {}
};

// Registration by the engines (main thread, before the data module is made).
void registermapengine(adatamapengine* engine);
adatamapengine* registeredmapengine();
void registervideoimageenginefactory(adatavideoimageenginefactory factory);
adatavideoimageenginefactory videoimageenginefactory();
void registerlivestreammanager(adatalivestreammanager* manager);
adatalivestreammanager* livestreammanager();

// The hub's download side connection: fetches a file into memory.
class adownloadchannel {
public:
    virtual ~adownloadchannel() = default;
    // Fetches the server's file reference from host:port with the command
    // (e.g. "DOWNLOAD"), waiting at most waitms; false on failure.
    virtual bool retrievestreamfile(const QString& host, int port, const QString& command, const QString& fileref,
                                    QByteArray& data, int waitms) = 0;
};
void registerdownloadchannel(adownloadchannel* channel);
adownloadchannel* downloadchannel();
