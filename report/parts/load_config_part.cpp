// LOAD CONFIGURATION part: both sizes, every field the structure holds
// within them (named as winnt.h names them, pointer-sized as the layout
// read has them), GuardFlags' flags, and the SafeSEH handler and Control
// Flow Guard function tables as far as their caps.
#include <string>

#include "image/load_config.h"
#include "report/loader_remarks.h"
#include "report/part_printer.h"
#include "report/part_scopes.h"
#include "report/time_stamps.h"

namespace tabrix {

namespace {
// The GuardFlags bits Flags names, each with its remark. The top four bits are not flags but a
// size, so no entry here lies at or above bit 28.
constexpr NamedValue kGuardFlags[] = {
    {0x00000100, "IMAGE_GUARD_CF_INSTRUMENTED", "Control Flow Guard checks indirect calls"},
    {0x00000200, "IMAGE_GUARD_CFW_INSTRUMENTED", "Control Flow Guard checks writes"},
    {0x00000400, "IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT", "the valid call targets are listed"},
    {0x00000800, "IMAGE_GUARD_SECURITY_COOKIE_UNUSED", "the security cookie is not used"},
    {0x00001000, "IMAGE_GUARD_PROTECT_DELAYLOAD_IAT", "the delay-load IAT is protected"},
    {0x00002000, "IMAGE_GUARD_DELAYLOAD_IAT_IN_ITS_OWN_SECTION", "the delay-load IAT has a section of its own"},
    {0x00004000, "IMAGE_GUARD_CF_EXPORT_SUPPRESSION_INFO_PRESENT", "export suppression information is present"},
    {0x00008000, "IMAGE_GUARD_CF_ENABLE_EXPORT_SUPPRESSION", "export suppression is enabled"},
    {0x00010000, "IMAGE_GUARD_CF_LONGJUMP_TABLE_PRESENT", "the valid longjmp targets are listed"},
    {0x00020000, "IMAGE_GUARD_RF_INSTRUMENTED", "return flow checks are compiled in"},
    {0x00040000, "IMAGE_GUARD_RF_ENABLE", "return flow checks are enabled"},
    {0x00080000, "IMAGE_GUARD_RF_STRICT", "return flow checks are strict"},
    {0x00100000, "IMAGE_GUARD_RETPOLINE_PRESENT", "built with retpolines"},
    {0x00400000, "IMAGE_GUARD_EH_CONTINUATION_TABLE_PRESENT", "the valid exception continuations are listed"},
    {0x00800000, "IMAGE_GUARD_XFG_ENABLED", "extended flow guard is enabled"},
    {0x01000000, "IMAGE_GUARD_CASTGUARD_PRESENT", "cast guard is present"},
    {0x02000000, "IMAGE_GUARD_MEMCPY_PRESENT", "guarded memcpy is present"},
};
// GuardFlags' bits from 28 up give the count of metadata bytes behind each GuardCFFunctionTable
// RVA. For example, 0x10000500 >> 28 = 1 byte.
constexpr uint32_t kGuardCfFunctionTableSizeShift = 28;

// The legacy-size remark comes first. There is no remark when Size was not read or equals the
// directory's size. Otherwise the remark says that fields are read only within the smaller of the
// two.
std::string DirectorySizeRemark(const LoadConfig& config) {
    if (config.legacyDirectorySize) return "the value x86 loaders once required; Size tells the extent";
    if (!config.sizeRead || config.size == config.directorySize) return {};
    return "differs from Size: fields are read within the lesser";
}

void PrintRvaTable(PartPrinter& printer, const CImageFile& image, const RvaTable& table, std::string_view key,
                   std::string_view title, std::string_view entry) {
    ListScope list(printer, key, title);
    std::string label;
    // Each RVA is labelled with the entry word and its 1-based place, so the third SafeSEH entry
    // reads "Handler 3".
    for (size_t i = 0; i < table.rvas.size(); ++i) {
        // RoomForEntry cuts the listing at the printer's ceiling, independent of how far the
        // table's own walk reached.
        if (!printer.RoomForEntry()) break;
        label = std::string(entry) + " " + std::to_string(i + 1);
        printer.Hex(entry, table.rvas[i], RvaRemark(image, table.rvas[i]), label);
    }
    // The walk's end is reported whenever it fell short of Complete, even if every RVA it read was
    // printed. The reason names the table's title and the cap kMaxLoadConfigTableEntries.
    if (table.end != WalkEnd::Complete)
        printer.Truncated(WalkEndReason(table.end, std::string("the table of ") + std::string(title),
                                        kMaxLoadConfigTableEntries));
}

// Checks run in order: GuardFlags, then TimeDateStamp, then by field kind. A zero address skips
// VaRemark and prints as plain hex, like any other field.
void PrintField(PartPrinter& printer, const CImageFile& image, const FieldValue& field) {
    std::string_view name = field.field->name;
    if (name == "GuardFlags") {
        printer.Flags(name, field.value, kGuardFlags);
        uint64_t extra = field.value >> kGuardCfFunctionTableSizeShift;
        if (extra != 0)
            printer.Note("GuardFlags' top four bits: each GuardCFFunctionTable entry has " + std::to_string(extra) +
                         " byte(s) of metadata behind its RVA");
    } else if (name == "TimeDateStamp") {
        // TimeDateStamp is a 32-bit field, so only the low 32 bits of the value are taken.
        PrintTimeDateStamp(printer, name, static_cast<uint32_t>(field.value));
    } else if (field.field->kind == FieldKind::Address && field.value != 0) {
        printer.Hex(name, field.value, VaRemark(image, field.value));
    } else if (field.field->kind == FieldKind::Count) {
        printer.Number(name, field.value);
    } else {
        printer.Hex(name, field.value);
    }
}
}  // namespace

void PrintLoadConfigPart(PartPrinter& printer, CImageFile& image) {
    LoadConfig config = ReadLoadConfig(image);
    printer.Present(config.present);
    if (!config.present) {
        printer.Note(AbsentDirectoryNote(image, IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG, "load configuration"));
        return;
    }
    // directory_size prints before the fields, with DirectorySizeRemark telling how it relates to
    // Size.
    printer.Number("directory_size", config.directorySize, DirectorySizeRemark(config));
    for (const FieldValue& field : config.fields) PrintField(printer, image, field);
    if (config.directoryEnd != WalkEnd::Complete)
        printer.Truncated(WalkEndReason(config.directoryEnd, "the load configuration"));
    // known is the size of the field layout used for this image. For example, an extent of 0x140
    // against a known size of 0x138 reports 8 bytes that are not shown.
    uint32_t known = StructSize(LoadConfigFields(image));
    if (config.extent > known)
        printer.Note("The structure reaches " + std::to_string(config.extent - known) +
                     " byte(s) past the last field known here; they are not shown.");
    // Each table prints only when the reader marked it listed, so a table with no entries can
    // still print if it is marked listed.
    if (config.seHandlers.listed)
        PrintRvaTable(printer, image, config.seHandlers, "se_handlers", "SafeSEH handlers", "Handler");
    if (config.guardCfFunctions.listed)
        PrintRvaTable(printer, image, config.guardCfFunctions, "guard_cf_functions", "Control Flow Guard functions",
                      "Function");
}

}  // namespace tabrix
