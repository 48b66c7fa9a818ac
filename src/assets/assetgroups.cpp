/*
 * Supports the editing of asset groups, from the comparison of members to the local rows and the
 * small widgets around them. A save runs through it in order: groupmemberchanges works out the
 * difference, groupmemberlist forms the request text, groupresultid checks the reply, and
 * savegrouplocal writes the confirmed result. Both local writers turn their work into a list of
 * steps that rungroupsteps executes as one transaction. The readers borrow the caller's query and
 * close it again, so it can serve one read after another. The widget helpers keep no group state
 * of their own; they report clicks and keys through callbacks given by the panel.
 */
#include "assets/assetgroups.h"

#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <memory>

agrouprequestor effectivegrouprequestor(aassetownertypes type, std::uint32_t id, std::uint32_t orgid,
                                        bool adminallowed, std::uint16_t userfunctions)
{
    // uforgadmin is a bit position in userfunctions, not a mask. Both the right and the bit are
    // needed, and a requestor that is not a user passes through unchanged.
    if (type == aotuser && adminallowed && ((userfunctions >> uforgadmin) & 1u))
        return {aotorg, orgid};
    return {type, id};
}

bool taggedtextsafe(const QString& text)
{
    return !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>'));
}

// The difference is found by crossing members off a copy of original: what is not found there was
// added, what remains at the end was removed. With original 5, 7, 9 and members 7, 11, added
// becomes 11 and removed becomes 5, 9. Order does not matter, so the same members in another
// sequence count as unchanged.
agroupchange groupmemberchanges(bool isnew, const QString& typedname, const QString& currentname,
                                const QList<std::int64_t>& members, const QList<std::int64_t>& original)
{
    agroupchange c;
    // For a new group the names and original are not looked at: namechanged stays false and every
    // member counts as added.
    if (isnew) {
        c.changed = true;
        c.added = members;
        return c;
    }
    c.namechanged = typedname != currentname;
    QList<std::int64_t> left = original;
    for (std::int64_t id : members) {
        const qsizetype at = left.indexOf(id);
        if (at < 0)
            c.added << id;
        else
            left.removeAt(at);
    }
    c.removed = left;
    c.changed = c.namechanged || !c.added.isEmpty() || !c.removed.isEmpty();
    return c;
}

QString groupmemberlist(const QList<QPair<int, std::int64_t>>& numbered)
{
    QString text;
    // The text built so far is passed back in for each member, so the elements follow the order of
    // the list. A pair (3, 77) adds element A3 holding 77, and an empty list gives an empty text.
    for (const auto& m : numbered)
        text = addxmltag(text, QStringLiteral("A%1").arg(m.first), QString::number(m.second));
    return text;
}

std::uint32_t groupresultid(const QString& text, std::uint32_t modifiedid)
{
    const QString t = text.trimmed();
    // The empty test is needed because all_of is true for an empty range. isDigit also accepts
    // digits of other scripts, hence the limit to ASCII; a sign or an inner blank is refused as
    // well.
    if (t.isEmpty() || !std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return 0;
    bool ok = false;
    const qulonglong id = t.toULongLong(&ok);
    // The range is checked in 64 bits before narrowing. Without it 4294967297 would be cut to 1
    // and name another group.
    if (!ok || id == 0 || id > 0xFFFFFFFFull)
        return 0;
    if (modifiedid != 0 && id != modifiedid)
        return 0;
    return std::uint32_t(id);
}

void rungroupsteps(vo::db::Database* db, const QList<agroupstep>& steps, const char* what)
{
    if (!db)
        throw vo::db::DbError(QStringLiteral("No database"));
    // Returns before BEGIN, so an empty list opens no transaction and writes nothing to the log.
    if (steps.isEmpty())
        return;
    // IMMEDIATE takes SQLite's write lock at once, so a lock conflict shows up before any step has
    // run. It stands outside the try because a failed BEGIN leaves nothing to roll back. SQLite
    // does not nest BEGIN, so the caller must not have a transaction open on this database.
    db->execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // A run of steps of one statement is prepared once.
        std::unique_ptr<vo::db::Statement> st;
        QString prepared;
        for (const agroupstep& s : steps) {
            // Reuse depends on equal texts standing next to each other: one group insert followed
            // by three link inserts prepares two statements, not four.
            if (!st || prepared != s.sql) {
                vo::debuglog::message(QLatin1String(what) + QStringLiteral(" : ") + s.sql);
                // Releases the old statement before the next one is prepared; assigning alone
                // would keep both alive for a moment.
                st.reset();
                st = std::make_unique<vo::db::Statement>(*db, s.sql);
                prepared = s.sql;
            } else {
                // SQLite refuses new bindings on a statement that has been stepped until it is
                // reset.
                st->reset();
            }
            // SQL parameters count from 1, the value list from 0.
            for (int i = 0; i < s.values.size(); ++i)
                st->bind(i + 1, s.values.at(i));
            st->step();
        }
        // COMMIT is inside the try, so a commit that fails is rolled back like a failed step.
        db->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // An error from ROLLBACK is swallowed so that the rethrow below hands the caller the first
        // failure, which tells what went wrong.
        try {
            db->execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

void savegrouplocal(vo::db::Database* db, const QString& prefix, std::uint32_t groupid, bool isnew, int linktype,
                    std::uint32_t linkid, const QString& name, const agroupchange& change,
                    const QList<std::int64_t>& members)
{
    // SQL cannot bind a table name, so the prefix becomes part of the statement text, while ids
    // and the name are bound as values.
    const QString groups = prefix + QStringLiteral("_assetgroups");
    const QString links = prefix + QStringLiteral("_assetgrouplinks");
    // An empty name is stored as one blank, as the tables always held it.
    const QString stored = name.trimmed().isEmpty() ? QStringLiteral(" ") : name;
    QList<agroupstep> steps;
    const QString insertlink = QStringLiteral("INSERT INTO ") + links + QStringLiteral(" (groupid,assetid) VALUES (?,?)");
    // A new group is written from members, and change is not used. An existing group is written
    // from change alone, so linktype, linkid and members have no effect there.
    if (isnew) {
        steps << agroupstep{QStringLiteral("INSERT INTO ") + groups +
                           QStringLiteral(" (groupid,linktype,linkid,description) VALUES (?,?,?,?)"),
                       {qint64(groupid), linktype, qint64(linkid), stored}};
        for (std::int64_t id : members)
            steps << agroupstep{insertlink, {qint64(groupid), qint64(id)}};
    } else {
        // An unchanged name adds no step. Adding one asset and removing two then gives three steps
        // and two prepared statements, since equal texts are kept together.
        if (change.namechanged)
            steps << agroupstep{QStringLiteral("UPDATE ") + groups + QStringLiteral(" SET description=? WHERE groupid=?"),
                           {stored, qint64(groupid)}};
        for (std::int64_t id : change.added)
            steps << agroupstep{insertlink, {qint64(groupid), qint64(id)}};
        for (std::int64_t id : change.removed)
            steps << agroupstep{QStringLiteral("DELETE FROM ") + links + QStringLiteral(" WHERE groupid=? AND assetid=?"),
                           {qint64(groupid), qint64(id)}};
    }
    rungroupsteps(db, steps, "savegrouplocal");
}

void removegrouplocal(vo::db::Database* db, const QString& prefix, std::uint32_t groupid)
{
    // Both deletes share one transaction, so a failure cannot leave link rows behind for a group
    // that is gone.
    rungroupsteps(db,
             {{QStringLiteral("DELETE FROM ") + prefix + QStringLiteral("_assetgroups WHERE groupid=?"), {qint64(groupid)}},
              {QStringLiteral("DELETE FROM ") + prefix + QStringLiteral("_assetgrouplinks WHERE groupid=?"),
               {qint64(groupid)}}},
             "removegrouplocal");
}

QList<QPair<std::uint32_t, QString>> readassetgroups(vo::db::Query* query, const QString& prefix)
{
    QList<QPair<std::uint32_t, QString>> out;
    // The query may still hold the result and parameters of an earlier read, so both are cleared
    // before the new text is set.
    query->close();
    query->clearParams();
    query->setSQL(QStringLiteral("SELECT groupid,description FROM ") + prefix +
                  QStringLiteral("_assetgroups ORDER BY description"));
    query->open();
    // Trimming on the right also turns a name stored as one blank back into an empty one.
    for (query->first(); !query->eof(); query->next())
        out << qMakePair(std::uint32_t(query->field(0)->asLargeInt()), RTrim(query->field(1)->asString()));
    query->close();
    return out;
}

QList<std::int64_t> readgroupmembers(vo::db::Query* query, const QString& prefix, std::uint32_t groupid)
{
    QList<std::int64_t> out;
    query->close();
    query->clearParams();
    // No order is requested, so callers must not rely on the sequence of the ids.
    query->setSQL(QStringLiteral("SELECT assetid FROM ") + prefix + QStringLiteral("_assetgrouplinks WHERE groupid=?"));
    query->setParam(1, qint64(groupid));
    query->open();
    for (query->first(); !query->eof(); query->next())
        out << query->field(0)->asLargeInt();
    query->close();
    return out;
}

int readgrouplinktype(vo::db::Query* query, const QString& prefix, std::uint32_t groupid)
{
    query->close();
    query->clearParams();
    query->setSQL(QStringLiteral("SELECT linktype FROM ") + prefix + QStringLiteral("_assetgroups WHERE groupid=?"));
    query->setParam(1, qint64(groupid));
    query->open();
    // Stays -1 when no row matches. organisationlevel in the panel templates tests for a value
    // above 0, so a missing group is treated there like one of the organisation level.
    int type = -1;
    if (!query->isEmpty()) {
        query->first();
        type = query->field(0)->asInteger();
    }
    query->close();
    return type;
}

QString memorytableref(const vo::db::Database* db, const QString& table)
{
    // With no database, or one that is wholly in memory, the plain table name is returned without
    // a schema.
    if (db && !db->memoryOnly())
        return QLatin1String(vo::db::kMemorySchema) + QLatin1Char('.') + table;
    return table;
}

namespace {

// List that reports a choice as soon as the mouse is pressed or Enter is hit. Both paths end in
// choose, which reads the current item, so a press must first make the item under the pointer
// current.
class tgrouplistbox : public QListWidget
{
public:
    tgrouplistbox(QWidget* owner, std::function<void(std::uint32_t, bool)> onchoose)
        : QListWidget(owner), fonchoose(std::move(onchoose))
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (QListWidgetItem* item = itemAt(event->position().toPoint()))
            setCurrentItem(item);
        choose(event->modifiers());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Accepting the event and skipping the base class keeps Enter from also activating the
            // item or reaching the parent.
            event->accept();
            choose(event->modifiers());
            return;
        }
        QListWidget::keyPressEvent(event);
    }

private:
    void choose(Qt::KeyboardModifiers modifiers)
    {
        QListWidgetItem* item = currentItem();
        if (!item || !fonchoose)
            return;
        fonchoose(item->data(Qt::UserRole).toUInt(), (modifiers & Qt::ControlModifier) || isCtrlDown());
    }
    std::function<void(std::uint32_t, bool)> fonchoose;
};

} // namespace

QListWidget* buildgrouplistbox(QWidget* owner, const QList<QPair<std::uint32_t, QString>>& groups, int width,
                               std::function<void(std::uint32_t groupid, bool ctrl)> onchoose)
{
    constexpr int itemheight = 16;
    auto* list = new tgrouplistbox(owner, std::move(onchoose));
    list->setObjectName(QStringLiteral("grouplist"));
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    auto add = [&](const QString& text, std::uint32_t id) {
        // Constructing the item with the list as parent appends it and gives the list ownership.
        auto* item = new QListWidgetItem(text, list);
        item->setData(Qt::UserRole, id);
        item->setSizeHint(QSize(width, itemheight));
    };
    // Id 0 stands for no particular group; choosegroup passes it on as the group to load, and
    // groupchangeable refuses to modify or remove it.
    add(QStringLiteral("All Assets"), 0);
    for (const auto& g : groups)
        add(g.second, g.first);
    list->setCurrentRow(0);
    // The count includes the "All Assets" row: 3 groups give 4 rows and a height of 64, while 20
    // groups give 21 rows, of which 8 show at a height of 128 with scrolling.
    const int rows = std::min(list->count(), 8);
    list->setFixedSize(width, rows * itemheight);
    list->setVerticalScrollBarPolicy(list->count() > 8 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return list;
}

agroupeditbar buildgroupeditbar(QWidget* editpanel, QLabel* groupname, QToolButton* menubutton)
{
    agroupeditbar bar;
    bar.panel = editpanel;
    // The present width becomes the minimum and the upper limit is lifted, so the stretch given in
    // the row can widen the panel.
    editpanel->setMinimumWidth(editpanel->width());
    editpanel->setMaximumWidth(QWIDGETSIZE_MAX);
    auto* l = new QHBoxLayout(editpanel);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    bar.name = new QLineEdit(editpanel);
    bar.name->setObjectName(QStringLiteral("groupeditname"));
    // The tag carries the id of the group being edited, 0 for a new one. beginedit sets it and
    // savegroup reads it to tell the two cases apart.
    bar.name->setProperty("tag", 0);
    bar.save = new QPushButton(QStringLiteral("Save"), editpanel);
    bar.save->setObjectName(QStringLiteral("groupeditsavebtn"));
    bar.cancel = new QPushButton(QStringLiteral("Cancel"), editpanel);
    bar.cancel->setObjectName(QStringLiteral("groupeditcancelbtn"));
    for (QPushButton* b : {bar.save, bar.cancel}) {
        // Without auto default, Enter in a dialog does not press these buttons. Tab focus alone
        // means a click on them does not take the focus from the name box.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    l->addWidget(bar.name, 1);
    l->addWidget(bar.save);
    l->addWidget(bar.cancel);
    // The edit bar takes the group bar's place in its row.
    if (auto* row = groupname ? qobject_cast<QBoxLayout*>(groupname->parentWidget()->layout()) : nullptr) {
        // Reached when the label's parent has a box layout; otherwise the panel stays where it
        // was. The panel goes in at the label's index and pushes the label along, which does not
        // show because one of the two is hidden at a time.
        editpanel->setParent(groupname->parentWidget());
        row->insertWidget(row->indexOf(groupname), editpanel, 1);
    }
    (void)menubutton;
    editpanel->hide();
    return bar;
}

void showgroupeditbar(const agroupeditbar& bar, QLabel* groupname, QToolButton* menubutton, bool edit)
{
    if (groupname)
        groupname->setVisible(!edit);
    if (menubutton)
        menubutton->setVisible(!edit);
    if (bar.panel)
        bar.panel->setVisible(edit);
}

namespace {

// Turns a left press on the watched widget into a call and swallows it, so the widget does not see
// that press. Other events, and presses when no function is set, pass through.
class tpressfilter : public QObject
{
public:
    tpressfilter(QObject* owner, std::function<void()> fn) : QObject(owner), ffn(std::move(fn)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && ffn) {
            ffn();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> ffn;
};

} // namespace

void ongroupbarclick(QWidget* widget, std::function<void()> fn)
{
    // The filter is a child of the widget and is deleted with it, so whatever fn captures must
    // stay valid as long as the widget lives.
    if (widget)
        widget->installEventFilter(new tpressfilter(widget, std::move(fn)));
}

namespace {

// Takes Enter and Escape before the watched widget sees them, so a line edit does not emit
// returnPressed for a handled Enter. A key whose callback is empty goes on to the widget as usual.
class tkeyfilter : public QObject
{
public:
    tkeyfilter(QObject* owner, std::function<void()> onenter, std::function<void()> onescape)
        : QObject(owner), fonenter(std::move(onenter)), fonescape(std::move(onescape))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && fonenter) {
                fonenter();
                return true;
            }
            if (key == Qt::Key_Escape && fonescape) {
                fonescape();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> fonenter;
    std::function<void()> fonescape;
};

} // namespace

void ongroupnamekeys(QLineEdit* name, std::function<void()> onenter, std::function<void()> onescape)
{
    if (name)
        name->installEventFilter(new tkeyfilter(name, std::move(onenter), std::move(onescape)));
}

void showgroupmessage(const std::function<void(QWidget*, int, const QString&)>& replacement, QWidget* owner,
                      anotifycontroltypes kind, const QString& text)
{
    // The replacement receives the kind as a plain int and stands in for the popup entirely.
    if (replacement)
        replacement(owner, int(kind), text);
    else
        showmsgwindow(owner, kind, text, {});
}
