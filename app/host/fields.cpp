// The request-field reader: numbers checked for being finite and in range,
// texts for their length.
#include "app/host/fields.h"

#include <cmath>
#include <limits>
#include <tuple>

#include "app/host/host.h"

namespace cv {

namespace {

// A range end as a sentence writes it: whole values with thousands
// separators ("1,000,000,000,000"), others in their shortest form.
std::string bound_text(double x) {
  // Below 1e15 a whole double converts to int64_t exactly, so the digits grouped below are the
  // value's own. Fractions and anything larger go to num_text and get no separators.
  if (std::trunc(x) != x || std::fabs(x) >= 1e15) return num_text(x);
  std::string digits = std::to_string(static_cast<int64_t>(std::fabs(x)));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: for 25000 that is
    // at i = 2, with three left, giving "25,000". Testing i first keeps a comma from leading
    // "100".
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return x < 0 ? "-" + out : out;
}

std::string range_sentence(const NumberRule& rule, bool whole) {
  return rule.name + (whole ? " must be a whole number from " : " must be a number from ") + bound_text(rule.lo) +
         " to " + bound_text(rule.hi) + ".";
}

// The rule's own sentence wins; an empty one falls back to the sentence built from the range.
Reply refusal(const std::string& sentence, const NumberRule& rule, bool whole) {
  return refuse(400, sentence.empty() ? range_sentence(rule, whole) : sentence);
}

// Both ends are allowed values. NaN would pass both comparisons, so callers have to turn it away
// before asking.
std::optional<Reply> in_range(double d, const NumberRule& rule, bool whole) {
  if (d < rule.lo) return refusal(rule.too_low, rule, whole);
  if (d > rule.hi) return refusal(rule.too_high, rule, whole);
  return std::nullopt;
}

}  // namespace

NumberRule money_rule(const std::string& name, const std::string& not_number, const std::string& too_low) {
  NumberRule rule;
  rule.name = name;
  rule.lo = 0;
  rule.hi = MONEY_MAX;
  rule.not_number = not_number;
  rule.too_low = too_low;
  return rule;
}

bool sent(const json& body, const char* key) { return body.is_object() && body.contains(key); }

// The order matters: operator[] on a const object needs the key to exist, which sent() establishes
// first.
bool present(const json& body, const char* key) { return sent(body, key) && !body[key].is_null(); }

// Blank text counts as not given, so an emptied form field takes the fallback. Zero and false do
// count as given.
bool given(const json& body, const char* key) {
  if (!present(body, key)) return false;
  const json& v = body[key];
  return !(v.is_string() && trim(v.get<std::string>()).empty());
}

std::optional<Reply> read_number(const json& v, const NumberRule& rule, double& out) {
  const auto d = number_of(v);  // nothing for NaN and the infinities too
  if (!d) return refusal(rule.not_number, rule, false);
  if (auto r = in_range(*d, rule, false)) return r;
  out = *d;
  return std::nullopt;
}

std::optional<Reply> read_whole(const json& v, const NumberRule& rule, int64_t& out) {
  double d;
  // Above the int64_t maximum, get<int64_t>() would wrap: 2^63 would turn negative and be judged
  // too low. Going through double keeps its size for the range check.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    d = static_cast<double>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    d = static_cast<double>(v.get<int64_t>());
  } else if (v.is_number_float() || v.is_boolean()) {
    // A fraction sent as a number is accepted and cut towards zero after the range check: 2.7
    // becomes 2, but 0.5 against a low end of 1 is refused.
    const auto n = number_of(v);
    if (!n) return refusal(rule.not_number, rule, true);
    d = *n;
  } else {
    const auto n = whole_of(v);  // digits with an optional sign, nothing else
    if (!n) return refusal(rule.not_number, rule, true);
    d = static_cast<double>(*n);
  }
  if (auto r = in_range(d, rule, true)) return r;
  // In range, so the cut to a whole number is defined.
  out = v.is_number_integer() ? v.get<int64_t>() : static_cast<int64_t>(std::trunc(d));
  return std::nullopt;
}

std::optional<Reply> read_number(const json& body, const char* key, const NumberRule& rule, double fallback,
                                 double& out) {
  if (!given(body, key)) {
    out = fallback;
    return std::nullopt;
  }
  return read_number(body[key], rule, out);
}

std::optional<Reply> read_whole(const json& body, const char* key, const NumberRule& rule, int64_t fallback,
                                int64_t& out) {
  if (!given(body, key)) {
    out = fallback;
    return std::nullopt;
  }
  return read_whole(body[key], rule, out);
}

// The rule carries no name or sentences because the refusal is dropped; only whether there was one
// counts.
std::optional<int64_t> id_of(const json& v) {
  NumberRule rule;
  rule.lo = 1;
  rule.hi = 9007199254740992.0;  // 2^53: every id up to here is exact in a double
  int64_t id = 0;
  if (read_whole(v, rule, id)) return std::nullopt;
  return id;
}

std::optional<Reply> too_long(const std::string& text, size_t max, const std::string& name) {
  if (text_length(text) <= max) return std::nullopt;
  return refuse(400, name + " can be at most " + bound_text(static_cast<double>(max)) + " characters.");
}

// The first text over its limit decides the answer, so the order of the list is the order of
// complaint.
std::optional<Reply> too_long(std::initializer_list<TextLimit> texts) {
  for (const auto& t : texts)
    if (auto r = too_long(t.text, t.max, t.name)) return r;
  return std::nullopt;
}

namespace {

NumberRule whole_rule(const std::string& name, double lo, double hi) {
  NumberRule rule;
  rule.name = name;
  rule.lo = lo;
  rule.hi = hi;
  return rule;
}

}  // namespace

Paging read_paging(const Ctx& ctx) {
  Paging p;
  const std::tuple<const char*, NumberRule, std::optional<int64_t>*> args[] = {
      {"limit", whole_rule("The limit", 1, static_cast<double>(PAGE_MAX)), &p.limit},
      {"offset", whole_rule("The offset", 0, 1e9), &p.offset},
  };
  for (const auto& [arg, rule, out] : args) {
    const std::string raw = ctx.query(arg);
    if (raw.empty()) continue;
    int64_t n = 0;
    // Wrapped as a JSON string, the argument takes read_whole's text branch: "20" passes, "20.5"
    // is refused. After a refusal of the offset, p.limit may already be set, so callers must look
    // at p.refusal first.
    if (auto r = read_whole(json(raw), rule, n)) {
      p.refusal = std::move(r);
      return p;
    }
    *out = n;
  }
  return p;
}

// page.limit must hold a value here, as it is dereferenced unchecked; a missing offset is reported
// as 0.
json paged(json rows, int64_t count, const Paging& page) {
  return {{"rows", std::move(rows)}, {"count", count}, {"offset", page.offset.value_or(0)}, {"limit", *page.limit}};
}

}  // namespace cv
