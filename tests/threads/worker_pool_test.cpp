// The worker pool: every part of a step runs once with the pool's count, what the parts write is seen after
// the step, and the pool can be made again with another count.
#include <gtest/gtest.h>
#include <atomic>
#include "gfx/worker_pool.h"

namespace {

struct Tally {
    int runs[WORKER_POOL_MAX_THREADS];
    int parts_seen[WORKER_POOL_MAX_THREADS];
};

void count_part(void* context, int part, int parts) {
    Tally& t = *(Tally*)context;
    t.runs[part]++;
    t.parts_seen[part] = parts;
}

TEST(WorkerPool, RunsEveryPartOnceForEachCountAndStepsInARow) {
    for (int threads : {1, 2, 3, 4, WORKER_POOL_MAX_THREADS}) {
        worker_pool_start(threads);
        ASSERT_EQ(worker_pool_threads(), threads);
        Tally t{};
        constexpr int STEPS = 500;
        for (int s = 0; s < STEPS; s++) worker_pool_run(count_part, &t);
        for (int k = 0; k < WORKER_POOL_MAX_THREADS; k++) {
            EXPECT_EQ(t.runs[k], k < threads ? STEPS : 0) << threads << " threads, part " << k;
            EXPECT_EQ(t.parts_seen[k], k < threads ? threads : 0) << threads << " threads, part " << k;
        }
    }
    worker_pool_stop();
    EXPECT_EQ(worker_pool_threads(), 1);
}

TEST(WorkerPool, CountsOutsideTheRangeAreClampedAndTheAutomaticCountFits) {
    worker_pool_start(0);
    EXPECT_EQ(worker_pool_threads(), 1);
    worker_pool_start(WORKER_POOL_MAX_THREADS + 5);
    EXPECT_EQ(worker_pool_threads(), WORKER_POOL_MAX_THREADS);
    worker_pool_stop();
    const int automatic = worker_pool_automatic_threads();
    EXPECT_GE(automatic, 1);
    EXPECT_LE(automatic, WORKER_POOL_AUTOMATIC_MAX);
}

// Each step's parts write their own slots; the next step reads every slot of the step before.
struct Relay {
    long slot[WORKER_POOL_MAX_THREADS];
    long total;
    int step;
};

void relay_part(void* context, int part, int parts) {
    Relay& r = *(Relay*)context;
    if (r.step % 2 == 0) {
        r.slot[part] = (long)r.step * 100 + part;
    } else if (part == 0) {
        for (int k = 0; k < parts; k++) r.total += r.slot[k];
    }
}

TEST(WorkerPool, WhatThePartsWroteIsSeenByTheNextStep) {
    worker_pool_start(4);
    Relay r{};
    long expected = 0;
    for (r.step = 0; r.step < 400; r.step++) {
        worker_pool_run(relay_part, &r);
        if (r.step % 2 == 0)
            for (int k = 0; k < 4; k++) expected += (long)r.step * 100 + k;
    }
    EXPECT_EQ(r.total, expected);
    worker_pool_stop();
}

}  // namespace
