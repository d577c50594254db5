// CTabrixApp: the application object. It shows the main dialog and ends
// the program when the dialog closes.
#pragma once

#include "app/framework/win_app.h"

class CTabrixApp : public CWinApp {
public:
    CTabrixApp();

    BOOL InitInstance() override;
};

extern CTabrixApp theApp;
