// The map object editor's object list: the menu and its rules, type-ahead
// search, zoom and go to, shape editing from the list, delete, and the import
// of points or areas from a shapefile.

#include "tracking/MapEditWorkFrme.h"

#include "tracking/MapEditWorkFrme_p.h"

#include "data/DBFuncs.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "gis/mapfrme.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>

namespace mc = vo::mapcanvas;

// Handles the object list beside the map for whichever tab is current, index 0 for points and
// index 1 for areas. A row carries only a UID and a name, so commands look the shape up in the
// active layer by that UID. Delete and import change the layer and collect the matching SQL as
// they go, bound statements in fparts->pending and, for delete, readable text in attribsql. They
// then hand the layer to storechange or commonending. Both start by emptying the two collections,
// so that nothing from an earlier change goes along.
void Tmapeditworkframe::objoipopupPopup()
{
    AddPointofInterest1->setVisible(mapsettabs->currentIndex() == 0);
    // A set fuserlevel callback takes precedence over the level in the options. The shapefile
    // import shows only at level 0.
    const int level = fuserlevel ? fuserlevel() : int(options().userlevel);
    SHPFile1->setVisible(level == 0);
    CSV1->setVisible(true);
}

void Tmapeditworkframe::objectsgridDblClick(bool ctrl)
{
    if (rowcount() == 0)
        return;
    // The row is read before the selection is cleared, then made current again, so a selection of
    // several rows shrinks to this one and the queued command below acts on it.
    const int row = currentrow();
    objectsgrid->clearSelection();
    setcurrentrow(row);
    objectsgrid->selectRow(row);
    // The double click ends before the map moves.
    QPointer<Tmapeditworkframe> self(this);
    QMetaObject::invokeMethod(this, [self, ctrl] {
        if (!self)
            return;
        if (ctrl)
            self->gotoobjectClick();
        else
            self->ZoomtoobjectClick();
    }, Qt::QueuedConnection);
}

void Tmapeditworkframe::objectsgridKeyPress(QChar key)
{
    // Codes below 32 are control characters such as Enter (13) or Escape (27); they must not open
    // the search.
    if (rowcount() == 0 || key.unicode() < 32)
        return;
    searchpanel->show();
    // The typed character replaces any earlier search text. With the cursor behind it and the
    // focus moved, the next keys continue the word: "b", then "e", gives "be".
    searchedit->setText(QString(key));
    searchedit->setCursorPosition(1);
    searchedit->setFocus();
}

void Tmapeditworkframe::searcheditChange()
{
    const QString text = searchedit->text();
    if (text.isEmpty())
        return;
    // The search restarts at the top on each change and takes the first match in list order,
    // ignoring case. With rows Alpha, Beach and Bend, "b" goes to Beach and "ben" to Bend. Without
    // a match the current row stays.
    for (int i = 0; i < rowcount(); ++i)
        if (rowname(i).startsWith(text, Qt::CaseInsensitive)) {
            setcurrentrow(i);
            return;
        }
}



// A command on the current row's shape; a row without its shape is skipped.
void Tmapeditworkframe::shapecommand(const char* method, const std::function<void(mc::tmapshape*)>& command)
{
    // The command runs inside this try as well, so a failure in the zoom, go to or edit is logged
    // under the name the caller passed.
    try {
        if (rowcount() == 0)
            return;
        if (mc::tmapshape* s = findshape(activelayer, rowuid(currentrow())))
            command(s);
    } catch (const std::exception& e) {
        fault(QLatin1String(method), &e);
    }
}

void Tmapeditworkframe::ZoomtoobjectClick()
{
    shapecommand("ZoomtoobjectClick", [this](mc::tmapshape* s) {
        if (fmap)
            fmap->zoomtoshape(s, true);
    });
}

void Tmapeditworkframe::gotoobjectClick()
{
    shapecommand("gotoobjectClick", [this](mc::tmapshape* s) {
        if (fmap)
            fmap->gotoshape(s, true);
    });
}

void Tmapeditworkframe::EditMapData1Click()
{
    shapecommand("EditMapData1Click", [this](mc::tmapshape* s) { activateshapeedit(s); });
}

void Tmapeditworkframe::ZoomtoAll1Click()
{
    try {
        if (rowcount() == 0 || !fmap || !activelayer)
            return;
        // Starts from the empty extent and unites each centroid as a box without size: centroids
        // (1,2) and (4,6) give 1 to 4 by 2 to 6. Outlines are not measured, so a large area may
        // reach beyond the box.
        mc::mapextent e = mc::noextent();
        for (mc::tmapshape* s : activelayer->shapes()) {
            const mc::mappoint c = s->centroid();
            e = mc::unite(e, {c.x, c.y, c.x, c.y});
        }
        // A layer without shapes leaves the extent empty, and the map then stays where it is.
        if (e.isempty())
            return;
        TRect grow;
        grow.left = grow.top = grow.right = grow.bottom = 500;
        // The margin is added on the map frame's rectangle, whose top is the north edge, hence the
        // conversion there and back. The way back sorts each pair of sides, so the minimum cannot
        // exceed the maximum.
        fmap->setextent(mapedittoextent(increaseextents(mapedittorect(e), grow)));
    } catch (const std::exception& e) {
        fault(QStringLiteral("ZoomtoAll1Click"), &e);
    }
}


void Tmapeditworkframe::deleteshpClick()
{
    try {
        if (rowcount() == 0 || !activelayer)
            return;
        const bool areas = mapsettabs->currentIndex() == 1;
        const QString word = areas ? QStringLiteral("Area") : QStringLiteral("Point");
        QList<int> rows = selectedrows();
        // With nothing selected, the current row is deleted instead; a negative index means there
        // is none.
        if (rows.isEmpty() && currentrow() >= 0)
            rows << currentrow();
        if (rows.isEmpty())
            return;
        const QString question = rows.size() > 1
                                     ? QStringLiteral("Are you sure you want to delete the selected ") + word + QStringLiteral("s ?")
                                     : QStringLiteral("Are you sure you want to delete ") + word + QStringLiteral(" ") +
                                           rowname(rows.first()).trimmed() + QStringLiteral(" ?");
        if (!ask(question))
            return;
        attribsql.clear();
        fparts->pending.clear();
        std::vector<int> shapeids;
        for (int row : rows) {
            const std::int32_t uid = rowuid(row);
            // The log text joins the statements with semicolons: UIDs 7 and 9 give two DELETE
            // statements with one semicolon between them. The pending list holds the same deletes
            // with the UID bound as a value.
            if (!attribsql.isEmpty())
                attribsql += QLatin1Char(';');
            attribsql += QStringLiteral("DELETE FROM ") + activesqlname + QStringLiteral(" WHERE UID=") + QString::number(uid);
            fparts->pending.push_back({QStringLiteral("DELETE FROM ") + activesqlname + QStringLiteral(" WHERE UID=?"), {uid}});
            // Two ids are in play: the row's UID finds the shape, while deleteshape takes the
            // shape's own uid(). Those are collected first, so every lookup is done before the
            // layer starts to shrink.
            if (mc::tmapshape* s = findshape(activelayer, uid))
                shapeids.push_back(s->uid());
        }
        for (int id : shapeids)
            activelayer->deleteshape(id);
        // A row whose shape is gone still leaves the table.
        forceclasschange = true;
        objectsgrid->clearSelection();
        vo::debuglog::value(QStringLiteral("Delete Object SQL"), attribsql);
        storechange(activelayer);
    } catch (const std::exception& e) {
        fault(QStringLiteral("deleteshpClick"), &e);
    }
}

// ---------------------------------------------------------------- import

void Tmapeditworkframe::importSHPFileClick()
{
    QString file;
    // A set fimportfile callback supplies the path in place of the dialog. An empty path, as after
    // a cancelled dialog, imports nothing.
    if (fimportfile) {
        file = fimportfile();
    } else {
        QFileDialog dialog(this, QString(), QString(), QStringLiteral("SHP Map Files (*.shp)"));
        dialog.setDefaultSuffix(QStringLiteral("shp"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().constFirst();
    }
    if (!file.isEmpty())
        importshapefile(file);
}

void Tmapeditworkframe::importshapefile(const QString& file)
{
    if (!mapsloaded)
        return;
    const bool areas = mapsettabs->currentIndex() == 1;
    mc::tmaplayer* layer = areas ? static_cast<mc::tmaplayer*>(AOIlayer) : static_cast<mc::tmaplayer*>(POIlayer);
    if (!layer)
        return;
    // Override cursors stack, so this call needs exactly one restore. The early returns stand
    // above it, and the try blocks below let the code reach the restore at the end.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        attribsql.clear();
        fparts->pending.clear();
        // Taken once, so that all objects of one import carry the same update time.
        const std::uint32_t stamp = date2int(GMTNow());
        mc::tshapefilelayer source(file);
        bool readable = true;
        // A file that does not open is logged here and then treated like one of the wrong shape
        // type, so the user still gets a message.
        try {
            source.open();
        } catch (const std::exception& e) {
            fault(QStringLiteral("importSHPFileClick"), &e);
            readable = false;
        }
        const QFileInfo info(file);
        // completeBaseName drops only the last suffix: "roads.v2.shp" leads to "roads.v2.dbf". The
        // upper-case ending is tried when that file does not exist, which matters where file names
        // are case-sensitive.
        const QString dbf = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".dbf");
        const QString field = areas ? QStringLiteral("areaname") : QStringLiteral("pointname");
        const mc::shapetype wanted = areas ? mc::shapetype::polygon : mc::shapetype::point;
        if (!readable || source.defaultshapetype() != wanted) {
            popup(areas ? QStringLiteral("File does not contain valid Area of Interest Data")
                        : QStringLiteral("File does not contain valid Point of Interest Data"),
                  2);
        } else if (!dbffieldexists(QFile::exists(dbf) ? dbf : info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".DBF"),
                                   field)) {
            popup(areas ? QStringLiteral("AreaName field is not available in SHP File")
                        : QStringLiteral("PointName field is not available in SHP file"),
                  2);
        } else {
            const std::int32_t mapclass = areas ? aoiselectedclass : poiselectedclass;
            int failures = 0;
            for (mc::tmapshape* from : source.shapes()) {
                // Each record has its own try, so a bad one does not stop the rest. Only the first
                // failure is logged, which keeps a broken file from filling the log.
                try {
                    if (from->partcount() == 0 || from->pointcount(0) == 0)
                        continue; // a row without its shape
                    const QString name = from->field(field).toString().trimmed();
                    mc::tmapshape* s = layer->createshape(wanted);
                    const std::int32_t uid = nextUID();
                    // Points keep this fixed size; areas get the one computed from the source
                    // polygon.
                    double size = 100;
                    if (areas) {
                        s->setparts(from->parts());
                        size = areasize(*from);
                    } else {
                        s->addpoint(from->centroid());
                    }
                    // The shape's fields and the table row receive the same values under the same
                    // UID, the key by which the list later finds the shape.
                    setrecordfields(s, uid, name, size, mapclass, stamp, areas);
                    mapeditaddrow(this, fparts->pending, areas, uid, name, size, mapclass, stamp);
                } catch (const std::exception& e) {
                    if (failures++ == 0)
                        fault(areas ? QStringLiteral("importSHPFileClick [Add AOI]") : QStringLiteral("importSHPFileClick [Add POI]"), &e);
                }
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("importSHPFileClick"), &e);
    }
    // Runs even when the file was refused or the import failed. Its own try ensures that a failure
    // here does not skip the clearing and the cursor below.
    try {
        commonending(layer);
    } catch (const std::exception& e) {
        fault(QStringLiteral("importSHPFileClick"), &e);
    }
    fparts->pending.clear();
    QApplication::restoreOverrideCursor();
}
