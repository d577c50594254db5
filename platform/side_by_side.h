// Jobs at once, where the system gives more threads.
#pragma once

#include <functional>
#include <span>

namespace tabrix::platform {

// Runs the jobs side by side, the first on the calling thread and the
// others on threads kept for such jobs, and returns when all are done.
// Where no thread can be had (the system refuses them, or the build has
// none) they run one after the other. No job may throw.
void RunSideBySide(std::span<const std::function<void()>> jobs);

}  // namespace tabrix::platform
