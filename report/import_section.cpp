// IMPORT TABLE section: one block per import descriptor with its five
// fields, the module's name and one row per thunk.
#include <string>
#include <string_view>

#include "report/remark_rows.h"
#include "report/sections.h"

namespace tabrix {

namespace {
constexpr std::string_view kThunkHeading =
    "  Address of the Function                Importing Function Name"
    "                                          Ordinal(If Present)";
static_assert(kThunkHeading.size() == 125);
constexpr std::string_view kModuleNameLabel = "  Name of importing Module = ";

// The second half says where a bound import's real stamp is kept.
constexpr std::string_view kBoundStampRemark = "Bound and read DateTime stamp in the Bound Import Table (New BIND)";

void WriteBlockHead(ReportWriter& out, bool first) {
    // Only the first block opens with the field heading itself; later ones
    // open with a dash rule that stands three empty lines below the last.
    if (!first) {
        out.Write(DashRule());
        out.LineBreaks(1);
    }
    WriteFieldHeadingBlock(out);
    out.LineBreaks(1);
}

void WriteDescriptorRow(ReportWriter& out, std::string_view label, uint32_t value, std::string_view remark,
                        int lineBreaks) {
    out.Write(FormatFieldRow(label, HexNumber(value), remark));
    out.LineBreaks(lineBreaks);
}

std::string_view TimeDateStampRemark(uint32_t stamp) {
    if (stamp == 0) return "Not bound";
    if (stamp == 0xFFFFFFFFu) return kBoundStampRemark;
    return "Date/Time stamp of DLL bound to (Old BIND)";
}

void WriteDescriptorRows(ReportWriter& out, const IMAGE_IMPORT_DESCRIPTOR& descriptor) {
    WriteDescriptorRow(out, "  Original First Thunk", descriptor.OriginalFirstThunk,
                       descriptor.OriginalFirstThunk == 0 ? "Null import Descriptor"
                                                          : "RVA to original unbound Import Address Table",
                       1);
    WriteDescriptorRow(out, "  Time Date Stamp", descriptor.TimeDateStamp,
                       TimeDateStampRemark(descriptor.TimeDateStamp), 1);
    WriteDescriptorRow(out, "  Forwarder Chain", descriptor.ForwarderChain,
                       descriptor.ForwarderChain == 0xFFFFFFFFu ? "No forward chain" : "Forward chain is there", 1);
    WriteDescriptorRow(out, "  Name", descriptor.Name, "RVA to name of the module", 1);
    WriteDescriptorRow(out, "  First Thunk", descriptor.FirstThunk,
                       "RVA to IAT(if bound this IAT has actual addresses)", 3);
}

void WriteThunkRows(ReportWriter& out, CImageFile& image) {
    int count = image.CountThunks();
    // The cursor is an RVA and wraps modulo 2^32 on purpose.
    uint32_t slot = image.ThunkArrayRva();
    char name[kStringBufferSize];
    for (int j = 0; j < count && !out.Stopped(); ++j) {
        image.ReadThunk(j);
        uint32_t thunk = image.m_thunk;
        std::string address = "  " + HexNumber(slot);
        slot += 4;
        if (thunk & IMAGE_ORDINAL_FLAG32) {
            WriteImportRow(out, address, " ", HexNumber(thunk & 0xFFFFu));
        } else {
            // The name stands behind the entry's 2-byte hint.
            image.ReadStringAtRva(thunk + 2, name);
            WriteImportRow(out, address, out.ImageText(name), " ");
        }
        out.LineBreaks(1);
    }
}
}  // namespace

void WriteImportTableSection(ReportWriter& out, CImageFile& image) {
    WriteBanner(out, "IMPORT TABLE");
    int count = image.CountImportDescriptors();
    for (int i = 0; i < count; ++i) {
        // The ceiling ends a listing a damaged directory would make endless.
        if (out.Stopped()) return;
        // A directory that ends before a counted descriptor ends the
        // section there, without its section end.
        if (!image.ReadImportDescriptor(i)) return;
        WriteBlockHead(out, i == 0);
        WriteDescriptorRows(out, image.m_importDescriptor);

        char moduleName[kStringBufferSize];
        image.ReadStringAtRva(image.m_importDescriptor.Name, moduleName);
        out.Write(kModuleNameLabel);
        out.Write(out.ImageText(moduleName));
        out.LineBreaks(2);

        out.Write(kThunkHeading);
        out.LineBreaks(1);
        out.Write(DashRule());
        out.LineBreaks(2);
        if (out.Stopped()) return;
        WriteThunkRows(out, image);

        out.Write(DashRule());
        out.LineBreaks(4);
    }
    WriteSectionEnd(out);
}

}  // namespace tabrix
