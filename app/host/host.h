// What the application host offers the rest of the program: the program's
// names, where its files live, and the money, date and text rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cv {

inline constexpr const char* APP_NAME = "Celvano Pro";
inline constexpr const char* APP_VERSION = "12.9.2";
inline constexpr const char* APP_BUILD = "12.9.2-glass-drop-20261027";

// Where the shop's files live. Fixed once by init_paths() before anything
// else runs; read-only afterwards, so threads may read it freely.
struct Paths {
  std::string base_dir;     // the program's own folder (interface files)
  std::string data_dir;     // the per-user data folder
  std::string db_path;      // the shop database
  std::string photos_dir;   // "photos" beside the database
  std::string backups_dir;  // "backups" beside the database
};
const Paths& paths();
void init_paths();

// The user's "Documents" folder in the home folder (HOME).
std::string documents_dir();

// The data folder as the environment and the operating system give it.
std::string celvano_data_dir();
// The database path; creates its folder and copies an old database from the
// program's folder when that is how an older install kept it.
std::string default_db_path();
// "~" expanded and the path made absolute.
std::string expand_path(const std::string& p);

// Money: rounded to 2 decimals, ties to even on the double's exact value.
double round2(double x);
// The same rule for any number of decimals (rates use 8).
double round_places(double x, int places);
// Money with 2 decimals ("1250.50") and with thousands separators too
// ("1,250.50"), both rounded by the rule above.
std::string fixed2(double x);
std::string money_text(double x);
// The shortest text that reads back as the same double ("1050.0", "3.6725").
std::string num_text(double x);

// Local time now in a strftime format (at most 63 characters long).
std::string local_format(const char* format);
// Local time as "%Y-%m-%d %H:%M" and "%Y-%m-%d".
std::string now_moment();
std::string today();
// Seconds since the epoch of a local "%Y-%m-%d %H:%M" text, or nothing.
std::optional<int64_t> parse_moment(const std::string& text);

// A text trimmed of white space at both ends.
std::string trim(const std::string& s);
// Number of characters (not bytes) of a UTF-8 text.
size_t text_length(const std::string& s);
// A UTF-8 text cut to at most n characters.
std::string first_chars(const std::string& s, size_t n);
// One step through UTF-8 text: the sequence at s[i] (of n bytes) and whether
// it is well formed (no overlong form, no surrogate, nothing above U+10FFFF).
// An ill-formed step is its lead byte, or the lead and the continuation bytes
// before the byte that broke it, which starts the next step. Every reader of
// UTF-8 in the program steps with this, so all agree on what is broken.
struct Utf8Step {
  size_t len;
  bool ok;
};
Utf8Step utf8_step(const char* s, size_t n, size_t i);
// The text with each ill-formed step replaced by U+FFFD.
std::string utf8_clean(const std::string& s);

// A phone's name as every text shows it: brand and model, each trimmed,
// joined by one blank; '' when both are empty, for the caller's fallback.
std::string brand_model(const std::string& brand, const std::string& model);
// The text upper-cased (ASCII letters only).
std::string upper(std::string s);
// Only the ASCII digits of a text, in order ("+971 (50)" gives "97150").
std::string digits_only(const std::string& s);
// A text made safe to write into HTML, as element text or a quoted
// attribute value: & < > " and ' become character references, and each
// ill-formed UTF-8 step becomes U+FFFD.
std::string html_escape(const std::string& s);

}  // namespace cv
