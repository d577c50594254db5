// CAboutDlg: the About box, opened from the main dialog's system menu.
#pragma once

#include "app/framework/dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};
