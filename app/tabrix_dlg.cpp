/*
 * The main dialog. The user picks an input image and an output file and ticks the report parts to
 * include; Start then hands both paths and the part mask to RunReport in the automatic layout.
 * OnMessage is the message map: it routes system commands, painting, the drag icon and the three
 * buttons' clicks to handlers, and everything else to CDialog. OnStart reads both paths from the
 * edit fields, so text typed there counts as much as a path chosen through Browse. The member
 * paths hold only what the last Browse set.
 */
#include "app/tabrix_dlg.h"

#include <cstdint>

#include "app/about_dlg.h"
#include "app/framework/file_dialog.h"
#include "run/report_run.h"
#include "app/resource.h"
#include "report/report_parts.h"

namespace {

// Pairs a checkbox's control id with the report-part bit it adds to the section mask. kPartBoxes
// drives both the initial ticking and the mask built in OnStart.
struct PartBox {
    int id;
    tabrix::ReportParts bit;
};

// In control id order.
constexpr PartBox kPartBoxes[] = {
    {IDC_CHECK_FILE_INFO, tabrix::kPartFileInformation},
    {IDC_CHECK_DOS_HEADER, tabrix::kPartDosHeader},
    {IDC_CHECK_FILE_HEADER, tabrix::kPartFileHeader},
    {IDC_CHECK_OPTIONAL_HEADER, tabrix::kPartOptionalHeader},
    {IDC_CHECK_SECTION_HEADER, tabrix::kPartSectionHeaders},
    {IDC_CHECK_IMPORT_TABLE, tabrix::kPartImportTable},
    {IDC_CHECK_EXPORT_TABLE, tabrix::kPartExportTable},
};

// The texts for the only two outcomes OnStart reports to the user. A blank line separates the
// explanation from the advice.
constexpr char kOutputIsInputText[] =
    "The output file is the input image itself. Writing the report there would destroy "
    "the image, so nothing was written.\n\nChoose another output file with its Browse button.";

constexpr char kOutputRefusedText[] =
    "The output path is a link, a folder or a device, not a file. The report is never written "
    "through or over such a thing, so nothing was written.\n\nChoose another output file with its "
    "Browse button.";

}  // namespace

// The icon is loaded once here. It serves as both caption icons, the minimised drawing and the
// drag icon.
CTabrixDlg::CTabrixDlg()
    : CDialog(IDD_TABRIX_DIALOG),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

bool CTabrixDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
        // Returning true still lets the system act on the command when OnSysCommand calls Default,
        // because Dispatch then answers FALSE.
        case WM_SYSCOMMAND: OnSysCommand(static_cast<UINT>(wParam), lParam); return true;
        case WM_PAINT: OnPaint(); return true;
        // The icon goes back through result, which Dispatch returns from the dialog procedure.
        case WM_QUERYDRAGICON: result = reinterpret_cast<INT_PTR>(OnQueryDragIcon()); return true;
        case WM_COMMAND:
            // Only button clicks are taken here. Other notifications and all other commands go on
            // to CDialog, which handles IDOK and IDCANCEL.
            if (HIWORD(wParam) != BN_CLICKED) break;
            switch (LOWORD(wParam)) {
                case IDC_BROWSE_INPUT: OnBrowseInput(); return true;
                case IDC_START: OnStart(); return true;
                case IDC_BROWSE_OUTPUT: OnBrowseOutput(); return true;
            }
            break;
    }
    return CDialog::OnMessage(message, wParam, lParam, result);
}

BOOL CTabrixDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The About item is added only when a system menu exists and the string resource loads. A
    // missing string therefore leaves the menu unchanged, with no stray separator.
    CMenu systemMenu = GetSystemMenu(FALSE);
    if (systemMenu.m_hMenu != nullptr) {
        CString aboutText;
        aboutText.LoadStringA(IDS_ABOUTBOX);
        if (!aboutText.IsEmpty()) {
            systemMenu.AppendMenuA(MF_SEPARATOR);
            systemMenu.AppendMenuA(MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }

    // The same icon serves as both the large and the small icon.
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Every part box starts ticked, so an untouched dialog asks for the full report.
    for (const PartBox& box : kPartBoxes) GetDlgItem(box.id).SendMessageA(BM_SETCHECK, BST_CHECKED);

    return TRUE;
}

void CTabrixDlg::OnSysCommand(UINT id, LPARAM) {
    // The system keeps the low four bits of a command id for itself.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        // The About box has no parent, so CDialog::DoModal makes the main window its owner. That
        // main window is this dialog, as CTabrixApp sets it.
        CAboutDlg about;
        about.DoModal();
    } else {
        // Every other system command, such as move, minimise or close, is left to the system
        // through Default.
        Default();
    }
}

void CTabrixDlg::OnPaint() {
    if (!IsIconic()) {
        // When not minimised, CDialog::OnPaint calls Default and the system paints the dialog.
        CDialog::OnPaint();
        return;
    }
    // Minimised: draw the icon in the middle of the client area.
    CPaintDC dc(this);
    SendMessageA(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int iconWidth = ::GetSystemMetrics(SM_CXICON);
    int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    // The icon is centred in the client area. For a client 100 pixels wide and a 32-pixel icon, x
    // = (100 - 32 + 1) / 2 = 34.
    int x = (client.right - client.left - iconWidth + 1) / 2;
    int y = (client.bottom - client.top - iconHeight + 1) / 2;
    ::DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
}

HCURSOR CTabrixDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CTabrixDlg::OnBrowseInput() {
    CFileDialog chooser(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr);
    if (chooser.DoModal() != IDOK) return;
    m_inputPath = chooser.GetPathName();
    CWnd inputField = GetDlgItem(IDC_INPUT_PATH);
    inputField.SetWindowTextA(m_inputPath);

    // The report goes beside the image, named after it.
    CString shownInput;
    // The path is read back from the field, so the proposed name follows exactly what the field
    // holds. For example, "C:\\in\\app.exe" proposes "C:\\in\\app.txt".
    inputField.GetWindowTextA(shownInput);
    CWnd outputField = GetDlgItem(IDC_OUTPUT_PATH);
    outputField.SetWindowTextA(tabrix::DefaultOutputPath(shownInput.Str()).c_str());
    // Read back from the field, so m_outputPath matches the text shown.
    outputField.GetWindowTextA(m_outputPath);
}

void CTabrixDlg::OnBrowseOutput() {
    CFileDialog chooser(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr);
    if (chooser.DoModal() != IDOK) return;
    m_outputPath = chooser.GetPathName();
    GetDlgItem(IDC_OUTPUT_PATH).SetWindowTextA(m_outputPath);
}

void CTabrixDlg::OnStart() {
    CString inputPath;
    GetDlgItem(IDC_INPUT_PATH).GetWindowTextA(inputPath);
    CString outputPath;
    GetDlgItem(IDC_OUTPUT_PATH).GetWindowTextA(outputPath);
    uint32_t sections = 0;
    // Each ticked box ORs its part bit into the mask. With no boxes ticked, the mask stays 0 and
    // is passed on as it is.
    for (const PartBox& box : kPartBoxes)
        if (GetDlgItem(box.id).SendMessageA(BM_GETCHECK) == BST_CHECKED) sections |= box.bit;

    // Every other outcome stays silent: a file that does not load as an
    // image simply gets no report.
    // Each image in its own layout, as the Windows loader reads it.
    tabrix::RunResult result = tabrix::RunReport(inputPath, outputPath, sections, tabrix::ReportFormat::Text,
                                                 tabrix::LayoutChoice::Auto);
    // Only the two output-path outcomes get a message: a warning box owned by this dialog.
    if (result.status == tabrix::RunStatus::OutputIsInput)
        ::MessageBoxA(m_hWnd, kOutputIsInputText, "Tabrix", MB_OK | MB_ICONWARNING);
    else if (result.status == tabrix::RunStatus::OutputRefused)
        ::MessageBoxA(m_hWnd, kOutputRefusedText, "Tabrix", MB_OK | MB_ICONWARNING);
}
