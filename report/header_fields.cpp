#include "report/header_fields.h"

namespace tabrix {

namespace {

using FileField = HeaderField<IMAGE_FILE_HEADER>;
using SectionField = HeaderField<IMAGE_SECTION_HEADER>;
using ExportField = HeaderField<IMAGE_EXPORT_DIRECTORY>;
using ImportField = HeaderField<IMAGE_IMPORT_DESCRIPTOR>;

std::string_view TimeDateStampRemark(uint32_t) { return "Seconds elapsed since January 1, 1970, 12:00:00 AM."; }

const FileField kFileHeader[] = {
    {"NumberOfSections", "NumberOfSections",
     [](const IMAGE_FILE_HEADER& h) -> uint64_t { return h.NumberOfSections; }},
    {"TimeDateStamp", "TimeDateStamp", [](const IMAGE_FILE_HEADER& h) -> uint64_t { return h.TimeDateStamp; },
     TimeDateStampRemark},
    {"PointerToSymbolTable", "PointerToSymbolTable",
     [](const IMAGE_FILE_HEADER& h) -> uint64_t { return h.PointerToSymbolTable; }},
    {"NumberOfSymbols", "NumberOfSymbols", [](const IMAGE_FILE_HEADER& h) -> uint64_t { return h.NumberOfSymbols; }},
    {"SizeOfOptionalHeader", "SizeOfOptionalHeader",
     [](const IMAGE_FILE_HEADER& h) -> uint64_t { return h.SizeOfOptionalHeader; }},
};

const SectionField kSection[] = {
    {"VirtualSize", "Virtual Size", [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.Misc; }},
    {"VirtualAddress", "Virtual Address", [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.VirtualAddress; }},
    {"SizeOfRawData", "Size Of Raw Data", [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.SizeOfRawData; }},
    {"PointerToRawData", "Pointer To RawData",
     [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.PointerToRawData; }},
    {"PointerToRelocations", "Pointer To Relocations",
     [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.PointerToRelocations; }},
    {"PointerToLinenumbers", "Pointer To Linenumbers",
     [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.PointerToLinenumbers; }},
    {"NumberOfRelocations", "Number Of Relocations",
     [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.NumberOfRelocations; }},
    {"NumberOfLinenumbers", "Number Of Linenumbers",
     [](const IMAGE_SECTION_HEADER& h) -> uint64_t { return h.NumberOfLinenumbers; }},
};

const ExportField kExport[] = {
    {"Characteristics", "Characteristics",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.Characteristics; }},
    {"TimeDateStamp", "Time Date Stamp",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.TimeDateStamp; }},
    {"MajorVersion", "Major Version",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.MajorVersion; }},
    {"MinorVersion", "Minor Version",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.MinorVersion; }},
    {"Name",
     "Name", [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.Name; }},
    {"Base",
     "Base", [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.Base; }},
    {"NumberOfFunctions", "Number Of Functions",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.NumberOfFunctions; }},
    {"NumberOfNames", "Number Of Names",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.NumberOfNames; }},
    {"AddressOfFunctions", "Address Of Functions",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.AddressOfFunctions; }},
    {"AddressOfNames", "Address Of Names",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.AddressOfNames; }},
    {"AddressOfNameOrdinals", "Address Of Name Ordinal",
     [](const IMAGE_EXPORT_DIRECTORY& h) -> uint64_t { return h.AddressOfNameOrdinals; }},
};

std::string_view OriginalFirstThunkRemark(uint32_t value) {
    return value == 0 ? "Null import Descriptor" : "RVA to original unbound Import Address Table";
}

// The second half says where a bound import's real stamp is kept.
std::string_view ImportTimeDateStampRemark(uint32_t stamp) {
    if (stamp == 0) return "Not bound";
    if (stamp == 0xFFFFFFFFu) return "Bound and read DateTime stamp in the Bound Import Table (New BIND)";
    return "Date/Time stamp of DLL bound to (Old BIND)";
}

std::string_view ForwarderChainRemark(uint32_t value) {
    return value == 0xFFFFFFFFu ? "No forward chain" : "Forward chain is there";
}

std::string_view ModuleNameRemark(uint32_t) { return "RVA to name of the module"; }
std::string_view FirstThunkRemark(uint32_t) { return "RVA to IAT(if bound this IAT has actual addresses)"; }

const ImportField kImport[] = {
    {"OriginalFirstThunk", "Original First Thunk",
     [](const IMAGE_IMPORT_DESCRIPTOR& h) -> uint64_t { return h.OriginalFirstThunk; }, OriginalFirstThunkRemark},
    {"TimeDateStamp", "Time Date Stamp", [](const IMAGE_IMPORT_DESCRIPTOR& h) -> uint64_t { return h.TimeDateStamp; },
     ImportTimeDateStampRemark},
    {"ForwarderChain", "Forwarder Chain",
     [](const IMAGE_IMPORT_DESCRIPTOR& h) -> uint64_t { return h.ForwarderChain; }, ForwarderChainRemark},
    {"Name", "Name", [](const IMAGE_IMPORT_DESCRIPTOR& h) -> uint64_t { return h.Name; }, ModuleNameRemark},
    {"FirstThunk", "First Thunk", [](const IMAGE_IMPORT_DESCRIPTOR& h) -> uint64_t { return h.FirstThunk; },
     FirstThunkRemark},
};

const DosHeaderField kDosHeader[] = {
    {"e_magic", "Magic number", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_magic; }},
    {"e_cblp", "Bytes on last page of file", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_cblp; }},
    {"e_cp", "Pages in file", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_cp; }},
    {"e_crlc", "Relocations", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_crlc; }},
    {"e_cparhdr", "Size of header in paragraphs", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_cparhdr; }},
    {"e_minalloc", "Minimum extra paragraphs needed", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_minalloc; }},
    {"e_maxalloc", "Maximum extra paragraphs needed", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_maxalloc; }},
    {"e_ss", "Initial (relative) SS value", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_ss; }},
    {"e_sp", "Initial SP value", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_sp; }},
    {"e_csum", "CheckSum", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_csum; }},
    {"e_ip", "Initial IP value", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_ip; }},
    {"e_cs", "Initial (relative) CS value", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_cs; }},
    {"e_lfarlc", "File address of relocation table", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_lfarlc; }},
    {"e_ovno", "Overlay number", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_ovno; }},
    {"e_res", "Reserved words", 4,
     [](const IMAGE_DOS_HEADER& h, int i) -> uint32_t { return h.e_res[i]; }},
    {"e_oemid", "OEM identifier", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_oemid; }},
    {"e_oeminfo", "OEM information", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return h.e_oeminfo; }},
    {"e_res2", "Reserved words", 10,
     [](const IMAGE_DOS_HEADER& h, int i) -> uint32_t { return h.e_res2[i]; }},
    // All 32 bits, as an unsigned number.
    {"e_lfanew", "File address of new exe header", 1,
     [](const IMAGE_DOS_HEADER& h, int) -> uint32_t { return static_cast<uint32_t>(h.e_lfanew); }},
};

}  // namespace

const std::span<const HeaderField<IMAGE_FILE_HEADER>> kFileHeaderFields(kFileHeader);
const std::span<const HeaderField<IMAGE_SECTION_HEADER>> kSectionHeaderFields(kSection);
const std::span<const HeaderField<IMAGE_EXPORT_DIRECTORY>> kExportDirectoryFields(kExport);
const std::span<const HeaderField<IMAGE_IMPORT_DESCRIPTOR>> kImportDescriptorFields(kImport);
const std::span<const DosHeaderField> kDosHeaderFields(kDosHeader);

std::string_view MagicRemark(uint32_t magic) {
    switch (magic) {
        case 0x107:
            return "This file is a ROM image";
        case 0x10B:
            return "This file is a 32 bit executable image";
        case 0x20B:
            return "This file is a 64 bit executable image";
        default:
            return {};
    }
}

}  // namespace tabrix
