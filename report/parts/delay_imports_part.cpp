// DELAY IMPORT TABLE part: each delay-load descriptor with its eight
// fields, the module's name and its functions by name (with hint) or by
// ordinal. A descriptor of the old form (Attributes bit 0 clear) holds
// virtual addresses, its name table's entries too; it is read with
// ImageBase taken off, and says so. An address that leads nowhere says so
// in its row and its JSON object instead of showing an empty name.
#include <string>

#include "image/delay_imports.h"
#include "report/text/text_columns.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/time_stamps.h"

namespace tabrix {

namespace {
constexpr Column kFunctionColumns[] = {
    {"name", "Function Name", 66},
    {"hint", "Hint", 12},
    {"ordinal", "Ordinal", 10},
    {"nowhere", "Leads nowhere", 0},
};

// An address field's remark: in the old form, the RVA it was read as.
std::string AddressRemark(const CImageFile& image, const DelayImportDescriptor& d, uint32_t stored, uint32_t rva) {
    if (stored == 0) return {};
    if (d.rvaBased) return RvaRemark(image, rva);
    return "a virtual address: " + VaRemark(image, stored);
}

// Why a name table entry leads nowhere.
std::string EntryNowhere(const CImageFile& image, const DelayImportDescriptor& d, const DelayImportFunction& f) {
    uint32_t rva = 0;
    if (!d.rvaBased && !VaToRva(image, f.thunk, rva)) return HexNumber(f.thunk) + " " + VaRemark(image, f.thunk);
    return NowhereRemark(f.rva);
}

void PrintDescriptorFields(PartPrinter& printer, const CImageFile& image, const DelayImportDescriptor& d) {
    const IMAGE_DELAYLOAD_DESCRIPTOR& s = d.stored;
    printer.Hex("Attributes", s.Attributes,
                d.rvaBased ? "bit 0 set: the fields are RVAs"
                           : "bit 0 clear: the old form, whose fields are virtual addresses; read less ImageBase");
    printer.Hex("DllNameRVA", s.DllNameRVA, AddressRemark(image, d, s.DllNameRVA, d.dllName));
    printer.Hex("ModuleHandleRVA", s.ModuleHandleRVA, AddressRemark(image, d, s.ModuleHandleRVA, d.moduleHandle));
    printer.Hex("ImportAddressTableRVA", s.ImportAddressTableRVA,
                AddressRemark(image, d, s.ImportAddressTableRVA, d.importAddressTable));
    printer.Hex("ImportNameTableRVA", s.ImportNameTableRVA,
                AddressRemark(image, d, s.ImportNameTableRVA, d.importNameTable));
    printer.Hex("BoundImportAddressTableRVA", s.BoundImportAddressTableRVA,
                AddressRemark(image, d, s.BoundImportAddressTableRVA, d.boundImportAddressTable));
    printer.Hex("UnloadInformationTableRVA", s.UnloadInformationTableRVA,
                AddressRemark(image, d, s.UnloadInformationTableRVA, d.unloadInformationTable));
    if (s.TimeDateStamp == 0) {
        printer.Hex("TimeDateStamp", 0, "not bound");
        PrintIsoDate(printer, "TimeDateStamp", 0);
    } else {
        PrintTimeDateStamp(printer, "TimeDateStamp", s.TimeDateStamp, "the bound DLL's time stamp");
    }
    if (d.nameFound)
        printer.ImageText("name", d.name);
    else if (s.DllNameRVA != 0)
        printer.Text("name_nowhere", d.rvaBased ? NowhereRemark(d.dllName) : VaRemark(image, s.DllNameRVA));
}

void PrintFunctions(PartPrinter& printer, const CImageFile& image, const DelayImportDescriptor& d,
                    const DelayImportFunctions& functions) {
    {
        TableScope table(printer, "functions", "", kFunctionColumns);
        std::string nowhere;
        for (const DelayImportFunction& f : functions.functions) {
            if (!printer.RoomForEntry()) break;
            if (f.byOrdinal) {
                const Cell cells[] = {Cell::Absent(), Cell::Absent(), Cell::Number(f.ordinal), Cell::Absent()};
                printer.Row(cells);
            } else if (f.found) {
                const Cell cells[] = {Cell::ImageText(f.name), Cell::Number(f.hint), Cell::Absent(), Cell::Absent()};
                printer.Row(cells);
            } else {
                nowhere = EntryNowhere(image, d, f);
                const Cell cells[] = {Cell::Absent(), Cell::Absent(), Cell::Absent(), Cell::Text(nowhere)};
                printer.Row(cells);
            }
        }
    }
    if (functions.end != WalkEnd::Complete)
        printer.Truncated(WalkEndReason(functions.end, "the import name table", kMaxDelayImportFunctions));
}
}  // namespace

void PrintDelayImportsPart(PartPrinter& printer, CImageFile& image) {
    DelayImports imports = ReadDelayImports(image);
    printer.Present(imports.present);
    if (!imports.present) {
        printer.Note(AbsentDirectoryNote(image, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, "delay-load imports"));
        return;
    }
    std::string reason = WalkEndReason(imports.end, "the descriptor array", kMaxDelayImportDescriptors);
    if (imports.descriptors.empty() && !reason.empty()) printer.Truncated(reason);
    size_t budget = kMaxDelayImportFunctions;
    std::string title;
    for (size_t i = 0; i < imports.descriptors.size(); ++i) {
        if (!printer.RoomForEntry()) break;
        const DelayImportDescriptor& d = imports.descriptors[i];
        title = "Descriptor " + std::to_string(i + 1);
        ItemScope item(printer, title);
        PrintDescriptorFields(printer, image, d);
        PrintFunctions(printer, image, d, ReadDelayImportFunctions(image, d, budget));
        // The text says why the array ended below its last descriptor;
        // JSON marks the part, whose list it is.
        if (i + 1 == imports.descriptors.size() && !reason.empty()) printer.Only(View::Text).Truncated(reason);
    }
    if (!imports.descriptors.empty() && !reason.empty()) printer.Only(View::Json).Truncated(reason);
}

}  // namespace tabrix
