#pragma once
// The asset commands of the asset list's popup menu: which asset or assets a
// command is for, what it asks the operator, and what it hands to the main
// window's function object or entry points. The values they offer and the
// periods they send are pure functions, shared with the grid.

#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QDate;
class QTimeZone;
class QAction;
class Tassetlistframe;
class Tassetmanageframe;
class Tdateselectform;
class zqcommfunctionobject;

// The asset a menu was opened for, as it stood then (tiles are recycled).
struct aassettarget {
    std::uint32_t assetid = 0;
    QString name;
    std::uint32_t device = 0;
    std::uint32_t videodevice = 0;
    adevicetype devtype = dtnoncomms;
    adevicetype videodevtype = dtnoncomms;
    std::uint32_t odo = 0;       // kilometres
    std::uint32_t hourmeter = 0; // seconds
    afloatpoint coordinates{200, 0};
    QPointer<QWidget> tile; // where result pop-ups show
};

// The odometer a "Set Odometer" dialog offers: kilometres (unit 0), miles
// truncated (unit 1), 0 for any other unit.
std::uint32_t odometeroffer(std::uint32_t kilometres, int unit);
// Hours of an hour meter in seconds.
double hourmeteroffer(std::uint32_t seconds);
// The device type the recorder tools use: none without devices, the video
// type when the video device differs from the tracking one, else the tracking type.
adevicetype recorderdevicetype(std::uint32_t device, std::uint32_t videodevice, adevicetype devtype,
                               adevicetype videodevtype);

// A period in UTC.
struct aperiod {
    TDateTime start = 0;
    TDateTime end = 0;
};
// The start of the first day and the end of the last day (local days of the zone), in UTC.
aperiod wholedaysutc(const QDate& first, const QDate& last, const QTimeZone& zone);
// "Trips": with Ctrl (and no Shift) today in the zone, else the 24 hours up to nowutc.
aperiod tripsperiod(bool ctrl, bool shift, TDateTime nowutc, const QTimeZone& zone);
// The question of an output command.
QString outputquestion(bool activate, int output, const QString& description);

// The running main window's function object and window, or none without one.
zqcommfunctionobject* commandfunctions();
QWidget* commandmainwindow();

class tassetlistcommands
{
public:
    explicit tassetlistcommands(Tassetlistframe* list);

    // Runs the item's command (component name) for the menu's asset.
    void execute(const QString& item, const aassettarget& target);

    // Replaceable for tests: the Yes/No question, the date dialog (true on OK).
    std::function<bool(const QString& question)> fconfirm;
    std::function<bool(Tdateselectform* dialog)> fexecdateselect;

private:
    bool busy() const;
    QWidget* display(const aassettarget& target) const;
    // The selected assets' numbers text with "Multiple Assets", else the target's.
    void assetlist(const aassettarget& target, QString& list, QString& description) const;
    bool askdates(const QString& title, aperiod& period);

    void poll(const aassettarget& t);
    void output(const QString& item, const aassettarget& t);
    void meter(bool odometer, const aassettarget& t);
    void trips(const aassettarget& t);
    void zoomfollow(bool follow, const aassettarget& t);
    void recordertool(bool debugger, const aassettarget& t);
    void listcall(const QString& item, const aassettarget& t);
    void devicesetup(const QString& item, const aassettarget& t);
    void fleetfunction(bool area, const aassettarget& t);

    Tassetlistframe* flist;
};

// The grid's commands: its current row, or its selected rows where a command
// takes several assets. The grid keeps its selection.
class tassetgridcommands
{
public:
    explicit tassetgridcommands(Tassetmanageframe* grid);

    // Runs the item's command (component name; the video view levels read the
    // action's "tag" property).
    void execute(const QString& item, QAction* action);

    // Replaceable for tests: the Yes/No question and the busy window's wait
    // (returns 1 when the request was answered OK).
    std::function<bool(const QString& question)> fconfirm;
    std::function<int(int timeoutms)> fbusywait;

    // "Correct Last Position": one request for the selection, reloading on OK.
    void correctlastposition();
    // The main window's video download and replay while the grid has them.
    void videodownloadfunc();
    void videoreplaystreamfunc();

private:
    // Stopping, no rows, or a refresh running.
    bool idle() const;
    QString description() const;
    void liveviedo(int channel);
    void meter(bool odometer);
    void devicesetup(const QString& item);
    void selectioncall(const QString& item, QAction* action);
    bool ask(const QString& question) const;
    int busywait(int timeoutms) const;
    void reload();

    Tassetmanageframe* fgrid;
};
