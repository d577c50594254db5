#include "platform/side_by_side.h"

namespace tabrix::platform {

// The Windows builds' runtime has no std::thread; one after the other.
void RunSideBySide(const std::function<void()>& first, const std::function<void()>& second) {
    first();
    second();
}

}  // namespace tabrix::platform
