#pragma once
// "Video Server Access": which clients a video server account may serve (all,
// whole agents or single organisations), downloaded as a table, shown as a
// tree, extended by dragging agents or organisations from the administration
// tree, edited, and sent back whole with "VIDEOACCESSLIST".

#include "admin/videoaccesslist.h"
#include "foundation/universal.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TClientCommsEngine;
class Tsmallspinner;
class agenerictablemanager;
class agenerictablerequestchannel;
class asmsbusywait;
class asmsformrequest;
struct aformrequestends;

class Tvideoserveraccessform : public QDialog
{
public:
    Tvideoserveraccessform(QWidget* owner, TClientCommsEngine* engine);
    ~Tvideoserveraccessform() override;

    bool loadvideoserveraccessclients(std::uint32_t userid, std::uint32_t agentid, auserlevel userlevel,
                                      const QString& username);
    void triggerdatarequest();
    // Builds the list from the downloaded "_clients" table.
    void loadtablestimerTimer();
    // A drag payload of the administration tree.
    void addclients(const QString& payload);
    // A drop of the administration tree (`tree`): its selection of the kinds
    // this account takes is added.
    void executeDrop(QObject* tree);
    void unlimitedbtnClick();
    void Delete1Click();
    void updatebtnClick();
    // The "VIDEOACCESSLIST" message of the list shown.
    QString buildupdatemessage() const;
    // The drag kinds and agent this account takes: false for none.
    bool dropkinds(bool& agentsallowed, std::uint32_t& agentlink) const;
    // Repaints the tree from the list.
    void showlist();

    QString tableprefix() const { return ftableprefix; }
    QString clientstable() const { return ftableprefix + QStringLiteral("_clients"); }

    avideoaccesslist list;
    std::uint32_t fformuserid = 0;
    std::uint32_t fformagentid = 0;
    QString fformusername;
    auserlevel fformuserlevel = ulunknown;
    bool newform = true;
    std::atomic<bool> stopping{false};
    bool adminallowed = false;
    int frequesttimeout = 60000;
    int fbusytimeout = 90000;

    QLabel* assetnamepanel = nullptr;
    QTreeWidget* vtree = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QPushButton* unlimitedbtn = nullptr;
    QLabel* droppanel = nullptr;
    QPushButton* updatebtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    QTimer* loadtablestimer = nullptr;
    std::unique_ptr<agenerictablemanager> tablemanager;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void processrequestmessage(const QString& reply);
    void populateaftertableloaded();
    bool spinning() const;

    QString ftableprefix;
    std::unique_ptr<asmsbusywait> fbusy;
    std::unique_ptr<aformrequestends> fends;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::unique_ptr<agenerictablerequestchannel> tablechannel;
};

extern Tvideoserveraccessform* videoserveraccessform;

// The tree's "Video Server Access " on a video server user: for an account at
// system or agent level makes the window once (owned by the main window), loads
// it and shows it; for another level shows the organisation-level message.
Tvideoserveraccessform* openvideoserveraccessform(QWidget* mainwindow, TClientCommsEngine* engine,
                                                  std::uint32_t userid, std::uint32_t agentid,
                                                  auserlevel editlevel, const QString& username);
