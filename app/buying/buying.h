// Buying stock in: purchase bills (stock bought on one supplier invoice,
// in stock the moment the bill is saved) and shipments (ordered, then
// received into stock when they arrive).
#pragma once

#include <vector>

#include "app/host/frame.h"

namespace cv {

std::vector<Route> buying_routes();

}  // namespace cv
