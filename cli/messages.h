// Standard error, written from one place. A message said while an image's
// report runs is kept with that image's results and goes out when the
// image's turn comes, so that messages keep the images' order whatever
// the number of threads; the progress line is cleared before any message
// and drawn again after.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tabrix::cli {

// "tabrix: " and the message, one line; control bytes in it shown escaped
// when stderr is a terminal. Goes to the messages of the report running on
// this thread, or straight out when none is.
void Say(const std::string& message);

// Gathers what Say says on this thread into lines while it lives.
class HeldMessages {
public:
    explicit HeldMessages(std::string& lines);
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

private:
    std::string* m_previous;
};

// Writes lines said while held, whole, clearing the progress line first.
void WriteHeldMessages(const std::string& lines);

// One line on a terminal, drawn again as images are done: how many of
// all, how many a second and the time left. It appears once a run has
// taken about a second, and never when stderr is not a terminal.
class ProgressLine {
public:
    // shown: false keeps the line away for good (--quiet, stderr not a
    // terminal, reports going to the same terminal).
    ProgressLine(size_t total, bool shown);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Done(size_t done);

private:
    using Clock = std::chrono::steady_clock;
    size_t m_total;
    bool m_shown;
    Clock::time_point m_start;
    Clock::time_point m_drawn;
};

}  // namespace tabrix::cli
