// Users and access: the request user, the access levels every route declares,
// and the password-hash text used for passwords, PINs and the master code.
#pragma once

#include <optional>
#include <string>

#include "app/host/frame.h"

namespace cv {

// Checks a route's declared level and sets ctx.user; a refusal when the
// caller may not pass.
std::optional<Reply> check_access(Access level, Ctx& ctx);

// The first active owner account (lowest id), or nothing.
std::optional<json> owner_fallback();
// The record that stands for the owner when no owner account is active.
json builtin_owner();

// The password-hash text of a password: "pbkdf2:sha256:<n>$<salt>$<hex>".
std::string cv_hash(const std::string& password);
// Whether a password matches a stored hash text (pbkdf2 or scrypt forms);
// an empty or malformed text never matches.
bool cv_verify(const std::string& stored, const std::string& password);
// Iterations written into new hash texts.
inline constexpr int PBKDF2_ITERATIONS = 600000;

// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(const std::string& a, const std::string& b);

}  // namespace cv
