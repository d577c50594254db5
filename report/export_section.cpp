// EXPORT TABLE section: the export directory's eleven fields, the module's
// name, then one row per function with the i-th entries of the function,
// name and ordinal arrays side by side.
#include <string_view>

#include "report/sections.h"

namespace tabrix {

namespace {
// Each label is 42 characters, the colon last; the number follows it
// directly.
constexpr std::string_view kCharacteristicsLabel = "  Characteristics                        :";
constexpr std::string_view kTimeDateStampLabel = "  Time Date Stamp                        :";
constexpr std::string_view kMajorVersionLabel = "  Major Version                          :";
constexpr std::string_view kMinorVersionLabel = "  Minor Version                          :";
constexpr std::string_view kNameLabel = "  Name                                   :";
constexpr std::string_view kBaseLabel = "  Base                                   :";
constexpr std::string_view kNumberOfFunctionsLabel = "  Number Of Functions                    :";
constexpr std::string_view kNumberOfNamesLabel = "  Number Of Names                        :";
constexpr std::string_view kAddressOfFunctionsLabel = "  Address Of Functions                   :";
constexpr std::string_view kAddressOfNamesLabel = "  Address Of Names                       :";
constexpr std::string_view kAddressOfNameOrdinalsLabel = "  Address Of Name Ordinal                :";
static_assert(kCharacteristicsLabel.size() == 42 && kAddressOfNameOrdinalsLabel.size() == 42);

constexpr std::string_view kModuleNameLabel = "  Internal Name of the Module = ";
constexpr std::string_view kRvaHeading = "  Relative Virtual Address";
constexpr std::string_view kFunctionNameHeading = "Function Name";
constexpr std::string_view kOrdinalHeading = "Ordinal";

void WriteDirectoryRow(ReportWriter& out, std::string_view label, uint32_t value, int lineBreaks) {
    out.Write(label);
    out.Write(HexNumber(value));
    out.LineBreaks(lineBreaks);
}

void WriteDirectoryRows(ReportWriter& out, const IMAGE_EXPORT_DIRECTORY& directory) {
    WriteDirectoryRow(out, kCharacteristicsLabel, directory.Characteristics, 2);
    WriteDirectoryRow(out, kTimeDateStampLabel, directory.TimeDateStamp, 2);
    WriteDirectoryRow(out, kMajorVersionLabel, directory.MajorVersion, 2);
    WriteDirectoryRow(out, kMinorVersionLabel, directory.MinorVersion, 2);
    WriteDirectoryRow(out, kNameLabel, directory.Name, 2);
    WriteDirectoryRow(out, kBaseLabel, directory.Base, 2);
    WriteDirectoryRow(out, kNumberOfFunctionsLabel, directory.NumberOfFunctions, 2);
    WriteDirectoryRow(out, kNumberOfNamesLabel, directory.NumberOfNames, 2);
    WriteDirectoryRow(out, kAddressOfFunctionsLabel, directory.AddressOfFunctions, 2);
    WriteDirectoryRow(out, kAddressOfNamesLabel, directory.AddressOfNames, 2);
    WriteDirectoryRow(out, kAddressOfNameOrdinalsLabel, directory.AddressOfNameOrdinals, 3);
}
}  // namespace

void WriteExportTableSection(ReportWriter& out, const CImageFile& image) {
    WriteBanner(out, "EXPORT TABLE");
    // No test for an export directory: without one the record holds the
    // file's first 40 bytes, and those are listed as they read.
    const IMAGE_EXPORT_DIRECTORY& directory = image.m_exportDirectory;
    WriteDirectoryRows(out, directory);

    char text[kStringBufferSize];
    image.ReadStringAtRva(directory.Name, text);
    out.Write(kModuleNameLabel);
    out.Write(out.ImageText(text));
    out.LineBreaks(2);

    // The heading's words stand where the rows' columns start; its row
    // ends in the line break that the dash rule follows.
    out.Write(FormatExportRow(kRvaHeading, kFunctionNameHeading, kOrdinalHeading));
    out.Write(DashRule());
    out.LineBreaks(2);

    // Row i puts the i-th entries of the three arrays side by side. The
    // cursors are RVAs and wrap modulo 2^32 on purpose. NumberOfFunctions
    // alone counts the rows; the ceiling ends a listing a damaged count
    // would make endless.
    uint32_t functionCursor = directory.AddressOfFunctions;
    uint32_t nameCursor = directory.AddressOfNames;
    uint32_t ordinalCursor = directory.AddressOfNameOrdinals;
    for (uint32_t i = 0; i < directory.NumberOfFunctions && !out.Stopped(); ++i) {
        uint32_t functionRva = image.ReadDwordAtRva(functionCursor);
        uint32_t nameRva = image.ReadDwordAtRva(nameCursor);
        image.ReadStringAtRva(nameRva, text);
        // A 32-bit read at a 2-byte slot: only its low half is the ordinal,
        // printed as stored, without Base.
        uint32_t ordinal = image.ReadDwordAtRva(ordinalCursor) & 0xFFFFu;
        WriteExportRow(out, HexNumber(functionRva), out.ImageText(text), HexNumber(ordinal));
        out.LineBreaks(1);
        functionCursor += 4;
        nameCursor += 4;
        ordinalCursor += 2;
    }
    WriteSectionEnd(out);
}

}  // namespace tabrix
