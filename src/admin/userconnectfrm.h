#pragma once
// "User Connections": one user's connections over seven days as rows of
// half-hour lights, filtered by device and client program, with a half hour's
// exact times in a pop-up, week navigation, a jump to the nearest day with
// connections and a calendar for the newest day. The events come from the
// service as an in-memory table requested through the window's own request
// object.

#include "admin/userconnectgrid.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class TClientCommsEngine;
class Tconnecttimesframe;
class Tsmallspinner;
class asmsbusywait;
class asmsformrequest;
class tflyingcontainer;
class tledgrid;
struct aformrequestends;

class Tuserconnectform : public QDialog
{
public:
    Tuserconnectform(QWidget* owner, TClientCommsEngine* engine);
    ~Tuserconnectform() override;

    std::uint32_t UserID() const { return fuserid; }
    void setUserID(std::uint32_t id) { fuserid = id; }
    QString memfilename() const { return fmemfilename; }
    QString tablename() const { return fmemfilename + QStringLiteral("_CONNECTTIMES"); }

    // Shows `userid` named `name` (caption "<name> User Connections") and loads it.
    void showuser(std::uint32_t userid, const QString& name);
    // ctrl: keep the shown days instead of going back to the last seven.
    void triggerdataload(bool ctrl = false);
    void requestdata();
    // The "CONNECTTIMES" table request of the shown user and days.
    QString buildconnecttimesmessage() const;
    // The "NEXTUSERCONNECTDATE" request from the oldest (prior) or newest day.
    QString buildnextdatemessage(bool prior) const;
    // Reads the in-memory table into the slots and draws the lights.
    void drawpanelitems();
    void fillcombos();
    void drawledgrid();
    // The light of row `row` (0 = top, the newest day) and column `column`.
    void ledsClick(int row, int column, int mousex = 0);
    // "Previous" (prior) or "Next"; with ctrl the service finds the nearest day.
    void Dateclickproc(bool prior, bool ctrl);
    // Applies a next-date answer (packed UTC); false when it is no date.
    bool applynextdate(bool prior, const QString& answer);
    void selectdayClick();
    void cleardata();
    void writedatelabels();

    // The tree's drag of users: accepted kinds, single selection.
    bool dropallowed() const;
    // A user node dropped (id and name of the first selected user).
    void userdropped(const QList<std::pair<std::uint32_t, QString>>& users);

    auserconnectgrid grid;
    tledgrid* leds[7] = {}; // leds[0] is the top row: the newest day
    QLabel* datelabels[7] = {};
    QComboBox* appcombo = nullptr;
    QComboBox* devicecombo = nullptr;
    QPushButton* priorbtn = nullptr;
    QPushButton* selectdaybtn = nullptr;
    QPushButton* nextbtn = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    tflyingcontainer* dateselectcontainer = nullptr;
    QTimer* loadtablestimer = nullptr;

    bool requestactive = false;
    bool datarequestbusy = false;
    std::atomic<bool> fstopping{false};
    std::uint16_t requestid = 0;
    QString commsTextData;
    int frequesttimeout = 60000;
    int fbusytimeout = 90000;

    // The pop-up panel shown now, or null.
    Tconnecttimesframe* popuppanel() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void processrequestmessage(const QString& reply);
    void starttabledownload(const QString& body);
    void tabledownloaded(const QString& body);
    void startloadtimer(int interval);
    bool idle() const;

    std::uint32_t fuserid = 0;
    axconnecttype fconnecttype = xctuser;
    QString fmemfilename;
    std::unique_ptr<asmsbusywait> fbusy;
    std::unique_ptr<aformrequestends> fends;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::thread fdownloader;
};

// The one window, or none.
extern Tuserconnectform* userconnectform;

// The tree's "Connection Times" on a user node: makes the window once (owned by
// the main window), shows the user and loads it.
Tuserconnectform* openuserconnectform(QWidget* mainwindow, TClientCommsEngine* engine, std::uint32_t userid,
                                      const QString& name);
