// Quality checks: the eight tested items, the verdict, a phone's stored check
// and the endpoints that read and save it. A phone has at most one check, in
// the qc row keyed by its id; saving overwrites it whole.
#include <string>

#include "app/host/host.h"
#include "app/stock/handlers.h"
#include "app/stock/stock.h"
#include "app/store/store.h"

namespace cv {

// Reads, judges and saves the pass or fail marks of a phone. One list of item names drives all of
// it: the verdict walks it, the read builds its items from it, and the save makes its SQL columns
// from it in lower case. A name added here therefore needs a matching column in the qc table, or
// the save fails. Saving takes the marks from the request, checks them all, writes the row and an
// audit line, then commits once. The verdict is not stored by the save but worked out from the
// marks on each read.
const std::vector<std::string> QC_ITEMS = {"Display", "Speaker", "Mic", "Battery", "Camera", "Touch", "WiFi", "Network"};

namespace {

// put_qc shortens longer remarks to this length instead of refusing them.
constexpr size_t MAX_REMARKS = 300;

// Only the ASCII letters A to Z change, so the bytes of other UTF-8 characters stay as they are.
// It serves both the column names ("WiFi" becomes "wifi") and the marks sent by a client, so
// "PASS" is accepted as "pass".
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An item's column in qc is its name in lower case.
std::string column_of(const std::string& item) { return lower(item); }

// Both endpoints ask this first, so an unknown id gets a 404 and no check is written for a phone
// that is not there.
bool phone_exists(Db& db, int64_t id) { return db.one("SELECT id FROM phones WHERE id=?", {id}).has_value(); }

}  // namespace

// One "fail" decides at once, whatever the other marks are; a missing, empty or unknown mark only
// rules out "passed". With Display "fail" and the rest empty the result is "failed"; with seven
// "pass" and no Network it is "pending".
std::string qc_verdict(const std::map<std::string, std::string>& items) {
  bool all_pass = true;
  for (const auto& item : QC_ITEMS) {
    auto it = items.find(item);
    // A mark missing from the map counts the same as an empty one, so callers may pass a partial
    // map.
    const std::string mark = it == items.end() ? "" : it->second;
    if (mark == "fail") return "failed";
    if (mark != "pass") all_pass = false;
  }
  return all_pass ? "passed" : "pending";
}

// A phone without a qc row gets the same keys as one with a row, all texts empty and the verdict
// "pending", so callers need no separate case for an unchecked phone.
json qc_of(Db& db, int64_t phone_id) {
  const auto row = db.one("SELECT * FROM qc WHERE phone_id=?", {phone_id});
  std::map<std::string, std::string> marks;
  json items = json::object();
  for (const auto& item : QC_ITEMS) {
    // The mark is kept twice: in the map that qc_verdict reads and in the JSON that goes out, so
    // the verdict always matches the items shown beside it.
    marks[item] = row ? str_of(*row, column_of(item).c_str()) : "";
    items[item] = marks[item];
  }
  return {{"items", items},
          {"remarks", row ? str_of(*row, "remarks") : ""},
          {"checked_by", row ? str_of(*row, "checked_by") : ""},
          {"checked_at", row ? str_of(*row, "checked_at") : ""},
          {"verdict", qc_verdict(marks)}};
}

namespace stock {

// Answers with one flat object: the keys of qc_of are copied in next to phone_id, not nested under
// a key of their own.
Reply get_qc(Ctx& ctx) {
  const auto id = path_id(ctx.path_value("id"));
  // The test of id comes first because *id may only be read when the path gave a valid id.
  if (!id || !phone_exists(ctx.db(), *id)) return refuse(404, "Not found");
  json out = {{"phone_id", *id}};
  const json check = qc_of(ctx.db(), *id);
  for (const auto& [key, value] : check.items()) out[key] = value;
  return ok(std::move(out));
}

// Replaces the whole check: an item left out of the request is stored as empty, which clears an
// earlier mark, and the same goes for the remarks.
Reply put_qc(Ctx& ctx) {
  const auto id = path_id(ctx.path_value("id"));
  Db& db = ctx.db();
  if (!id || !phone_exists(db, *id)) return refuse(404, "Not found");
  const json& body = ctx.object_body();
  const json items = body.value("items", json::object());

  // Item names are matched exactly: "wifi" is not the item "WiFi".
  std::map<std::string, std::string> marks;
  // All marks are checked before the first write, so one bad value refuses the request and leaves
  // the stored check as it was.
  for (const auto& item : QC_ITEMS) {
    const std::string mark = lower(trim(field_text(items, item.c_str())));
    if (!mark.empty() && mark != "pass" && mark != "fail") return refuse(400, "Bad QC value for " + item + ".");
    marks[item] = mark;
  }
  const std::string remarks = first_chars(trim(field_text(body, "remarks")), MAX_REMARKS);
  // Without a user object on the request the check is stored with an empty checked_by.
  const std::string checked_by = ctx.user.is_object() ? field_text(ctx.user, "username") : "";

  // The three texts and the parameters grow together, one item per turn, so that column,
  // placeholder and value stay in the same order. Column names cannot be bound as parameters; they
  // come from QC_ITEMS, while the values from the request are bound.
  std::string columns = "phone_id", holes = "?", updates;
  Params params{*id};
  for (const auto& item : QC_ITEMS) {
    const std::string col = column_of(item);
    columns += ", " + col;
    holes += ", ?";
    // Each piece ends in a comma and a space because the fixed remarks, checked_by and checked_at
    // assignments always follow it in the statement.
    updates += col + "=excluded." + col + ", ";
    params.push_back(marks[item]);
  }
  // These three must come last and in this order, to match the fixed tail of the column list. That
  // makes twelve values for twelve placeholders: the id, eight marks and these three.
  params.insert(params.end(), {remarks, checked_by, now_moment()});
  // In SQLite's upsert, "excluded" is the row that was to be inserted, so a second save overwrites
  // every column of the first instead of failing on the phone_id conflict.
  db.run("INSERT INTO qc(" + columns + ", remarks, checked_by, checked_at) VALUES(" + holes +
             ", ?, ?, ?) ON CONFLICT(phone_id) DO UPDATE SET " + updates +
             "remarks=excluded.remarks, checked_by=excluded.checked_by, checked_at=excluded.checked_at",
         params);

  // Judged from the marks just saved, with the same function as the read, so the answer and the
  // audit line agree with what get_qc gives next.
  const std::string verdict = qc_verdict(marks);
  audit_log(db, "qc", "phone#" + std::to_string(*id) + " " + verdict);
  // The commit comes after the audit line, so that the check and its trace are kept together.
  db.commit();
  return ok({{"ok", true}, {"verdict", verdict}});
}

}  // namespace stock

}  // namespace cv
