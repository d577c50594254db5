// dialog_driver: drives a running Tabrix.exe through its real controls,
// as a person would, for the end-to-end dialog test. Runs under Wine
// beside the program; each call does one step and prints what it saw.
//
//   dialog_driver wait-main              wait until the main dialog is up
//   dialog_driver state                  caption, both path fields, the seven boxes
//   dialog_driver sysmenu-open           open the system menu from the keyboard
//   dialog_driver sysmenu-last           choose the menu's last item from the keyboard
//   dialog_driver set-checks 1011001     click the seven section boxes into these states
//   dialog_driver browse WHICH PATH      Browse button of the input or output field,
//                                        type PATH, confirm
//   dialog_driver browse-cancel WHICH    that Browse button, then Cancel
//   dialog_driver start                  click Start and wait for the run to end
//   dialog_driver start-expect-box       click Start, read the message box, press OK
//   dialog_driver about-open [COMMAND]   send the About system command (IDM_ABOUTBOX unless
//                                        given), print the box's texts
//   dialog_driver about-show             wait for the About box, print its texts
//   dialog_driver about-ok               press OK in the About box
//   dialog_driver escape                 press Esc in the main dialog, wait for it to end
//
// Exit status 0 on success; 1 with a line on stderr when a step fails.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/resource.h"

namespace {

// The seven section boxes, in the order set-checks and state list them.
constexpr int kPartBoxes[] = {
    IDC_CHECK_FILE_INFO,      IDC_CHECK_DOS_HEADER,   IDC_CHECK_FILE_HEADER, IDC_CHECK_OPTIONAL_HEADER,
    IDC_CHECK_SECTION_HEADER, IDC_CHECK_IMPORT_TABLE, IDC_CHECK_EXPORT_TABLE,
};
constexpr size_t kBoxCount = sizeof kPartBoxes / sizeof kPartBoxes[0];
// File name box of the common file dialog: an edit, or a combo box holding one.
constexpr int kFileNameCombo = 0x47c;
constexpr int kFileNameEdit = 0x480;

DWORD g_waitMs = 20000;  // every wait ends, so a hung program fails the step
constexpr UINT kSendTimeoutMs = 10000;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "dialog_driver: %s\n", why.c_str());
    std::fflush(stderr);
    std::exit(1);
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer))
        Fail("window " + std::to_string(reinterpret_cast<uintptr_t>(window)) + " did not answer message " +
             std::to_string(message));
    return static_cast<LRESULT>(answer);
}

// WM_GETTEXT crosses processes; GetWindowText does not for controls.
std::string TextOf(HWND window) {
    std::vector<char> buffer(32768, '\0');
    LRESULT length = Send(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    return std::string(buffer.data(), static_cast<size_t>(length > 0 ? length : 0));
}

struct Search {
    const char* title;   // null: any title
    HWND owner;          // null: any owner
    int requiredChild;   // 0: none needed
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context) {
    Search& search = *reinterpret_cast<Search*>(context);
    if (!::IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    if (search.owner != nullptr && ::GetWindow(window, GW_OWNER) != search.owner) return TRUE;
    if (search.title != nullptr) {
        char title[256] = {};
        ::GetWindowTextA(window, title, sizeof title);
        if (std::strcmp(title, search.title) != 0) return TRUE;
    }
    if (search.requiredChild != 0 && ::GetDlgItem(window, search.requiredChild) == nullptr) return TRUE;
    search.found = window;
    return FALSE;
}

HWND FindDialog(const char* title, HWND owner, int requiredChild) {
    Search search{title, owner, requiredChild};
    ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

template <typename Condition>
bool WaitFor(Condition condition) {
    DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > g_waitMs) return false;
        ::Sleep(50);
    }
    return true;
}

// The main dialog: titled "Tabrix" and holding the Start button (the
// message box shares its title, not its controls).
HWND FindMain() {
    return FindDialog("Tabrix", nullptr, IDC_START);
}

HWND RequireMain() {
    HWND main = nullptr;
    if (!WaitFor([&] { return (main = FindMain()) != nullptr; })) Fail("the main dialog \"Tabrix\" is not shown");
    return main;
}

HWND RequireItem(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    if (item == nullptr) Fail("control " + std::to_string(id) + " is missing");
    return item;
}

// A dialog the main dialog owns: a file dialog, the About box or a message box.
HWND WaitForOwned(HWND main, const char* title, int requiredChild, const char* what) {
    HWND found = nullptr;
    if (!WaitFor([&] { return (found = FindDialog(title, main, requiredChild)) != nullptr; }))
        Fail(std::string(what) + " did not open");
    return found;
}

void WaitGone(HWND window, const char* what) {
    if (!WaitFor([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }))
        Fail(std::string(what) + " did not close");
}

void WaitEnabled(HWND main) {
    if (!WaitFor([&] { return ::IsWindowEnabled(main) != FALSE; }))
        Fail("the main dialog stays disabled after its modal window closed");
}

// A click through the button itself, posted so that a modal window it
// opens does not hold up the driver.
void PostClick(HWND button) {
    if (!::PostMessageA(button, BM_CLICK, 0, 0)) Fail("cannot click a button");
}

std::string Checks(HWND main) {
    std::string states;
    for (int id : kPartBoxes) {
        LRESULT state = Send(RequireItem(main, id), BM_GETCHECK, 0, 0);
        states += state == BST_CHECKED ? '1' : state == BST_UNCHECKED ? '0' : '?';
    }
    return states;
}

HWND FileNameBox(HWND chooser) {
    if (HWND combo = ::GetDlgItem(chooser, kFileNameCombo); combo != nullptr && ::IsWindowVisible(combo)) {
        if (HWND edit = ::FindWindowExA(combo, nullptr, "Edit", nullptr)) return edit;
        return combo;
    }
    return RequireItem(chooser, kFileNameEdit);
}

// "input" or "output": the field whose Browse button a step presses.
int BrowseButton(const std::string& which) {
    if (which == "input") return IDC_BROWSE_INPUT;
    if (which == "output") return IDC_BROWSE_OUTPUT;
    Fail("browse wants input or output, not " + which);
}

HWND OpenChooser(HWND main, int browseId) {
    PostClick(RequireItem(main, browseId));
    HWND chooser = nullptr;
    if (!WaitFor([&] {
            chooser = FindDialog(nullptr, main, 0);
            return chooser != nullptr &&
                   (::GetDlgItem(chooser, kFileNameEdit) != nullptr || ::GetDlgItem(chooser, kFileNameCombo) != nullptr);
        }))
        Fail("the file dialog did not open after Browse " + std::to_string(browseId));
    return chooser;
}

void CloseChooser(HWND main, HWND chooser, int buttonId) {
    PostClick(RequireItem(chooser, buttonId));
    WaitGone(chooser, "the file dialog");
    WaitEnabled(main);
}

int Browse(int browseId, const char* path) {
    HWND main = RequireMain();
    HWND chooser = OpenChooser(main, browseId);
    HWND nameBox = FileNameBox(chooser);
    Send(nameBox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
    if (TextOf(nameBox) != path) Fail("the file name box does not take the path");
    CloseChooser(main, chooser, IDOK);
    return 0;
}

int BrowseCancel(int browseId) {
    HWND main = RequireMain();
    HWND chooser = OpenChooser(main, browseId);
    CloseChooser(main, chooser, IDCANCEL);
    return 0;
}

int State() {
    HWND main = RequireMain();
    char caption[256] = {};
    ::GetWindowTextA(main, caption, sizeof caption);
    std::printf("caption=%s\n", caption);
    std::printf("input=%s\n", TextOf(RequireItem(main, IDC_INPUT_PATH)).c_str());
    std::printf("output=%s\n", TextOf(RequireItem(main, IDC_OUTPUT_PATH)).c_str());
    std::printf("checks=%s\n", Checks(main).c_str());
    return 0;
}

HWND FindOpenMenu() {
    HWND menu = ::FindWindowA("#32768", nullptr);
    return menu != nullptr && ::IsWindowVisible(menu) ? menu : nullptr;
}

// Alt+Space: the system menu opens as a popup and tracks the keyboard.
int SystemMenuOpen() {
    HWND main = RequireMain();
    if (!::PostMessageA(main, WM_SYSCOMMAND, SC_KEYMENU, ' ')) Fail("cannot open the system menu");
    if (!WaitFor([] { return FindOpenMenu() != nullptr; })) Fail("the system menu did not open");
    return 0;
}

// Up from the first item wraps round to the last one; Enter chooses it.
int SystemMenuLast() {
    HWND main = RequireMain();
    if (FindOpenMenu() == nullptr) Fail("no menu is open");
    LPARAM upScan = static_cast<LPARAM>(::MapVirtualKeyA(VK_UP, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageA(main, WM_KEYDOWN, VK_UP, upScan | 1);
    ::PostMessageA(main, WM_CHAR, '\r', 1);
    if (!WaitFor([] { return FindOpenMenu() == nullptr; })) Fail("the menu stays open after Enter");
    return 0;
}

int SetChecks(const char* wanted) {
    if (std::strlen(wanted) != kBoxCount) Fail("set-checks wants seven 0/1 digits");
    HWND main = RequireMain();
    for (size_t i = 0; i < kBoxCount; ++i) {
        HWND box = RequireItem(main, kPartBoxes[i]);
        LRESULT want = wanted[i] == '1' ? BST_CHECKED : BST_UNCHECKED;
        if (Send(box, BM_GETCHECK, 0, 0) == want) continue;
        PostClick(box);
        if (!WaitFor([&] { return Send(box, BM_GETCHECK, 0, 0) == want; }))
            Fail("box " + std::to_string(kPartBoxes[i]) + " does not change on a click");
    }
    std::printf("checks=%s\n", Checks(main).c_str());
    return 0;
}

int Start() {
    HWND main = RequireMain();
    // Sent, not posted: it returns once the Start handler has run.
    Send(RequireItem(main, IDC_START), BM_CLICK, 0, 0);
    if (HWND box = FindDialog("Tabrix", main, 0)) Fail("Start showed a message box: " + std::to_string(reinterpret_cast<uintptr_t>(box)));
    return 0;
}

// The texts of a dialog's static controls, in child order, one per line.
BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
    if (ClassOf(child) == "Static") {
        std::string text = TextOf(child);
        if (!text.empty()) {
            for (char& c : text)
                if (c == '\n' || c == '\r') c = ' ';
            std::printf("text=%s\n", text.c_str());
        }
    }
    return TRUE;
}

int StartExpectBox() {
    HWND main = RequireMain();
    PostClick(RequireItem(main, IDC_START));
    HWND box = WaitForOwned(main, "Tabrix", IDOK, "the message box");
    ::EnumChildWindows(box, PrintStatic, 0);
    PostClick(RequireItem(box, IDOK));
    WaitGone(box, "the message box");
    WaitEnabled(main);
    return 0;
}

int AboutShow() {
    HWND main = RequireMain();
    HWND about = WaitForOwned(main, "About Tabrix", IDOK, "the About box");
    std::printf("caption=About Tabrix\n");
    ::EnumChildWindows(about, PrintStatic, 0);
    std::printf("ok=%s\n", TextOf(RequireItem(about, IDOK)).c_str());
    return 0;
}

int AboutOpen(UINT command) {
    HWND main = RequireMain();
    if (!::PostMessageA(main, WM_SYSCOMMAND, command, 0)) Fail("cannot send the About command");
    return AboutShow();
}

int AboutOk() {
    HWND main = RequireMain();
    HWND about = WaitForOwned(main, "About Tabrix", IDOK, "the About box");
    PostClick(RequireItem(about, IDOK));
    WaitGone(about, "the About box");
    WaitEnabled(main);
    return 0;
}

int Escape() {
    HWND main = RequireMain();
    // The key goes to the control with the focus, as a keystroke would; the
    // dialog manager turns Esc into IDCANCEL.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = main;
    if (::GetGUIThreadInfo(::GetWindowThreadProcessId(main, nullptr), &info) && info.hwndFocus != nullptr)
        target = info.hwndFocus;
    LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyA(VK_ESCAPE, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, scan | 1);
    ::PostMessageA(target, WM_KEYUP, VK_ESCAPE, scan | 1 | (3u << 30));
    if (!WaitFor([&] { return !::IsWindow(main); })) Fail("Esc did not end the main dialog");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines end in LF alone, as the shell that reads them expects.
    _setmode(_fileno(stdout), _O_BINARY);
    if (const char* wait = std::getenv("DIALOG_DRIVER_WAIT_MS")) g_waitMs = static_cast<DWORD>(std::atol(wait));
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "wait-main") return RequireMain() ? 0 : 1;
    if (command == "state") return State();
    if (command == "sysmenu-open") return SystemMenuOpen();
    if (command == "sysmenu-last") return SystemMenuLast();
    if (command == "set-checks" && argc == 3) return SetChecks(argv[2]);
    if (command == "browse" && argc == 4) return Browse(BrowseButton(argv[2]), argv[3]);
    if (command == "browse-cancel" && argc == 3) return BrowseCancel(BrowseButton(argv[2]));
    if (command == "start") return Start();
    if (command == "start-expect-box") return StartExpectBox();
    if (command == "about-open")
        return AboutOpen(argc > 2 ? static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)) : IDM_ABOUTBOX);
    if (command == "about-show") return AboutShow();
    if (command == "about-ok") return AboutOk();
    if (command == "escape") return Escape();
    Fail("unknown command or arguments: " + command);
}
