// Rows handed from one thread to another through a fixed ring of row slots: the loading thread
// waits while the ring is full, the saving thread while it is empty, so memory stays that of the
// ring whatever the image's height. Either side can end the hand-over, and the other then stops
// waiting at once.
#ifndef PNMHOST_ROW_QUEUE_H
#define PNMHOST_ROW_QUEUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pnmhost {

// One thread pushes and one takes. Each side counts its own rows and reads the other's count, so
// a row changes hands without a lock; a side sleeps only on an empty or full ring, and the other
// wakes it only once there is a batch of rows (or free slots) for it, or the very first row.
class RowQueue {
public:
    // Takes no memory: the ring comes with the first row.
    RowQueue(size_t rowBytes, size_t capacityRows);

    // The producer's side. The ring, made before the first row goes in, so that rows an image
    // only claims cost nothing; false when there is no memory for it.
    bool takeRing() noexcept;
    // Copies one row into the ring, waiting for a free slot; false once the consumer has stopped,
    // or when takeRing() fails.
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
    uint8_t *slot(size_t count) { return ring_.data() + count % capacity_ * rowBytes_; }
    // Wakes the other side: its wait ends once the signal it read has moved on.
    static void raise(std::atomic<uint32_t> &signal);

    const size_t rowBytes_;
    const size_t capacity_;
    // A waiting side wakes only once this many rows (or free slots) are there, not at every row,
    // so that the two threads do not take turns row by row; a quarter of the ring, so that the
    // other side still has three quarters to go while the sleeper wakes up.
    const size_t wakeAfter_;
    std::vector<uint8_t> ring_;

    // Rows ever pushed and ever taken: each written by its own side only.
    std::atomic<size_t> pushed_{0}, popped_{0};
    std::atomic<bool> finished_{false}, stopped_{false};
    // Moved on by the producer when rows are ready or the load has ended, and by the consumer
    // when slots are free or it has stopped; a side waits for its signal to move.
    std::atomic<uint32_t> rowsReady_{0}, slotsFree_{0};
};

}  // namespace pnmhost

#endif
