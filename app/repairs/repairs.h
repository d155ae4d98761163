// Customer repair jobs: the phones customers leave with the shop to be
// mended, each a ticket with its job number, status, advance and final
// price, and the before and after photos kept in the photos folder.
#pragma once

#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// The statuses a job moves through, in the order customers see them;
// "Cancelled" is accepted besides. Any accepted status may follow any other.
extern const std::vector<std::string> REPAIR_FLOW;
inline constexpr const char* REPAIR_CANCELLED = "Cancelled";

std::vector<Route> repairs_routes();

}  // namespace cv
