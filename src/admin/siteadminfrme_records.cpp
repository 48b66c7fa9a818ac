// The record actions of the administration tree: New, Edit and Delete of
// agents, organisations, users and visual profiles, each through the shared
// add/edit dialog (which sends the change itself) with the frame's checks, or
// through the frame's own delete request confirmed by the service.

#include "admin/siteadminfrme.h"

#include "admin/funcselectfrm.h"
#include "admin/siteadminfunc.h"
#include "comms/commsobject_request.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QPointer>
#include <QTreeWidget>

namespace {

// The position is the stored machinelock value: 0 is "All", 1 "Organisation", 2 "Individual".
// machinelockentries and Edit_User both rely on this order.
const QString kmachinelockdesc[3] = {QStringLiteral("All"), QStringLiteral("Organisation"),
                                     QStringLiteral("Individual")};

vo::db::Database* sitedb()
{
    // Null while there is no data system. rowexists then answers false and firstrow an empty map,
    // which the edit methods report as a record that cannot be located.
    return datasystem ? datasystem->systemdb : nullptr;
}

// True when the bound statement finds a row.
bool rowexists(const QString& sql, const QVariantList& values)
{
    vo::db::Database* db = sitedb();
    if (!db)
        return false;
    vo::db::Query q(db);
    q.setSQL(sql);
    // Parameters are numbered from 1 and the list from 0, so values[0] fills the first question
    // mark of the statement.
    for (int i = 0; i < values.size(); ++i)
        q.setParam(i + 1, values[i]);
    q.open();
    return q.recordCount() > 0;
}

// The first row of a bound statement as name -> value; empty when none.
QVariantMap firstrow(const QString& sql, const QVariantList& values)
{
    QVariantMap row;
    vo::db::Database* db = sitedb();
    if (!db)
        return row;
    vo::db::Query q(db);
    q.setSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        q.setParam(i + 1, values[i]);
    q.open();
    if (q.recordCount() == 0)
        return row;
    // Keys are the column names in lower case, so rowtext and rownumber must be asked with lower
    // case names. Rows count from 1 in cell(), columns from 0. The values are copied into the map
    // and outlive the query.
    for (int c = 0; c < q.fieldCount(); ++c)
        row.insert(q.fieldDefs().at(c).name.toLower(), q.cell(1, c));
    return row;
}

QString rowtext(const QVariantMap& row, const char* name)
{
    // A column that is absent or null turns into an empty text, so callers need no test of their
    // own.
    return siteadminrtrim(row.value(QString::fromLatin1(name)).toString());
}

qlonglong rownumber(const QVariantMap& row, const char* name)
{
    // Absent, null or non-numeric values all give 0, which the callers cannot tell from a stored
    // 0.
    bool ok = false;
    const qlonglong n = row.value(QString::fromLatin1(name)).toLongLong(&ok);
    return ok ? n : 0;
}

bool externaltext(const QString& v)
{
    // "true", " T " and "1" count as set; everything else, such as "yes" or an empty text, counts
    // as not set. Flags are compared through this function so that different spellings of the same
    // state are equal.
    const QString t = v.trimmed().toUpper();
    return t == QLatin1String("TRUE") || t == QLatin1String("T") || t == QLatin1String("1");
}

// The field's value as sent: the hidden value of a list with values, else its text.
QString valueof(const taeditobject* f)
{
    return f ? (f->usehidden ? f->hiddendata : f->Data) : QString();
}
QString oldvalueof(const taeditobject* f)
{
    // The counterpart of valueof for the value the dialog was opened with; comparing the two shows
    // whether the operator changed the field.
    return f ? (f->usehidden ? f->oldhiddendata : f->OldData) : QString();
}

// Sets the field's message and answers its index.
int refuse(Taddeditform* d, int index, const QString& text)
{
    // The index is answered even when the field does not exist, so the refusal still holds without
    // a place for its text. Throughout the checks -1 means accepted, and an index of 0 or more
    // means refused at that field.
    if (taeditobject* f = d->field(index))
        f->errormsg = text;
    return index;
}

// The element n (1-based) of an unpacked IDS list.
QString idelement(const QString& ids, int n)
{
    return getxmltag(ids, QStringLiteral("IDS-") + QString::number(n), false);
}

std::uint32_t hexvalue(const QString& text, bool* ok = nullptr)
{
    // Parses into 64 bits first, so that a number too large for an id is rejected instead of being
    // cut: "1F" gives 31, while "100000000" exceeds 0xFFFFFFFF and fails. A failure also gives 0,
    // so a caller that must tell it from a real 0 has to pass ok.
    bool good = false;
    const qulonglong v = text.trimmed().toULongLong(&good, 16);
    good = good && v <= 0xFFFFFFFFull;
    if (ok)
        *ok = good;
    return good ? std::uint32_t(v) : 0;
}

// The name checks every record shares: empty, "@", "<" or ">".
int namechecks(Taddeditform* d, const QString& what)
{
    // A dialog without a first field is treated like an empty name and refused. The parameter what
    // begins the message, so each record kind gets its own wording.
    const QString name = d->field(0) ? d->field(0)->Data : QString();
    if (empty(name))
        return refuse(d, 0, what + QStringLiteral(" cannot be left empty"));
    if (name.contains(QLatin1Char('@')))
        return refuse(d, 0, what + QStringLiteral(" may not contain \"@\""));
    if (!taggedfieldsafe(name))
        return refuse(d, 0, what + QStringLiteral(" cannot contain < or >"));
    return -1;
}

bool renamedonlyincase(const taeditobject* f)
{
    // Also true when the name was not touched at all. The edit checks use it to skip the duplicate
    // search, which would otherwise find the record being edited: "north" to "North" passes,
    // "north" to "south" is searched for.
    return f && f->Data.compare(f->OldData, Qt::CaseInsensitive) == 0;
}

QString usertypename(int type)
{
    // Covers types 6 to 10, the range externalcheck refuses as external; other types give an empty
    // text.
    switch (type) {
    case 6: return QStringLiteral("Latitude User");
    case 7: return QStringLiteral("Video Server");
    case 8: return QStringLiteral("Technician");
    case 9: return QStringLiteral("GSM Modem");
    case 10: return QStringLiteral("SMS Gateway");
    default: return QString();
    }
}

// The "User Type" entries of a level, with their values.
QString usertypeentries(std::uint8_t editlevel)
{
    if (editlevel == ulorg)
        return buildusertypexml(false, {ausertype(8), ausertype(2), ausertype(3), ausertype(4), ausertype(5), ausertype(6)});
    QString t;
    // The labels D0 to D4 and the values in *DROPVALUES* are paired by position, so this array and
    // the text "0;8;7;9;10" must keep the same order. The third entry, D2, carries the label of
    // type 7 and the third value is 7.
    const int types[] = {0, 8, 7, 9, 10};
    for (int i = 0; i < 5; ++i)
        t = addxmltag(t, QStringLiteral("D%1").arg(i), getusertypelabel(types[i]));
    return addxmltag(t, QStringLiteral("*DROPVALUES*"), QStringLiteral("0;8;7;9;10"));
}

QString functionlevelentries()
{
    // These texts must match those of functionlevelname, which Edit_User puts into the field as
    // its present value.
    return buildxmlstr({QStringLiteral("Administrator"), QStringLiteral("Supervisor"), QStringLiteral("Operator"),
                        QStringLiteral("Customer")},
                       QStringLiteral("LU"));
}

QString machinelockentries()
{
    // The values 0;1;2 follow the order of kmachinelockdesc, so the chosen text and the value sent
    // describe the same lock.
    return addxmltag(buildxmlstr({kmachinelockdesc[0], kmachinelockdesc[1], kmachinelockdesc[2]}, QStringLiteral("M")),
                     QStringLiteral("*DROPVALUES*"), QStringLiteral("0;1;2"));
}

QString functionlevelname(std::uint8_t level)
{
    // A level outside the three named ones is shown as "Customer", so the field is not left
    // without a text.
    switch (level) {
    case fladministrator: return QStringLiteral("Administrator");
    case flsupervisor: return QStringLiteral("Supervisor");
    case floperator: return QStringLiteral("Operator");
    default: return QStringLiteral("Customer");
    }
}

// The values of one user dialog.
struct auserfields
{
    // The defaults are those of a new user; Add_User replaces just the type, while Edit_User fills
    // the fields from the stored row. typetext with typevalue, and machinetext with machinevalue,
    // are label and sent value of one choice and must be changed together.
    QString name, password, typetext, typevalue = QStringLiteral("0"), functionlevel = QStringLiteral("Operator"),
                                    functions = QStringLiteral("[]"), machinetext = QStringLiteral("All"),
                                    machinevalue = QStringLiteral("0"), external = QStringLiteral("False"), sms, email;
};

} // namespace

// ---------------------------------------------------------------- shared

bool Tsiteadminframe::adminrights() const
{
    // The hook, when set, replaces the program-wide test. The record actions ask this again
    // although the dispatcher has asked already, so calling one of them directly is checked too.
    return fadminrights ? fadminrights() : CheckHasAdminRights();
}

void Tsiteadminframe::showerror(const QString& text)
{
    // The hook takes precedence over the message window. With neither a hook nor a data system the
    // text is dropped.
    if (ferrormessage)
        ferrormessage(text);
    else if (datasystem)
        datasystem->showInfoMessage(text, ttierror, true);
}

bool Tsiteadminframe::askyesno(const QString& question)
{
    if (faskyesno)
        return faskyesno(question);
    // With nobody to ask, the answer is no, so a deletion or a risky change does not go ahead
    // unconfirmed.
    return datasystem && datasystem->askyesnoMessage(question);
}

void Tsiteadminframe::popupmessage(int kind, const QString& text)
{
    if (fpopupmessage)
        fpopupmessage(kind, text);
    else
        showmsgwindow(vtree, anotifycontroltypes(kind), text, {});
}

int Tsiteadminframe::precheck(const char* name, Taddeditform* dialog, const std::function<int(Taddeditform*)>& check)
{
    // A missing dialog answers 0, which counts as a refusal at the first field, not as a pass.
    if (!dialog)
        return 0;
    try {
        return check(dialog);
    } catch (const std::exception& e) {
        // A check that fails does not let the record through: the field
        // shows why.
        logfaults(QStringLiteral("Tsiteadminframe.") + QLatin1String(name) + QStringLiteral(" : ")
                      + QString::fromUtf8(e.what()),
                  &e);
        return refuse(dialog, 0, QString::fromUtf8(e.what()));
    }
}

Taddeditform* Tsiteadminframe::makerecorddialog(aeditfunctiontype mode, const QString& requestid,
                                                const QString& caption, int (Tsiteadminframe::*check)(Taddeditform*),
                                                const QString& idfields, const QString& failure)
{
    Taddeditform* d = nullptr;
    try {
        // Binds the member check to this frame, because the dialog takes a plain function of the
        // form. With a null check the function stays empty and the dialog gets no validation from
        // the frame.
        std::function<int(Taddeditform*)> validate;
        if (check)
            validate = [this, check](Taddeditform* f) { return (this->*check)(f); };
        d = createaddeditform(this, mode, requestid, caption, {}, validate, QStringLiteral("SA"),
                              TPoint{focusclickpoint.x(), focusclickpoint.y()}, true, TPoint{0, -20});
    } catch (const std::exception& e) {
        fault(QStringLiteral("createaddeditform"), &e);
        d = nullptr;
    }
    // Reached both when creation answered null and when it threw, so the operator sees one message
    // in either case. The caller owns the returned dialog and must test it for null.
    if (!d) {
        showerror(failure);
        return nullptr;
    }
    // Must be set before the dialog runs: the checks for organisations, users and profiles unpack
    // the owning ids from this text.
    d->fprepdata = idfields;
    return d;
}

bool Tsiteadminframe::runrecorddialog(Taddeditform* dialog)
{
    const int result = fmodal ? fmodal(dialog) : dialog->exec();
    // A dialog that was closed without Accepted may already have sent a change. Counting those
    // flags as success keeps the tree in step with what the service has stored.
    return result == QDialog::Accepted || dialog->fchangesmade || dialog->finternaldatachange;
}

int Tsiteadminframe::sendandwait(const QString& message, const QString& failure)
{
    // A request that could not be sent ends with -1, which differs from mrOk, so deleteflow treats
    // it like a failed one. The message has been shown by then.
    if (!requestcomms || !requestcomms->sendmessage(message, true, std::uint32_t(requesttimeoutms), false, 0)) {
        showerror(failure);
        return -1;
    }
    // Set before the wait begins. deleteflow reads this spinner and turns down a second deletion
    // while it is active.
    mainspinner->setactive(true);
    lastbusyresult = activatebusywindow(this, fbusywindow, {}, {}, busytimeoutms);
    return lastbusyresult;
}

bool Tsiteadminframe::deleteflow(const QString& question, const QString& dataid, const QString& idlist,
                                 const QString& failure)
{
    // The order is deliberate: an ongoing request ends the flow before the operator is asked, and
    // nothing is sent before a yes. The node is removed only after mrOk, so a refusal, a timeout
    // or a failed send leaves the tree as it was.
    if (mainspinner->active())
        return false;
    if (!askyesno(question))
        return false;
    if (sendandwait(deleterequest(dataid, idlist), failure) != mrOk)
        return false;
    removeupdate();
    return true;
}

// ---------------------------------------------------------------- dispatch

void Tsiteadminframe::PopupeditaddrequestClick(int verb)
{
    try {
        if (!adminrights())
            return;
        // Past this test verb is 0, 1 or 2, which lets the last branch of each case below stand
        // for Delete without testing for 2.
        if (verb < 0 || verb > 2) {
            showerror(QStringLiteral("Error : Unknown Requestor"));
            return;
        }
        tsiteadminnode* n = focusednode();
        if (!n)
            return;
        // Must come before the actions, since makerecorddialog places its window by
        // focusclickpoint.
        getfocusedclickpoint(focusclickpoint);
        vo::debuglog::value(QStringLiteral("PopupeditaddrequestClick Focusrect"),
                            QStringLiteral("%1,%2").arg(focusclickpoint.x()).arg(focusclickpoint.y()));
        // A copy is needed, not a reference: the actions run modal windows and change the tree,
        // and the delete methods receive d.description by reference. With a reference into the
        // node, that text could vanish together with the removed node.
        const tMydata d = n->data;
        // The "add" modes accept New alone; the "full" modes accept all three verbs. Delete on an
        // emorgadd node, for example, matches no branch and does nothing.
        switch (d.editmode) {
        case emagentadd:
        case emagentfull:
            if (verb == 0)
                Add_Agent();
            else if (d.editmode == emagentfull && verb == 1)
                Edit_Agent(d.agentid);
            else if (d.editmode == emagentfull)
                delete_Agent(d.agentid, d.description);
            break;
        case emorgadd:
        case emorgfull:
            if (verb == 0)
                Add_Org(d.agentid);
            else if (d.editmode == emorgfull && verb == 1)
                Edit_Org(d.id, d.agentid);
            else if (d.editmode == emorgfull)
                delete_org(d.id, d.agentid, d.description);
            break;
        case emuseradd:
        case emuserfull:
            // A new user needs both possible owners and the edit level; userlevelcheck later picks
            // the agent or the organisation from them.
            if (verb == 0)
                Add_User(d.agentid, d.orgid, d.editlevel);
            else if (d.editmode == emuserfull && verb == 1)
                Edit_User(d.id, d.agentid, d.editlevel, d.orgid);
            else if (d.editmode == emuserfull)
                Delete_User(d.id, d.agentid, d.description, d.orgid);
            break;
        case emprofileadd:
        case emprofilefull:
            if (verb == 0)
                Add_Profile(d.orgid);
            else if (d.editmode == emprofilefull && verb == 1)
                Edit_profile(d.id, d.orgid);
            else if (d.editmode == emprofilefull)
                delete_profile(d.id, d.orgid, d.description);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("PopupeditaddrequestClick"), &e);
    }
}

// ---------------------------------------------------------------- agents

void Tsiteadminframe::Add_Agent()
{
    try {
        if (!adminrights())
            return;
        // The id text is empty because a new agent has no owner to name. The unique_ptr deletes
        // the dialog on each way out, exceptions included, and keeps it alive after it closes so
        // that its fields can still be read.
        std::unique_ptr<Taddeditform> d(makerecorddialog(efuncadd, QStringLiteral("AGENT"), QStringLiteral("Agent Add"),
                                                         &Tsiteadminframe::agent_precheckadd, QString(),
                                                         QStringLiteral("Error : Unable to create Agent Add Form")));
        if (!d)
            return;
        d->addeditobject(QStringLiteral("Agent Name"), QString(), QString(), QString(), QStringLiteral("descript"),
                         QString(), 30, buildspinrecord(), etsimple);
        if (runrecorddialog(d.get()))
            insertupdate(d->field(0)->Data);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Add_Agent"), &e);
    }
}

void Tsiteadminframe::Edit_Agent(std::uint32_t agentid)
{
    try {
        if (!adminrights())
            return;
        // The form starts from the stored row, not from the node's text. The id is widened to a
        // signed 64-bit number, so one above 0x7FFFFFFF is bound as a positive value.
        const QVariantMap row = firstrow(QStringLiteral("SELECT * FROM SA_agents WHERE agentid=?"), {qint64(agentid)});
        if (row.isEmpty()) {
            showerror(QStringLiteral("Error : Unable to locate agent to be edited"));
            return;
        }
        std::unique_ptr<Taddeditform> d(makerecorddialog(efuncedit, QStringLiteral("AGENT"), QStringLiteral("Agent Edit"),
                                                         &Tsiteadminframe::agent_precheckedit, packedfield(hexid(agentid)),
                                                         QStringLiteral("Error : Unable to create Agent Edit Form")));
        if (!d)
            return;
        const QString name = rowtext(row, "descript");
        // The name is passed as present and as old value; agent_precheckedit needs the old one to
        // see whether the name really changed.
        d->addeditobject(QStringLiteral("Agent Name"), QString(), name, name, QStringLiteral("descript"), QString(), 30,
                         buildspinrecord(), etsimple);
        if (runrecorddialog(d.get()))
            renameupdate(d->field(0)->Data);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Edit_Agent"), &e);
    }
}

void Tsiteadminframe::delete_Agent(std::uint32_t agentid, const QString& name)
{
    try {
        if (!adminrights())
            return;
        deleteflow(QStringLiteral("Are you sure you want to delete agent ") + name, QStringLiteral("AGENT"),
                   packedids({hexid(agentid), name}), QStringLiteral("Unable to send Agent Delete Request"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("delete_Agent"), &e);
    }
}

int Tsiteadminframe::agent_precheckadd(Taddeditform* dialog)
{
    return precheck("precheckadd", dialog, [](Taddeditform* d) {
        if (const int r = namechecks(d, QStringLiteral("Agent Name")); r >= 0)
            return r;
        const QString name = d->field(0)->Data;
        // "System" is reserved in whatever case it is typed, whether or not a row of that name
        // exists. It is also the name the system node gets in MapManagement1Click.
        if (name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
            return refuse(d, 0, QStringLiteral("Agent Name already exists"));
        if (rowexists(QStringLiteral("SELECT agentid FROM SA_agents WHERE descript=?"), {name}))
            return refuse(d, 0, QStringLiteral("Agent already exists"));
        return -1;
    });
}

int Tsiteadminframe::agent_precheckedit(Taddeditform* dialog)
{
    return precheck("precheckedit", dialog, [](Taddeditform* d) {
        if (const int r = namechecks(d, QStringLiteral("Agent Name")); r >= 0)
            return r;
        const QString name = d->field(0)->Data;
        if (name.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0)
            return refuse(d, 0, QStringLiteral("Agent Name already exists"));
        // The case test stands first, so an unchanged name costs no query and does not collide
        // with its own row.
        if (!renamedonlyincase(d->field(0))
            && rowexists(QStringLiteral("SELECT agentid FROM SA_agents WHERE descript=?"), {name}))
            return refuse(d, 0, QStringLiteral("Agent already exists"));
        return -1;
    });
}

// ---------------------------------------------------------------- organisations

void Tsiteadminframe::Add_Org(std::uint32_t agentid)
{
    try {
        if (!adminrights())
            return;
        // Here the agent id is packed alone, without IDS elements, while Edit_Org packs a list.
        // orgcheck has to know which form it gets.
        std::unique_ptr<Taddeditform> d(makerecorddialog(
            efuncadd, QStringLiteral("ORG"), QStringLiteral("Organisation Add"), &Tsiteadminframe::org_precheckadd,
            packedfield(hexid(agentid)), QStringLiteral("Error : Unable to create Organisation Add Form")));
        if (!d)
            return;
        d->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("descript"), QString(),
                         30, buildspinrecord(), etsimple);
        if (runrecorddialog(d.get()))
            insertupdate(d->field(0)->Data);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Add_Org"), &e);
    }
}

void Tsiteadminframe::Edit_Org(std::uint32_t orgid, std::uint32_t agentid)
{
    try {
        if (!adminrights())
            return;
        const QVariantMap row = firstrow(QStringLiteral("SELECT * FROM SA_organisation WHERE orgid=?"), {qint64(orgid)});
        if (row.isEmpty()) {
            showerror(QStringLiteral("Error : Unable to locate Organisation to be edited"));
            return;
        }
        // The order is organisation, then agent; orgcheck reads the agent as element 2.
        std::unique_ptr<Taddeditform> d(makerecorddialog(
            efuncedit, QStringLiteral("ORG"), QStringLiteral("Organisation Edit"), &Tsiteadminframe::org_precheckedit,
            packedids({hexid(orgid), hexid(agentid)}), QStringLiteral("Error : Unable to create Organisation Edit Form")));
        if (!d)
            return;
        const QString name = rowtext(row, "descript");
        d->addeditobject(QStringLiteral("Name"), QString(), name, name, QStringLiteral("descript"), QString(), 30,
                         buildspinrecord(), etsimple);
        // The node holds the name a second time as orgname, so both are updated. The lambda keeps
        // its own copy of the text and does not depend on the dialog.
        if (runrecorddialog(d.get()))
            renameupdate(d->field(0)->Data, [name = d->field(0)->Data](tMydata& n) { n.orgname = name; });
    } catch (const std::exception& e) {
        fault(QStringLiteral("Edit_Org"), &e);
    }
}

void Tsiteadminframe::delete_org(std::uint32_t orgid, std::uint32_t agentid, const QString& name)
{
    try {
        if (!adminrights())
            return;
        deleteflow(QStringLiteral("Are you sure you want to delete Organisation ") + name, QStringLiteral("ORG"),
                   packedids({hexid(orgid), hexid(agentid), name}),
                   QStringLiteral("Unable to send Organisation Delete Request"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("delete_org"), &e);
    }
}

namespace {
int orgcheck(Taddeditform* d, bool edit)
{
    // A name is unique within its agent, so two agents may each have an organisation "North", but
    // one agent may not have two.
    if (const int r = namechecks(d, QStringLiteral("Organisation Name")); r >= 0)
        return r;
    const QString ids = unpackedfield(d->fprepdata);
    bool ok = false;
    const std::uint32_t agent = hexvalue(edit ? idelement(ids, 2) : ids, &ok);
    // Without the agent the search would run under id 0 and find nothing, letting a duplicate
    // through. precheck catches the exception and shows its text as a refusal at the name field.
    if (!ok)
        throw std::runtime_error("the organisation's agent is not known");
    if ((!edit || !renamedonlyincase(d->field(0)))
        && rowexists(QStringLiteral("SELECT orgid FROM SA_organisation WHERE agentid=? AND descript=?"),
                     {qint64(agent), d->field(0)->Data}))
        return refuse(d, 0, QStringLiteral("Organisation already exists"));
    return -1;
}
} // namespace

int Tsiteadminframe::org_precheckadd(Taddeditform* dialog)
{
    return precheck("org_precheckadd", dialog, [](Taddeditform* d) { return orgcheck(d, false); });
}

int Tsiteadminframe::org_precheckedit(Taddeditform* dialog)
{
    return precheck("org_precheckedit", dialog, [](Taddeditform* d) { return orgcheck(d, true); });
}

// ---------------------------------------------------------------- users

QString Tsiteadminframe::user_packagemsg(const QString& fielddata)
{
    // Packs the field data as a whole. Add_User and Edit_User install it as fpostmodifyproc; the
    // other record dialogs do not.
    return packedfield(fielddata);
}

void Tsiteadminframe::funcselection(Taddeditform* dialog, taeditobject* field, QPoint offset, int width)
{
    try {
        if (!dialog || !field)
            return;
        // The selector works on its own copy of the list, and the field is written only on
        // Accepted, so cancelling keeps the former functions. A width of 0 or less leaves the
        // selector at its own width.
        Tfuncselectform selector(this);
        // The offset counts from the grid's top left corner, which must be turned into screen
        // coordinates first; without a grid the dialog's position serves instead.
        const QPoint corner = dialog->grid ? dialog->grid->mapToGlobal(QPoint(0, 0)) : dialog->pos();
        selector.move(corner + offset);
        if (width > 0)
            selector.resize(width, selector.height());
        selector.loaddata(field->Data);
        const int result = fmodal ? fmodal(&selector) : selector.exec();
        if (result == QDialog::Accepted)
            field->Data = selector.generateresult();
    } catch (const std::exception& e) {
        fault(QStringLiteral("funcselection"), &e);
    }
}

namespace {

// The user dialog's fields in their order (External User at organisation level only).
void adduserfields(Tsiteadminframe* frame, Taddeditform* d, std::uint8_t level, const auserfields& v, bool edit)
{
    // When adding, old values stay empty; when editing, they equal the starting values, which is
    // what lets the edit check detect changes.
    auto old = [edit](const QString& s) { return edit ? s : QString(); };
    // The checks and Edit_User reach name, password and type as fields 0, 1 and 2, so these three
    // must stay first and in this order.
    d->addeditobject(QStringLiteral("User Name"), QString(), v.name, old(v.name), QStringLiteral("username"), QString(),
                     30, buildspinrecord(), etsimple);
    d->addeditobject(QStringLiteral("Password"), QString(), v.password, old(v.password), QStringLiteral("password"),
                     QString(), 15, buildspinrecord(), etwpassword, {}, {}, keyroutine(akpassword));
    // The _EX form carries a label and a hidden value side by side; valueof reads the hidden
    // number, not the label.
    d->addeditobject_EX(QStringLiteral("User Type"), QString(), v.typetext, old(v.typetext), v.typevalue,
                        old(v.typevalue), QStringLiteral("usertype"), usertypeentries(level), true, false, 0,
                        buildspinrecord(), etdroplist);
    d->addeditobject(QStringLiteral("Function Level"), QString(), v.functionlevel, old(v.functionlevel),
                     QStringLiteral("functionlevel"), functionlevelentries(), 0, buildspinrecord(), etdroplist);
    d->addeditobject(QStringLiteral("Function Access"), QString(), v.functions, old(v.functions),
                     QStringLiteral("adminaccess"), QString(), 0, buildspinrecord(), etselect,
                     [frame](Taddeditform* f, taeditobject* field, QPoint p, int w) { frame->funcselection(f, field, p, w); });
    d->addeditobject_EX(QStringLiteral("Machine Access"), QString(), v.machinetext, old(v.machinetext), v.machinevalue,
                        old(v.machinevalue), QStringLiteral("machinelock"), machinelockentries(), true, false, 0,
                        buildspinrecord(), etdroplist);
    // This optional field shifts those after it: "GSM Number" is the eighth field with it and the
    // seventh without it. That is why the later fields are looked up by name and not by position.
    if (level == ulorg)
        d->addeditobject(QStringLiteral("External User"), QString(), v.external, old(v.external),
                         QStringLiteral("externallink"), QString(), 0, buildspinrecord(), etboolean);
    d->addeditobject(QStringLiteral("GSM Number"), QString(), v.sms, old(v.sms), QStringLiteral("smsnumber"), QString(),
                     20, buildspinrecord(), etsimple);
    d->addeditobject(QStringLiteral("Email"), QString(), v.email, old(v.email), QStringLiteral("emailaddress"),
                     QString(), 100, buildspinrecord(), etsimple);
}

// Rule 1: the owner id of the edit level (element n of the id list), or a refusal.
int userlevelcheck(Taddeditform* d, int levelelement, std::uint32_t& owner)
{
    // Add_User packs agent, organisation, level, and Edit_User packs agent, organisation, user,
    // level, so levelelement is 3 or 4. Level 2 takes the organisation as owner, levels 0 and 1
    // the agent. With agent 5, organisation 1F and level 2 the owner becomes 0x1F, or 31.
    const QString ids = unpackedfield(d->fprepdata);
    bool ok = false;
    const int level = idelement(ids, levelelement).trimmed().toInt(&ok);
    if (!ok || level < 0 || level > 2)
        return refuse(d, 0, QStringLiteral("User addition on incorrect system level"));
    owner = hexvalue(idelement(ids, level == 2 ? 2 : 1));
    return -1;
}

bool userexists(std::uint32_t owner, const QString& name)
{
    // A name is taken only within the same owner, and case and outer spaces do not make it
    // different: "ANNA " collides with a stored "anna".
    return rowexists(QStringLiteral("SELECT username FROM SA_user WHERE levelid=? AND LOWER(username)=?"),
                     {qint64(owner), name.trimmed().toLower()});
}

// The text fields that go inside tagged text.
int taggedchecks(Taddeditform* d)
{
    // The name is not listed because namechecks has tested it already. A field that the dialog
    // does not have is passed over.
    for (const char* name : {"password", "smsnumber", "emailaddress"}) {
        const int i = d->findeditobjectpos(QString::fromLatin1(name));
        if (taeditobject* f = d->field(i); f && !taggedfieldsafe(f->Data))
            return refuse(d, i, f->caption + QStringLiteral(" cannot contain < or >"));
    }
    return -1;
}

int externalcheck(Taddeditform* d, int& external)
{
    // The position is handed back even on a pass, because user_precheckedit reads the same field
    // afterwards. Below organisation level the field does not exist and the check accepts.
    external = d->findeditobjectpos(QStringLiteral("externallink"));
    taeditobject* f = d->field(external);
    if (!f)
        return -1;
    // The type comes from the hidden value of field 2. Type 8 with the flag set, for example, is
    // refused with "Technician may not be marked as External".
    const int type = valueof(d->field(2)).toInt();
    if (type >= 6 && type <= 10 && externaltext(f->Data))
        return refuse(d, external, usertypename(type) + QStringLiteral(" may not be marked as External"));
    return -1;
}

} // namespace

void Tsiteadminframe::Add_User(std::uint32_t agentid, std::uint32_t orgid, std::uint8_t editlevel)
{
    try {
        if (!adminrights())
            return;
        // userlevelcheck reads this list by position, with the level as element 3; another order
        // would check the name under the wrong owner.
        std::unique_ptr<Taddeditform> d(makerecorddialog(
            efuncadd, QStringLiteral("USER"), QStringLiteral("User Add"), &Tsiteadminframe::user_precheckadd,
            packedids({hexid(agentid), hexid(orgid), QString::number(editlevel)}),
            QStringLiteral("Error : Unable to create User Add Form")));
        if (!d)
            return;
        d->fpostmodifyproc = &Tsiteadminframe::user_packagemsg;
        auserfields v;
        v.typetext = editlevel == ulorg ? getusertypelabel(1) : getusertypelabel(0);
        v.typevalue = editlevel == ulorg ? QStringLiteral("1") : QStringLiteral("0");
        adduserfields(this, d.get(), editlevel, v, false);
        if (runrecorddialog(d.get()))
            insertupdate(d->field(0)->Data);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Add_User"), &e);
    }
}

void Tsiteadminframe::Edit_User(std::uint32_t userid, std::uint32_t agentid, std::uint8_t editlevel,
                                std::uint32_t orgid)
{
    try {
        if (!adminrights())
            return;
        // The subselect adds the number of the user's connections as conn, which is needed after
        // the dialog to choose the node's icon.
        const QVariantMap row = firstrow(
            QStringLiteral("SELECT a.*,(SELECT count(*) FROM SA_userconnection b WHERE b.devuser=a.userid) AS conn "
                           "FROM SA_user a WHERE a.userid=?"),
            {qint64(userid)});
        if (row.isEmpty()) {
            showerror(QStringLiteral("Error : Unable to locate User to be edited"));
            return;
        }
        auseratt att;
        // useratt supplies the password, function level and functions used below. It is checked
        // against the level type and owner id of the same row and the node's edit level; a result
        // other than uacok shows its reason and ends the edit before a dialog exists.
        const auserattcheck check = checkuseratt(rowtext(row, "useratt"), int(rownumber(row, "leveltype")),
                                                 std::uint32_t(rownumber(row, "levelid")), editlevel, att);
        if (check != uacok) {
            showerror(userattrefusal(check));
            return;
        }
        std::unique_ptr<Taddeditform> d(makerecorddialog(
            efuncedit, QStringLiteral("USER"), QStringLiteral("User Edit"), &Tsiteadminframe::user_precheckedit,
            packedids({hexid(agentid), hexid(orgid), hexid(userid), QString::number(editlevel)}),
            QStringLiteral("Error : Unable to create User Edit Form")));
        if (!d)
            return;
        d->fpostmodifyproc = &Tsiteadminframe::user_packagemsg;
        auserfields v;
        v.name = rowtext(row, "username").trimmed();
        v.password = att.password;
        const int type = int(rownumber(row, "usertype"));
        v.typetext = getusertypelabel(type);
        v.typevalue = QString::number(type);
        v.functionlevel = functionlevelname(att.functionlevel);
        v.functions = functionsettext(att.userfunctions);
        const int lock = int(rownumber(row, "machinelock"));
        // The range test keeps an unexpected stored lock from indexing past the three texts. A
        // value of 5 is shown as "5" and kept as such.
        v.machinetext = lock >= 0 && lock <= 2 ? kmachinelockdesc[lock] : QString::number(lock);
        v.machinevalue = QString::number(lock);
        v.external = bool2txt(externaltext(rowtext(row, "externallink")));
        v.sms = rowtext(row, "smsnumber").trimmed();
        v.email = rowtext(row, "emailaddr").trimmed();
        adduserfields(this, d.get(), editlevel, v, true);
        // The form has its values by now, so these local copies of the password are let go before
        // the dialog opens and not held until it closes.
        att = auseratt();
        v.password.clear();
        if (!runrecorddialog(d.get()))
            return;
        const int newtype = valueof(d->field(2)).toInt();
        const taeditobject* ext = d->field(d->findeditobjectpos(QStringLiteral("externallink")));
        // The flag can be set at organisation level alone; elsewhere the field is absent and the
        // node is marked as not external.
        const bool external = editlevel == ulorg && ext && externaltext(ext->Data);
        // Connection and blocked state come from the row read before the dialog, as the dialog has
        // no field for either.
        const bool connected = rownumber(row, "conn") > 0;
        const bool blocked = rownumber(row, "blocked") > 0;
        // Captures by value, so the update depends on neither the row nor the dialog. The icon
        // results from type, connection, blocked state and external flag together and must be
        // chosen again when one of them changes.
        renameupdate(d->field(0)->Data, [=](tMydata& n) {
            n.profiletype = std::uint8_t(newtype);
            n.externaluser = external;
            n.imageindex = setusericon(newtype, connected, blocked, external);
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("Edit_User"), &e);
    }
}

void Tsiteadminframe::Delete_User(std::uint32_t userid, std::uint32_t agentid, const QString& name,
                                  std::uint32_t orgid)
{
    try {
        if (!adminrights())
            return;
        // The list has agent, organisation and user in the same order as in Edit_User, followed by
        // the name in place of the level.
        deleteflow(QStringLiteral("Are you sure you want to delete User ") + name, QStringLiteral("USER"),
                   packedids({hexid(agentid), hexid(orgid), hexid(userid), name}),
                   QStringLiteral("Unable to send User Delete Request"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Delete_User"), &e);
    }
}

int Tsiteadminframe::user_precheckadd(Taddeditform* dialog)
{
    return precheck("user_precheckadd", dialog, [](Taddeditform* d) {
        // The level check runs first because it delivers the owner that the duplicate search
        // needs. The name is tested before that search, so an empty or malformed name does not
        // reach the database.
        std::uint32_t owner = 0;
        if (const int r = userlevelcheck(d, 3, owner); r >= 0)
            return r;
        if (const int r = namechecks(d, QStringLiteral("User Name")); r >= 0)
            return r;
        if (userexists(owner, d->field(0)->Data))
            return refuse(d, 0, QStringLiteral("User already exists"));
        const QString password = d->field(1) ? d->field(1)->Data : QString();
        if (empty(password))
            return refuse(d, 1, QStringLiteral("Password cannot be left empty"));
        // The length counts characters of whatever kind: "12345" is refused, "123456" passes.
        if (password.size() < 6)
            return refuse(d, 1, QStringLiteral("Password must contain 6 or more digits"));
        if (const int r = taggedchecks(d); r >= 0)
            return r;
        // The position is of no use when adding; the variable exists because externalcheck must
        // put it somewhere.
        int external = -1;
        return externalcheck(d, external);
    });
}

int Tsiteadminframe::user_precheckedit(Taddeditform* dialog)
{
    return precheck("user_precheckedit", dialog, [this](Taddeditform* d) {
        std::uint32_t owner = 0;
        // The level is element 4 here because Edit_User puts the user id before it.
        if (const int r = userlevelcheck(d, 4, owner); r >= 0)
            return r;
        if (const int r = namechecks(d, QStringLiteral("User Name")); r >= 0)
            return r;
        if (!renamedonlyincase(d->field(0)) && userexists(owner, d->field(0)->Data))
            return refuse(d, 0, QStringLiteral("User already exists"));
        const QString password = d->field(1) ? d->field(1)->Data : QString();
        if (empty(password))
            return refuse(d, 1, QStringLiteral("Password cannot be left empty"));
        if (password.size() < 6)
            return refuse(d, 1, QStringLiteral("Password must contain 6 or more characters"));
        if (const int r = taggedchecks(d); r >= 0)
            return r;
        // Compares the type numbers, not the labels, with the values the dialog was opened with.
        const QString oldtype = oldvalueof(d->field(2)), newtype = valueof(d->field(2));
        if (oldtype != newtype) {
            const int o = oldtype.toInt();
            // Types 7, 9 and 10 are fixed once stored, so 7 to 8 is refused outright. The test
            // looks at the old type alone: 8 to 7 goes on to the question below.
            if (o == 7 || o == 9 || o == 10)
                return refuse(d, 2,
                              QStringLiteral("User type cannot be changed, Delete and re-add if it needs to be changed"));
            // A no answers index 2 without a message: the record is held back, but the field is
            // not marked as wrong since the operator made the choice.
            if (!askyesno(QStringLiteral(
                    "User Type has changed, this might remove current user profile links. Continue ?")))
                return 2;
        }
        int external = -1;
        if (const int r = externalcheck(d, external); r >= 0)
            return r;
        if (const taeditobject* f = d->field(external)) {
            // Asks only when the flag goes from set to not set, the direction that removes links;
            // setting it passes without a question. Below organisation level field() gives null
            // here and the step is skipped.
            if (externaltext(f->Data) != externaltext(f->OldData) && !externaltext(f->Data)
                && !askyesno(QStringLiteral(
                    "External User flag has changed, this will remove all current external user links. Continue ?")))
                return external;
        }
        return -1;
    });
}

// ---------------------------------------------------------------- profiles

void Tsiteadminframe::Add_Profile(std::uint32_t orgid)
{
    try {
        if (!adminrights())
            return;
        // The organisation id is packed alone, the form profilecheck expects when it is not
        // editing.
        std::unique_ptr<Taddeditform> d(makerecorddialog(
            efuncadd, QStringLiteral("VISUALPROFILE"), QStringLiteral("Visual Profile Add"),
            &Tsiteadminframe::profile_precheckadd, packedfield(hexid(orgid)),
            QStringLiteral("Error : Unable to create Visual Profile Add Form")));
        if (!d)
            return;
        d->addeditobject(QStringLiteral("Name"), QString(), QString(), QString(), QStringLiteral("profilename"),
                         QString(), 30, buildspinrecord(), etsimple);
        // The label and the hidden "0" describe the same type and must agree. The old values are
        // empty because there is no former record.
        d->addeditobject_EX(QStringLiteral("Type"), QString(), getvisualprofilelabel(0), QString(), QStringLiteral("0"),
                            QString(), QStringLiteral("profiletype"),
                            addxmltag(buildvisualprofilexml(), QStringLiteral("*DROPVALUES*"), QStringLiteral("0")),
                            true, false, 0, buildspinrecord(), etdroplist);
        if (runrecorddialog(d.get()))
            insertupdate(d->field(0)->Data);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Add_Profile"), &e);
    }
}

void Tsiteadminframe::Edit_profile(std::uint32_t profileid, std::uint32_t orgid)
{
    try {
        if (!adminrights())
            return;
        QVariantMap row;
        // A failed read is reported here and leaves the row empty, so the operator still gets the
        // "Unable to locate" message below. Left to the outer handler, it would skip that message.
        try {
            row = firstrow(QStringLiteral("SELECT * FROM SA_profiles WHERE profileid=?"), {qint64(profileid)});
        } catch (const std::exception& e) {
            fault(QStringLiteral("Edit_profile"), &e);
        }
        if (row.isEmpty()) {
            showerror(QStringLiteral("Error : Unable to locate Visual Profile to be edited"));
            return;
        }
        std::unique_ptr<Taddeditform> d(makerecorddialog(
            efuncedit, QStringLiteral("VISUALPROFILE"), QStringLiteral("Visual Profile Edit"),
            &Tsiteadminframe::profile_precheckedit, packedids({hexid(profileid), hexid(orgid)}),
            QStringLiteral("Error : Unable to create Visual Profile Edit Form")));
        if (!d)
            return;
        const QString name = rowtext(row, "profilename").trimmed();
        const int type = int(rownumber(row, "profiletype"));
        // Label and number are each given as present and old value, so an untouched type does not
        // look changed.
        const QString label = getvisualprofilelabel(type), value = QString::number(type);
        d->addeditobject(QStringLiteral("Name"), QString(), name, name, QStringLiteral("profilename"), QString(), 30,
                         buildspinrecord(), etsimple);
        d->addeditobject_EX(QStringLiteral("Type"), QString(), label, label, value, value, QStringLiteral("profiletype"),
                            addxmltag(buildvisualprofilexml(), QStringLiteral("*DROPVALUES*"), QStringLiteral("0")),
                            true, false, 0, buildspinrecord(), etdroplist);
        if (!runrecorddialog(d.get()))
            return;
        const int newtype = valueof(d->field(1)).toInt();
        // The icon follows from the type, so both are set in one update; changing one alone would
        // show the profile with the wrong picture.
        renameupdate(d->field(0)->Data, [newtype](tMydata& n) {
            n.profiletype = std::uint8_t(newtype);
            n.imageindex = setprofileicon(newtype);
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("Edit_profile"), &e);
    }
}

void Tsiteadminframe::delete_profile(std::uint32_t profileid, std::uint32_t orgid, const QString& name)
{
    try {
        if (!adminrights())
            return;
        // Profile id first, then organisation, as in Edit_profile, with the name as the last
        // element.
        deleteflow(QStringLiteral("Are you sure you want to delete Visual Profile ") + name,
                   QStringLiteral("VISUALPROFILE"), packedids({hexid(profileid), hexid(orgid), name}),
                   QStringLiteral("Unable to send  Visual Profile Delete Request"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("delete_profile"), &e);
    }
}

namespace {
int profilecheck(Taddeditform* d, bool edit)
{
    // Does its own tests and does not call namechecks, because a profile name may contain "@".
    const QString name = d->field(0) ? d->field(0)->Data : QString();
    if (empty(name))
        return refuse(d, 0, QStringLiteral("Profile Name cannot be left empty"));
    if (!taggedfieldsafe(name))
        return refuse(d, 0, QStringLiteral("Profile Name cannot contain < or >"));
    // Leaves before the ids are unpacked, so an edit that keeps the name passes without the
    // organisation being needed.
    if (edit && renamedonlyincase(d->field(0)))
        return -1;
    const QString ids = unpackedfield(d->fprepdata);
    bool ok = false;
    // When editing, the organisation is element 2 of the list; when adding, it is the whole text.
    // If it cannot be read, the exception below becomes a refusal in precheck, so the duplicate
    // search does not run under id 0.
    const std::uint32_t org = hexvalue(edit ? idelement(ids, 2) : ids, &ok);
    if (!ok)
        throw std::runtime_error("the profile's organisation is not known");
    // Names are unique within one organisation without regard to case or outer spaces: "Default "
    // is refused beside a stored "default", while another organisation may use it.
    if (rowexists(QStringLiteral("SELECT profilename FROM SA_profiles WHERE LOWER(profilename)=? AND orgid=?"),
                  {name.trimmed().toLower(), qint64(org)}))
        return refuse(d, 0, edit ? QStringLiteral("Visual Profile already exists") : QStringLiteral("Profile already exists"));
    return -1;
}
} // namespace

int Tsiteadminframe::profile_precheckadd(Taddeditform* dialog)
{
    return precheck("profile_precheckadd", dialog, [](Taddeditform* d) { return profilecheck(d, false); });
}

int Tsiteadminframe::profile_precheckedit(Taddeditform* dialog)
{
    return precheck("profile_precheckedit", dialog, [](Taddeditform* d) { return profilecheck(d, true); });
}
