// The printer that takes nothing, for the view a printer does not show.
#include "report/part_printer.h"

namespace tabrix {

namespace {

class IgnoringPartPrinter final : public PartPrinter {
public:
    PartPrinter& Only(View) override { return *this; }
    bool Stopped() const override { return true; }
    bool RoomForEntry() override { return false; }

    void BeginPart(std::string_view, std::string_view) override {}
    void BeginListPart(std::string_view, std::string_view) override {}
    void EndPart() override {}
    void BeginGroup(std::string_view, std::string_view) override {}
    void EndGroup() override {}
    void BeginList(std::string_view, std::string_view) override {}
    void EndList() override {}
    void BeginItem(std::string_view) override {}
    void EndItem() override {}

    void Hex(std::string_view, uint64_t, std::string_view) override {}
    void HexLabelled(std::string_view, std::string_view, uint64_t, std::string_view) override {}
    void Number(std::string_view, uint64_t, std::string_view) override {}
    void Real(std::string_view, double, int) override {}
    void Bool(std::string_view, bool) override {}
    void Text(std::string_view, std::string_view) override {}
    void ImageText(std::string_view, std::string_view) override {}
    void ConvertedText(std::string_view, std::string_view, std::string_view) override {}
    void KeyedText(std::string_view, std::string_view, std::string_view, std::string_view) override {}
    void Bytes(std::string_view, std::span<const uint8_t>) override {}
    void Flags(std::string_view, uint64_t, std::span<const NamedValue>) override {}
    void Enum(std::string_view, uint64_t, std::span<const NamedValue>) override {}
    void Note(std::string_view) override {}
    void Truncated(std::string_view) override {}
    void BeginTable(std::string_view, std::string_view, std::span<const Column>) override {}
    void Row(std::span<const Cell>) override {}
    void EndTable() override {}
    void TableHeading(std::span<const Column>, bool) override {}
    void Cells(std::span<const Column>, std::span<const Cell>, bool) override {}
    void TextBlock(std::string_view, std::string_view) override {}

    void HexAddress(std::string_view, std::string_view, uint64_t, uint64_t) override {}
    void HexWords(std::string_view, std::string_view, std::span<const uint16_t>) override {}
    void RemarkFlags(std::string_view, std::string_view, uint32_t, RemarkTable) override {}
    void RemarkEnum(std::string_view, std::string_view, uint32_t, RemarkTable) override {}
    void ImageTextLabelled(std::string_view, std::string_view, std::string_view) override {}
    void FileSize(std::string_view, std::string_view, std::optional<uint32_t>) override {}
    void EndPartShortOfCount() override {}

    bool Present(bool) override { return false; }
    void GatherRemarks() override {}
    void Remarks() override {}
    void KeepShape() override {}
};

}  // namespace

PartPrinter& IgnoringPrinter() {
    // It keeps no state, so one serves every printer.
    static IgnoringPartPrinter printer;
    return printer;
}

}  // namespace tabrix
