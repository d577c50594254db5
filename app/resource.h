// Resource ids of the dialog program, shared by tabrix.rc and the code.
#pragma once

#define IDR_MAINFRAME 128

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TABRIX_DIALOG 102

#define IDC_INPUT_PATH 1000
#define IDC_BROWSE_INPUT 1001
#define IDC_START 1002
#define IDC_OUTPUT_PATH 1003
#define IDC_BROWSE_OUTPUT 1004
#define IDC_CHECK_FILE_INFO 1005
#define IDC_CHECK_DOS_HEADER 1006
#define IDC_CHECK_FILE_HEADER 1007
#define IDC_CHECK_OPTIONAL_HEADER 1008
#define IDC_CHECK_SECTION_HEADER 1009
#define IDC_CHECK_IMPORT_TABLE 1010
#define IDC_CHECK_EXPORT_TABLE 1011

// System menu command of the About item; system commands keep the low
// four bits free, so the id must be a multiple of 16 below 0xF000.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
