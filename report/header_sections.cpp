// DOS HEADER and FILE HEADER sections.
#include <string>

#include "image/remark_tables.h"
#include "report/remark_rows.h"
#include "report/sections.h"

namespace tabrix {

namespace {

// Each label is 42 characters, its colon at column 41.
struct DosRow {
    std::string_view label;
    std::string values;  // "0x%x" texts, comma-separated
};

template <size_t N>
std::string DosWordList(const uint16_t (&words)[N]) {
    std::string list;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) list += ',';
        list += DosHexNumber(words[i]);
    }
    return list;
}

std::string_view MachineRemark(uint16_t machine) {
    switch (machine) {
        case 0x14C: return "Run in X86 Systems.";
        case 0x200: return "Run in Intel Itanium Systems.";
        case 0x8664: return "Run in X64 Systems.";
        default: return {};
    }
}

// The characteristics line carries the first remark line at the remark
// column; every further line, and the empty separator lines, start with
// the remark indent. The block's last line is ended by the section end.
// Unlike WriteFlagRemarkRows it blanks with "", separates entries with an
// empty field row, and writes the label alone when no flag is set.
void WriteCharacteristicsBlock(ReportWriter& out, uint16_t characteristics) {
    std::string valueText = HexNumber(characteristics);
    std::string_view label = "  Characteristics";
    std::string_view value = valueText;
    for (const RemarkEntry* entry : FlagRemarks(FileCharacteristicsRemarks, characteristics)) {
        if (out.Stopped()) return;
        for (std::string_view line : RemarkLinesOf(FileCharacteristicsRemarks, *entry)) {
            out.Write(FormatFieldRow(label, value, line));
            label = value = "";
        }
        out.Write(FormatFieldRow("", "", ""));
    }
    out.Write(FormatFieldColumns(label, value));
}

}  // namespace

void WriteDosHeaderSection(ReportWriter& out, const CImageFile& image) {
    const IMAGE_DOS_HEADER& dos = image.m_dosHeader;
    const DosRow rows[] = {
        {"  Magic number                           :", DosHexNumber(dos.e_magic)},
        {"  Bytes on last page of file             :", DosHexNumber(dos.e_cblp)},
        {"  Pages in file                          :", DosHexNumber(dos.e_cp)},
        {"  Relocations                            :", DosHexNumber(dos.e_crlc)},
        {"  Size of header in paragraphs           :", DosHexNumber(dos.e_cparhdr)},
        {"  Minimum extra paragraphs needed        :", DosHexNumber(dos.e_minalloc)},
        {"  Maximum extra paragraphs needed        :", DosHexNumber(dos.e_maxalloc)},
        {"  Initial (relative) SS value            :", DosHexNumber(dos.e_ss)},
        {"  Initial SP value                       :", DosHexNumber(dos.e_sp)},
        {"  CheckSum                               :", DosHexNumber(dos.e_csum)},
        {"  Initial IP value                       :", DosHexNumber(dos.e_ip)},
        {"  Initial (relative) CS value            :", DosHexNumber(dos.e_cs)},
        {"  File address of relocation table       :", DosHexNumber(dos.e_lfarlc)},
        {"  Overlay number                         :", DosHexNumber(dos.e_ovno)},
        {"  Reserved words                         :", DosWordList(dos.e_res)},
        {"  OEM identifier                         :", DosHexNumber(dos.e_oemid)},
        {"  OEM information                        :", DosHexNumber(dos.e_oeminfo)},
        {"  Reserved words                         :", DosWordList(dos.e_res2)},
        // All 32 bits, as an unsigned number.
        {"  File address of new exe header         :", DosHexNumber(static_cast<uint32_t>(dos.e_lfanew))},
    };

    WriteBanner(out, "DOS HEADER");
    for (const DosRow& row : rows) {
        if (out.Stopped()) break;
        out.Write(row.label);
        out.Write(" ");
        out.Write(row.values);
        out.LineBreaks(2);
    }
    WriteSectionEnd(out);
}

void WriteFileHeaderSection(ReportWriter& out, const CImageFile& image) {
    const IMAGE_FILE_HEADER& file = image.m_fileHeader;

    WriteBanner(out, "FILE HEADER");
    WriteFieldHeadingBlock(out);
    WriteFieldRowMaybeRemark(out, "  Machine", file.Machine, MachineRemark(file.Machine));
    WriteFieldRow(out, "  NumberOfSections", file.NumberOfSections);
    WriteFieldRow(out, "  TimeDateStamp", file.TimeDateStamp,
                  "Seconds elapsed since January 1, 1970, 12:00:00 AM.");
    WriteFieldRow(out, "  PointerToSymbolTable", file.PointerToSymbolTable);
    WriteFieldRow(out, "  NumberOfSymbols", file.NumberOfSymbols);
    WriteFieldRow(out, "  SizeOfOptionalHeader", file.SizeOfOptionalHeader);
    WriteCharacteristicsBlock(out, file.Characteristics);
    WriteSectionEnd(out);
}

}  // namespace tabrix
