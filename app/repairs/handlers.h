// The repair endpoints' handlers, registered in routes.cpp, and what the
// job and photo handlers share.
#pragma once

#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv::repairs {

inline constexpr const char* TICKET_NOT_FOUND = "Ticket not found.";

Reply list_jobs(Ctx& ctx);
Reply add_job(Ctx& ctx);
Reply update_job(Ctx& ctx);
Reply delete_job(Ctx& ctx);

Reply add_photo(Ctx& ctx);
Reply get_photo(Ctx& ctx);

// Removes the named files from the photos folder, skipping any name that is
// not a plain file name; a file that cannot be removed is left.
void remove_photo_files(const std::vector<std::string>& names);

}  // namespace cv::repairs
