#include "app/framework/string8.h"

CString& CString::operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
}

CString& CString::operator+=(const char* text) {
    if (text) m_text += text;
    return *this;
}

BOOL CString::LoadStringA(UINT id) {
    // The program's strings are menu and caption texts, far below this size;
    // a longer one would arrive cut, never overrun the buffer.
    char buffer[1024];
    int length = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    m_text.assign(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    return length > 0;
}
