// The printer that takes nothing, for the view a printer does not show:
// every hook keeps its default, which shows nothing.
#include "report/part_printer.h"

namespace tabrix {

namespace {

class IgnoringPartPrinter final : public PartPrinter {
public:
    PartPrinter& Only(View) override { return *this; }
    bool Stopped() const override { return true; }
    bool RoomForEntry() override { return false; }
};

}  // namespace

PartPrinter& IgnoringPrinter() {
    // It keeps no state, so one serves every printer.
    static IgnoringPartPrinter printer;
    return printer;
}

}  // namespace tabrix
