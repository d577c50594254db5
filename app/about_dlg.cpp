#include "app/about_dlg.h"

#include "app/resource.h"

// Everything is in the template; OK ends the box through CDialog::OnOK.
CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
