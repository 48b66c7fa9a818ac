#pragma once
// The asset device setup form: the configuration of the tracking unit or
// recorder of one asset, or of the devices of several assets of one type, page
// by page. Each page's source is chosen (defaults, the device's own set-up, the
// last one sent, a saved profile), shown in the page's controls, edited, sent
// to the devices or saved as a profile of the organisation.

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTimer;
class QToolButton;
class TClientCommsEngine;
class Tsmallspinner;
class agenerictablemanager;
class agenerictablerequestchannel;
class asmsformrequest;
class asmsbusywait;
struct aformrequestends;
struct s_VMDVR_VideoEncode;
namespace vo::db {
class Query;
}

// Source kinds of a page's set-up.
enum asetupsource : std::uint8_t { ssnosource = 0, ssdefault = 1, ssasset = 2, ssassetsent = 3, ssprofile = 4 };
asetupsource setupsourceof(std::uint32_t sourceid);

enum tfunctionmode : std::uint8_t { fmselectprofile = 0, fmeditprofile = 1 };
// rtassets (assets) or rtgroup (groups from site administration).
using trequesttype = tphrequesttype;

// One page's chosen source and the names it offers.
class asetupobject {
public:
    std::uint32_t sourceid = 1;
    QString sourcename;
    QString setupdata;
    bool populated = false;
    struct entry {
        QString name;
        std::uint32_t id = 0;
    };
    QList<entry> profilelist;
};

// What the form uses of an asset management grid as a drop source. A grid
// registers itself while it exists; its drags carry its grid object
// (settreereference of DnDfunc).
class aassetsetupgridsource {
public:
    virtual ~aassetsetupgridsource() = default;
    virtual QObject* grid() const = 0;
    // The grid's query is open and not empty.
    virtual bool hasrows() const = 0;
    // A set of device types: type n at bit n.
    virtual bool validassetsetupselect(std::uint32_t devicetypes) = 0;
    virtual QString buildassetsetupselect(std::uint32_t devicetypes) = 0;
};
void registerassetsetupgridsource(aassetsetupgridsource* source);
void removeassetsetupgridsource(aassetsetupgridsource* source);

class Tassetsetupform : public QWidget {
public:
    Tassetsetupform(QWidget* owner, TClientCommsEngine* engine);
    ~Tassetsetupform() override;

    void loadsetups(std::uint32_t orgid, const QString& selection, adevicetype devicetype);

    // Tabs of devicepages.
    enum { tabunit = 0, tabkelb = 1, tabmdvr = 2, tabblank = 3 };
    int currenttab() const;

    // Page data.
    void initialisesetuppanels();
    asetupobject* findsetupobject();
    void populateprofileselect(bool rebuild, std::uint32_t selectid);
    void setuppagedata();
    bool checkifeditable() const;
    bool checkifupdateable() const;
    // "Update" is on when the page may be sent, the form selects profiles and
    // no table request is loading: until the asset's tables are in, the page
    // shows defaults and the request channel still waits for the tables.
    void refreshupdatebtn();
    void populatepanel(const QString& setupdata);
    // The shown page's set-up text; empty when it cannot be built, "ERROR:" and
    // a reason when the controls do not make a valid page.
    void extractpanel(QString& setupdata);
    // Chooses a source of the shown page as the profile menu does.
    void profileselectclick(std::uint32_t id);
    // Shows the page of that set-up type on the shown tab (as the operator's
    // click on its entry); false when refused or absent.
    bool selectpage(int setuptype);

    // Profiles, sending, drops.
    void newprofilemenuclick(bool agentwide);
    void editprofilemenuclick();
    void CancelprofilemenuClick();
    void p1savebtnClick();
    void DeleteprofilemenuClick();
    void profilemenuPopup();
    void updatebtnClick();
    void CancelLastUpdate1Click();
    void deviceupdatetriggerClick();
    void displaysetupdata();
    bool dragaccepted(const QMimeData* data) const;
    void executeDrop(QObject* source);

    // MDVR video channel tabs and g-sensor wizard.
    void videosettabsChanging(int index);
    void videosettabsChange();
    void savevideoinfo(int index);
    void gsensorwizardchange();

    // Held values.
    std::atomic<bool> fstopping{false};
    bool pagessetupdone = false;
    tfunctionmode currentmode = fmselectprofile;
    // A table request was sent and its tables are not in (nor has it failed).
    bool ftablesloading = false;
    std::uint32_t editprofileid = 0;
    bool editagentwide = false;
    int currentsetupid = 0;
    QString currentsetuplabel;
    QString newrecordinfo, errormsg;
    std::uint32_t holdorgid = 0;
    QString holdassets;
    std::uint32_t holdassetid = 0;
    QString holdassetname;
    adevicetype holddevtype = dtnoncomms;
    trequesttype holdreqtype = rtassets;
    std::unique_ptr<s_VMDVR_VideoEncode> holdVideoSetupRecord;
    bool ignoretabchange = false;
    bool adminallowed = false;
    bool adminrights = false;
    QList<std::uint32_t> devicedisconnectlist;
    QDateTime lastactivated;
    QString formid; // eight hexadecimal digits
    // Waits (tests shorten them).
    int frequesttimeout = 60000;
    int fbusytimeout = 90000;
    int ffreedelayms = 500;

    QString tableprefix() const { return ftableprefix; }
    std::map<int, asetupobject>& setupobjects(int tab) { return fsetupobjects[tab]; }
    agenerictablemanager* tablemanager() const { return ftablemanager.get(); }

    // Controls (named as the pages name them; tests find them by name too).
    QLabel* familylabel = nullptr;
    QLabel* selectedidicator = nullptr;
    QLabel* editindicator = nullptr;
    QStackedWidget* devicepages = nullptr;
    QWidget* profilespanel = nullptr;
    QToolButton* profileselectbtn = nullptr;
    QMenu* profileselectmenu = nullptr;
    QMenu* profilebtnpopup = nullptr;
    QLineEdit* profilenameedit = nullptr;
    QToolButton* p1savebtn = nullptr;
    QMenu* profilemenu = nullptr;
    QAction* neworgprofilemenu = nullptr;
    QAction* newagentprofilemenu = nullptr;
    QAction* editprofilemenu = nullptr;
    QAction* deleteprofilemenu = nullptr;
    QAction* cancelprofilemenu = nullptr;
    QAction* cancellastupdatemenu = nullptr;
    QPushButton* updatebtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QWidget* deviceupdatepanel = nullptr;
    QPushButton* deviceupdatetrigger = nullptr;
    QLabel* draganddroppanel = nullptr;
    QTabBar* videosettabs = nullptr;
    QLabel* vmdvrp10errorlabel = nullptr;
    QComboBox* Frontofunit = nullptr;
    QComboBox* topofunit = nullptr;

    struct apageset {
        QListWidget* list = nullptr;
        QStackedWidget* pages = nullptr;
        QList<int> tags; // set-up type of each page, in page order
    };
    apageset pagesets[3];

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildform();
    QWidget* buildunitsheet();
    QWidget* buildkelbsheet();
    QWidget* buildmdvrsheet();
    QWidget* buildpageset(int tab, const char* sheetname, const char* pagesname);
    QWidget* addpage(int tab, int tag, const QString& caption, bool listed = true);
    void clearform();
    void setupdatepanel(bool visible);
    void switchtab(int tab);
    void pagechanged(int tab);
    bool findsetupdata(asetupsource kind, QString& text);
    void leaveeditmode();
    // The shown page's set-up text for a profile or a send; false, with the
    // operator told why, when it cannot be built.
    bool buildsetuptext(const char* method, QString& setup);

    void populateunitpage(const QString& text);
    void extractunitpage(QString& text);
    void populatekelbpage(const QString& text);
    void extractkelbpage(QString& text);
    void populatemdvrpage(const QString& text);
    void extractmdvrpage(QString& text);
    void showvideochannel(int channel);
    void derivegsensorlists();
    void refreshdeceleration();

    void processrequestmessage(const QString& reply);
    void tablerequestcomplete();
    // Sends a message awaiting its answer; in the busy window unless nowindow:
    // 1 on the service's OK.
    int sendandwait(const QString& message, bool waitinbusywindow = true);
    void showerror(const QString& text);
    void report(const char* method, const std::exception& e) const;

    QString ftableprefix;
    TClientCommsEngine* fengine = nullptr;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::unique_ptr<agenerictablerequestchannel> tablechannel;
    std::unique_ptr<agenerictablemanager> ftablemanager;
    std::unique_ptr<asmsbusywait> busy;
    std::unique_ptr<aformrequestends> fends;
    std::map<int, asetupobject> fsetupobjects[3];
};

// The open forms, newest first by lastactivated.
QList<Tassetsetupform*> assetsetupforms();

// Opens (or, without newform, reuses the newest open) set-up form for the
// selection (one element per asset: id, then name) and loads it.
Tassetsetupform* requestassetsetup(QWidget* owner, TClientCommsEngine* engine, std::uint32_t orgid,
                                   const QString& selection, adevicetype devicetype, bool newform);
