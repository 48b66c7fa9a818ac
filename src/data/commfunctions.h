#pragma once
// The one sender of asset and unit function requests (poll, outputs, SMS id,
// meters, upgrade marks and resets, groups, versions, view level, daily
// odometer values and area positions). Every request goes out through the
// object's own request channel; most wait in the modal busy window until the
// service confirms them. Also the comment editor of a stored-video request.

#include "data/faultlog.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"

#include <QPoint>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QWidget;
class TClientCommsEngine;
class Taddeditform;
class Tbusywindow;
class zqClientRequestObject;
struct afloatrect;
enum ameasureformat : std::uint8_t;

enum asettype : std::uint8_t { svtodo = 0, svthourmeter = 1 };

// A panel that hosts a form inside it sets this dynamic property to true on
// itself: messages for controls inside it go to the data module's message box,
// since a popup over the hosted form could be hidden by the panel's layout.
inline constexpr char kformcontainerproperty[] = "formcontainer";

class zqcommfunctionobject
{
public:
    zqcommfunctionobject(auniversalerrorwrite errorproc, TClientCommsEngine* commsengine);
    ~zqcommfunctionobject();
    zqcommfunctionobject(const zqcommfunctionobject&) = delete;
    zqcommfunctionobject& operator=(const zqcommfunctionobject&) = delete;

    // Each returns true when the request was sent and, where it waits, confirmed.
    bool sendassetdisconnect(QWidget* owner, std::uint32_t assetid);
    bool sendremovefuturepositions(QWidget* owner, std::uint32_t assetid);
    bool addeditassetgroup(QWidget* owner, std::uint32_t groupid, aassetownertypes ownertype,
                           std::uint32_t recordid, const QString& groupname, const QString& assetlist);
    bool deleteassetgroup(QWidget* owner, std::uint32_t groupid, aassetownertypes ownertype,
                          std::uint32_t recordid);
    // The descriptions of poll, SMS id and output requests are not sent.
    bool executepollrequest(QWidget* owner, const QString& description, const QString& assetlist);
    bool executesmsidrequest(QWidget* owner, const QString& description, const QString& assetlist);
    bool executeoutputrequest(QWidget* owner, const QString& description, const QString& assetlist,
                              std::uint32_t outputchannel, bool activate);
    bool resetallassetupgrades(QWidget* owner);
    bool sendassetupgrade(QWidget* owner, const QString& assetlist, bool forceddisconnect);
    bool sendassetupgradereset(QWidget* owner, const QString& assetlist);
    bool sendmdvrsoftupdate(QWidget* owner, const QString& newversion);
    bool sendCEFFilesupdate(QWidget* owner, std::uint32_t version, const QString& files);
    bool sendGoogleMapFilesupdate(QWidget* owner, std::uint32_t version, const QString& files);
    bool sendassetvideoviewlevel(QWidget* owner, const QString& assetlist, std::uint8_t viewlevel);
    bool sendunitreset(QWidget* owner, const QString& assetlist);
    // Dates in UTC: the start of the first day and the end of the last day.
    bool reqdaileyodos(QWidget* owner, const QString& assetlist, TDateTime startdate, TDateTime enddate);
    bool reqareapositions(QWidget* owner, const QString& assetlist, TDateTime startdate, TDateTime enddate,
                          const afloatrect& area);

    // Opens the value dialog, which sends the new value itself.
    void SetODOHourMeter(QWidget* owner, asettype kind, std::uint32_t assetid, double currentvalue,
                         ameasureformat distanceformat);
    // The message builder of that dialog; empty when the dialog's values are unusable.
    static void prepareodohourmetermsg(Taddeditform* dialog, QString& message);

    // Handlers of the request channel (on its threads) and the main-thread
    // continuations they hand their window work to.
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc();
    void requestcommscancel();
    void requestscompleted();
    void displaytxtmessage(const QString& reply);
    void executetxtresult(const QString& body);
    void executedailyodo(const QString& json);
    // kind 1 information, 2 error.
    void displaytextmsg(const QString& text, int kind);

    QString errormsg() const;
    QString fokresult() const;
    bool stopping() const { return fstopping.load(); }

    zqClientRequestObject* requestcomms = nullptr;
    // Waits of the requests (ms); tests shorten them.
    std::uint32_t responsetimeout = 60000;
    int busytimeout = 90000;

private:
    struct arequest;
    struct alink;
    bool runrequest(QWidget* owner, const arequest& request);
    void logerror(const QString& text, const std::exception* e) const;
    void seterrormsg(const QString& text);
    void endbusywindow();
    void checkcompleted();
    void onmainthread(std::function<void()> fn);

    std::atomic<bool> fstopping{false};
    auniversalerrorwrite ferrorproc;
    QPointer<QWidget> fdisplaywincontrol;
    TClientCommsEngine* fcommsengine = nullptr;
    Tbusywindow* fbusywindow = nullptr;           // main thread only
    std::uint16_t fwaitrequestno = 0;             // request number the busy window waits for (main thread)
    std::atomic<std::uint16_t> flasthandledno{0}; // request number of the last answer handled
    mutable std::mutex ftextlock;                 // guards ferrormsg and fokresulttext
    QString ferrormsg;
    QString fokresulttext;
    std::unique_ptr<QObject> fcontext; // receiver of the main-thread hand-overs
    std::shared_ptr<alink> flink;      // what the channel's handlers reach this object through
};

// Edits the comment of a stored-video request in a local dialog at the screen
// position; true (and the comment replaced) when it ends with OK.
bool modifyvideocomment(QWidget* owner, QString& comment, const QPoint& position);
