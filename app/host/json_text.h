// JSON text written straight into a string, byte for byte as the JSON
// library's dump() writes the same values, for answers built without first
// building their JSON objects.
#pragma once

#include <cstddef>
#include <string>

namespace cv {

// Appends s as a JSON string: quoted, escaped, and each byte sequence that is
// not UTF-8 replaced by U+FFFD, as dump() with the replace handler writes it.
void write_json_string(std::string& out, const char* s, size_t n);
void write_json_string(std::string& out, const std::string& s);
// The same with every character outside " " to "~" escaped as "\u" and four
// lowercase hexadecimal digits (a surrogate pair above U+FFFF), as ASCII-only
// JSON writers write text.
void write_json_ascii(std::string& out, const char* s, size_t n);
// Appends d as dump() writes a JSON number (the shortest text that reads back
// as d); a NaN or an infinity becomes null.
void write_json_number(std::string& out, double d);

}  // namespace cv
