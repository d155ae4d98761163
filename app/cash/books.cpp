// The two books of the owner's cash handling: expenses (what the shop spends,
// which lowers its profit) and the drawer book (cash taken out of the till or
// put into it, with a photo of the deposit slip when there is one).
#include <httplib.h>  // the uploaded file of a multipart request

#include <cctype>
#include <filesystem>

#include "app/cash/cash.h"
#include "app/cash/handlers.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/host/photo_files.h"
#include "app/host/secrets.h"
#include "app/store/store.h"

namespace cv {

const std::vector<DrawerType> DRAWER_DTYPES = {
    {"deposit", "out", "Bank deposit"},
    {"paidout", "out", "Paid out"},
    {"paidin", "in", "Paid in"},
};

int64_t add_drawer_row(Db& db, const std::string& date, const std::string& kind, const std::string& dtype,
                       double amount, const std::string& reason, const std::string& ref) {
  db.run("INSERT INTO drawer(date, kind, amount, method, reason, ref, user_id, created_at, dtype, slip) "
         "VALUES(?, ?, ?, 'Cash', ?, ?, ?, ?, ?, '')",
         {date, kind, round2(amount), reason, ref, request_user_id(), now_moment(), dtype});
  return db.last_insert_id();
}

// An amount above zero: the refusal to answer, or nothing with out set. An
// empty amount counts as 0.
std::optional<Reply> read_cash_amount(const json& body, double& out) {
  const std::string more = "Amount must be more than zero.";
  if (auto r = read_number(body, "amount", money_rule("Amount", "Amount must be a number.", more), 0, out)) return r;
  if (!(out > 0)) return refuse(400, more);
  return std::nullopt;
}

}  // namespace cv

namespace cv::cash {

namespace {

// The date of a body, or today when none is given.
std::optional<Reply> read_date(const json& body, std::string& out) {
  out = trim(field_text(body, "date"));
  if (auto r = too_long(out, TEXT_SHORT, "The date")) return r;
  if (out.empty()) out = today();
  return std::nullopt;
}

const DrawerType* drawer_type(const std::string& dtype) {
  for (const auto& t : DRAWER_DTYPES)
    if (dtype == t.dtype) return &t;
  return nullptr;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The slip file types kept as they are; any other file is kept as ".jpg".
const char* const SLIP_EXTENSIONS[] = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".pdf"};

std::string slip_extension(const std::string& filename) {
  const std::string ext = lower(std::filesystem::path(filename).extension().string());
  for (const char* e : SLIP_EXTENSIONS)
    if (ext == e) return ext;
  return ".jpg";
}

std::string media_type(const std::string& ext) {
  if (ext == ".png") return "image/png";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  if (ext == ".pdf") return "application/pdf";
  return "image/jpeg";
}

}  // namespace

// Beside the whole list, optional filters (from and to on the date, a text
// within the category) and a page (limit, offset) with the sums of every
// match (all, and taken from the drawer); categories=1 answers the
// categories in use with their counts instead.
Reply list_expenses(Ctx& ctx) {
  Db& db = ctx.db();
  if (ctx.query("categories") == "1")
    return ok(db.all("SELECT category, count(*) AS n FROM expenses GROUP BY category ORDER BY n DESC, category"));
  const Paging page = read_paging(ctx);
  if (page.refusal) return *page.refusal;
  std::string where = " WHERE 1";
  Params params;
  for (const auto& [key, cond] : {std::pair{"from", " AND date >= ?"}, std::pair{"to", " AND date <= ?"},
                                  std::pair{"category", " AND instr(lower(category), lower(?)) > 0"}}) {
    const std::string v = trim(ctx.query(key));
    if (v.empty()) continue;
    where += cond;
    params.push_back(v);
  }
  const std::string sql = "SELECT * FROM expenses" + where + " ORDER BY date DESC, id DESC";
  if (!page.limit) return ok(db.all(sql, params));
  Params page_params = params;
  page_params.push_back(*page.limit);
  page_params.push_back(page.offset.value_or(0));
  const auto sums = *db.one(
      "SELECT count(*) AS n, total(amount) AS t, total(CASE WHEN method = 'Cash' THEN amount END) AS cash FROM expenses" +
          where,
      params);
  json out = paged(db.all(sql + " LIMIT ? OFFSET ?", page_params), int_of(sums, "n"), page);
  out["sums"] = {{"amount", round2(num_of(sums, "t"))}, {"cash", round2(num_of(sums, "cash"))}};
  return ok(std::move(out));
}

Reply add_expense(Ctx& ctx) {
  const json& body = ctx.object_body();
  double amount = 0;
  if (auto r = read_cash_amount(body, amount)) return *r;
  const std::string category = trim(field_text(body, "category"));
  if (category.empty()) return refuse(400, "Pick a category.");
  std::string date;
  if (auto r = read_date(body, date)) return *r;
  const std::string method = sent(body, "method") ? field_text(body, "method") : "Cash";
  const std::string notes = trim(field_text(body, "notes"));
  if (auto r = too_long({{category, TEXT_NAME, "The category"}, {method, TEXT_SHORT, "The method"},
                         {notes, TEXT_NOTE, "The notes"}}))
    return *r;
  Db& db = ctx.db();
  db.run("INSERT INTO expenses(date, category, amount, method, notes, user_id, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
         {date, category, amount, method, notes, request_user_id(), now_moment()});
  const int64_t id = db.last_insert_id();
  audit_log(db, "expense", category + " " + fixed2(amount));
  db.commit();
  return ok({{"id", id}});
}

Reply delete_expense(Ctx& ctx) {
  Db& db = ctx.db();
  const std::string id = ctx.path_value("id");
  db.run("DELETE FROM expenses WHERE id=?", {path_id(id).value_or(-1)});
  audit_log(db, "expense.delete", "expense#" + id);
  db.commit();
  return ok({{"ok", true}});
}

Reply list_drawer(Ctx& ctx) {
  std::string sql =
      "SELECT d.*, COALESCE((SELECT username FROM users u WHERE u.id = d.user_id), 'Owner') AS by FROM drawer d "
      "WHERE 1";
  Params params;
  if (drawer_type(lower(trim(ctx.query("dtype"))))) {
    sql += " AND d.dtype = ?";
    params.push_back(lower(trim(ctx.query("dtype"))));
  }
  for (const auto& [key, op] : {std::pair{"from", ">="}, std::pair{"to", "<="}}) {
    const std::string v = ctx.query(key);
    if (v.empty()) continue;
    sql += std::string(" AND d.date ") + op + " ?";
    params.push_back(v);
  }
  return ok(ctx.db().all(sql + " ORDER BY d.id DESC LIMIT 500", params));
}

Reply add_drawer(Ctx& ctx) {
  const json& body = ctx.object_body();
  const std::string dtype_sent = lower(trim(field_text(body, "dtype")));
  const std::string reason_sent = trim(field_text(body, "reason"));
  std::string kind, dtype, method, reason;
  if (const DrawerType* t = drawer_type(dtype_sent)) {
    kind = t->kind;
    dtype = t->dtype;
    method = "Cash";
    reason = reason_sent.empty() ? t->reason : reason_sent;
  } else {
    kind = field_text(body, "kind");
    if (kind != "in" && kind != "out") return refuse(400, "Kind must be cash-in or cash-out.");
    dtype = kind == "in" ? "paidin" : "paidout";
    method = sent(body, "method") ? field_text(body, "method") : "Cash";
    if (reason_sent.empty()) return refuse(400, "Write a reason (e.g. shop rent, owner cash top-up).");
    reason = reason_sent;
  }
  double amount = 0;
  if (auto r = read_cash_amount(body, amount)) return *r;
  std::string date;
  if (auto r = read_date(body, date)) return *r;
  const std::string ref = trim(field_text(body, "ref"));
  if (auto r = too_long({{reason, TEXT_NOTE, "The reason"}, {method, TEXT_SHORT, "The method"},
                         {ref, TEXT_NAME, "The reference"}}))
    return *r;
  Db& db = ctx.db();
  db.run("INSERT INTO drawer(date, kind, amount, method, reason, ref, user_id, created_at, dtype, slip) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, '')",
         {date, kind, round2(amount), method, reason, ref, request_user_id(), now_moment(), dtype});
  const int64_t id = db.last_insert_id();
  audit_log(db, "drawer", dtype + " " + fixed2(amount) + " - " + reason);
  db.commit();
  return ok({{"id", id}});
}

Reply attach_slip(Ctx& ctx) {
  Db& db = ctx.db();
  const int64_t id = path_id(ctx.path_value("id")).value_or(-1);
  if (!db.one("SELECT 1 FROM drawer WHERE id=?", {id})) return refuse(404, "Not found");
  const char* field = ctx.req.has_file("slip") ? "slip" : "photo";
  if (!ctx.req.has_file(field)) return refuse(400, "Choose a photo first.");
  const auto file = ctx.req.get_file_value(field);
  if (file.filename.empty()) return refuse(400, "Choose a photo first.");
  // The stored name is the program's own; the sent name gives at most one
  // of the known extensions.
  const std::string name = "SLIP" + std::to_string(id) + "_" + random_hex(4) + slip_extension(file.filename);
  if (!write_photo_file(name, file.content))
    return refuse(500, "The slip photo could not be saved on this computer.");
  try {
    db.run("UPDATE drawer SET slip=? WHERE id=?", {name, id});
    audit_log(db, "drawer.slip", "drawer#" + std::to_string(id));
    db.commit();
  } catch (...) {
    // The row did not take the name: the file would be an orphan.
    remove_photo_file(name);
    throw;
  }
  return ok({{"ok", true}, {"slip", name}});
}

Reply get_slip(Ctx& ctx) {
  const std::string name = ctx.path_value("name");
  auto bytes = read_photo_file(name);
  if (!bytes) return refuse(404, "Not found");
  Reply r;
  r.raw = std::move(*bytes);
  r.content_type = media_type(lower(std::filesystem::path(name).extension().string()));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

Reply delete_drawer(Ctx& ctx) {
  Db& db = ctx.db();
  auto row = db.one("SELECT * FROM drawer WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!row) return refuse(404, "Not found");
  db.run("DELETE FROM drawer WHERE id=?", {(*row)["id"]});
  audit_log(db, "drawer.delete",
            str_of(*row, "kind") + " " + fixed2(num_of(*row, "amount")) + " - " + str_of(*row, "reason"));
  db.commit();
  // The file goes once the row is gone for good.
  remove_photo_file(str_of(*row, "slip"));
  return ok({{"ok", true}});
}

}  // namespace cv::cash
