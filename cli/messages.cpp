#include "cli/messages.h"

#include <cstdio>

#include "platform/file_checks.h"
#include "report/text/text_columns.h"

namespace tabrix::cli {

namespace {

thread_local std::string* t_heldLines = nullptr;
// Whether a progress line stands on the terminal now; only the thread
// finishing images, one at a time, draws it or writes messages.
bool g_progressShown = false;

void ClearProgress() {
    if (!g_progressShown) return;
    std::fputs("\r\x1b[K", stderr);
    g_progressShown = false;
}

// Whole lines in one write each, so that nothing else cuts into them.
void WriteLines(const std::string& lines) {
    ClearProgress();
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void Say(const std::string& message) {
    // Names in a message come from the command line and the file system:
    // on a terminal their control bytes are shown escaped, as the report
    // shows texts taken from an image.
    static const bool escape = platform::StandardErrorIsTerminal();
    std::string line = "tabrix: ";
    if (escape)
        AppendEscaped(line, message);
    else
        line += message;
    line += '\n';
    if (t_heldLines)
        *t_heldLines += line;
    else
        WriteLines(line);
}

HeldMessages::HeldMessages(std::string& lines) : m_previous(t_heldLines) { t_heldLines = &lines; }

HeldMessages::~HeldMessages() { t_heldLines = m_previous; }

void WriteHeldMessages(const std::string& lines) {
    if (!lines.empty()) WriteLines(lines);
}

ProgressLine::ProgressLine(size_t total, bool shown)
    : m_total(total), m_shown(shown), m_start(Clock::now()), m_drawn(m_start) {}

ProgressLine::~ProgressLine() {
    if (m_shown) ClearProgress();
}

void ProgressLine::Done(size_t done) {
    if (!m_shown) return;
    Clock::time_point now = Clock::now();
    // Short runs show nothing; a long one is drawn a few times a second.
    if (now - m_start < std::chrono::seconds(1) || now - m_drawn < std::chrono::milliseconds(200)) return;
    m_drawn = now;
    double seconds = std::chrono::duration<double>(now - m_start).count();
    double rate = done / seconds;
    double left = rate > 0 ? (m_total - done) / rate : 0;
    char line[160];
    std::snprintf(line, sizeof line, "\rtabrix: %zu/%zu images, %.0f/s, %.0f s left\x1b[K", done, m_total, rate,
                  left);
    std::fputs(line, stderr);
    std::fflush(stderr);
    g_progressShown = true;
}

}  // namespace tabrix::cli
