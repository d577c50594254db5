// CWnd, CMenu and CPaintDC: thin handle wrappers over USER32 and GDI32.
#pragma once

#include <windows.h>

#include "app/framework/string8.h"

// A window's menu, reached by handle; it never owns or destroys the menu.
class CMenu {
public:
    HMENU m_hMenu = nullptr;

    static CMenu FromHandle(HMENU menu);
    BOOL AppendMenuA(UINT flags, UINT_PTR idNewItem = 0, const char* newItem = nullptr);
};

// Any window, reached by handle; copies are cheap and own nothing.
class CWnd {
public:
    CWnd() = default;
    explicit CWnd(HWND window) : m_hWnd(window) {}
    virtual ~CWnd() = default;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The child control with this id; its m_hWnd is null when there is none.
    CWnd GetDlgItem(int id) const;

    BOOL SetWindowTextA(const char* text);
    int GetWindowTextA(char* buffer, int bufferSize) const;
    void GetWindowTextA(CString& text) const;
    LRESULT SendMessageA(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // The window's system menu; its m_hMenu is null when the window has none.
    CMenu GetSystemMenu(BOOL revert) const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    BOOL IsIconic() const;
    void GetClientRect(RECT* rect) const;
};

// Painting context for one WM_PAINT: BeginPaint on creation, EndPaint at its end.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }

    HDC m_hDC = nullptr;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};
