// The fixed remark texts of the report and their look-ups.
#pragma once

namespace tabrix {
}  // namespace tabrix
