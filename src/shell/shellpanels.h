#pragma once
// The registry through which the shell makes the panels of the libraries above
// it: one factory per panel kind, each panel reached through the calls the main
// window makes on it. A kind whose library did not register a factory gives a
// labelled placeholder, so the window runs without it. The map engine and the
// browser pool are made the same way, and stay none while unregistered.

#include "data/faultlog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QObject;
class QWidget;

enum ashellpanelkind : int {
    spkmaptrack = 0,     // the live tracking map (Tmaptrackframe)
    spkassetlist = 1,    // asset list
    spkassetgrid = 2,    // asset grid
    spkinfopanel = 3,    // the information strip (Tinfopanelframe)
    spksingleasset = 4,  // single-asset view
    spkvideohold = 5,    // video hold
    spksiteadmin = 6,    // site administration
    spkcount = 7
};

// The focused node of the site administration tree.
struct tMydata
{
    bool valid = false;
    std::uint32_t id = 0;
    QString description;
    std::uint32_t agentid = 0;
    QString agentname;
    std::uint32_t orgid = 0;
    QString orgname;
    bool datanode = false;
    QString mapids;
    std::uint8_t dataorigin = 0; // tdataorigin
};

// One panel as the main window sees it; every call has a default that does
// nothing, so a panel implements only what it uses.
class ashellpanel
{
public:
    virtual ~ashellpanel() = default;
    // The panel's widget, owned by the owner it was made with.
    virtual QWidget* widget() = 0;
    virtual void OnShow() {}
    virtual void Onclose() {}
    // Maps.
    virtual void setmapids(const QString& mapids) { (void)mapids; }
    virtual bool checkifmapcanclose() { return true; }
    virtual void closemap() {}
    // Site administration: starts its first data load.
    virtual void triggerdbrequest() {}
    // Site administration: the focused node (false when none).
    virtual bool getactiverecord(tMydata& record) { (void)record; return false; }
    // Site administration: its tree's pop-up menu, the dock panel's header menu.
    virtual QMenu* vtreepopup() { return nullptr; }
    // The information strip: set up once the window shows.
    virtual void initialise() {}
    // True for the placeholder of an unregistered kind.
    virtual bool placeholder() const { return false; }
};

using ashellpanelfactory = std::function<std::unique_ptr<ashellpanel>(QWidget* owner)>;

// Registered by each panel library at program start (an empty factory removes it).
void registershellpanel(ashellpanelkind kind, ashellpanelfactory factory);
bool shellpanelregistered(ashellpanelkind kind);
// The registered panel, or a placeholder labelled with the kind's caption.
std::unique_ptr<ashellpanel> createshellpanel(ashellpanelkind kind, QWidget* owner);
QString shellpanelcaption(ashellpanelkind kind);

// The browser pool (holding panel, fault callback).
using amappoolfactory = std::function<std::shared_ptr<QObject>(QWidget* holder, auniversalerrorwrite fault)>;
void registermappool(amappoolfactory factory);
amappoolfactory mappoolfactory();
