// The worker pool: threads made at start, each waiting on the step counter for its part of the next step.
#include "gfx/worker_pool.h"

#if defined(__wasm__)
// No threads in the browser's module: one thread, and every part on it.
int worker_pool_automatic_threads() { return 1; }
void worker_pool_start(int) {}
void worker_pool_stop() {}
int worker_pool_threads() { return 1; }
void worker_pool_run(WorkerPart part, void* context) { part(context, 0, 1); }
#else
#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Pool {
    ~Pool() { worker_pool_stop(); }   // a program that never stopped it ends with its workers joined
    std::thread workers[WORKER_POOL_MAX_THREADS - 1];
    int threads = 1;
    // The step handed out: written before `step` is bumped, read by the workers after they see the bump.
    WorkerPart part = nullptr;
    void* context = nullptr;
    bool stopping = false;
    std::atomic<unsigned> step{0};   // bumped once for every step handed out, and once to stop
    std::atomic<int> finished{0};    // the workers' parts of the current step that are done
};
Pool pool;

// A waiter spins this long before it sleeps: the steps of one frame follow one another within microseconds,
// and waking a sleeping thread costs more than that.
constexpr std::chrono::nanoseconds SPIN_TIME{50'000};
constexpr int SPINS_PER_CLOCK_READ = 64;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until `value` is no longer `old` and returns what it became: a short spin, then a sleep on the value.
template <class T>
T wait_for_change(std::atomic<T>& value, T old) {
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    for (;;) {
        for (int k = 0; k < SPINS_PER_CLOCK_READ; k++) {
            const T now = value.load(std::memory_order_acquire);
            if (now != old) return now;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) break;
    }
    value.wait(old, std::memory_order_acquire);
    return value.load(std::memory_order_acquire);
}

// Worker `index` (1..threads-1) runs part `index` of every step until the pool stops. The caller waits for
// every part before it hands out the next step, so a worker sees each bump of `step` on its own.
void worker_main(int index, unsigned seen) {
    for (;;) {
        seen = wait_for_change(pool.step, seen);
        if (pool.stopping) return;
        pool.part(pool.context, index, pool.threads);
        if (pool.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == pool.threads - 1) pool.finished.notify_one();
    }
}

int clamp_threads(int threads) {
    return threads < 1 ? 1 : threads > WORKER_POOL_MAX_THREADS ? WORKER_POOL_MAX_THREADS : threads;
}

}  // namespace

int worker_pool_automatic_threads() {
    const unsigned cores = std::thread::hardware_concurrency();   // 0 when it cannot be told
    if (cores <= 1) return 1;
    return cores < (unsigned)WORKER_POOL_AUTOMATIC_MAX ? (int)cores : WORKER_POOL_AUTOMATIC_MAX;
}

void worker_pool_stop() {
    if (pool.threads == 1) return;
    pool.stopping = true;
    pool.step.fetch_add(1, std::memory_order_release);
    pool.step.notify_all();
    for (int k = 0; k < pool.threads - 1; k++) pool.workers[k].join();
    pool.stopping = false;
    pool.threads = 1;
}

void worker_pool_start(int threads) {
    worker_pool_stop();
    pool.threads = clamp_threads(threads);
    const unsigned now = pool.step.load(std::memory_order_relaxed);
    for (int k = 0; k < pool.threads - 1; k++) pool.workers[k] = std::thread(worker_main, k + 1, now);
}

int worker_pool_threads() { return pool.threads; }

void worker_pool_run(WorkerPart part, void* context) {
    const int n = pool.threads;
    if (n == 1) {
        part(context, 0, 1);
        return;
    }
    pool.part = part;
    pool.context = context;
    pool.finished.store(0, std::memory_order_relaxed);
    pool.step.fetch_add(1, std::memory_order_release);
    pool.step.notify_all();
    part(context, 0, n);
    for (int done = pool.finished.load(std::memory_order_acquire); done != n - 1;)
        done = wait_for_change(pool.finished, done);
}
#endif
