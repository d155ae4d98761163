// The store endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::store {

Reply get_settings(Ctx& ctx);
Reply put_settings(Ctx& ctx);
Reply put_appearance(Ctx& ctx);
Reply get_app_icon(Ctx& ctx);
Reply post_app_icon(Ctx& ctx);

}  // namespace cv::store
