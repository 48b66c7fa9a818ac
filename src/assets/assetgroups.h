#pragma once
// Asset groups as both asset panels keep them: whom a group request is made
// for, what a save changes in the members, the local group tables after the
// service confirmed a change, the group bar and its edit bar, and the
// drop-down list of a requestor's groups.

#include "foundation/universal.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QWidget;
namespace vo::db {
class Database;
class Query;
} // namespace vo::db

// The requestor a group request names: the panel's own, except that a user
// with the administration right and the organisation administration function
// acts for the organisation.
struct agrouprequestor
{
    aassetownertypes type = aotunknown;
    std::uint32_t id = 0;
};
agrouprequestor effectivegrouprequestor(aassetownertypes type, std::uint32_t id, std::uint32_t orgid,
                                        bool adminallowed, std::uint16_t userfunctions);

// True when the text can travel inside tagged text: it holds no "<" or ">".
bool taggedtextsafe(const QString& text);

// What a save changes. added and removed hold asset ids; a new group is always changed.
struct agroupchange
{
    bool changed = false;
    bool namechanged = false;
    QList<std::int64_t> added;
    QList<std::int64_t> removed;
};
// members: the members now; original: the members when modifying began.
agroupchange groupmemberchanges(bool isnew, const QString& typedname, const QString& currentname,
                                const QList<std::int64_t>& members, const QList<std::int64_t>& original);

// The member list of a group request: one element "A" + number per member,
// holding the asset id.
QString groupmemberlist(const QList<QPair<int, std::int64_t>>& numbered);

// The group id of the service's OK text: 0 unless it is a decimal number that
// is not 0 and, for a modify (modifiedid not 0), equal to the modified group.
std::uint32_t groupresultid(const QString& text, std::uint32_t modifiedid);

// Statements with their values, run in one transaction (the texts go to the
// debug log). Throws vo::db::DbError after rolling back when one fails.
struct agroupstep
{
    QString sql;
    QVariantList values;
};
void rungroupsteps(vo::db::Database* db, const QList<agroupstep>& steps, const char* what);

// The confirmed save in the local tables (prefix + "_assetgroups" and
// "_assetgrouplinks"), as bound statements in one transaction. Throws
// vo::db::DbError after rolling back when a statement fails.
void savegrouplocal(vo::db::Database* db, const QString& prefix, std::uint32_t groupid, bool isnew,
                    int linktype, std::uint32_t linkid, const QString& name, const agroupchange& change,
                    const QList<std::int64_t>& members);
// The group's rows out of both local tables, in one transaction (throws as above).
void removegrouplocal(vo::db::Database* db, const QString& prefix, std::uint32_t groupid);

// The requestor's groups (id, description without trailing blanks) ordered by description.
QList<QPair<std::uint32_t, QString>> readassetgroups(vo::db::Query* query, const QString& prefix);
// The members of a group, and its link type (-1 when the group is not there).
QList<std::int64_t> readgroupmembers(vo::db::Query* query, const QString& prefix, std::uint32_t groupid);
int readgrouplinktype(vo::db::Query* query, const QString& prefix, std::uint32_t groupid);

// How an in-memory table is named in SQL on the database (the in-memory
// catalogue is attached under its schema to a file database).
QString memorytableref(const vo::db::Database* db, const QString& table);

// The drop-down list of groups: "All Assets" (group 0) first, item height 16,
// at most 8 items high, item 0 selected. A press on an item or Enter chooses
// it: onchoose gets the group id and whether Ctrl was held.
QListWidget* buildgrouplistbox(QWidget* owner, const QList<QPair<std::uint32_t, QString>>& groups, int width,
                               std::function<void(std::uint32_t groupid, bool ctrl)> onchoose);

// The group bar (group name and menu button) and the edit bar that takes its
// place while a group is made or changed.
struct agroupeditbar
{
    QWidget* panel = nullptr;
    QLineEdit* name = nullptr;
    QPushButton* save = nullptr;
    QPushButton* cancel = nullptr;
};
// Fills the edit panel and puts it into the group bar's row, hidden.
agroupeditbar buildgroupeditbar(QWidget* editpanel, QLabel* groupname, QToolButton* menubutton);
// Shows one of the two bars.
void showgroupeditbar(const agroupeditbar& bar, QLabel* groupname, QToolButton* menubutton, bool edit);

// Calls fn on a left mouse press on the widget (a label has no click of its own).
void ongroupbarclick(QWidget* widget, std::function<void()> fn);
// Enter and Escape in the name box (swallowed) call onenter and onescape.
void ongroupnamekeys(QLineEdit* name, std::function<void()> onenter, std::function<void()> onescape);
// Shows a message popup of the kind beside the owner, or hands it to the
// replacement when one is set.
void showgroupmessage(const std::function<void(QWidget*, int, const QString&)>& replacement, QWidget* owner,
                      anotifycontroltypes kind, const QString& text);
