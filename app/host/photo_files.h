// The photos folder beside the database: deposit slips and repair photos,
// each kept under a name the program made. Nothing here takes a path from
// outside: a name that is not a plain file name is refused.
#pragma once

#include <optional>
#include <string>

namespace cv {

// Letters, digits, "_", "-" and dots only, not hidden, no step up, at most
// 120 characters: a name inside the folder and nowhere else.
bool plain_file_name(const std::string& name);
// Writes the bytes under name (a ".part" file renamed when whole, so that
// a reader never meets half a file), creating the folder when missing;
// false, with nothing left behind, on failure.
bool write_photo_file(const std::string& name, const std::string& bytes);
// Whether a file of that name is in the folder (or half-written there).
bool photo_file_taken(const std::string& name);
// The file's bytes, or nothing when the name is not plain or no such file.
std::optional<std::string> read_photo_file(const std::string& name);
// Removes the file; a name that is not plain, or a file that will not go,
// is left alone.
void remove_photo_file(const std::string& name);

}  // namespace cv
