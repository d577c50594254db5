// CString: the dialog's 8-bit string, a thin value type over std::string.
#pragma once

#include <windows.h>

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(std::string text) : m_text(std::move(text)) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    operator const char*() const { return m_text.c_str(); }
    const std::string& Str() const { return m_text; }

    CString& operator=(const char* text);
    CString& operator+=(const char* text);

    // Loads string resource id from the program's own module; FALSE when
    // the program holds no such string.
    BOOL LoadStringA(UINT id);

private:
    std::string m_text;
};
