// Requests that write, fired in pairs at the same moment (two threads, each
// with its own HTTP client, released together), a few rounds per pair: each
// pair must end as if the two had come one after the other, and an edit that
// meets a deleted record answers 404, never an empty 200.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "support/program.h"
#include "support/shop.h"

namespace {

using cvtest::Answer;
using cvtest::json;
using cvtest::at_once;
using cvtest::Call;
using cvtest::Program;

constexpr int ROUNDS = 5;

std::string error_of(const Answer& a) {
  const json body = json::parse(a.body, nullptr, false);
  return body.is_object() ? body.value("error", "") : "";
}

class Races : public ::testing::Test {
 protected:
  Program p;

  int64_t phone(double sale_price = 300) {
    return cvtest::add_phone(p, {{"model", "iPhone 14"}, {"purchase_price", 100}, {"sale_price", sale_price}});
  }
  int64_t sell(const json& body) {
    auto a = p.post("/api/sales", body);
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json_body().value("id", int64_t{0});
  }
};

TEST_F(Races, TwoReturnsOfOnePhoneRefundItOnce) {
  for (int round = 0; round < ROUNDS; ++round) {
    const int64_t id = phone();
    const int64_t sid = sell({{"phone_ids", {id}}});
    const Call ret{"POST", "/api/returns", {{"phone_id", id}, {"refund_amount", 300}}};
    auto [a, b] = at_once(p, ret, ret);
    EXPECT_EQ((a.status == 200) + (b.status == 200), 1) << a.body << " | " << b.body;
    const Answer& refused = a.status == 200 ? b : a;
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(error_of(refused), "Only Sold phones can be returned (this one is 'In Stock').");
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM returns WHERE phone_id=?", {id}), 1);
    EXPECT_EQ(p.scalar("SELECT SUM(amount) FROM payments WHERE sale_id=? AND amount < 0", {sid}), -300.0);
  }
}

TEST_F(Races, APhoneEditAndItsSaleLeaveItSoldOnce) {
  for (int round = 0; round < ROUNDS; ++round) {
    const int64_t id = phone();
    // The edit form was filled in while the phone was still in stock.
    const Call edit{"PUT", "/api/phones/" + std::to_string(id),
                    {{"brand", "Apple"}, {"model", "iPhone 14 Pro"}, {"status", "In Stock"}, {"purchase_price", 100},
                     {"sale_price", 300}}};
    const Call sale{"POST", "/api/sales", {{"phone_ids", {id}}}};
    auto [e, s] = at_once(p, edit, sale);
    EXPECT_EQ(s.status, 200) << s.body;
    if (e.status != 200) {
      EXPECT_EQ(e.status, 400) << e.body;
      EXPECT_EQ(error_of(e),
                "This phone is sold on a bill. Take it back through a return or the bill, not by editing its status.");
    }
    EXPECT_EQ(p.scalar("SELECT status FROM phones WHERE id=?", {id}), "Sold");
    auto again = p.post("/api/sales", {{"phone_ids", {id}}});
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sale_items WHERE phone_id=?", {id}), 1);
  }
}

TEST_F(Races, TwoEditsOfOneBillNeverLeaveItWithoutItems) {
  for (int round = 0; round < ROUNDS; ++round) {
    const int64_t a = phone(), b = phone();
    const int64_t sid = sell({{"phone_ids", {a, b}}});
    const std::string path = "/api/sales/" + std::to_string(sid);
    auto [x, y] = at_once(p, {"PUT", path, {{"remove_phone_ids", {a}}}}, {"PUT", path, {{"remove_phone_ids", {b}}}});
    EXPECT_EQ((x.status == 200) + (y.status == 200), 1) << x.body << " | " << y.body;
    const Answer& refused = x.status == 200 ? y : x;
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(error_of(refused), "Every item would be removed \u2014 use Delete bill to take the whole invoice back.");
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM sale_items WHERE sale_id=?", {sid}), 1);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE id IN (?, ?) AND status='Sold'", {a, b}), 1);
  }
}

TEST_F(Races, TwoCollectionsPayADueOnce) {
  for (int round = 0; round < ROUNDS; ++round) {
    const int64_t sid = sell({{"phone_ids", {phone(900)}}, {"vat_percent", 5}, {"amount_paid", 500}});
    const Call collect{"POST", "/api/dues/collect", {{"sale_id", sid}, {"amount", 445}}};
    auto [a, b] = at_once(p, collect, collect);
    EXPECT_EQ((a.status == 200) + (b.status == 200), 1) << a.body << " | " << b.body;
    const Answer& refused = a.status == 200 ? b : a;
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(error_of(refused), "Only 0.00 is due on this bill.");
    EXPECT_EQ(p.scalar("SELECT SUM(amount) FROM payments WHERE sale_id=?", {sid}), 945.0);
  }
}

TEST_F(Races, TwoPhonesWithOneImeiAreNeverBothStored) {
  for (int round = 0; round < ROUNDS; ++round) {
    const std::string imei = cvtest::next_imei();
    const Call add{"POST", "/api/phones", {{"brand", "Samsung"}, {"model", "S24"}, {"imei1", imei}}};
    auto [a, b] = at_once(p, add, add);
    EXPECT_EQ((a.status == 200) + (b.status == 200), 1) << a.body << " | " << b.body;
    const Answer& refused = a.status == 200 ? b : a;
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_NE(error_of(refused).find("same IMEI " + imei), std::string::npos) << refused.body;
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM phones WHERE imei1=?", {imei}), 1);
  }
}

TEST_F(Races, TwoCustomersWithOnePhoneNumberBecomeOne) {
  for (int round = 0; round < ROUNDS; ++round) {
    const std::string number = "05070000" + std::to_string(10 + round);
    auto [a, b] = at_once(p, {"POST", "/api/customers", {{"name", "Lina"}, {"phone", number}}},
                          {"POST", "/api/customers", {{"name", "Walk-in"}, {"phone", number}}});
    // The second finds the first's record, as a later request would.
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(a.json_body()["id"], b.json_body()["id"]);
    EXPECT_EQ(p.scalar("SELECT COUNT(*) FROM customers WHERE phone=?", {number}), 1);
    EXPECT_EQ(p.scalar("SELECT name FROM customers WHERE phone=?", {number}), "Lina");
  }
}

// An edit that loses the race to a delete finds nothing and says so; one
// that wins answers the record as it wrote it.
TEST_F(Races, AnEditRacingADeleteAnswersTheRecordOr404) {
  for (int round = 0; round < ROUNDS; ++round) {
    const int64_t sid = sell({{"phone_ids", {phone(), phone()}}});
    const std::string bill = "/api/sales/" + std::to_string(sid);
    auto [edit, del] = at_once(p, {"PUT", bill, {{"customer_name", "Rami"}}}, {"DELETE", bill});
    EXPECT_EQ(del.status, 200) << del.body;
    if (edit.status == 200) {
      EXPECT_EQ(edit.json_body()["id"], sid) << edit.body;
      EXPECT_EQ(edit.json_body()["customer_name"], "Rami") << edit.body;
    } else {
      EXPECT_EQ(edit.status, 404) << edit.body;
      EXPECT_EQ(error_of(edit), "Not found");
    }

    const int64_t id = phone();
    const std::string path = "/api/phones/" + std::to_string(id);
    auto [pe, pd] = at_once(p, {"PUT", path, {{"brand", "Apple"}, {"model", "iPhone 14 Plus"}}}, {"DELETE", path});
    EXPECT_EQ(pd.status, 200) << pd.body;
    if (pe.status == 200) {
      EXPECT_EQ(pe.json_body()["id"], id) << pe.body;
      EXPECT_EQ(pe.json_body()["model"], "iPhone 14 Plus") << pe.body;
    } else {
      EXPECT_EQ(pe.status, 404) << pe.body;
      EXPECT_EQ(error_of(pe), "Phone not found.");
    }

    const std::string number = "05080000" + std::to_string(10 + round);
    auto made = p.post("/api/customers", {{"name", "Nour"}, {"phone", number}});
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string customer = "/api/customers/" + made.json_body()["id"].dump();
    auto [ca, cd] = at_once(p, {"POST", "/api/customers", {{"name", "Nour Saleh"}, {"phone", number}}},
                            {"DELETE", customer});
    EXPECT_EQ(cd.status, 200) << cd.body;
    ASSERT_EQ(ca.status, 200) << ca.body;
    EXPECT_EQ(ca.json_body()["phone"], number) << ca.body;
    EXPECT_EQ(ca.json_body()["name"], "Nour Saleh") << ca.body;
  }
}

}  // namespace
