// The reports and insights: to be built.
#include "app/accounts/accounts.h"
#include "app/accounts/handlers.h"

namespace cv::accounts {

Reply reports(Ctx&) { return refuse(501, "Not built yet."); }
Reply insights(Ctx&) { return refuse(501, "Not built yet."); }

}  // namespace cv::accounts
