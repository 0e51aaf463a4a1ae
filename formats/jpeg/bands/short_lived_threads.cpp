/*
 * Runs the same callable on several threads at once; the callable itself has to divide the work,
 * and the first exception is kept under a mutex until all have ended.
 */
#include "formats/jpeg/bands/short_lived_threads.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace formats::jpeg::bands {

void runOnThreads(int threads, const std::function<void()>& work) {
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto run = [&] {
        try {
            work();
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
        for (int i = 1; i < threads; ++i) helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // A thread the system would not start: the others take its share.
    }
    run();
    // Joining comes before rethrowing because the helpers use this frame's locals by reference.
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace formats::jpeg::bands
