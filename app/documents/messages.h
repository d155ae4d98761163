// The texts of the chat messages the shop sends its customers and its owner:
// a balance reminder, a repair update, a digital warranty card and the
// day's report. Each is built from rows and figures already read, so the
// wording lives in one place and is checked without a database.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/host/db.h"

namespace cv {

using SettingsMap = std::map<std::string, std::string>;

// The customer's name trimmed, or "valued customer".
std::string greeting_name(const std::string& name);

// A reminder of what is still owed on a bill (sale), with what has been paid.
std::string due_text(const Row& sale, double paid, double balance, const SettingsMap& settings);

// What the customer still pays for a repair: the final cost less the
// advance, or, while no final cost is set, the estimate less the advance;
// never below 0.
double repair_due(const Row& job);
// The update for a repair job, worded by its status.
std::string repair_text(const Row& job, const SettingsMap& settings);

// The digital warranty card of a sale and its items.
std::string warranty_text(const Row& sale, const std::vector<Row>& items, const SettingsMap& settings);

// The figures of the owner's daily report.
struct DailyFigures {
  std::string date;
  int64_t bills = 0;
  double revenue = 0, profit = 0, collected = 0, outstanding = 0;
  int64_t repairs_ready = 0;
  // The user who sold the most today and how much; none without sales.
  std::optional<std::pair<std::string, double>> top_seller;
};
std::string daily_text(const DailyFigures& f, const SettingsMap& settings);

}  // namespace cv
