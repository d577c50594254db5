#include "platform/temporary_files.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tabrix::platform {

namespace {
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A slot for each report being written at once, one per thread of a
// batch, with room to spare. A file that finds no slot is only not
// removed by a signal.
constexpr int kSlots = 256;
std::atomic<char*> g_listed[kSlots];
// Held by the threads that list and unlist, never by the handler: a thread
// that compares its path with another's listed one must not find it freed
// under it.
std::mutex g_listing;

// Threads making a temporary file at the moment, and whether an ending
// signal came. A creation counts itself before it looks at g_ending, and
// the handler sets g_ending before it looks at the count, so a file is
// either never made or listed before the handler removes what is listed.
std::atomic<int> g_creating{0};
std::atomic<bool> g_ending{false};

extern "C" void OnEndingSignal(int signal) {
    // Only what is safe in a handler: atomics, unlink, sigaction, raise.
    // A creation under way on another thread lists its file first; the
    // creating thread holds the signals off, so it is never this one.
    g_ending.store(true);
    while (g_creating.load() != 0) {
    }
    for (std::atomic<char*>& slot : g_listed) {
        if (char* path = slot.load()) unlink(path);
    }
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs; taken by the default action as soon
    // as it returns.
    raise(signal);
}

void InstallHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int signal : kEndingSignals) {
            struct sigaction current;
            if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = OnEndingSignal;
            sigemptyset(&action.sa_mask);
            for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
            sigaction(signal, &action, nullptr);
        }
    });
}

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) sigaddset(&set, signal);
    return set;
}
}  // namespace

InterruptSafeCreation::InterruptSafeCreation() {
    InstallHandlers();
    sigset_t ending = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, &m_previousMask);
    g_creating.fetch_add(1);
    if (g_ending.load()) {
        // The program is ending: no new file; this thread waits for the
        // end the handler is bringing about.
        g_creating.fetch_sub(1);
        for (;;) pause();
    }
}

InterruptSafeCreation::~InterruptSafeCreation() {
    g_creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

void InterruptSafeCreation::Listed(const std::string& path) {
    char* copy = strdup(path.c_str());
    if (!copy) return;
    std::lock_guard<std::mutex> lock(g_listing);
    for (std::atomic<char*>& slot : g_listed) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) return;
    }
    std::free(copy);
}

void UnlistTemporaryFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_listing);
    for (std::atomic<char*>& slot : g_listed) {
        char* listed = slot.load();
        if (listed && path == listed && slot.compare_exchange_strong(listed, nullptr)) {
            std::free(listed);
            return;
        }
    }
}

}  // namespace tabrix::platform
