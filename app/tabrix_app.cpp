#include "app/tabrix_app.h"

#include <commctrl.h>

#include "app/tabrix_dlg.h"

CTabrixApp theApp;

CTabrixApp::CTabrixApp() : CWinApp(nullptr) {}

BOOL CTabrixApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    // The key is only named: the program keeps no settings.
    SetRegistryKey("Local AppWizard-Generated Applications");

    CTabrixDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;

    // The dialog has closed: end the program instead of running a message loop.
    return FALSE;
}
