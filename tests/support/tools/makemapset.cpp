// Makes the demonstration map set: the synthetic world, scrambled, in one
// folder with its catalogue stamped with the given packed date.
// Usage: vo-makemapset <folder> <packed date> [map id, default 2]

#include "gis/tatukgisfunc_scramble.h"
#include "support/mapsetbuilder.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool okdate = false, okid = true;
    const std::uint32_t date = args.value(2).toUInt(&okdate);
    const std::int64_t mapid = args.size() > 3 ? args.value(3).toLongLong(&okid) : 2;
    if (args.size() < 3 || !okdate || !okid || mapid <= 1) {
        std::fprintf(stderr, "usage: vo-makemapset <folder> <packed date> [map id > 1]\n");
        return 2;
    }
    usemapscrambler();
    if (!mapsetbuilder::writeworld(args.value(1), mapid, date, true)) {
        std::fprintf(stderr, "vo-makemapset: unable to write the map set in %s\n", qPrintable(args.value(1)));
        return 1;
    }
    return 0;
}
