#pragma once
// The client query object: for one owner, the nearest of the organisation's
// own points of interest within its catch radius of a position, and the
// smallest of its own areas of interest that holds the position, read from the
// two client files of the client map folder. Made and freed by the map engine
// for one query at a time.

#include "foundation/GISFunc.h"
#include "gis/tatukgisfunc.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vo::mapcanvas {
class tshapefilelayer;
}

struct aclientqueryresult
{
    bool found = false;
    std::int32_t UID = 0;
    afloatpoint centroid;
    QString name;
};

class ttatukclientqueryobject : public amapqueryclient
{
public:
    using aerrorproc = std::function<void(const QString& text)>;

    // Opens the client files of the engine's client map folder (the root
    // folder when the engine has no client map entry).
    ttatukclientqueryobject(vozizuvavezovuv* ownerengine, aerrorproc errorproc);
    ~ttatukclientqueryobject() override;

    // A negative search distance makes each point's own "arearadius" its radius.
    void searchPOI(const afloatpoint& position, double searchdistance, aclientqueryresult& result);
    void searchAOI(const afloatpoint& position, aclientqueryresult& result);
    void writeerror(const QString& text);
    void logerror(const QString& text, const std::exception& e);

    std::uint32_t forgid = 0;  // the owner; 0 finds nothing

private:
    vozizuvavezovuv* fownerengine;
    std::unique_ptr<vo::mapcanvas::tshapefilelayer> POIlayer, AOIlayer;
    aerrorproc ferrorproc;
};
