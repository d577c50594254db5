// CDialog: a modal dialog from a template in the program's resources.
//
// A static dialog procedure stores the object on WM_INITDIALOG and hands
// every message to the virtual OnMessage. A derived dialog's OnMessage is
// its message map: a switch sending each (message, control id) to one On...
// handler, passing everything else on to CDialog::OnMessage.
#pragma once

#include <windows.h>

#include "app/framework/wnd.h"

class CDialog : public CWnd {
public:
    // parent null: the dialog is owned by the program's main window, if any.
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Shows the dialog and returns when it ends, with its end result
    // (IDOK, IDCANCEL, or -1 when it could not be created).
    INT_PTR DoModal();
    void EndDialog(int result);

protected:
    virtual BOOL OnInitDialog();
    virtual void OnPaint();
    virtual void OnOK();
    virtual void OnCancel();

    // Handles one message; false leaves it to the system's dialog manager.
    // result is what the dialog procedure answers when true is returned.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

    // Inside a handler: let the system's dialog manager process the
    // current message as well, as if no handler had taken it.
    LRESULT Default();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    CWnd* m_pParentWnd;
    bool m_defaultRequested = false;
};
