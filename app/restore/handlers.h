// The restore endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::restore {

Reply vault_status(Ctx& ctx);
Reply vault_setup(Ctx& ctx);
Reply vault_verify(Ctx& ctx);
Reply vault_export(Ctx& ctx);
Reply vault_import(Ctx& ctx);

}  // namespace cv::restore
