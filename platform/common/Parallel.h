#pragma once

#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace zelor {

// The number of threads a reader of a big table uses: a few, whatever the machine.
inline unsigned readerThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 1 : (cores < 4 ? cores : 4);
}

// Runs work(0) .. work(count - 1), work(0) on the calling thread and the others on threads
// of their own, and waits for all; the first exception thrown is thrown again here.
inline void runInParallel(size_t count, const std::function<void(size_t)>& work) {
    std::vector<std::exception_ptr> errors(count);
    const auto guarded = [&](size_t i) {
        try {
            work(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i)
        threads.emplace_back(guarded, i);
    if (count > 0)
        guarded(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace zelor
