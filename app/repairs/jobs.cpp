// Repair jobs: taking a phone in (with its job number and any advance),
// moving it through the statuses to delivery with its final price, the
// board's list and deleting a job with its photos.
#include <map>

#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/repairs/handlers.h"
#include "app/repairs/repairs.h"
#include "app/store/store.h"

namespace cv {

const std::vector<std::string> REPAIR_FLOW = {"Received", "Diagnosing", "Repairing", "Ready", "Delivered"};

}  // namespace cv

namespace cv::repairs {

namespace {

// The job's texts with their length limits, in the order refusals name them.
struct JobText {
  const char* key;
  size_t max;
  const char* name;
};
const JobText JOB_TEXTS[] = {
    {"customer_name", TEXT_NAME, "The customer name"}, {"customer_phone", TEXT_SHORT, "The phone number"},
    {"brand", TEXT_NAME, "The brand"},                 {"model", TEXT_NAME, "The model"},
    {"imei", TEXT_SHORT, "The IMEI"},                  {"issue", TEXT_NOTE, "The problem"},
    {"notes", TEXT_NOTE, "The notes"},                 {"technician", TEXT_NAME, "The technician"},
};

// The money of a job, each in the home currency.
struct JobCost {
  const char* key;
  const char* name;
  double value = 0;
};

const char* const NOT_NUMBERS = "Costs must be numbers.";
const char* const NEGATIVE = "Costs cannot be negative.";
const char* const DELIVERED = "Delivered";

using Texts = std::map<std::string, std::string>;

// Reads each cost that the body gives; one that is absent, null or blank
// takes fallback(key). Every cost must be a number before any is checked
// for its sign, so a request with one of each hears about the non-number.
template <class Fallback>
std::optional<Reply> read_costs(const json& body, std::vector<JobCost>& costs, Fallback fallback) {
  for (const auto& c : costs)
    if (given(body, c.key) && !number_of(body[c.key])) return refuse(400, NOT_NUMBERS);
  for (auto& c : costs) {
    double v = 0;
    if (auto r = read_number(body, c.key, money_rule(c.name, NOT_NUMBERS, NEGATIVE), fallback(c.key), v)) return r;
    c.value = round2(v);
  }
  return std::nullopt;
}

std::optional<Reply> check_lengths(const Texts& texts) {
  for (const auto& t : JOB_TEXTS)
    if (auto r = too_long(texts.at(t.key), t.max, t.name)) return r;
  return std::nullopt;
}

bool accepted_status(const std::string& status) {
  if (status == REPAIR_CANCELLED) return true;
  for (const auto& s : REPAIR_FLOW)
    if (s == status) return true;
  return false;
}

// The counter's number: 1001 when it is missing or does not read as a
// whole number a job could carry.
int64_t counter_number(Db& db) {
  const auto n = whole_of(json(trim(setting(db, "repair_next", "1001"))));
  return n && *n >= 1 && *n <= static_cast<int64_t>(MONEY_MAX) ? *n : 1001;
}

json user_id_of(const Ctx& ctx) {
  return ctx.user.is_object() ? ctx.user.value("id", json(nullptr)) : json(nullptr);
}

}  // namespace

// Beside the status filter, optional q (a text in the job number, the
// customer's name or phone, the IMEI, brand or model) and paging: with
// limit (1 to 1000) and offset the answer is {rows, count, offset, limit,
// statuses}, statuses being the count of the matching jobs by status.
Reply list_jobs(Ctx& ctx) {
  Db& db = ctx.db();
  std::string where = " WHERE 1";
  Params params;
  const std::string status = ctx.query("status");
  if (!status.empty()) {
    where += " AND status = ?";
    params.push_back(status);
  }
  const std::string q = trim(ctx.query("q"));
  if (auto r = too_long(q, TEXT_NAME, "The search")) return *r;
  if (!q.empty()) {
    where += " AND (job_no LIKE ?1x OR customer_name LIKE ?1x OR customer_phone LIKE ?1x OR imei LIKE ?1x OR "
             "brand LIKE ?1x OR model LIKE ?1x OR brand || ' ' || model LIKE ?1x)";
    const std::string mark = "?" + std::to_string(params.size() + 1);
    for (size_t at; (at = where.find("?1x")) != std::string::npos;) where.replace(at, 3, mark);
    params.push_back("%" + q + "%");
  }
  const Paging page = read_paging(ctx);
  if (page.refusal) return *page.refusal;
  const bool paged = page.limit.has_value();
  const int64_t limit = page.limit.value_or(0), offset = page.offset.value_or(0);
  Params page_params = params;
  std::string order = " ORDER BY id DESC";
  if (paged) {
    order += " LIMIT ? OFFSET ?";
    page_params.push_back(limit);
    page_params.push_back(offset);
  }
  json out = json::array();
  for (auto& job : db.all("SELECT * FROM repairs" + where + order, page_params)) out.push_back(std::move(job));
  // The photos of the listed jobs in one read, not one read a job.
  std::map<int64_t, json> photos;
  if (!out.empty()) {
    std::string ids;
    Params id_params;
    for (const auto& job : out) {
      ids += ids.empty() ? "?" : ", ?";
      id_params.push_back(job["id"]);
    }
    if (id_params.size() > 900) {
      ids = "SELECT id FROM repairs" + where;
      id_params = params;
    }
    for (auto& p : db.all("SELECT * FROM repair_photos WHERE repair_id IN (" + ids + ") ORDER BY id", id_params)) {
      json& list = photos[int_of(p, "repair_id")];
      if (list.is_null()) list = json::array();
      list.push_back(std::move(p));
    }
  }
  for (auto& job : out) {
    auto found = photos.find(int_of(job, "id"));
    job["photos"] = found == photos.end() ? json::array() : std::move(found->second);
  }
  if (!paged) return ok(std::move(out));
  json statuses = json::object();
  for (const auto& r : db.all("SELECT status, count(*) AS n FROM repairs" + where + " GROUP BY status", params))
    statuses[str_of(r, "status")] = int_of(r, "n");
  int64_t count = 0;
  for (const auto& [k, v] : statuses.items()) count += v.get<int64_t>();
  json answer = cv::paged(std::move(out), count, page);
  answer["statuses"] = std::move(statuses);
  return ok(std::move(answer));
}

Reply add_job(Ctx& ctx) {
  const json& body = ctx.object_body();
  Texts texts;
  for (const auto& t : JOB_TEXTS) texts[t.key] = trim(field_text(body, t.key));
  if (texts["customer_name"].empty()) return refuse(400, "Customer name is required.");
  if (texts["issue"].empty()) return refuse(400, "Describe the problem.");
  std::vector<JobCost> costs = {{"est_cost", "The estimate"}, {"advance", "The advance"}};
  if (auto r = read_costs(body, costs, [](const char*) { return 0.0; })) return *r;
  if (auto r = check_lengths(texts)) return *r;
  std::string date_in = trim(field_text(body, "date_in"));
  if (auto r = too_long(date_in, TEXT_SHORT, "The date")) return *r;
  if (date_in.empty()) date_in = today();

  Db& db = ctx.db();
  int64_t n = counter_number(db);
  while (db.one("SELECT 1 FROM repairs WHERE job_no=?", {"RP-" + std::to_string(n)})) ++n;
  const std::string job_no = "RP-" + std::to_string(n);
  db.run("INSERT INTO repairs(job_no, date_in, customer_name, customer_phone, brand, model, imei, issue, notes, "
         "technician, status, est_cost, advance, final_cost, date_out, user_id, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '', ?, ?)",
         {job_no, date_in, texts["customer_name"], texts["customer_phone"], texts["brand"], texts["model"],
          texts["imei"], texts["issue"], texts["notes"], texts["technician"], REPAIR_FLOW.front(), costs[0].value,
          costs[1].value, user_id_of(ctx), now_moment()});
  const int64_t id = db.last_insert_id();
  audit_log(db, "repair.add", job_no + " " + texts["brand"] + " " + texts["model"]);
  // Written whether or not the row exists yet, so the counter always moves.
  db.run("INSERT OR REPLACE INTO settings(key, value) VALUES('repair_next', ?)", {std::to_string(n + 1)});
  db.commit();
  return ok({{"id", id}, {"job_no", job_no}});
}

Reply update_job(Ctx& ctx) {
  const json& body = ctx.object_body();
  Db& db = ctx.db();
  // Read inside the request's write transaction: a change made at the same
  // moment lands wholly before or wholly after this one.
  auto job = db.one("SELECT * FROM repairs WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!job) return refuse(404, TICKET_NOT_FOUND);
  std::string status = field_text(body, "status");
  if (status.empty()) status = str_of(*job, "status");
  if (!accepted_status(status)) return refuse(400, "Bad status.");
  std::vector<JobCost> costs = {{"final_cost", "The final cost"}, {"advance", "The advance"},
                                {"est_cost", "The estimate"}};
  // A cost key that is sent but empty means 0; one not sent keeps its value.
  if (auto r = read_costs(body, costs, [&](const char* key) { return present(body, key) ? 0.0 : num_of(*job, key); }))
    return *r;
  Texts texts;
  for (const auto& t : JOB_TEXTS)
    texts[t.key] = trim(given(body, t.key) ? field_text(body, t.key) : str_of(*job, t.key));
  if (auto r = check_lengths(texts)) return *r;
  // The day of delivery is stamped once and never moved or cleared.
  std::string date_out = str_of(*job, "date_out");
  if (status == DELIVERED && date_out.empty()) date_out = today();

  db.run("UPDATE repairs SET customer_name=?, customer_phone=?, brand=?, model=?, imei=?, issue=?, notes=?, "
         "technician=?, status=?, final_cost=?, advance=?, est_cost=?, date_out=? WHERE id=?",
         {texts["customer_name"], texts["customer_phone"], texts["brand"], texts["model"], texts["imei"],
          texts["issue"], texts["notes"], texts["technician"], status, costs[0].value, costs[1].value,
          costs[2].value, date_out, (*job)["id"]});
  audit_log(db, "repair.edit", str_of(*job, "job_no") + " -> " + status);
  db.commit();
  return ok({{"ok", true}, {"status", status}});
}

Reply delete_job(Ctx& ctx) {
  Db& db = ctx.db();
  const std::string id = ctx.path_value("id");
  const json key = path_id(id).value_or(-1);
  std::vector<std::string> files;
  for (const auto& p : db.all("SELECT filename FROM repair_photos WHERE repair_id=?", {key}))
    files.push_back(str_of(p, "filename"));
  db.run("DELETE FROM repair_photos WHERE repair_id=?", {key});
  db.run("DELETE FROM repairs WHERE id=?", {key});
  audit_log(db, "repair.delete", "ticket#" + id);
  db.commit();
  // The files go once their rows are gone for good: a failed commit leaves
  // rows and files together.
  remove_photo_files(files);
  return ok({{"ok", true}});
}

}  // namespace cv::repairs
