// Jobs handed to the threads kept for the process: every job runs exactly
// once and all are done when the call returns, whether the kept threads
// were still looking for work or had gone to sleep, and calls from several
// threads at once do not mix their jobs. Jobs run in order finish in
// order, and one that waits for its turn gets it, however slow the jobs
// before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/side_by_side.h"

namespace tabrix {
namespace {

// Runs count jobs, each marking its own slot; true when every slot was
// marked exactly once by the time the call returned.
bool EachRanOnce(size_t count) {
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < count; ++i) jobs.push_back([&runs, i] { runs[i].fetch_add(1); });
    platform::RunSideBySide(jobs);
    for (const std::atomic<int>& ran : runs)
        if (ran.load() != 1) return false;
    return true;
}

TEST(SideBySide, EveryJobRunsOnceAndAllAreDoneOnReturn) {
    for (int round = 0; round < 3000; ++round) {
        // Now and then a pause long enough for the kept threads to sleep.
        if (round % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        size_t count = static_cast<size_t>(round % 10);
        ASSERT_TRUE(EachRanOnce(count)) << "round " << round << ", " << count << " jobs";
    }
}

TEST(SideBySide, CallsFromSeveralThreadsKeepTheirOwnJobs) {
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&failures] {
            for (int round = 0; round < 500; ++round)
                if (!EachRanOnce(1 + static_cast<size_t>(round % 6))) failures.fetch_add(1);
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0);
}

// Every third job waits for its turn, as a report too large to hold does;
// the first of each ten is slow, so that later jobs wait behind it. Each
// job's turn comes, the finishes come in order, and a job that waited saw
// every earlier one finished.
TEST(SideBySide, InOrderJobsFinishInOrderAndEachWaitingJobGetsItsTurn) {
    constexpr size_t kCount = 200;
    constexpr size_t kWindow = 6;
    std::mutex mutex;
    std::vector<size_t> finished;
    std::vector<size_t> finishedBeforeTurn(kCount, 0);
    std::vector<int> slotUsers(kWindow, 0);
    bool slotShared = false;
    platform::RunInOrder(
        kCount, 4, kWindow,
        [&](size_t index, size_t slot, bool, const std::function<void()>& awaitTurn) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (++slotUsers[slot] != 1) slotShared = true;
            }
            if (index % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (index % 3 == 1) {
                awaitTurn();
                std::lock_guard<std::mutex> lock(mutex);
                finishedBeforeTurn[index] = finished.size();
            }
        },
        [&](size_t index, size_t slot) {
            std::lock_guard<std::mutex> lock(mutex);
            --slotUsers[slot];
            finished.push_back(index);
        });
    ASSERT_EQ(finished.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(finished[i], i);
        if (i % 3 == 1) {
            EXPECT_EQ(finishedBeforeTurn[i], i) << "job " << i << " went before its turn";
        }
    }
    EXPECT_FALSE(slotShared) << "two unfinished jobs held one slot";
}

}  // namespace
}  // namespace tabrix
