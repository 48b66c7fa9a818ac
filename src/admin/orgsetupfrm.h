#pragma once
// "Organisation Setup": an organisation's alerting set-up kept by the service,
// its event profiles with their status events and, per event, the users to
// notify. The three tables are downloaded through a table manager, built into
// an object model, and the profiles listed; a new event profile is added
// through the add/edit dialog, which saves it on the service.

#include <QDialog>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QListWidget;
class QPushButton;
class QStackedWidget;
class TClientCommsEngine;
class Taddeditform;
class Tsmallspinner;
class agenerictablemanager;
class agenerictablerequestchannel;
class asmsbusywait;
class asmsformrequest;
struct aformrequestends;
namespace vo::db {
class Database;
}

struct zqeventuserrecord
{
    std::uint32_t userid = 0;
    QString username;
    std::uint32_t actions = 0;
    bool blocked = false;
};

class zqtriggereventrecord
{
public:
    std::uint32_t eventid = 0;
    QString description;
    std::uint8_t triggermode = 0, endstatusbit = 0, endtriggerstate = 0, startstatusbit = 0, starttriggerstate = 0;
    bool downloadvideo = false;
    std::uint32_t videochannels = 0, videstartgap = 0, videoendgap = 0;
    std::uint8_t videodownloadtype = 0;
    QList<zqeventuserrecord> notifyusers;
};

class zqevenprofilerecord
{
public:
    std::uint32_t profileid = 0;
    QString profilename;
    std::vector<std::unique_ptr<zqtriggereventrecord>> profilevents;
};

class Torganisationsetupform : public QDialog
{
public:
    Torganisationsetupform(QWidget* owner, TClientCommsEngine* engine, vo::db::Database* systemdb = nullptr);
    ~Torganisationsetupform() override;

    std::uint32_t OrgID() const { return forgid; }
    // Shows organisation `orgid` named `name` and requests its set-up.
    void showorganisation(std::uint32_t orgid, const QString& name);
    void triggerdatarequest();
    // Rebuilds the model from the downloaded tables and lists the profiles.
    void populateaftertableloaded();
    void openeventalerts();
    void neweventprofileadd();
    // Adds the profile the service saved: model, local table and list.
    void addnewprofile(std::uint32_t profileid, const QString& profilename);
    bool dataexists(const QString& sql, const QVariantList& values = {});
    // The dialog's check: the 0-based position of the field in error, or -1.
    int eventalert_precheckadd(Taddeditform* dialog);

    QString tableprefix() const { return ftableprefix; }

    std::vector<std::unique_ptr<zqevenprofilerecord>> eventprofiles;
    std::atomic<bool> stopping{false};
    QPushButton* eventalertbtn = nullptr;
    QPushButton* assetfieldsbtn = nullptr;
    QPushButton* selectedbtn = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QListWidget* profilelist = nullptr;
    QListWidget* eventlist = nullptr;
    QListWidget* userlist = nullptr;
    QStackedWidget* pages = nullptr;
    std::unique_ptr<agenerictablemanager> tablemanager;

private:
    void processrequestmessage(const QString& reply);
    void setbtncolors();

    vo::db::Database* fsystemdb = nullptr;
    std::uint32_t forgid = 0;
    QString ftableprefix;
    std::unique_ptr<asmsbusywait> fbusy;
    std::unique_ptr<aformrequestends> fends;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::unique_ptr<agenerictablerequestchannel> tablechannel;
};

extern Torganisationsetupform* organisationsetupform;

// The tree's "Organisation Setup" on an organisation: makes the window once
// (owned by the main window), shows the organisation and requests it.
Torganisationsetupform* openorganisationsetupform(QWidget* mainwindow, TClientCommsEngine* engine, std::uint32_t orgid,
                                                  const QString& name);
