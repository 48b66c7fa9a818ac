#pragma once
// The two background workers of the movement panel. The location worker gives
// every trip start, trip end and stationary period of a package a description
// from the client's own map sets and writes them back; the status worker works
// out the status text of every position and stores it in the status table.
// Each runs on its own one-shot thread with its own connection to the system
// database; both watch the panel's stopping flag and their own cancel flag
// between rows and between statements.

#include "foundation/GISFunc.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vo::db {
class Database;
class Query;
} // namespace vo::db

// What the location worker asks of the map engine's descriptive positions.
class amovementdescriber
{
public:
    virtual ~amovementdescriber() = default;
    virtual void addvalidmaplist(const QString& maplist) = 0;
    // The final description of the position; previous is the stored one.
    virtual QString describe(const afloatpoint& position, const QString& previous, std::uint32_t orgid) = 0;
};
// None while there is no map engine.
using amovementdescriberfactory = std::function<std::unique_ptr<amovementdescriber>()>;
// The map engine's search objects (none while no engine is registered).
std::unique_ptr<amovementdescriber> mapenginedescriber();

class tmovementworkers
{
public:
    // The panel's inputs the workers read; set on the main thread before a run.
    QString htableref;
    // The shown asset's element of the map info: valid map ids, client
    // filters, organisation id.
    QString assetmapinfo;
    std::uint32_t activeassetid = 0;
    std::uint32_t assetorgid = 0;
    // The database the workers open their own connections to.
    const vo::db::Database* database = nullptr;

    // The panel's stopping flag (set once, at teardown) and the cancel flag of
    // a run (set by the next package's activation).
    const std::atomic<bool>* stopping = nullptr;
    std::atomic<bool> cancelthreads{false};

    amovementdescriberfactory describerfactory = mapenginedescriber;
    // Called from the worker thread; each hands its work to the main thread.
    // Client filters for the movements map (organisation, filter list).
    std::function<void(std::uint32_t orgid, const QString& filters)> fonclientfilters;
    // The descriptions are written: the list reopens.
    std::function<void()> fondescriptionsdone;

    // Test hooks, called on the worker thread: before each trip row of the
    // location worker, and after each batch the status worker has written.
    std::function<void(int row)> fontriprow;
    std::function<void(int rows)> fonbatchwritten;

    void populatedescpositions();
    void populatestatusbytes();

    // Longest description stored.
    static constexpr int maxdescription = 512;
    // Rows of one status insert.
    static constexpr int batchrows = 1001;

private:
    bool halted() const;
    QString findlocation(amovementdescriber& search, const afloatpoint& position, const QString& stored);
    // One position's status as written.
    struct astatusrow {
        std::int64_t assetid = 0;
        std::int64_t dateid = 0;
        QByteArray statusbytes;
    };
    // Writes the batch in one transaction through the one insert statement
    // of the run (its values bound, so its text is the same for every batch).
    void saveupdates(vo::db::Database* db, std::vector<astatusrow>& batch, int& count);
    // Runs the statements of one update text in one transaction; false when
    // stopped (rolled back) or failed (logged, rolled back).
    bool runupdates(vo::db::Database* db, vo::db::Query* query, const QStringList& statements);

    // The description cache of one location run.
    QHash<QString, QString> fcache;
};
