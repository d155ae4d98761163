// The accounts endpoints' handlers, registered in routes.cpp.
#pragma once

#include "app/host/frame.h"

namespace cv::accounts {

Reply dashboard(Ctx& ctx);
Reply statements(Ctx& ctx);
// A page of one drill-down list of the statements' period.
Reply ledger_page(Ctx& ctx);
// A page of the entries of one trial balance account.
Reply tb_entries(Ctx& ctx);
Reply reports(Ctx& ctx);
Reply insights(Ctx& ctx);

}  // namespace cv::accounts
