/*
 * Wraps the system's common Open or Save dialog. The constructor prepares a path buffer and a
 * filter in the system's NUL-separated form, both owned by the object. DoModal fills an
 * OPENFILENAMEA that points into those buffers and runs the dialog. GetPathName then reads the
 * chosen path back out of the same buffer, so it must be called on the same object, after DoModal.
 */
#include "app/framework/file_dialog.h"

#include <cstring>

#include "app/framework/win_app.h"

namespace {
// Room for the longest path the dialog hands back.
constexpr size_t kPathBufferSize = 32768;
}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExtension, const char* fileName,
                         DWORD flags, const char* filter, CWnd* parent)
    : m_openFileDialog(openFileDialog),
      m_defaultExtension(defaultExtension),
      m_hasDefaultExtension(defaultExtension != nullptr),
      m_flags(flags),
      m_pParentWnd(parent),
      m_path(kPathBufferSize, '\0') {
    // strncpy stops one byte short of the NUL-filled buffer, so an overlong starting name is cut
    // but stays terminated.
    if (fileName != nullptr) std::strncpy(m_path.data(), fileName, m_path.size() - 1);
    if (filter != nullptr) {
        // The system wants NUL between the pairs and two NULs at the end.
        m_filter.assign(filter, filter + std::strlen(filter));
        // For example, "Images|*.exe|" becomes "Images\0*.exe\0", and then gains the two NULs
        // pushed below.
        for (char& c : m_filter)
            if (c == '|') c = '\0';
        m_filter.push_back('\0');
        m_filter.push_back('\0');
    }
}

INT_PTR CFileDialog::DoModal() {
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    if (m_pParentWnd != nullptr) {
        ofn.hwndOwner = m_pParentWnd->m_hWnd;
    } else if (CWinApp* app = CWinApp::Current(); app != nullptr && app->m_pMainWnd != nullptr) {
        ofn.hwndOwner = app->m_pMainWnd->m_hWnd;
    }
    ofn.hInstance = ::GetModuleHandleA(nullptr);
    ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.data();
    ofn.lpstrFile = m_path.data();
    // The size given to the system is the whole buffer, the same room the constructor allotted.
    ofn.nMaxFile = static_cast<DWORD>(m_path.size());
    ofn.lpstrDefExt = m_hasDefaultExtension ? static_cast<const char*>(m_defaultExtension) : nullptr;
    ofn.Flags = m_flags | OFN_EXPLORER;
    BOOL confirmed = m_openFileDialog ? ::GetOpenFileNameA(&ofn) : ::GetSaveFileNameA(&ofn);
    // A cancelled dialog and a failed call both come back as IDCANCEL.
    return confirmed ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
    return CString(m_path.data());
}
