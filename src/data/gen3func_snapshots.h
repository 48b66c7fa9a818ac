#pragma once
// Choosing the moments (and cameras) at which still images are taken from a
// recorder for a snapshot scan: at a fixed interval over a time span, or along
// a trip with driving and stopped periods sampled at their own intervals.

#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QList>
#include <QString>

namespace vo::db {
class Dataset;
}

// Fills list (cleared first) with one entry per moment and camera, in time
// order. positions: the asset's positions of the span ordered by time;
// workdataset: a query on the database that holds the same positions in the
// in-memory table memorytable (moments are looked up there; other datasets
// look nothing up). Returns a message, blank unless the scan cannot run.
QString selectsnapshotpositions(vo::db::Dataset* positions, vo::db::Dataset* workdataset, const QString& memorytable,
                                const asnapshotrequestrecord& params, QList<asnapshotpositionrecord>& list,
                                const athreaderrorwrite& errorproc = {});
