/*
 * Implements the panel interfaces with plain widgets that store what they are told or count the
 * call, for a test to read from public fields. A panel made by a factory takes its owner as Qt
 * parent, which also frees it. The map acts on the main window too, joining its register on
 * construction and leaving it on destruction, and the video list creates and deletes the video
 * panels it holds.
 */
#pragma once
// Recording fakes of the panels the main window's launchers open.

#include "foundation/strfunc_xml.h"
#include "shell/mainformlaunchers.h"
#include "shell/shellpanels.h"

#include <QLabel>
#include <QList>
#include <QWidget>

class fakemap : public QWidget, public amaptrackpanel
{
public:
    explicit fakemap(QWidget* owner) : QWidget(owner)
    {
        if (amainformlaunchers* l = mainformlaunchers())
            l->registermap(this);
    }
    ~fakemap() override
    {
        // Leaves both the register and the active management map, so neither keeps a pointer to a
        // dead panel. Without a main window there is nothing to leave.
        if (amainformlaunchers* l = mainformlaunchers()) {
            l->deregistermap(this);
            l->clearmanagemainmap(this);
        }
    }
    QWidget* widget() override { return this; }
    void setmapids(const QString& ids) override { mapids = ids; }
    void setcanfloat(bool v) override { canfloat = v; }
    void setfloatingform(bool v) override
    {
        // Clears canfloat for either value, so a floating map that should keep canfloat needs
        // setcanfloat after this call.
        floating = v;
        canfloat = false;
    }
    void registermonitorasset(const QString& list, std::uint32_t, bool follow) override
    {
        ++monitorcalls;
        // The first followed asset sticks; later calls just raise monitorcalls. Entry 1 is the
        // first asset of the list, so 17 followed by 18 gives 17. An id that is no number gives 0,
        // which still means nothing is followed.
        if (follow && followed == 0)
            followed = getxmltag(getxmltag(list, 1), QStringLiteral("id")).toUInt();
    }
    void SetMapAsOwner() override { owner = true; }
    void FocusOnMap() override { focused = true; }
    std::uint32_t getfocusedasset() override { return followed; }
    void triggerassetroute(std::uint32_t id, const QString& name) override
    {
        route = QString::number(id) + " " + name;
    }
    QString mapids, route;
    bool canfloat = false, floating = false, owner = false, focused = false;
    int monitorcalls = 0;
    std::uint32_t followed = 0;
};

template <class base>
class fakeassetpanel : public QWidget, public base
{
public:
    // this-> is needed because listcaption belongs to a dependent base class; the label is freed
    // with the panel.
    explicit fakeassetpanel(QWidget* owner) : QWidget(owner) { this->listcaption = new QLabel(this); }
    QWidget* widget() override { return this; }
    // Keeps the record keys in the base's own hold fields, where code that knows just the
    // interface can read them back. A reload of the same panel shows as loads going from 1 to 2.
    void loadassetmanagerecords(std::uint8_t type, std::uint32_t id, std::uint32_t org, std::uint32_t group, int,
                                const QString& ids, bool, const QString&) override
    {
        this->holdrecordtype = type;
        this->holdrecordid = id;
        this->holdorgid = org;
        this->holdgroupid = group;
        mapids = ids;
        ++loads;
    }
    void focusedprocedure() override {}
    void triggerfocusedmessage() override {}
    void linkactions() override {}
    QString mapids;
    int loads = 0;
};

class fakelist : public fakeassetpanel<aassetlistpanel>
{
public:
    using fakeassetpanel::fakeassetpanel;
    void getselectedassets(QObject*, QString&) override {}
};

class fakegrid : public fakeassetpanel<aassetmanagepanel>
{
public:
    using fakeassetpanel::fakeassetpanel;
    void buildgenericselected(QString&) override {}
    void SetUserManager(bool v) override { usermanager = v; }
    // Starts true so that a false seen by a test must come from a SetUserManager call.
    bool usermanager = true;
};

class fakevideo : public QWidget, public avideopanel
{
public:
    explicit fakevideo(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    // A fixed extra height, so expected window heights can be worked out: 400 wide gives 264 + 40
    // = 304 high.
    int fheightdiff() const override { return 40; }
    void setstarttime(std::uint32_t v) override { start = v; }
    void setendtime(std::uint32_t v) override { end = v; }
    void setchannel(std::uint8_t v) override { channel = v; }
    void setforcedSD(bool v) override { sd = v; }
    void setfloatingform(bool v) override { floating = v; }
    std::uint32_t start = 0, end = 0;
    std::uint8_t channel = 0;
    bool sd = false, floating = false;
};

class fakevideolist : public QWidget, public avideoholdpanel
{
public:
    explicit fakevideolist(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    // The new panel is a child of the list, so the list frees it unless removevideo has deleted it
    // first.
    avideopanel* addvideo() override
    {
        ++added;
        return new fakevideo(this);
    }
    void removevideo(avideopanel* p) override { delete p->widget(); }
    int added = 0;
};

class fakeliveholder : public QWidget, public avideoliveholdpanel
{
public:
    explicit fakeliveholder(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void addliveviewpanel(std::uint32_t id, std::uint8_t, std::uint32_t) override { assets << id; }
    QList<std::uint32_t> assets;
};

class fakelive : public QWidget, public avideolivepanel
{
public:
    explicit fakelive(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    void setfloating(bool v) override { floating = v; }
    void loadassetinfo() override { ++loads; }
    void stopallvideos() override {}
    bool floating = false;
    int loads = 0;
};

class fakesnapshot : public QWidget, public asnapshotscanpanel
{
public:
    void stopthescan() override { stopped = true; }
    bool stopped = false;
};


class fakepool : public QObject, public amapbrowserpool
{
public:
    void CloseAllBrowsers() override { ++closes; }
    int closes = 0;
};

class fakereportviewer : public QWidget, public areportviewerpanel
{
public:
    explicit fakereportviewer(QWidget* owner) : QWidget(owner) {}
    void PreCloseProcedure(QObject*) override { ++precloses; }
    int precloses = 0;
};

class fakesingleview : public QWidget, public asingleassetpanel
{
public:
    explicit fakesingleview(QWidget* owner) : QWidget(owner) {}
    QWidget* widget() override { return this; }
    // Stores the opposite of the argument: a view told that it floats loses its float button.
    void setfloatingform(bool v) override { floatbutton = !v; }
    void setassetid(std::uint32_t id) override { assetid = id; }
    void loadassetinfo() override { ++loads; }
    bool floatbutton = true;
    std::uint32_t assetid = 0;
    int loads = 0;
};
