// Capital: money the owner puts into the shop (own funds, a loan, a
// partner's) and where it is kept (the drawer, the bank, outside), and loans
// paid back from the drawer or the bank. Money kept in or paid from the
// drawer moves the drawer's cash through a drawer row of its own.
#include <algorithm>

#include "app/cash/cash.h"
#include "app/cash/handlers.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/store/store.h"

namespace cv {

// Adding and repaying handlers check the request first, then write their own row, a drawer row
// when the account is Drawer, and an audit line, and commit once so that these land together. The
// drawer row is tied to its origin only by its ref text, "cap#" or "repay#" plus the row's id. The
// delete handlers rebuild that same text to find it, so both sides must keep one format. What is
// still owed on a loan is not stored but worked out from the repayment rows.
const std::vector<std::string> CAPITAL_SOURCES = {"Own funds", "Loan", "Partner"};
const std::vector<std::string> CAPITAL_ACCOUNTS = {"Drawer", "Bank", "Outside"};

}  // namespace cv

namespace cv::cash {

namespace {

// The match is exact and case-sensitive, so "drawer" is refused where "Drawer" passes. Later
// comparisons and the SQL of the cash position rely on these exact spellings.
bool one_of(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

std::string with_person(const std::string& text, const std::string& person) {
  return person.empty() ? text : text + " - " + person;
}

// SQLite's total() gives 0.0 when no row matches, where sum() would give NULL, so the conversion
// to double also holds for a loan with no repayments.
double repaid(Db& db, const json& capital_id) {
  return round2(db.scalar("SELECT total(amount) FROM capital_repayments WHERE capital_id=?", {capital_id}).get<double>());
}

}  // namespace

Reply list_capital(Ctx& ctx) {
  Db& db = ctx.db();
  json capital = db.all(
      "SELECT c.*, COALESCE((SELECT username FROM users u WHERE u.id = c.user_id), 'Owner') AS by, "
      "(SELECT total(amount) FROM capital_repayments r WHERE r.capital_id = c.id) AS repaid "
      "FROM capital c ORDER BY c.id DESC");
  for (auto& c : capital) {
    // These overwrite the raw SQL sum with its rounded form, and remaining is taken from that. An
    // amount of 1000 with repayments of 250.50 and 100 gives repaid 350.50 and remaining 649.50.
    c["repaid"] = round2(num_of(c, "repaid"));
    c["remaining"] = round2(num_of(c, "amount") - c["repaid"].get<double>());
  }
  // The two lists stop at the newest 200 rows, while repaid above sums every repayment of its
  // entry, so the listed repayments need not add up to it.
  return ok({{"capital", capital},
             {"payments", db.all("SELECT * FROM stock_payments ORDER BY id DESC LIMIT 200")},
             {"repayments", db.all("SELECT * FROM capital_repayments ORDER BY id DESC LIMIT 200")}});
}

Reply add_capital(Ctx& ctx) {
  const json& body = ctx.object_body();
  const std::string source = trim(field_text(body, "source"));
  if (!one_of(CAPITAL_SOURCES, source)) return refuse(400, "Source must be Own funds, Loan or Partner.");
  const std::string account = trim(field_text(body, "account"));
  if (!one_of(CAPITAL_ACCOUNTS, account)) return refuse(400, "Account must be Drawer, Bank or Outside.");
  double amount = 0;
  if (auto r = read_cash_amount(body, amount)) return *r;
  std::string date = trim(field_text(body, "date"));
  const std::string person = trim(field_text(body, "person"));
  const std::string notes = trim(field_text(body, "notes"));
  if (auto r = too_long({{date, TEXT_SHORT, "The date"}, {person, TEXT_NAME, "The person"}, {notes, TEXT_NOTE, "The notes"}}))
    return *r;
  if (date.empty()) date = today();
  // Rounded once here, so that the capital row, the drawer row and the audit line all carry the
  // same figure.
  const double value = round2(amount);
  Db& db = ctx.db();
  db.run("INSERT INTO capital(date, source, person, account, amount, notes, user_id, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
         {date, source, person, account, value, notes, request_user_id(), now_moment()});
  const int64_t id = db.last_insert_id();
  // This has to follow the insert, because the ref is built from the new row's id. Bank and
  // Outside capital write no drawer row and reach the cash position through the capital table
  // itself.
  if (account == "Drawer")
    add_drawer_row(db, date, "in", "paidin", value, with_person(source, person), "cap#" + std::to_string(id));
  std::string detail = source + " " + fixed2(value) + " -> " + account;
  if (!person.empty()) detail += " (" + person + ")";
  audit_log(db, "capital.add", detail);
  db.commit();
  return ok({{"id", id}});
}

Reply repay_capital(Ctx& ctx) {
  Db& db = ctx.db();
  // An id that cannot be read becomes -1, which is looked up like any other and ends in the same
  // 404.
  auto loan = db.one("SELECT * FROM capital WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!loan) return refuse(404, "Loan not found.");
  if (str_of(*loan, "source") != "Loan") return refuse(400, "Only loans can be returned. This entry is not a loan.");
  const double remaining = round2(num_of(*loan, "amount") - repaid(db, (*loan)["id"]));
  // The half-cent margin absorbs floating-point residue. Since remaining is rounded to cents, a
  // loan with 0.01 left is still open.
  if (remaining <= 0.005) return refuse(400, "This loan is already fully returned.");
  const json& body = ctx.object_body(true);
  double amount = 0;
  if (auto r = read_cash_amount(body, amount)) return *r;
  // With 40.00 owed, 40.004 passes and is stored as 40.00, while 40.01 is refused.
  if (amount > remaining + 0.005) return refuse(400, "Only " + fixed2(remaining) + " is still owed on this loan.");
  const std::string account = sent(body, "account") ? trim(field_text(body, "account")) : "Drawer";
  if (account != "Drawer" && account != "Bank") return refuse(400, "Pay back from Drawer or Bank.");
  std::string date = trim(field_text(body, "date"));
  const std::string notes = trim(field_text(body, "notes"));
  if (auto r = too_long({{date, TEXT_SHORT, "The date"}, {notes, TEXT_NOTE, "The notes"}})) return *r;
  if (date.empty()) date = today();
  const double value = round2(amount);
  // The person comes from the loan, not from the request, so a repayment carries the same name as
  // its loan.
  const std::string person = str_of(*loan, "person");
  const int64_t loan_id = (*loan)["id"].get<int64_t>();
  db.run("INSERT INTO capital_repayments(capital_id, date, person, account, amount, notes, user_id, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
         {loan_id, date, person, account, value, notes, request_user_id(), now_moment()});
  const int64_t id = db.last_insert_id();
  if (account == "Drawer")
    add_drawer_row(db, date, "out", "paidout", value, with_person("Loan return", person), "repay#" + std::to_string(id));
  std::string detail = "loan#" + std::to_string(loan_id) + " " + fixed2(value) + " from " + account;
  if (!person.empty()) detail += " (" + person + ")";
  audit_log(db, "capital.repay", detail);
  db.commit();
  // The figure read before the insert is reused, less this payment: 649.50 owed and 100 paid
  // answers 549.50.
  return ok({{"id", id}, {"remaining", round2(remaining - value)}});
}

Reply delete_capital(Ctx& ctx) {
  Db& db = ctx.db();
  auto row = db.one("SELECT * FROM capital WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!row) return refuse(404, "Not found");
  const std::string id = (*row)["id"].dump();
  db.run("DELETE FROM capital WHERE id=?", {(*row)["id"]});
  if (str_of(*row, "account") == "Drawer") db.run("DELETE FROM drawer WHERE ref=?", {"cap#" + id});
  // The drawer rows must go before the repayments do, since their refs are built from the
  // repayment ids read here. For a repayment made from the bank the delete simply matches nothing.
  for (const auto& r : db.all("SELECT id FROM capital_repayments WHERE capital_id=?", {(*row)["id"]}))
    db.run("DELETE FROM drawer WHERE ref=?", {"repay#" + r["id"].dump()});
  db.run("DELETE FROM capital_repayments WHERE capital_id=?", {(*row)["id"]});
  audit_log(db, "capital.delete",
            str_of(*row, "source") + " " + fixed2(num_of(*row, "amount")) + " (" + str_of(*row, "account") + ")");
  db.commit();
  return ok({{"ok", true}});
}

Reply delete_repayment(Ctx& ctx) {
  Db& db = ctx.db();
  auto row = db.one("SELECT * FROM capital_repayments WHERE id=?", {path_id(ctx.path_value("id")).value_or(-1)});
  if (!row) return refuse(404, "Not found");
  // Removing the row is enough to reopen the debt, as the remaining amount is summed afresh on
  // each read. The drawer row goes in the same transaction, so the cash returns to the drawer's
  // figures together with it.
  db.run("DELETE FROM capital_repayments WHERE id=?", {(*row)["id"]});
  if (str_of(*row, "account") == "Drawer") db.run("DELETE FROM drawer WHERE ref=?", {"repay#" + (*row)["id"].dump()});
  audit_log(db, "capital.repay.delete",
            "loan#" + (*row)["capital_id"].dump() + " " + fixed2(num_of(*row, "amount")));
  db.commit();
  return ok({{"ok", true}});
}

}  // namespace cv::cash
