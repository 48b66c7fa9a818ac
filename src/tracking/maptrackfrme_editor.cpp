// The live tracking map panel: the editor of points and areas it hands its map to.

#include "tracking/maptrackfrme.h"

#include "gis/mapfrme.h"
#include "tracking/MapEditWorkFrme.h"

#include <QPointer>

namespace {

class amapeditworkframe : public amapeditwork
{
public:
    explicit amapeditworkframe(QWidget* owner) : fframe(new Tmapeditworkframe(owner)) {}
    QWidget* widget() override { return fframe; }
    QWidget* mappanel() override { return fframe ? fframe->mappanel : nullptr; }
    void setup(std::uint32_t agentid, std::uint32_t orgid, Tmapframe* ownermap) override
    {
        fframe->setAgentID(agentid);
        fframe->setOrgID(orgid);
        fframe->setownermap(ownermap);
    }
    void triggerdataload() override
    {
        if (fframe)
            fframe->triggerdataload();
    }
    bool checkifcanclose() override { return !fframe || fframe->checkifcanclose(); }
    void addPOI(double lng, double lat) override
    {
        if (fframe)
            fframe->addPOI(lng, lat);
    }

private:
    // The panel owns the editor's widget as its child.
    QPointer<Tmapeditworkframe> fframe;
};

} // namespace

void registerdefaultmapeditor()
{
    registermapeditfactory([](QWidget* owner) { return std::make_unique<amapeditworkframe>(owner); });
}
