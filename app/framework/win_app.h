// CWinApp: the application object. The program defines exactly one, as a
// global; the framework's WinMain finds it and calls InitInstance.
#pragma once

#include <windows.h>

#include "app/framework/wnd.h"

class CWinApp {
public:
    // appName null: the program's file name stands for it.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Does the program's work (the main dialog runs modally inside it);
    // the program ends when it returns, whatever it returns.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // Commands no window took (ID_HELP among them); false when unknown.
    virtual bool OnCommand(UINT id);
    // The program ships no help file, so asking for help shows nothing.
    void OnHelp() {}

    // Names the per-user settings key under HKEY_CURRENT_USER\Software.
    // Nothing is stored there unless the program writes a setting.
    void SetRegistryKey(const char* key);

    static CWinApp* Current();

    HINSTANCE m_hInstance = nullptr;
    const char* m_pszAppName;
    const char* m_pszRegistryKey = nullptr;
    CWnd* m_pMainWnd = nullptr;
};

// Command id of the help request, as the system's dialogs send it.
#define ID_HELP 0xE146
