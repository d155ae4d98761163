// Purchasing: the stock cost ledger (every payment for stock booked against
// the money source that paid it), repair costs and supplier discounts on a
// phone, and the supplier book.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv {

// The money sources, in order: the cash drawer, the bank, the owner's money
// kept outside, a partner's money. Anything else means not paid.
extern const std::vector<std::string> PAY_SOURCES;
bool is_pay_source(const std::string& source);

// The suggested parts of a repair cost and reasons of a supplier discount,
// in the order offered; other texts are accepted too.
extern const std::vector<std::string> REPAIR_PARTS;
extern const std::vector<std::string> DISCOUNT_REASONS;

// Bookings, inside the caller's transaction. Each returns the new ledger row
// id, or nothing when nothing was booked (not a money source, an amount of
// 0 or less). A "Drawer" booking also writes its drawer row ("sp#" + id).
std::optional<int64_t> record_stock_payment(Db& db, const std::string& source, const std::string& person, double amount,
                                            const std::string& ref, const std::string& kind, const std::string& date);
std::optional<int64_t> record_repair_payment(Db& db, const std::string& source, const std::string& person,
                                             double amount, const std::string& ref, const std::string& label,
                                             const std::string& date);
// Money back into a source: a negative ledger amount, a drawer row "in".
std::optional<int64_t> record_discount_refund(Db& db, const std::string& source, const std::string& person,
                                              double amount, const std::string& ref, const std::string& label,
                                              const std::string& date);
// Removes every ledger row under ref and the drawer rows they wrote.
void reverse_stock_payments(Db& db, const std::string& ref);

double phone_repair_total(Db& db, int64_t phone_id);
double phone_discount_total(Db& db, int64_t phone_id);
// Buy price + repair costs - supplier discounts; 0 for no such phone.
double phone_net_cost(Db& db, int64_t phone_id);
// Reverses and deletes a phone's repair costs and discounts (phone deletion).
void remove_phone_costs(Db& db, int64_t phone_id);

// Suppliers: the loose name key, and the book entry for a name met on stock.
std::string sup_key(const std::string& name);
std::optional<int64_t> ensure_supplier(Db& db, const std::string& name);

// What came from one supplier key, over phones, purchase bills and shipments.
struct SupplierStats {
  // Each spelling met for the key with how often, in the order first met.
  std::vector<std::pair<std::string, int64_t>> names;
  int64_t units = 0, in_stock = 0;  // phones, any status / "In Stock"
  double cost = 0;                  // their buy prices
  std::set<std::string> dates;      // days phones came in
  std::string last;                 // latest day among phones, bills and shipments
  int64_t bills = 0;
  double purchase_total = 0;
  int64_t shipments = 0, ship_units = 0;
  double ship_total = 0;
};
// One entry per key met on stock (empty keys left out).
std::map<std::string, SupplierStats> supplier_stock_stats(Db& db);
// The distinct supplier texts of a table ("phones" or "shipments") with a key.
std::vector<std::string> supplier_texts(Db& db, const std::string& table, const std::string& key);

std::vector<Route> purchasing_routes();

}  // namespace cv
