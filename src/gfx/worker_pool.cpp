// The worker pool: threads made at start, each waiting on the step counter for its part of the next step.
#include "gfx/worker_pool.h"

#if defined(__wasm__)
// No threads in the browser's module: one thread, and every part on it.
int worker_pool_automatic_threads() { return 1; }
void worker_pool_start(int) {}
void worker_pool_stop() {}
int worker_pool_threads() { return 1; }
void worker_pool_run(WorkerPart part, void* context) { part(context, 0, 1); }
void worker_pool_wake_ahead() {}
#else
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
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
    // What the workers wait on: bumped after every bump of `step` and by every wake-ahead.
    std::atomic<unsigned> signal{0};
    // The steady clock's nanoseconds until which a worker woken ahead dozes before it spins.
    std::atomic<long long> doze_until{0};
    std::atomic<int> dozing{0};   // the workers in a doze, which the step's own wake-up would not reach
    // The caller's own: when the last wake-ahead was made (0 once a step followed it), and how long the
    // step after the one before that took to come (0 before any).
    long long ahead_at = 0;
    long long lead = 0;
};
Pool pool;

// A waiter spins this long before it sleeps: the steps of one frame follow one another within microseconds,
// and waking a sleeping thread costs more than that.
constexpr std::chrono::nanoseconds SPIN_TIME{50'000};
constexpr int SPINS_PER_CLOCK_READ = 64;
// A worker woken ahead of a step dozes until this long before the step is due (the time the last frame's step
// took to come after its wake-ahead), then spins for the step up to AHEAD_SPIN_TIME before it sleeps again.
constexpr long long AHEAD_MARGIN_NS = 150'000;
constexpr std::chrono::nanoseconds AHEAD_SPIN_TIME{300'000};

long long clock_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The futex calls on `signal` for the doze, which must wake early when a step comes: libstdc++'s atomic wait
// has no time limit.
void futex_wait_for(std::atomic<unsigned>& word, unsigned old, long long ns) {
    const timespec limit{(time_t)(ns / 1'000'000'000), (long)(ns % 1'000'000'000)};
    syscall(SYS_futex, (unsigned*)&word, FUTEX_WAIT_PRIVATE, old, &limit, nullptr, 0);
}
void futex_wake_all(std::atomic<unsigned>& word) {
    syscall(SYS_futex, (unsigned*)&word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until `value` is no longer `old` and returns what it became: a short spin, then a sleep on the value.
template <class T>
T wait_for_change(std::atomic<T>& value, T old, std::chrono::nanoseconds spin = SPIN_TIME) {
    const auto until = std::chrono::steady_clock::now() + spin;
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

// A worker woken ahead of a step: a doze that the step cuts short, then a longer spin on `signal`.
unsigned doze_then_spin(unsigned signal) {
    const long long doze = pool.doze_until.load(std::memory_order_relaxed) - clock_now_ns();
    if (doze > 0) {
        pool.dozing.fetch_add(1, std::memory_order_seq_cst);
        if (pool.signal.load(std::memory_order_seq_cst) == signal) futex_wait_for(pool.signal, signal, doze);
        pool.dozing.fetch_sub(1, std::memory_order_relaxed);
    }
    return wait_for_change(pool.signal, signal, AHEAD_SPIN_TIME);
}

// Waits for the step after `seen` and returns it. `signal` is read before `step`, and every bump of `step` is
// followed by one of `signal`, so a step is never missed; a change of `signal` without a step is a wake-ahead.
unsigned wait_for_step(unsigned seen) {
    unsigned signal = pool.signal.load(std::memory_order_acquire);
    for (bool ahead = false;; ahead = true) {
        const unsigned now = pool.step.load(std::memory_order_acquire);
        if (now != seen) return now;
        signal = ahead ? doze_then_spin(signal) : wait_for_change(pool.signal, signal);
    }
}

// Worker `index` (1..threads-1) runs part `index` of every step until the pool stops. The caller waits for
// every part before it hands out the next step, so a worker sees each bump of `step` on its own.
void worker_main(int index, unsigned seen) {
    for (;;) {
        seen = wait_for_step(seen);
        if (pool.stopping) return;
        pool.part(pool.context, index, pool.threads);
        if (pool.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == pool.threads - 1) pool.finished.notify_one();
    }
}

// Bumps `signal` after a step or a doze time was written, and wakes whoever waits on it: the dozing workers
// through the futex itself, the sleeping ones through the atomic's own notify (libstdc++ may wait elsewhere
// than on the atomic's address, so the one does not reach the other).
void hand_out_signal() {
    pool.signal.fetch_add(1, std::memory_order_seq_cst);
    if (pool.dozing.load(std::memory_order_seq_cst) > 0) futex_wake_all(pool.signal);
    pool.signal.notify_all();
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
    hand_out_signal();
    for (int k = 0; k < pool.threads - 1; k++) pool.workers[k].join();
    pool.stopping = false;
    pool.threads = 1;
}

void worker_pool_start(int threads) {
    worker_pool_stop();
    pool.threads = clamp_threads(threads);
    pool.ahead_at = pool.lead = 0;
    const unsigned now = pool.step.load(std::memory_order_relaxed);
    for (int k = 0; k < pool.threads - 1; k++) pool.workers[k] = std::thread(worker_main, k + 1, now);
}

int worker_pool_threads() { return pool.threads; }

void worker_pool_wake_ahead() {
    if (pool.threads == 1) return;
    const long long now = clock_now_ns();
    // Where no step followed the last wake-ahead, the workers are left asleep until one does again.
    const bool wake = pool.ahead_at == 0;
    pool.ahead_at = now;
    if (!wake) return;
    pool.doze_until.store(now + pool.lead - AHEAD_MARGIN_NS, std::memory_order_relaxed);
    hand_out_signal();
}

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
    hand_out_signal();
    if (pool.ahead_at != 0) {
        pool.lead = clock_now_ns() - pool.ahead_at;
        pool.ahead_at = 0;
    }
    part(context, 0, n);
    for (int done = pool.finished.load(std::memory_order_acquire); done != n - 1;)
        done = wait_for_change(pool.finished, done);
}
#endif
