// The dashboard: to be built.
#include "app/accounts/accounts.h"
#include "app/accounts/handlers.h"

namespace cv {

json pl_range_db(Db&, const std::string&, const std::string&, const std::string& lbl) { return {{"lbl", lbl}}; }

namespace accounts {
Reply dashboard(Ctx&) { return refuse(501, "Not built yet."); }
}  // namespace accounts

}  // namespace cv
