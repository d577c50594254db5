#include "app/framework/dialog.h"

#include "app/framework/win_app.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
    HWND owner = nullptr;
    if (m_pParentWnd != nullptr) {
        owner = m_pParentWnd->m_hWnd;
    } else if (CWinApp* app = CWinApp::Current(); app != nullptr && app->m_pMainWnd != nullptr &&
                                                   app->m_pMainWnd != this) {
        // Owned by the main window, so that window waits while this one is up.
        owner = app->m_pMainWnd->m_hWnd;
    }
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    INT_PTR result = ::DialogBoxParamA(instance, MAKEINTRESOURCEA(m_templateId), owner, DialogProc,
                                       reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return result;
}

void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnPaint() {
    Default();
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

bool CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
    switch (message) {
        case WM_INITDIALOG: result = OnInitDialog(); return true;
        case WM_PAINT: OnPaint(); return true;
        case WM_COMMAND:
            // Enter (when no push button has the focus) sends IDOK; Esc and
            // the caption's close button send IDCANCEL.
            switch (LOWORD(wParam)) {
                case IDOK: OnOK(); return true;
                case IDCANCEL: OnCancel(); return true;
            }
            if (CWinApp* app = CWinApp::Current(); app != nullptr && HIWORD(wParam) == 0)
                return app->OnCommand(LOWORD(wParam));
            return false;
    }
    return false;
}

LRESULT CDialog::Default() {
    m_defaultRequested = true;
    return 0;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->m_hWnd = window;
        ::SetWindowLongPtrA(window, DWLP_USER, lParam);
    } else {
        dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
    }
    // Messages sent while the dialog is being created come before WM_INITDIALOG.
    if (dialog == nullptr) return FALSE;
    return dialog->Dispatch(message, wParam, lParam);
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // A handler may run a nested modal loop that dispatches other messages
    // to this dialog; each message keeps its own default request.
    bool outerRequest = m_defaultRequested;
    m_defaultRequested = false;
    INT_PTR result = TRUE;
    bool handled = OnMessage(message, wParam, lParam, result);
    bool useDefault = m_defaultRequested;
    m_defaultRequested = outerRequest;
    if (!handled || useDefault) return FALSE;
    return result;
}
