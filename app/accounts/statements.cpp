// The account statements: to be built.
#include "app/accounts/accounts.h"
#include "app/accounts/handlers.h"

namespace cv::accounts {
Reply statements(Ctx&) { return refuse(501, "Not built yet."); }
}  // namespace cv::accounts
