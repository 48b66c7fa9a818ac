#pragma once
// Which map sets a target (the whole system, an agent, an organisation or a
// visual profile) may use and which of them are locked: the target's map
// catalogue and assignments come from the service as two tables, shown as a
// tree of check boxes grouped by folder path; the change can be widened to
// several targets dragged in from the site administration tree, and goes to
// the service as one request.

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TClientCommsEngine;
class Tsmallspinner;
class agenerictablemanager;
class agenerictablerequestchannel;
class asiteadminservices;
class asmsbusywait;
struct aformrequestends;
class asmsformrequest;

enum tobjectstype : std::uint8_t { mmotsystem = 0, mmotagent = 1, mmotorg = 2, mmotvprofile = 3, mmotunknown = 4 };

// What a target kind shows.
struct amapmanagekindtexts
{
    QString caption, hint, droptext, nameofmany;
    int image = 0;
};
amapmanagekindtexts mapmanagekindtexts(tobjectstype kind);

class Tmapmanageform : public QWidget
{
public:
    // Tree node data roles.
    enum anoderole { rolekind = Qt::UserRole + 1, rolemapid, rolename, roleassigned, rolelocked };
    enum anodekind { nkfolder = 0, nkmap = 1 };

    Tmapmanageform(QWidget* owner, TClientCommsEngine* engine);
    ~Tmapmanageform() override;

    // Called by the site administration frame after setting fsiteadminframe.
    void setfuncdetails(tobjectstype kind, std::uint32_t targetid, const QString& targetname);

    void triggerdatarequest();
    void populateaftertableloaded();
    void loadtablestimerTimer();
    // The folder node for a map's location (below root when it has no folder part).
    QTreeWidgetItem* determineparentnode(const QString& location);
    void sortallnodes(QTreeWidgetItem* node);
    void vtreeChecked(QTreeWidgetItem* node);
    void oggleLock1Click();
    void resetmultipleselectionClick();
    void updatebtnClick();
    // The map list of the ticked maps in tree order ("A" + length so far).
    QString buildmaplist() const;
    // The whole "SETMAPMANAGE" payload (before packing).
    QString buildupdatepayload() const;
    // A drag carries the opening frame's tree and the frame takes its items.
    bool HasValidFormats(const class QMimeData* data) const;
    void executeDrop(QObject* tree);
    void processrequestmessage(const QString& reply);
    QString tableprefix() const { return ftableprefix; }

    tobjectstype holdobjtype = mmotunknown;
    std::uint32_t formclientid = 0;
    QString holdreqname;
    QString holdclients;
    tphrequesttype holdreqtype = rtassets; // rtgroup: a dropped selection
    bool adminallowed = false;
    bool adminrights = false;
    bool newform = true;
    std::atomic<bool> stopping{false};
    asiteadminservices* fsiteadminframe = nullptr;
    std::unique_ptr<agenerictablemanager> tablemanager;
    int frequesttimeout = 60000;
    int fbusytimeout = 90000;
    int loadtablesms = 100;
    // Closes the form after a successful update (default: close()).
    bool closeaftersuccess = true;

    QLabel* clientnamepanel = nullptr;
    QLabel* endpanel = nullptr;
    QLabel* assetcntflag = nullptr;
    QTreeWidget* vtree = nullptr;
    QPushButton* updatebtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QMenu* treemenu = nullptr;
    QAction* togglelockaction = nullptr;
    QAction* resetmultipleaction = nullptr;
    QTimer* loadtablestimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildownclients(const QString& name);
    void report(const char* method, const std::exception& e) const;

    QString ftableprefix;
    QString fcaption;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::unique_ptr<agenerictablerequestchannel> tablechannel;
    std::unique_ptr<asmsbusywait> busy;
    std::unique_ptr<aformrequestends> fends;
};

// Creates a form (owner the main window) for the target as the site
// administration tree's "Map Management" does, and shows it modeless.
Tmapmanageform* openmapmanageform(QWidget* owner, TClientCommsEngine* engine, asiteadminservices* frame,
                                  tobjectstype kind, std::uint32_t targetid, const QString& targetname);
