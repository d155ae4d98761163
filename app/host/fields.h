// The one reader for the numbers and texts of request bodies. A number is
// taken only when it is finite and inside its field's range, a text only up
// to its field's length; anything else is answered with a 400 and a sentence
// naming the field, before the request writes anything.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "app/host/frame.h"

namespace cv {

// Ceilings no real shop reaches; they keep every sum finite and every
// conversion to a whole number defined.
inline constexpr double MONEY_MAX = 1e12;        // any amount of money
inline constexpr int64_t DAYS_MAX = 3650;        // a warranty, in days (ten years)
inline constexpr int64_t POINTS_MAX = 1000000000;  // loyalty points asked for at once

// Length limits of typed texts, in characters.
inline constexpr size_t TEXT_SHORT = 60;   // IMEIs, phone numbers, dates, methods, statuses, codes
inline constexpr size_t TEXT_NAME = 200;   // names, brands, models, reasons, suppliers
inline constexpr size_t TEXT_NOTE = 2000;  // notes

// What a number field may hold and the sentences that refuse the rest. An
// empty sentence is replaced by "{name} must be a number from {lo} to {hi}."
// ("... a whole number ..." for whole numbers).
struct NumberRule {
  std::string name;
  double lo = 0;
  double hi = MONEY_MAX;
  std::string not_number;  // not a number, or not finite
  std::string too_low;     // below lo
  std::string too_high;    // above hi
};

// The money rule: from 0 to MONEY_MAX; not_number and too_low as given.
NumberRule money_rule(const std::string& name, const std::string& not_number = "", const std::string& too_low = "");

// The three senses in which a request names a field, from the widest:
// sent: the key is in the body, whatever its value (null included);
// present: sent and not null;
// given: present and not empty (or blank) text.
bool sent(const json& body, const char* key);
bool present(const json& body, const char* key);
bool given(const json& body, const char* key);

// Reads v (a JSON number, a boolean or a text that reads as a number) into
// out when it is finite and from rule.lo to rule.hi; otherwise leaves out
// alone and returns the refusal (400) to answer.
std::optional<Reply> read_number(const json& v, const NumberRule& rule, double& out);
// The same for a whole number: a JSON number is cut to its whole part (after
// the range check), a text must be digits with an optional sign.
std::optional<Reply> read_whole(const json& v, const NumberRule& rule, int64_t& out);
// The field key of body read by read_number, or fallback when it is not given.
std::optional<Reply> read_number(const json& body, const char* key, const NumberRule& rule, double fallback,
                                 double& out);
std::optional<Reply> read_whole(const json& body, const char* key, const NumberRule& rule, int64_t fallback,
                                int64_t& out);

// A record id: a whole number from 1 to 2^53 (as read_whole reads it), or
// nothing, which the caller answers as a record not found.
std::optional<int64_t> id_of(const json& v);

// The refusal "{name} can be at most {max} characters." when text is longer
// than max characters; nothing otherwise.
std::optional<Reply> too_long(const std::string& text, size_t max, const std::string& name);
// The first refusal of too_long over several texts, in the order given.
struct TextLimit {
  const std::string& text;
  size_t max;
  const char* name;
};
std::optional<Reply> too_long(std::initializer_list<TextLimit> texts);

// The largest page one list request may ask for.
inline constexpr int64_t PAGE_MAX = 1000;

// The page a list request asks for: limit (1 to PAGE_MAX) and offset (0 or
// more), each absent when its argument is missing or empty; or the refusal
// of one that does not read.
struct Paging {
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
  std::optional<Reply> refusal;
};
Paging read_paging(const Ctx& ctx);
// A page of a list as every paged answer gives it.
json paged(json rows, int64_t count, const Paging& page);

}  // namespace cv
