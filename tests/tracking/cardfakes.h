/*
 * Turns each recorded call into one line of text in a list, in call order, so a test can compare
 * whole sequences as strings. The window makes a fake video panel for each play or replay request
 * and keeps it for inspection. Pickers come from a maker that is registered for as long as its
 * owner lives, and the test plays the user by clicking channels on them. Calls that are not
 * recorded do nothing or return an empty answer such as null, false or 0.
 */
#pragma once
// Recording stand-ins for what the asset cards and the single-asset view call:
// the main window (services and launchers), a tracking map, a video panel and
// the channel picker of the video library.

#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "shell/shellpanels.h"
#include "data/datafiles_assets.h"
#include "shell/dockingfrme.h"
#include "tracking/assetvideobuttons.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// Records the channel, type and start only; times, SD and floating settings are dropped. A live
// panel therefore reads "channel 2,type 1,start" in full. The view is a member, so the pointer
// from widget() is valid only while the panel lives.
class recordingvideopanel : public avideopanel
{
public:
    QWidget view;
    QStringList calls;
    QWidget* widget() override { return &view; }
    void setstarttime(std::uint32_t) override {}
    void setendtime(std::uint32_t) override {}
    // The 8-bit value is formatted as a number, not as a character.
    void setchannel(std::uint8_t value) override { calls << QStringLiteral("channel %1").arg(value); }
    void setforcedSD(bool) override {}
    void setfloatingform(bool) override {}
    void setrequesttype(std::uint8_t type) override { calls << QStringLiteral("type %1").arg(type); }
    void start() override { calls << QStringLiteral("start"); }
};

// A snapshot scan panel recording what the card hands it.
class recordingsnapshotpanel : public asnapshotviewpanel
{
public:
    QWidget view;
    QStringList calls;
    zqassetdetailsrecord details;
    QWidget* widget() override { return &view; }
    void setassetid(std::uint32_t id) override { calls << QStringLiteral("asset %1").arg(id); }
    void setassetname(const QString& name) override { calls << QStringLiteral("name ") + name; }
    void clearassetdetails() override { calls << QStringLiteral("cleardetails"); }
    // Keeps a copy of the whole record for closer checks, while the text line holds only the valid
    // flag and the asset id.
    void setassetdetails(const zqassetdetailsrecord& d) override
    {
        details = d;
        calls << QStringLiteral("details %1 %2").arg(d.valid).arg(d.assetid);
    }
    void setNonTripScan() override { calls << QStringLiteral("nontrip"); }
    void LoadSnapshotCatalog(const QString&) override {}
    void triggerfocusedmessage() override {}
};

// Implements both interfaces in one object, so service calls and launcher calls land in one list
// and their relative order can be checked. A test must register it once for each interface and
// unregister it before it is destroyed.
class recordingwindow : public amainformservices, public amainformlaunchers
{
public:
    QWidget window;
    QStringList calls;
    // The answer haseditmap gives for whatever id it is asked about.
    bool editmap = false;
    // Handed out as it is and not freed here; the test that sets it keeps it alive.
    zqcommfunctionobject* functions = nullptr;
    // What opensnapshotscan gives (none: the window cannot make one).
    recordingsnapshotpanel* snapshot = nullptr;
    // Start and end of the last movement request, kept here because the recorded line leaves them
    // out.
    std::pair<std::uint32_t, std::uint32_t> lastperiod;
    // Held by pointer, so panels already handed to callers stay where they are when the vector
    // grows. They live until the window goes or a test clears the list.
    std::vector<std::unique_ptr<recordingvideopanel>> videos;

    QWidget* mainwindow() override { return &window; }
    bool isstopping() const override { return false; }
    tstackedmessagebox* systemmessagebox() override { return nullptr; }
    void sendnotifymessage(std::uint32_t, const QString&, const QString&) override {}
    void mdvrupgradeversionClick(QObject*) override {}
    QObject* siteadminframe() override { return nullptr; }
    bool executemapmovementrequest(const QString& description, const QString& list, std::uint32_t start,
                                   std::uint32_t end, bool ask) override
    {
        // Booleans are written as 1 or 0, here and in the other lines.
        calls << QStringLiteral("movements %1 %2 %3").arg(description, list).arg(ask);
        lastperiod = {start, end};
        return true;
    }
    bool haseditmap(std::uint32_t) override { return editmap; }
    zqcommfunctionobject* functionobject() override { return functions; }
    asnapshotviewpanel* opensnapshotscan(std::uint32_t asset, const QString& caption, bool forcenew) override
    {
        // The request is recorded even when no panel is set and the caller gets null.
        calls << QStringLiteral("snapshotscan %1 %2 %3").arg(asset).arg(caption).arg(forcenew);
        return snapshot;
    }
    bool executevideodownload(std::uint32_t asset, std::uint8_t type, std::uint32_t start, std::uint32_t end,
                              std::uint8_t mask) override
    {
        // The mask is written in decimal: channels 1 and 3 of asset 42 with type 11 and no period
        // give "download 42 11 0 0 5".
        calls << QStringLiteral("download %1 %2 %3 %4 %5").arg(asset).arg(type).arg(start).arg(end).arg(mask);
        return true;
    }
    void activatestoredvideolist(const QString& caption, std::uint8_t level, std::uint32_t id, std::uint32_t orgid,
                                 std::uint8_t datetype, double) override
    {
        calls << QStringLiteral("storedlist %1 %2 %3 %4 %5").arg(caption).arg(level).arg(id).arg(orgid).arg(datetype);
    }

    void registermap(amaptrackpanel*) override {}
    void deregistermap(amaptrackpanel*) override {}
    void clearmanagemainmap(amaptrackpanel*) override {}
    void setactivemainmap(amaptrackpanel*) override {}
    void addtomanagemap(const QString& list, std::uint32_t orgid, bool follow, bool directions) override
    {
        calls << QStringLiteral("managemap %1 %2 %3 %4").arg(list).arg(orgid).arg(follow).arg(directions);
    }
    Tfloatingform* floatmappanel(QWidget*, const QString&, amaptrackpanel*) override { return nullptr; }
    // Makes a new panel for each call, even for the same asset; the three integer arguments are
    // ignored.
    avideopanel* videoplay(std::uint32_t asset, bool floating, int, int, int) override
    {
        calls << QStringLiteral("videoplay %1 %2").arg(asset).arg(floating);
        videos.push_back(std::make_unique<recordingvideopanel>());
        return videos.back().get();
    }
    // The period the last replay asked for.
    std::pair<std::uint32_t, std::uint32_t> lastreplay;
    avideopanel* videoreplayplay(std::uint32_t asset, std::uint32_t start, std::uint32_t end, std::uint8_t channel,
                                 bool, adevicetype type) override
    {
        // The period goes to lastreplay, not into the text: channel 3 of asset 42 with type 11
        // gives "replay 42 3 11".
        calls << QStringLiteral("replay %1 %2 %3").arg(asset).arg(channel).arg(int(type));
        lastreplay = {start, end};
        videos.push_back(std::make_unique<recordingvideopanel>());
        return videos.back().get();
    }
    // The function is dropped, so it will not run.
    void setvideodownloadexecute(std::function<void()>) override {}
    void setvideoreplayexecute(std::function<void()>) override {}
    void monitorassetsactionExecute(QObject*) override {}
    void manageassetsactionExecute(QObject*) override {}
    aassetlistpanel* newassetlist(aassetownertypes, std::uint32_t, std::uint32_t, std::uint32_t, int,
                                  const QString&, const QString&, int) override
    {
        return nullptr;
    }
    void newassetmanagementrequest(aassetownertypes, std::uint32_t, std::uint32_t, std::uint32_t, const QString&, int,
                                   bool) override
    {
    }
    void splitassetmanagewindow(QObject*) override {}
    void newsingleassetview(std::uint32_t asset, aassetownertypes type, std::uint32_t id, int w, int h) override
    {
        calls << QStringLiteral("singleview %1 %2 %3 %4 %5").arg(asset).arg(int(type)).arg(id).arg(w).arg(h);
    }
    // How a view floats (none: the window cannot float it).
    std::function<Tfloatingform*(QWidget* view)> ffloatsingleview;
    Tfloatingform* floatsingleassetview(QWidget* view) override
    {
        // Recorded before the hook is asked, so a refused request to float shows up as well.
        calls << QStringLiteral("floatsingleview");
        return ffloatsingleview ? ffloatsingleview(view) : nullptr;
    }
    void newlivevideoview(std::uint32_t asset, aassetownertypes type, std::uint32_t id, QWidget*, bool) override
    {
        // Starts with a different word than newlivevideopanel below, which lets a test tell the
        // two launchers apart when their ids are equal.
        calls << QStringLiteral("liveview %1 %2 %3").arg(asset).arg(int(type)).arg(id);
    }
    void newlivevideopanel(std::uint32_t asset, aassetownertypes type, std::uint32_t id, bool,
                           avideoliveholdpanel*) override
    {
        calls << QStringLiteral("livepanel %1 %2 %3").arg(asset).arg(int(type)).arg(id);
    }
};

// A tracking map panel recording the zoom and follow calls; like the real one
// it is its own widget.
class recordingtrackmap : public QWidget, public amaptrackpanel
{
public:
    QStringList calls;
    QWidget* widget() override { return this; }
    void setcanfloat(bool) override {}
    void setfloatingform(bool) override {}
    void registermonitorasset(const QString&, std::uint32_t, bool) override {}
    void SetMapAsOwner() override {}
    void FocusOnMap() override {}
    // Reports 0 even after setfocusedasset; a test reads the focus from the calls instead.
    std::uint32_t getfocusedasset() override { return 0; }
    void triggerassetroute(std::uint32_t, const QString&) override {}
    void zoomtomultimapasset(QObject* owner, std::uint32_t assetid, bool follow) override
    {
        // The first number is 1 when no owner was passed, so "zoom 1 42 0" means no owner, asset
        // 42, not following.
        calls << QStringLiteral("zoom %1 %2 %3").arg(owner == nullptr).arg(assetid).arg(follow);
    }
    void setfocusedasset(std::uint32_t assetid) override { calls << QStringLiteral("focus %1").arg(assetid); }
};

// The channel picker: the test clicks and toggles its channels. Like a real
// picker it is its own widget, freed by the group when its container closes.
class fakepicker : public QWidget, public avideochannelpicker
{
public:
    // The owner becomes the Qt parent, so a picker still open when its owner is deleted goes with
    // it.
    explicit fakepicker(QWidget* owner) : QWidget(owner) {}
    // The last mask set by the group. Clicks change fselectedbtns but leave this alone, so a test
    // can still see what the picker started with.
    std::uint8_t preselected = 0;
    QWidget* widget() override { return this; }
    void BuildSelector() override
    {
        // Sized from the fields, so orientation and channel count must be set first: 6 vertical
        // channels give 30 by 120, 4 horizontal ones 120 by 20.
        setFixedSize(forientation == avoverticle ? QSize(30, 20 * fnochannels) : QSize(30 * fnochannels, 20));
    }
    void setselectbtns(std::uint8_t mask) override { preselected = fselectedbtns = mask; }
    // Channels count from 1. In select mode a click only flips a bit and tells no one; in the
    // other modes it stores the channel and calls the handler.
    void click(int channel)
    {
        if (fselecttype == avstavselect) {
            // Channel 3 flips 1 << 2 = 4, and a second click restores it. Only channels 1 to 8 fit
            // the 8-bit mask.
            fselectedbtns ^= std::uint8_t(1u << (channel - 1));
            return;
        }
        fselectedbutton = channel;
        // The channel is stored first because the handler gets only the picker. Nothing touches
        // the picker after the handler, which may close its container.
        if (fchannelclickfunc)
            fchannelclickfunc(this);
    }
};

// Registers a maker of fake pickers while it lives.
class fakevideoparts
{
public:
    // Becomes null by itself when the picker is deleted, whereas the count below never goes down.
    QPointer<fakepicker> last;
    int made = 0;
    fakevideoparts()
    {
        aassetvideoparts parts;
        // The maker captures this object's address, so the object must stay in place until its
        // destructor replaces the maker with an empty one.
        parts.picker = [this](QWidget* owner) -> avideochannelpicker* {
            auto* p = new fakepicker(owner);
            last = p;
            ++made;
            return p;
        };
        registerassetvideoparts(parts);
    }
    ~fakevideoparts() { registerassetvideoparts({}); }
};
