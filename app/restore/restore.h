// Restore codes: the owner's master code, and the whole shop written into one
// line of text and read back from it into any installation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/host/db.h"
#include "app/host/frame.h"
#include "app/restore/code.h"

namespace cv {

// The master code.
inline constexpr const char* WRONG_MASTER = "Wrong master code.";
// The stored password-hash text of the master code, '' while none is set.
std::string vault_master_hash(Db& db);
// Whether a typed master code (trimmed here) opens the stored text; an empty
// text or any failure gives false.
bool vault_check(const std::string& master_hash, const std::string& typed);

// The tables a code holds: every table of the database but vault and
// SQLite's own ("sqlite" and more), in ascending order of name.
std::vector<std::string> vault_tables(Db& db);

// What a code was made of.
struct DumpCounts {
  int tables = 0;
  int64_t phones = 0;  // rows of phones
};
// Writes the document of every table of vault_tables() as db reads it now,
// stamped made_at.
DumpCounts vault_dump(Db& db, const std::string& made_at, CodeWriter& out);

// Replaces the rows of every table that both the code and the database have
// (vault never), on db's open write transaction, reading the code's
// `tables` key number use_tables (CodeReading::tables_keys: the last);
// rows written per table, in the code's order. Throws on any failure.
json vault_restore(Db& db, const std::string& code, int use_tables);

// An SQL identifier quoted for a statement ("a""b" for a"b).
std::string quoted_name(const std::string& name);

std::vector<Route> restore_routes();

}  // namespace cv
