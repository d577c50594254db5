// The temporary report files a program ended by SIGINT, SIGTERM or SIGHUP
// removes before it ends as the signal would (POSIX). A signal the program
// was started with ignored (nohup's SIGHUP) stays ignored.
#pragma once

#include <signal.h>

#include <string>

namespace tabrix::platform {

// Holds the ending signals off while a temporary file is made and listed;
// one that arrives meanwhile is taken when this ends.
class InterruptSafeCreation {
public:
    InterruptSafeCreation();
    ~InterruptSafeCreation();
    InterruptSafeCreation(const InterruptSafeCreation&) = delete;
    InterruptSafeCreation& operator=(const InterruptSafeCreation&) = delete;

    // Lists the file just made for removal on an ending signal.
    void Listed(const std::string& path);

private:
    sigset_t m_previousMask;
};

// Takes the file off the list: it was moved over its target or removed.
void UnlistTemporaryFile(const std::string& path);

}  // namespace tabrix::platform
