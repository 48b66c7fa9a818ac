#pragma once
// The threadfunc unit: locks and events, worker threads with the main-thread
// hand-over, and the thread-safe queue.

#include "foundation/threadfunc_locks.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/threadfunc_queue.h"
