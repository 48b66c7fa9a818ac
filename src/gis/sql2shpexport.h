#pragma once
// The map layer exporter's part that this system can run: re-writing a plain
// shapefile set as a scrambled copy that the map engine reads. Exporting from
// the map database of the service is not done here (that database and its
// layout are not known to this program).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class QObject;

class tsql2shpexportobj
{
public:
    using aerrorproc = std::function<void(const QString& text)>;
    explicit tsql2shpexportobj(aerrorproc errorproc = {});

    // Writes a scrambled copy of the source shapefile set (".shp", ".shx",
    // ".dbf", and a ".prj" beside it as it is) at target; true when written.
    // A missing source gives false without a report.
    bool encryptshpfile(const QString& source, const QString& target);

    // The scramble hooks of a scrambled target: both pass the buffer to the
    // map file scrambler; a failure is reported and raised again, so the read
    // or write fails.
    void doWrite(QObject* sender, std::int64_t position, std::size_t count, void* buffer);
    void doread(QObject* sender, std::int64_t position, std::size_t count, void* buffer);

    // Calls the error callback with "tsql2shpexportobj." + text; never throws.
    void writeerror(const QString& text) const;

private:
    aerrorproc ferrorproc;
};
