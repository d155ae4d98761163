// The access endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::access {

Reply login_users(Ctx& ctx);
Reply login(Ctx& ctx);
Reply logout(Ctx& ctx);
Reply me(Ctx& ctx);
Reply rename_me(Ctx& ctx);
Reply change_my_password(Ctx& ctx);
Reply check_owner_pin(Ctx& ctx);
Reply list_users(Ctx& ctx);
Reply add_user(Ctx& ctx);
Reply edit_user(Ctx& ctx);
Reply delete_user(Ctx& ctx);

}  // namespace cv::access
