// The live trial balance: to be built.
#include "app/accounts/accounts.h"

namespace cv {

json acc_tb(Db&) { return json::object(); }

}  // namespace cv
