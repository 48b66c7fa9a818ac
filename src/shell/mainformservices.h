#pragma once
// The one interface through which panels call the main window. The main
// window implements it and registers itself while it exists; each panel that
// needs the window adds the calls it makes here.

#include <QString>

#include <cstdint>

class QAction;
class QObject;
class QWidget;
class ashellpanel;
class asnapshotviewpanel;
class tstackedmessagebox;
class zqcommfunctionobject;
enum adevicetype : std::uint8_t;

class amainformservices
{
public:
    virtual ~amainformservices() = default;
    // The window, owner of the panels' popups and dialogs.
    virtual QWidget* mainwindow() = 0;
    // True once the window is closing: panels stop asking it for anything.
    virtual bool isstopping() const = 0;
    // The window's stacked message box.
    virtual tstackedmessagebox* systemmessagebox() = 0;
    // A client message (command, data id, data) on the window's request channel,
    // without waiting for a reply.
    virtual void sendnotifymessage(std::uint32_t command, const QString& dataid, const QString& data) = 0;
    // "MDVR Software Version Update" for the requester's selected devices.
    virtual void mdvrupgradeversionClick(QObject* requester) = 0;
    // A system log message to the server, sent after the current event (the
    // report of a route step whose manoeuvre has no icon).
    virtual void systemlogmessage(const QString& text) { (void)text; }
    // The site administration frame, or none.
    virtual QObject* siteadminframe() = 0;
    // The site administration frame's focused node changed: the window reads
    // it (getactiverecord) and sets its active requestor.
    virtual void setactiveuserid(ashellpanel* frame) { (void)frame; }
    // The window's actions on its active requestor: "Monitor Assets",
    // "Manage Assets" and "Map Management" (none: the tree's entries of
    // those captions do nothing).
    virtual QAction* monitorassetsaction() { return nullptr; }
    virtual QAction* manageassetsaction() { return nullptr; }
    virtual QAction* MapManagementaction() { return nullptr; }

    // --- what the asset menus' commands call (nothing happens where the
    // window does not provide it)
    // The window's one function request object, or none.
    virtual zqcommfunctionobject* functionobject() { return nullptr; }
    // The movements of the assets over the period (packed GMT); requestdates:
    // the window asks for the period first, starting from the one given.
    // False when nothing was requested.
    virtual bool executemapmovementrequest(const QString& description, const QString& assetlist,
                                           std::uint32_t startdate, std::uint32_t enddate, bool requestdates)
    {
        return (void)description, (void)assetlist, (void)startdate, (void)enddate, (void)requestdates, false;
    }
    // True while the organisation's map object editor is open.
    virtual bool haseditmap(std::uint32_t orgid) { return (void)orgid, false; }
    // A new point of interest at the position on the organisation's edit map.
    virtual void addeditmappoi(std::uint32_t orgid, double latitude, double longitude)
    {
        (void)orgid, (void)latitude, (void)longitude;
    }
    // The stored-video download of the channels of the mask (bit n-1: channel n)
    // over the period (packed GMT; 0 and 0: the window asks for it first).
    virtual bool executevideodownload(std::uint32_t passetid, std::uint8_t pdevicetype, std::uint32_t pstart,
                                      std::uint32_t pend, std::uint8_t pchannels)
    {
        return (void)passetid, (void)pdevicetype, (void)pstart, (void)pend, (void)pchannels, false;
    }
    // The stored-video list of a level (nvnetvideolistreqlevel) and its id, for a
    // date selection (zqvideolistdateseltype) and date.
    virtual void activatestoredvideolist(const QString& pcaption, std::uint8_t prequestlevel,
                                         std::uint32_t prequestlevelid, std::uint32_t prequestorgid,
                                         std::uint8_t pquestdatetype, double prequestdate)
    {
        (void)pcaption, (void)prequestlevel, (void)prequestlevelid, (void)prequestorgid, (void)pquestdatetype,
            (void)prequestdate;
    }
    virtual void openMDVRRemotedebugger(std::uint32_t assetid, adevicetype type) { (void)assetid, (void)type; }
    virtual void openMDVRDriveManager(std::uint32_t assetid, adevicetype type) { (void)assetid, (void)type; }
    // The report selector, filled with the active panel's selection (tile: the
    // requesting tile, or none).
    virtual void ReportsSystemMenuClick(QObject* tile) { (void)tile; }
    // Opens or reuses a snapshot scan panel (forcenew: always a new one); none
    // when the window cannot make one.
    virtual asnapshotviewpanel* opensnapshotscan(std::uint32_t passetid, const QString& pcaption, bool forcenew)
    {
        return (void)passetid, (void)pcaption, (void)forcenew, nullptr;
    }
};

// The running main window's services, none between two log-ons.
void setmainformservices(amainformservices* services);
amainformservices* mainformservices();
