// The unit is split by role: threadfunc_locks.cpp holds the locks and events,
// threadfunc_workers.cpp the workers and the hand-over. The queue is a
// template; its two text-like instances are compiled here once.
#include "foundation/threadfunc.h"

template class zqthreadsafequeue<QByteArray>;
template class zqthreadsafequeue<QString>;
