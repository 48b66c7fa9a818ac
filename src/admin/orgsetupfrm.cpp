/*
 * Runs the organisation set-up window: it requests an organisation's tables, builds profiles,
 * events and users from the local copies and lists the profiles. showorganisation sets the
 * organisation and triggers the request; once the tables are loaded, populateaftertableloaded
 * rebuilds eventprofiles and openeventalerts fills the list from it. Other replies come in through
 * processrequestmessage. A new profile goes through a modal dialog, whose input
 * eventalert_precheckadd checks, and then into the local table, the model and the list. The
 * stopping flag, set by the destructor, turns late callbacks into no-ops.
 */
#include "admin/orgsetupfrm.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/smsformrequest.h"
#include "foundation/addeditfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

// The window that openorganisationsetupform made and reuses, null while there is none. The
// destructor sets it back to null, so the pointer does not outlive the window.
Torganisationsetupform* organisationsetupform = nullptr;

namespace {

void osfault(const char* method, const std::exception& e)
{
    reportformfault("Torganisationsetupform", method, e);
}

// Removes trailing blanks only, so leading ones stay: "  Ann  " becomes "  Ann". A null value
// gives an empty text.
QString ostrimmed(const QVariant& v)
{
    QString s = v.toString();
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

// Goes through 64 bits so that ids in the upper half of the 32-bit range survive: 4294967295 stays
// as it is, and a stored -1 gives the same number. A null value gives 0.
std::uint32_t osu32(const QVariant& v)
{
    return std::uint32_t(v.toLongLong());
}

const QColor kstrip(123, 127, 139), kselected(0, 122, 204);

} // namespace

// The database falls back to the data system's and may still be null, which is why its users test
// fsystemdb first. fbusy is made in the initialiser list because makeformrequestends below is
// handed its pointer.
Torganisationsetupform::Torganisationsetupform(QWidget* owner, TClientCommsEngine* engine, vo::db::Database* systemdb)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint),
      fsystemdb(systemdb ? systemdb : (datasystem ? datasystem->systemdb : nullptr)),
      fbusy(std::make_unique<asmsbusywait>())
{
    setObjectName(QStringLiteral("organisationsetupform"));
    setWindowTitle(QStringLiteral("Organisation Setup"));
    // Closing the window destroys it, so the next opening builds a new one and nothing may keep a
    // plain pointer to it across a close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 400);

    auto* strip = new QWidget(this);
    strip->setAutoFillBackground(true);
    QPalette sp = strip->palette();
    sp.setColor(QPalette::Window, kstrip);
    strip->setPalette(sp);
    strip->setFixedWidth(48);
    eventalertbtn = new QPushButton(QStringLiteral("\u26A0"), strip);
    eventalertbtn->setObjectName(QStringLiteral("eventalertbtn"));
    assetfieldsbtn = new QPushButton(QStringLiteral("\u2261"), strip);
    assetfieldsbtn->setObjectName(QStringLiteral("assetfieldsbtn"));
    assetfieldsbtn->setToolTip(QStringLiteral("Mirror Image"));
    mainspinner = new Tsmallspinner(strip);
    mainspinner->setimagetype(ssitfbw24);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    auto* sl = new QVBoxLayout(strip);
    sl->setContentsMargins(2, 2, 2, 2);
    sl->addWidget(eventalertbtn);
    sl->addWidget(assetfieldsbtn);
    sl->addStretch(1);
    sl->addWidget(mainspinner);
    for (QPushButton* b : {eventalertbtn, assetfieldsbtn}) {
        // A flat button normally leaves its background unpainted; filling it is what makes the
        // palette colour set by setbtncolors visible.
        b->setFlat(true);
        b->setAutoFillBackground(true);
        connect(b, &QPushButton::clicked, this, [this, b] {
            selectedbtn = b;
            setbtncolors();
            pages->setCurrentIndex(b == eventalertbtn ? 0 : 1);
        });
    }

    pages = new QStackedWidget(this);
    auto* events = new QWidget(pages);
    profilelist = new QListWidget(events);
    eventlist = new QListWidget(events);
    userlist = new QListWidget(events);
    auto* eg = new QGridLayout(events);
    eg->addWidget(new QLabel(QStringLiteral("Event Profiles"), events), 0, 0);
    eg->addWidget(new QLabel(QStringLiteral("Status Events "), events), 0, 1);
    eg->addWidget(new QLabel(QStringLiteral("Details "), events), 0, 2);
    eg->addWidget(new QLabel(QStringLiteral("Notify Users"), events), 0, 3);
    eg->addWidget(profilelist, 1, 0);
    eg->addWidget(eventlist, 1, 1);
    eg->addWidget(new QWidget(events), 1, 2);
    eg->addWidget(userlist, 1, 3);
    pages->addWidget(events);
    pages->addWidget(new QWidget(pages)); // the asset fields page has no content
    // "New", "Edit" and "Delete" on both lists; only a new profile does something.
    for (QListWidget* list : {profilelist, eventlist}) {
        auto* n = new QAction(QStringLiteral("New"), list);
        n->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        auto* e = new QAction(QStringLiteral("Edit"), list);
        e->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
        auto* d = new QAction(QStringLiteral("Delete"), list);
        d->setShortcut(QKeySequence(Qt::Key_Delete));
        for (QAction* a : {n, e, d}) {
            // Both lists use the same key sequences. Limiting each shortcut to the list that has
            // the focus keeps them apart; with a window-wide context Qt would find them ambiguous.
            a->setShortcutContext(Qt::WidgetShortcut);
            list->addAction(a);
        }
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
        if (list == profilelist)
            connect(n, &QAction::triggered, this, [this] { neweventprofileadd(); });
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
    layout->addWidget(pages, 1);
    selectedbtn = eventalertbtn;
    setbtncolors();

    try {
        // The addresses of tablemanager and stopping are passed, not their values: tablemanager is
        // still empty here and is only filled by the second try block. fends has to exist before
        // requestcomms, whose handlers it supplies.
        fends = makeformrequestends(
            this, fbusy.get(), &tablemanager, &stopping, mainspinner,
            [](const QString& text) { displayinfomsg(text, ttierror, true); }, QStringLiteral("Request has Timed Out"));
        requestcomms = std::make_unique<asmsformrequest>(
            engine, fends->handlers([this](const QString& r) { processrequestmessage(r); }));
    } catch (const std::exception& e) {
        osfault("FormCreate", e);
    }
    try {
        // The identity becomes at least eight upper case hex digits, padded with zeros, so 0x1a2b
        // gives "OS00001A2B". Every local table name of this window starts with this prefix.
        ftableprefix = QStringLiteral("OS%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();
        // This has a try block of its own, so a failure to make requestcomms does not prevent it;
        // the manager is then made with a null request object.
        tablemanager = makeformtablemanager(requestcomms ? requestcomms->object() : nullptr, tablechannel,
                                            ftableprefix, QStringLiteral("ORGSETUP"), this,
                                            [this] { populateaftertableloaded(); });
    } catch (const std::exception& e) {
        osfault("FormCreate", e);
    }
}

Torganisationsetupform::~Torganisationsetupform()
{
    // Set before anything is taken down, so that a callback arriving during the teardown returns
    // at once.
    stopping = true;
    // Another instance may have been constructed directly; destroying that one must leave the
    // shared pointer alone.
    if (organisationsetupform == this)
        organisationsetupform = nullptr;
    try {
        // The order is explicit because members would otherwise go in reverse order of
        // declaration, which would destroy tablechannel first and tablemanager after requestcomms
        // and fends. Here the request object goes first, then the manager, then its channel.
        requestcomms.reset();
    } catch (const std::exception& e) {
        osfault("FormDestroy", e);
    }
    try {
        tablemanager.reset();
        tablechannel.reset();
    } catch (const std::exception& e) {
        osfault("FormDestroy", e);
    }
    eventprofiles.clear();
}

void Torganisationsetupform::setbtncolors()
{
    for (QPushButton* b : {eventalertbtn, assetfieldsbtn}) {
        QPalette p = b->palette();
        p.setColor(QPalette::Button, b == selectedbtn ? kselected : kstrip);
        b->setPalette(p);
    }
}

// A request still running for another organisation has to be cancelled before triggerdatarequest
// is called, because that method does nothing while the manager is active and the new organisation
// would never be asked for. A running request for the same organisation is kept, and the call then
// only brings the window forward.
void Torganisationsetupform::showorganisation(std::uint32_t orgid, const QString& name)
{
    setWindowTitle(QStringLiteral("Organisation ") + name + QStringLiteral(" Setup"));
    if (orgid != forgid && tablemanager && tablemanager->active()) {
        // The outstanding answer is the other organisation's: drop it and ask again.
        tablemanager->cancelrequest();
        mainspinner->setactive(false);
    }
    forgid = orgid;
    if (isVisible()) {
        raise();
        activateWindow();
    } else if (parentWidget()) {
        showwindowform(parentWidget(), this);
    } else {
        show();
    }
    triggerdatarequest();
}

void Torganisationsetupform::triggerdatarequest()
{
    // One request runs at a time. A call made during a running one is dropped, not queued.
    if (stopping || !tablemanager || tablemanager->active())
        return;
    try {
        sendformtablerequest(*tablemanager, mainspinner, forgid,
                             QStringLiteral("Error : Unable to Request Organisation Setup Information"));
    } catch (const std::exception& e) {
        osfault("triggerdatarequest", e);
    }
}

void Torganisationsetupform::processrequestmessage(const QString& reply)
{
    if (stopping)
        return;
    try {
        const asmsreply r = splitsmsreply(reply);
        if (r.id == crerror || r.id == crmsgdialog) {
            const QString body = r.body;
            // The message window is opened from the event loop of the form's thread, not from
            // inside the reply handler. The text is captured by value because r is gone by then,
            // stopping is tested again because time has passed, and Qt discards the call if the
            // form is destroyed first.
            QMetaObject::invokeMethod(this, [this, body] {
                if (!stopping)
                    showmsgwindow(pages, anotifycontroltypes(1), body, {});
            }, Qt::QueuedConnection);
        } else {
            fends->commonreply(r, reply);
        }
    } catch (const std::exception& e) {
        osfault("processrequestmessage", e);
    }
}

// Rebuilds the whole model from up to three local tables, profiles on top, then their events, then
// each event's users. A missing events or users table just leaves that level empty. If a query
// throws, the profiles finished so far stay in the model and are still listed.
void Torganisationsetupform::populateaftertableloaded()
{
    if (stopping)
        return;
    eventprofiles.clear();
    try {
        if (fsystemdb && fsystemdb->tableExists(ftableprefix + QStringLiteral("_eventprofiles"))) {
            vo::db::Query pq(fsystemdb), eq(fsystemdb), uq(fsystemdb);
            pq.setSQL(QStringLiteral("SELECT * FROM ") + ftableprefix + QStringLiteral("_eventprofiles ORDER BY profilename"));
            pq.open();
            const bool haveevents = fsystemdb->tableExists(ftableprefix + QStringLiteral("_triggerevents"));
            const bool haveusers = fsystemdb->tableExists(ftableprefix + QStringLiteral("_eventusers"));
            // A column the table lacks reads as an empty value, which the conversions below turn
            // into 0, false or an empty text, so a table without it still loads.
            const auto col = [](const vo::db::Query& q, int rec, const char* name) {
                const int i = q.fieldIndex(QLatin1String(name));
                return i >= 0 ? q.cell(rec, i) : QVariant();
            };
            // Records are numbered from 1, so the loop includes recordCount() itself.
            for (int p = 1; p <= pq.recordCount(); ++p) {
                auto profile = std::make_unique<zqevenprofilerecord>();
                profile->profileid = osu32(col(pq, p, "profileid"));
                profile->profilename = ostrimmed(col(pq, p, "profilename"));
                if (haveevents) {
                    // eq is run again for every profile and uq for every event, each closed before
                    // it gets its new statement. Two profiles with three events each take 1 + 2 +
                    // 6 = 9 queries. The ids joined into the statements are numbers formatted
                    // here, so they add digits only.
                    eq.close();
                    eq.setSQL(QStringLiteral("SELECT * FROM ") + ftableprefix + QStringLiteral("_triggerevents WHERE profileid=") +
                              QString::number(profile->profileid) + QStringLiteral(" ORDER BY eventdescription"));
                    eq.open();
                    for (int e = 1; e <= eq.recordCount(); ++e) {
                        auto ev = std::make_unique<zqtriggereventrecord>();
                        ev->eventid = osu32(col(eq, e, "eventid"));
                        ev->description = ostrimmed(col(eq, e, "eventdescription"));
                        ev->triggermode = std::uint8_t(col(eq, e, "triggermode").toInt());
                        ev->endstatusbit = std::uint8_t(col(eq, e, "endstatusbit").toInt());
                        ev->endtriggerstate = std::uint8_t(col(eq, e, "endtriggerstate").toInt());
                        ev->startstatusbit = std::uint8_t(col(eq, e, "startstatusbit").toInt());
                        ev->starttriggerstate = std::uint8_t(col(eq, e, "starttriggerstate").toInt());
                        ev->downloadvideo = col(eq, e, "downloadvideo").toLongLong() != 0;
                        ev->videochannels = osu32(col(eq, e, "videochannels"));
                        ev->videstartgap = osu32(col(eq, e, "videstartgap"));
                        ev->videoendgap = osu32(col(eq, e, "videoendgap"));
                        ev->videodownloadtype = std::uint8_t(col(eq, e, "videodownloadtype").toInt());
                        if (haveusers) {
                            uq.close();
                            uq.setSQL(QStringLiteral("SELECT * FROM ") + ftableprefix + QStringLiteral("_eventusers WHERE eventid=") +
                                      QString::number(ev->eventid) + QStringLiteral(" ORDER BY username"));
                            uq.open();
                            for (int u = 1; u <= uq.recordCount(); ++u)
                                ev->notifyusers << zqeventuserrecord{osu32(col(uq, u, "userid")),
                                                                     ostrimmed(col(uq, u, "username")), 0,
                                                                     col(uq, u, "blocked").toLongLong() != 0};
                        }
                        // The event is added once its users are complete. The move hands ownership
                        // to the profile and leaves ev null, so ev must not be used after this.
                        profile->profilevents.push_back(std::move(ev));
                    }
                }
                eventprofiles.push_back(std::move(profile));
            }
        }
    } catch (const std::exception& e) {
        osfault("populateaftertableloaded", e);
    }
    if (selectedbtn == eventalertbtn)
        openeventalerts();
}

// Rows are added in the order of eventprofiles, so after this call row n shows eventprofiles[n].
// The first row is selected when there is one.
void Torganisationsetupform::openeventalerts()
{
    profilelist->clear();
    for (const auto& p : eventprofiles)
        profilelist->addItem(p->profilename);
    if (profilelist->count() > 0)
        profilelist->setCurrentRow(0);
}

// Tells whether the query returns at least one row. Parameters count from 1 while the list counts
// from 0, so values[0] is bound as parameter 1. With no database the answer is false, the same as
// for nothing found.
bool Torganisationsetupform::dataexists(const QString& sql, const QVariantList& values)
{
    if (!fsystemdb)
        return false;
    vo::db::Query q(fsystemdb);
    q.setSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        q.setParam(i + 1, values[i]);
    q.open();
    const bool found = q.recordCount() > 0;
    q.close();
    return found;
}

// Walks the fields in order and stops at the first error, putting the text into that field's
// errormsg and returning its position. It serves two dialog shapes: with a single field only the
// name is checked, a longer one has its trigger fields checked as well. After an exception, which
// is logged, the result is -1.
int Torganisationsetupform::eventalert_precheckadd(Taddeditform* dialog)
{
    try {
        const int n = dialog->fieldcount();
        for (int i = 0; i < n; ++i) {
            taeditobject* f = dialog->field(i);
            if (i == 0) {
                // Trimming makes a name of blanks count as empty. The look-up below compares lower
                // case with lower case, so "Night" is refused when "NIGHT" exists.
                const QString name = f->Data.trimmed();
                if (name.isEmpty()) {
                    f->errormsg = QStringLiteral("Profile Name cannot be left empty");
                    return 0;
                }
                // Bound, so that any name is only compared.
                if (dataexists(QStringLiteral("SELECT profilename FROM ") + ftableprefix +
                                   QStringLiteral("_eventprofiles WHERE LOWER(profilename)=?"),
                               {name.toLower()})) {
                    f->errormsg = QStringLiteral("Profile Name already exists");
                    return 0;
                }
                if (n == 1)
                    return -1;
            } else if (i == 2 && f->hiddendata.isEmpty()) {
                f->errormsg = QStringLiteral("No Trigger Status Selected");
                return 2;
            } else if (i == 3) {
                bool ok = false;
                // An empty text, one that is not a number and a plain 0 are all treated as no
                // action chosen.
                const qint64 action = f->hiddendata.toLongLong(&ok);
                if (!ok || action == 0) {
                    f->errormsg = QStringLiteral("No Trigger Action Selected");
                    return 3;
                }
                // Tests the bit of value 8 in the low byte: 12 (8 + 4) has it, 4 does not. Only
                // then do the video fields matter, and n > 7 makes sure that fields 5 to 7 exist
                // before they are read.
                if ((action & 0xFF & 8) && n > 7) {
                    // Field 6 is required only when field 5 stands at its entry 1, and its entry 0
                    // counts as no choice, just like a negative index.
                    if (dialog->field(5)->dropindex == 1 && dialog->field(6)->dropindex < 1) {
                        dialog->field(6)->errormsg = QStringLiteral("A Video Start Event must be selected");
                        return 6;
                    }
                    // Only the low byte counts, so 256 is refused like 0, and so is a text that is
                    // not a number.
                    if ((dialog->field(7)->hiddendata.toLongLong() & 0xFF) == 0) {
                        dialog->field(7)->errormsg = QStringLiteral("A Video Channel must be selected");
                        return 7;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        osfault("eventalert_precheckadd", e);
    }
    return -1;
}

// The insert comes first: if it throws, neither the model nor the list receives the profile.
// Without a database only those two are updated. The new profile goes to the end and is selected;
// it takes its place by name at the next rebuild, which reads the table in name order.
void Torganisationsetupform::addnewprofile(std::uint32_t profileid, const QString& profilename)
{
    try {
        auto profile = std::make_unique<zqevenprofilerecord>();
        profile->profileid = profileid;
        profile->profilename = profilename;
        if (fsystemdb) {
            vo::db::Query q(fsystemdb);
            q.setSQL(QStringLiteral("INSERT INTO ") + ftableprefix +
                     QStringLiteral("_eventprofiles (profileid,orgid,profilename) VALUES (?,?,?)"));
            // Widened to 64 bits so that an id above 2147483647 is not stored as a negative
            // number.
            q.setParam(1, qint64(profileid));
            q.setParam(2, qint64(forgid));
            q.setParam(3, profilename);
            q.execSQL();
        }
        eventprofiles.push_back(std::move(profile));
        profilelist->addItem(profilename);
        profilelist->setCurrentRow(profilelist->count() - 1);
    } catch (const std::exception& e) {
        osfault("addnewprofile", e);
    }
}

void Torganisationsetupform::neweventprofileadd()
{
    try {
        // exec() below runs its own event loop, in which this window can be closed and destroyed
        // together with the dialog. Guarded pointers turn null in that case, where this and a
        // plain pointer would dangle.
        QPointer<Torganisationsetupform> self(this);
        QPointer<Taddeditform> dialog = createaddeditform(
            pages, efuncadd, QStringLiteral("EVENTPROFILE"), QStringLiteral("Event Profile Add"), {},
            [self](Taddeditform* f) { return self ? self->eventalert_precheckadd(f) : -1; }, ftableprefix, TPoint{0, 0},
            false, TPoint{0, 0});
        if (!dialog) {
            showmsgwindow(pages, anotifycontroltypes(2), QStringLiteral("System Error : Unable to create New Event Profile Form"),
                          {});
            return;
        }
        // The answer is read after exec() returns, so closing must not delete the dialog; it is
        // deleted by hand at the end instead.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->fprepdata = QStringLiteral("*PACKED*") + packagemsg(buildxmlstr({QString::number(forgid)}, QStringLiteral("IDS")));
        dialog->setWindowTitle(QStringLiteral("Event Profile Add"));
        // This is the only field, so eventalert_precheckadd ends after checking the name.
        dialog->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("profilename"), QString(),
                              30, taespinrecord{}, etsimple, {}, {}, akeyroutines(1u << akpcapitals), false);
        const int result = dialog->exec();
        if (self && dialog && result == QDialog::Accepted) {
            // Both the id and the name are taken from the dialog's result text, not from the input
            // field. An id that is missing or not a number becomes 0.
            const QString answer = dialog->ftxtresultstr();
            addnewprofile(getxmltag(answer, QStringLiteral("profileid")).toUInt(),
                          getxmltag(answer, QStringLiteral("profilename")));
        }
        // Does nothing when the dialog has already gone with its parent, since the guarded pointer
        // is null then.
        delete dialog.data();
    } catch (const std::exception& e) {
        osfault("neweventprofileadd", e);
    }
}

// Constructs the window only while the shared pointer is null, so engine and mainwindow have no
// effect on a window that is already open; that one just switches to the given organisation.
Torganisationsetupform* openorganisationsetupform(QWidget* mainwindow, TClientCommsEngine* engine, std::uint32_t orgid,
                                                  const QString& name)
{
    if (!organisationsetupform)
        organisationsetupform = new Torganisationsetupform(mainwindow, engine);
    organisationsetupform->showorganisation(orgid, name);
    return organisationsetupform;
}
