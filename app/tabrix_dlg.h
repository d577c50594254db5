// CTabrixDlg: the main dialog. Two Browse buttons choose the input image
// and the report file, seven boxes choose the report's sections, and Start
// writes the report.
#pragma once

#include "app/framework/string8.h"
#include "app/framework/dialog.h"

class CTabrixDlg : public CDialog {
public:
    CTabrixDlg();

protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint() override;
    HCURSOR OnQueryDragIcon();
    void OnBrowseInput();
    void OnStart();
    void OnBrowseOutput();

private:
    HICON m_hIcon;
    CString m_inputPath;
    CString m_outputPath;
};
