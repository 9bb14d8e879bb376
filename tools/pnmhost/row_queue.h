// Rows handed from one thread to another through a fixed ring of row slots: the loading thread
// waits while the ring is full, the saving thread while it is empty, so memory stays that of the
// ring whatever the image's height. Either side can end the hand-over, and the other then stops
// waiting at once.
#ifndef PNMHOST_ROW_QUEUE_H
#define PNMHOST_ROW_QUEUE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pnmhost {

class RowQueue {
public:
    // Throws std::bad_alloc when the ring cannot be had.
    RowQueue(size_t rowBytes, size_t capacityRows);

    // The producer's side. Copies one row into the ring, waiting for a free slot; false once the
    // consumer has stopped.
    bool push(const uint8_t *row);
    // No more rows will come: the load has ended, well or not.
    void finish();

    // The consumer's side. The oldest row, waiting for one; null once the producer has finished
    // and every row has been taken. The row stays valid until pop().
    const uint8_t *front();
    void pop();
    // Takes no more rows: a waiting or later push() returns false.
    void stop();

    size_t rowBytes() const { return rowBytes_; }

private:
    uint8_t *slot(size_t index) { return ring_.data() + index * rowBytes_; }

    const size_t rowBytes_;
    const size_t capacity_;
    // A waiting side wakes only once this many rows (or free slots) are there, not at every row,
    // so that the two threads do not take turns row by row.
    const size_t wakeAfter_;
    std::vector<uint8_t> ring_;

    std::mutex lock_;
    std::condition_variable rowsReady_, slotsFree_;
    size_t first_ = 0, count_ = 0;
    bool finished_ = false, stopped_ = false;
};

}  // namespace pnmhost

#endif
