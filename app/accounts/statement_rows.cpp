// The drill-down rows behind the account statements (every bill with its
// lines, return, delivered repair, expense and payment of a period) and the
// breakdowns by day, brand, model, supplier, seller, customer and method.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <unordered_map>

#include "app/accounts/statements.h"
#include "app/host/host.h"
#include "app/host/json_text.h"
#include "app/purchasing/purchasing.h"
#include "app/sales/sales.h"

namespace cv::accounts {

namespace {

// The ledger's rows are written straight as JSON text: a large period holds
// tens of thousands of bills, too many to build as objects first. Each row is
// its columns as stored, less the ones it answers again, plus its figures.
// A row read for its figures alone has no text: every call is then a no-op.
struct RowText {
  std::string* out = nullptr;

  void raw(char c) {
    if (out) *out += c;
  }
  // The last character written tells whether a comma is due: right after '{' this is the first
  // member, after anything else it follows one. The name is written without escaping, so it must
  // be a plain literal.
  void key(const char* name) {
    if (!out) return;
    if (out->back() != '{') *out += ',';
    *out += '"';
    *out += name;
    *out += "\":";
  }
  void num(const char* name, double v) {
    if (!out) return;
    key(name);
    write_json_number(*out, v);
  }
  void count(const char* name, int64_t v) {
    if (!out) return;
    key(name);
    *out += std::to_string(v);
  }
  void text(const char* name, const std::string& v) {
    if (!out) return;
    key(name);
    write_json_string(*out, v);
  }
  void column(const char* name, const Query& q, int c) {
    if (!out) return;
    key(name);
    q.write_value(*out, c);
  }
  // Opens a row object with the stored columns less skip; the caller adds
  // its figures and the closing brace.
  void open_row(const Query& q, const std::vector<std::string>& skip) {
    // The row is written as a complete object and its closing brace then taken off, so that key()
    // can go on adding members. If skip left no columns the text ends in '{' and the next key gets
    // no comma.
    if (!out) return;
    q.write_row(*out, skip);
    out->pop_back();
  }
};

// The index of each named column of a query.
struct Columns {
  std::unordered_map<std::string, int> at;
  // When two columns share a name the later one wins, so a computed column placed after a star
  // replaces a stored one of the same name. Asking for a name the query does not have throws.
  explicit Columns(const Query& q) {
    for (int c = 0; c < q.columns(); ++c) at[q.column_name(c)] = c;
  }
  int operator[](const char* name) const { return at.at(name); }
};

// A null date gives an empty day. A stored "2024-03-05 14:20" gives "2024-03-05", the text the
// breakdown groups by.
std::string day_text_of(const Query& q, int c) { return q.is_null(c) ? "" : first_chars(q.text_at(c), 10); }

// The list is taken by value, so the caller's own parameters stay as they were and can still serve
// the count query.
Params with(Params params, std::initializer_list<json> more) {
  params.insert(params.end(), more);
  return params;
}

// Rows of one query, each seen by more (which reads its figures and adds
// them to its text); the first cap rows are written as a JSON array into out,
// each opened with its stored columns less skip. Gives the number of rows.
size_t list_rows(Db& db, std::string& out, const std::string& sql, const Params& params, size_t cap,
                 const std::vector<std::string>& skip,
                 const std::function<void(const Query&, const Columns&, RowText&)>& more) {
  Query q(db, sql, params);
  out += '[';
  size_t n = 0;
  std::optional<Columns> cols;
  while (q.step()) {
    // The names are looked up at the first row and kept for the rest, not rebuilt for each row.
    if (!cols) cols.emplace(q);
    // Past the cap the row has no text, but more still runs, so the figures it collects cover the
    // whole result. With a cap of 2 and 5 rows, two are written and five are counted.
    RowText t{n < cap ? &out : nullptr};
    if (t.out && n > 0) out += ',';
    t.open_row(q, skip);
    more(q, *cols, t);
    t.raw('}');
    ++n;
  }
  out += ']';
  return n;
}

// A line with no phone, or a phone that is not in costs, costs zero. Its profit is then its whole
// net price.
PhoneCost cost_row(const Costs& costs, const Query& q, int c) {
  if (q.is_null(c)) return {};
  const auto it = costs.find(q.int_at(c));
  return it == costs.end() ? PhoneCost{} : it->second;
}

// The three parts go out as they stand; the callers round only the net they make of them.
void put_costs(RowText& t, const PhoneCost& c) {
  t.num("purchase_price", c.buy);
  t.num("repairs", c.repairs);
  t.num("discounts", c.discounts);
}

// Which bills to read: a condition on sales s and its parameters.
struct BillScope {
  // The same condition is put into the refunds, lines and bills queries, each time with the same
  // parameters. It must therefore name the sales table as s and hold exactly as many placeholders
  // as params has values.
  std::string where;
  Params params;
};

// The start is included and the end is not, so periods that follow each other share no bill.
BillScope period_bills(const Period& p) { return {"s.date >= ? AND s.date < ?", day_range(p)}; }

// Reads bills and their lines as two queries side by side and joins them in one pass. Each bill
// adds its figures to bills, and the first cap of them are also written to out with their lines
// nested inside.
size_t bills_with_items(Db& db, const Costs& costs, const BillScope& scope, size_t cap, std::vector<BillFigures>& bills,
                        std::string& out) {
  const auto refunds = refunds_by_bill(db, "sale_id IN (SELECT s.id FROM sales s WHERE " + scope.where + ")",
                                       scope.params);
  // The lines come in the bills' order, so each bill takes the run of lines
  // that name it.
  Query items(db,
              "SELECT si.sale_id, si.id, si.phone_id, si.brand, si.model, si.imei1, si.price, p.code, p.status, "
              "p.supplier FROM sales s JOIN sale_items si ON si.sale_id = s.id LEFT JOIN phones p ON p.id = si.phone_id "
              "WHERE " + scope.where + " ORDER BY s.date, s.id, si.id",
              scope.params);
  // One line is always held ready, read but not yet used. Both queries must keep the order of date
  // and then bill id: if they differed, the held line would never match and the later bills would
  // come out without lines. A bill with no lines does no harm, as the held line waits for its own
  // bill.
  bool more_items = items.step();
  return list_rows(
      db, out,
      "SELECT s.*, COALESCE(u.username, 'Owner') AS sold_by, "
      "(SELECT total(amount) FROM payments WHERE sale_id = s.id) AS paid_sum FROM sales s "
      "LEFT JOIN users u ON u.id = s.user_id WHERE " + scope.where + " ORDER BY s.date, s.id",
      scope.params, cap, {"date", "total", "profit", "paid_sum"}, [&](const Query& q, const Columns& c, RowText& t) {
        BillFigures b;
        b.id = q.int_at(c["id"]);
        b.day = day_text_of(q, c["date"]);
        b.sold_by = q.text_at(c["sold_by"]);
        // The trimmed method, with Cash for a blank one, is only for the breakdown by method. The
        // row still shows payment_method as stored.
        b.method = trim(q.text_at(c["payment_method"]));
        if (b.method.empty()) b.method = "Cash";
        b.customer = q.text_at(c["customer_name"]);
        b.phone = q.text_at(c["customer_phone"]);
        b.discount = q.num_at(c["discount"]);
        const double total = round2(q.num_at(c["total"])), vat = round2(q.num_at(c["vat_amount"]));
        const double paid = q.num_at(c["paid_sum"]);
        // Gross here is the total without its VAT: a total of 120 with 20 VAT gives 100. It is the
        // revenue that the margin and the breakdowns use.
        b.gross = round2(total - vat);
        const auto refund = refunds.find(b.id);
        // A bill paid beyond what is owed after refunds counts as owing nothing, so it cannot
        // lower what a customer owes on other bills.
        b.due = std::max(due_after_refunds(total, paid, refund == refunds.end() ? 0.0 : refund->second), 0.0);
        b.profit = round2(q.num_at(c["profit"]));
        t.text("date", b.day);
        t.num("total", total);
        t.num("vat", vat);
        t.num("gross", b.gross);
        t.num("paid", round2(paid));
        t.num("due", b.due);

        // One factor for the whole bill turns each line's price into its net price. With a factor
        // of 0.9, a phone priced at 200 that cost 150 has a net price of 180 and a profit of 30.
        const double factor = net_factor(total, vat, q.num_at(c["subtotal"]));
        t.key("items");
        t.raw('[');
        double cost = 0, calc_profit = 0;
        // This loop must run even for a bill that is not written, because it is what moves the
        // lines on to the next bill.
        while (more_items && items.int_at(0) == b.id) {
          const PhoneCost pc = cost_row(costs, items, 2);
          ItemFigures it;
          it.brand = items.text_at(3);
          it.model = items.text_at(4);
          it.supplier = items.text_at(9);
          const double price = round2(items.num_at(6));
          it.cost = round2(pc.net());
          it.net_price = round2(price * factor);
          it.profit = round2(it.net_price - it.cost);
          // This block appends to out directly for its braces and commas, so it needs its own
          // check; without it a bill past the cap would leave stray marks in the text.
          if (t.out) {
            if (out.back() != '[') out += ',';
            out += '{';
            t.column("id", items, 1);
            t.count("sale_id", b.id);
            t.column("phone_id", items, 2);
            t.text("brand", it.brand);
            t.text("model", it.model);
            t.column("imei1", items, 5);
            t.num("price", price);
            t.column("phone_code", items, 7);
            t.column("phone_status", items, 8);
            t.column("phone_supplier", items, 9);
            put_costs(t, pc);
            t.num("cost", it.cost);
            t.num("net_price", it.net_price);
            t.num("profit", it.profit);
            out += '}';
          }
          cost = round2(cost + it.cost);
          calc_profit += it.profit;
          b.items.push_back(std::move(it));
          more_items = items.step();
        }
        t.raw(']');
        // The lines read are all the bill's lines: the count needs no query of its own.
        b.units = static_cast<int64_t>(b.items.size());
        t.count("item_count", b.units);
        t.num("cost", cost);
        t.count("units", b.units);
        // The profit and the margin come from the figure stored on the bill, while calc_profit is
        // summed from the lines at the costs passed in, so the two can differ. A profit of 30 on a
        // gross of 180 is a margin of 16.7; a gross of zero gives 0 and avoids the division.
        t.num("profit", b.profit);
        t.num("calc_profit", round2(calc_profit));
        t.num("margin", b.gross == 0 ? 0.0 : round_places(b.profit / b.gross * 100, 1));
        t.num("revenue", b.gross);
        bills.push_back(std::move(b));
      });
}

// The other lists, each read by one dated query in ledger order. A page
// appends LIMIT and OFFSET to the same text.
constexpr const char* RETURNS_SQL =
    "SELECT r.*, s.invoice_no, COALESCE(s.vat_percent, 0) AS vat_percent, s.payment_method, p.code AS phone_code, "
    "p.brand, p.model FROM returns r LEFT JOIN sales s ON s.id = r.sale_id LEFT JOIN phones p ON p.id = r.phone_id "
    "WHERE r.date >= ? AND r.date < ? ORDER BY r.date, r.id";
// A repair belongs to the day it was handed over, and only delivered ones count. The count query
// below must keep the same condition, or a page and its total would disagree.
constexpr const char* REPAIRS_SQL =
    "SELECT * FROM repairs WHERE date_out >= ? AND date_out < ? AND status = 'Delivered' ORDER BY date_out, id";
// The id settles the order of rows with the same date. Without it, pages cut by LIMIT and OFFSET
// could repeat a row or miss one.
constexpr const char* EXPENSES_SQL = "SELECT * FROM expenses WHERE date >= ? AND date < ? ORDER BY date, id";
// The left join keeps a payment whose bill is not found; its invoice number and customer are then
// null.
constexpr const char* PAYMENTS_SQL =
    "SELECT py.*, s.invoice_no, s.customer_name FROM payments py LEFT JOIN sales s ON s.id = py.sale_id "
    "WHERE py.date >= ? AND py.date < ? ORDER BY py.date, py.id";

// Each list's count over a period, in LEDGER_LISTS order.
constexpr std::array<const char*, 5> COUNT_SQL = {
    "SELECT count(*) FROM sales WHERE date >= ? AND date < ?",
    "SELECT count(*) FROM returns WHERE date >= ? AND date < ?",
    "SELECT count(*) FROM repairs WHERE date_out >= ? AND date_out < ? AND status = 'Delivered'",
    "SELECT count(*) FROM expenses WHERE date >= ? AND date < ?",
    "SELECT count(*) FROM payments WHERE date >= ? AND date < ?",
};

void returns_of(Db& db, const Costs& costs, const std::string& sql, const Params& params, size_t cap, Fetch& f,
                std::string& out) {
  list_rows(db, out, sql, params, cap, {"date"}, [&](const Query& q, const Columns& c, RowText& t) {
    const PhoneCost pc = cost_row(costs, q, c["phone_id"]);
    const double refund = round2(q.num_at(c["refund_amount"]));
    // The bill's own VAT percent is used, and the query gives 0 when the return has no bill.
    const double net = round2(refund_net(refund, q.num_at(c["vat_percent"])));
    const double cost = round2(pc.net());
    // The phone comes back at its cost and the net refund is given up. A net refund of 100 on a
    // phone that cost 80 changes the profit by -20.
    const double effect = round2(cost - net);
    const std::string day = day_text_of(q, c["date"]);
    t.text("date", day);
    put_costs(t, pc);
    t.num("refund", refund);
    t.num("refund_net", net);
    // The VAT is what remains after the net, so the two parts add up to the refund to the cent.
    t.num("refund_vat", round2(refund - net));
    t.num("cost", cost);
    t.num("profit_effect", effect);
    f.returns.push_back({day, net, cost, effect});
  });
}

void repairs_of(Db& db, const std::string& sql, const Params& params, size_t cap, Fetch& f, std::string& out) {
  list_rows(db, out, sql, params, cap, {"advance"}, [&](const Query& q, const Columns& c, RowText& t) {
    const double final_cost = q.num_at(c["final_cost"]), advance = q.num_at(c["advance"]);
    // An advance above the final cost still counts as income. A final cost of 100 with 30 in
    // advance gives an income of 100 and a balance of 70; a final cost of 50 with 80 in advance
    // gives 80 and 0.
    const double income = round2(std::max(final_cost, advance));
    const std::string day = day_text_of(q, c["date_out"]);
    t.text("date", day);
    t.num("advance", round2(advance));
    t.num("income", income);
    t.num("balance", round2(std::max(final_cost - advance, 0.0)));
    f.repairs.push_back({day, income});
  });
}

// Expenses also make the profit and loss lines, so every one is kept as a row.
void expenses_of(Db& db, const std::string& sql, const Params& params, size_t cap, Fetch& f, std::string& out) {
  f.expenses = json::array();
  json written = json::array();
  Query q(db, sql, params);
  while (q.step()) {
    json r = q.row();
    // A date that is not text becomes an empty string, so the field is a string in every row.
    r["date"] = r["date"].is_string() ? first_chars(r["date"].get<std::string>(), 10) : "";
    r["amount"] = round2(num_of(r, "amount"));
    // The copy for the text has to be made before the row is moved into f.expenses on the next
    // line.
    if (written.size() < cap) written.push_back(r);
    f.expenses.push_back(std::move(r));
  }
  // Bytes that are not valid UTF-8 are replaced in the text; by default the JSON library would
  // throw and the whole list would be lost.
  out += written.dump(-1, ' ', false, json::error_handler_t::replace);
}

void payments_of(Db& db, const std::string& sql, const Params& params, size_t cap, Fetch& f, std::string& out) {
  list_rows(db, out, sql, params, cap, {"date", "amount"}, [&](const Query& q, const Columns& c, RowText& t) {
    const std::string day = day_text_of(q, c["date"]);
    const double amount = round2(q.num_at(c["amount"]));
    t.text("date", day);
    t.num("amount", amount);
    f.payments.push_back({day, amount});
  });
}

// An entry of a breakdown: the fields every kind may carry; each kind
// answers only its own.
struct Entry {
  std::string date, name, phone, brand, model, method;
  int64_t bills = 0, units = 0, returns_n = 0, repairs_n = 0;
  double gross = 0, discounts = 0, returns_net = 0, returns_cost = 0, repair_income = 0, collected = 0;
  double revenue = 0, cogs = 0, gp = 0, due = 0;
};

// Entries by key, created the first time their key is met.
class Breakdown {
 public:
  // The reference points into a vector, so a later call that creates an entry in the same
  // breakdown may leave it dangling. Finish with one entry before asking for the next, and hold
  // pointers together only when they come from different breakdowns. An existing key does not run
  // init, so the first spelling met is the one shown.
  Entry& at(const std::string& key, const std::function<void(Entry&)>& init) {
    auto [it, fresh] = index_.try_emplace(key, entries_.size());
    if (fresh) {
      entries_.emplace_back();
      init(entries_.back());
    }
    return entries_[it->second];
  }
  // The entries by revenue, largest first, ties by their name (or model);
  // the first n, each written by out.
  json top(size_t n, const std::function<json(const Entry&)>& out, bool with_gp = true) {
    // Only the revenue orders the entries; the other sums are rounded for
    // the entries answered (a year holds thousands of customers).
    for (auto& e : entries_) e.revenue = round2(e.revenue);
    // Models carry no name and are compared by model. Payment methods carry neither, so equal ones
    // stay in the order they were first met.
    auto tie = [](const Entry& e) -> const std::string& { return e.name.empty() ? e.model : e.name; };
    // Sorting moves the entries while index_ keeps their old places, so at() must not be called
    // after this. The revenues were rounded first so that sums differing only by floating point
    // error count as ties.
    std::stable_sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
      if (a.revenue != b.revenue) return a.revenue > b.revenue;
      return tie(a) < tie(b);
    });
    json list = json::array();
    for (size_t i = 0; i < entries_.size() && i < n; ++i) {
      Entry& e = entries_[i];
      e.cogs = round2(e.cogs);
      e.gp = round2(e.gp);
      e.due = round2(e.due);
      json o = out(e);
      // The margin is left out when there is no revenue to divide by. A gross profit of 25 on a
      // revenue of 200 gives 12.5.
      if (with_gp && entries_[i].revenue != 0) o["margin"] = round_places(entries_[i].gp / entries_[i].revenue * 100, 1);
      list.push_back(std::move(o));
    }
    return list;
  }
  std::vector<Entry>& entries() { return entries_; }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<Entry> entries_;
};

std::string lower(std::string s) {
  // The cast is needed because tolower is undefined for negative values, which bytes outside ASCII
  // can be where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

json sales_entry(const Entry& e, const char* first, const std::string& value, bool cogs) {
  json o = {{first, value}};
  // This replaces the object made above, so a model answers with its brand and model and has no
  // field called first. Brand entries set only their name and keep it.
  if (!e.brand.empty() || !e.model.empty()) o = {{"brand", e.brand}, {"model", e.model}};
  if (!cogs) o["bills"] = e.bills;
  o["units"] = e.units;
  o["revenue"] = e.revenue;
  if (cogs) o["cogs"] = e.cogs;
  o["gp"] = e.gp;
  return o;
}

}  // namespace

// The cap limits only the texts. The figures cover every row of the period, so acc_aggregate gets
// full sums from a Fetch whose lists were cut short. The texts stand in the order of the ledger
// lists.
Fetch acc_fetch(Db& db, const Costs& costs, const Period& p, size_t cap) {
  Fetch f;
  const Params range = day_range(p);
  bills_with_items(db, costs, period_bills(p), cap, f.bills, f.texts[0]);
  returns_of(db, costs, RETURNS_SQL, range, cap, f, f.texts[1]);
  repairs_of(db, REPAIRS_SQL, range, cap, f, f.texts[2]);
  expenses_of(db, EXPENSES_SQL, range, cap, f, f.texts[3]);
  payments_of(db, PAYMENTS_SQL, range, cap, f, f.texts[4]);
  return f;
}

// Writes chosen bills of the period as objects parted by commas, without the array brackets, so
// they can be put inside a larger list. They come in ledger order, not in the order of ids, and an
// id outside the period is left out.
std::string acc_bill_rows(Db& db, const Costs& costs, const Period& p, const std::vector<int64_t>& ids) {
  if (ids.empty()) return "";
  BillScope scope = period_bills(p);
  scope.where += " AND s.id IN (?";
  // One placeholder is already in place, which is why an empty list returned early. The ids are
  // bound after the two dates, in the order of the placeholders.
  for (size_t i = 1; i < ids.size(); ++i) scope.where += ",?";
  scope.where += ')';
  scope.params.insert(scope.params.end(), ids.begin(), ids.end());
  std::vector<BillFigures> bills;
  std::string out;
  bills_with_items(db, costs, scope, ids.size(), bills, out);
  return out.substr(1, out.size() - 2);
}

LedgerPage acc_ledger_page(Db& db, const Period& p, const std::string& list, int64_t offset, int64_t limit) {
  // The position found here picks both the count query and the case below. An unknown name gives
  // the position past the end, which COUNT_SQL.at refuses by throwing, before the default case
  // could take it for payments.
  const auto at = static_cast<size_t>(
      std::find_if(LEDGER_LISTS.begin(), LEDGER_LISTS.end(), [&](const char* l) { return list == l; }) -
      LEDGER_LISTS.begin());
  LedgerPage page;
  const Params range = day_range(p), paged = with(range, {limit, offset});
  page.count = db.scalar(COUNT_SQL.at(at), range).get<int64_t>();
  const auto cap = static_cast<size_t>(limit);
  const std::string window = " LIMIT ? OFFSET ?";
  Fetch f;
  switch (at) {
    case 0: {
      // The window sits inside a subquery on sales because this condition also goes into the query
      // of lines, where a plain LIMIT would count lines and not bills.
      const BillScope scope{"s.id IN (SELECT id FROM sales WHERE date >= ? AND date < ? ORDER BY date, id" + window + ")",
                            paged};
      const Costs costs = phone_costs_of(
          db, "SELECT si.phone_id FROM sales s JOIN sale_items si ON si.sale_id = s.id WHERE " + scope.where, paged);
      bills_with_items(db, costs, scope, cap, f.bills, page.rows);
      break;
    }
    case 1: {
      // The same order and window as the page itself, so costs are read for just the phones its
      // returns name.
      const Costs costs =
          phone_costs_of(db, "SELECT phone_id FROM returns WHERE date >= ? AND date < ? ORDER BY date, id" + window, paged);
      returns_of(db, costs, RETURNS_SQL + window, paged, cap, f, page.rows);
      break;
    }
    case 2: repairs_of(db, REPAIRS_SQL + window, paged, cap, f, page.rows); break;
    case 3: expenses_of(db, EXPENSES_SQL + window, paged, cap, f, page.rows); break;
    default: payments_of(db, PAYMENTS_SQL + window, paged, cap, f, page.rows); break;
  }
  return page;
}

json acc_aggregate(const Fetch& f) {
  Breakdown days, brands, models, suppliers, staff, customers, methods;
  // Whichever list meets a day first creates it, so a day with only a repair or a payment still
  // gets its row.
  auto day = [&](const std::string& d) -> Entry& { return days.at(d, [&](Entry& e) { e.date = d; }); };
  for (const auto& b : f.bills) {
    Entry& d = day(b.day);
    d.bills += 1;
    d.units += b.units;
    d.gross += b.gross;
    d.discounts += b.discount;
    d.gp += b.profit;
    for (Entry* e : {&staff.at(b.sold_by, [&](Entry& x) { x.name = b.sold_by; }),
                     &methods.at(b.method, [&](Entry& x) { x.method = b.method; })}) {
      e->bills += 1;
      e->units += b.units;
      e->revenue += b.gross;
      e->gp += b.profit;
    }
    std::string name = trim(b.customer), phone = trim(b.phone);
    if (name.empty()) name = "Walk-in";
    // Letter case and outer spaces do not split a customer, but a different phone does. Bills with
    // neither name nor phone all fall together under one Walk-in entry.
    Entry& c = customers.at(lower(name) + "|" + phone, [&](Entry& x) {
      x.name = name;
      x.phone = phone;
    });
    c.bills += 1;
    c.units += b.units;
    c.revenue += b.gross;
    c.due += b.due;
    for (const auto& it : b.items) {
      const std::string brand = it.brand.empty() ? "Unbranded" : it.brand;
      const std::string model = it.model.empty() ? "—" : it.model;
      std::string skey = sup_key(it.supplier), sname = trim(it.supplier);
      if (skey.empty()) {
        skey = "__unassigned";
        sname = "No supplier recorded";
      }
      // Goods take the profit worked out line by line, while days, sellers and methods take the
      // profit stored on the bill, so their totals need not agree. The brand is part of the
      // model's key, which keeps equal model names of two brands apart.
      for (Entry* e : {&brands.at(brand, [&](Entry& x) { x.name = brand; }),
                       &models.at(brand + "|" + model, [&](Entry& x) {
                         x.brand = brand;
                         x.model = model;
                       }),
                       &suppliers.at(skey, [&](Entry& x) { x.name = sname; })}) {
        e->units += 1;
        e->revenue += it.net_price;
        e->cogs += it.cost;
        e->gp += it.profit;
      }
    }
  }
  // Returns and repairs change only the day they happened on; brands, sellers and customers keep
  // their sales before returns. A day with a bill profit of 40, a return effect of -20 and a
  // repair income of 50 ends at 70.
  for (const auto& r : f.returns) {
    Entry& d = day(r.day);
    d.returns_n += 1;
    d.returns_net += r.refund_net;
    d.returns_cost += r.cost;
    d.gp += r.profit_effect;
  }
  for (const auto& r : f.repairs) {
    Entry& d = day(r.day);
    d.repairs_n += 1;
    d.repair_income += r.income;
    d.gp += r.income;
  }
  // Money counts on the day it was paid, whatever the day of its bill.
  for (const auto& py : f.payments) day(py.day).collected += py.amount;

  auto& all_days = days.entries();
  // Dates written year first sort correctly as text, so this puts the newest day first and an
  // empty date last. Each day occurs once, so no ties need settling.
  std::sort(all_days.begin(), all_days.end(), [](const Entry& a, const Entry& b) { return a.date > b.date; });
  json by_day = json::array();
  for (const auto& e : all_days) {
    // The parts are rounded before net_sales is made from them, so the row adds up as shown: a
    // gross of 500, returns of 100 and repairs of 50 give 450.
    const double gross = round2(e.gross), returns_net = round2(e.returns_net), repair_income = round2(e.repair_income);
    by_day.push_back({{"date", e.date},
                      {"bills", e.bills},
                      {"units", e.units},
                      {"gross", gross},
                      {"discounts", round2(e.discounts)},
                      {"returns_net", returns_net},
                      {"returns_cost", round2(e.returns_cost)},
                      {"repair_income", repair_income},
                      {"net_sales", round2(gross - returns_net + repair_income)},
                      {"collected", round2(e.collected)},
                      {"gp", round2(e.gp)},
                      {"returns_n", e.returns_n},
                      {"repairs_n", e.repairs_n}});
  }
  auto named = [](const char* key) {
    return [key](const Entry& e) { return sales_entry(e, key, std::string(key) == "method" ? e.method : e.name, false); };
  };
  auto goods = [](const Entry& e) { return sales_entry(e, "name", e.name, true); };
  return {
      {"by_day", std::move(by_day)},
      {"by_brand", brands.top(30, goods)},
      {"by_model", models.top(40, goods)},
      {"by_supplier", suppliers.top(30, goods)},
      {"by_staff", staff.top(30, named("name"))},
      {"by_customer", customers.top(20,
                                    [](const Entry& e) {
                                      return json{{"name", e.name},  {"phone", e.phone},     {"bills", e.bills},
                                                  {"units", e.units}, {"revenue", e.revenue}, {"due", e.due}};
                                    },
                                    false)},
      {"by_method", methods.top(20, named("method"))},
  };
}

}  // namespace cv::accounts
