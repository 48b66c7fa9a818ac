// The map object editor's classes: the class filter, the class management
// list, adding, renaming and deleting classes on the server, and moving
// objects to another class.

#include "tracking/MapEditWorkFrme.h"

#include "tracking/MapEditWorkFrme_p.h"

#include "comms/zqsecurity.h"
#include "data/globals.h"
#include "foundation/addeditfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>

namespace mc = vo::mapcanvas;

namespace {

// Callers pass the ids in a fixed order with the map type first: type, owner type and organisation
// for an add, type and class id for an edit or a delete. The *PACKED* marker stands in front of
// the packed text, not inside it.
QString classidtext(const QStringList& items, const QString& prefix)
{
    return QStringLiteral("*PACKED*") + packagemsg(buildxmlstr(items, prefix));
}

// Looks for the tag first in the form's result string and then in the data received from the
// server. The first text that has the tag wins, even when the value in it is empty; if neither has
// it the result is an empty string, so callers check the class id with mapeditclassid before they
// store anything.
QString classresult(Taddeditform* form, const char* tag)
{
    const QString name = QString::fromLatin1(tag);
    for (const QString& text : {form->ftxtresultstr(), form->freceivedremotedata()}) {
        const QString plain = unpackifpacked(text);
        if (xmltagexists(plain, name))
            return getxmltag(plain, name);
    }
    return QString();
}

// The open class list lies over the left edge of the map, as wide as the
// object list and as high as the owner map.
void placeclasslist(Tmapeditworkframe& f)
{
    // The corner is worked out in the frame's coordinates, while setGeometry counts from the
    // parent of the list panel, so the two agree as long as that panel is a direct child of the
    // frame.
    const QPoint topleft = f.mappanel->mapTo(&f, QPoint(0, 0));
    // The owner map is held by a QPointer and may be unset or already gone; the height of the
    // panel then stands in for it.
    const int height = f.OwnerMap() ? f.OwnerMap()->height() : f.mappanel->height();
    // The panel starts 2 pixels lower and is 2 pixels shorter, so its lower edge meets that of the
    // map: a height of 600 gives 598 from offset 2. The floor of 40 keeps it usable over a very
    // low map.
    f.classlistpanel->setGeometry(topleft.x(), topleft.y() + 2, f.objectsgrid->width(), std::max(40, height - 2));
}

// Places the open class list again whenever the left column or the map area
// changes (the splitter moved, or the frame resized).
class aclasslistfollower : public QObject
{
public:
    // The frame is the parent of the follower and deletes it, so no other owner has to keep track
    // of it.
    explicit aclasslistfollower(Tmapeditworkframe* frame) : QObject(frame), fframe(frame) {}
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        // A tag of 1 means that the list is open. A closed list needs no placing here, because
        // opening it places it first.
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
            fframe->classlistpanel->property("tag").toInt() == 1)
            placeclasslist(*fframe);
        // Returning false lets the watched widget go on to handle its own resize or move.
        return false;
    }

private:
    Tmapeditworkframe* fframe;
};

} // namespace

// ---------------------------------------------------------------- the filter

void Tmapeditworkframe::classdropdownChange()
{
    try {
        addeditbtnclick();
        // Without a current entry the data is an invalid variant and gives 0, the same id as the
        // "ALL" entry.
        const std::int32_t id = classdropdown->currentData().toInt();
        // Points and areas each remember their own class, so a change on one page leaves the
        // choice on the other alone. It has to be stored before populateworktables runs.
        if (mapsettabs->currentIndex() == 1)
            aoiselectedclass = id;
        else
            poiselectedclass = id;
        populateworktables();
    } catch (const std::exception& e) {
        fault(QStringLiteral("classdropdownChange"), &e);
    }
}

void Tmapeditworkframe::allfiltercheckClick()
{
    try {
        addeditbtnclick();
        if (mapsettabs->currentIndex() == 1)
            aoifiltercheck = allfiltercheck->isChecked();
        else
            poifiltercheck = allfiltercheck->isChecked();
        // Puts the field back to the value it has before any class is shown, so that no class
        // counts as the active one when the tables are filled. The user's choice is not lost,
        // since it is kept in poiselectedclass or aoiselectedclass.
        activeclassid = 99;
        populateworktables();
    } catch (const std::exception& e) {
        fault(QStringLiteral("allfiltercheckClick"), &e);
    }
}

// ---------------------------------------------------------------- the class management list

void Tmapeditworkframe::closeclasslist()
{
    // The button handler is a toggle, so without this test a call made to close the list would
    // open a closed one.
    if (classlistpanel->property("tag").toInt() == 1)
        expandclasslistbtnClick();
}

// Opens the class list when it is closed and closes it when it is open. The state is kept in the
// panel's "tag" property (1 open, 0 closed), which closeclasslist, the follower and
// ChangeMapClass1Click read as well, so it must change together with show and hide.
void Tmapeditworkframe::expandclasslistbtnClick()
{
    if (classlistpanel->property("tag").toInt() == 1) {
        classlistpanel->hide();
        classlistbox->clear();
        classlistpanel->setProperty("tag", 0);
        return;
    }
    // The property does not exist before the first opening and then reads as false. Setting it
    // afterwards keeps later openings from creating and installing another follower.
    if (!classlistpanel->property("follows").toBool()) {
        auto* follower = new aclasslistfollower(this);
        objectsdisplaypanel->installEventFilter(follower);
        if (QWidget* maparea = mappanel->parentWidget())
            maparea->installEventFilter(follower);
        classlistpanel->setProperty("follows", true);
    }
    placeclasslist(*this);
    // The rows are copied from the dropdown at this moment and are not updated while the list is
    // open, which is why adding, editing and deleting a class close the list first.
    classlistbox->clear();
    // If the active class is not among the entries, for instance while activeclassid is 99 and no
    // class has that id, the first row is selected.
    int select = 0;
    for (int i = 0; i < classdropdown->count(); ++i) {
        auto* item = new QListWidgetItem(classdropdown->itemText(i), classlistbox);
        // The class id travels with the row; ChangeMapClass1Click reads its target from here.
        item->setData(Qt::UserRole, classdropdown->itemData(i));
        item->setSizeHint(QSize(0, 18));
        if (classdropdown->itemData(i).toInt() == activeclassid)
            select = i;
    }
    if (classlistbox->count() > 0)
        classlistbox->setCurrentRow(select);
    classlistpanel->show();
    // The panel overlaps the map, so it has to be brought to the front of its siblings to be seen.
    classlistpanel->raise();
    classlistpanel->setProperty("tag", 1);
}

// ---------------------------------------------------------------- add, edit, delete

void Tmapeditworkframe::newclassClick()
{
    // Declared outside the try block so that the delete at the end also runs after an exception or
    // an early return from the dialog's handling; deleting a null pointer does nothing.
    Taddeditform* form = nullptr;
    try {
        if (!mapsloaded)
            return;
        closeclasslist();
        // The page index doubles as the map type: 0 for points, 1 for areas. It is read once
        // before the dialog opens, so the request, the table row and the class list all use the
        // same type.
        const int maptype = mapsettabs->currentIndex();
        const QString kind = maptype == 0 ? QStringLiteral("Point") : QStringLiteral("Area");
        form = createaddeditform(this, efuncadd, QStringLiteral("MAPCLASS"), kind + QStringLiteral(" Class Add"), {},
                                 [this](Taddeditform* f) { return class_precheckadd(f); }, mapfilename, {}, false, {});
        if (!form) {
            popup(QStringLiteral("Error : Unable to create Class Add Form"), 2);
            return;
        }
        // Deleted here once its result is read, not by itself on closing.
        form->fmanualclose = true;
        // On the areas page of organisation 42 the ids are 1 (areas), 1 (cmorg) and 42.
        form->fprepdata = classidtext({QString::number(maptype), QString::number(int(cmorg)), QString::number(forgid)},
                                      QStringLiteral("IDS"));
        form->addeditobject(QStringLiteral("Class Name"), QString(), QString(), QString(), QStringLiteral("descript"), QString(),
                            50, buildspinrecord(), etsimple, {}, {}, keyroutine(akpcapitals));
        if (execform(form) == QDialog::Accepted) {
            std::int32_t classid = 0;
            const QString classname = classresult(form, "classname").trimmed();
            // The id comes back with the form's result and is not made up here. If it does not
            // parse as a number, neither the table nor the class lists are touched.
            if (mapeditclassid(classresult(form, "classid"), classid)) {
                fparts->pending.clear();
                // The values are bound to the question marks in column order, so a name with an
                // apostrophe needs no escaping.
                fparts->pending.push_back({QStringLiteral("INSERT INTO ") + mapfilename +
                                               QStringLiteral("_classNames (classid,maptype,classname) VALUES (?,?,?)"),
                                           {classid, maptype, classname}});
                // This text names just the table and the class and has no VALUES part, so it
                // cannot serve as a statement by itself; the complete one is in pending.
                attribsql = QStringLiteral("INSERT INTO ") + mapfilename + QStringLiteral("_classNames ") + classname;
                executeattribsql();
                (maptype == 0 ? poiclasslist : aoiclasslist) << aclassentry{classname, classid};
                (maptype == 0 ? poiselectedclass : aoiselectedclass) = classid;
                // The new class is already in the page's list and set as its selection at this
                // point, so populateworktables works with both in place.
                forceclasschange = true;
                populateworktables();
            } else {
                vo::debuglog::error(QStringLiteral("Tmapeditworkframe.newclassClick class id is not a number"));
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("newclassClick"), &e);
    }
    delete form;
}


// Renames the class chosen in the dropdown. The id and the objects in the class stay as they are,
// so the name is replaced in the table, the page's class list and the dropdown entry without
// filling the work tables again.
void Tmapeditworkframe::EditclassClick()
{
    Taddeditform* form = nullptr;
    try {
        if (!mapsloaded)
            return;
        closeclasslist();
        const QString name = classdropdown->currentText();
        const std::int32_t id = classdropdown->currentData().toInt();
        // Id 0 belongs to the "ALL" entry, which is a filter and not a stored class.
        if (id == 0) {
            popup(QStringLiteral("\"ALL\" is not a class that can be edited"), 1);
            return;
        }
        form = createaddeditform(this, efuncedit, QStringLiteral("MAPCLASS"), QStringLiteral("Class Edit"), {},
                                 [this](Taddeditform* f) { return class_precheckedit(f); }, mapfilename, {}, false, {});
        if (!form) {
            popup(QStringLiteral("Error : Unable to create Class Edit Form"), 2);
            return;
        }
        form->fmanualclose = true;
        form->fprepdata = classidtext({QString::number(mapsettabs->currentIndex()), QString::number(id)}, QStringLiteral("idv"));
        form->addeditobject(QStringLiteral("Class Name"), QString(), name, name, QStringLiteral("classname"), QString(), 50,
                            buildspinrecord(), etsimple);
        const int result = execform(form);
        // A form that reports an internal data change is read too, even if it was closed without
        // being accepted.
        if (result == QDialog::Accepted || form->finternaldatachange) {
            std::int32_t classid = 0;
            const QString classname = classresult(form, "classname").trimmed();
            if (mapeditclassid(classresult(form, "classid"), classid)) {
                fparts->pending.clear();
                fparts->pending.push_back({QStringLiteral("UPDATE ") + mapfilename +
                                               QStringLiteral("_classNames SET classname=? WHERE classid=?"),
                                           {classname, classid}});
                attribsql = QStringLiteral("UPDATE ") + mapfilename + QStringLiteral("_classNames ") + classname;
                executeattribsql();
                // Matching goes by the id in the form's result, since the name is the very thing
                // that has changed.
                for (aclassentry& c : mapsettabs->currentIndex() == 1 ? aoiclasslist : poiclasslist)
                    if (c.second == classid)
                        c.first = classname;
                // findData gives -1 when the id is not in the dropdown. Setting just the text
                // keeps the entry's position and id.
                const int at = classdropdown->findData(classid);
                if (at >= 0)
                    classdropdown->setItemText(at, classname);
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("EditclassClick"), &e);
    }
    delete form;
}


// Deletes the class on the server first and changes the local data after the reply. If the request
// cannot be sent or the wait fails, the layer, the table and the class lists remain as they were.
void Tmapeditworkframe::DeleteclassClick()
{
    try {
        if (!mapsloaded)
            return;
        closeclasslist();
        // Index, name and id are taken before the question and the wait, so the later steps all
        // refer to the class the user was asked about.
        const int index = classdropdown->currentIndex();
        const QString name = classdropdown->currentText();
        const std::int32_t id = classdropdown->currentData().toInt();
        const bool areas = mapsettabs->currentIndex() == 1;
        const QString kind = areas ? QStringLiteral("Area") : QStringLiteral("Point");
        if (id == 0) {
            popup(QStringLiteral("\"ALL\" is not a class that can be deleted"), 1);
            return;
        }
        if (!ask(QStringLiteral("Are you sure you want to delete ") + kind + QStringLiteral(" class ") + name))
            return;
        QString text = packmsgid(ccdeletedata) + addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("MAPCLASS"));
        text = addxmltag(text, QStringLiteral("IDFLDS"),
                         classidtext({QString::number(mapsettabs->currentIndex()), QString::number(id)}, QStringLiteral("idv")));
        if (!sendrequest(text)) {
            popup(QStringLiteral("Unable to send Class Delete Request"), 2);
            return;
        }
        mainspinner->setactive(true);
        // Waits at most 90 seconds. The local changes below must stay behind this test, or they
        // could run without a confirmed reply.
        if (!waitreply(90000))
            return;
        if (activelayer) {
            // The objects outlive their class: those that carried its id fall back to class 0, so
            // deleting class 5 turns a mapclass of 5 into 0 and leaves other values alone.
            for (mc::tmapshape* s : activelayer->shapes())
                if (s->field(QStringLiteral("mapclass")).toInt() == id)
                    s->setfield(QStringLiteral("mapclass"), 0);
            if (activelayer->mustsave())
                activelayer->savedata();
        }
        // Makes the same change in the object table, so that the table and the shapefile layer
        // agree on the class of an object.
        fparts->pending.clear();
        fparts->pending.push_back({QStringLiteral("UPDATE ") + activesqlname + QStringLiteral(" SET mapclass=0 WHERE mapclass=?"), {id}});
        attribsql = QStringLiteral("UPDATE ") + activesqlname + QStringLiteral(" SET mapclass=0 WHERE mapclass=") + QString::number(id);
        executeattribsql();
        classdropdown->removeItem(index);
        // The entry after the removed one moves into its index and becomes current. After the last
        // of four entries (index 3) three remain, and the smaller of 3 and 2 selects the new last
        // one.
        classdropdown->setCurrentIndex(std::min(index, classdropdown->count() - 1));
        QList<aclassentry>& list = areas ? aoiclasslist : poiclasslist;
        // The class must leave the page's list as well, since the check for a new name compares
        // against that list and would go on refusing the deleted name.
        list.removeIf([id](const aclassentry& c) { return c.second == id; });
        (areas ? aoiselectedclass : poiselectedclass) = classdropdown->currentData().toInt();
        forceclasschange = true;
        populateworktables();
    } catch (const std::exception& e) {
        fault(QStringLiteral("DeleteclassClick"), &e);
    }
}

// ---------------------------------------------------------------- moving objects to a class

void Tmapeditworkframe::ChangeMapClass1Click()
{
    // Moves the selected objects to the class marked in the open class list, not to the one in the
    // dropdown. It therefore needs that list to be open with a current row; a drop on the list
    // ends up here too.
    try {
        if (!mapsloaded || rowcount() == 0 || classlistpanel->property("tag").toInt() != 1 || !classlistbox->currentItem())
            return;
        // The "ALL" row has id 0, so choosing it takes the objects out of their class, with the
        // same value that deleting a class leaves behind.
        const std::int32_t target = classlistbox->currentItem()->data(Qt::UserRole).toInt();
        const QString classname = classlistbox->currentItem()->text();
        const bool areas = mapsettabs->currentIndex() == 1;
        const QString kind = areas ? QStringLiteral("Area") : QStringLiteral("Point");
        // Without a selection the current row is used, so a single object need not be selected
        // first.
        QList<int> rows = selectedrows();
        if (rows.isEmpty() && currentrow() >= 0)
            rows << currentrow();
        if (rows.isEmpty())
            return;
        const QString question =
            rows.size() > 1 ? QStringLiteral("Are you sure you want to change the class to ") + classname + QStringLiteral(" for the selected ") +
                                  kind + QStringLiteral("s ?")
                            : QStringLiteral("Are you sure you want to change the class to ") + classname + QStringLiteral(" for ") + kind +
                                  QStringLiteral(" ") + rowname(rows.first()).trimmed() + QStringLiteral(" ?");
        if (!ask(question))
            return;
        attribsql.clear();
        fparts->pending.clear();
        // A failure partway ends the loop but not the method: objects changed up to then are still
        // saved below, together with the statements collected for them.
        try {
            for (int row : rows) {
                const std::int32_t uid = rowuid(row);
                mc::tmapshape* s = findshape(activelayer, uid);
                // Rows without a shape in the layer and objects already in the target class are
                // skipped. Of three selected objects with one already there, two are changed and
                // two statements collected.
                if (!s || s->field(QStringLiteral("mapclass")).toInt() == target)
                    continue;
                s->setfield(QStringLiteral("mapclass"), target);
                fparts->pending.push_back({QStringLiteral("UPDATE ") + activesqlname + QStringLiteral(" SET mapclass=? WHERE UID=?"),
                                           {target, uid}});
                // The separator goes in front of each further statement, so the text has no
                // leading or trailing semicolon.
                if (!attribsql.isEmpty())
                    attribsql += QLatin1Char(';');
                attribsql += QStringLiteral("UPDATE ") + activesqlname + QStringLiteral(" SET mapclass=") + QString::number(target) +
                             QStringLiteral(" WHERE UID=") + QString::number(uid);
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("ChangeMapClass1Click"), &e);
        }
        // If the layer has nothing to save, the table, the list and the changed mark are left
        // alone as well.
        if (activelayer && activelayer->mustsave()) {
            activelayer->savedata();
            forceclasschange = true;
            // Once the list is read again a row number may stand for another object, so the old
            // selection is dropped first.
            objectsgrid->clearSelection();
            executeattribsql();
            refreshlist(true);
            // Without this the change would be lost with the local files on close.
            setchangesmade(true);
        }
        // Also reached when nothing was saved, so statements collected here cannot slip into a
        // later operation.
        fparts->pending.clear();
    } catch (const std::exception& e) {
        fault(QStringLiteral("ChangeMapClass1Click"), &e);
    }
}

// The object grid is the one accepted source, and it must have rows. The drop handler asks again,
// so it does not depend on the drag having been checked before.
bool Tmapeditworkframe::classlistaccepts(QObject* source) const
{
    return source && source == objectsgrid && rowcount() > 0;
}

void Tmapeditworkframe::classlistboxDragDrop(QObject* source, int row)
{
    if (!classlistaccepts(source))
        return;
    // A drop outside the rows, for example with row -1, leaves the current row as it is, and the
    // change is then offered for that class.
    if (row >= 0 && row < classlistbox->count())
        classlistbox->setCurrentRow(row);
    ChangeMapClass1Click();
}

// The class name row: not empty, not "ALL", and not another class's name in any
// case (edit: its own name in another case is allowed).
int Tmapeditworkframe::checkclassname(Taddeditform* form, bool edit)
{
    // Returns -1 when the name may be used, and 0, the index of the one field checked here, after
    // putting the reason in its errormsg. A form without that field passes.
    taeditobject* f = form->field(0);
    if (!f)
        return -1;
    const QString name = f->Data.trimmed();
    if (name.isEmpty()) {
        f->errormsg = QStringLiteral("Class Name cannot be left empty");
        return 0;
    }
    if (name.compare(QStringLiteral("ALL"), Qt::CaseInsensitive) == 0) {
        f->errormsg = QStringLiteral("Class Name cannot be the word ALL");
        return 0;
    }
    QStringList taken;
    if (edit) {
        // When just the case differs from the old name, the list of taken names stays empty and
        // the check passes: "depot" may become "Depot", but not "Garage" if "garage" exists.
        if (name.compare(f->OldData.trimmed(), Qt::CaseInsensitive) != 0)
            for (int i = 0; i < classdropdown->count(); ++i)
                taken << classdropdown->itemText(i);
    } else {
        // Compares with the classes of the current page, so a point class and an area class may
        // share a name.
        for (const aclassentry& c : mapsettabs->currentIndex() == 1 ? aoiclasslist : poiclasslist)
            taken << c.first;
    }
    if (taken.contains(name, Qt::CaseInsensitive)) {
        f->errormsg = QStringLiteral("Class Name already exists");
        return 0;
    }
    return -1;
}

// Given to the add form as its check when the form is created; the tab that is current when it
// runs decides which class list the name is compared with.
int Tmapeditworkframe::class_precheckadd(Taddeditform* form)
{
    return guardedcheck("class_precheckadd", [&] { return checkclassname(form, false); });
}

int Tmapeditworkframe::class_precheckedit(Taddeditform* form)
{
    return guardedcheck("class_precheckedit", [&] { return checkclassname(form, true); });
}
