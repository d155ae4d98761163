// The money a repair customer still owes: one rule for the tracking page and
// the messages sent about a job.
#include "app/documents/documents.h"
#include "app/host/host.h"

namespace cv {

double repair_balance_due(double final_cost, double est_cost, double advance) {
  const double price = final_cost == 0 ? est_cost : final_cost;
  const double due = price - advance;
  return due > 0 ? round2(due) : 0.0;
}

}  // namespace cv
