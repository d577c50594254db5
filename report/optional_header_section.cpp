// OPTIONAL HEADER section with the data-directory table.
#include "image/remark_tables.h"
#include "report/remark_rows.h"
#include "report/sections.h"

namespace tabrix {

namespace {

std::string_view MagicRemark(uint16_t magic) {
    switch (magic) {
        case 0x107: return "This file is a ROM image";
        case 0x10B: return "This file is a 32 bit executable image";
        case 0x20B: return "This file is a 64 bit executable image";
        default: return {};
    }
}

// One or two rows; an unknown Subsystem writes nothing, not even its
// empty line. Unlike WriteFlagRemarkRows: a single entry, looked up by
// value rather than by flag bits.
void WriteSubsystemRows(ReportWriter& out, uint16_t subsystem) {
    const RemarkEntry* entry = FindSubsystemRemark(subsystem);
    if (!entry) return;
    std::string valueText = HexNumber(subsystem);
    std::string_view label = "  Subsystem";
    std::string_view value = valueText;
    for (std::string_view line : RemarkLinesOf(SubsystemRemarks, *entry)) {
        out.Write(FormatFieldRow(label, value, line));
        label = value = " ";
    }
    out.LineBreaks(1);
}

void WriteDataDirectoryTable(ReportWriter& out, const IMAGE_OPTIONAL_HEADER32& optional) {
    out.Write("                                       IMAGE DATA DIRECTORY");
    out.LineBreaks(1);
    out.Write("                                       --------------------");
    out.LineBreaks(2);
    out.Write("  Name                                   Virtual Address                   Size");
    out.LineBreaks(1);
    out.Write(DashRule());
    out.LineBreaks(2);
    // All sixteen, whatever NumberOfRvaAndSizes says.
    for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES && !out.Stopped(); ++i) {
        const IMAGE_DATA_DIRECTORY& directory = optional.DataDirectory[i];
        out.Write(FormatFieldRow(DataDirectoryName(i), HexNumber(directory.VirtualAddress),
                                 HexNumber(directory.Size)));
        out.LineBreaks(1);
    }
}

}  // namespace

void WriteOptionalHeaderSection(ReportWriter& out, const CImageFile& image) {
    // Read in the PE32 layout whatever Magic says; only the Magic remark
    // tells another kind of header apart.
    const IMAGE_OPTIONAL_HEADER32& optional = image.m_optionalHeader;

    WriteBanner(out, "OPTIONAL HEADER");
    WriteFieldHeadingBlock(out);
    WriteFieldRowMaybeRemark(out, "  Magic", optional.Magic, MagicRemark(optional.Magic));

    WriteFieldRow(out, "  Major Linker Version", optional.MajorLinkerVersion);
    WriteFieldRow(out, "  Minor Linker Version", optional.MinorLinkerVersion);
    WriteFieldRow(out, "  Size Of Code", optional.SizeOfCode);
    WriteFieldRow(out, "  Size Of Initialized Data", optional.SizeOfInitializedData);
    WriteFieldRow(out, "  Size Of Uninitialized Data", optional.SizeOfUninitializedData);
    // The entry point's address at the preferred base; the sum wraps
    // modulo 2^32 on purpose, like every RVA sum in the record.
    uint32_t entryPoint = optional.AddressOfEntryPoint + optional.ImageBase;
    WriteFieldRow(out, "  Address Of Entry Point", entryPoint);
    WriteFieldRow(out, "  Base Of Code", optional.BaseOfCode);
    WriteFieldRow(out, "  Base Of Data", optional.BaseOfData);
    WriteFieldRow(out, "  Image Base", optional.ImageBase);
    WriteFieldRow(out, "  Section Alignment", optional.SectionAlignment);
    WriteFieldRow(out, "  File Alignment", optional.FileAlignment);
    WriteFieldRow(out, "  Major Operating System Version", optional.MajorOperatingSystemVersion);
    WriteFieldRow(out, "  Minor Operating System Version", optional.MinorOperatingSystemVersion);
    WriteFieldRow(out, "  Major Image Version", optional.MajorImageVersion);
    WriteFieldRow(out, "  Minor Image Version", optional.MinorImageVersion);
    WriteFieldRow(out, "  Major Subsystem Version", optional.MajorSubsystemVersion);
    WriteFieldRow(out, "  Minor Subsystem Version", optional.MinorSubsystemVersion);
    WriteFieldRow(out, "  Win32 Version Value", optional.Win32VersionValue);
    WriteFieldRow(out, "  Size Of Image", optional.SizeOfImage);
    WriteFieldRow(out, "  SizeOfHeaders", optional.SizeOfHeaders);
    WriteFieldRow(out, "  CheckSum", optional.CheckSum);

    WriteSubsystemRows(out, optional.Subsystem);
    WriteFlagRemarkRows(out, "  DllCharacteristics", optional.DllCharacteristics, DllCharacteristicsRemarks,
                        LabelReach::FirstEntry);

    WriteFieldRow(out, "  SizeOfStackReserve", optional.SizeOfStackReserve);
    WriteFieldRow(out, "  SizeOfStackCommit", optional.SizeOfStackCommit);
    WriteFieldRow(out, "  SizeOfHeapReserve", optional.SizeOfHeapReserve);
    WriteFieldRow(out, "  SizeOfHeapCommit", optional.SizeOfHeapCommit);
    WriteFieldRow(out, "  LoaderFlags", optional.LoaderFlags);
    out.Write(FormatFieldRow("  NumberOfRvaAndSizes", HexNumber(optional.NumberOfRvaAndSizes)));
    out.LineBreaks(3);

    WriteDataDirectoryTable(out, optional);
    WriteSectionEnd(out);
}

}  // namespace tabrix
