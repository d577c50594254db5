/*
 * Each wrapper method forwards to the matching USER32 or GDI32 call on the stored handle, with no
 * checks; a null handle reaches the system as it is. CWnd values from GetDlgItem carry only a
 * handle. CPaintDC pairs BeginPaint in its constructor with EndPaint in its destructor, so one
 * must live only inside a single WM_PAINT handler.
 */
#include "app/framework/wnd.h"

#include <vector>

CMenu CMenu::FromHandle(HMENU menu) {
    CMenu wrapper;
    wrapper.m_hMenu = menu;
    return wrapper;
}

BOOL CMenu::AppendMenuA(UINT flags, UINT_PTR idNewItem, const char* newItem) {
    return ::AppendMenuA(m_hMenu, flags, idNewItem, newItem);
}

CWnd CWnd::GetDlgItem(int id) const {
    return CWnd(::GetDlgItem(m_hWnd, id));
}

BOOL CWnd::SetWindowTextA(const char* text) {
    return ::SetWindowTextA(m_hWnd, text);
}

int CWnd::GetWindowTextA(char* buffer, int bufferSize) const {
    return ::GetWindowTextA(m_hWnd, buffer, bufferSize);
}

void CWnd::GetWindowTextA(CString& text) const {
    // Sized from the window's own count, so a path of any length arrives whole.
    int length = ::GetWindowTextLengthA(m_hWnd);
    // The buffer is one byte more than the reported length, to hold the terminating NUL. A zero or
    // negative length still yields a one-byte buffer.
    std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    int copied = ::GetWindowTextA(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    // Only the count actually copied is kept, so text shorter than first reported leaves no
    // trailing NULs in the string.
    text = std::string(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

LRESULT CWnd::SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

CMenu CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    // WM_SETICON answers with the icon previously set for that size, or null when there was none.
    return reinterpret_cast<HICON>(SendMessageA(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL,
                                                reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
}
