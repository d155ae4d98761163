// Fills a freshly created shop database with years of trading: phones bought
// singly and in lots, bills with their items and payments, customers with
// loyalty points, returns, repair costs and supplier discounts on stock, the
// stock cost ledger with its drawer rows, and customer repair jobs.
//
// The database must come from `celvano --check` and hold no stock or bills
// yet; everything is written in one transaction, with the same rules the
// program follows when it writes these rows itself (stock codes and their
// counter, unique IMEIs, bill money with VAT on top, the sale money rule,
// ledger references), so that the program opens the result as its own.
//
//   celvano-generate --db <inventory.db> [--size small|medium|large]
//                    [--phones N] [--bills N] [--customers N] [--repairs N]
//                    [--seed N] [--years N]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Sizes and the shape of the shop.

struct Size {
  const char* name;
  // Phones and repairs come out in exactly the numbers asked for. Bills are a target that the
  // sales may miss, and customers are capped by the bills that are drawn to have a customer.
  int phones, bills, customers, repairs;
};

// The presets are only a starting point: parse() copies one of them and then lets --phones,
// --bills, --customers and --repairs overwrite single numbers.
const Size SIZES[] = {
    {"small", 1000, 1000, 300, 200},
    {"medium", 10000, 10000, 3000, 2000},
    {"large", 100000, 100000, 30000, 20000},
};

// Written as the currency of bills and of phones not billed in dollars; catalogue prices, expenses
// and capital are amounts in this money too.
const char* const HOME = "AED";
const double USD_RATE = 3.6725;  // the dirham's peg, what imported lots are converted at
const double VAT = 5;            // the shop's VAT setting
const double EARN_RATE = 50;     // loyalty_earn: one point per 50 of a bill's total
const int FIRST_INVOICE = 1001;  // invoice_next of a new shop
const int FIRST_JOB = 1001;      // repair_next of a new shop
// Minutes since midnight, 600 and 1320. The closing minute itself is excluded when a moment is
// drawn, so the latest one is 21:59.
const int OPEN_MINUTE = 10 * 60, CLOSE_MINUTE = 22 * 60;

struct Model {
  const char* brand;
  const char* model;
  int year;     // released in September of that year, near enough
  // This is the price that STORAGE_PRICE scales, so it belongs to the 128GB model with factor 1.0;
  // 64GB costs 0.92 of it and 1TB 1.5 times as much.
  double base;  // launch price of the base storage, in home money
};

// Phone::model holds an index into this table. The order matters for repeatable output: pick_model
// walks it from the top, so moving, adding or removing a row changes the shop that a given seed
// produces.
const Model CATALOGUE[] = {
    {"Apple", "iPhone X", 2017, 3600},
    {"Apple", "iPhone XR", 2018, 2700},
    {"Apple", "iPhone XS Max", 2018, 4600},
    {"Apple", "iPhone 11", 2019, 2800},
    {"Apple", "iPhone 11 Pro", 2019, 4200},
    {"Apple", "iPhone 11 Pro Max", 2019, 4600},
    {"Apple", "iPhone SE (2020)", 2020, 1700},
    {"Apple", "iPhone 12", 2020, 3400},
    {"Apple", "iPhone 12 Pro", 2020, 4300},
    {"Apple", "iPhone 12 Pro Max", 2020, 4700},
    {"Apple", "iPhone 13", 2021, 3400},
    {"Apple", "iPhone 13 Pro", 2021, 4300},
    {"Apple", "iPhone 13 Pro Max", 2021, 4700},
    {"Apple", "iPhone 14", 2022, 3400},
    {"Apple", "iPhone 14 Plus", 2022, 3800},
    {"Apple", "iPhone 14 Pro", 2022, 4300},
    {"Apple", "iPhone 14 Pro Max", 2022, 4700},
    {"Apple", "iPhone 15", 2023, 3400},
    {"Apple", "iPhone 15 Plus", 2023, 3800},
    {"Apple", "iPhone 15 Pro", 2023, 4300},
    {"Apple", "iPhone 15 Pro Max", 2023, 5100},
    {"Apple", "iPhone 16", 2024, 3400},
    {"Apple", "iPhone 16 Pro", 2024, 4300},
    {"Apple", "iPhone 16 Pro Max", 2024, 5100},
    {"Samsung", "Galaxy Note 10+", 2019, 4200},
    {"Samsung", "Galaxy S20", 2020, 3200},
    {"Samsung", "Galaxy Note 20 Ultra", 2020, 4600},
    {"Samsung", "Galaxy S21", 2021, 3200},
    {"Samsung", "Galaxy S21 Ultra", 2021, 4700},
    {"Samsung", "Galaxy A52", 2021, 1400},
    {"Samsung", "Galaxy S22", 2022, 3200},
    {"Samsung", "Galaxy S22 Ultra", 2022, 4700},
    {"Samsung", "Galaxy A53", 2022, 1400},
    {"Samsung", "Galaxy S23", 2023, 3300},
    {"Samsung", "Galaxy S23 Ultra", 2023, 4900},
    {"Samsung", "Galaxy A54", 2023, 1500},
    {"Samsung", "Galaxy A14", 2023, 700},
    {"Samsung", "Galaxy Z Flip5", 2023, 3900},
    {"Samsung", "Galaxy Z Fold5", 2023, 6900},
    {"Samsung", "Galaxy S24", 2024, 3400},
    {"Samsung", "Galaxy S24 Ultra", 2024, 5000},
    {"Samsung", "Galaxy A55", 2024, 1600},
    {"Xiaomi", "Redmi Note 9 Pro", 2020, 1000},
    {"Xiaomi", "Redmi Note 10 Pro", 2021, 1000},
    {"Xiaomi", "Redmi Note 12", 2023, 800},
    {"Xiaomi", "Xiaomi 13T", 2023, 2000},
    {"Xiaomi", "Redmi Note 13 Pro", 2024, 1200},
    {"Xiaomi", "Xiaomi 14", 2024, 3000},
    {"Google", "Pixel 5", 2020, 2300},
    {"Google", "Pixel 6", 2021, 2300},
    {"Google", "Pixel 7 Pro", 2022, 3300},
    {"Google", "Pixel 8 Pro", 2023, 3700},
    {"OnePlus", "OnePlus 8T", 2020, 2300},
    {"OnePlus", "OnePlus 9 Pro", 2021, 3000},
    {"OnePlus", "OnePlus 11", 2023, 2800},
    {"OnePlus", "Nord 3", 2023, 1600},
    {"Huawei", "P30 Pro", 2019, 2800},
    {"Huawei", "Mate 40 Pro", 2020, 3900},
    {"Huawei", "Nova 11", 2023, 1500},
    {"Huawei", "P60 Pro", 2023, 4200},
    {"Oppo", "Reno 5", 2020, 1500},
    {"Oppo", "Reno 8", 2022, 1600},
    {"Oppo", "Find X5 Pro", 2022, 3800},
    {"Oppo", "A78", 2023, 900},
    {"Vivo", "V21", 2021, 1400},
    {"Vivo", "V27", 2023, 1600},
    {"Vivo", "Y36", 2023, 800},
    {"Honor", "Honor 50", 2021, 1600},
    {"Honor", "Magic5 Pro", 2023, 3500},
    {"Honor", "X9a", 2023, 1100},
    {"Nokia", "G21", 2022, 600},
    {"Realme", "Realme 11 Pro", 2023, 1300},
};
const int N_MODELS = sizeof CATALOGUE / sizeof CATALOGUE[0];

// Weights are relative. Rng::pick adds them up first, so a list does not have to total 100.
struct Weighted {
  const char* text;
  double weight;
};

// The texts must match the brand texts of CATALOGUE letter for letter, because pick_model compares
// them with strcmp and gives a brand it does not find here a weight of 1.
const Weighted BRAND_WEIGHTS[] = {{"Apple", 45}, {"Samsung", 28}, {"Xiaomi", 7}, {"Huawei", 4},
                                  {"Google", 3}, {"OnePlus", 3},  {"Oppo", 3},   {"Honor", 3},
                                  {"Vivo", 2},   {"Nokia", 1},    {"Realme", 1}};

const char* const STORAGES[] = {"64GB", "128GB", "256GB", "512GB", "1TB"};
// Runs parallel to STORAGES and STORAGE_PRICE, one index for all three. These weights must total
// 100, since fill_phone draws a number from 0 to 100 and does not add them up.
const double STORAGE_WEIGHT[] = {10, 45, 35, 9, 1};
const double STORAGE_PRICE[] = {0.92, 1.0, 1.12, 1.3, 1.5};
const char* const APPLE_COLORS[] = {"Black",    "White", "Blue",   "Purple",          "Red", "Midnight", "Starlight",
                                    "Graphite", "Gold",  "Silver", "Natural Titanium"};
const char* const OTHER_COLORS[] = {"Black", "White",    "Blue",   "Green",    "Phantom Black",
                                    "Cream", "Lavender", "Silver", "Graphite", "Gray"};
// Drawn evenly by index, so listing 8GB twice gives it two chances in five. The list must keep
// five entries to match the draw in fill_phone.
const char* const ANDROID_RAM[] = {"4GB", "6GB", "8GB", "8GB", "12GB"};

const char* const SUPPLIERS[] = {
    "Al Noor Mobiles LLC",           "Gulf Tech Distribution", "Star Phones Trading", "Deira Mobile Hub",
    "Emirates Wireless FZE",         "Jebel Ali Electronics",  "Karama Phone Market", "Metro Mobile Wholesale",
    "Hong Kong Direct Ltd",          "Shenzhen Global Export", "Prime Devices Co.",   "Naif Road Traders",
    "Sharjah Mobile Centre",         "Blue Wave Telecom",      "Al Fahidi Gadgets",   "Silicon Oasis Supply",
    "Orient Phones General Trading", "Falcon Mobile LLC",      "Mega Cell Wholesale", "Royal Phones FZCO"};

const char* const FIRST_NAMES[] = {
    "Mohammed", "Ahmed",  "Ali",    "Omar",     "Hassan", "Khalid",  "Yousef", "Abdullah", "Fatima", "Aisha",
    "Mariam",   "Sara",   "Noura",  "Layla",    "Hamdan", "Saeed",   "Rashid", "Sultan",   "Imran",  "Rahul",
    "Arjun",    "Priya",  "Anjali", "Vikram",   "Sanjay", "Ravi",    "Faisal", "Bilal",    "Usman",  "Ayesha",
    "Zainab",   "Hamza",  "Tariq",  "Nadia",    "Rania",  "Joseph",  "Maria",  "John",     "Grace",  "Mark",
    "Angela",   "Jose",   "Ramon",  "Cristina", "Daniel", "Michael", "Sarah",  "David",    "Emma",   "Olga",
    "Ivan",     "Dmitri", "Chen",   "Wei",      "Li",     "Kwame",   "Amina",  "Tunde",    "Samir",  "Karim"};
const char* const LAST_NAMES[] = {
    "Al Mansoori", "Al Hashimi", "Al Nuaimi", "Al Shamsi", "Al Ketbi", "Al Suwaidi", "Khan",   "Ahmed",
    "Hussain",     "Sheikh",     "Qureshi",   "Malik",     "Nair",     "Menon",      "Pillai", "Sharma",
    "Patel",       "Reddy",      "Iyer",      "Fernandes", "D'Souza",  "Santos",     "Reyes",  "Cruz",
    "Garcia",      "Mendoza",    "Smith",     "Brown",     "Wilson",   "Ivanova",    "Petrov", "Wang",
    "Zhang",       "Okafor",     "Mensah",    "Haddad",    "Khoury",   "Saleh",      "Aziz",   "Rahman"};

const char* const REPAIR_PARTS[] = {"LCD",           "Glass",         "Battery",  "Back Cover", "Camera",
                                    "Charging Port", "Speaker / Mic", "Software", "Other"};
const char* const DISCOUNT_REASONS[] = {"Scratches / Scuffs", "Dents / Frame", "Screen Marks",     "Battery Health",
                                        "Camera Issue",       "Wrong Grade",   "Missing Accessory"};
const char* const JOB_ISSUES[] = {"Screen broken",       "Battery drains fast",     "Not charging",
                                  "Water damage",        "Camera not working",      "Speaker sound low",
                                  "Stuck on logo",       "Back glass cracked",      "Face ID not working",
                                  "No network / no SIM", "Microphone not working",  "Touch not responding",
                                  "Software update",     "Data transfer and backup"};
const char* const TECHNICIANS[] = {"Rafiq", "Joel", "Sameer", "Anwar"};

// Payment methods of bills; "Cash" is drawer money, the rest card or bank.
const Weighted BILL_METHODS[] = {{"Cash", 52}, {"Card", 33}, {"Bank Transfer", 7}, {"Tabby", 5}, {"Cheque", 3}};
const Weighted DUE_METHODS[] = {{"Cash", 60}, {"Card", 30}, {"Bank Transfer", 10}};
// Where the money for a purchase comes from. The texts are compared later on: "Drawer" also leads
// to a drawer row in the cash book, and "Outside" and "Partner" get a person's name beside them.
const Weighted PAY_SOURCES[] = {{"Drawer", 45}, {"Bank", 35}, {"Outside", 14}, {"Partner", 6}};

// ---------------------------------------------------------------------------
// Randomness of our own, so the same seed gives the same shop everywhere
// (the standard distributions differ between library versions).

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ^ 0x9E3779B97F4A7C15ull) {}
  // The state only steps by a constant, and the mixing works on a copy of it. The n-th number
  // therefore depends on nothing but the seed and n, and the unsigned arithmetic wraps the same
  // way on any platform.
  uint64_t next() {  // splitmix64
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the power 53.
  // The result runs from 0 up to but not including 1, which below() and exponential() rely on.
  double u() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double uniform(double a, double b) { return a + (b - a) * u(); }
  // Gives 0 to n - 1 for a positive n, because u() never reaches 1. With n = 3, a draw of 0.99
  // becomes 2.97 and is cut to 2.
  int below(int n) { return static_cast<int>(u() * n); }
  int between(int a, int b) { return a + below(b - a + 1); }  // both ends included
  bool chance(double p) { return u() < p; }
  // Inverts the exponential distribution. Taking 1 - u() keeps the argument above 0, so the
  // logarithm stays finite. A draw of 0.5 with a mean of 40 gives about 27.7.
  double exponential(double mean) { return -std::log(1.0 - u()) * mean; }
  template <size_t N>
  const char* pick(const char* const (&list)[N]) {
    return list[below(static_cast<int>(N))];
  }
  template <size_t N>
  const char* pick(const Weighted (&list)[N]) {
    // Walks the list and takes each weight off the draw until the rest fits into one. In
    // BILL_METHODS a draw of 60 is past Cash (52), leaves 8, and 8 is below 33, so it picks Card.
    double total = 0;
    for (const auto& w : list) total += w.weight;
    double r = u() * total;
    for (const auto& w : list) {
      if (r < w.weight) return w.text;
      r -= w.weight;
    }
    // Reached only when rounding in the subtractions leaves a rest that no entry took; the last
    // entry then stands in.
    return list[N - 1].text;
  }

 private:
  uint64_t s_;
};

// ---------------------------------------------------------------------------
// Money and time, as the program writes them.

// Two decimals, ties to even on the double's exact value: glibc's "%.2f" is
// correctly rounded, so reading it back gives the program's round2.
double round2(double x) {
  // Going through text makes the result the double nearest to a two-decimal number. 0.125 is an
  // exact tie and becomes 0.12, while std::round on cents would give 0.13.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return std::strtod(buf, nullptr);
}
// Rounds to the nearest multiple of step, with halves going away from zero: 1237 with step 5 gives
// 1235, and 12.5 gives 15. For a fractional step the product can carry a binary remainder, so
// callers put round2 around it.
double round_to(double x, double step) { return std::round(x / step) * step; }
std::string fixed2(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end of the year. January and
  // February therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  // The year within its 400-year era, 0 to 399. For 1970-01-01 the March year is 1969, so era is
  // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0, as it should be.
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void civil_from_days(int64_t z, int& y, int& m, int& d) {
  // The same steps backwards: first the 400-year era, then the year in it, the day of the March
  // year and the month. Day 0 gives doe 135080, yoe 369 and doy 306, and from there 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The month counted from March as 0, so 10 and 11 are January and February. Those two get a year
  // added back below.
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Moments are minutes since midnight of the first day of the shop's history.
class Calendar {
 public:
  Calendar(int years) {
    // The history ends at the local time of the run. The same seed therefore gives the same dates
    // only when the program runs at the same time, since both the first day and the cut at now()
    // move with the clock.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int64_t today = days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // The years in days, with a leap day for each full four years and one more day. Five years
    // give 1825 + 1 + 1 = 1827 days.
    days_ = years * 365 + years / 4 + 1;
    // Chosen so that the last day, with index days_ - 1, is today.
    first_ = today - days_ + 1;
    // The present on the same scale of minutes. Generated sales, returns and later payments are
    // compared with it, and those that would lie ahead are dropped or moved back.
    now_ = static_cast<int64_t>(days_ - 1) * 1440 + tm.tm_hour * 60 + tm.tm_min;
  }
  int days() const { return days_; }
  int64_t now() const { return now_; }
  int64_t absolute_day(int day) const { return first_ + day; }
  // Division by 1440 drops the time of day, so this works for moments from 0 upwards, which is
  // what the shop's history uses.
  std::string date(int64_t moment) const {
    int y, m, d;
    civil_from_days(first_ + moment / 1440, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
  }
  std::string moment(int64_t moment) const {
    char buf[16];
    // The leading space is part of the format, so that joining it to the date gives "YYYY-MM-DD
    // HH:MM", the form of the created_at and sold_at texts.
    std::snprintf(buf, sizeof buf, " %02d:%02d", static_cast<int>(moment % 1440 / 60), static_cast<int>(moment % 60));
    return date(moment) + buf;
  }
  // The day of a catalogue model's release, counted like the shop's days.
  int release_day(int year) const { return static_cast<int>(days_from_civil(year, 9, 20) - first_); }

 private:
  // Moments are relative to first_, which is a day number since 1970. absolute_day() and date()
  // are the places where the two scales meet.
  int days_ = 0;
  int64_t first_ = 0, now_ = 0;
};

int day_of(int64_t moment) { return static_cast<int>(moment / 1440); }

// A moment in opening hours on a day.
int64_t moment_on(Rng& rng, int day) {
  return static_cast<int64_t>(day) * 1440 + OPEN_MINUTE + rng.below(CLOSE_MINUTE - OPEN_MINUTE);
}

// ---------------------------------------------------------------------------
// The shop in memory, before it is written.

struct Phone {
  // Equals the phone's index in phones_ plus one. The stock code and both IMEIs are derived from
  // it, so phones must not be reordered after buy_stock.
  int64_t id = 0;
  int model = 0;
  int64_t created = 0;  // moment bought and added
  std::string variant, imei1, imei2, serial, storage, ram, color, condition, battery, warranty;
  // price_orig is in the currency of the purchase, while purchase_price is always home money. For
  // a dollar purchase it is price_orig * fx_rate, rounded to cents; otherwise the two are equal
  // and the rate is 1.
  double purchase_price = 0, price_orig = 0, fx_rate = 1;
  std::string currency = HOME;
  double asking = 0;  // the price on the label before any sale
  std::string supplier, notes, grade, created_by;
  std::string source, person;  // where the buy money came from, '' when not paid
  int lot = 0, lot_size = 1;   // bulk lot number (0 = added singly) and its size
  // Id of the ledger row that paid for the phone, shared by all units of a lot. It stays empty,
  // and is written as NULL, when no payment was booked.
  std::optional<int64_t> payment_id;
  std::string unsold_status = "In Stock";  // status while never sold
  // Filled by book_stock_costs and read by make_bills for the profit, so the first must run before
  // the second.
  double repairs = 0, discounts = 0;       // costs booked on it while in stock
  // After all sales and returns: the final record.
  std::string status;
  std::string sold_at;
  // Used twice: while make_bills runs it holds the price of the latest sale, from which a resale
  // is priced, and finish_phones then sets the value that is written.
  double sale_price = 0;
};

struct SaleEvent {
  // May be moved later in the day by group_bills when two handsets share a bill. The moment of the
  // bill is read from here.
  int64_t moment = 0;
  int phone = 0;  // index into phones
  // A handset has at most two sales: a first one, and a resale after it came back.
  bool resale = false;
  std::optional<int64_t> returned_at = {};  // when this handset came back from this bill
  std::string return_reason = {}, condition_after = {};
  double line = 0;
  // Counts from 1 and equals the id of the bill's row; 0 means the sale has not been grouped yet.
  int64_t bill = 0;  // bills index, once grouped
};

struct Customer {
  int64_t id;
  std::string name, phone;
  int64_t created = -1;
  // The current balance, which equals the sum of the customer's loyalty rows, because make_bills
  // changes both together.
  int64_t points = 0, visits = 0;
  double spent = 0;
};

struct Ledger {
  int64_t moment;
  std::string date, ref, kind, source, person;
  double amount;
  int64_t user_id;
  // Doubles as the marker for a drawer row: write() adds one exactly when this text is not empty.
  std::string drawer_reason;  // set for a Drawer booking
  std::string drawer_kind, drawer_dtype;
  int64_t id = 0;
  int phone = -1;  // the phone that points at it (first unit of a lot)
  int lot = 0;
};

// Both kinds share a type so that they can be sorted by time together, but they are written to
// separate tables and numbered separately.
struct PhoneCost {  // a repair cost or a supplier discount on a stock phone
  bool repair = true;
  int phone = 0;
  int64_t moment = 0;
  std::string what = {};  // part or reason
  double amount = 0;
  std::string source = {}, person = {};
  int64_t id = 0;
  size_t ledger = 0;
};

struct Event {
  int64_t moment;
  // The order in which events were recorded. It decides between events of the same minute.
  int64_t seq;
  int64_t phone_id;
  std::string event, details;
};

std::string luhn_complete(const std::string& digits14) {
  // Computes the Luhn check digit. Counting from the right, the last of the 14 digits is doubled
  // first, because the check digit will stand to its right. For 35 followed by twelve zeros the
  // sum is 3 + 1 = 4, so the check digit is 6.
  int sum = 0;
  for (int i = 0; i < 14; ++i) {
    int d = digits14[13 - i] - '0';
    if (i % 2 == 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  // The outer remainder handles a sum that is already a multiple of 10: the check digit is then 0,
  // not 10.
  return digits14 + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The allocation code of a model's IMEIs: 8 digits fixed per model.
std::string type_code(int model) {
  // Hashes the model's name with arithmetic written out here, so the code does not depend on the
  // library's std::hash. Two models could land on the same code; that does no harm, because the
  // serial part of imei_for is unique by itself.
  uint64_t h = 1469598103934665603ull;
  for (const char* p = CATALOGUE[model].model; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  char buf[16];
  std::snprintf(buf, sizeof buf, "35%06d", static_cast<int>(h % 1000000));
  return buf;
}

// Unique IMEIs: the six serial digits are a permutation of the handset's
// number, so two handsets never share the first 14 digits.
std::string imei_for(int model, int64_t n) {
  // 7919 shares no factor with 1000000, so values of n below a million give different serials: 0
  // gives 004242 and 1 gives 012161. Beyond a million the serials repeat.
  const int64_t serial = (n * 7919 + 4242) % 1000000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06d", static_cast<int>(serial));
  return luhn_complete(type_code(model) + buf);
}

std::string random_imei(Rng& rng) {
  // Two fixed and twelve random digits make the 14 that luhn_complete expects. Nothing checks
  // these numbers for duplicates; they are used for customers' handsets in repair jobs, not for
  // stock.
  std::string s = "35";
  for (int i = 0; i < 12; ++i) s += static_cast<char>('0' + rng.below(10));
  return luhn_complete(s);
}

std::string serial_for(Rng& rng, const std::string& brand) {
  static const char ALNUM[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
  std::string s = brand == "Apple" ? "F" : brand == "Samsung" ? "R5" : "SN";
  while (s.size() < 12) s += ALNUM[rng.below(sizeof ALNUM - 1)];
  return s;
}

// Customer phone numbers: unique UAE mobile numbers from the customer's index.
std::string mobile_for(int64_t n) {
  static const char* const PREFIX[] = {"050", "052", "054", "055", "056", "058"};
  // The factor shares no divisor with 60000000, so different n below that give different values.
  // The first digit, v / 10000000, is 0 to 5 and selects one of the six prefixes; the other seven
  // digits follow it.
  const int64_t v = (n * 7654321 + 1234567) % 60000000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%07d", PREFIX[v / 10000000], static_cast<int>(v % 10000000));
  return buf;
}

std::string person_name(Rng& rng) { return std::string(rng.pick(FIRST_NAMES)) + " " + rng.pick(LAST_NAMES); }

std::string code_of(int64_t n) {
  char buf[24];
  // Five digits at least, not at most: 42 becomes #00042 and 123456 becomes #123456.
  std::snprintf(buf, sizeof buf, "#%05lld", static_cast<long long>(n));
  return buf;
}

std::string brand_model(const Phone& p) {
  return std::string(CATALOGUE[p.model].brand) + " " + CATALOGUE[p.model].model;
}

// ---------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  explicit Writer(sqlite3* db) : db_(db) {}
  // Statements have to be finalized before the connection is closed, which is why main() lets the
  // writer go out of scope first.
  ~Writer() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  }

  void exec(const std::string& sql) {
    char* err = nullptr;
    // An error ends the program. If the transaction is open at that point it is never committed,
    // so the database keeps none of the generated rows.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "generate: %s\n  in: %s\n", err ? err : "failed", sql.c_str());
      std::exit(1);
    }
  }

  // A value for a statement: text, real, integer or null.
  struct V {
    // The constructors are implicit on purpose, so that a call can list mixed values in braces. An
    // unsigned size does not fit one overload better than another, so callers cast it to int64_t
    // first.
    enum Kind { Null, Int, Real, Text } kind;
    int64_t i = 0;
    double d = 0;
    std::string s;
    V() : kind(Null) {}
    V(int v) : kind(Int), i(v) {}
    V(int64_t v) : kind(Int), i(v) {}
    V(double v) : kind(Real), d(v) {}
    V(const char* v) : kind(Text), s(v) {}
    V(std::string v) : kind(Text), s(std::move(v)) {}
    // An empty optional becomes NULL, which keeps "no customer" and "no payment" apart from an id
    // of 0.
    V(std::optional<int64_t> v) : kind(v ? Int : Null), i(v.value_or(0)) {}
  };

  void run(const char* sql, std::initializer_list<V> values) {
    // Statements are kept by their SQL text, so a text is compiled once and then reused for its
    // many rows. Being a reference, st stores the new statement straight into the cache.
    sqlite3_stmt*& st = cache_[sql];
    if (!st && sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) fail(sql);
    // SQLite counts parameters from 1. Values are matched to the question marks by position only.
    int i = 1;
    for (const V& v : values) {
      switch (v.kind) {
        case V::Null:
          sqlite3_bind_null(st, i);
          break;
        case V::Int:
          sqlite3_bind_int64(st, i, v.i);
          break;
        case V::Real:
          sqlite3_bind_double(st, i, v.d);
          break;
        case V::Text:
          // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
          // depend on how long the value list lives.
          sqlite3_bind_text(st, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
          break;
      }
      ++i;
    }
    // Only SQLITE_DONE counts as success, so this is for statements that return no rows; count()
    // is the one for queries.
    if (sqlite3_step(st) != SQLITE_DONE) fail(sql);
    // Reset makes the statement ready for its next run. Clearing the bindings as well means a
    // value left out next time would be NULL rather than the previous row's.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }

  int64_t count(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) fail(sql);
    // Reads the first column of the first row, whatever it is, and gives -1 when there is no row.
    // main() also uses it to fetch the owner's id.
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  }

 private:
  [[noreturn]] void fail(const char* sql) {
    std::fprintf(stderr, "generate: %s\n  in: %s\n", sqlite3_errmsg(db_), sql);
    std::exit(1);
  }
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> cache_;
};

// ---------------------------------------------------------------------------

struct Options {
  std::string db;
  Size size = SIZES[0];
  uint64_t seed = 20240601;
  int years = 5;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: celvano-generate --db <inventory.db> [--size small|medium|large] [--phones N] "
               "[--bills N] [--customers N] [--repairs N] [--seed N] [--years N]\n",
               why);
  // Exit code 2 stands for a wrong command line; failures with the database end with 1.
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  std::map<std::string, std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Arguments come strictly in pairs of --name and value, so a name at the very end has no value
    // and is refused. When a name is given twice, the later value wins.
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) usage(("bad argument: " + a).c_str());
    args[a.substr(2)] = argv[++i];
  }
  if (!args.count("db")) usage("--db is required");
  o.db = args["db"];
  // The preset is applied before the single numbers, whatever the order on the command line.
  // "--bills 500 --size medium" therefore still gives 500 bills.
  if (args.count("size")) {
    bool found = false;
    for (const auto& s : SIZES)
      if (args["size"] == s.name) o.size = s, found = true;
    if (!found) usage("unknown size");
  }
  auto number = [&](const char* key, int& into) {
    // Text that is not a number is read as 0, which the range checks below refuse for phones and
    // years.
    if (args.count(key)) into = std::atoi(args[key].c_str());
  };
  number("phones", o.size.phones);
  number("bills", o.size.bills);
  number("customers", o.size.customers);
  number("repairs", o.size.repairs);
  number("years", o.years);
  if (args.count("seed")) o.seed = std::strtoull(args["seed"].c_str(), nullptr, 10);
  // The limit comes from the IMEI serials: first IMEIs use numbers from 0 and second ones from
  // 500000, out of a million in all. More phones would make the two ranges overlap.
  if (o.size.phones < 1 || o.size.phones > 500000) usage("phones must be 1 to 500000 (unique IMEIs)");
  if (o.years < 1) usage("years must be at least 1");
  return o;
}

class Shop {
 public:
  // The options are kept by reference, so they must outlive the shop.
  Shop(const Options& o) : opt_(o), rng_(o.seed), cal_(o.years) {}

  void build() {
    // The order of these steps is fixed. Grouping can add sales and shift moments, costs must lie
    // before the final moment of the first sale, bills need those costs for the profit, and the
    // phones' history quotes the finished bills.
    buy_stock();
    sell_and_return();
    group_bills();
    book_stock_costs();
    make_bills();
    finish_phones();
  }

  void write(Writer& w);
  void report() const;

 private:
  const Options& opt_;
  // One stream feeds everything, including the draws in write(). An added or removed draw shifts
  // all the later ones, so the same seed then gives a different shop.
  Rng rng_;
  Calendar cal_;
  std::vector<Phone> phones_;
  std::vector<SaleEvent> sales_;
  // Holds indexes into sales_, so sales_ must not be sorted or shortened once this is filled. Bill
  // b here has row id b + 1.
  std::vector<std::vector<size_t>> bills_;  // sale events of each bill, in bill order
  std::vector<Customer> customers_;
  std::vector<Ledger> ledger_;
  std::vector<PhoneCost> costs_;
  std::vector<Event> events_;
  int64_t event_seq_ = 0;

  // Written rows, kept as the statements' values.
  struct Bill {
    // The moment is kept beside the date text because created_at needs the time of day.
    int64_t id, moment;
    std::string invoice, date, customer_name, customer_phone, method;
    double subtotal, discount, vat_amount, total, profit;
    int64_t user_id;
    std::optional<int64_t> customer_id;
    int64_t points_earned = 0, points_redeemed = 0, warranty_days;
    std::string warranty_until;
  };
  struct Payment {
    int64_t sale_id;
    // Negative for a refund. Payments of later days are collected bill by bill, so write() sorts
    // them by moment before it numbers them.
    double amount;
    std::string date, method, notes;
    int64_t user_id, moment;
  };
  struct Return {
    int64_t phone_id, sale_id, moment;
    std::string reason, condition;
    double refund;
  };
  struct Loyalty {
    int64_t customer_id, sale_id, points, moment;
    const char* kind;
  };
  std::vector<Bill> bill_rows_;
  std::vector<Payment> payments_;
  std::vector<Return> returns_;
  std::vector<Loyalty> loyalty_;
  // The index plus one is the user id. book_stock_costs translates these names back to ids and
  // seller() returns the ids directly, so a change here must be made there too.
  std::vector<std::string> staff_ = {"owner", "sara", "imran"};

  void event(int64_t moment, int64_t phone_id, const char* name, std::string details) {
    events_.push_back({moment, event_seq_++, phone_id, name, std::move(details)});
  }

  // Returns an index into CATALOGUE, not a pointer.
  int pick_model(int day);
  void fill_phone(Phone& p, int day, bool in_lot);
  void buy_stock();
  void sell_and_return();
  void add_exchange_resales(size_t needed);
  void group_bills();
  void book_stock_costs();
  void make_bills();
  void finish_phones();
  int64_t seller(int day);
};

// Models on offer on a day: released by then, the newer the more traded.
int Shop::pick_model(int day) {
  // Two passes: the first counts how many models each brand has on offer that day, the second
  // needs those counts to weigh the models.
  double weights[N_MODELS];
  std::map<std::string, int> available;
  for (int i = 0; i < N_MODELS; ++i)
    if (cal_.release_day(CATALOGUE[i].year) <= day) available[CATALOGUE[i].brand]++;
  double total = 0;
  for (int i = 0; i < N_MODELS; ++i) {
    weights[i] = 0;
    const int released = cal_.release_day(CATALOGUE[i].year);
    if (released > day) continue;
    const double age = (day - released) / 365.0;
    // Steps by full years since release, so a model three and a half years old is traded a quarter
    // as often as a new one of the same brand.
    const double recency = age < 1 ? 1.0 : age < 2 ? 0.8 : age < 3 ? 0.5 : age < 4 ? 0.25 : 0.1;
    double brand = 1;
    for (const auto& b : BRAND_WEIGHTS)
      if (std::strcmp(b.text, CATALOGUE[i].brand) == 0) brand = b.weight;
    // Dividing by the brand's number of models keeps a brand with a long list from crowding out
    // the others. A brand of weight 45 with 15 models on offer gives each of them 3 before the age
    // counts.
    weights[i] = brand * recency / available[CATALOGUE[i].brand];
    total += weights[i];
  }
  // The draw is scaled to the sum of the weights and then used up model by model. Unreleased
  // models weigh 0 and cannot be chosen, because r is never negative.
  double r = rng_.u() * total;
  for (int i = 0; i < N_MODELS; ++i) {
    if (r < weights[i]) return i;
    r -= weights[i];
  }
  // Also the answer for a day before any release, when all weights are 0. fill_phone copes with
  // that by treating a negative age as 0.
  return 0;
}

// Called once per purchase, not per handset: the units of a lot are copies of the phone filled
// here. The caller sets the model first, as age and price depend on it.
void Shop::fill_phone(Phone& p, int day, bool in_lot) {
  const Model& m = CATALOGUE[p.model];
  const bool apple = std::strcmp(m.brand, "Apple") == 0;
  const double age = std::max(0.0, (day - cal_.release_day(m.year)) / 365.0);
  const double c = rng_.u();
  if (in_lot)
    p.condition = c < 0.8 ? "New" : "Open Box";
  else if (age > 1.5)
    p.condition = c < 0.1 ? "New" : c < 0.85 ? "Used" : "Refurbished";
  else
    p.condition = c < 0.45 ? "New" : c < 0.85 ? "Used" : c < 0.93 ? "Open Box" : "Refurbished";

  double grade_factor = 1;
  if (p.condition == "Used" || p.condition == "Refurbished") {
    // One draw decides both the grade and its price factor, so the limits in these two lines must
    // stay the same. A draw of 0.7 gives grade B and the factor 0.9.
    const double g = rng_.u();
    p.grade = g < 0.2 ? "A+" : g < 0.6 ? "A" : g < 0.9 ? "B" : "C";
    grade_factor = g < 0.2 ? 1.05 : g < 0.6 ? 1.0 : g < 0.9 ? 0.9 : 0.78;
    const int health = rng_.between(78, 100);
    // Some values are written without the percent sign, so the battery column holds both forms.
    p.battery = rng_.chance(0.7) ? std::to_string(health) + "%" : std::to_string(health);
    p.warranty = p.condition == "Used" ? "Shop 3 months" : "Shop 6 months";
  } else {
    if (p.condition == "Open Box") p.grade = "A+";
    p.battery = "100%";
    p.warranty = std::string(m.brand) + " 1 year";
  }

  // Adds up the weights until they pass the draw. With 60 the sums are 10, 55 and 90, so s stops
  // at 2, which is 256GB. If none of the first four is enough, the loop ends with s at 4, the last
  // entry.
  double r = rng_.u() * 100, acc = 0;
  int s = 0;
  for (; s < 4; ++s) {
    acc += STORAGE_WEIGHT[s];
    if (r < acc) break;
  }
  p.storage = STORAGES[s];
  p.ram = apple ? (rng_.chance(0.7) ? "" : "6GB") : ANDROID_RAM[rng_.below(5)];
  p.color = apple ? rng_.pick(APPLE_COLORS) : rng_.pick(OTHER_COLORS);
  if (!apple && rng_.chance(0.3))
    p.variant = rng_.chance(0.5) ? "Dual SIM" : "5G";
  else if (apple && rng_.chance(0.1))
    p.variant = "eSIM";

  const double condition_factor = p.condition == "New"           ? 0.9
                                  : p.condition == "Open Box"    ? 0.8
                                  : p.condition == "Refurbished" ? 0.62
                                                                 : 0.55;
  // Value falls by 17% of the launch price a year and stays at 30% after about four years. A base
  // of 4300, one year old, 256GB, used, grade A: 4300 * 0.83 * 1.12 * 0.55 is about 2198.5, then
  // up to 5% either way.
  double price = m.base * std::max(0.3, 1 - 0.17 * age) * STORAGE_PRICE[s] * condition_factor * grade_factor *
                 rng_.uniform(0.95, 1.05);
  // Purchase prices are multiples of 5, with 100 as the lowest.
  price = std::max(100.0, round_to(price, 5));
  p.purchase_price = price;
  p.price_orig = price;
  // Lots from abroad are billed in dollars and converted at the day's rate.
  if (rng_.chance(in_lot ? 0.4 : 0.04)) {
    p.currency = "USD";
    p.fx_rate = USD_RATE;
    // The dollar amount is made whole first and the home price is then worked out from it, so the
    // two agree through the rate. 2200 becomes 599 dollars, and those become 2199.83.
    p.price_orig = std::round(price / USD_RATE);
    p.purchase_price = round2(p.price_orig * USD_RATE);
  }
  // Adds 8 to 22 percent and rounds up to a price ending in 9: 2200 * 1.12 is 2464, which goes up
  // to 2470 and is labelled 2469.
  p.asking = std::ceil(p.purchase_price * rng_.uniform(1.08, 1.22) / 10) * 10 - 1;
}

void Shop::buy_stock() {
  // Purchases are drawn first and sorted before any phone is made, so that phone ids and stock
  // codes rise with time.
  struct Buy {
    int64_t moment;
    int size;
  };
  std::vector<Buy> buys;
  const int days = cal_.days();
  int64_t units = 0;
  while (units < opt_.size.phones) {
    // More trade in later years: density 1 + 0.8 t over the shop's history.
    const double t = (-1 + std::sqrt(1 + 2.24 * rng_.u())) / 0.8;
    // The bound keeps a t that rounds to 1 on the last day. Only today can yield a moment still
    // ahead, and the loop after this then goes back a day.
    int day = std::min(days - 1, static_cast<int>(t * days));
    int64_t m = moment_on(rng_, day);
    while (m > cal_.now()) m = moment_on(rng_, --day);
    int size = 1;
    if (rng_.chance(0.04)) {
      const double l = rng_.u();
      size = l < 0.5 ? rng_.between(2, 5) : l < 0.85 ? rng_.between(6, 10) : rng_.between(11, 20);
    }
    // Cuts the last lot to what is still missing, so the total is exactly the number of phones
    // asked for.
    size = static_cast<int>(std::min<int64_t>(size, opt_.size.phones - units));
    buys.push_back({m, size});
    units += size;
  }
  std::stable_sort(buys.begin(), buys.end(), [](const Buy& a, const Buy& b) { return a.moment < b.moment; });

  int lot = 0;
  for (const auto& b : buys) {
    const int day = day_of(b.moment);
    Phone first;
    first.model = pick_model(day);
    fill_phone(first, day, b.size > 1);
    const bool by_hand = rng_.chance(0.88);  // else a spreadsheet import: no adder, no payment
    // The owner adds 60% of the phones entered by hand, and the other two share the rest. An empty
    // name also means that no payment is booked, since a source is drawn only for phones entered
    // by hand.
    first.created_by = by_hand ? staff_[rng_.chance(0.6) ? 0 : 1 + rng_.below(2)] : "";
    if (b.size > 1 || first.condition == "New" || rng_.chance(0.3)) first.supplier = rng_.pick(SUPPLIERS);
    if (by_hand && rng_.chance(0.75)) {
      first.source = rng_.pick(PAY_SOURCES);
      if (first.source == "Outside") first.person = "Owner";
      if (first.source == "Partner") first.person = rng_.chance(0.5) ? "Hassan" : "Faisal";
    }
    // Lot numbers start at 1 because 0 stands for a phone bought singly.
    if (b.size > 1) ++lot;
    for (int k = 0; k < b.size; ++k) {
      // Units of a lot differ in id and first IMEI only. Serial number, second IMEI and notes are
      // left empty for them.
      Phone p = first;
      p.id = static_cast<int64_t>(phones_.size()) + 1;
      p.created = b.moment;
      // The id is unique and counts from 0 here, which is what imei_for needs to give unique
      // numbers.
      p.imei1 = imei_for(p.model, p.id - 1);
      if (b.size == 1) {
        if (CATALOGUE[p.model].brand != std::string("Apple") || CATALOGUE[p.model].year >= 2018)
          if (rng_.chance(0.6)) p.imei2 = imei_for(p.model, p.id - 1 + 500000);
        p.serial = serial_for(rng_, CATALOGUE[p.model].brand);
        if (rng_.chance(0.03)) p.notes = rng_.chance(0.5) ? "Box and charger" : "No box";
      }
      // Units of a lot get neighbouring places in phones_. book_stock_costs relies on that to book
      // a lot once and to find its units again.
      p.lot = b.size > 1 ? lot : 0;
      p.lot_size = b.size;
      phones_.push_back(std::move(p));
    }
  }
}

// Every handset's life after it was bought: sold after a while on the shelf
// (or still on it), sometimes returned within two weeks and sold again.
void Shop::sell_and_return() {
  for (size_t i = 0; i < phones_.size(); ++i) {
    Phone& p = phones_[i];
    if (rng_.chance(0.008)) {  // dead stock, never sold
      continue;
    }
    // Mean days on the shelf. The exponential draw makes quick sales common and leaves a long
    // tail: with a mean of 40, about one phone in forty stays longer than 150 days.
    const double mean = p.lot ? 55 : p.condition == "Used" ? 35 : 40;
    const double shelf = rng_.exponential(mean);
    int64_t m;
    if (shelf < 1) {
      m = p.created + rng_.between(10, 240);
      if (m % 1440 >= CLOSE_MINUTE) m = moment_on(rng_, day_of(p.created) + 1);
    } else {
      m = moment_on(rng_, day_of(p.created) + static_cast<int>(shelf));
    }
    // A sale that would lie ahead has not happened, so the phone is still in stock. This is why
    // recent purchases make up much of the unsold stock.
    if (m > cal_.now()) continue;
    SaleEvent e{m, static_cast<int>(i)};
    if (rng_.chance(0.07)) {
      // At least one day after the sale. group_bills moves a sale only within its day, so the
      // return always stays behind it.
      const int64_t back = moment_on(rng_, day_of(m) + rng_.between(1, 14));
      if (back <= cal_.now()) {
        e.returned_at = back;
        const double r = rng_.u();
        e.return_reason = r < 0.45   ? "Exchange"
                          : r < 0.65 ? "Changed mind"
                          : r < 0.8  ? "Defective"
                          : r < 0.9  ? "Battery issue"
                                     : "Network lock";
        const double c = rng_.u();
        // A defective handset goes back on the shelf in 30% of cases, to repair in 50% and to
        // parts in 20%. For the other reasons it is on the shelf or reserved.
        if (e.return_reason == "Defective")
          e.condition_after = c < 0.3 ? "In Stock" : c < 0.8 ? "Repair" : "For Parts";
        else
          e.condition_after = c < 0.9 ? "In Stock" : "Reserved";
      }
    }
    sales_.push_back(e);
    // Only a handset that went back on the shelf can be sold again, and this second sale is never
    // returned.
    if (e.returned_at && e.condition_after == "In Stock") {
      const int64_t again = moment_on(rng_, day_of(*e.returned_at) + static_cast<int>(rng_.exponential(20)));
      if (again <= cal_.now()) {
        SaleEvent r{again, static_cast<int>(i)};
        r.resale = true;
        sales_.push_back(r);
      }
    }
  }
  // Phones never sold: most on the shelf, a few put aside or at the repairer.
  for (auto& p : phones_) {
    // Drawn for sold phones as well, but finish_phones reads it only for those without any sale.
    const double r = rng_.u();
    p.unsold_status = r < 0.05 ? "Reserved" : r < 0.08 ? "Repair" : "In Stock";
  }
}

// A bill per sold handset needs as many handsets sold as bills: where a shop
// of this size has fewer, more customers came back to exchange a handset.
void Shop::add_exchange_resales(size_t needed) {
  // The sales are visited in shuffled order, so the extra exchanges spread over the whole history
  // instead of gathering at its beginning.
  std::vector<size_t> order(sales_.size());
  std::iota(order.begin(), order.end(), 0);
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng_.below(static_cast<int>(i))]);
  // Marks handsets that already came back or were sold twice. Leaving those out keeps a handset at
  // two sales at most.
  std::vector<bool> resold(phones_.size(), false);
  for (const auto& e : sales_)
    if (e.resale || e.returned_at) resold[e.phone] = true;
  size_t added = 0;
  for (size_t k : order) {
    if (added >= needed) break;
    SaleEvent& e = sales_[k];
    if (e.resale || e.returned_at || resold[e.phone]) continue;
    // The exchange comes back within a week and is sold again within ten days after that. A sale
    // too recent for this to have happened by now is passed over, so fewer than the needed number
    // may be added.
    const int64_t back = moment_on(rng_, day_of(e.moment) + rng_.between(1, 7));
    const int64_t again = moment_on(rng_, day_of(back) + rng_.between(0, 10));
    if (again > cal_.now()) continue;
    e.returned_at = back;
    e.return_reason = "Exchange";
    e.condition_after = "In Stock";
    SaleEvent r{again, e.phone};
    r.resale = true;
    sales_.push_back(r);
    resold[e.phone] = true;
    ++added;
  }
}

// Bills: one handset each, except that a few customers bought two at once.
void Shop::group_bills() {
  // Both directions are handled: too few sales are topped up with exchanges, and too many are
  // brought down by putting two on one bill. Each pair takes one bill off the count.
  const size_t target = static_cast<size_t>(opt_.size.bills);
  if (sales_.size() < target) add_exchange_resales(target - sales_.size());
  // Sorting by time makes bill numbers rise with the date and puts sales of the same day next to
  // each other for pairing. The phone index settles equal moments.
  std::stable_sort(sales_.begin(), sales_.end(), [](const SaleEvent& a, const SaleEvent& b) {
    return a.moment != b.moment ? a.moment < b.moment : a.phone < b.phone;
  });
  size_t merges = sales_.size() > target ? sales_.size() - target : 0;
  std::vector<char> joined(sales_.size(), 0);  // 1: this sale shares the next one's bill
  if (merges > 0 && sales_.size() > 1) {
    // One shorter than the sales, because an entry i stands for the pair of i and i + 1.
    std::vector<size_t> order(sales_.size() - 1);
    std::iota(order.begin(), order.end(), 0);
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng_.below(static_cast<int>(i))]);
    std::vector<char> used(sales_.size(), 0);
    for (size_t i : order) {
      if (merges == 0) break;
      // A sale can be part of one pair only, so a bill holds one or two handsets.
      if (used[i] || used[i + 1]) continue;
      // Only sales of the same day may share a bill, and one handset cannot be on the same bill
      // twice. With too few such pairs, more bills remain than asked for.
      if (day_of(sales_[i].moment) != day_of(sales_[i + 1].moment) || sales_[i].phone == sales_[i + 1].phone) continue;
      // The first handset waits for the second: never past its own return.
      joined[i] = used[i] = used[i + 1] = 1;
      // Both items take the later moment. As the two are neighbours, the list stays in order of
      // time.
      sales_[i].moment = sales_[i + 1].moment;
      --merges;
    }
  }
  for (size_t i = 0; i < sales_.size(); ++i) {
    // A new bill starts unless the sale before was joined to this one.
    if (i == 0 || !joined[i - 1]) bills_.emplace_back();
    sales_[i].bill = static_cast<int64_t>(bills_.size());
    bills_.back().push_back(i);
  }
}

// Money that went into stock: each paid phone or lot, and the repair costs
// and supplier discounts booked on phones while they stood on the shelf.
void Shop::book_stock_costs() {
  // The first sale of each phone, or -1 if it was never sold. It is worked out after grouping,
  // because pairing may have moved the moment.
  std::vector<int64_t> first_sale(phones_.size(), -1);
  for (const auto& e : sales_)
    if (first_sale[e.phone] < 0 || e.moment < first_sale[e.phone]) first_sale[e.phone] = e.moment;

  for (size_t i = 0; i < phones_.size(); ++i) {
    const Phone& p = phones_[i];
    if (p.source.empty()) continue;
    // The units of a lot stand together, so a phone whose neighbour has the same lot number is not
    // the first and its money is already booked.
    if (p.lot && i > 0 && phones_[i - 1].lot == p.lot) continue;  // one booking per lot
    Ledger l;
    l.moment = p.created;
    l.date = cal_.date(p.created);
    l.source = p.source;
    l.person = p.person;
    l.user_id = p.created_by == "owner" ? 1 : p.created_by == "sara" ? 2 : 3;
    l.phone = static_cast<int>(i);
    l.lot = p.lot;
    if (p.lot) {
      l.kind = "bulk";
      l.ref = "Bulk lot " + std::to_string(p.lot_size) + "x " + brand_model(p);
      // The whole lot in one amount: ten phones at 2199.83 are booked as 21998.30.
      l.amount = round2(p.purchase_price * p.lot_size);
    } else {
      l.kind = "phone";
      l.ref = "Phone " + brand_model(p) + " (" + code_of(p.id) + ")";
      l.amount = p.purchase_price;
    }
    // Money from the drawer also has to show up as cash paid out; write() turns these three fields
    // into a drawer row.
    if (p.source == "Drawer") {
      l.drawer_reason = "Stock payment - " + l.ref;
      l.drawer_kind = "out";
      l.drawer_dtype = "paidout";
    }
    ledger_.push_back(l);
  }

  // Costs on the shelf: a repair on some used handsets, a supplier's refund
  // on a few; both before the handset's first sale.
  for (size_t i = 0; i < phones_.size(); ++i) {
    const Phone& p = phones_[i];
    const int64_t until = first_sale[i] >= 0 ? first_sale[i] : cal_.now();
    // Requires two days between purchase and first sale, or until now for unsold phones. That
    // leaves at least one whole day between them for the cost to fall on.
    if (until - p.created < 2 * 1440) continue;
    const bool used = p.condition == "Used" || p.condition == "Refurbished";
    if (rng_.chance(used ? 0.05 : 0.005)) {
      // The first field tells the two kinds apart: true is a repair cost, false a supplier's
      // discount.
      PhoneCost c{true, static_cast<int>(i)};
      c.moment =
          moment_on(rng_, day_of(p.created) + 1 + rng_.below(std::max(1, day_of(until) - day_of(p.created) - 1)));
      if (c.moment >= until) c.moment = until - 1;
      c.what = rng_.pick(REPAIR_PARTS);
      c.amount = round_to(rng_.uniform(40, 450), 5);
      const double s = rng_.u();
      c.source = s < 0.6 ? "Drawer" : s < 0.9 ? "Bank" : "Outside";
      if (c.source == "Outside") c.person = "Owner";
      costs_.push_back(c);
    }
    if (p.purchase_price > 300 && rng_.chance(0.008)) {
      PhoneCost c{false, static_cast<int>(i)};
      c.moment =
          moment_on(rng_, day_of(p.created) + 1 + rng_.below(std::max(1, day_of(until) - day_of(p.created) - 1)));
      if (c.moment >= until) c.moment = until - 1;
      c.what = rng_.pick(DISCOUNT_REASONS);
      // Between 2 and 8 percent of the purchase price in steps of 5, but never below 10.
      c.amount = std::max(10.0, round_to(p.purchase_price * rng_.uniform(0.02, 0.08), 5));
      c.source = rng_.chance(0.6) ? "Bank" : "Drawer";
      costs_.push_back(c);
    }
  }
  std::stable_sort(costs_.begin(), costs_.end(),
                   [](const PhoneCost& a, const PhoneCost& b) { return a.moment < b.moment; });
  // Sorted before numbering, so ids rise with time within each kind. The two count separately
  // because they go to separate tables; the prefixes rp# and dc# keep the references apart.
  int64_t repair_id = 0, discount_id = 0;
  for (auto& c : costs_) {
    Phone& p = phones_[c.phone];
    c.id = c.repair ? ++repair_id : ++discount_id;
    (c.repair ? p.repairs : p.discounts) += c.amount;
    const std::string label = c.what + " " + brand_model(p) + " " + code_of(p.id);
    Ledger l;
    l.moment = c.moment;
    l.date = cal_.date(c.moment);
    l.ref = (c.repair ? "rp#" : "dc#") + std::to_string(c.id);
    l.kind = c.repair ? "repair" : "discount";
    l.source = c.source;
    l.person = c.person;
    // The ledger counts money put into stock as positive. A discount is money coming back, so it
    // is booked as negative.
    l.amount = c.repair ? c.amount : -c.amount;
    l.user_id = 1;
    if (c.source == "Drawer") {
      l.drawer_reason = (c.repair ? "Repair - " : "Discount - ") + label;
      l.drawer_kind = c.repair ? "out" : "in";
      l.drawer_dtype = c.repair ? "paidout" : "paidin";
    }
    c.ledger = ledger_.size();
    ledger_.push_back(l);
  }

  // Ledger ids in the order the money moved.
  std::vector<size_t> order(ledger_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ledger_[a].moment < ledger_[b].moment; });
  for (size_t k = 0; k < order.size(); ++k) ledger_[order[k]].id = static_cast<int64_t>(k) + 1;
  for (const auto& l : ledger_) {
    // Only purchases are linked from phones. Repairs and discounts refer to their ledger rows
    // through the ref text.
    if (l.kind != "phone" && l.kind != "bulk") continue;
    for (size_t i = l.phone; i < phones_.size(); ++i) {
      // Starts at the first unit and goes on while the lot number matches. For a single phone it
      // stops at the next one, because a lot of 0 never counts as a match.
      if (i != static_cast<size_t>(l.phone) && (l.lot == 0 || phones_[i].lot != l.lot)) break;
      phones_[i].payment_id = l.id;
    }
  }
}

int64_t Shop::seller(int day) {
  // The owner sells most; a second salesperson from the start, a third later.
  const double r = rng_.u();
  // The cut at two fifths of the history is the same day on which write() creates the third user.
  // The two must be changed together.
  if (day < cal_.days() * 2 / 5) return r < 0.6 ? 1 : 2;
  return r < 0.45 ? 1 : r < 0.75 ? 2 : 3;
}

void Shop::make_bills() {
  // Customers: a bill either brings a new customer, a returning one (the more
  // bills a customer has, the likelier another), or is a walk-in.
  const double share = 0.55;
  int64_t customer_bills = 0;
  // Who is a customer is decided for all bills beforehand, because the choice between new and
  // returning customers needs to know how many such bills are still to come.
  std::vector<char> is_customer(bills_.size());
  for (size_t b = 0; b < bills_.size(); ++b) customer_bills += (is_customer[b] = rng_.chance(share));
  // There cannot be more customers than bills that belong to one.
  const int64_t want = std::min<int64_t>(opt_.size.customers, customer_bills);
  // One entry per bill, so a customer with three bills is in it three times and is three times as
  // likely to be drawn.
  std::vector<int64_t> history;  // customer index per customer bill so far
  int64_t seen = 0;

  for (size_t b = 0; b < bills_.size(); ++b) {
    const auto& items = bills_[b];
    // All items of a bill share this moment, as group_bills made them equal.
    const int64_t moment = sales_[items[0]].moment;
    const int day = day_of(moment);
    Bill bill;
    bill.id = static_cast<int64_t>(b) + 1;
    bill.moment = moment;
    bill.invoice = "INV-" + std::to_string(FIRST_INVOICE + b);
    bill.date = cal_.date(moment);
    bill.user_id = seller(day);
    bill.method = rng_.pick(BILL_METHODS);

    std::optional<size_t> cust;
    if (is_customer[b]) {
      const int64_t left = customer_bills - seen;
      // Takes new customers so that exactly the wanted number is reached, spread evenly over the
      // bills. With 10 customer bills left and 4 customers missing, the chance is 40%; once as
      // many are missing as bills are left, it is certain.
      const bool fresh = static_cast<int64_t>(customers_.size()) < want &&
                         (history.empty() || rng_.u() * left < want - static_cast<int64_t>(customers_.size()));
      if (fresh) {
        Customer c;
        c.id = static_cast<int64_t>(customers_.size()) + 1;
        c.name = person_name(rng_);
        // The customer's id keeps the phone number unique. Repair jobs for strangers use numbers
        // from 1000000 upwards to stay clear of these.
        c.phone = mobile_for(c.id);
        c.created = moment;
        customers_.push_back(c);
        cust = customers_.size() - 1;
      } else {
        cust = history[rng_.below(static_cast<int>(history.size()))];
      }
      history.push_back(static_cast<int64_t>(*cust));
      ++seen;
      bill.customer_id = customers_[*cust].id;
      bill.customer_name = customers_[*cust].name;
      bill.customer_phone = customers_[*cust].phone;
    } else if (rng_.chance(0.12)) {
      bill.customer_name = person_name(rng_);
    }

    // Line prices: the label price, often bargained down a little; handsets
    // that stood long go at or below cost.
    double subtotal = 0, margin = 0;
    bool returned = false;
    for (size_t k : items) {
      SaleEvent& e = sales_[k];
      Phone& p = phones_[e.phone];
      // A resale starts 5% below the last price, which p.sale_price still holds because bills are
      // made in order of time. 2469 becomes 2345.55, goes up to 2350 and is labelled 2349.
      double asking = e.resale ? std::ceil(p.sale_price * 0.95 / 10) * 10 - 1 : p.asking;
      const double shelf_days = (e.moment - p.created) / 1440.0;
      double line = asking;
      if (!e.resale && shelf_days > 150)
        line = round_to(p.purchase_price * rng_.uniform(0.9, 1.02), 5);
      else if (rng_.chance(0.25))
        line = round_to(asking * rng_.uniform(0.95, 0.99), 5);
      e.line = line;
      p.sale_price = line;
      subtotal += line;
      // Profit counts the costs booked on the phone too. Sold at 2469, bought at 2200, repaired
      // for 150 and with 50 back from the supplier, it leaves 169.
      margin += line - p.purchase_price - p.repairs + p.discounts;
      returned = returned || e.returned_at.has_value();
    }
    double discount = 0;
    // Only the owner gives a discount on the whole bill.
    if (bill.user_id == 1 && rng_.chance(0.2))
      discount = std::max(5.0, round_to(subtotal * rng_.uniform(0.01, 0.04), 5));

    int64_t used_points = 0;
    if (cust && customers_[*cust].points >= 50 && rng_.chance(0.2)) {
      Customer& c = customers_[*cust];
      // Either the whole balance or some part of it from 50 points up; the condition above makes
      // sure that there are at least 50.
      const int64_t asked = rng_.chance(0.6) ? c.points : rng_.between(50, static_cast<int>(c.points));
      used_points = std::min(asked, c.points);
      double value = round2(static_cast<double>(used_points) * 1.0);
      // Points are worth 1 each and can pay no more than what is left after the discount. When
      // they would, the count is cut to whole points and the value worked out again, so the two
      // always match.
      const double cap = std::max(subtotal - discount, 0.0);
      if (value > cap) {
        used_points = static_cast<int64_t>(std::floor(cap / 1.0));
        value = round2(static_cast<double>(used_points) * 1.0);
      }
      discount = round2(discount + value);
    }
    // VAT is added to the discounted amount. A subtotal of 2469 less 100 gives 2369, VAT 118.45
    // and a total of 2487.45, which earns 49 points at one per 50.
    const double taxable = std::max(subtotal - discount, 0.0);
    bill.subtotal = subtotal;
    bill.discount = discount;
    bill.vat_amount = round2(taxable * VAT / 100);
    bill.total = round2(taxable + bill.vat_amount);
    // VAT is no part of the profit, while the discount, including redeemed points, comes off in
    // full.
    bill.profit = round2(margin - discount);
    bill.points_redeemed = used_points;
    bill.points_earned = cust ? static_cast<int64_t>(std::floor(bill.total / EARN_RATE)) : 0;
    bool all_new = true;
    for (size_t k : items)
      all_new = all_new && phones_[sales_[k].phone].condition != "Used" &&
                phones_[sales_[k].phone].condition != "Refurbished";
    bill.warranty_days = all_new ? 365 : 90;
    {
      int y, m, d;
      civil_from_days(cal_.absolute_day(day) + bill.warranty_days, y, m, d);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      bill.warranty_until = buf;
    }

    if (cust) {
      Customer& c = customers_[*cust];
      // The balance changes only after the redemption above, so points earned on this bill cannot
      // be spent on it.
      c.points += bill.points_earned - used_points;
      c.spent += bill.total;
      c.visits += 1;
      if (bill.points_earned > 0) loyalty_.push_back({c.id, bill.id, bill.points_earned, moment, "earn"});
      if (used_points > 0) loyalty_.push_back({c.id, bill.id, -used_points, moment, "redeem"});
    }

    // Money: most bills paid in full at the till; some partly, the rest
    // collected later in one to three payments, or still owed.
    const int64_t total_cents = std::llround(bill.total * 100);
    int64_t paid_cents = total_cents;
    // Bills with a returned handset are left out, so a refund is not mixed up with an open debt.
    // The bound of 20000 cents leaves room for the limits below.
    if (!returned && bill.method != "Tabby" && total_cents > 20000 && rng_.chance(0.05)) {
      paid_cents = std::llround(round_to(bill.total * rng_.uniform(0.2, 0.8), 10) * 100);
      // Both the first payment and the rest owed are at least 10.00.
      paid_cents = std::clamp<int64_t>(paid_cents, 1000, total_cents - 1000);
    }
    payments_.push_back({bill.id, round2(paid_cents / 100.0), bill.date, bill.method, "at sale", bill.user_id, moment});
    if (paid_cents < total_cents) {
      const double age = (cal_.now() - moment) / 1440.0;
      // The older the bill, the likelier it has been settled by now.
      const double settle = age > 90 ? 0.93 : age > 30 ? 0.6 : 0.3;
      int64_t owed = total_cents - paid_cents;
      const bool settles = rng_.chance(settle);
      const int parts = settles ? rng_.between(1, 3) : (rng_.chance(0.3) ? 1 : 0);
      int64_t when = moment;
      for (int k = 0; k < parts && owed > 0; ++k) {
        // Each payment is 3 to 25 days after the one before it. When the next would lie ahead, the
        // rest stays owed, even on a bill meant to be settled.
        const int64_t next = moment_on(rng_, day_of(when) + rng_.between(3, 25));
        if (next > cal_.now()) break;
        when = next;
        int64_t cents =
            settles && k == parts - 1 ? owed : std::llround(round_to(owed / 100.0 * rng_.uniform(0.3, 0.6), 10) * 100);
        // Rounding to tens can give 0 for a small debt; the lower bound turns that into one cent,
        // so no empty payment is written.
        cents = std::clamp<int64_t>(cents, 1, owed);
        owed -= cents;
        payments_.push_back({bill.id, cents / 100.0, cal_.date(when), rng_.pick(DUE_METHODS),
                             k == parts - 1 && owed == 0 ? "balance" : "", 1, when});
      }
    }

    // Returns: the handset comes back; the money, except on an exchange,
    // goes back by the bill's method.
    for (size_t k : items) {
      const SaleEvent& e = sales_[k];
      if (!e.returned_at) continue;
      double refund = 0;
      // The price paid with its VAT, but not more than the bill's total, which a discount may have
      // lowered: 2469 with VAT is 2592.45, and a bill of 2487.45 limits it to that.
      if (e.return_reason != "Exchange") refund = round2(std::min(e.line * (1 + VAT / 100), bill.total));
      returns_.push_back({phones_[e.phone].id, bill.id, *e.returned_at, e.return_reason, e.condition_after, refund});
      // Skips the payment row when nothing is paid back. The comparison is with less than half a
      // cent because the amount is a double.
      if (refund > 0.004)
        payments_.push_back({bill.id, -round2(refund), cal_.date(*e.returned_at), bill.method,
                             "return refund - " + e.return_reason, 1, *e.returned_at});
    }
    bill_rows_.push_back(bill);
  }
}

// Each phone's record as the last thing that happened to it left it, and
// its history.
void Shop::finish_phones() {
  // The pointers go into sales_, which must not change while they are in use.
  std::vector<const SaleEvent*> last(phones_.size(), nullptr);
  for (const auto& e : sales_)
    if (!last[e.phone] || e.moment >= last[e.phone]->moment) last[e.phone] = &e;
  for (size_t i = 0; i < phones_.size(); ++i) {
    Phone& p = phones_[i];
    const SaleEvent* e = last[i];
    if (!e) {
      p.status = p.unsold_status;
      // A few recent arrivals have no label price yet.
      p.sale_price = (cal_.now() - p.created < 20 * 1440 && rng_.chance(0.03)) ? 0 : p.asking;
    } else if (e->returned_at) {
      // sold_at stays empty for a handset that came back, while its price remains that of the last
      // sale.
      p.status = e->condition_after;
      p.sale_price = e->line;
    } else {
      p.status = "Sold";
      p.sold_at = cal_.moment(e->moment);
      p.sale_price = e->line;
    }
    if (p.lot)
      event(p.created, p.id, "created",
            "Bulk purchase (lot of " + std::to_string(p.lot_size) + ") - " + brand_model(p));
    else
      event(p.created, p.id, "created", brand_model(p) + " added to inventory");
  }
  for (const auto& c : costs_) {
    const Phone& p = phones_[c.phone];
    if (c.repair)
      event(c.moment, p.id, "repair_cost", c.what + " " + fixed2(c.amount) + " " + HOME + " from " + c.source);
    else
      event(c.moment, p.id, "discount_received", c.what + " " + fixed2(c.amount) + " " + HOME + " into " + c.source);
  }
  for (const auto& e : sales_) {
    // The bill number counts from 1 and bill_rows_ from 0.
    const Bill& b = bill_rows_[e.bill - 1];
    const Phone& p = phones_[e.phone];
    event(b.moment, p.id, "sold",
          b.invoice + " - " + (b.customer_name.empty() ? "Walk-in" : b.customer_name) + " - " + fixed2(e.line));
  }
  for (const auto& r : returns_)
    event(r.moment, r.phone_id, "returned", r.reason + " - refund " + fixed2(r.refund) + " - now " + r.condition);
  std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
    return a.moment != b.moment ? a.moment < b.moment : a.seq < b.seq;
  });
}

void Shop::write(Writer& w) {
  // Takes the write lock at once, so another program using the file is noticed here and not
  // halfway through.
  w.exec("BEGIN IMMEDIATE");
  // Two salespeople beside the owner (id 1); they sign in with PINs the
  // owner gives them, so no password here.
  for (int k = 1; k < 3; ++k)
    w.run(
        "INSERT INTO users(id, username, password_hash, role, active, created_at, pin) VALUES(?, ?, '', 'staff', 1, ?, "
        "'')",
        {k + 1, staff_[k], cal_.moment(moment_on(rng_, k == 1 ? 0 : cal_.days() * 2 / 5))});

  // Phones are in order of purchase, so the first one found with a supplier gives the date that
  // supplier was added. The map then writes the suppliers in order of name.
  std::map<std::string, int64_t> supplier_seen;
  for (const auto& p : phones_)
    if (!p.supplier.empty() && !supplier_seen.count(p.supplier)) supplier_seen[p.supplier] = p.created;
  for (const auto& [name, moment] : supplier_seen)
    w.run(
        "INSERT INTO suppliers(name, phone, email, address, trn, notes, created_at) VALUES(?, ?, '', 'Dubai, UAE', '', "
        "'', ?)",
        {name, "04" + std::to_string(2000000 + (std::hash<std::string>{}(name) % 8000000)), cal_.moment(moment)});

  for (const auto& p : phones_) {
    const Model& m = CATALOGUE[p.model];
    // The values below must follow the column list one by one. Two texts exchanged by mistake
    // would be stored without an error.
    w.run(
        "INSERT INTO phones(id, brand, model, variant, imei1, imei2, serial, storage, ram, color, condition, "
        "battery_health, warranty, purchase_price, sale_price, supplier, purchase_date, status, notes, created_at, "
        "sold_at, code, grade, purchase_currency, purchase_price_orig, fx_rate, payment_source, payment_person, "
        "payment_id, created_by) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, "
        "?, ?, ?)",
        {p.id,
         m.brand,
         m.model,
         p.variant,
         p.imei1,
         p.imei2,
         p.serial,
         p.storage,
         p.ram,
         p.color,
         p.condition,
         p.battery,
         p.warranty,
         p.purchase_price,
         p.sale_price,
         p.supplier,
         cal_.date(p.created),
         p.status,
         p.notes,
         cal_.moment(p.created),
         p.sold_at,
         code_of(p.id),
         p.grade,
         p.currency,
         p.price_orig,
         p.fx_rate,
         p.source,
         p.person,
         p.payment_id,
         p.created_by});
  }

  // Pointers are sorted instead of the rows, so the ledger stays unchanged and is still written in
  // order of its ids.
  std::vector<const Ledger*> ledger;
  for (const auto& l : ledger_) ledger.push_back(&l);
  std::sort(ledger.begin(), ledger.end(), [](const Ledger* a, const Ledger* b) { return a->id < b->id; });
  // Counts on through the back office rows further down, so it must be neither reset nor declared
  // anew there.
  int64_t drawer_id = 0;
  for (const Ledger* l : ledger) {
    const std::string at = cal_.moment(l->moment);
    w.run(
        "INSERT INTO stock_payments(id, date, ref, kind, source, person, amount, user_id, created_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {l->id, l->date, l->ref, l->kind, l->source, l->person, l->amount, l->user_id, at});
    if (!l->drawer_reason.empty())
      w.run(
          "INSERT INTO drawer(id, date, kind, amount, method, reason, ref, user_id, created_at, dtype, slip) "
          "VALUES(?, ?, ?, ?, 'Cash', ?, ?, ?, ?, ?, '')",
          {++drawer_id, l->date, l->drawer_kind, std::fabs(l->amount), l->drawer_reason, "sp#" + std::to_string(l->id),
           l->user_id, at, l->drawer_dtype});
  }
  for (const auto& c : costs_) {
    // The two statements differ in table and in part or reason, but take their values in the same
    // order, so one list serves both.
    const char* sql =
        c.repair ? "INSERT INTO phone_repairs(id, phone_id, date, part, notes, amount, source, person, ref, user_id, "
                   "created_at) VALUES(?, ?, ?, ?, '', ?, ?, ?, ?, 1, ?)"
                 : "INSERT INTO phone_discounts(id, phone_id, date, reason, notes, amount, source, person, ref, "
                   "user_id, created_at) VALUES(?, ?, ?, ?, '', ?, ?, ?, ?, 1, ?)";
    w.run(sql, {c.id, phones_[c.phone].id, cal_.date(c.moment), c.what, c.amount, c.source, c.person,
                (c.repair ? "rp#" : "dc#") + std::to_string(c.id), cal_.moment(c.moment)});
  }

  for (const auto& c : customers_)
    w.run("INSERT INTO customers(id, name, phone, points, total_spent, visits, created_at) VALUES(?, ?, ?, ?, ?, ?, ?)",
          {c.id, c.name, c.phone, c.points, round2(c.spent), c.visits, cal_.moment(c.created)});

  for (const auto& b : bill_rows_)
    w.run(
        "INSERT INTO sales(id, invoice_no, date, customer_name, customer_phone, payment_method, subtotal, discount, "
        "vat_percent, vat_amount, total, profit, notes, created_at, user_id, customer_id, points_earned, "
        "points_redeemed, warranty_days, warranty_until, footer_note, currency, fx_rate) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, NULL, ?, 1.0)",
        {b.id,
         b.invoice,
         b.date,
         b.customer_name,
         b.customer_phone,
         b.method,
         b.subtotal,
         b.discount,
         VAT,
         b.vat_amount,
         b.total,
         b.profit,
         cal_.moment(b.moment),
         b.user_id,
         b.customer_id,
         b.points_earned,
         b.points_redeemed,
         b.warranty_days,
         b.warranty_until,
         HOME});

  int64_t item_id = 0;
  for (size_t b = 0; b < bills_.size(); ++b)
    for (size_t k : bills_[b]) {
      const SaleEvent& e = sales_[k];
      const Phone& p = phones_[e.phone];
      w.run(
          "INSERT INTO sale_items(id, sale_id, phone_id, brand, model, imei1, price, color, storage, grade) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {++item_id, static_cast<int64_t>(b) + 1, p.id, CATALOGUE[p.model].brand, CATALOGUE[p.model].model, p.imei1,
           e.line, p.color, p.storage, p.grade});
    }

  // Later instalments and refunds were collected with their bill. Sorting first makes the payment
  // ids follow the time; the stable sort keeps payments of the same minute in the order they were
  // recorded.
  std::stable_sort(payments_.begin(), payments_.end(),
                   [](const Payment& a, const Payment& b) { return a.moment < b.moment; });
  int64_t payment_id = 0;
  for (const auto& p : payments_)
    w.run(
        "INSERT INTO payments(id, sale_id, amount, date, method, notes, user_id, created_at) VALUES(?, ?, ?, ?, ?, ?, "
        "?, ?)",
        {++payment_id, p.sale_id, p.amount, p.date, p.method, p.notes, p.user_id, cal_.moment(p.moment)});

  std::stable_sort(returns_.begin(), returns_.end(),
                   [](const Return& a, const Return& b) { return a.moment < b.moment; });
  int64_t return_id = 0;
  for (const auto& r : returns_)
    w.run(
        "INSERT INTO returns(id, phone_id, sale_id, date, reason, condition_after, refund_amount, notes, created_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, '', ?)",
        {++return_id, r.phone_id, r.sale_id, cal_.date(r.moment), r.reason, r.condition, r.refund,
         cal_.moment(r.moment)});

  int64_t tx_id = 0;
  for (const auto& t : loyalty_)
    w.run("INSERT INTO loyalty_tx(id, customer_id, sale_id, points, kind, created_at) VALUES(?, ?, ?, ?, ?, ?)",
          {++tx_id, t.customer_id, t.sale_id, t.points, t.kind, cal_.moment(t.moment)});

  int64_t event_id = 0;
  for (const auto& e : events_)
    w.run("INSERT INTO phone_events(id, phone_id, event, details, created_at) VALUES(?, ?, ?, ?, ?)",
          {++event_id, e.phone_id, e.event, e.details, cal_.moment(e.moment)});

  // Customer repair jobs, numbered in the order they came in.
  std::vector<int64_t> job_moments;
  for (int j = 0; j < opt_.size.repairs; ++j) {
    // Spreads the jobs over the history with the same growth as the purchases in buy_stock.
    const double t = (-1 + std::sqrt(1 + 2.24 * rng_.u())) / 0.8;
    int day = std::min(cal_.days() - 1, static_cast<int>(t * cal_.days()));
    int64_t m = moment_on(rng_, day);
    while (m > cal_.now()) m = moment_on(rng_, --day);
    job_moments.push_back(m);
  }
  // Sorted before numbering, so that job numbers rise with the date.
  std::sort(job_moments.begin(), job_moments.end());
  for (size_t j = 0; j < job_moments.size(); ++j) {
    const int64_t m = job_moments[j];
    const int model = rng_.below(N_MODELS);
    std::string name, phone;
    if (!customers_.empty() && rng_.chance(0.3)) {
      const Customer& c = customers_[rng_.below(static_cast<int>(customers_.size()))];
      name = c.name;
      phone = c.phone;
    } else {
      name = person_name(rng_);
      phone = mobile_for(1000000 + static_cast<int64_t>(j));
    }
    const double age = (cal_.now() - m) / 1440.0;
    std::string status;
    const double s = rng_.u();
    // Jobs older than two weeks are finished one way or the other; only recent ones can still be
    // open.
    if (age > 14)
      status = s < 0.88 ? "Delivered" : "Cancelled";
    else
      status = s < 0.2    ? "Received"
               : s < 0.35 ? "Diagnosing"
               : s < 0.55 ? "Repairing"
               : s < 0.7  ? "Ready"
                          : "Delivered";
    const double est = round_to(rng_.uniform(60, 900), 10);
    // The advance is never above the estimate.
    const double advance = rng_.chance(0.4) ? std::min(est, round_to(rng_.uniform(50, 200), 10)) : 0;
    double final_cost = 0;
    std::string date_out;
    if (status == "Delivered") {
      // The final price may miss the estimate by 15% either way, but is at least the advance
      // already paid. Undelivered jobs keep 0 and an empty date_out.
      final_cost = std::max(advance, round_to(est * rng_.uniform(0.85, 1.15), 10));
      int64_t out = moment_on(rng_, day_of(m) + rng_.between(0, 7));
      if (out > cal_.now()) out = cal_.now();
      date_out = cal_.date(out);
    }
    w.run(
        "INSERT INTO repairs(id, job_no, date_in, customer_name, customer_phone, brand, model, imei, issue, status, "
        "est_cost, advance, final_cost, date_out, notes, user_id, created_at, technician) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', 1, ?, ?)",
        {static_cast<int64_t>(j) + 1, "RP-" + std::to_string(FIRST_JOB + j), cal_.date(m), name, phone,
         CATALOGUE[model].brand, CATALOGUE[model].model, random_imei(rng_), rng_.pick(JOB_ISSUES), status, est, advance,
         final_cost, date_out, cal_.moment(m), rng_.pick(TECHNICIANS)});
  }

  // The back office over the same days: running costs, capital put in and
  // a loan paid back, cash taken to the bank and small cash moves, and one
  // closing a day. The owner writes them (user 1), as the program would.
  {
    static const char* const SMALL[] = {"Supplies", "Transport", "Tea and water", "Cleaning", "Marketing"};
    int64_t expense_id = 0, capital_id = 0, repay_id = 0, closing_id = 0;
    // Running costs grow with the trade: the large shop's rent, a tenth of
    // it for the medium one.
    const double scale = std::clamp(opt_.size.bills / 100000.0, 0.02, 1.0);
    auto expense = [&](int64_t m, const std::string& category, double amount, const char* method) {
      w.run("INSERT INTO expenses(id, date, category, amount, method, notes, user_id, created_at) "
            "VALUES(?, ?, ?, ?, ?, '', 1, ?)",
            {++expense_id, cal_.date(m), category, amount, method, cal_.moment(m)});
    };
    auto drawer_row = [&](int64_t m, const char* kind, const char* dtype, double amount, const std::string& reason,
                          const std::string& ref) {
      w.run("INSERT INTO drawer(id, date, kind, amount, method, reason, ref, user_id, created_at, dtype, slip) "
            "VALUES(?, ?, ?, ?, 'Cash', ?, ?, 1, ?, ?, '')",
            {++drawer_id, cal_.date(m), kind, amount, reason, ref, cal_.moment(m), dtype});
    };
    auto capital = [&](int64_t m, const char* source, const char* account, double amount, const std::string& person) {
      w.run("INSERT INTO capital(id, date, source, person, account, amount, notes, user_id, created_at) "
            "VALUES(?, ?, ?, ?, ?, ?, '', 1, ?)",
            {++capital_id, cal_.date(m), source, person, account, amount, cal_.moment(m)});
      // Capital put into the drawer is also a cash movement and gets a drawer row that refers to
      // it; capital paid to the bank does not.
      if (std::string(account) == "Drawer")
        drawer_row(m, "in", "paidin", amount, std::string(source) + " - " + person,
                   "cap#" + std::to_string(capital_id));
      return capital_id;
    };
    capital(moment_on(rng_, 0), "Own funds", "Bank", round2(150000 * scale), "");
    capital(moment_on(rng_, 0), "Own funds", "Drawer", 5000, "");
    capital(moment_on(rng_, cal_.days() / 5), "Partner", "Bank", round2(60000 * scale), "Rashid");
    const int loan_day = cal_.days() / 3;
    const int64_t loan = capital(moment_on(rng_, loan_day), "Loan", "Bank", 48000, "Bank Al Khaleej");
    // 48 parts of 1000 would pay back the whole loan, but they stop where the history ends. With
    // five years the loan starts on day 609 and 40 parts fit in.
    for (int k = 1; k <= 48 && loan_day + 30 * k < cal_.days(); ++k) {
      const int64_t m = moment_on(rng_, loan_day + 30 * k);
      // Every sixth part is paid in cash and needs a drawer row as well.
      const bool cash = k % 6 == 0;
      w.run("INSERT INTO capital_repayments(id, capital_id, date, person, account, amount, notes, user_id, "
            "created_at) VALUES(?, ?, ?, ?, ?, 1000, '', 1, ?)",
            {++repay_id, loan, cal_.date(m), "Bank Al Khaleej", cash ? "Drawer" : "Bank", cal_.moment(m)});
      if (cash) drawer_row(m, "out", "paidout", 1000, "Loan return - Bank Al Khaleej", "repay#" + std::to_string(repay_id));
    }
    for (int day = 0; day < cal_.days(); ++day) {
      const int64_t m = moment_on(rng_, day);
      // Only today's moment can lie ahead, and then the loop ends without a closing for today.
      if (m > cal_.now()) break;
      int y, mo, d;
      civil_from_days(cal_.absolute_day(day), y, mo, d);
      // Monthly costs are booked on the first of a calendar month, so a history that begins
      // mid-month has none before the next one.
      if (d == 1) {
        expense(m, "Rent", round2(12000 * scale), "Bank");
        expense(m, "Salaries", round2(9000 * scale), "Bank");
        expense(m, "Utilities", round2(round_to(rng_.uniform(700, 1400) * scale, 0.05)), "Bank");
      }
      if (rng_.chance(0.45)) expense(m, rng_.pick(SMALL), round2(round_to(rng_.uniform(10, 400), 0.5)), "Cash");
      if (day % 7 == 6) drawer_row(m, "out", "deposit", round_to(rng_.uniform(2000, 9000) * scale, 10), "Cash to bank", "");
      if (rng_.chance(0.05)) drawer_row(m, "out", "paidout", round_to(rng_.uniform(20, 300), 5), "Paid out", "");
      if (rng_.chance(0.03)) drawer_row(m, "in", "paidin", round_to(rng_.uniform(20, 300), 5), "Paid in", "");
      // The closing's figures are drawn, not added up from the drawer rows above. What holds
      // between them is that the counted cash is the expected cash plus the difference, which is 0
      // on four days out of five.
      const double expected = round2(round_to(rng_.uniform(500, 6000), 0.25));
      const double diff = rng_.chance(0.8) ? 0 : round2(round_to(rng_.uniform(-40, 40), 0.5));
      w.run("INSERT INTO closings(id, date, expected_cash, counted_cash, diff, card_total, notes, user_id, "
            "created_at) VALUES(?, ?, ?, ?, ?, ?, '', 1, ?)",
            {++closing_id, cal_.date(m), expected, expected + diff, diff, round2(round_to(rng_.uniform(0, 8000), 0.5)),
             cal_.date(m) + " 22:30"});
    }
  }

  // The counters continue after the last number handed out.
  w.run("INSERT OR REPLACE INTO settings(key, value) VALUES('phone_next', ?)", {std::to_string(phones_.size() + 1)});
  // The last invoice has FIRST_INVOICE plus the number of bills minus one: after 1000 bills it is
  // INV-2000 and the counter becomes 2001.
  w.run("INSERT OR REPLACE INTO settings(key, value) VALUES('invoice_next', ?)",
        {std::to_string(FIRST_INVOICE + bill_rows_.size())});
  w.run("INSERT OR REPLACE INTO settings(key, value) VALUES('repair_next', ?)",
        {std::to_string(FIRST_JOB + opt_.size.repairs)});
  w.exec("COMMIT");
}

void Shop::report() const {
  // An ordered map, so the statuses are printed in the same order each time.
  std::map<std::string, int64_t> status;
  for (const auto& p : phones_) status[p.status]++;
  int64_t items = 0, multi = 0;
  for (const auto& b : bills_) {
    items += static_cast<int64_t>(b.size());
    multi += b.size() > 1;
  }
  std::printf("phones %zu (", phones_.size());
  bool first = true;
  for (const auto& [s, n] : status) {
    std::printf("%s%s %lld", first ? "" : ", ", s.c_str(), static_cast<long long>(n));
    first = false;
  }
  std::printf(")\nbills %zu (%lld items, %lld with two handsets), payments %zu, returns %zu\n", bill_rows_.size(),
              static_cast<long long>(items), static_cast<long long>(multi), payments_.size(), returns_.size());
  std::printf("customers %zu, loyalty rows %zu, stock ledger %zu, phone costs %zu, history %zu, repair jobs %d\n",
              customers_.size(), loyalty_.size(), ledger_.size(), costs_.size(), events_.size(), opt_.size.repairs);
  // The number of bills can differ from the request, as it depends on how many handsets were sold,
  // so a difference is reported and not treated as an error.
  if (static_cast<int>(bill_rows_.size()) != opt_.size.bills)
    std::printf("note: %zu bills instead of %d (not enough handsets sold for more)\n", bill_rows_.size(),
                opt_.size.bills);
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  const auto start = std::chrono::steady_clock::now();

  sqlite3* db = nullptr;
  // Opened without the create flag, so a mistyped path is an error instead of a new, empty
  // database.
  if (sqlite3_open_v2(opt.db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "generate: cannot open %s (create it first with celvano --check)\n", opt.db.c_str());
    return 1;
  }
  // Waits up to five seconds for a lock held by another program before giving up.
  sqlite3_busy_timeout(db, 5000);
  {
    // This block ends the writer's life before sqlite3_close, which refuses to close a connection
    // that still has open statements.
    Writer w(db);
    if (w.count(
            "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('phones','sales','stock_payments')") !=
        3) {
      std::fprintf(stderr, "generate: %s is not a shop database (run celvano --check on its folder first)\n",
                   opt.db.c_str());
      return 1;
    }
    // Stock, bills and customers must be empty, and the owner must be the only user with id 1. The
    // generated rows use fixed ids from 1 up, users 2 and 3 and the owner's id, so rows already
    // there would clash.
    if (w.count(
            "SELECT (SELECT COUNT(*) FROM phones) + (SELECT COUNT(*) FROM sales) + (SELECT COUNT(*) FROM customers)") !=
            0 ||
        w.count("SELECT COUNT(*) FROM users") != 1 || w.count("SELECT id FROM users WHERE role='owner'") != 1) {
      std::fprintf(stderr, "generate: %s already holds a shop; start from a new one\n", opt.db.c_str());
      return 1;
    }
    // Has to come before write() opens its transaction, because SQLite does not allow this setting
    // to change inside one.
    w.exec("PRAGMA synchronous=OFF");  // one transaction; a crash mid-way leaves nothing anyway

    Shop shop(opt);
    shop.build();
    shop.write(w);
    shop.report();
  }
  sqlite3_close(db);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("generated %s shop in %.1f s\n", opt.size.name, secs);
  return 0;
}
