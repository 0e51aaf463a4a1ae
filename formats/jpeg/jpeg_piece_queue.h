#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

namespace formats::jpeg {

// Pieces of a file on their way from the thread that makes them to the thread that
// hands them to the sink, so that writing (a file, or memory that must be faulted in)
// overlaps with making the rest. At most kPiecesInFlight pieces wait; the maker waits
// for room. The maker ends with finish() or fail(); the taker may give up with cancel(),
// after which the maker's put() throws Cancelled.
class PieceQueue {
public:
    static constexpr std::size_t kPiecesInFlight = 4;

    struct Cancelled {};

    // The maker's side: hands over the first `size` bytes of `piece` and gets back a
    // buffer of the same size to fill next.
    void put(std::vector<std::uint8_t>& piece, std::size_t size);
    void finish();
    void fail(std::exception_ptr failure);

    // The taker's side: the next piece into `piece` (its old buffer is kept for reuse);
    // false at the end. Rethrows the maker's failure.
    bool take(std::vector<std::uint8_t>& piece);
    void cancel();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> waiting_;
    std::vector<std::vector<std::uint8_t>> spare_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
};

}  // namespace formats::jpeg
