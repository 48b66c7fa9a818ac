/*
 * Declares the field record, the key-filter set, the abstract request channel and the dialog class
 * that ties them together. Fields are added first, and buildeditgrid turns them into rows and
 * editors at show time. In server-backed mode a click on OK sends a message through
 * aaddeditrequest, and replies come back through handlers on the channel's thread. For that reason
 * the exchange's flags and request number are atomic, and the reply texts sit behind ftextlock. A
 * crcmdok reply sets oktoclose, and the completed request then starts the timer that closes the
 * dialog or readies it for the next add.
 */
#pragma once
// The generic add/edit dialog: a record described by an ordered list of field
// descriptors, shown as rows of a property grid, handed back to the caller
// (local mode) or saved through the service (server-backed mode).

#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QCheckBox;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class Taddeditform;
class Tsmallspinner;
class timagelist;
class tstackedmessagebox;

// Picks the source of the save message: efuncreqedit takes it from fremotemessagebuildproc, the
// other two from buildsavemessage.
enum aeditfunctiontype : std::uint8_t { efuncadd = 0, efuncedit = 1, efuncreqedit = 2 };
enum aeditformtype : std::uint8_t { eftedit = 0, eftdropdown = 1 };
// An etcategory field carries no data of its own, so the save message leaves it out, though it
// still uses up a position in the field numbering.
enum zqedittype : std::uint8_t {
    etsimple = 0, etpicklist = 1, etdroplist = 2, etellipsis = 3, etspinedit = 4, etboolean = 5, etnoedit = 6,
    etselect = 7, etwpassword = 8, etdate = 9, ettime = 10, etcategory = 11, etcalculator = 12, etfolder = 13
};
enum aautokeypressroutine : std::uint8_t {
    akpcapitals = 0, aksmsno = 1, akpassword = 2, akposnumericonly = 3, aknumericonly = 4, akposfloatonly = 5,
    akfloatonly = 6, akhexnumberonly = 7, aktokennumbers = 8, akblanknumericonly = 9
};
// A set of key filters: member n at bit n.
using akeyroutines = std::uint16_t;
// Filters combine with a bitwise or: aksmsno gives 2 and aknumericonly gives 16, so both together
// are 18. The highest member, 9, gives 512; a member above 15 would not fit the 16-bit set.
constexpr akeyroutines keyroutine(aautokeypressroutine r) { return akeyroutines(1u << r); }

struct taespinrecord {
    std::uint8_t nodecimal = 2;
    long double increment = 1;
    long double Min = 0;
    long double Max = 0;
    bool floatvalue = false;
};
taespinrecord buildspinrecord();
// The maximum comes before the minimum here, the reverse of the member order in taespinrecord.
// Swapped arguments compile without complaint because both are long double.
taespinrecord buildspinrecord(std::uint8_t nodecimal, long double increment, long double maximum, long double minimum,
                              bool floatvalue);

struct taeditobject;
using aeditproc = std::function<void(Taddeditform* sender, taeditobject* field, QPoint gridpoint, int width)>;
using auserkeyevent = std::function<void(QObject* sender, QChar& key)>;

// One field of the record. Data and hiddendata each have an old counterpart, and a save sends the
// current and the old value of one pair, so the server receives both.
struct taeditobject {
    QString caption;
    zqedittype selecttype = etsimple;
    QString parentid;
    QString fieldname;
    QString Data;
    QString OldData;
    QString defaultdata;
    QString hiddendata;
    QString oldhiddendata;
    QString defaulthiddendata;
    // Selects the pair that is saved: hiddendata with oldhiddendata when set, otherwise Data with
    // OldData.
    bool usehidden = false;
    bool readonly = false;
    std::int32_t dropindex = -1;
    std::int16_t maxtextwidth = 0;
    bool canbeblanked = false;
    aeditproc editproc;
    auserkeyevent userkeyevent;
    akeyroutines keyroutines = 0;
    taespinrecord spinrecord;
    QStringList dropdownlist;
    QString dropvalues;
    QString hintdata;
    bool haschanged = false;
    QString errormsg;
};

// The dialog's request channel to the service (the communications engine's
// request object stands behind it). Its handlers run on the channel's own
// thread; after removeRequestObject returns none runs any more.
class aaddeditrequest
{
public:
    virtual ~aaddeditrequest() = default;
    // A false result means nothing went out; the dialog then shows a message, does not turn busy
    // and keeps its previous request number.
    virtual bool sendmessage(const QString& text, bool waitforresponse, int timeoutms) = 0;
    // Request number of the request the last send opened.
    virtual std::int16_t responserequestno() const = 0;
    // The time-out handler ignores a request for which this is false, so an answered request must
    // stop reporting true.
    virtual bool awaitingresponse() const = 0;
    virtual QString requestobjectid() const = 0;
};

// The dialog decides in requestscompleted whether to close, from a flag that processrequestmessage
// sets. The replies of a request must therefore be delivered before its completion is signalled.
struct aaddeditrequesthandlers {
    std::function<void(const QString& message)> processrequestmessage;
    std::function<void(aaddeditrequest*)> requesttimeoutproc;
    std::function<void(aaddeditrequest*)> requestcommscancel;
    std::function<void(aaddeditrequest*)> requestscompleted;
};

class aaddeditcommsengine
{
public:
    virtual ~aaddeditcommsengine() = default;
    // Throws when the request object cannot be made.
    virtual aaddeditrequest* addRequestObject(const QString& name, aaddeditrequesthandlers handlers) = 0;
    // The handlers given to addRequestObject capture the dialog by plain pointer, so the request
    // object has to be removed before the dialog is destroyed.
    virtual void removeRequestObject(const QString& requestobjectid) = 0;
    virtual bool applicationterminating() const { return false; }
};

class Taddeditform : public QDialog
{
public:
    using aerrorproc = std::function<void(const QString& text, const std::exception* e)>;
    using avalidateproc = std::function<int(Taddeditform*)>;
    using aokclickfunc = std::function<bool(Taddeditform*)>;
    using amultiaddproc = std::function<int(Taddeditform*)>;
    using apostmodifyproc = std::function<QString(const QString& fielddata)>;
    using amessagebuildproc = std::function<void(Taddeditform*, QString& message)>;
    using adataproc = std::function<void(Taddeditform* dataobject, const QString& data)>;
    using atextproc = std::function<void(const QString& text)>;
    using ayesnoproc = std::function<bool(const QString& question)>;
    using adialogproc = std::function<void(Taddeditform*)>;

    explicit Taddeditform(QWidget* owner);
    ~Taddeditform() override;

    taeditobject* addeditobject(const QString& caption, const QString& parentid, const QString& data,
                                const QString& olddata, const QString& fieldname, const QString& dropvalues,
                                std::int16_t maxtextwidth, const taespinrecord& spinrecord, zqedittype selecttype,
                                aeditproc editproc = {}, auserkeyevent userkeyevent = {}, akeyroutines keyroutines = 0,
                                bool canbeblanked = false, const QString& hintdata = QString());
    taeditobject* addeditobject_EX(const QString& caption, const QString& parentid, const QString& data,
                                   const QString& olddata, const QString& hiddendata, const QString& oldhiddendata,
                                   const QString& fieldname, const QString& dropvalues, bool usehidden,
                                   bool canbeblanked, std::int16_t maxtextwidth, const taespinrecord& spinrecord,
                                   zqedittype selecttype, aeditproc editproc = {}, auserkeyevent userkeyevent = {},
                                   const QString& hintdata = QString());
    // Takes the key filters that addeditobject_EX lacks, and has no default arguments, so a caller
    // must pass every value.
    taeditobject* addeditobject_EXF(const QString& caption, const QString& parentid, const QString& data,
                                    const QString& olddata, const QString& hiddendata, const QString& oldhiddendata,
                                    const QString& fieldname, const QString& dropvalues, bool usehidden,
                                    bool canbeblanked, std::int16_t maxtextwidth, const taespinrecord& spinrecord,
                                    zqedittype selecttype, aeditproc editproc, auserkeyevent userkeyevent,
                                    akeyroutines keyroutines, const QString& hintdata);

    void setfunctype(aeditfunctiontype mode);
    void setclickpoint(const QPoint& point);
    void setforcedposition(const QPoint& point);
    void setcontiniousadd(bool flag);
    void updateeditdata(int index, const QString& newdata, bool flag = false);
    void reseteditdata(const QString& newdata);
    void clearallfields();
    // The exchange code reads a negative result as no field of that name.
    int findeditobjectpos(const QString& fieldname) const;
    void refresheditgrid();
    QString buildresultstring() const;
    void DisplayInfoMessage(const QString& text);
    // Touches widgets directly, so it belongs on the main thread; the reply handlers reach it
    // through syncexecute.
    void setbusypanels(bool busy);

    // Builds the grid, sizes and places the dialog (done at every show).
    void buildeditgrid();
    // Also called by dialogtimerTimer when the user agrees to the server's question, to send the
    // save a second time.
    void okbtnClick();
    void cancelbtnClick();
    // The save message of add and edit (server-backed).
    QString buildsavemessage();
    void requestremotecurrentdata();

    // the exchange's handlers, called on the request channel's thread
    void processrequestmessage(const QString& message);
    void requesttimeoutproc(aaddeditrequest* request);
    void requestcommscancel(aaddeditrequest* request);
    void requestscompleted(aaddeditrequest* request);

    int fieldcount() const { return int(ffields.size()); }
    // Callers pass indexes that may be negative or come from the server, and rely on null for an
    // index without a field.
    taeditobject* field(int index) const;
    // The editor of a field's row, none for fields without a row.
    QWidget* editorof(int index) const;
    // A negative result means no row is focused; triggerdelayedfocus then gives the focus to the
    // grid.
    int focusedfield() const;
    void focusfield(int index);
    QString lastinfomessage() const { return flastinfomessage; }

    aeditfunctiontype ffunctiontype = efuncadd;
    // Packed at the front of the save message as its id. When it equals ccadddata, the dialog may
    // stay open for another record.
    std::uint8_t ffunctioncmd = 2;
    aeditformtype feditformtype = eftedit;
    QString frequestID;
    QString fprepdata;
    QString ftableprefix;
    bool flocaladdedit = false;
    bool fclearallafteradd = false;
    bool fskipnochangecheck = false;
    bool fmanualclose = false;
    int fmaxrows = 10;
    QPoint fclickpos;
    bool fclickposactive = false;
    QPoint fforcedpos;
    bool fforcedposition = false;
    QPoint fposdiff;
    std::atomic<bool> fchangesmade{false};
    // Set by a crcmdok reply and read when the request completes. It is cleared again when the
    // dialog stays open for another add, since a leftover true would close it after a later
    // request that had failed.
    std::atomic<bool> oktoclose{false};
    QString fDndData;

    // server exchange
    aaddeditcommsengine* fcommsengine = nullptr;
    // Created on the first request and reused for later ones; null until then, or when there is no
    // engine or the creation threw.
    aaddeditrequest* requestcomms = nullptr;
    // Number of the request being waited for; 0 means none, and a time-out that arrives then is
    // ignored.
    std::atomic<std::int16_t> fcommsrequestid{0};
    // When empty, requestremotecurrentdata returns without sending anything.
    QString fdatapopulaterequestmsg;
    // While set, a crcmdok reply does not mark the dialog as changed or ready to close.
    std::atomic<bool> fremovedatapopulateactive{false};
    // Sent as FUPD in the save message. It is true only for the resend after the user has agreed
    // to the server's question.
    std::atomic<bool> forcedupdate{false};
    // Stops the SQL of crexesql replies only; SQL that comes with a crcquestion still runs.
    std::atomic<bool> fignoresqlresults{false};
    std::atomic<bool> finternaldatachange{false};
    QString dialogstring() const;
    QString freceivedremotedata() const;
    QString ftxtresultstr() const;
    QString fresultdbfields() const;
    // Request time-out (60 s) and close-timer interval (100 ms).
    int frequesttimeout = 60000;
    int fclosetime = 100;

    avalidateproc fvalidateproc;
    aokclickfunc fokclickfunc;
    amultiaddproc flocalmultiaddproc;
    // Receives the tagged field data before the surrounding message is built, and its return value
    // replaces that data.
    apostmodifyproc fpostmodifyproc;
    // Leaving the message empty cancels the send and puts the focus on the first visible row.
    amessagebuildproc fremotemessagebuildproc;
    adataproc fremoteflddatarecproc;
    // When set, it receives the text of a crtextresult reply, which is then not stored for
    // ftxtresultstr.
    atextproc ftxtresultproc;
    atextproc fnotifyproc;
    atextproc fshowinfo;
    // The guarded SQL runner of the data module (authorizer, one statement,
    // session database only); runs on a worker thread.
    atextproc fexecutesqlproc;
    // When unset, the server's question counts as answered with no.
    ayesnoproc fyesnodialogproc;
    // Called before the close timer starts, so it also runs after each successful add that keeps
    // the dialog open.
    adialogproc fsuccesscomplete;
    std::function<void(QDragMoveEvent*)> fondragoverevent;
    std::function<void(QDropEvent*)> fondragdropevent;
    aerrorproc ferrorproc;

    QTreeWidget* grid = nullptr;
    QPushButton* okbtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    QPushButton* dropokbtn = nullptr;
    QPushButton* dropcancelbtn = nullptr;
    QPushButton* dropclearbtn = nullptr;
    QCheckBox* continueadd = nullptr;
    QStackedWidget* buttonpages = nullptr;
    Tsmallspinner* editspinner = nullptr;
    Tsmallspinner* dropspinner = nullptr;
    QWidget* dndstrip = nullptr;
    tstackedmessagebox* messagebox = nullptr;
    timagelist* messageimages = nullptr;
    QTimer* closetimer = nullptr;
    QTimer* dialogtimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void reporterror(const char* method, const std::exception& e);
    QWidget* makeeditor(int index);
    QString editorvalue(int index) const;
    void seteditorvalue(int index, const QString& value);
    void commitrow(int index);
    bool applykeyfilters(int index, QWidget* editor, QChar& key);
    bool handlegridkey(int index, QKeyEvent* event);
    bool handleformkey(QKeyEvent* event);
    void openhintlist(int index);
    void runeditbutton(int index);
    void sizeandplace();
    QList<QTreeWidgetItem*> visiblerows() const;
    int fieldofitem(QTreeWidgetItem* item) const;
    QPushButton* activeok() const;
    QPushButton* activecancel() const;
    Tsmallspinner* activebusyspinner() const;
    QWidget* activebuttonpanel() const;
    void showinfo(const QString& text, int icon);
    bool getrequestobject(const char* method);
    bool sendrequest(const QString& message);
    void sendsave();
    void dialogtimerTimer(const QString& sqltext);
    void closetimerTimer();
    void triggerdelayedfocus();
    void settextresult(QString& target, const QString& value);
    QString readtext(const QString& source) const;

    // Each field is allocated on its own, so a pointer to one stays valid when the vector grows.
    std::vector<std::unique_ptr<taeditobject>> ffields;
    std::vector<QTreeWidgetItem*> frows;
    std::vector<QWidget*> feditors;
    int fcaptionwidth = 0;
    int fvaluewidth = 0;
    // Once set, replies are dropped and the busy, focus and question steps return at once.
    std::atomic<bool> fstopping{false};
    // Counts requests that really went out; dialogtimerTimer compares it before and after a
    // resend.
    int fsendcount = 0;
    QWidget* flastfocus = nullptr;
    QString flastinfomessage;
    // Guards the four texts below, which the channel's thread writes while other threads may read
    // them. Mutable because the const accessors lock it.
    mutable std::mutex ftextlock;
    QString fdialogstring, freceiveddata, ftxtresult, fresultfields;
};

Taddeditform* openaddedit(QWidget* owner, aeditfunctiontype functiontype, const QString& prepdata,
                          Taddeditform::aokclickfunc okclickfunc, Taddeditform::avalidateproc validateproc,
                          Taddeditform::aerrorproc errorproc);
