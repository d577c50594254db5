// Two jobs at once, where the system gives a second thread.
#pragma once

#include <functional>

namespace tabrix::platform {

// Runs first and second side by side, second on a thread of its own, and
// returns when both are done. Where no thread can be had (the system
// refuses one, or the build has none) they run one after the other.
// Neither job may throw.
void RunSideBySide(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace tabrix::platform
