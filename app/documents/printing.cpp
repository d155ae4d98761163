// Printing through the system's own tools: the printers CUPS lists, bills sent
// to the spooler as the PDF the program writes itself, HTML pages turned into
// PDF by a headless Chromium-family browser, and a preview of the saved PDF
// whenever no printer takes a job, so that a print never does nothing.
#include "app/documents/printing.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/host/fields.h"
#include "app/host/host.h"
#include "app/host/platform.h"
#include "app/store/store.h"

namespace fs = std::filesystem;

namespace cv {

namespace printing {

namespace {

const char* const NO_BROWSER = "No Chrome, Edge, Brave or Chromium browser was found to render the print page.";
const char* const RENDER_SLOW = "The print page did not finish rendering in time.";
// The smallest PDF that counts as rendered: a browser that fails writes an
// empty or stub file.
constexpr uintmax_t PDF_MIN_BYTES = 1000;

// What a helper's failure says, on one line, at most n characters.
std::string reason(const platform::RunResult& r, size_t n) { return first_chars(r.failure(), n); }

// A private temporary folder (mode 0700) removed with everything in it when
// the object goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
    else error_ = std::strerror(errno);
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_, error_;
};

// A file: address for a local path, every byte but the unreserved ones and
// "/" percent-encoded.
std::string file_url(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

std::optional<std::string> read_whole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string(std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::string("could not read ") + path;
  bytes = ss.str();
  return std::nullopt;
}

#if !defined(__APPLE__) && !defined(_WIN32)
// The spooler found on the PATH: lpr, or lp when there is no lpr.
std::vector<std::string> spool_command(const std::string& printer, const std::string& pdf) {
  // Run by name (from the same PATH), so that their messages start "lp:".
  if (!platform::find_on_path("lpr").empty()) return {"lpr", "-P", printer, pdf};
  if (!platform::find_on_path("lp").empty()) return {"lp", "-d", printer, pdf};
  return {};
}
#endif

// Opens the PDF for viewing; the failure's text, or empty.
std::string preview(const std::string& pdf) {
#if defined(__APPLE__)
  return platform::open_for_viewing({"open", "-a", "Preview", pdf}, PREVIEW_LIMIT);
#else
  const std::string opener = platform::find_on_path("xdg-open");
  if (opener.empty()) return "xdg-open is not installed";
  return platform::open_for_viewing({opener, pdf}, PREVIEW_LIMIT);
#endif
}

// Saves the rendered PDF in the prints folder as name (stem and ".pdf", a
// number added when that is taken); its path, or the failure's text in error.
std::string keep_print(const std::string& pdf, const std::string& name, std::string& error) {
  std::error_code ec;
  fs::create_directories(print_dir(), ec);
  if (ec) {
    error = ec.message();
    return "";
  }
  std::string bytes;
  if (auto e = read_whole(pdf, bytes)) {
    error = *e;
    return "";
  }
  return write_new((fs::path(print_dir()) / name).string(), ".pdf", bytes, error).value_or("");
}

}  // namespace

std::string print_dir() { return documents_dir() + "/Celvano Prints"; }

std::optional<std::string> lpstat_default(const std::string& out) {
  const std::string t = trim(out);
  if (t.empty() || t.find("no default") != std::string::npos || t.find("no system default") != std::string::npos ||
      t.find("not found") != std::string::npos)
    return std::nullopt;
  const size_t at = t.find("destination:");
  if (at == std::string::npos) return std::nullopt;
  std::string name = t.substr(at + 12);
  const size_t eol = name.find_first_of("\r\n");
  name = trim(name.substr(0, eol));
  if (name.empty()) return std::nullopt;
  return name;
}

std::vector<std::string> lpstat_printers(const std::string& out) {
  static const std::regex line_re(R"(^printer[ \t]+(\S+))");
  std::vector<std::string> names;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, line_re) &&
        std::find(names.begin(), names.end(), m[1].str()) == names.end())
      names.push_back(m[1].str());
  }
  return names;
}

std::string title_name(const std::string& title) {
  std::string kept;
  const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(title.data());
  const auto n = static_cast<utf8proc_ssize_t>(title.size());
  for (utf8proc_ssize_t i = 0; i < n;) {
    utf8proc_int32_t cp;
    const utf8proc_ssize_t len = utf8proc_iterate(s + i, n - i, &cp);
    if (len <= 0) {
      ++i;
      continue;
    }
    const auto cat = utf8proc_category(cp);
    const bool letter = cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
    const bool digit = cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO;
    if (letter || digit || cp == '-' || cp == '_' || cp == ' ') kept.append(title, i, len);
    i += len;
  }
  // A file name has room for a couple of hundred bytes; the time stamp and
  // ".pdf" follow.
  kept = trim(first_chars(trim(kept), 100));
  return kept.empty() ? "print" : kept;
}

std::string bill_print_name(const std::string& invoice_no, int64_t sale_id) {
  std::string name;
  for (char c : invoice_no)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      name += c;
  // An invoice number of punctuation alone would leave a hidden ".pdf".
  if (name.empty()) name = "bill-" + std::to_string(sale_id);
  return name + ".pdf";
}

std::string with_print_policy(const std::string& html) {
  static const std::string policy =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline' data:; font-src data:\">";
  // After a leading doctype, so that the page keeps its standards mode.
  static const std::regex doctype(R"(^(\xEF\xBB\xBF)?\s*<!doctype[^>]*>)", std::regex::icase);
  std::smatch m;
  if (std::regex_search(html, m, doctype)) return m.str(0) + policy + html.substr(m.length(0));
  return policy + html;
}

std::string test_page_html(const std::string& target, const std::string& moment) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Celvano Pro — Printer Test</title>\n"
         "<style>body{font-family:system-ui,-apple-system,\"Segoe UI\",\"DejaVu Sans\",Helvetica,Arial,sans-serif;"
         "margin:32px;color:#111}.box{border:2px solid #111;border-radius:12px;padding:16px 24px;margin:24px 0}"
         ".check{font-size:72px;line-height:1}.muted{color:#777}</style></head><body>\n"
         "<h1>Celvano Pro — Printer Test</h1>\n"
         "<p>If you can read this page, your printer is connected and working.</p>\n"
         "<div class=\"box\"><div class=\"check\">✓</div>\n<p>Printed: " +
         html_escape(moment) + "</p>\n<p>Target printer: " + html_escape(target) +
         "</p></div>\n<p class=\"muted\">Shop receipts, bills and reports all use this same path, so a successful "
         "test page means real printing works too.</p>\n</body></html>\n";
}

std::pair<std::vector<std::string>, std::string> list_printers() {
  std::vector<std::string> names;
  std::string def;
  const auto p = platform::run({"lpstat", "-p"}, LPSTAT_LIMIT);
  if (p.ok()) names = lpstat_printers(p.out);
  const auto d = platform::run({"lpstat", "-d"}, LPSTAT_LIMIT);
  if (d.ok()) def = lpstat_default(d.out).value_or("");
  return {names, def};
}

std::string default_printer(const std::string& preferred) {
  const std::string chosen = trim(preferred);
  if (!chosen.empty()) return chosen;
  const auto d = platform::run({"lpstat", "-d"}, LPSTAT_LIMIT);
  if (!d.started || d.timed_out) return "";
  if (auto def = lpstat_default(d.out)) return *def;
  const auto p = platform::run({"lpstat", "-p"}, LPSTAT_LIMIT);
  if (!p.ok()) return "";
  const auto names = lpstat_printers(p.out);
  return names.empty() ? "" : names.front();
}

double render_limit() {
  const char* v = std::getenv("CELVANO_RENDER_TIMEOUT");
  if (v && *v) {
    char* end = nullptr;
    const double s = std::strtod(v, &end);
    if (end && *end == '\0' && s > 0 && s < 3600) return s;
  }
  return RENDER_LIMIT;
}

std::optional<std::string> render_pdf(const std::string& html_path, const std::string& pdf_path, double limit) {
  std::string chrome = platform::find_chrome();
  if (chrome.empty()) return std::string(NO_BROWSER);
  std::error_code ec;
  chrome = fs::absolute(chrome, ec).string();
  const fs::path html = fs::absolute(html_path, ec);
  std::vector<std::string> args = {chrome, "--headless", "--disable-gpu"};
  // Chromium's sandbox is what keeps a page from reaching the computer; it
  // is given up only where Chromium refuses to start with it (as root).
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  for (const char* a : {"--no-first-run", "--no-default-browser-check", "--disable-extensions", "--hide-scrollbars"})
    args.push_back(a);
  args.push_back("--user-data-dir=" + (html.parent_path() / "browser-profile").string());
  args.push_back("--no-pdf-header-footer");
  args.push_back("--print-to-pdf=" + pdf_path);
  args.push_back(file_url(html.string()));

  platform::Background browser(args);
  if (!browser.started()) return "Could not start the print renderer: " + browser.error();
  bool done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  while (std::chrono::steady_clock::now() < deadline) {
    if (browser.finished()) {
      done = size_of(pdf_path) > PDF_MIN_BYTES;
      break;
    }
    if (size_of(pdf_path) > PDF_MIN_BYTES) {
      // Still being written, perhaps: look again a moment later.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      done = size_of(pdf_path) > PDF_MIN_BYTES;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // The browser does not always end by itself once the PDF is written.
  browser.stop(STOP_LIMIT);
  if (!done) return std::string(RENDER_SLOW);
  return std::nullopt;
}

std::pair<bool, std::vector<std::string>> queue_and_preview(const std::string& pdf_path, const std::string& printer) {
  bool queued = false;
  std::vector<std::string> notes;
  if (!printer.empty()) {
#if defined(__APPLE__)
    const std::vector<std::string> cmd = {"lpr", "-P", printer, pdf_path};
#else
    const std::vector<std::string> cmd = spool_command(printer, pdf_path);
#endif
    if (!cmd.empty()) {
      const auto r = platform::run(cmd, SPOOL_LIMIT);
      if (r.ok()) queued = true;
      else if (!r.started || r.timed_out) notes.push_back("print queue: " + reason(r, 140));
#if defined(__APPLE__)
      else notes.push_back("lpr: " + reason(r, 140));
#else
      else notes.push_back("spool: " + reason(r, 140));
#endif
    }
  }
  if (!queued) {
    const std::string failed = preview(pdf_path);
#if defined(__APPLE__)
    if (!failed.empty()) notes.push_back("Preview: " + failed);
#else
    // Without xdg-open there is nothing to open the file with: the PDF is
    // still saved, and that is no failure of its own.
    if (!failed.empty() && !platform::find_on_path("xdg-open").empty()) notes.push_back("preview: " + failed);
#endif
  }
  return {queued, notes};
}

namespace {

// Writes bytes to a new ".part" file beside path; its name, or nothing with
// the error text.
std::optional<std::string> write_part(const std::string& path, const std::string& bytes, std::string& error) {
  std::string part = path + "-XXXXXX.part";
  const int fd = ::mkstemps(part.data(), 5);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error = w == 0 ? "nothing could be written" : std::strerror(errno);
      ::close(fd);
      ::unlink(part.c_str());
      return std::nullopt;
    }
    done += static_cast<size_t>(w);
  }
  // Readable like any document the user saves (mkstemps makes it 0600).
  ::fchmod(fd, 0644);
  const bool synced = ::fsync(fd) == 0;
  if (!synced || ::close(fd) != 0) {
    error = std::strerror(errno);
    if (!synced) ::close(fd);
    ::unlink(part.c_str());
    return std::nullopt;
  }
  return part;
}

}  // namespace

std::optional<std::string> write_whole(const std::string& path, const std::string& bytes) {
  std::string error;
  const auto part = write_part(path, bytes, error);
  if (!part) return error;
  if (::rename(part->c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(part->c_str());
    return error;
  }
  return std::nullopt;
}

std::optional<std::string> write_new(const std::string& stem, const std::string& ext, const std::string& bytes,
                                     std::string& error) {
  const auto part = write_part(stem + ext, bytes, error);
  if (!part) return std::nullopt;
  // A hard link takes a name only when it is free, in one step: two prints
  // of the same title in the same second keep a file each.
  for (int n = 1; n <= 100; ++n) {
    const std::string path = n == 1 ? stem + ext : stem + " (" + std::to_string(n) + ")" + ext;
    if (::link(part->c_str(), path.c_str()) == 0) {
      ::unlink(part->c_str());
      return path;
    }
    if (errno != EEXIST) {
      error = std::strerror(errno);
      break;
    }
    error = "every name is taken";
  }
  ::unlink(part->c_str());
  return std::nullopt;
}

}  // namespace printing

namespace documents {

using namespace printing;

namespace {

json print_answer(const std::string& pdf, const std::string& printer, bool queued,
                  const std::vector<std::string>& notes) {
  std::string note;
  for (const auto& n : notes) note += (note.empty() ? "" : "; ") + n;
  return {{"ok", true},          {"pdf", pdf},
          {"printer", queued ? printer : ""},
          {"queued", queued},    {"mode", queued ? "printer" : "preview"},
          {"note", note}};
}

std::string preferred_setting(Ctx& ctx) {
  const auto s = settings_of(ctx.db());
  auto it = s.find("preferred_printer");
  return it == s.end() ? "" : trim(it->second);
}

// Nothing a print does writes to the shop: the request gives its writer turn
// back before the slow helpers run, so no other request waits on a printer.
void release(Ctx& ctx) {
  if (ctx.db().in_transaction()) ctx.db().rollback();
}

}  // namespace

Reply print_bill(Ctx& ctx) {
  const auto sid = path_id(ctx.path_value("sid"));
  if (!sid) return refuse(404, "Not found");
  auto bill = bill_lines(ctx.db(), *sid);
  if (!bill) return refuse(404, "Not found");
  const std::string preferred = preferred_setting(ctx);
  release(ctx);
  const std::string pdf = pdf_doc(bill->first);
  const std::string name = bill_print_name(str_of(bill->second, "invoice_no"), *sid);
  const std::string printer = default_printer(preferred);

  if (!printer.empty()) {
#if defined(__APPLE__)
    const auto r = platform::run({"lpr", "-P", printer}, SPOOL_LIMIT, pdf);
#else
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string file = (base / "celvano-bill-XXXXXX.pdf").string();
    const int fd = ::mkstemps(file.data(), 4);
    if (fd < 0) return refuse(500, "Printer did not accept the bill: " + first_chars(std::strerror(errno), 160));
    const bool whole = ::write(fd, pdf.data(), pdf.size()) == static_cast<ssize_t>(pdf.size());
    ::close(fd);
    platform::RunResult r;
    if (!whole) r.error = "could not write the bill for the printer";
    else {
      const auto cmd = spool_command(printer, file);
      if (cmd.empty()) r.error = "neither lpr nor lp is installed";
      else r = platform::run(cmd, SPOOL_LIMIT);
    }
    ::unlink(file.c_str());
#endif
    if (!r.ok()) return refuse(500, "Printer did not accept the bill: " + reason(r, 160));
    return ok({{"ok", true}, {"printed", true}, {"printer", printer}});
  }

  std::error_code ec;
  fs::create_directories(print_dir(), ec);
  const std::string path = (fs::path(print_dir()) / name).string();
  if (ec) return refuse(500, "Could not save the bill PDF: " + ec.message());
  if (auto e = write_whole(path, pdf)) return refuse(500, "Could not save the bill PDF: " + *e);
  const std::string failed = preview(path);
#if defined(__APPLE__)
  const std::string note = "No printer set — the bill is open in Preview. Press Cmd+P to print.";
  const bool shown = true;
#else
  const bool shown = failed.empty() && !platform::find_on_path("xdg-open").empty();
  const std::string note = shown ? "No printer set — the bill is open in the PDF viewer. Press Ctrl+P to print."
                                 : "No printer set — the bill is saved as " + path + ".";
#endif
  return ok({{"ok", true}, {"printed", false}, {"saved", true}, {"preview", shown}, {"path", path}, {"note", note}});
}

Reply print_html(Ctx& ctx) {
  const json& body = ctx.object_body(true);
  const std::string html = body.contains("html") && body["html"].is_string() ? body["html"].get<std::string>() : "";
  if (trim(html).empty()) return refuse(400, "Nothing to print.");
  if (html.size() > HTML_MAX) return refuse(413, "That print document is too large.");
  std::string title = body.contains("title") && body["title"].is_string() ? body["title"].get<std::string>() : "";
  if (title.empty()) title = APP_NAME;
  const std::string preferred = preferred_setting(ctx);
  release(ctx);

  std::string saved;
  {
    TempFolder tmp("celvano-print-");
    if (tmp.path().empty()) return refuse(500, "Could not build the print PDF: " + tmp.error());
    std::error_code ec;
    fs::create_directories(print_dir(), ec);
    if (ec) return refuse(500, "Could not build the print PDF: " + ec.message());
    const std::string html_path = tmp.path() + "/document.html";
    const std::string pdf_path = tmp.path() + "/document.pdf";
    {
      std::ofstream out(html_path, std::ios::binary);
      out << with_print_policy(html);
      if (!out.flush()) return refuse(500, "Could not build the print PDF: could not write the page");
    }
    if (auto e = render_pdf(html_path, pdf_path, render_limit())) return refuse(500, *e);
    std::string error;
    saved = keep_print(pdf_path, title_name(title) + " " + local_format("%Y-%m-%d %H%M%S"), error);
    if (saved.empty()) return refuse(500, "Could not build the print PDF: " + error);
  }
  const std::string printer = default_printer(preferred);
  const auto [queued, notes] = queue_and_preview(saved, printer);
  return ok(print_answer(saved, printer, queued, notes));
}

Reply printers(Ctx& ctx) {
  const std::string preferred = preferred_setting(ctx);
  auto [names, def] = list_printers();
  const std::string active = !preferred.empty() ? preferred : !def.empty() ? def : names.empty() ? "" : names.front();
  if (!preferred.empty() && std::find(names.begin(), names.end(), preferred) == names.end())
    names.insert(names.begin(), preferred);
  return ok({{"ok", true}, {"printers", names}, {"default", def}, {"preferred", preferred}, {"active", active}});
}

Reply printer_test(Ctx& ctx) {
  // The body is optional: none at all asks for the printer to use.
  static const json no_fields = json::object();
  const json& body = trim(ctx.req.body).empty() ? no_fields : ctx.object_body(true);
  const std::string chosen = trim(field_text(body, "printer"));
  if (auto r = too_long(chosen, TEXT_NAME, "Printer")) return *r;
  const std::string preferred = preferred_setting(ctx);
  release(ctx);
  const std::string printer = chosen.empty() ? default_printer(preferred) : chosen;

  std::string saved;
  {
    TempFolder tmp("celvano-prtest-");
    if (tmp.path().empty()) return refuse(500, "Could not build the test page: " + tmp.error());
    const std::string html_path = tmp.path() + "/test.html";
    const std::string pdf_path = tmp.path() + "/test.pdf";
    {
      std::ofstream out(html_path, std::ios::binary);
      out << test_page_html(printer.empty() ? "system default" : printer, local_format("%Y-%m-%d %H:%M"));
      if (!out.flush()) return refuse(500, "Could not build the test page: could not write the page");
    }
    if (auto e = render_pdf(html_path, pdf_path, render_limit())) return refuse(500, *e);
    std::string error;
    saved = keep_print(pdf_path, "Printer Test " + local_format("%Y-%m-%d %H%M%S"), error);
    if (saved.empty()) return refuse(500, "Could not build the test page: " + error);
  }
  const auto [queued, notes] = queue_and_preview(saved, printer);
  return ok(print_answer(saved, printer, queued, notes));
}

}  // namespace documents

}  // namespace cv
