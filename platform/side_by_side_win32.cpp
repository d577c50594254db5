#include "platform/side_by_side.h"

namespace tabrix::platform {

// The Windows builds' runtime has no std::thread; one after the other.
void RunSideBySide(std::span<const std::function<void()>> jobs) {
    for (const std::function<void()>& job : jobs) job();
}

}  // namespace tabrix::platform
