// How the writing of a report went, and the size at which a report is cut.
#pragma once

#include <cstdint>

namespace tabrix {

// The largest report written; a report that reaches it is cut there.
constexpr uint64_t kReportCeiling = 64ull * 1024 * 1024;

enum class ReportStatus {
    Written,      // every byte was written
    Cut,          // the report reached the ceiling and ends there
    WriteFailed,  // the report file could not be created or written
    Refused,      // a link, folder or special file stands at the output path
    InputChanged,  // the input changed while it was read; the report file was not put in place
};

}  // namespace tabrix
