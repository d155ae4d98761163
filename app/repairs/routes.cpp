// The repair routes: jobs for the owner, their photos for anyone signed in.
#include "app/repairs/handlers.h"
#include "app/repairs/repairs.h"

namespace cv {

std::vector<Route> repairs_routes() {
  using namespace repairs;
  return {
      {"GET", "/api/repairs", Access::Owner, list_jobs},
      {"POST", "/api/repairs", Access::Owner, add_job},
      {"PUT", "/api/repairs/<int:id>", Access::Owner, update_job},
      {"DELETE", "/api/repairs/<int:id>", Access::Owner, delete_job},
      {"POST", "/api/repairs/<int:id>/photos", Access::Owner, add_photo},
      {"GET", "/api/repair-photos/<*fname>", Access::Login, get_photo},
  };
}

}  // namespace cv
