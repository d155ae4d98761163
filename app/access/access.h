// Users and access: the request user, the access levels every route declares,
// sign-in sessions, and the password-hash text used for passwords, PINs and
// the master code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/host/frame.h"
#include "app/host/secrets.h"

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
// Owner approvals: a right PIN at POST /api/pin/check answers a one-time
// approval, good for APPROVAL_MINUTES, that a staff request needing the
// owner's say (a sale below cost, a change of VAT) carries as owner_approval.
inline constexpr int APPROVAL_MINUTES = 5;
// Whether any active owner has a PIN; without one no approval can be given.
bool owner_pin_set(Db& db);
// Uses the approval up; false when it is unknown, used or expired.
bool take_owner_approval(const std::string& token);
// The user name for an id; "Owner" when empty, 0 or unknown.
std::string username_of(Db& db, const json& user_id);

std::vector<Route> access_routes();

}  // namespace cv
