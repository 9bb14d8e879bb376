// The row queue between pnmhost's loading and saving threads: every row arrives once and in
// order whatever the ring's size, and either side's end wakes the other.
#include "tools/pnmhost/streaming/row_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"

namespace pnmhost {
namespace {

// Byte i of row n is 7n + i, cut to eight bits, so row 0 starts with 0 and row 1 with 7. As 7 is
// odd, the same row comes back only after 256 rows, and a lost, repeated or swapped row shows.
std::vector<uint8_t> numberedRow(size_t bytes, int number) {
    std::vector<uint8_t> row(bytes);
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(number * 7 + i);
    return row;
}

struct Ring {
    const char *name;
    size_t rowBytes, capacity;
    int rows;
};

class RowQueueOrder : public testing::TestWithParam<Ring> {};

TEST_P(RowQueueOrder, EveryRowArrivesOnceInOrder) {
    const Ring ring = GetParam();
    RowQueue queue(ring.rowBytes, ring.capacity);
    std::thread producer([&] {
        for (int r = 0; r < ring.rows; ++r)
            ASSERT_TRUE(queue.push(numberedRow(ring.rowBytes, r).data()));
        // Without the finish the consumer below would wait for ever on the empty ring after the
        // last row.
        queue.finish();
    });
    int taken = 0;
    // Each row is compared before pop, which gives its slot back to the producer.
    for (const uint8_t *row = queue.front(); row != nullptr; row = queue.front()) {
        const std::vector<uint8_t> expected = numberedRow(ring.rowBytes, taken);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row)) << "row " << taken;
        queue.pop();
        ++taken;
    }
    producer.join();
    EXPECT_EQ(ring.rows, taken);
}

// One slot makes the two threads take turns, 200 rows go round seven slots 28 times and 4 rows
// more, and three rows never fill 64 slots. Rows of no bytes must still give a front that is not
// null, or the loop would end before counting nine.
INSTANTIATE_TEST_SUITE_P(Rings, RowQueueOrder,
                         testing::Values(Ring{"one slot", 5, 1, 50}, Ring{"two slots", 5, 2, 51},
                                         Ring{"odd slots", 3, 7, 200},
                                         Ring{"wide rows", 4096, 16, 1000},
                                         Ring{"empty rows", 0, 4, 9},
                                         Ring{"more slots than rows", 8, 64, 3}),
                         CaseName());

TEST(RowQueue, StoppingWakesAProducerWaitingOnAFullRing) {
    RowQueue queue(4, 2);
    const std::vector<uint8_t> row(4, 1);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        while (queue.push(row.data())) ++pushed;
    });
    // Two rows fill the ring; the third push waits, until the stop (no row is ever taken).
    while (pushed < 2) std::this_thread::yield();
    // Gives the producer time to be waiting inside the third push when the stop comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.stop();
    producer.join();
    EXPECT_EQ(2, pushed);
    // A stopped queue goes on refusing rows, here on another thread than the producer's.
    EXPECT_FALSE(queue.push(row.data()));
}

TEST(RowQueue, FinishingWakesAConsumerWaitingOnAnEmptyRing) {
    RowQueue queue(4, 8);
    // Any address that is not null will do; it is never read through, and only shows that front
    // really returned null.
    const uint8_t *got = reinterpret_cast<const uint8_t *>(&queue);
    std::thread consumer([&] { got = queue.front(); });
    // May run before or after the consumer reaches front; both orders must end in null.
    queue.finish();
    consumer.join();
    EXPECT_EQ(nullptr, got);
}

TEST(RowQueue, TheFirstRowReachesAWaitingConsumerWithoutABatchOrAFinish) {
    RowQueue queue(4, 8);
    const std::vector<uint8_t> row(4, 9);
    std::atomic<bool> taken{false};
    std::thread consumer([&] {
        const uint8_t *first = queue.front();
        taken = first != nullptr && first[0] == 9;
    });
    // Time for the consumer to wait on the empty ring; one row of a batch of four must wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(queue.push(row.data()));
    // A wake-up that never comes fails the test after 20 seconds instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!taken && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Noted before the finish, which would wake the consumer too and so hide a missed wake-up.
    const bool takenBeforeTheFinish = taken;
    queue.finish();
    consumer.join();
    EXPECT_TRUE(takenBeforeTheFinish);
}

TEST(RowQueue, RowsPushedBeforeTheFinishAreStillTaken) {
    // Eight slots hold all three rows, so no push waits and one thread can play both sides.
    RowQueue queue(2, 8);
    const uint8_t rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    for (const auto &row : rows) ASSERT_TRUE(queue.push(row));
    queue.finish();
    for (const auto &row : rows) {
        const uint8_t *got = queue.front();
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(0, std::memcmp(got, row, 2));
        queue.pop();
    }
    EXPECT_EQ(nullptr, queue.front());
}

}  // namespace
}  // namespace pnmhost
