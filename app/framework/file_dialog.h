// CFileDialog: the system's common Open (or Save) file dialog.
#pragma once

#include <windows.h>

#include <vector>

#include "app/framework/string8.h"
#include "app/framework/wnd.h"

class CFileDialog {
public:
    // filter: pairs "Text|pattern|" ending in "|", or null for no filter.
    // parent null: owned by the program's main window.
    explicit CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr,
                         const char* fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const char* filter = nullptr, CWnd* parent = nullptr);

    // IDOK when the user confirmed a file, IDCANCEL otherwise.
    INT_PTR DoModal();
    // The full path chosen, after DoModal gave IDOK.
    CString GetPathName() const;

private:
    BOOL m_openFileDialog;
    CString m_defaultExtension;
    bool m_hasDefaultExtension;
    DWORD m_flags;
    std::vector<char> m_filter;
    CWnd* m_pParentWnd;
    std::vector<char> m_path;
};
