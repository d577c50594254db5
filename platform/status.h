// Failures as values: the system's reason for a failed call, taken where
// the call failed and carried up with the result, in the manner of
// leveldb's Status. No error is kept anywhere else.
#pragma once

#include <string>

namespace tabrix::platform {

class Status {
public:
    // Success.
    Status() = default;
    // A failure with the system's code: errno, or GetLastError() on Windows.
    static Status FromCode(unsigned long code) { return Status(code); }
    // The calling thread's last system error, to be taken right after the
    // call that failed.
    static Status LastError();

    bool ok() const { return m_code == 0; }
    unsigned long Code() const { return m_code; }
    // The system's text for the reason: "No such file or directory".
    std::string Message() const;

private:
    explicit Status(unsigned long code) : m_code(code) {}
    unsigned long m_code = 0;
};

}  // namespace tabrix::platform
