#pragma once
// The hub's report service: "REPORTREQUEST" is acknowledged at once; a report
// package of the fleet's kept history over the asked period and assets is
// then made on the side server and its result pushed to the request's queue.
// It also hands out the map report's structure ("DOWNLOADREPORTSTRUCTURE")
// and keeps the structures operators upload ("UPLOADREPORTSTRUCTURE").

#include "demohub/hubserver.h"
#include "demohub/jobworker.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class tsideserver;
class tmovementhistory;

// A small BIFF8 workbook (one sheet of text and number cells) in its compound
// file, as spreadsheet readers take it.
QByteArray demoxlsworkbook(const QList<QStringList>& rows);
// The hub's report structures in our template format.
QByteArray demomapreportstructure();
QByteArray demotablereportstructure(const QString& title, const QStringList& columns, const QList<double>& widths);

class treportservice {
public:
    using pushproc = std::function<void(int connection, const QStringList& elements)>;
    // Takes a file of the side server by its stored name, when the session of
    // the connection asking uploaded it.
    using uploadtaker = std::function<std::optional<QByteArray>(const QString& name, int connection)>;

    treportservice(tsideserver* files, const tmovementhistory* history, std::uint16_t key, pushproc push,
                   uploadtaker take);
    ~treportservice();
    treportservice(const treportservice&) = delete;
    treportservice& operator=(const treportservice&) = delete;

    // The logged-on user's name and organisation of a connection (empty when unknown).
    using sessionlookup = std::function<std::pair<QString, QString>(int connection)>;
    void setsessionof(sessionlookup lookup);

    std::optional<QStringList> answer(const thubserver::Received& r);
    // The package of the reports (report numbers, item flags "1010") of the
    // assets over the packed UTC period, asked for by the user of the
    // organisation; the assets are named by the request's texts (by id).
    QByteArray package(const QString& prefix, const QList<int>& reports, const QList<std::uint32_t>& assets,
                       std::uint32_t start, std::uint32_t end, const QString& items,
                       const QString& user = QStringLiteral("demo"), const QString& org = QStringLiteral("Demonstration"),
                       const QMap<std::uint32_t, QString>& assetnames = {}) const;
    // The structures operators uploaded, by report number.
    QMap<int, QByteArray> structures() const;
    void waitidle();

private:
    struct job
    {
        int connection = 0;
        QString reqid, queue, prefix, items, user, org;
        QList<int> reports;
        QList<std::uint32_t> assets;
        QMap<std::uint32_t, QString> assetnames;
        std::uint32_t start = 0, end = 0;
    };
    void deliver(const job& j);

    tsideserver* ffiles;
    const tmovementhistory* fhistory;
    std::uint16_t fkey;
    pushproc fpush;
    uploadtaker ftake;
    mutable std::mutex flock;
    sessionlookup fsessionof;
    QMap<int, QByteArray> fstructures;
    int fpackages = 0;
    // Last: its thread delivers with everything above.
    std::unique_ptr<tdemojobworker<job>> fworker;
};
