// The account statements: to be built.
#include "app/accounts/accounts.h"
#include "app/accounts/handlers.h"

namespace cv {

json acc_metrics(Db&, const std::string&, const std::string&) { return json::object(); }

namespace accounts {
Reply statements(Ctx&) { return refuse(501, "Not built yet."); }
}  // namespace accounts

}  // namespace cv
