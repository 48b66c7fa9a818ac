#pragma once
// The demonstration recorders' camera: a moving test pattern drawn with
// QPainter, the vehicle's name and the recording clock burnt in, encoded as
// H.264 (libx264 through libavcodec, baseline profile, a key frame every
// second carrying its parameter sets, no frame held back).

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

class tvideopattern
{
public:
    tvideopattern(int width, int height, int fps, const QString& vehiclename);
    ~tvideopattern();
    tvideopattern(const tvideopattern&) = delete;
    tvideopattern& operator=(const tvideopattern&) = delete;

    // Opens the encoder; false with the reason when libx264 is missing or refuses.
    bool open(QString* error);
    // The picture of frame n (from 0) at the given recording clock, encoded:
    // one access unit, key set for the first frame of each second.
    bool encode(int n, const QDateTime& clock, QByteArray& unit, bool& key);

private:
    struct state;
    std::unique_ptr<state> d;
};
