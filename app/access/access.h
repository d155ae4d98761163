// Users and access: the request user, the access levels every route declares,
// sign-in sessions, and the password-hash text used for passwords, PINs and
// the master code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/host/frame.h"

namespace cv {

inline constexpr int SESSION_HOURS = 24;

// Checks a route's declared level and sets ctx.user; a refusal when the
// caller may not pass.
std::optional<Reply> check_access(Access level, Ctx& ctx);

// The request's session token: the X-Token header, else, on GET and HEAD
// requests only, the token query parameter; '' when there is none.
std::string request_token(const Ctx& ctx);
// The account behind the request's session token, or nothing. A session older than SESSION_HOURS is deleted on the way.
std::optional<json> current_user(const Ctx& ctx);
// The first active owner account (lowest id), or nothing.
std::optional<json> owner_fallback();
// The record that stands for the owner when no owner account is active.
json builtin_owner();
// Whether the login wall is on for this request: the require_login setting,
// an owner PIN, or a caller on another computer.
bool portal_lock_on(const Ctx& ctx);
// Whether a PIN opens an account (its PIN hash, or a PIN still kept as typed).
bool pin_matches(const json& account, const std::string& pin);
// The user name for an id; "Owner" when empty, 0 or unknown.
std::string username_of(Db& db, const json& user_id);

// The password-hash text of a password: "pbkdf2:sha256:<n>$<salt>$<hex>".
std::string cv_hash(const std::string& password);
// Whether a password matches a stored hash text (pbkdf2 or scrypt forms);
// an empty or malformed text never matches.
bool cv_verify(const std::string& stored, const std::string& password);
// Iterations written into new hash texts.
inline constexpr int PBKDF2_ITERATIONS = 600000;

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(const std::string& a, const std::string& b);
// SHA-256 of a text as 64 lowercase hexadecimal characters.
std::string sha256_hex(const std::string& text);
// n bytes from the secure random source as 2n lowercase hexadecimal characters.
std::string random_hex(int bytes);

std::vector<Route> access_routes();

}  // namespace cv
