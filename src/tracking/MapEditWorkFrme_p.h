#pragma once
// What the parts of the map object editor share (not for other units).

#include "tracking/MapEditWorkFrme.h"

#include "foundation/GISFunc.h"
#include "platform/mapcanvas/mapgeometry.h"

#include <QAbstractTableModel>
#include <QVariant>

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vo::db {
class Database;
}

// The object list: UID and name of every row of the list query, in its order.
class amapeditlistmodel : public QAbstractTableModel
{
public:
    struct row
    {
        std::int32_t uid = 0;
        QString name;
    };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    void setrows(std::vector<row> rows);
    const std::vector<row>& rows() const { return frows; }

private:
    std::vector<row> frows;
};

// One local statement with its values bound.
struct amapeditstatement
{
    QString sql;
    QVariantList values;
};

// One package download. The thread holds it, and nothing of the editor, so that
// a closed editor need not wait for a download that does not end.
struct adownloadjob
{
    // Set when the editor closes: checked between the package's read and its unpacking.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable ended;
    std::atomic<bool> done{false};
};

struct Tmapeditworkframe::parts
{
    amapeditlistmodel* model = nullptr;
    // The list query (kept for the debug log), its table and name field.
    QString listsql;
    QString namefield;
    // Statements collected for the next executeattribsql.
    std::vector<amapeditstatement> pending;
    // The wait of a request: 0 none yet, 1 OK, 2 ended otherwise.
    std::atomic<int> replystate{0};
    std::atomic<bool> waitingreply{false};
    std::atomic<bool> uploadwaiting{false};
    // The package download's thread object and its job, assigned on the request
    // thread.
    std::mutex downloadlock;
    std::shared_ptr<adownloadjob> downloadjob;
    bool downloading()
    {
        std::lock_guard g(downloadlock);
        return downloadjob && !downloadjob->done;
    }
    // The close check waits in the busy window for the download's end.
    bool closewaiting = false;
    // The text of the last text reply, as the request thread received it.
    std::mutex textlock;
    QString textdata;
    // The class list's source of a drag: the list widget of the editor.
    bool holdposition = false;
};

// The system database the editor's tables live in (none without the data module).
vo::db::Database* mapeditdb();
// "mapclass" as the class id of a text: only when it reads as an integer.
bool mapeditclassid(const QString& text, std::int32_t& id);
// The planar area of a polygon in square degrees, the unit of its coordinates
// (as for an unprojected layer): the value of the "areasize" field.
double areasize(const vo::mapcanvas::tmapshape& shape);
// The mime type of rows dragged from an editor's list (the data: the editor's address).
inline constexpr const char* mapeditrowsmime = "application/x-vo-mapeditrows";

// Adds one new object's values to the insert being built (and its log text).
void mapeditaddrow(Tmapeditworkframe* f, std::vector<amapeditstatement>& pending, bool areas, std::int32_t uid,
                   const QString& name, double size, std::int32_t mapclass, std::uint32_t lastupdate);

// The map frame's rectangles (top the north edge) and the canvas' extents.
inline vo::mapcanvas::mapextent mapedittoextent(const afloatrect& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

inline afloatrect mapedittorect(const vo::mapcanvas::mapextent& e)
{
    afloatrect r;
    r.left = e.xmin;
    r.right = e.xmax;
    r.top = e.ymax;
    r.bottom = e.ymin;
    return r;
}
