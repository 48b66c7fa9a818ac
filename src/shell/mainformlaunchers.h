#pragma once
// The main window's launchers and map registry as the panels call them: where
// maps, asset lists and grids, single-asset views and video panels open. The
// main window implements it and registers itself while it exists.

#include <QString>

#include <cstdint>
#include <functional>

class QObject;
class QWidget;
class Tfloatingform;
class aassetlistpanel;
class amaptrackpanel;
class avideolivepanel;
class avideoliveholdpanel;
class avideopanel;
class asingleassetpanel;
enum aassetownertypes : std::uint8_t;
enum adevicetype : std::uint8_t;

class amainformlaunchers
{
public:
    virtual ~amainformlaunchers() = default;

    // --- the map registry (a map's creation and destruction)
    virtual void registermap(amaptrackpanel* rmap) = 0;
    virtual void deregistermap(amaptrackpanel* rmap) = 0;
    // Forgets the active management map when it is this one.
    virtual void clearmanagemainmap(amaptrackpanel* setmap) = 0;
    // Brings the map's tab to the front of the main map's tab group.
    virtual void setactivemainmap(amaptrackpanel* setmap) = 0;
    // Shows the assets (elements "id" and "name") on the management map that
    // follows the first one (pfollow) or on the active one, or on a new one;
    // pdirections starts a route to the first asset.
    virtual void addtomanagemap(const QString& passetlist, std::uint32_t porgid, bool pfollow, bool pdirections) = 0;
    // Floats the map frame (the float request of a map) in a window captioned captionstr.
    virtual Tfloatingform* floatmappanel(QWidget* pfloatsite, const QString& captionstr, amaptrackpanel* map) = 0;

    // --- video
    // forcedwidth below 0: the saved width; forcedleft or forcedtop below
    // -998: at the mouse cursor (-1, -999, -999: nothing forced).
    virtual avideopanel* videoplay(std::uint32_t passetid, bool floating, int forcedwidth, int forcedleft,
                                   int forcedtop) = 0;
    // pstarttime and pendtime are packed GMT date-times, 0 = not given.
    virtual avideopanel* videoreplayplay(std::uint32_t passetid, std::uint32_t pstarttime, std::uint32_t pendtime,
                                         std::uint8_t pchannels, bool floating, adevicetype pdevtype) = 0;
    // Replaces the execute handler of the action "videodownload" or
    // "videoreplay"; an empty handler restores the window's own.
    virtual void setvideodownloadexecute(std::function<void()> handler) = 0;
    virtual void setvideoreplayexecute(std::function<void()> handler) = 0;
    // Moves the video panel into a floating window of its own.
    virtual Tfloatingform* floatvideopanel(QWidget* pfloatsite) { return (void)pfloatsite, nullptr; }
    // A new floating map at the place, or a new docked map.
    virtual amaptrackpanel* loadfloatmap(const QString& captionstr, int pleft, int ptop)
    {
        return (void)captionstr, (void)pleft, (void)ptop, nullptr;
    }
    virtual amaptrackpanel* loadnewmap(bool canclose, bool primarydocksite)
    {
        return (void)canclose, (void)primarydocksite, nullptr;
    }
    // The main asset map, none while only a placeholder stands for it.
    virtual amaptrackpanel* mainmapframe() const { return nullptr; }
    // Copies a server file to this computer, or converts it (packed GMT span).
    virtual void DownloadRemoteVideoFile(const QString& playfile, const QString& pserveraddress,
                                         std::uint16_t pserverport, std::uint8_t pchannel, std::uint32_t pstarttime,
                                         std::uint32_t pendtime, const QString& punitid, std::uint32_t passetid,
                                         const QString& passetname, std::uint32_t porgid, const QString& porgname,
                                         std::uint32_t pdeviceid, std::uint32_t pdownloadref,
                                         std::uint32_t prequestref)
    {
        (void)playfile, (void)pserveraddress, (void)pserverport, (void)pchannel, (void)pstarttime, (void)pendtime,
            (void)punitid, (void)passetid, (void)passetname, (void)porgid, (void)porgname, (void)pdeviceid,
            (void)pdownloadref, (void)prequestref;
    }
    virtual void ConvertRemoteVideoFile(const QString& playfile, const QString& pserveraddress,
                                        std::uint16_t pserverport, std::uint8_t pchannel, std::uint32_t pstarttime,
                                        std::uint32_t pendtime, const QString& punitid, std::uint32_t passetid,
                                        const QString& passetname, std::uint32_t porgid, const QString& porgname,
                                        std::uint32_t pdeviceid, std::uint32_t pdownloadref,
                                        std::uint32_t prequestref)
    {
        (void)playfile, (void)pserveraddress, (void)pserverport, (void)pchannel, (void)pstarttime, (void)pendtime,
            (void)punitid, (void)passetid, (void)passetname, (void)porgid, (void)porgname, (void)pdeviceid,
            (void)pdownloadref, (void)prequestref;
    }
    // Converts a file of this computer (full name).
    virtual void ConvertlocalVideoFile(const QString& lvideo) { (void)lvideo; }

    // --- asset panels
    virtual void monitorassetsactionExecute(QObject* sender) = 0;
    virtual void manageassetsactionExecute(QObject* sender) = 0;
    virtual aassetlistpanel* newassetlist(aassetownertypes pmonitortype, std::uint32_t pmonitorid,
                                          std::uint32_t pmonitororgid, std::uint32_t pmonitorgroupid, int pusertype,
                                          const QString& pcaption, const QString& pmapids, int pimageindex) = 0;
    virtual void newassetmanagementrequest(aassetownertypes monitorrecordtype, std::uint32_t monitorrecordid,
                                           std::uint32_t monitororgid, std::uint32_t monitorgroupid,
                                           const QString& monitorcaption, int monitorimageid,
                                           bool monitoruserpanel) = 0;
    // The dual-window button of an asset grid (the sender).
    virtual void splitassetmanagewindow(QObject* sender) = 0;
    virtual void newsingleassetview(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                                    int pwidth, int pheight) = 0;
    virtual Tfloatingform* floatsingleassetview(QWidget* pfloatsite) = 0;
    // sourcepanel: a live view whose place and size the new one takes, or none.
    virtual void newlivevideoview(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                                  QWidget* sourcepanel, bool autostart) = 0;
    // Into pholdframe, else the active live hold panel, else a new one.
    virtual void newlivevideopanel(std::uint32_t passetid, aassetownertypes pownertype, std::uint32_t powernerid,
                                   bool pfloating, avideoliveholdpanel* pholdframe) = 0;
};

// The running main window's launchers, none between two log-ons.
void setmainformlaunchers(amainformlaunchers* launchers);
amainformlaunchers* mainformlaunchers();
