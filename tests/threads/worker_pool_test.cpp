// The worker pool: every part of a step runs once with the pool's count, what the parts write is seen after
// the step, the pool can be made again with another count, and wake-aheads leave the steps whole.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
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

// Wake-aheads in every order with the steps: right before one, several with no step between, one with no step
// after it before the pool stops; every step still runs each part once.
TEST(WorkerPool, WakeAheadsInAnyOrderLeaveEveryStepWhole) {
    for (int threads : {1, 2, 4}) {
        worker_pool_start(threads);
        Tally t{};
        int steps = 0;
        for (int round = 0; round < 300; round++) {
            for (int w = 0; w < round % 3; w++) worker_pool_wake_ahead();
            if (round % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (int s = 0; s < round % 4; s++, steps++) worker_pool_run(count_part, &t);
        }
        worker_pool_wake_ahead();
        worker_pool_stop();
        for (int k = 0; k < threads; k++) EXPECT_EQ(t.runs[k], steps) << threads << " threads, part " << k;
    }
}

// Workers dozing toward a step due long after (the lead the step took the time before) wake for a step that
// comes early, and for the pool's stop.
TEST(WorkerPool, AStepOrAStopCutsADozeShort) {
    using std::chrono::milliseconds;
    constexpr milliseconds LEAD{200}, DOZING{5};
    worker_pool_start(3);
    Tally t{};
    for (bool stop : {false, true}) {
        worker_pool_wake_ahead();
        std::this_thread::sleep_for(LEAD);
        worker_pool_run(count_part, &t);   // the lead is learnt
        worker_pool_wake_ahead();
        std::this_thread::sleep_for(DOZING);   // the workers are dozing by now
        const auto start = std::chrono::steady_clock::now();
        if (stop) worker_pool_stop();
        else worker_pool_run(count_part, &t);
        EXPECT_LT(std::chrono::steady_clock::now() - start, LEAD / 2) << (stop ? "the stop" : "the step");
    }
    for (int k = 0; k < 3; k++) EXPECT_EQ(t.runs[k], 3) << "part " << k;
}

}  // namespace
