// The .xlsx reader of the import: the workbook's first sheet read through
// libzip and pugixml into rows of cell texts. A workbook is untrusted input:
// only the few fixed entries the reader needs are opened, each is checked
// against what is left of the unpacking allowance before it is read and read
// no further than that however small it claims to be, and a sheet path named
// inside the workbook must stay inside its xl/ folder.
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "app/host/host.h"
#include "app/stock/import.h"

namespace cv::stock {

namespace {

const char* const REL_NAMESPACES[] = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                      "http://purl.oclc.org/ooxml/officeDocument/relationships"};
const char* const START_SHEET = "xl/worksheets/sheet1.xml";

// An element's name without its namespace prefix.
const char* local_name(const pugi::xml_node& n) {
  const char* name = n.name();
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}
bool is(const pugi::xml_node& n, const char* local) {
  return n.type() == pugi::node_element && std::strcmp(local_name(n), local) == 0;
}
pugi::xml_node child(const pugi::xml_node& n, const char* local) {
  for (pugi::xml_node c : n.children())
    if (is(c, local)) return c;
  return {};
}
// The joined texts of every t element inside n (rich-text runs join).
std::string joined_t(const pugi::xml_node& n) {
  std::string out;
  struct Walker : pugi::xml_tree_walker {
    std::string* out;
    bool for_each(pugi::xml_node& node) override {
      if (is(node, "t")) *out += node.text().get();
      return true;
    }
  } w;
  w.out = &out;
  pugi::xml_node copy = n;
  copy.traverse(w);
  return out;
}

// A name of an entry this reader may open: relative, inside xl/, with no
// empty, "." or ".." part and no backslash.
bool safe_entry(const std::string& name) {
  if (name.rfind("xl/", 0) != 0 || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

struct ReadFailure {
  const char* text;
};

// The archive and what is left of its unpacking allowance.
class Workbook {
 public:
  explicit Workbook(std::string_view bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (src) {
      za_ = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
      if (!za_) zip_source_free(src);
    }
    zip_error_fini(&err);
  }
  ~Workbook() {
    if (za_) zip_discard(za_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  bool opened() const { return za_ != nullptr; }
  bool has(const std::string& name) const { return zip_name_locate(za_, name.c_str(), 0) >= 0; }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
      if (const char* name = zip_get_name(za_, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
    return out;
  }

  // The entry's bytes; throws ReadFailure when it is damaged or would go
  // past the allowance (judged first by the size it declares, then by what
  // it really unpacks to).
  std::string read(const std::string& name) {
    const zip_int64_t index = zip_name_locate(za_, name.c_str(), 0);
    if (index < 0) throw ReadFailure{IMPORT_UNREADABLE};
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      throw ReadFailure{IMPORT_UNREADABLE};
    if (st.size > left_) throw ReadFailure{IMPORT_TOO_BIG_UNPACKED};
    zip_file_t* f = zip_fopen_index(za_, static_cast<zip_uint64_t>(index), 0);
    if (!f) throw ReadFailure{IMPORT_UNREADABLE};
    std::string out;
    out.reserve(static_cast<size_t>(std::min<zip_uint64_t>(st.size, 64u << 20)));
    char buf[65536];
    for (;;) {
      const zip_int64_t got = zip_fread(f, buf, sizeof buf);
      if (got < 0) {
        zip_fclose(f);
        throw ReadFailure{IMPORT_UNREADABLE};
      }
      if (got == 0) break;
      // Never past what it declared nor past the allowance, whatever the
      // declared size said.
      if (static_cast<zip_uint64_t>(got) > left_ - out.size()) {
        zip_fclose(f);
        throw ReadFailure{IMPORT_TOO_BIG_UNPACKED};
      }
      if (out.size() + static_cast<zip_uint64_t>(got) > st.size) {
        zip_fclose(f);
        throw ReadFailure{IMPORT_UNREADABLE};
      }
      out.append(buf, static_cast<size_t>(got));
    }
    // A declared size that does not match the data: damaged, or lying.
    if (zip_fclose(f) != 0 || out.size() != st.size) throw ReadFailure{IMPORT_UNREADABLE};
    left_ -= out.size();
    return out;
  }

 private:
  zip_t* za_ = nullptr;
  zip_uint64_t left_ = IMPORT_MAX_UNPACKED;
};

// Parses an entry's XML; throws ReadFailure when it does not parse.
void parse(pugi::xml_document& doc, std::string& text) {
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
  if (!doc.load_buffer_inplace(text.data(), text.size(), options)) throw ReadFailure{IMPORT_UNREADABLE};
}

// The namespace a prefix stands for at node n ('' when not declared).
std::string namespace_of(pugi::xml_node n, const std::string& prefix) {
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (; n; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  return "";
}

// The path of the workbook's first sheet by its relationships, or the
// start path when any step of the way fails or leads outside xl/.
std::string first_sheet_path(Workbook& wb) {
  try {
    if (!wb.has("xl/workbook.xml") || !wb.has("xl/_rels/workbook.xml.rels")) return START_SHEET;
    std::string wb_text = wb.read("xl/workbook.xml");
    pugi::xml_document wb_doc;
    parse(wb_doc, wb_text);
    pugi::xml_node sheet = child(child(wb_doc.document_element(), "sheets"), "sheet");
    if (!sheet) return START_SHEET;
    std::string rid;
    for (pugi::xml_attribute a : sheet.attributes()) {
      const std::string name = a.name();
      const size_t colon = name.find(':');
      if (colon == std::string::npos || name.substr(colon + 1) != "id") continue;
      const std::string ns = namespace_of(sheet, name.substr(0, colon));
      if (std::find(std::begin(REL_NAMESPACES), std::end(REL_NAMESPACES), ns) != std::end(REL_NAMESPACES)) {
        rid = a.value();
        break;
      }
    }
    if (rid.empty()) return START_SHEET;
    std::string rels_text = wb.read("xl/_rels/workbook.xml.rels");
    pugi::xml_document rels;
    parse(rels, rels_text);
    for (pugi::xml_node rel : rels.document_element().children()) {
      if (!is(rel, "Relationship") || rid != rel.attribute("Id").value()) continue;
      std::string target = rel.attribute("Target").value();
      if (!target.empty() && target[0] == '/') target.erase(0, 1);
      if (target.rfind("xl/", 0) != 0) target = "xl/" + target;
      return safe_entry(target) ? target : START_SHEET;
    }
  } catch (const ReadFailure& f) {
    // Too big is a refusal of its own; anything else keeps the start path.
    if (f.text == IMPORT_TOO_BIG_UNPACKED) throw;
  }
  return START_SHEET;
}

std::vector<std::string> shared_strings(Workbook& wb) {
  std::vector<std::string> out;
  if (!wb.has("xl/sharedStrings.xml")) return out;
  std::string text = wb.read("xl/sharedStrings.xml");
  pugi::xml_document doc;
  parse(doc, text);
  for (pugi::xml_node si : doc.document_element().children())
    if (is(si, "si")) out.push_back(joined_t(si));
  return out;
}

std::string cell_value(const pugi::xml_node& c, const std::vector<std::string>& strings) {
  const std::string type = c.attribute("t").value();
  if (type == "inlineStr") return trim(joined_t(child(c, "is")));
  const std::string v = trim(child(c, "v").text().get());
  if (type == "s") {
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos) return "";
    const size_t i = std::stoull(v);
    return i < strings.size() ? trim(strings[i]) : "";
  }
  if (type.empty() || type == "n") return cell_number_text(v);
  return v;
}

// Every row element of the sheet in document order; cells by their column.
struct RowReader {
  const std::vector<std::string>* strings;
  SheetRows* out;
  size_t keep;
  size_t last = 0;

  void row(const pugi::xml_node& node) {
    ++out->count;
    // The row's own number when it names one past the row before; else the
    // next one.
    const std::string r = node.attribute("r").value();
    size_t number = last + 1;
    if (!r.empty() && r.size() < 10 && r.find_first_not_of("0123456789") == std::string::npos) {
      const size_t n = std::stoul(r);
      if (n > last) number = n;
    }
    last = out->last = number;
    if (out->rows.size() >= keep) return;
    SheetRow row;
    row.number = number;
    size_t cells_read = 0;
    for (pugi::xml_node c : node.children()) {
      if (!is(c, "c")) continue;
      long long col = import_col_index(c.attribute("r").value());
      const size_t at = col < 0 ? cells_read : static_cast<size_t>(col);
      ++cells_read;
      std::string value = cell_value(c, *strings);
      if (value.empty()) row.cells.erase(at);
      else row.cells[at] = std::move(value);
    }
    out->rows.push_back(std::move(row));
  }

  // Walks the whole document without recursion, not into rows' cells.
  void read(const pugi::xml_document& doc) {
    pugi::xml_node n = doc.first_child();
    while (n) {
      if (is(n, "row")) {
        row(n);
      } else if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && !n.next_sibling()) n = n.parent();
      if (n) n = n.next_sibling();
    }
  }
};

}  // namespace

std::string cell_number_text(const std::string& v) {
  if (v.empty()) return v;
  double x = 0;
  const char* end = v.data() + v.size();
  auto [ptr, ec] = std::from_chars(v.data(), end, x);
  if (ec != std::errc() || ptr != end || !std::isfinite(x)) return v;
  if (std::trunc(x) == x && std::fabs(x) < 9007199254740992.0) return std::to_string(static_cast<long long>(x));
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

SheetRows xlsx_rows(std::string_view bytes, size_t keep) {
  SheetRows out;
  Workbook wb(bytes);
  if (!wb.opened()) {
    out.refusal = IMPORT_NOT_WORKBOOK;
    return out;
  }
  try {
    const std::vector<std::string> strings = shared_strings(wb);
    std::string path = first_sheet_path(wb);
    if (!wb.has(path)) {
      std::vector<std::string> names = wb.names();
      std::sort(names.begin(), names.end());
      path.clear();
      for (const auto& n : names)
        if (n.rfind("xl/worksheets/", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0 &&
            safe_entry(n)) {
          path = n;
          break;
        }
      if (path.empty()) {
        out.refusal = IMPORT_NO_WORKSHEET;
        return out;
      }
    }
    std::string text = wb.read(path);
    pugi::xml_document doc;
    parse(doc, text);
    RowReader{&strings, &out, keep}.read(doc);
  } catch (const ReadFailure& f) {
    out = SheetRows{};
    out.refusal = f.text;
  }
  return out;
}

}  // namespace cv::stock
