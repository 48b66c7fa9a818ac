#include "video/engine/videofunc_imageengine.h"

#include "video/engine/videodecoder.h"

#include "data/videofileframe.h"

zqvideoimageresult* zqvideoimageresult::of(QObject*) { return nullptr; }
zqvideoimageengine::zqvideoimageengine(avideoerrorwrite errorproc, const QString& libraryfolder,
                                       const QString& scratchfolder)
    : ferrorproc(std::move(errorproc)), flibraryfolder(libraryfolder), fscratchfolder(scratchfolder)
{
}
zqvideoimageengine::~zqvideoimageengine() = default;
adatavideoimageenginefactory zqvideoimageengine::factory() { return {}; }
zqvideoimagerequest zqvideoimageengine::NewRequest() { return {}; }
zqvideoimagerequest zqvideoimageengine::LoadVideoFrame(const zqvideoimagerequest& r, QIODevice&) { return r; }
zqvideoimagerequest zqvideoimageengine::LoadVideoFrame(const zqvideoimagerequest& r, zqvideofileframe&) { return r; }
zqvideoimagerequest zqvideoimageengine::LoadVideoFrame(const zqvideoimagerequest& r, const QByteArray&) { return r; }
void zqvideoimageengine::AddImageRequest(const zqvideoimagerequest&) {}
void zqvideoimageengine::clearrequests() {}
void zqvideoimageengine::setPaused(bool) {}
void zqvideoimageengine::setProcessCompleted(bool) {}
QString zqvideoimageengine::LastError() const { return {}; }
int zqvideoimageengine::queuedrequests() const { return 0; }
void zqvideoimageengine::setimagesize(int, int) {}
void zqvideoimageengine::waitfornotbusy() {}
