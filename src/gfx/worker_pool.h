// A small fixed pool of worker threads that run the parts of one data-parallel step of a frame beside the caller.
// It is made once, outside the frame loop; a step hands it a function and a context, part 0 runs on the caller
// and parts 1..n-1 on the workers, and the call returns when every part is done. Where the build has no threads
// (the browser's module) every part runs on the caller.
#pragma once

// The most threads a pool may have, the caller's included.
constexpr int WORKER_POOL_MAX_THREADS = 8;
// The automatic count: up to this many where the machine has several cores.
constexpr int WORKER_POOL_AUTOMATIC_MAX = 4;

// The threads the pool would have on this machine by default: the cores it has, at most
// WORKER_POOL_AUTOMATIC_MAX, and exactly 1 on a machine with one core (or with no threads at all).
int worker_pool_automatic_threads();
// Makes the pool with `threads` in all, the caller included (clamped to 1..WORKER_POOL_MAX_THREADS; 1 makes no
// worker, and then the frame runs as it always has, on one thread). Stops the workers of an earlier pool first.
// Never from inside a part.
void worker_pool_start(int threads);
// Ends and joins the workers; the pool then has 1 thread.
void worker_pool_stop();
// The threads of the pool, the caller's included (1 when none was started).
int worker_pool_threads();

// One part of a step: part is 0..parts-1, parts the pool's threads. Parts must not depend on one another.
using WorkerPart = void (*)(void* context, int part, int parts);
// Runs part(context, k, parts) for every k: 1..parts-1 on the workers, 0 on the caller, then waits for all.
// Everything written before the call is seen by every part, and everything the parts wrote is seen after it.
void worker_pool_run(WorkerPart part, void* context);
