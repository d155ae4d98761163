// The live trial balance: the shop's whole history turned into about twenty
// accounts, each with its balance and the entries behind it, rebuilt from the
// operational rows every time it is asked for (there is no journal). When
// debits and credits do not tie, one balancing line names the devices sold on
// more than one bill and leaves the rest as an unexplained difference.
//
// Each table is read once, in one pass, and every row is dispatched to the
// accounts it touches as plain structs; JSON is built once at the end. The
// tables are read in an order that leaves each account's entries in the order
// its rules list them (the phones first, for the costs everything else needs).
//
// An account can hold an entry for nearly every row of the shop (600,000 on a
// five-year shop), far more than anyone reads at once: each line answers its
// newest entries only, and the entries call pages through the rest. Every
// entry is counted, but only those answered are put into words.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/accounts/accounts.h"
#include "app/accounts/handlers.h"
#include "app/accounts/statements.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/host/json_text.h"
#include "app/purchasing/purchasing.h"
#include "app/sales/sales.h"

namespace cv {

namespace {

// The fixed accounts in the order they are listed (the expense accounts, one
// per category, stand between cost of sales and other cash paid out).
enum AccountId {
  CASH,
  BANK,
  OUTSIDE,
  AR,
  INVENTORY,
  COGS,
  OTHER_OUT,
  AP,
  VAT,
  REPAIR_DEPOSITS,
  LOANS,
  PARTNER_STOCK,
  OWNER_CAPITAL,
  PARTNER_CAPITAL,
  OTHER_IN,
  SALES_REVENUE,
  REPAIR_REVENUE,
  VARIANCE,
  ACCOUNT_COUNT
};

struct AccountDef {
  const char* key;
  const char* label;
  const char* group;
  bool debit_normal;
  const char* note;
};

const AccountDef ACCOUNTS[ACCOUNT_COUNT] = {
    {"cash", "Cash in Hand", "Assets", true, "Register cash: sales, repairs, paid-in/out and cash expenses"},
    {"bank", "Bank Balance", "Assets", true, "Card/transfer receipts, deposits, capital and bank stock payments"},
    {"outside", "Funds Held Outside", "Assets", true, "Owner/partner money kept outside, less stock paid from it"},
    {"ar", "Accounts Receivable", "Assets", true, "Customer balances still unpaid"},
    {"inventory", "Inventory at Cost", "Assets", true,
     "Every device still on the shelf at buy price + repairs - discounts"},
    {"cogs", "Cost of Devices Sold", "Cost of sales", true, "Net cost of every phone sold, less phones returned"},
    {"other_out", "Other Cash Paid Out", "Expenses", true,
     "Drawer payments not tied to stock, repairs, loans or a bank deposit"},
    {"ap", "Supplier Payable", "Liabilities", false, "Stock received minus payments made to suppliers"},
    {"vat", "VAT Payable", "Liabilities", false, "VAT charged on bills minus VAT refunded"},
    {"repair_deposits", "Repair Deposits Held", "Liabilities", false, "Advances on repair jobs not delivered yet"},
    {"loans", "Loans Payable", "Liabilities", false, "Loans received minus repayments"},
    {"partner_stock", "Partner Stock Payable", "Liabilities", false, "Stock the partner paid for directly"},
    {"owner_capital", "Owner Capital", "Capital & equity", false, "Owner funds declared in the Capital panel"},
    {"partner_capital", "Partner Capital", "Capital & equity", false, "Partner funds declared in the Capital panel"},
    {"other_in", "Other Cash Paid In", "Capital & equity", false,
     "Drawer paid-in rows not from Capital or a supplier refund"},
    {"sales_revenue", "Sales Revenue", "Income", false, "Bill totals excluding VAT, less returns"},
    {"repair_revenue", "Repair Revenue", "Income", false, "Delivered repair jobs (advance + balance collected)"},
    {"variance", "Stock Variance / Adjustment", "Capital & equity", false,
     "Devices sold more than once or removed without a stock record"},
};

const char* const GROUPS[] = {"Assets", "Cost of sales", "Expenses", "Liabilities", "Capital & equity", "Income"};

// How many of its newest entries each line of the trial balance answers.
constexpr size_t ENTRIES_SHOWN = 100;
constexpr size_t ALL = std::numeric_limits<size_t>::max();

// One line of an account's list.
struct Entry {
  std::string label, sub;
  double amount;  // rounded
  std::string date, ref;
  const char* kind;
};

// A text in up to four pieces, joined only when its entry is kept: most
// entries are only counted, and joining their texts would cost more than
// reading their rows.
class Pieces {
 public:
  template <class T>
    requires std::convertible_to<const T&, std::string_view>
  Pieces(const T& text) : n_(1) {  // implicit: a single text is a Pieces of one
    p_[0] = text;
  }
  Pieces(std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts)
      if (n_ < MAX) p_[n_++] = part;
  }
  void assign_to(std::string& out) const {
    out.clear();
    for (int i = 0; i < n_; ++i) out.append(p_[i]);
  }

 private:
  static constexpr int MAX = 4;
  std::string_view p_[MAX];
  int n_ = 0;
};

// "first - second", or first alone when second is empty. Both must outlive
// the Pieces.
Pieces joined(std::string_view first, std::string_view second) {
  return second.empty() ? Pieces{first} : Pieces{first, " - ", second};
}

void write_text(std::string& out, std::string_view s) { write_json_string(out, s.data(), s.size()); }

// Which of an account's entries are kept: the last `cap` of them (a ring),
// or the window of `cap` entries from index `from` (a page).
struct Keep {
  size_t from = 0, cap = ENTRIES_SHOWN;
  bool window = false;
};

// An account, its balance, how many entries it has and the ones kept.
struct Account {
  std::string key, label, note;
  const char* group;
  bool debit_normal;
  double balance = 0;
  size_t count = 0;
  Keep keep;
  std::vector<Entry> kept;  // a ring when keep.window is false

  void add(const Pieces& label_, const Pieces& sub, double amount, std::string_view date, std::string_view ref,
           const char* kind) {
    const size_t i = count++;
    if (keep.cap == 0 || i < keep.from || (keep.window && i - keep.from >= keep.cap)) return;
    // A ring slot is written over in place, so its texts reuse their room.
    Entry& e = kept.size() < keep.cap ? kept.emplace_back() : kept[(i - keep.from) % keep.cap];
    label_.assign_to(e.label);
    sub.assign_to(e.sub);
    e.amount = round2(amount);
    e.date.assign(date.substr(0, 10));
    e.ref.assign(ref);
    e.kind = kind;
  }
  // The index of the first kept entry.
  size_t first() const { return keep.window ? keep.from : count - kept.size(); }
  // The kept entries in the account's order, as a JSON array.
  void write_entries(std::string& out) const {
    out += '[';
    const size_t start = (first() - keep.from) % std::max<size_t>(keep.cap, 1);
    const auto field = [&out](const char* name, std::string_view value) {
      out += name;
      write_text(out, value);
    };
    for (size_t n = 0; n < kept.size(); ++n) {
      const Entry& e = kept[(start + n) % kept.size()];
      if (n) out += ',';
      field("{\"label\":", e.label);
      field(",\"sub\":", e.sub);
      out += ",\"amount\":";
      write_json_number(out, e.amount);
      field(",\"date\":", e.date);
      field(",\"ref\":", e.ref);
      field(",\"kind\":", e.kind);
      out += '}';
    }
    out += ']';
  }
};

// What the later passes need to know of a phone.
struct PhoneInfo {
  std::string brand, model, code;
  double net = 0;
};

// A phone met on bill lines: how many, and its first line's names.
struct LineCount {
  int64_t phone_id;
  int lines;
  std::string brand, model;
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An empty method counts as cash, as an empty money account counts as the drawer.
bool is_cash(const std::string& method) { return method.empty() || method == "Cash"; }

std::string text(const Query& q, int c) { return q.is_null(c) ? std::string() : q.text_at(c); }
double number(const Query& q, int c) { return q.is_null(c) ? 0.0 : q.num_at(c); }
std::string_view or_else(const std::string& s, std::string_view fallback) {
  return s.empty() ? fallback : std::string_view(s);
}

class Books {
 public:
  // The books on every phone's cost. With `only`, the entries of that
  // account alone are kept, those of `page`; the others are only counted.
  Books(Db& db, const std::unordered_map<int64_t, PhoneCost>& costs, const std::string* only = nullptr,
        Keep page = {})
      : db_(db), costs_(costs), only_(only), page_(page) {
    for (int i = 0; i < ACCOUNT_COUNT; ++i) {
      const AccountDef& d = ACCOUNTS[i];
      acc_[i] = Account{d.key, d.label, d.note, d.group, d.debit_normal, 0, 0, keep_for(d.key, i == VARIANCE), {}};
    }
  }

  // The trial balance as JSON text.
  std::string build() {
    read_all();
    return answer();
  }

  // The line of the account `only` when the trial balance lists it, with
  // the page of its entries kept; null when it lists no such line.
  const Account* line() {
    read_all();
    settle_variance();
    for (const Account* acc : listed())
      if (acc->key == *only_) return shown(*acc) ? acc : nullptr;
    return nullptr;
  }

 private:
  void read_all() {
    read_phones();
    read_payments();
    read_repairs();
    read_drawer();
    read_expenses();
    read_capital();
    read_repayments();
    read_stock_payments();
    read_bills();
    read_bill_lines();
    read_returns();
    settle_balances();
  }

  // The variance line's entries are few: it keeps them all.
  Keep keep_for(const std::string& key, bool whole) const {
    if (!only_) return whole ? Keep{0, ALL, false} : Keep{};
    return key == *only_ ? page_ : Keep{0, 0, false};
  }

  Account& a(AccountId id) { return acc_[id]; }

  // Inventory, and what every supplier delivered for the payable.
  void read_phones() {
    const auto& costs = costs_;
    phones_.reserve(costs.size());
    // What came from a supplier at buy price, and the discounts it gave on
    // those devices since: a discount lowers what the stock cost and so
    // what is owed for it, refunded in money or not.
    struct Delivered {
      std::string name;
      double total = 0, discounts = 0;
    };
    std::vector<Delivered> suppliers;
    std::unordered_map<std::string, size_t> supplier_at;
    Query q(db_, "SELECT id, brand, model, code, status, supplier, purchase_price FROM phones ORDER BY id");
    while (q.step()) {
      const int64_t id = q.int_at(0);
      auto cost = costs.find(id);
      PhoneInfo info{text(q, 1), text(q, 2), text(q, 3), cost == costs.end() ? 0.0 : cost->second.net()};
      const std::string status = text(q, 4);
      if (status != "Sold") {
        inventory_ += info.net;
        a(INVENTORY).add({"Device on hand - ", info.brand, " ", info.model}, {info.code, " - ", status}, info.net,
                         "", info.code, "device");
      }
      const double buy = number(q, 6);
      const double discounts = cost == costs.end() ? 0.0 : cost->second.discounts;
      acquired_ += buy - discounts;
      const std::string supplier = trim(text(q, 5));
      std::string key = sup_key(supplier);
      if (key.empty()) key = "__unassigned";
      auto [at, fresh] = supplier_at.try_emplace(key, suppliers.size());
      if (fresh) suppliers.push_back({key == "__unassigned" ? "No supplier recorded" : supplier, 0});
      suppliers[at->second].total += buy;
      suppliers[at->second].discounts += discounts;
      phones_.emplace(id, std::move(info));
    }
    for (const auto& s : suppliers) {
      if (round2(s.total) != 0)
        a(AP).add({"Stock received - ", s.name}, "devices added to inventory", s.total, "", "", "supplier");
      if (round2(s.discounts) != 0)
        a(AP).add({"Discounts received - ", s.name}, "supplier discounts on its devices", -s.discounts, "", "",
                  "supplier");
    }
  }

  void read_payments() {
    Query q(db_,
            "SELECT p.sale_id, p.amount, p.date, p.method, s.id IS NOT NULL, s.invoice_no, s.customer_name "
            "FROM payments p LEFT JOIN sales s ON s.id = p.sale_id ORDER BY p.date, p.id");
    while (q.step()) {
      const double amount = number(q, 1);
      if (q.is_integer(0)) paid_[q.int_at(0)] += amount;
      const std::string invoice = text(q, 5);
      Account& to = is_cash(text(q, 3)) ? a(CASH) : a(BANK);
      if (&to == &a(CASH))
        cash_ += amount;
      else
        bank_ += round2(amount);
      to.add(amount >= 0 ? "Payment received" : "Refund paid", joined(invoice, text(q, 6)), amount, text(q, 2),
             invoice, q.int_at(4) ? "bill" : "cash");
    }
  }

  void read_repairs() {
    Query q(db_,
            "SELECT job_no, date_in, date_out, customer_name, status, advance, final_cost FROM repairs ORDER BY id");
    while (q.step()) {
      const std::string job = text(q, 0), date_in = text(q, 1), date_out = text(q, 2);
      const std::string customer = text(q, 3);
      const Pieces sub{job, " - ", customer};
      const double advance = number(q, 5), final_cost = number(q, 6);
      const bool delivered = text(q, 4) == "Delivered";
      if (advance > 0) {
        cash_ += advance;
        a(CASH).add("Repair advance", sub, advance, date_in, job, "repair");
      }
      if (delivered && final_cost > advance) {
        const double rest = round2(final_cost - advance);
        cash_ += rest;
        a(CASH).add("Repair balance collected", sub, rest, date_out, job, "repair");
      }
      if (delivered) {
        const double income = round2(std::max(final_cost, advance));
        repair_revenue_ += income;
        if (income != 0) a(REPAIR_REVENUE).add("Repair income", sub, income, date_out, job, "repair");
      } else if (advance > 0) {
        repair_deposits_ += advance;
        a(REPAIR_DEPOSITS).add("Repair deposit held", sub, advance, date_in, job, "repair");
      }
    }
  }

  void read_drawer() {
    Query q(db_, "SELECT date, kind, amount, method, reason, ref, dtype FROM drawer ORDER BY date, id");
    while (q.step()) {
      const std::string date = text(q, 0), kind = text(q, 1), reason = text(q, 4), ref = text(q, 5),
                        dtype = text(q, 6);
      const double amount = number(q, 2);
      const bool in = kind == "in";
      if (in) {
        // Paid-in cash of any method; capital and supplier refunds are
        // taken out of the sum later, by their own tables.
        drawer_in_ += amount;
        if (!starts_with(ref, "cap#") && !starts_with(ref, "sp#"))
          a(OTHER_IN).add(or_else(reason, "Cash paid in"), dtype, amount, date, ref, "drawer");
      }
      if (!is_cash(text(q, 3))) continue;
      if (in) {
        cash_ += amount;
        a(CASH).add(or_else(reason, "Cash in"), or_else(dtype, "paid in"), amount, date, ref,
                    "drawer");
        continue;
      }
      cash_ -= amount;
      a(CASH).add(or_else(reason, "Cash out"), or_else(dtype, "paid out"), -amount, date, ref,
                  "drawer");
      if (dtype == "deposit") {
        bank_ += amount;
        a(BANK).add("Bank deposit", or_else(reason, "Cash to bank"), amount, date, ref, "drawer");
      }
      if (kind != "out") continue;
      drawer_out_ += amount;
      if (dtype == "deposit")
        deposits_out_ += amount;
      else if (!starts_with(ref, "sp#") && !starts_with(ref, "repay#"))
        a(OTHER_OUT).add(or_else(reason, "Cash paid out"), dtype, -amount, date, ref, "drawer");
    }
  }

  void read_expenses() {
    std::unordered_map<std::string, size_t> category_at;
    Query q(db_, "SELECT id, date, category, amount, method, notes FROM expenses ORDER BY date, id");
    while (q.step()) {
      const std::string ref = "exp#" + std::to_string(q.int_at(0)), date = text(q, 1), notes = text(q, 5);
      const std::string category = trim(text(q, 2));
      const double amount = number(q, 3);
      const std::string name = category.empty() ? "Other" : category;
      auto [at, fresh] = category_at.try_emplace(name, expenses_.size());
      if (fresh) {
        const std::string key = "exp:" + name;
        expenses_.push_back(Account{key, "Expense - " + name, "", "Expenses", true, 0, 0, keep_for(key, false), {}});
      }
      Account& account = expenses_[at->second];
      account.balance += amount;
      account.add(name, notes, amount, date, ref, "expense");
      expenses_total_ += amount;
      // Paid other than in cash (card, transfer), it leaves the bank.
      const bool cash = is_cash(text(q, 4));
      (cash ? cash_ : bank_) -= amount;
      a(cash ? CASH : BANK).add(or_else(category, "Expense"), notes, -amount, date, ref, "expense");
    }
  }

  void read_capital() {
    Query q(db_, "SELECT id, date, source, person, account, amount, notes FROM capital ORDER BY id");
    while (q.step()) {
      const std::string ref = "cap#" + std::to_string(q.int_at(0)), date = text(q, 1), source = text(q, 2),
                        person = text(q, 3), notes = text(q, 6);
      std::string account = text(q, 4);
      if (account.empty()) account = "Drawer";
      const double amount = number(q, 5);
      if (account == "Bank") {
        bank_ += amount;
        a(BANK).add({"Capital added - ", source}, person, amount, date, ref, "capital");
      } else if (account == "Outside") {
        outside_ += round2(amount);
        a(OUTSIDE).add({"Funds held outside - ", source}, person, amount, date, ref, "capital");
      } else if (account == "Drawer") {
        capital_drawer_ += amount;
      }
      if (source == "Own funds") {
        owner_capital_ += amount;
        a(OWNER_CAPITAL).add({"Owner funds - ", account}, notes, amount, date, ref, "capital");
      } else if (source == "Partner") {
        partner_capital_ += amount;
        a(PARTNER_CAPITAL).add({"Partner funds - ", account}, person, amount, date, ref, "capital");
      } else if (source == "Loan") {
        loans_ += amount;
        a(LOANS).add({"Loan received - ", person}, account, amount, date, ref, "capital");
      }
    }
  }

  void read_repayments() {
    Query q(db_, "SELECT id, date, person, account, amount FROM capital_repayments ORDER BY id");
    while (q.step()) {
      const std::string ref = "repay#" + std::to_string(q.int_at(0)), date = text(q, 1), person = text(q, 2);
      std::string account = text(q, 3);
      if (account.empty()) account = "Drawer";
      const double amount = number(q, 4);
      if (account == "Bank") {
        bank_ -= amount;
        a(BANK).add("Loan repayment", person, -amount, date, ref, "capital");
      } else if (account == "Drawer") {
        repaid_drawer_ += amount;
      }
      loans_ -= amount;
      a(LOANS).add({"Loan repaid - ", person}, account, -amount, date, ref, "capital");
    }
  }

  void read_stock_payments() {
    Query q(db_, "SELECT date, ref, kind, source, amount FROM stock_payments ORDER BY id");
    while (q.step()) {
      const std::string date = text(q, 0), ref = text(q, 1), kind = text(q, 2), source = text(q, 3);
      const double amount = number(q, 4);
      const bool discount = kind == "discount";
      const char* label = discount ? "Supplier discount refund" : "Stock / repair payment";
      if (source == "Bank") {
        bank_ -= amount;
        a(BANK).add(label, ref, -amount, date, ref, "supplier");
      } else if (source == "Outside") {
        outside_ += round2(-amount);
        a(OUTSIDE).add(label, ref, -amount, date, ref, "supplier");
      } else if (source == "Drawer") {
        (discount ? drawer_refunds_ : drawer_stock_) += amount;
      } else if (source == "Partner") {
        partner_stock_ += amount;
        a(PARTNER_STOCK).add("Stock paid by partner", ref, amount, date, ref, "supplier");
      }
      if (kind != "repair") {
        paid_suppliers_ += amount;
        a(AP).add({"Paid suppliers - ", source}, ref, -amount, date, ref, "supplier");
      }
    }
  }

  // What each bill still owes, its VAT and its revenue. What a customer owes
  // follows the due rule of every bill answer: money paid back on a return
  // is not owed again.
  void read_bills() {
    const auto refunds = refunds_by_bill(db_);
    Query q(db_, "SELECT id, invoice_no, date, customer_name, total, vat_amount FROM sales ORDER BY date, id");
    while (q.step()) {
      const int64_t id = q.int_at(0);
      const std::string invoice = text(q, 1), date = text(q, 2), customer = text(q, 3);
      const double total = number(q, 4), vat = number(q, 5);
      auto paid = paid_.find(id);
      auto refund = refunds.find(id);
      const double due = std::max(due_after_refunds(total, paid == paid_.end() ? 0.0 : paid->second,
                                                    refund == refunds.end() ? 0.0 : refund->second),
                                  0.0);
      if (due > 0.004) {
        receivable_ += due;
        a(AR).add("Invoice balance", {invoice, " - ", customer}, due, date, invoice, "bill");
      }
      vat_ += vat;
      if (vat != 0) a(VAT).add({"VAT on ", or_else(invoice, "bill")}, customer, vat, date,
                               invoice, "bill");
      const double revenue = round2(total - vat);
      sales_revenue_ += revenue;
      a(SALES_REVENUE).add({"Invoice ", invoice}, {customer, " - ", std::string_view(date).substr(0, 10)}, revenue, date, invoice,
                           "bill");
    }
  }

  // The cost of every device on a bill that still exists, and how many
  // lines each device stands on.
  void read_bill_lines() {
    std::unordered_map<int64_t, size_t> line_at;
    Query q(db_,
            "SELECT i.phone_id, i.brand, i.model, i.imei1, s.invoice_no, s.date FROM sale_items i "
            "JOIN sales s ON s.id = i.sale_id ORDER BY s.date, i.id");
    while (q.step()) {
      const std::string brand = text(q, 1), model = text(q, 2), imei = text(q, 3), invoice = text(q, 4);
      const bool has_phone = q.is_integer(0);
      const int64_t phone_id = has_phone ? q.int_at(0) : 0;
      const double cost = round2(net_cost(phone_id));
      cogs_ += cost;
      a(COGS).add({"Device sold - ", brand, " ", model}, joined(invoice, imei), cost, text(q, 5), invoice, "device");
      if (!has_phone) continue;
      auto [at, fresh] = line_at.try_emplace(phone_id, lines_.size());
      if (fresh)
        lines_.push_back({phone_id, 1, brand, model});
      else
        ++lines_[at->second].lines;
    }
  }

  void read_returns() {
    Query q(db_,
            "SELECT r.phone_id, r.date, r.refund_amount, s.invoice_no, s.vat_percent FROM returns r "
            "LEFT JOIN sales s ON s.id = r.sale_id ORDER BY r.date, r.id");
    while (q.step()) {
      const std::string date = text(q, 1), invoice = text(q, 3);
      const double refund = number(q, 2), rate = number(q, 4);
      const double net = rate > 0 ? refund / (1 + rate / 100) : refund;
      sales_revenue_ -= net;
      a(SALES_REVENUE).add("Return / refund", invoice, -net, date, invoice, "return");
      if (rate > 0) {
        vat_ -= refund - net;
        a(VAT).add("VAT refunded", invoice, -(refund - net), date, invoice, "return");
      }
      const int64_t phone_id = q.is_integer(0) ? q.int_at(0) : 0;
      const double cost = round2(net_cost(phone_id));
      cogs_ -= cost;
      auto phone = phones_.find(phone_id);
      static const PhoneInfo unknown;
      const PhoneInfo& info = phone == phones_.end() ? unknown : phone->second;
      a(COGS).add({"Device returned - ", info.brand, " ", info.model}, invoice, -cost, date, info.code, "return");
    }
  }

  double net_cost(int64_t phone_id) const {
    auto it = phones_.find(phone_id);
    return it == phones_.end() ? 0.0 : it->second.net;
  }

  // Every account's balance from the sums gathered while reading.
  void settle_balances() {
    const std::pair<AccountId, double> sums[] = {
        {CASH, cash_},
        {BANK, bank_},
        {OUTSIDE, outside_},
        {AR, receivable_},
        {INVENTORY, inventory_},
        {COGS, cogs_},
        {OTHER_OUT, drawer_out_ - drawer_stock_ - repaid_drawer_ - deposits_out_},
        {AP, acquired_ - round2(paid_suppliers_)},
        {VAT, vat_},
        {REPAIR_DEPOSITS, repair_deposits_},
        {LOANS, loans_},
        {PARTNER_STOCK, partner_stock_},
        {OWNER_CAPITAL, owner_capital_},
        {PARTNER_CAPITAL, partner_capital_},
        // A supplier refund into the drawer is booked as a negative payment.
        {OTHER_IN, drawer_in_ - capital_drawer_ + drawer_refunds_},
        {SALES_REVENUE, sales_revenue_},
        {REPAIR_REVENUE, repair_revenue_},
    };
    for (const auto& [id, sum] : sums) a(id).balance = round2(sum);
    for (auto& e : expenses_) e.balance = round2(e.balance);
    // Largest category first; equal totals keep the order they were met in.
    std::stable_sort(expenses_.begin(), expenses_.end(),
                     [](const Account& x, const Account& y) { return x.balance > y.balance; });
    for (auto& e : expenses_) e.note = std::to_string(e.count) + " expense(s)";
  }

  // The accounts in the order they are listed.
  std::vector<Account*> listed() {
    std::vector<Account*> out;
    for (int i = 0; i < ACCOUNT_COUNT; ++i) {
      if (i == OTHER_OUT)
        for (auto& e : expenses_) out.push_back(&e);
      out.push_back(&acc_[i]);
    }
    return out;
  }

  static bool shown(const Account& acc) { return std::fabs(acc.balance) >= 0.005 || acc.count > 0; }

  struct Sides {
    double debit = 0, credit = 0;
  };
  static Sides sides(const Account& acc) {
    const double amount = round2(acc.balance);
    const bool on_debit = acc.debit_normal ? amount >= 0 : amount < 0;
    return on_debit ? Sides{std::fabs(amount), 0} : Sides{0, std::fabs(amount)};
  }

  Sides totals() {
    Sides t;
    for (const Account* acc : listed())
      if (shown(*acc)) {
        const Sides s = sides(*acc);
        t.debit += s.debit;
        t.credit += s.credit;
      }
    return {round2(t.debit), round2(t.credit)};
  }

  // Adds the balancing line when debits and credits do not tie.
  void settle_variance() {
    const Sides before = totals();
    balance_books(round2(before.debit - before.credit));
  }

  // The balancing line, when debits and credits do not tie: the devices on
  // more than one bill line by name, and whatever is left unexplained.
  void balance_books(double diff) {
    for (const auto& l : lines_) {
      if (l.lines < 2) continue;
      ++duplicate_devices_;
      auto phone = phones_.find(l.phone_id);
      const std::string code = phone == phones_.end() ? std::string() : phone->second.code;
      const double extra = round2(net_cost(l.phone_id) * (l.lines - 1));
      duplicate_cost_ += extra;
      duplicates_.push_back({"Same device on " + std::to_string(l.lines) + " bills - " + l.brand + " " + l.model,
                             code, extra, "", code, "device"});
    }
    if (std::fabs(diff) < 0.005) return;
    Account& v = a(VARIANCE);
    v.balance = diff;
    for (const auto& e : duplicates_) v.add(e.label, e.sub, e.amount, e.date, e.ref, e.kind);
    if (std::fabs(duplicate_cost_ - diff) > 0.005)
      v.add("Other stock / data difference", "Balancing line", diff - duplicate_cost_, "", "", "adjustment");
  }

  static void write_line(std::string& out, const Account& acc) {
    const Sides s = sides(acc);
    std::string head = json{{"key", acc.key},
                            {"label", acc.label},
                            {"group", acc.group},
                            {"debit", s.debit},
                            {"credit", s.credit},
                            {"amount", round2(acc.balance)},
                            {"normal", acc.debit_normal ? "debit" : "credit"},
                            {"note", acc.note}}
                           .dump();
    head.pop_back();  // the closing brace: the entries follow
    out += head;
    out += ",\"entries\":";
    acc.write_entries(out);
    out += ",\"entries_n\":";
    out += std::to_string(acc.count);
    out += ",\"entries_from\":";
    out += std::to_string(acc.first());
    out += '}';
  }

  std::string answer() {
    settle_variance();
    const Sides t = totals();
    const double diff = round2(t.debit - t.credit);

    const auto all = listed();
    size_t entries = 0;
    for (const Account* acc : all) entries += acc->kept.size();
    std::string out;
    out.reserve(entries * 160 + 16384);
    out += "{\"groups\":[";
    int accounts = 0;
    bool first_group = true;
    for (const char* name : GROUPS) {
      double debit = 0, credit = 0;
      bool first_line = true;
      for (const Account* acc : all) {
        if (std::string_view(acc->group) != name || !shown(*acc)) continue;
        if (first_line) {
          if (!first_group) out += ',';
          out += "{\"name\":";
          write_json_string(out, name);
          out += ",\"lines\":[";
          first_group = first_line = false;
        } else {
          out += ',';
        }
        const Sides s = sides(*acc);
        debit += s.debit;
        credit += s.credit;
        write_line(out, *acc);
        ++accounts;
      }
      if (first_line) continue;
      out += "],\"debit\":";
      write_json_number(out, round2(debit));
      out += ",\"credit\":";
      write_json_number(out, round2(credit));
      out += '}';
    }
    out += ']';

    auto bal = [&](AccountId id) { return round2(acc_[id].balance); };
    // The period totals over all time, on the costs read already.
    const json metrics = accounts::metrics_of(accounts::period_sums(db_, costs_, {{"1000-01-01", "9999-12-31"}}).front());
    const double net_profit = round2(metrics.value("net_profit", 0.0));
    const double cash = bal(CASH), bank = bal(BANK), outside = bal(OUTSIDE), ap = bal(AP), vat = bal(VAT);
    const auto pos = [](double x) { return std::max(x, 0.0); };
    const double assets = round2(pos(cash) + pos(bank) + pos(outside) + bal(AR) + bal(INVENTORY) + pos(-ap) + pos(-vat));
    const double liabilities = round2(pos(-cash) + pos(-bank) + pos(-outside) + pos(ap) + pos(vat) +
                                      bal(REPAIR_DEPOSITS) + bal(LOANS) + bal(PARTNER_STOCK));
    // Other cash paid out is money spent that the period's profit does not
    // hold (it is no expense), so it leaves the equity here.
    const double equity = round2(bal(OWNER_CAPITAL) + bal(PARTNER_CAPITAL) + bal(OTHER_IN) - bal(OTHER_OUT) +
                                 bal(VARIANCE) + net_profit);
    const std::string as_at = today();
    json summary = {{"debit", t.debit},
                    {"credit", t.credit},
                    {"diff", diff},
                    {"balanced", std::fabs(diff) < 0.01},
                    {"cash", cash},
                    {"bank", bank},
                    {"outside", outside},
                    {"ar", bal(AR)},
                    {"inventory", bal(INVENTORY)},
                    {"ap", ap},
                    {"vat", vat},
                    {"repair_deposits", bal(REPAIR_DEPOSITS)},
                    {"loans", bal(LOANS)},
                    {"owner_capital", bal(OWNER_CAPITAL)},
                    {"partner_capital", bal(PARTNER_CAPITAL)},
                    {"other_in", bal(OTHER_IN)},
                    {"other_out", bal(OTHER_OUT)},
                    {"cogs", bal(COGS)},
                    {"expenses", round2(expenses_total_)},
                    {"sales_revenue", bal(SALES_REVENUE)},
                    {"repair_revenue", bal(REPAIR_REVENUE)},
                    {"variance", bal(VARIANCE)},
                    {"variance_duplicate_cost", round2(duplicate_cost_)},
                    {"duplicate_devices", duplicate_devices_},
                    {"net_profit", net_profit},
                    {"assets", assets},
                    {"liabilities", liabilities},
                    {"equity", equity},
                    {"balance_check", round2(assets - liabilities - equity)},
                    {"accounts", accounts},
                    {"as_at", as_at}};
    const json tail = {{"summary", std::move(summary)},
                       {"totals", {{"debit", t.debit}, {"credit", t.credit}, {"diff", diff}}},
                       {"as_at", as_at}};
    out += ',';
    out += tail.dump().substr(1);
    return out;
  }

  Db& db_;
  const std::unordered_map<int64_t, PhoneCost>& costs_;
  const std::string* only_;  // the one account whose entries are kept, if any
  Keep page_;
  Account acc_[ACCOUNT_COUNT];
  std::vector<Account> expenses_;  // one per category, in the order first met
  std::unordered_map<int64_t, PhoneInfo> phones_;
  std::unordered_map<int64_t, double> paid_;  // bill id -> sum of its payments
  std::vector<LineCount> lines_;              // devices on bill lines, in the order first met
  std::vector<Entry> duplicates_;

  // Running sums, rounded once when the balances are settled.
  double cash_ = 0, bank_ = 0, outside_ = 0, receivable_ = 0, inventory_ = 0, cogs_ = 0;
  double acquired_ = 0, paid_suppliers_ = 0, vat_ = 0, repair_deposits_ = 0, repair_revenue_ = 0;
  double loans_ = 0, partner_stock_ = 0, owner_capital_ = 0, partner_capital_ = 0, sales_revenue_ = 0;
  double expenses_total_ = 0;
  double drawer_in_ = 0, drawer_out_ = 0, deposits_out_ = 0, capital_drawer_ = 0, repaid_drawer_ = 0;
  double drawer_stock_ = 0, drawer_refunds_ = 0;  // stock payments from the drawer; refunds into it (negative)
  double duplicate_cost_ = 0;
  int duplicate_devices_ = 0;
};

}  // namespace

std::string acc_tb_text(Db& db, const std::unordered_map<int64_t, PhoneCost>& costs) {
  return Books(db, costs).build();
}

std::string acc_tb_text(Db& db) { return acc_tb_text(db, phone_costs_now(db)); }

json acc_tb(Db& db) { return json::parse(acc_tb_text(db)); }

namespace accounts {

// The books are worked out again, as that is the only way to know an
// account's entries, but only the page asked for is put into words.
Reply tb_entries(Ctx& ctx) {
  Paging page = read_paging(ctx);
  if (page.refusal) return std::move(*page.refusal);
  if (!page.limit) page.limit = static_cast<int64_t>(ENTRIES_SHOWN);
  const std::string key = ctx.query("key");
  Db& db = ctx.db();
  const auto costs = phone_costs_now(db);
  Books books(db, costs, &key,
              Keep{static_cast<size_t>(page.offset.value_or(0)), static_cast<size_t>(*page.limit), true});
  const Account* acc = books.line();
  if (!acc) return refuse(404, "No account " + key + " in the trial balance.");
  std::string rows;
  acc->write_entries(rows);
  json answer = paged(json::parse(rows), static_cast<int64_t>(acc->count), page);
  answer["key"] = acc->key;
  answer["label"] = acc->label;
  return ok(std::move(answer));
}

}  // namespace accounts

}  // namespace cv
