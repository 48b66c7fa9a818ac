#include "video/engine/videofunc_player.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_file.h"

#include "data/stopwatch.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/threadfunc_workers.h"

struct zqvideostreamplayerobj::pacingstate
{
};

zqvideostreamplayerobj::zqvideostreamplayerobj(const creation& c) : avideostreamplayer(c) {}
zqvideostreamplayerobj::~zqvideostreamplayerobj() = default;
avideoplayerfactory zqvideostreamplayerobj::factory()
{
    return [](const creation& c) { return std::make_unique<zqvideostreamplayerobj>(c); };
}
void zqvideostreamplayerobj::startstreaming() {}
void zqvideostreamplayerobj::stop(bool) {}
bool zqvideostreamplayerobj::waitfornotbusy() { return true; }
apositionrecord zqvideostreamplayerobj::trackingrecord() const { return {}; }
void zqvideostreamplayerobj::setplayermode(zqvideostreamplayermode) {}
void zqvideostreamplayerobj::setframerate(double) {}
void zqvideostreamplayerobj::setmirrorimage(bool) {}
void zqvideostreamplayerobj::settrackinfoflag(bool) {}
void zqvideostreamplayerobj::setredrawflag(bool) {}
void zqvideostreamplayerobj::setlocalfile(bool) {}
void zqvideostreamplayerobj::setlimitediframe(std::uint16_t) {}
void zqvideostreamplayerobj::setlimitedgpsframe(std::uint16_t) {}
QImage zqvideostreamplayerobj::getcurrentframe() const { return {}; }
std::uint64_t zqvideostreamplayerobj::getfilesize() const { return 0; }
bool zqvideostreamplayerobj::startplay() { return false; }
void zqvideostreamplayerobj::stopplay() {}
bool zqvideostreamplayerobj::startreplay() { return false; }
bool zqvideostreamplayerobj::startlocalplay() { return false; }
bool zqvideostreamplayerobj::startexternalplay() { return false; }
bool zqvideostreamplayerobj::start() { return false; }
void zqvideostreamplayerobj::stop() {}
void zqvideostreamplayerobj::pause() {}
void zqvideostreamplayerobj::restart(quintptr) {}
void zqvideostreamplayerobj::changeplayposition(std::uint32_t) {}
void zqvideostreamplayerobj::setcreensize(QPoint) {}
void zqvideostreamplayerobj::setpositionrecord(const apositionrecord&) {}
int zqvideostreamplayerobj::VideoPIAReadPacket(char*, int) { return -1; }
void zqvideostreamplayerobj::sendframedata() {}
zqtrackinfoselectset zqvideostreamplayerobj::TrackingInfoObjects() const { return {}; }
void zqvideostreamplayerobj::setTrackingInfoObjects(zqtrackinfoselectset) {}
QString zqvideostreamplayerobj::TrackingStatus() const { return {}; }
QString zqvideostreamplayerobj::BufferFileName() const { return {}; }
void zqvideostreamplayerobj::setBufferFileName(const QString&) {}
aMSDNDateStructure zqvideostreamplayerobj::VideoStartTime() const { return {}; }
aMSDNDateStructure zqvideostreamplayerobj::LastFrameTime() const { return {}; }
aMSDNDateStructure zqvideostreamplayerobj::LastPlayFrameTime() const { return {}; }
void zqvideostreamplayerobj::setdecoderunavailable(bool) {}
void zqvideostreamplayerobj::wakepacing() {}
