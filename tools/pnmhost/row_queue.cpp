/*
 * Passes rows through a ring under one mutex: first_ is the oldest row's slot and count_ the rows
 * held, which together give the next free slot. Row bytes are copied and read outside the lock,
 * which works only with one producer and one consumer, the latter calling pop() once after each
 * row front() returns.
 */
#include "tools/pnmhost/row_queue.h"

#include <algorithm>
#include <cstring>

namespace pnmhost {

RowQueue::RowQueue(size_t rowBytes, size_t capacityRows)
    : rowBytes_(rowBytes), capacity_(std::max<size_t>(capacityRows, 1)),
      wakeAfter_(std::max<size_t>(capacity_ / 2, 1)),
      ring_(std::max<size_t>(rowBytes * capacity_, 1)) {}

bool RowQueue::push(const uint8_t *row) {
    uint8_t *free = nullptr;
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (count_ == capacity_) {
            slotsFree_.wait(guard, [this] { return stopped_ || capacity_ - count_ >= wakeAfter_; });
        }
        if (stopped_) return false;
        free = slot((first_ + count_) % capacity_);
    }
    // A free slot is this thread's alone until it is counted in.
    if (rowBytes_ > 0) std::memcpy(free, row, rowBytes_);
    const std::lock_guard<std::mutex> guard(lock_);
    // count_ grows by one at a time, so equality cannot step over the threshold: with 8 slots, the
    // fourth row wakes the consumer.
    if (++count_ == wakeAfter_) rowsReady_.notify_one();
    return true;
}

void RowQueue::finish() {
    const std::lock_guard<std::mutex> guard(lock_);
    finished_ = true;
    rowsReady_.notify_one();
}

const uint8_t *RowQueue::front() {
    std::unique_lock<std::mutex> guard(lock_);
    if (count_ == 0) {
        // finished_ also ends the wait, or a last batch smaller than wakeAfter_ would never be
        // taken.
        rowsReady_.wait(guard, [this] { return finished_ || count_ >= wakeAfter_; });
    }
    return count_ == 0 ? nullptr : slot(first_);
}

void RowQueue::pop() {
    const std::lock_guard<std::mutex> guard(lock_);
    first_ = (first_ + 1) % capacity_;
    --count_;
    if (capacity_ - count_ == wakeAfter_) slotsFree_.notify_one();
}

void RowQueue::stop() {
    const std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    slotsFree_.notify_one();
}

}  // namespace pnmhost
