#include "app/framework/win_app.h"

#include <string>

#include "platform/path_text.h"

namespace {
CWinApp* g_application = nullptr;

// The program's file name without folder and extension.
const char* ModuleBaseName() {
    static std::string name;
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    name = tabrix::platform::FileNamePart(path);
    size_t dot = tabrix::platform::ExtensionDot(name);
    if (dot != std::string::npos) name.erase(dot);
    return name.c_str();
}
}  // namespace

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
    g_application = this;
}

CWinApp::~CWinApp() {
    if (g_application == this) g_application = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

bool CWinApp::OnCommand(UINT id) {
    switch (id) {
        case ID_HELP: OnHelp(); return true;
    }
    return false;
}

void CWinApp::SetRegistryKey(const char* key) {
    m_pszRegistryKey = key;
}

CWinApp* CWinApp::Current() {
    return g_application;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CWinApp* app = CWinApp::Current();
    if (app == nullptr) return 1;
    app->m_hInstance = instance;
    if (app->m_pszAppName == nullptr) app->m_pszAppName = ModuleBaseName();
    // The program's work happens inside InitInstance (its dialog runs
    // modally there); there is no message loop of the application's own.
    app->InitInstance();
    return app->ExitInstance();
}
