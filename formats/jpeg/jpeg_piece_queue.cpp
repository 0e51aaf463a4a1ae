/*
 * Passes filled buffers from a maker thread to a taker thread through a bounded queue, and sends
 * emptied buffers back for reuse. One mutex guards all the state, and both sides wait on one
 * condition variable, so changes are announced with notify_all.
 */
#include "formats/jpeg/jpeg_piece_queue.h"

#include <utility>

namespace formats::jpeg {

void PieceQueue::put(std::vector<std::uint8_t>& piece, std::size_t size) {
    // The full size is read before resize() cuts the piece to its filled part; the replacement
    // gets this size back.
    const std::size_t capacity = piece.size();
    std::vector<std::uint8_t> next;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || waiting_.size() < kPiecesInFlight; });
        // Cancellation is checked after the wait, so it wins even when there is room.
        if (cancelled_) throw Cancelled{};
        piece.resize(size);
        waiting_.push_back(std::move(piece));
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    changed_.notify_all();
    next.resize(capacity);
    piece = std::move(next);
}

void PieceQueue::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void PieceQueue::fail(std::exception_ptr failure) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::move(failure);
        finished_ = true;
    }
    changed_.notify_all();
}

bool PieceQueue::take(std::vector<std::uint8_t>& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (piece.capacity() != 0) spare_.push_back(std::move(piece));
    // A moved-from vector has no promised content, so it is reset before the wait, which may end
    // without a piece.
    piece = {};
    changed_.wait(lock, [&] { return !waiting_.empty() || finished_; });
    // What was made before a failure is still handed over, as a one-pass encode does.
    if (!waiting_.empty()) {
        piece = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return true;
    }
    if (failure_) std::rethrow_exception(failure_);
    return false;
}

void PieceQueue::cancel() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

}  // namespace formats::jpeg
