// What the documents' own HTML pages share (internal to documents).
#pragma once

#include <string>

#include "app/host/frame.h"

namespace cv {

// A finished HTML page as an answer, with a content policy that lets it load
// nothing from elsewhere and run no script but one carrying script_nonce
// (none when empty).
Reply html_reply(const std::string& page, int status = 200, const std::string& script_nonce = "");

}  // namespace cv
