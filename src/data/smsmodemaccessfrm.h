#pragma once
// SMS account administration of one GSM modem or SMS gateway user: the list of
// its accounts (one per agent or organisation holding credit on it) fetched
// into a local table, accounts added by dragging agents or organisations from
// the site administration tree, and edits, credit changes and deletions sent
// to the service and then applied to the local table.

#include "foundation/universal.h"

#include "data/smsformrequest.h"

#include <QWidget>
#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QTableView;
class TClientCommsEngine;
class Tsmallspinner;
class agenerictablemanager;
class agenerictablerequestchannel;
class QModelIndex;
class asmsaccountmodel;
namespace vo::db {
class Query;
}

// One row of the local accounts table.
struct asmsaccountrow
{
    std::uint32_t accountid = 0;
    int clienttype = 0;
    std::uint32_t clientid = 0;
    QString accountname;
    int credittype = 0;
    int autodate = 0;
    int autocredit = 0;
    bool autoincrement = false;
    std::int64_t balance = 0;
};

class Tsmsmodemaccessform : public QWidget
{
public:
    Tsmsmodemaccessform(QWidget* owner, TClientCommsEngine* engine);
    ~Tsmsmodemaccessform() override;

    bool loadsmsmodemaccessclients(std::uint32_t userid, std::uint32_t agentid, const QString& username,
                                   auserlevel userlevel);
    void triggerdatarequest();
    void openmaintables();
    void executeDrop(QObject* tree);
    void ChangeBalance1Click();
    void Edit1Click();
    void Delete1Click();

    // Whether a user with these rights may add accounts.
    static bool computeadminallowed(auserlevel level, afunctionlevel functionlevel,
                                    std::uint64_t userfunctions);
    // Image of the type column: clienttype + 47 in the current row, + 49 in
    // another selected row, + 45 in any other row.
    static int clienttypeimage(int clienttype, bool current, bool selected);
    // A drag from the site administration tree may be dropped here now; with
    // checkselection the tree's selection must hold only kinds this form takes.
    bool dragaccepted(const QMimeData* data, bool checkselection) const;
    // What this form and the video server access list share: the tree's node
    // kinds and agent an account of this level takes (false: none), and a drag
    // of the main window's administration tree such an account may take (with
    // checkselection: the selection holds only those kinds).
    static bool accountdropkinds(auserlevel level, std::uint32_t agentid, std::uint16_t& kinds,
                                 std::optional<std::uint32_t>& agent);
    static bool accounttreedrag(const QMimeData* data, bool checkselection, auserlevel level,
                                std::uint32_t agentid);

    QString tableprefix() const { return ftableprefix; }
    QString accountstable() const { return ftableprefix + QStringLiteral("_smsaccounts"); }
    const std::vector<asmsaccountrow>& accounts() const;

    std::uint32_t fformuserid = 0;
    std::uint32_t fformagentid = 0;
    QString fformusername;
    auserlevel fformuserlevel = ulunknown;
    bool newform = true;
    std::atomic<bool> stopping{false};
    bool adminallowed = false;
    // The data module's 16-pixel image list (set by the opener; none: no images).
    std::function<QPixmap(int index)> fimagelist;
    int frequesttimeout = 60000;
    int fbusytimeout = 90000;

    QLabel* assetnamepanel = nullptr;
    QTableView* datagrid = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QLabel* droppanel = nullptr;
    QPushButton* cancelbtn = nullptr;
    QMenu* gridmenu = nullptr;
    QAction* changebalanceaction = nullptr;
    QAction* editaction = nullptr;
    QAction* deleteaction = nullptr;
    std::unique_ptr<agenerictablemanager> tablemanager;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void processrequestmessage(const QString& reply);
    void tablesloaded();
    struct aaddrequest;
    void addclients(const aaddrequest& add);
    // Sends one account request and waits in the busy window: true for OK.
    bool runupdaterequest(const QString& dataid, const QString& payload, const QString& notsenttext);
    bool canchange() const;
    std::vector<asmsaccountrow> chosenaccounts(int selectedatleast) const;
    const asmsaccountrow* currentaccount() const;
    void report(const char* method, const std::exception& e) const;

    QString ftableprefix;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::unique_ptr<agenerictablerequestchannel> tablechannel;
    std::unique_ptr<vo::db::Query> mainq;
    std::unique_ptr<vo::db::Query> lookupq;
    asmsaccountmodel* model = nullptr;
    asmsbusywait busy;
    std::unique_ptr<aformrequestends> fends;
};

// The one SMS account form, or none.
extern Tsmsmodemaccessform* smsmodemaccessform;

// The site administration's "SMS Account Manage": makes the form once (owned
// by the main window), loads the user and shows the form when that succeeds.
Tsmsmodemaccessform* opensmsmodemaccessform(QWidget* mainwindow, TClientCommsEngine* engine,
                                            std::uint32_t userid, std::uint32_t agentid,
                                            const QString& username, auserlevel userlevel);
