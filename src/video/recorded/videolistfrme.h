#pragma once
// The stored-video list: the stored-video download requests of one scope
// (system, agent, organisation, user or asset) within a day, week or month,
// fetched as a table into a local table of the system database and shown as a
// lazy tree of organisations, assets, local days and requests. Change notices
// on the bus are applied to the local table in place (videolistfrme_notices).

#include "foundation/strfunc_dates.h"
#include "shell/shellpanels.h"
#include "video/recorded/storedvideonotice.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class QTreeView;
class TClientCommsEngine;
class TCalendarSelectFrame;
class Tsmallspinner;
class agenerictablemanager;
class agenerictablerequestchannel;
class asmsbusywait;
class asmsformrequest;
class tflyingcontainer;
struct aformrequestends;
namespace vo::db {
class Database;
class Query;
}

enum tvideolistdataorigin : std::uint8_t {
    vldounknown = 0,
    vldolabel = 1,
    vldoorg = 2,
    vldoasset = 3,
    vldoday = 4,
    vldovideoreq = 5
};

namespace vo::videolist {

// The record every node of the list's tree carries.
struct tMydata
{
    bool valid = false;
    std::uint32_t id = 0;
    QString description;
    QString columndata;
    bool containscolumndata = false;
    std::uint32_t orgid = 0;
    std::uint32_t dateid = 0;
    std::uint32_t assetid = 0;
    std::uint32_t deviceid = 0;
    std::uint32_t dayid = 0;
    std::uint32_t reqreference = 0;
    std::uint32_t sdate = 0, edate = 0;
    QString comment; // at most 50 characters
    bool datanode = false;
    QString refdescription;
    std::uint8_t dataorigin = vldounknown; // tvideolistdataorigin
    bool txtiswrapped = false;
    bool hasbeensorted = false;
    std::int32_t storechildcount = 0;
    QString sqlid; // at most 15 characters
};

// A span of local time.
struct aspan
{
    TDateTime start = 0, end = 0;
};

// The span of the type around the local reference moment b, now being local now.
aspan spanof(std::uint8_t datetype, TDateTime b, TDateTime now);
// The span label ("Last 24 Hrs", a day, "Week (...)", "Last 7 Days", a month).
QString spanlabel(std::uint8_t datetype, TDateTime b, TDateTime now);
// One step back or on from b; false when refused (a step into the future).
// A 24-hour span becomes a day span first.
bool scrollspan(std::uint8_t& datetype, TDateTime& b, bool next, TDateTime now);
// The local day of a row from its GMT day and second, for the offset g in
// seconds: with the alias " AS localday" for select lists, without for WHERE.
QString localdayexpression(std::int32_t g, bool alias);


// Sends a stored-video table request with the values as rd-1, rd-2, ...;
// starts the spinner when sent, else shows the refusal. False when not sent.
bool sendstoredvideorequest(agenerictablemanager& manager, Tsmallspinner* spinner, const QStringList& values,
                            const std::function<void(const QString& text)>& showerror);
// A reply of a stored-video request: error and dialog texts are shown on the
// form's thread (while it is not stopping), the rest are the form's common ones.
void storedvideoreply(QObject* form, const std::atomic<bool>& stopping, const aformrequestends& ends,
                      const QString& reply, std::function<void(const QString& text)> showerror);

} // namespace vo::videolist

class Tvideolistframe;

// One node of the tree.
struct tvideolistnode
{
    vo::videolist::tMydata data;
    tvideolistnode* parent = nullptr;
    int row = 0;
    bool initialised = false;
    bool childrenmade = false; // the children exist (uninitialised until shown)
    std::vector<std::unique_ptr<tvideolistnode>> children;
};

class tvideolistmodel : public QAbstractItemModel
{
public:
    explicit tvideolistmodel(Tvideolistframe* frame);
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;

    tvideolistnode* nodeof(const QModelIndex& index) const;
    QModelIndex indexof(const tvideolistnode* node) const;
    void beginreset() { beginResetModel(); }
    void endreset() { endResetModel(); }

private:
    Tvideolistframe* fframe;
};

class Tvideolistframe : public QWidget, public avideolistpanel
{
public:
    // engine: the one whose request object the list registers (none: the list
    // sends nothing); db: the system database (none: the data module's).
    explicit Tvideolistframe(QWidget* owner, TClientCommsEngine* engine, vo::db::Database* db = nullptr);
    ~Tvideolistframe() override;

    QWidget* widget() override { return this; }
    void openvideolist(std::uint8_t level, std::uint32_t levelid, std::uint32_t orgid, std::uint8_t datetype,
                       double date) override;
    void setdatetype(std::uint8_t datetype);
    void setdatevalues();
    void triggerdatarequest();
    void processrequestmessage(const QString& reply);
    void writerrormessage(const QString& text);
    void populateaftertableloaded();
    void tablesloaded();
    void rebuildtree();
    int getdbcount(const QString& sql);

    // Span controls.
    void datetypemenuclick(std::uint8_t datetype);
    void datescrollbtnclick(bool next);
    void selectdaybtnClick();
    void closedateselectcontainer(TCalendarSelectFrame* calendar);
    void dateselectcontainerClose();
    void delayedrequesttimerTimer();
    void mainspinnerClick();
    void vtreeDblClick(const QModelIndex& index);

    // Bus messages (any thread) and the notices they carry (main thread).
    void systemmessages(int msgid, const QString& data);
    void storedvideochange(const QString& text);
    void fullvideorefresh(const QString& text);

    // Tree.
    void initnode(tvideolistnode* node);
    void initchildren(tvideolistnode* node);
    QString tablename() const { return ftableprefix + QStringLiteral("_storedvideos"); }
    QString tableprefix() const { return ftableprefix; }
    // The local day's expression at the current offset.
    QString localday(bool alias) const;
    TDateTime localreference() const;
    TDateTime localnow() const;
    std::uint8_t datetype() const { return rrequestdatetype; }

    // Replaceable for tests: the GMT clock, the local offset in seconds, the
    // operator's user level, what a failure shows and the picker made on a
    // double click.
    std::function<TDateTime()> fgmtnow;
    std::function<std::int32_t()> fgmtseconds;
    std::function<std::uint8_t()> fuserlevel;
    std::function<void(const QString& text)> fshowerror;

    std::atomic<bool> fstopping{false};
    bool fisinitialised = false;
    std::uint8_t rrequestlevel = 0;      // nvnetvideolistreqlevel
    std::uint32_t rrequestlevelid = 0;
    std::uint8_t rrequestdatetype = 0xFF; // zqvideolistdateseltype; none until set
    std::uint32_t rrequestdate = 0;
    std::uint32_t rrequestorgid = 0;
    std::uint32_t rreqsdate = 0, rreqedate = 0;
    QString treelookuptag;
    bool nocleartableflag = false;
    bool frebuildqueued = false; // a rebuild after applied notices waits for the event loop
    // A new request's refresh that came while the span's table request had
    // not ended yet (its rows can already be loaded): asked again at its end.
    bool frefreshpending = false;

    QWidget* notifytoppanel = nullptr;
    QTreeView* vtree = nullptr;
    tvideolistmodel* model = nullptr;
    QWidget* bottompanel = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QLabel* datedisplay = nullptr;
    QToolButton* priordaybtn = nullptr;
    QToolButton* selectdaybtn = nullptr;
    QToolButton* nextdaybtn = nullptr;
    QLabel* datetypepanel = nullptr;
    QToolButton* datetypedropbtn = nullptr;
    QMenu* datepopup = nullptr;
    tflyingcontainer* dateselectcontainer = nullptr;
    QTimer* delayedrequesttimer = nullptr;
    std::unique_ptr<vo::db::Query> mainq, countq, lookupq, cmdq;
    std::unique_ptr<agenerictablemanager> tablemanager;
    std::vector<std::unique_ptr<tvideolistnode>> roots;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makecontrols();
    void readnode(tvideolistnode* node, vo::db::Query& q, int rec);
    std::int32_t childcount(const vo::videolist::tMydata& d);
    QString childquery(const vo::videolist::tMydata& parent) const;
    void refreshnode(tvideolistnode* node, const QSet<QString>& expanded,
                     const vo::videolist::tMydata& focus, bool hasfocus, tvideolistnode*& focusnode,
                     std::vector<tvideolistnode*>& toexpand);
    void fault(const char* method, const std::exception& e) const;

    vo::db::Database* fdb = nullptr;
    QString ftableprefix;
    std::unique_ptr<asmsbusywait> fbusy;
    std::unique_ptr<aformrequestends> fends;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::unique_ptr<agenerictablerequestchannel> tablechannel;
};

// Registers the list with the shell (the program calls it at start).
void registervideolistframe();
