#pragma once
// The converters of foreign video files into the program's own format: files
// of the older recorder generation ("*VELMORAVIDEO*"), video files as the video
// server stores them ("VelmoraVideoFile") and the audio of the latter; and the
// re-indexing of an own file. Each returns the full path of what it wrote, or
// "" with error holding the reason (a server file without video gives "" and
// no error text).

#include "video/engine/videofunc_protocol.h"

#include <QString>

#include <cstdint>

inline constexpr int gen3videoheadersize = 69;
inline constexpr int servervideoheadersize = 70;

QString convertGen3Videofile(const QString& source, const QString& destfolder, QString& error,
                             const avideoerrorwrite& errorproc);
QString convertServerVideofile(const QString& source, const QString& destfolder, std::uint32_t assetid,
                               const QString& assetname, std::uint32_t orgid, const QString& orgname,
                               QString& error, const avideoerrorwrite& errorproc);
// Without asset: asset id 0, the unit as asset name, organisation 0 "Unknown".
QString convertServerVideofile(const QString& source, const QString& destfolder, QString& error,
                               const avideoerrorwrite& errorproc);
// Re-indexes an own video file in place. error: why it failed; after a
// success, that bytes after the last whole frame were removed (else empty).
bool ReindexVelmoraVideofile(const QString& file, QString& error, const avideoerrorwrite& errorproc);
QString extractaudiofromServerVideofile(const QString& source, const QString& destfolder, QString& error,
                                        const avideoerrorwrite& errorproc);
