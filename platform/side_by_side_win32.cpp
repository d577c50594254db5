#include "platform/side_by_side.h"

namespace tabrix::platform {

// The Windows builds' runtime has no std::thread: one core's worth, one
// job after the other.
unsigned UsableCores() { return 1; }

void KeepThreads(unsigned) {}

void RunSideBySide(std::span<const std::function<void()>> jobs) {
    for (const std::function<void()>& job : jobs) job();
}

void RunInOrder(size_t count, unsigned, size_t window, const InOrderJob& job,
                const std::function<void(size_t, size_t)>& finish) {
    if (window == 0) window = 1;
    const std::function<void()> alwaysItsTurn = [] {};
    for (size_t index = 0; index < count; ++index) {
        job(index, index % window, true, alwaysItsTurn);
        finish(index, index % window);
    }
}

}  // namespace tabrix::platform
