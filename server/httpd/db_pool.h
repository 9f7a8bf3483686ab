// The storage connections of the daemon: a request takes one for the time of its handler and gives it back.
#pragma once
#include "store/store.h"

// A free connection, a new one, or nullptr when none came free within ten seconds (or none could be opened).
StoreDb* acquire_db();
void release_db(StoreDb* db);
// Closes the idle ones; once the daemon has stopped.
void close_idle_dbs();
