// The supplier book over HTTP: the loose name key (Unicode case and white
// space), the figures worked out from stock, the suppliers linked from stock,
// renames that carry the stock along, the delete rules and the stock-in
// history. Refusals must leave the database as it was.
#include <gtest/gtest.h>

#include <string>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::json;
using cvtest::Program;

json snapshot(const Program& p) {
  return cvtest::snapshot(p, {"suppliers", "phones", "shipments", "purchases", "audit"});
}

int64_t add_supplier(const Program& p, const json& body) {
  auto a = p.post("/api/suppliers", body);
  EXPECT_EQ(a.status, 200) << a.body;
  return a.status == 200 ? a.json_body()["id"].get<int64_t>() : -1;
}

json supplier_named(const Program& p, const std::string& name) {
  auto a = p.get("/api/suppliers");
  EXPECT_EQ(a.status, 200) << a.body;
  for (const auto& s : a.json_body())
    if (s["name"] == name) return s;
  ADD_FAILURE() << "no supplier " << name << " in " << a.body;
  return json::object();
}

int64_t shipment(const Program& p, const std::string& supplier, int units, double total,
                 const std::string& status = "Pending", const std::string& date = "2024-05-01") {
  return p.exec(
      "INSERT INTO shipments(ship_no, supplier, date, status, units, total, total_orig, currency, fx_rate, lines) "
      "VALUES('SHP-' || (SELECT count(*) + 1 FROM shipments), ?, ?, ?, ?, ?, ?, 'AED', 1, '[]')",
      {supplier, date, status, units, total, total});
}

TEST(Suppliers, AddingTrimsEveryFieldAndAnswersTheRow) {
  Program p;
  auto a = p.post("/api/suppliers", {{"name", "  Star Mobiles "},
                                     {"phone", " 050 1 "},
                                     {"email", " a@b.c "},
                                     {"address", " Deira "},
                                     {"trn", " 100 "},
                                     {"notes", " good "}});
  ASSERT_EQ(a.status, 200) << a.body;
  const json s = a.json_body();
  EXPECT_EQ(s["name"], "Star Mobiles");
  EXPECT_EQ(s["phone"], "050 1");
  EXPECT_EQ(s["email"], "a@b.c");
  EXPECT_EQ(s["address"], "Deira");
  EXPECT_EQ(s["trn"], "100");
  EXPECT_EQ(s["notes"], "good");
  EXPECT_EQ(s["created_at"].get<std::string>().size(), 16u);
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='supplier.add'"), "Star Mobiles");
}

TEST(Suppliers, RefusalsNameTheSupplierThatHoldsTheKeyAndChangeNothing) {
  Program p;
  add_supplier(p, {{"name", "STAR MOBILES (online)"}});
  const int64_t other = add_supplier(p, {{"name", "Gulf Phones"}});
  const std::string taken = "Supplier \u201cSTAR MOBILES (online)\u201d is already in your book.";
  struct Case {
    std::string method, path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"POST", "/api/suppliers", {{"name", "   "}}, 400, "Supplier name is required."},
      {"POST", "/api/suppliers", {{"phone", "050"}}, 400, "Supplier name is required."},
      {"POST", "/api/suppliers", {{"name", "star mobiles(ONLINE)"}}, 400, taken},
      {"POST", "/api/suppliers", {{"name", "Star\tMobiles (Online)"}}, 400, taken},
      // A no-break space and an ideographic space are white space too, and
      // capital letters beyond ASCII fold like the rest.
      {"POST", "/api/suppliers", {{"name", "Star\u00a0Mobiles\u3000(Online)"}}, 400, taken},
      {"POST", "/api/suppliers", {{"name", std::string(201, 'x')}}, 400,
       "The supplier's name can be at most 200 characters."},
      {"PUT", "/api/suppliers/" + std::to_string(other), {{"name", "starmobiles (online)"}}, 400,
       "Supplier \u201cSTAR MOBILES (online)\u201d already exists. Pick a different name."},
      {"PUT", "/api/suppliers/" + std::to_string(other), {{"name", ""}}, 400, "Supplier name is required."},
      {"PUT", "/api/suppliers/999", {{"name", "X"}}, 404, "Supplier not found."},
      {"DELETE", "/api/suppliers/999", json(), 404, "Supplier not found."},
      {"GET", "/api/suppliers/999/stock-ins", json(), 404, "Supplier not found."},
  };
  for (const auto& c : cases) {
    const json before = snapshot(p);
    auto a = c.method == "GET" ? p.get(c.path) : p.send(c.method, c.path, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body.dump() << " " << a.body;
    EXPECT_EQ(a.json_body().value("error", ""), c.error) << c.body.dump();
    EXPECT_EQ(snapshot(p), before) << c.body.dump();
  }
  // Case folding reaches beyond ASCII: "ÉCLAIR" and "éclair" are one name.
  add_supplier(p, {{"name", "\u00c9CLAIR Trading"}});
  EXPECT_EQ(p.post("/api/suppliers", {{"name", "\u00e9clair trading"}}).status, 400);
}

TEST(Suppliers, FiguresComeFromTheStockUnderTheLooseKey) {
  Program p;
  add_supplier(p, {{"name", "Star Mobiles"}});
  for (double price : {1000.0, 1000.0, 1001.0})
    cvtest::add_phone(p, {{"supplier", "star  mobiles"}, {"purchase_price", price}, {"purchase_date", "2024-03-02"}});
  const int64_t sold = cvtest::add_phone(p, {{"supplier", "STAR MOBILES"}, {"purchase_price", 999}});
  p.exec("UPDATE phones SET status='Sold', purchase_date='2024-04-09' WHERE id=?", {sold});
  shipment(p, "Star Mobiles", 10, 5000, "Pending", "2024-06-30");

  const json s = supplier_named(p, "Star Mobiles");
  EXPECT_EQ(s["units"], 4);
  EXPECT_EQ(s["in_stock"], 3);
  EXPECT_EQ(s["purchased"], 4000.0);
  EXPECT_EQ(s["avg_unit"], 1000.0);
  EXPECT_EQ(s["batches"], 2);
  EXPECT_EQ(s["shipments"], 1);
  EXPECT_EQ(s["bills"], 0);
  EXPECT_EQ(s["last_purchase"], "2024-06-30");

  p.exec("DELETE FROM phones WHERE id=?", {sold});
  EXPECT_EQ(supplier_named(p, "Star Mobiles")["avg_unit"], 1000.33);
}

TEST(Suppliers, NamesMetOnlyOnStockJoinTheBookOnceUnderTheirCommonestSpelling) {
  Program p;
  cvtest::add_phone(p, {{"supplier", "gulf phones"}});
  // The first phone adds its spelling to the book as it is saved: take it
  // out again to see the listing find what is missing.
  p.exec("DELETE FROM suppliers");
  cvtest::add_phone(p, {{"supplier", "GULF PHONES"}});
  cvtest::add_phone(p, {{"supplier", "GULF PHONES"}});
  cvtest::add_phone(p, {{"supplier", "Tie One"}});
  p.exec("DELETE FROM suppliers");
  shipment(p, "tie one", 1, 10);
  shipment(p, "Only Shipped", 2, 10);
  shipment(p, "   ", 2, 10);

  auto first = p.get("/api/suppliers").json_body();
  json names = json::array();
  for (const auto& s : first) names.push_back(s["name"]);
  EXPECT_EQ(names, json({"GULF PHONES", "Only Shipped", "Tie One"}));
  EXPECT_EQ(p.rows("SELECT detail FROM audit WHERE action='supplier.sync'"),
            json({{{"detail", "3 supplier(s) linked from stock"}}}));
  EXPECT_EQ(supplier_named(p, "GULF PHONES")["units"], 3);

  const json before = snapshot(p);
  EXPECT_EQ(p.get("/api/suppliers").json_body(), first);
  EXPECT_EQ(snapshot(p), before);
}

TEST(Suppliers, TwoRowsSharingAKeyBothShowItsFigures) {
  Program p;
  p.exec("INSERT INTO suppliers(name) VALUES('Star Mobiles'), ('STARMOBILES')");
  cvtest::add_phone(p, {{"supplier", "star mobiles"}, {"purchase_price", 50}});
  EXPECT_EQ(supplier_named(p, "Star Mobiles")["units"], 1);
  EXPECT_EQ(supplier_named(p, "STARMOBILES")["units"], 1);
}

TEST(Suppliers, ANewNameCarriesThePhonesAndShipmentsAlongASameKeyNameDoesNot) {
  Program p;
  const int64_t id = add_supplier(p, {{"name", "Star Mobiles"}});
  const int64_t phone = cvtest::add_phone(p, {{"supplier", "star mobiles"}});
  const int64_t other = cvtest::add_phone(p, {{"supplier", "Gulf Phones"}});
  const int64_t ship = shipment(p, "STAR MOBILES", 1, 10);
  const std::string path = "/api/suppliers/" + std::to_string(id);

  auto a = p.put(path, {{"name", "STAR MOBILES"}, {"phone", "04 1"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(p.scalar("SELECT supplier FROM phones WHERE id=?", {phone}), "star mobiles");
  EXPECT_EQ(p.row("SELECT name, phone FROM suppliers WHERE id=?", {id}), json({{"name", "STAR MOBILES"}, {"phone", "04 1"}}));

  a = p.put(path, {{"name", "Star Mobile Trading"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(p.scalar("SELECT supplier FROM phones WHERE id=?", {phone}), "Star Mobile Trading");
  EXPECT_EQ(p.scalar("SELECT supplier FROM shipments WHERE id=?", {ship}), "Star Mobile Trading");
  EXPECT_EQ(p.scalar("SELECT supplier FROM phones WHERE id=?", {other}), "Gulf Phones");
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='supplier.edit' ORDER BY id DESC"),
            "supplier#" + std::to_string(id) + " STAR MOBILES -> Star Mobile Trading");
  EXPECT_EQ(supplier_named(p, "Star Mobile Trading")["units"], 1);
}

TEST(Suppliers, DeleteIsRefusedWhileStockBillsOrShipmentsStillNameIt) {
  Program p;
  const int64_t sold_only = add_supplier(p, {{"name", "Sold Only"}});
  const int64_t phone = cvtest::add_phone(p, {{"supplier", "sold only"}});
  p.exec("UPDATE phones SET status='Sold' WHERE id=?", {phone});
  const int64_t shipped = add_supplier(p, {{"name", "Shipped"}});
  shipment(p, "SHIPPED", 2, 10, "Received");
  const int64_t billed = add_supplier(p, {{"name", "Billed"}});
  p.exec("INSERT INTO purchases(supplier_id, date, total) VALUES(?, '2024-01-01', 10)", {billed});
  const int64_t free = add_supplier(p, {{"name", "Free"}});

  struct Case {
    int64_t id;
    std::string error;
  } cases[] = {
      {sold_only, "This supplier still owns 1 unit(s) in inventory and 0 shipment(s). Reassign that stock first."},
      {shipped, "This supplier still owns 0 unit(s) in inventory and 1 shipment(s). Reassign that stock first."},
      {billed, "This supplier has 1 purchase bill(s). Delete those bills first."},
  };
  for (const auto& c : cases) {
    const json before = snapshot(p);
    auto a = p.del("/api/suppliers/" + std::to_string(c.id));
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_EQ(a.json_body().value("error", ""), c.error);
    EXPECT_EQ(snapshot(p), before);
  }
  auto a = p.del("/api/suppliers/" + std::to_string(free));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(p.row("SELECT 1 FROM suppliers WHERE id=?", {free}).is_null());
  EXPECT_EQ(p.scalar("SELECT detail FROM audit WHERE action='supplier.delete'"), "supplier#" + std::to_string(free));
}

TEST(Suppliers, StockInsListBillsShipmentsAndOtherStockByDayNewestFirst) {
  Program p;
  const int64_t id = add_supplier(p, {{"name", "Star Mobiles"}});
  auto bill = p.post("/api/purchases", {{"supplier_id", id},
                                        {"bill_no", ""},
                                        {"date", "2024-05-01"},
                                        {"lines", {{{"brand", "Apple"}, {"model", "iPhone 13"}, {"quantity", 2},
                                                    {"purchase_price", 100.01}}}}});
  ASSERT_EQ(bill.status, 200) << bill.body;
  const int64_t bill_id = bill.json_body()["id"];
  shipment(p, "star mobiles", 10, 5000, "", "2024-05-01");
  for (const char* day : {"2024-04-01", "2024-04-01", "2024-06-01"})
    cvtest::add_phone(p, {{"supplier", "Star Mobiles"}, {"purchase_price", 10.5}, {"purchase_date", day}});
  cvtest::add_phone(p, {{"supplier", "Someone Else"}, {"purchase_price", 1}});

  auto a = p.get("/api/suppliers/" + std::to_string(id) + "/stock-ins");
  ASSERT_EQ(a.status, 200) << a.body;
  const json r = a.json_body();
  const int64_t ship_id = p.scalar("SELECT id FROM shipments").get<int64_t>();
  EXPECT_EQ(r["entries"],
            json({{{"kind", "stock"}, {"id", nullptr}, {"ref", "Stock in"}, {"date", "2024-06-01"}, {"units", 1}, {"total", 10.5},
                   {"status", "Added to inventory"}},
                  {{"kind", "shipment"}, {"id", ship_id}, {"ref", "SHP-1"}, {"date", "2024-05-01"}, {"units", 10}, {"total", 5000.0},
                   {"status", "Pending"}},
                  {{"kind", "bill"}, {"id", bill_id}, {"ref", "BILL-" + std::to_string(bill_id)}, {"date", "2024-05-01"}, {"units", 2},
                   {"total", 200.02}, {"status", "Purchase bill"}},
                  {{"kind", "stock"}, {"id", nullptr}, {"ref", "Stock in"}, {"date", "2024-04-01"}, {"units", 2}, {"total", 21.0},
                   {"status", "Added to inventory"}}}));
  EXPECT_EQ(r["units"], 15);
  EXPECT_EQ(r["amount"], 5231.52);
}

TEST(Suppliers, StaffCannotReachTheBook) {
  Program p;
  const auto staff = cvtest::with_token(cvtest::staff_token(p));
  const int64_t id = add_supplier(p, {{"name", "Star"}});
  EXPECT_EQ(p.get("/api/suppliers", staff).status, 403);
  EXPECT_EQ(p.get("/api/suppliers/" + std::to_string(id) + "/stock-ins", staff).status, 403);
  EXPECT_EQ(p.send("POST", "/api/suppliers", json({{"name", "X"}}).dump(), "application/json", staff).status, 403);
  EXPECT_EQ(p.send("DELETE", "/api/suppliers/" + std::to_string(id), "", "application/json", staff).status, 403);
}

}  // namespace
