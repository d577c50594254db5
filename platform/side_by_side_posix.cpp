#include "platform/side_by_side.h"

#include <system_error>
#include <thread>

namespace tabrix::platform {

void RunSideBySide(const std::function<void()>& first, const std::function<void()>& second) {
    std::thread beside;
    try {
        beside = std::thread(second);
    } catch (const std::system_error&) {
        first();
        second();
        return;
    }
    first();
    beside.join();
}

}  // namespace tabrix::platform
