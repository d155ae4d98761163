// The dashboard: stock counts and alerts, sales totals, the day and the week,
// profit and loss of four periods, chart series, the latest handsets sold,
// the month's best models and where the money stands. Every bill is read
// once; staff get the same answer with the money figures taken out.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>
#include <unordered_map>

#include "app/accounts/accounts.h"
#include "app/accounts/calendar.h"
#include "app/accounts/figures.h"
#include "app/accounts/handlers.h"
#include "app/cash/cash.h"
#include "app/host/host.h"
#include "app/sales/sales.h"
#include "app/store/store.h"

namespace cv {

namespace {

namespace cal = calendar;

// The keys staff never see, at the top of the answer.
const char* const OWNER_ONLY[] = {"stock_value", "potential_profit", "revenue",      "profit",
                                  "refunds",     "net_profit",       "monthly",      "expenses_month",
                                  "dues_total",  "dues_count",       "pl_periods",   "series",
                                  "month_days",  "per_phone",        "top_models",   "money"};

// Running totals of a group of bills: their totals, their stored profits and their number. They
// stay unrounded while bills are added, so rounding errors don't pile up; slice_entry rounds when
// a chart point is written.
struct Sums {
  double rev = 0, gp = 0;
  int64_t c = 0;
  void add(double total, double profit) {
    rev += total;
    gp += profit;
    ++c;
  }
};

// The sums of the key a date starts with, remembering the last key: bills
// come in id order, mostly day after day, so the next bill is most often in
// the same month and year as the one before.
struct LastKey {
  // The key that sums stands for. It means nothing while sums is null.
  std::string key;
  Sums* sums = nullptr;
  // Keep one LastKey for each map: it returns the remembered pointer without looking at which map
  // was passed. The pointer stays good while the map grows, because inserting into a std::map
  // doesn't move its other entries.
  Sums& of(std::map<std::string, Sums>& by, const std::string& date, size_t n) {
    // A string_view built from a pointer and a length checks nothing, so the length is cut to the
    // text's own. A date shorter than n is grouped under the whole of its text.
    const std::string_view k(date.data(), std::min(n, date.size()));
    // The null test covers the first bill: if its date were empty, the key would equal the still
    // empty remembered key and sums would be followed while null.
    if (!sums || k != key) {
      key = k;
      sums = &by[key];
    }
    return *sums;
  }
};

double num_or_zero(const Query& q, int c) { return q.is_null(c) ? 0.0 : q.num_at(c); }

// Stock counts, the in-stock value and its potential profit, brands and
// models running low.
void stock_figures(Db& db, int64_t low_limit, json& out) {
  // total() over a comparison counts the rows where it is true and gives 0 for an empty table,
  // where sum() would give NULL. A phone with some other status counts only in the first figure.
  Query counts(db,
               "SELECT count(*), total(status = 'In Stock'), total(status = 'Sold'), total(status = 'Reserved'), "
               "total(status = 'Repair') FROM phones");
  counts.step();
  out["total"] = counts.int_at(0);
  out["in_stock"] = counts.int_at(1);
  out["sold"] = counts.int_at(2);
  out["reserved"] = counts.int_at(3);
  out["repair"] = counts.int_at(4);

  // Repair costs and supplier discounts of the phones in stock only.
  Query value(db,
              "SELECT total(p.purchase_price), total(p.sale_price - p.purchase_price), "
              "total((SELECT total(amount) FROM phone_repairs r WHERE r.phone_id = p.id)), "
              "total((SELECT total(amount) FROM phone_discounts d WHERE d.phone_id = p.id)) "
              "FROM phones p WHERE p.status = 'In Stock'");
  // An aggregate without GROUP BY gives one row even when no phone is in stock, so there is a row
  // to read here.
  value.step();
  const double buy = value.num_at(0), margin = value.num_at(1), repairs = value.num_at(2), discounts = value.num_at(3);
  // A phone bought for 100 with 10 of repairs and a discount of 5 is worth 105 in stock. If it
  // sells for 150, its margin of 50 becomes a potential profit of 45.
  out["stock_value"] = buy + repairs - discounts;
  out["potential_profit"] = margin - repairs + discounts;

  json brands = json::array(), low_brands = json::array(), low_models = json::array();
  // Fewest in stock first, then by name. A brand with nothing in stock forms no group, so it
  // appears in neither list.
  Query b(db,
          "SELECT brand, count(*) AS c FROM phones WHERE status = 'In Stock' GROUP BY brand ORDER BY c, brand");
  while (b.step()) {
    json entry = {{"brand", b.value_at(0)}, {"c", b.int_at(1)}};
    // The limit itself counts as low. The entry is copied here before the next line moves it away.
    if (b.int_at(1) <= low_limit) low_brands.push_back(entry);
    brands.push_back(std::move(entry));
  }
  Query m(db,
          "SELECT brand, model, count(*) AS c FROM phones WHERE status = 'In Stock' GROUP BY brand, model "
          "HAVING c <= ? ORDER BY c, brand, model",
          {low_limit});
  while (m.step()) low_models.push_back({{"brand", m.value_at(0)}, {"model", m.value_at(1)}, {"c", m.int_at(2)}});
  out["brands"] = std::move(brands);
  out["low_brands"] = std::move(low_brands);
  out["low_models"] = std::move(low_models);
  out["low_stock_count"] = out["in_stock"];
}

json slice_entry(const std::string& k, const std::string& lbl, const Sums& s) {
  return {{"k", k}, {"lbl", lbl}, {"rev", round2(s.rev)}, {"gp", round2(s.gp)}};
}

// The 8 latest handsets sold with what each earned at the phone's cost now.
json per_phone(Db& db) {
  json out = json::array();
  // The inner SELECT cuts to eight items before costs are looked up, so the two cost sums run for
  // those items only. The order is repeated outside because a join need not keep a subquery's
  // order. The LEFT JOIN keeps an item whose phone row is gone, with a purchase price of 0.
  Query q(db,
          "SELECT i.brand, i.model, i.storage, i.color, i.grade, i.price, i.invoice_no, i.date, i.customer_name, "
          "COALESCE(p.purchase_price, 0) + "
          "(SELECT total(amount) FROM phone_repairs r WHERE r.phone_id = i.phone_id) - "
          "(SELECT total(amount) FROM phone_discounts d WHERE d.phone_id = i.phone_id) "
          "FROM (SELECT si.*, s.invoice_no, s.date, s.customer_name FROM sale_items si "
          "JOIN sales s ON s.id = si.sale_id ORDER BY si.sale_id DESC, si.id DESC LIMIT 8) i "
          "LEFT JOIN phones p ON p.id = i.phone_id ORDER BY i.sale_id DESC, i.id DESC");
  while (q.step()) {
    json item = json::object();
    // The first nine columns go out under their SQL names. The tenth is the unnamed cost
    // expression, so it is added by hand below.
    for (int c = 0; c < 9; ++c) item[q.column_name(c)] = q.value_at(c);
    const double cost = q.num_at(9);
    item["cost"] = cost;
    // With a price of 500, a purchase price of 400, repairs of 20 and a discount of 10, the cost
    // is 410 and the profit 90. A null price counts as 0.
    item["profit"] = round2(num_or_zero(q, 5) - cost);
    out.push_back(std::move(item));
  }
  return out;
}

// This month's models by what they earned, at each phone's cost now.
json top_models(Db& db, const std::string& month_first) {
  json out = json::array();
  // Both prices are coalesced inside the sum because one NULL would make the whole row's profit
  // NULL, and total() would then skip the row. Equal profits are ordered by brand and model, which
  // keeps the list stable.
  Query q(db,
          "SELECT si.brand, si.model, count(*) AS units, total(si.price) AS revenue, "
          "total(COALESCE(si.price, 0) - COALESCE(p.purchase_price, 0) - "
          "(SELECT total(amount) FROM phone_repairs r WHERE r.phone_id = si.phone_id) + "
          "(SELECT total(amount) FROM phone_discounts d WHERE d.phone_id = si.phone_id)) AS profit "
          "FROM sales s JOIN sale_items si ON si.sale_id = s.id LEFT JOIN phones p ON p.id = si.phone_id "
          "WHERE s.date >= ? GROUP BY si.brand, si.model ORDER BY profit DESC, si.brand, si.model LIMIT 6",
          {month_first});
  while (q.step()) out.push_back(q.row());
  return out;
}

// Takes the money and profit figures out of an answer for staff.
void mask_for_staff(json& out) {
  // Erasing a key that isn't there does nothing. The loops below handle figures nested inside
  // entries that staff still receive, which a top-level key can't reach.
  for (const char* key : OWNER_ONLY) out.erase(key);
  for (auto& bill : out["recent_sales"]) bill.erase("profit");
  for (const char* key : {"t", "hi", "lo"}) out["today"].erase(key);
  for (auto& day : out["week"]) day.erase("t");
}

}  // namespace

// today must be a valid YYYY-MM-DD date: its day number is dereferenced unchecked, and the year
// and month are cut out by position.
json dashboard_figures(Db& db, const std::string& today, bool owner) {
  const auto settings = settings_of(db);
  const int64_t now = *cal::day_number(today);
  // weekday counts from Monday as 0, so on a Wednesday this goes back 2 days.
  const int64_t monday = now - cal::weekday(now);
  const int year = std::stoi(today.substr(0, 4)), month = std::stoi(today.substr(5, 2));
  const std::string month_first = today.substr(0, 8) + "01";
  // Days before this are left out of the per-day map. The window must reach the oldest day slice
  // asks for, which is the start of the twelve-week chart, at most 83 days back. The month and
  // year charts have maps of their own.
  const std::string chart_from = cal::day_text(now - 400);

  json out = json::object();
  stock_figures(db, accounts::whole_setting(settings, "low_stock_limit", 5), out);

  // Every bill once: the all-time totals and dues, the months and years, the
  // days of the charts, and today and this week by their exact date.
  Sums all, today_sums;
  // dues_total takes every bill's due as it is, while outstanding and dues_count take only those
  // that is_due accepts.
  double dues_total = 0, outstanding = 0, hi = 0, lo = 0;
  int64_t dues_count = 0;
  std::map<std::string, Sums> months, years;
  std::unordered_map<std::string, Sums> days;
  std::array<Sums, 7> week{};
  LastKey last_month, last_year;
  const std::string week_from = cal::day_text(monday), week_to = cal::day_text(monday + 6);
  accounts::each_bill_due(db, "", [&](const accounts::BillDue& b, const Query&) {
    all.add(b.total, b.profit);
    dues_total += b.due;
    if (is_due(b.due)) {
      ++dues_count;
      outstanding += b.due;
    }
    // Seven characters give the year and month, four the year alone.
    last_month.of(months, b.date, 7).add(b.total, b.profit);
    last_year.of(years, b.date, 4).add(b.total, b.profit);
    // Dates written year first sort as text in day order, so plain string comparison is enough.
    if (b.date >= chart_from) days[b.date.substr(0, 10)].add(b.total, b.profit);
    if (b.date == today) {
      // The day's first bill sets both ends; starting from 0 would leave the lowest at 0. The
      // count must be read before add raises it.
      hi = today_sums.c ? std::max(hi, b.total) : b.total;
      lo = today_sums.c ? std::min(lo, b.total) : b.total;
      today_sums.add(b.total, b.profit);
    }
    // The text range keeps the index within 0 to 6, and day_number drops a text that sorts inside
    // the week but is no real day.
    if (b.date.size() == 10 && b.date >= week_from && b.date <= week_to) {
      if (auto n = cal::day_number(b.date)) week[static_cast<size_t>(*n - monday)].add(b.total, b.profit);
    }
  });
  // Sums the days a to b, both included. A day without bills has no entry and adds nothing. The
  // count is left at 0, since the charts don't use it.
  auto slice = [&](int64_t a, int64_t b) {
    Sums s;
    for (int64_t d = a; d <= b; ++d) {
      auto it = days.find(cal::day_text(d));
      if (it != days.end()) {
        s.rev += it->second.rev;
        s.gp += it->second.gp;
      }
    }
    return s;
  };

  const json returns = *db.one("SELECT total(refund_amount) AS t, count(*) AS n FROM returns");
  const double refunds = num_of(returns, "t");
  out["revenue"] = all.rev;
  out["profit"] = all.gp;
  out["sales_count"] = all.c;
  out["refunds"] = refunds;
  // Expenses are not taken off here, unlike the net of each period in pl_periods.
  out["net_profit"] = round2(all.gp - refunds);
  out["returns_count"] = int_of(returns, "n");

  json recent = json::array();
  Query r(db, "SELECT * FROM sales ORDER BY id DESC LIMIT 6");
  while (r.step()) recent.push_back(r.row());
  out["recent_sales"] = std::move(recent);

  json monthly = json::array();
  // Walks back from the newest month and inserts at the front, so the list reads oldest to newest.
  // Only months with bills appear, whereas the month series below fills gaps with zeros.
  for (auto it = months.rbegin(); it != months.rend() && monthly.size() < 6; ++it)
    monthly.insert(monthly.begin(), json{{"m", it->first}, {"t", it->second.rev}, {"c", it->second.c}});
  out["monthly"] = std::move(monthly);
  out["expenses_month"] =
      db.scalar("SELECT total(amount) FROM expenses WHERE substr(date, 1, 7) = ?", {today.substr(0, 7)});
  out["dues_total"] = round2(dues_total);
  out["dues_count"] = dues_count;
  out["today"] = {{"d", today}, {"c", today_sums.c}, {"t", today_sums.rev}, {"hi", hi}, {"lo", lo}};
  json week_days = json::array();
  for (int64_t i = 0; i < 7; ++i) {
    const Sums& s = week[static_cast<size_t>(i)];
    week_days.push_back({{"d", cal::day_text(monday + i)}, {"t", s.rev}, {"c", s.c}, {"future", monday + i > now}});
  }
  out["week"] = std::move(week_days);
  // Without COALESCE a repair with a null status would fail the comparison and not be counted as
  // open.
  out["repairs_open"] = db.scalar("SELECT count(*) FROM repairs WHERE COALESCE(status, '') <> 'Delivered'");
  out["next_invoice"] = next_invoice(db, settings).invoice_no;
  out["pl_periods"] = {{"day", pl_range_db(db, today, today, "Today")},
                       {"week", pl_range_db(db, week_from, today, "This week")},
                       {"month", pl_range_db(db, month_first, today, "This month")},
                       {"year", pl_range_db(db, today.substr(0, 4) + "-01-01", today, "This year")}};

  json series = {{"day", json::array()}, {"week", json::array()}, {"month", json::array()}, {"year", json::array()}};
  for (int64_t i = 13; i >= 0; --i)
    series["day"].push_back(slice_entry(cal::day_text(now - i), cal::day_month(now - i), slice(now - i, now - i)));
  // Twelve weeks starting on Mondays, oldest first; the current one is cut off at today.
  for (int64_t i = 11; i >= 0; --i) {
    const int64_t start = monday - 7 * i;
    series["week"].push_back(
        slice_entry(cal::day_text(start), cal::day_month(start), slice(start, std::min(start + 6, now))));
  }
  auto sums_of = [](const std::map<std::string, Sums>& by, const std::string& k) {
    auto it = by.find(k);
    return it == by.end() ? Sums{} : it->second;
  };
  for (int i = 11; i >= 0; --i) {
    // Months are counted in one number so that stepping back crosses years. For February 2024 it
    // is 24289; 11 less is 24278, which gives year 2023 and remainder 2, so March 2023.
    const int index = year * 12 + (month - 1) - i;
    const int y = index / 12, m = index % 12 + 1;
    char k[16];
    // The zero padding must match the first seven characters of a bill's date, or the lookup in
    // months finds nothing.
    std::snprintf(k, sizeof k, "%04d-%02d", y, m);
    const std::string yy = std::to_string(y % 100);
    const std::string lbl = std::string(cal::month_short(m)) + " " + (yy.size() < 2 ? "0" + yy : yy);
    series["month"].push_back(slice_entry(k, lbl, sums_of(months, k)));
  }
  for (int y = year - 4; y <= year; ++y) {
    char k[16];
    std::snprintf(k, sizeof k, "%04d", y);
    series["year"].push_back(slice_entry(k, k, sums_of(years, k)));
  }
  out["series"] = std::move(series);

  json month_days = json::array();
  for (int64_t d = *cal::day_number(month_first); d <= now; ++d)
    month_days.push_back({{"d", cal::day_text(d)}, {"rev", round2(slice(d, d).rev)}});
  out["month_days"] = std::move(month_days);
  out["per_phone"] = per_phone(db);
  out["top_models"] = top_models(db, month_first);

  // What customers owe is the cash view's figure, summed from the same
  // bills' dues as above.
  const CashPosition money = cash_position(db, false);
  out["money"] = {{"cash", round2(money.cash_on_hand)},
                  {"bank", round2(money.in_bank)},
                  {"outstanding", round2(outstanding)}};
  out["settings"] = settings_json(db);

  // Masking comes last, once all the keys it removes or reaches into have been filled.
  if (!owner) mask_for_staff(out);
  return out;
}

namespace accounts {

// The date is read once and passed in, so the ranges built from it agree even if midnight passes
// meanwhile.
Reply dashboard(Ctx& ctx) { return ok(dashboard_figures(ctx.db(), cv::today(), is_owner(ctx))); }

}  // namespace accounts

}  // namespace cv
