/*
 * Shows one reusable test video form for an asset and fills it from the asset tables. The form
 * lives in a shared slot and is made on demand by whatever factory was set beforehand; with no
 * factory the command ends quietly. An asset without a usable video record gets a message instead,
 * before a form is ever made.
 */
#include "assets/videoframedebug.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "shell/mainformservices.h"

#include <memory>

namespace {

struct aformslot {
    atestvideoformfactory factory;
    std::unique_ptr<atestvideoform> form;
};

// A function-local static is built on the first call, so a factory may be set from start-up code
// without regard to static initialisation order.
aformslot& slot()
{
    static aformslot s;
    return s;
}

} // namespace

void settestvideoformfactory(atestvideoformfactory factory)
{
    // The old form is destroyed before the factory is replaced, so the next command makes its form
    // with the new factory.
    slot().form.reset();
    slot().factory = std::move(factory);
}

atestvideoform* testvideoform()
{
    return slot().form.get();
}

void videoframedebugmenuClick(std::uint32_t assetid)
{
    try {
        if (assetid == 0 || !datasystem || !datasystem->AssetTableManager)
            return;
        const zqvideodetailsrecord video = datasystem->AssetTableManager->getassetvideodata(assetid);
        if (!video.valid || !video.connected) {
            datasystem->showInfoMessage(QStringLiteral("Asset is currently Off-Line"), ttiinfo, true);
            return;
        }
        const zqassetdetailsrecord asset = datasystem->AssetTableManager->getassetdetails(assetid);
        aformslot& s = slot();
        if (!s.form && s.factory) {
            amainformservices* services = mainformservices();
            // The slot takes ownership of the raw pointer; without shell services the form is made
            // with no owner window.
            s.form.reset(s.factory(services ? services->mainwindow() : nullptr));
        }
        if (!s.form)
            return;
        vo::debuglog::message(QStringLiteral("Video Info ") + video.info);
        vo::debuglog::message(QStringLiteral("Video Server ") + video.server);
        vo::debuglog::message(QStringLiteral("Video Port ") + QString::number(video.port));
        atestvideoformdata d;
        d.fassetid = assetid;
        // Tags 1, 2 and 3 of the info text give unit id, MAC and connect address; host and port
        // come from the record itself.
        d.funitid = getxmltag(video.info, 1);
        d.fmac = getxmltag(video.info, 2);
        d.fconnectaddress = getxmltag(video.info, 3);
        d.fhost = video.server;
        d.fportno = video.port;
        d.fassetname = asset.assetname;
        d.fassetorg = asset.orgname;
        d.fassetorgid = asset.orgid;
        d.fdevicetype = asset.devtype;
        s.form->setdata(d);
        s.form->showform();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tassetlistframe.videoframedebugmenuClick : ") + QString::fromUtf8(e.what()), &e);
    }
}
