#pragma once
// A vector layer over a shapefile (main file, index and attribute file),
// read whole into memory when opened and written whole by savedata(). A
// scrambled file set passes every byte through the process-wide scrambler of
// the shapefile layer (platform/shapefile), with its position in its file.

#include "platform/mapcanvas/maplayer.h"

namespace vo::mapcanvas {

class tshapefilelayer : public tmaplayer
{
public:
    // path: the ".shp" file (or the file set without extension).
    explicit tshapefilelayer(const QString& path, const QString& name = QString());

    bool scrambled() const { return fscrambled; }
    void setscrambled(bool v) { fscrambled = v; }

    // Reads the files. Throws std::runtime_error when they cannot be opened
    // or a record cannot be read (the layer is then left empty).
    void open();
    bool isopen() const { return fopen; }
    void savedata() override;
    // Points of the files that are not numbers (not finite), left out of the
    // shapes by the last open.
    int skippedpoints() const { return fskippedpoints; }

private:
    bool fscrambled = false;
    bool fopen = false;
    int fskippedpoints = 0;
};

} // namespace vo::mapcanvas
