#include "app/framework/win_app.h"

#include <string>

namespace {
CWinApp* g_application = nullptr;

// The program's file name without folder and extension.
const char* ModuleBaseName() {
    static std::string name;
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    name = path;
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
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

int CWinApp::Run() {
    MSG message;
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return ExitInstance();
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
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
