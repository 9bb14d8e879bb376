#include "tools/pnmhost/streaming/row_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tools/pnmhost/streaming/signal_wait.h"

namespace pnmhost {

RowQueue::RowQueue(size_t rowBytes, size_t capacityRows)
    : rowBytes_(rowBytes), capacity_(std::max<size_t>(capacityRows, 1)),
      wakeAfter_(std::max<size_t>(capacity_ / 4, 1)) {}

// The consumer reaches the ring only for a row counted in, after it was made.
bool RowQueue::takeRing() noexcept {
    if (!ring_.empty()) return true;
    try {
        ring_.resize(std::max<size_t>(rowBytes_ * capacity_, 1));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void RowQueue::raise(std::atomic<uint32_t> &signal) {
    signal.fetch_add(1);
    wakeAll(signal);
}

bool RowQueue::push(const uint8_t *row) {
    if (!takeRing()) return false;
    const size_t pushed = pushed_.load(std::memory_order_relaxed);
    // The signal is read before the count, so slots freed after the count was read have moved
    // it and the wait returns at once.
    for (uint32_t signal = slotsFree_.load(); !stopped_.load(); signal = slotsFree_.load()) {
        if (pushed - popped_.load() < capacity_) break;
        waitWhile(slotsFree_, signal);
    }
    if (stopped_.load()) return false;
    // A free slot is this thread's alone until it is counted in.
    if (rowBytes_ > 0) std::memcpy(slot(pushed), row, rowBytes_);
    pushed_.store(pushed + 1);
    // The first row is handed over at once: the save can start while the batch fills.
    if (pushed == 0 || pushed + 1 - popped_.load() == wakeAfter_) raise(rowsReady_);
    return true;
}

void RowQueue::finish() {
    finished_.store(true);
    raise(rowsReady_);
}

const uint8_t *RowQueue::front() {
    const size_t popped = popped_.load(std::memory_order_relaxed);
    for (uint32_t signal = rowsReady_.load();; signal = rowsReady_.load()) {
        // Read before the count: every row pushed before the finish is then counted.
        const bool finished = finished_.load();
        if (pushed_.load() != popped) return slot(popped);
        if (finished) return nullptr;
        waitWhile(rowsReady_, signal);
    }
}

void RowQueue::pop() {
    const size_t popped = popped_.load(std::memory_order_relaxed) + 1;
    popped_.store(popped);
    if (capacity_ - (pushed_.load() - popped) == wakeAfter_) raise(slotsFree_);
}

void RowQueue::stop() {
    stopped_.store(true);
    raise(slotsFree_);
}

}  // namespace pnmhost
