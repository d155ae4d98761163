// Printing through the program. Fake lpstat, lp, lpr, xdg-open and a fake
// browser on a private PATH take every path the print tools can take; once,
// a private CUPS with the cups-pdf printer and Debian's Chromium print for
// real, and pdftotext reads what came out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/documents/documents.h"
#include "app/documents/printing.h"
#include "app/host/host.h"
#include "support/pdf_check.h"
#include "support/program.h"
#include "support/shop.h"

namespace {

namespace fs = std::filesystem;
using cvtest::json;
using cvtest::Program;
using cvtest::TempDir;
using Clock = std::chrono::steady_clock;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string slurp(const std::string& path) { return cvtest::read_file(path); }

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

// Each fake tool writes one line per call to calls.txt: its name and its
// arguments, each after a "|", so that an argument with blanks shows whole.
// Only shell built-ins and absolute paths: the PATH holds nothing else.
const std::string LOG_CALL =
    "d=\"${0%/*}/..\"\n"
    "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> \"$d/calls.txt\"\n";

// The fake print tools and browser, switched by files in their folder:
// lpstat-p and lpstat-d hold lpstat's answers, lpstat-fails makes it fail as
// when no print system runs, spool-refuses makes lp and lpr refuse the job,
// browser-mode says how the browser behaves.
class FakeTools {
 public:
  FakeTools() {
    fs::create_directories(bin());
    fs::create_directories(tmp());
    write_script(bin() + "/lpstat", LOG_CALL +
                                        "[ -f \"$d/lpstat-fails\" ] && { echo 'lpstat: Bad file descriptor' >&2; exit 1; }\n"
                                        "[ -f \"$d/lpstat$1\" ] && /bin/cat \"$d/lpstat$1\"\nexit 0\n");
    const std::string spool = LOG_CALL +
                              "[ -f \"$d/spool-refuses\" ] && { echo \"${0##*/}: The printer or class does not "
                              "exist.\" >&2; exit 1; }\n/bin/cp \"$3\" \"$d/spooled.pdf\"\necho 'request id is $2-1'\n";
    write_script(dir_ / "lp.script", spool);
    write_script(dir_ / "lpr.script", spool);
    // The program opens its own address at start-up, at a moment of its own:
    // only the files it opens are written down.
    write_script(bin() + "/xdg-open", "case \"$1\" in http*) exit 0;; esac\n" + LOG_CALL + "exit 0\n");
    write_script(browser(),
                 LOG_CALL +
                     "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; "
                     "file://*) page=\"${a#file://}\";; esac; done\n"
                     "echo $$ > \"$d/browser.pid\"\n/bin/cp \"$page\" \"$d/last.html\"\n"
                     "mode=$(/bin/cat \"$d/browser-mode\" 2>/dev/null)\n"
                     "case \"$mode\" in\n"
                     "  small) printf 'tiny' > \"$out\";;\n"
                     "  none) ;;\n"
                     "  hang) exec /bin/sleep 60;;\n"
                     "  linger) /bin/cp \"$d/fixture.pdf\" \"$out\"; exec /bin/sleep 60;;\n"
                     "  *) /bin/cp \"$d/fixture.pdf\" \"$out\";;\n"
                     "esac\n");
    std::vector<cv::BillLine> lines;
    for (int i = 0; i < 30; ++i) lines.push_back({"Rendered page line " + std::to_string(i), 10, false});
    write_file(dir_ / "fixture.pdf", cv::pdf_doc(lines));
    EXPECT_GT(fs::file_size(dir_ / "fixture.pdf"), 1000u);
    spoolers(true, false);
  }

  std::string bin() const { return dir_ / "bin"; }
  std::string tmp() const { return dir_ / "tmp"; }
  std::string browser() const { return bin() + "/browser"; }
  std::string path(const std::string& name) const { return dir_ / name; }

  // The environment of a program that sees only these tools.
  std::map<std::string, std::string> env() const {
    return {{"PATH", bin()}, {"CELVANO_CHROME", browser()}, {"CELVANO_RENDER_TIMEOUT", "1.5"}, {"TMPDIR", tmp()}};
  }

  void set(const std::string& name, const std::string& text) const { write_file(dir_ / name, text); }
  void drop(const std::string& name) const { fs::remove(dir_ / name); }
  // Which spoolers are installed.
  void spoolers(bool lp, bool lpr) const {
    for (auto [name, on] : {std::pair{"lp", lp}, std::pair{"lpr", lpr}}) {
      fs::remove(bin() + "/" + name);
      if (on) fs::copy_file(dir_ / (std::string(name) + ".script"), bin() + "/" + name);
    }
  }
  void printers(const std::string& p, const std::string& d) const {
    set("lpstat-p", p);
    set("lpstat-d", d);
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(dir_ / "calls.txt"));
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  // The calls of one tool.
  std::vector<std::string> calls(const std::string& tool) const {
    std::vector<std::string> out;
    for (const auto& c : calls())
      if (c.rfind(tool + "|", 0) == 0) out.push_back(c);
    return out;
  }
  void clear() const {
    fs::remove(dir_ / "calls.txt");
    fs::remove(dir_ / "spooled.pdf");
  }
  // What is left in the program's temporary folder.
  std::vector<std::string> temp_left() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp())) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  TempDir dir_;
};

std::string prints_dir(const Program& p) { return p.data_dir() + "/home/Documents/Celvano Prints"; }

// The file names in the prints folder, sorted.
std::vector<std::string> prints(const Program& p) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(prints_dir(p), ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

// A sale with one phone on it, written straight into the database.
int64_t add_sale(const Program& p, int64_t id, const std::string& invoice_no) {
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES('shop_name', 'Phone Hub Deira')");
  p.exec("INSERT INTO sales(id, invoice_no, date, subtotal, vat_percent, vat_amount, total, payment_method) "
         "VALUES(?, ?, '2026-03-14', 1400, 5, 70, 1470, 'Cash')",
         {id, invoice_no});
  p.exec("INSERT INTO sale_items(sale_id, brand, model, imei1, price) VALUES(?, 'Apple', 'iPhone 15', "
         "'356789012345678', 1400)",
         {id});
  return id;
}

void set_setting(const Program& p, const std::string& key, const std::string& value) {
  p.exec("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", {key, value});
}

const std::regex STAMP_PDF(R"( \d{4}-\d{2}-\d{2} \d{6}\.pdf$)");

TEST(Print, PrinterChoiceAndSpoolers) {
  FakeTools tools;
  Program p(tools.env());
  const std::string no_default = "no system default destination\n";
  const std::string two = "printer Office is idle.  enabled since Fri 18 Dec 2026\nprinter Counter is idle.\n";
  struct Case {
    const char* what;
    std::string lpstat_p, lpstat_d, preferred;
    bool lp, lpr, refuses, lpstat_fails;
    std::vector<std::string> listed;
    std::string system_default, active;
    std::string spool;  // the spooler call expected, before the PDF's path; empty: none
    std::string note;
  };
  const Case cases[] = {
      {"no default: the first printer listed", two, no_default, "", true, false, false, false,
       {"Office", "Counter"}, "", "Office", "lp|-d|Office|", ""},
      {"the system default", two, "system default destination: Counter\n", "", true, false, false, false,
       {"Office", "Counter"}, "Counter", "Counter", "lp|-d|Counter|", ""},
      {"a preferred printer the system does not list", two, no_default, "  Back Room ", true, false, false, false,
       {"Back Room", "Office", "Counter"}, "", "Back Room", "lp|-d|Back Room|", ""},
      {"a preferred printer that is listed stays in place", two, no_default, "Counter", true, false, false, false,
       {"Office", "Counter"}, "", "Counter", "lp|-d|Counter|", ""},
      {"lpr before lp", two, no_default, "", true, true, false, false, {"Office", "Counter"}, "", "Office",
       "lpr|-P|Office|", ""},
      {"the spooler refuses", two, no_default, "", true, false, true, false, {"Office", "Counter"}, "", "Office",
       "lp|-d|Office|", "spool: lp: The printer or class does not exist."},
      {"no spooler installed", two, no_default, "", false, false, false, false, {"Office", "Counter"}, "", "Office",
       "", ""},
      {"no printer at all", "", no_default, "", true, false, false, false, {}, "", "", "", ""},
      {"the print system is not running", two, no_default, "", true, true, false, true, {}, "", "", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tools.printers(c.lpstat_p, c.lpstat_d);
    tools.spoolers(c.lp, c.lpr);
    c.refuses ? tools.set("spool-refuses", "") : tools.drop("spool-refuses");
    c.lpstat_fails ? tools.set("lpstat-fails", "") : tools.drop("lpstat-fails");
    set_setting(p, "preferred_printer", c.preferred);
    tools.clear();

    const auto list = p.get("/api/printers");
    ASSERT_EQ(list.status, 200) << list.body;
    const json l = list.json_body();
    EXPECT_EQ(l["ok"], true);
    EXPECT_EQ(l["printers"], json(c.listed));
    EXPECT_EQ(l["default"], c.system_default);
    EXPECT_EQ(l["preferred"], cv::trim(c.preferred));
    EXPECT_EQ(l["active"], c.active);

    tools.clear();
    const std::string html = "<!DOCTYPE html><meta charset=utf-8><p>Case " + std::to_string(++n) + " — قائمة</p>";
    const auto a = p.post("/api/print/html", {{"html", html}, {"title", "Case " + std::to_string(n)}});
    ASSERT_EQ(a.status, 200) << a.body;
    const json r = a.json_body();
    const std::string pdf = r.value("pdf", "");
    EXPECT_EQ(fs::path(pdf).parent_path().string(), prints_dir(p));
    EXPECT_TRUE(std::regex_search(file_name(pdf), STAMP_PDF)) << pdf;
    EXPECT_EQ(file_name(pdf).rfind("Case " + std::to_string(n) + " ", 0), 0u) << pdf;
    EXPECT_EQ(slurp(pdf), slurp(tools.path("fixture.pdf")));
    EXPECT_EQ(slurp(tools.path("last.html")), cv::printing::with_print_policy(html));

    const bool queued = !c.spool.empty() && !c.refuses;
    EXPECT_EQ(r["queued"], queued);
    EXPECT_EQ(r["mode"], queued ? "printer" : "preview");
    EXPECT_EQ(r["printer"], queued ? c.active : "");
    EXPECT_EQ(r["note"], c.note);
    const auto spooled = tools.calls(c.spool.empty() ? "lp" : c.spool.substr(0, c.spool.find('|')));
    if (c.spool.empty()) {
      EXPECT_TRUE(tools.calls("lp").empty() && tools.calls("lpr").empty());
    } else {
      EXPECT_EQ(spooled, std::vector<std::string>{c.spool + pdf});
    }
    // Whatever was not queued is opened for viewing.
    EXPECT_EQ(tools.calls("xdg-open"), queued ? std::vector<std::string>{} : std::vector<std::string>{"xdg-open|" + pdf});
    EXPECT_TRUE(tools.temp_left().empty());
  }

  // A title of punctuation alone, or none at all, still names the file.
  tools.clear();
  for (const auto& [title, start] : {std::pair{json("?!*/"), "print "}, std::pair{json(nullptr), "Celvano Pro "}}) {
    json body = {{"html", "<p>x</p>"}};
    if (!title.is_null()) body["title"] = title;
    const auto a = p.post("/api/print/html", body);
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string name = file_name(a.json_body()["pdf"].get<std::string>());
    EXPECT_EQ(name.rfind(start, 0), 0u) << name;
    EXPECT_TRUE(std::regex_search(name, STAMP_PDF)) << name;
  }
  for (const auto& name : prints(p)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;

  // Two prints of one title at the same moment keep a file each and work in
  // folders of their own.
  const auto [first, second] = cvtest::at_once(p, {"POST", "/api/print/html", {{"html", "<p>a</p>"}, {"title", "Twin"}}},
                                               {"POST", "/api/print/html", {{"html", "<p>b</p>"}, {"title", "Twin"}}});
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(second.status, 200) << second.body;
  const std::string pdf_a = first.json_body()["pdf"], pdf_b = second.json_body()["pdf"];
  EXPECT_NE(pdf_a, pdf_b);
  EXPECT_TRUE(fs::exists(pdf_a) && fs::exists(pdf_b));
  EXPECT_TRUE(tools.temp_left().empty());
}

TEST(Print, BillsTestPageAndRefusals) {
  FakeTools tools;
  Program p(tools.env());
  add_sale(p, 9, "INV/0009");
  const std::vector<std::string> tables = {"sales", "sale_items", "payments", "settings", "audit"};
  tools.printers("printer Office is idle.\n", "no system default destination\n");

  // Refusals: nothing printed, nothing saved, nothing changed.
  {
    struct Refusal {
      std::string path;
      json body;
      int status;
      std::string error;
    };
    const Refusal refusals[] = {
        {"/api/print/html", json::object(), 400, "Nothing to print."},
        {"/api/print/html", {{"html", " \n\t "}}, 400, "Nothing to print."},
        {"/api/print/html", {{"html", 42}}, 400, "Nothing to print."},
        {"/api/print/html", {{"html", std::string(8388609, 'a')}}, 413, "That print document is too large."},
        {"/api/bill/999/print", json::object(), 404, "Not found"},
        {"/api/printer/test", {{"printer", std::string(201, 'p')}}, 400, "Printer can be at most 200 characters."},
    };
    const json before = cvtest::snapshot(p, tables);
    for (const auto& r : refusals) {
      SCOPED_TRACE(r.path + " " + r.error);
      tools.clear();
      const auto a = p.send("POST", r.path, r.body.dump());
      EXPECT_EQ(a.status, r.status) << a.body;
      EXPECT_EQ(a.json_body().value("error", ""), r.error);
      EXPECT_TRUE(tools.calls("lp").empty());
      EXPECT_TRUE(tools.calls("browser").empty());
      EXPECT_TRUE(prints(p).empty());
    }
    EXPECT_EQ(cvtest::snapshot(p, tables), before);
  }

  // A bill on a printer: the PDF the program writes goes to the spooler from
  // a temporary file that is gone afterwards; nothing is saved.
  tools.clear();
  auto a = p.post("/api/bill/9/print", json::object());
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body(), (json{{"ok", true}, {"printed", true}, {"printer", "Office"}}));
  auto lp = tools.calls("lp");
  ASSERT_EQ(lp.size(), 1u);
  const std::string sent = lp[0].substr(std::string("lp|-d|Office|").size());
  EXPECT_EQ(lp[0].rfind("lp|-d|Office|" + tools.tmp() + "/celvano-bill-", 0), 0u) << lp[0];
  EXPECT_EQ(sent.substr(sent.size() - 4), ".pdf");
  EXPECT_FALSE(fs::exists(sent));
  const auto lines = cvtest::pdf_lines(slurp(tools.path("spooled.pdf")));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Phone Hub Deira"), lines.end());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.find("INV/0009") != std::string::npos; }));
  EXPECT_TRUE(prints(p).empty());
  EXPECT_TRUE(tools.calls("browser").empty());  // a bill needs no browser

  // The printer refuses it: the spooler's own words, the file still removed.
  const json before = cvtest::snapshot(p, tables);
  tools.set("spool-refuses", "");
  tools.clear();
  a = p.post("/api/bill/9/print", json::object());
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.json_body().value("error", ""), "Printer did not accept the bill: lp: The printer or class does not exist.");
  lp = tools.calls("lp");
  ASSERT_EQ(lp.size(), 1u);
  EXPECT_FALSE(fs::exists(lp[0].substr(std::string("lp|-d|Office|").size())));
  EXPECT_TRUE(tools.temp_left().empty());
  EXPECT_EQ(cvtest::snapshot(p, tables), before);
  tools.drop("spool-refuses");

  // No printer: the bill is saved whole under its number and opened; a second
  // print replaces it.
  tools.printers("", "no system default destination\n");
  for (int round = 0; round < 2; ++round) {
    tools.clear();
    a = p.post("/api/bill/9/print", json::object());
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string path = prints_dir(p) + "/INV0009.pdf";
    EXPECT_EQ(a.json_body(), (json{{"ok", true},
                                   {"printed", false},
                                   {"saved", true},
                                   {"preview", true},
                                   {"path", path},
                                   {"note", "No printer set — the bill is open in the PDF viewer. Press Ctrl+P to print."}}));
    EXPECT_EQ(prints(p), std::vector<std::string>{"INV0009.pdf"});
    EXPECT_EQ(cvtest::pdf_lines(slurp(path)), lines);
    EXPECT_EQ(tools.calls("xdg-open"), std::vector<std::string>{"xdg-open|" + path});
  }
  // Nothing to open it with: saved all the same, and said so.
  fs::rename(tools.bin() + "/xdg-open", tools.path("xdg-open.off"));
  a = p.post("/api/bill/9/print", json::object());
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["preview"], false);
  EXPECT_EQ(a.json_body()["note"], "No printer set — the bill is saved as " + prints_dir(p) + "/INV0009.pdf.");
  fs::rename(tools.path("xdg-open.off"), tools.bin() + "/xdg-open");
  // The prints folder cannot be made: the reason, and no file anywhere.
  fs::remove_all(prints_dir(p));
  write_file(prints_dir(p), "in the way");
  a = p.post("/api/bill/9/print", json::object());
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.json_body().value("error", "").rfind("Could not save the bill PDF: ", 0), 0u) << a.body;
  a = p.post("/api/print/html", {{"html", "<p>x</p>"}});
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.json_body().value("error", "").rfind("Could not build the print PDF: ", 0), 0u) << a.body;
  EXPECT_TRUE(tools.temp_left().empty());
  fs::remove(prints_dir(p));

  // The test page: the chosen printer, escaped on the page and whole on the
  // spooler's command line; without one, the system default by name.
  tools.clear();
  a = p.post("/api/printer/test", {{"printer", "  Lab <b>&\"; rm -rf x  "}});
  ASSERT_EQ(a.status, 200) << a.body;
  json r = a.json_body();
  EXPECT_EQ(file_name(r["pdf"]).rfind("Printer Test ", 0), 0u) << r.dump();
  EXPECT_TRUE(std::regex_search(file_name(r["pdf"]), STAMP_PDF)) << r.dump();
  EXPECT_EQ(r["printer"], "Lab <b>&\"; rm -rf x");
  EXPECT_EQ(r["mode"], "printer");
  EXPECT_EQ(tools.calls("lp"), std::vector<std::string>{"lp|-d|Lab <b>&\"; rm -rf x|" + r["pdf"].get<std::string>()});
  const std::string page = slurp(tools.path("last.html"));
  EXPECT_NE(page.find("Target printer: Lab &lt;b&gt;&amp;&quot;; rm -rf x</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("Celvano Pro — Printer Test"), std::string::npos);
  // The browser worked in a private folder with a profile of its own.
  const auto browser = tools.calls("browser");
  ASSERT_EQ(browser.size(), 1u);
  EXPECT_NE(browser[0].find("|--user-data-dir=" + tools.tmp() + "/celvano-prtest-"), std::string::npos) << browser[0];
  EXPECT_NE(browser[0].find("/browser-profile|"), std::string::npos) << browser[0];
  EXPECT_NE(browser[0].find("/test.html"), std::string::npos) << browser[0];
  EXPECT_EQ(browser[0].find("--no-sandbox") != std::string::npos, ::geteuid() == 0) << browser[0];

  tools.clear();
  a = p.send("POST", "/api/printer/test", "");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json_body()["mode"], "preview");
  EXPECT_NE(slurp(tools.path("last.html")).find("Target printer: system default</p>"), std::string::npos);
  EXPECT_TRUE(tools.temp_left().empty());
}

TEST(Print, RenderFailuresLeaveNothingBehind) {
  FakeTools tools;
  Program p(tools.env());
  tools.printers("printer Office is idle.\n", "system default destination: Office\n");
  const std::string slow = "The print page did not finish rendering in time.";
  struct Case {
    const char* mode;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"small", 500, slow},
      {"none", 500, slow},
      {"hang", 500, slow},
      {"missing", 500, "No Chrome, Edge, Brave or Chromium browser was found to render the print page."},
      {"not executable", 500, "Could not start the print renderer: Permission denied"},
      {"linger", 200, ""},
  };
  for (const auto& c : cases) {
    for (const char* path : {"/api/print/html", "/api/printer/test"}) {
      SCOPED_TRACE(std::string(c.mode) + " " + path);
      tools.set("browser-mode", c.mode);
      tools.drop("browser.pid");
      tools.clear();
      const std::string mode = c.mode;
      if (mode == "missing") fs::rename(tools.browser(), tools.path("browser.off"));
      if (mode == "not executable") fs::permissions(tools.browser(), fs::perms::owner_read | fs::perms::owner_write);
      const auto before = prints(p);
      const auto start = Clock::now();
      const auto a = p.post(path, {{"html", "<p>x</p>"}});
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      EXPECT_EQ(a.status, c.status) << a.body;
      if (c.status != 200) {
        EXPECT_EQ(a.json_body().value("error", ""), c.error);
        EXPECT_EQ(prints(p), before);
        EXPECT_TRUE(tools.calls("lp").empty());
        EXPECT_TRUE(tools.calls("xdg-open").empty());
      } else {
        EXPECT_EQ(a.json_body()["mode"], "printer");
        EXPECT_EQ(prints(p).size(), before.size() + 1);
      }
      // The render's limit (1.5 s here) and the 3 s to stop the browser.
      EXPECT_LT(took, 5.5);
      EXPECT_TRUE(tools.temp_left().empty());
      // A browser that was started is gone once the answer comes.
      const std::string pid_text = slurp(tools.path("browser.pid"));
      if (!pid_text.empty()) {
        EXPECT_NE(::kill(std::stoi(pid_text), 0), 0) << "browser still running";
      }
      if (mode == "missing") fs::rename(tools.path("browser.off"), tools.browser());
      if (mode == "not executable") fs::permissions(tools.browser(), fs::perms::owner_all);
    }
  }
}

// ---------------------------------------------------------------------------
// A private CUPS: its own configuration, socket, spool and cups-pdf output
// under a temporary folder, reached by the program through CUPS_SERVER. The
// cups-pdf backend reads its settings from /etc/cups only: the queue's own
// file there (named after the queue) is removed again with the server.

class Cups {
 public:
  Cups() : queue_("celvano_test_" + std::to_string(::getpid())) {}
  ~Cups() { stop(); }

  // Empty when the server and its printer are ready; else why not.
  std::string start() {
    if (::geteuid() != 0) return "the cups-pdf backend runs only for a CUPS started as root";
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/lpstat",
                             "/usr/lib/cups/backend/cups-pdf"})
      if (!fs::exists(tool)) return std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
    const std::string d = dir_.path();
    for (const char* sub : {"conf", "spool", "cache", "state", "log", "out", "tmp"}) fs::create_directories(dir_ / sub);
    // Filters run as the lp user: the folders must let it in.
    fs::permissions(d, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    for (const char* sub : {"spool", "cache", "state", "log", "out"})
      fs::permissions(dir_ / sub, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(dir_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    write_file(dir_ / "conf/cupsd.conf", "Listen " + socket() +
                                             "\nLogLevel debug\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                             "</Policy>\n");
    write_file(dir_ / "conf/cups-files.conf", "ServerRoot " + d + "/conf\nRequestRoot " + d + "/spool\nCacheDir " + d +
                                                  "/cache\nStateDir " + d + "/state\nTempDir " + d +
                                                  "/tmp\nAccessLog " + d + "/log/access_log\nErrorLog " + d +
                                                  "/log/error_log\nPageLog " + d +
                                                  "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n");
    write_file(pdf_conf(), "Out " + out() + "\nAnonDirName " + out() + "\nSpool " + d + "/spool/cups-pdf\nGSTmp " + d +
                               "/tmp\nLog " + d + "/log\nGrp root\n");
    pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", d + "/conf/cupsd.conf", "-s", d + "/conf/cups-files.conf"});
    if (pid_ <= 0) return "cupsd could not be started";
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      up = tool({"/usr/bin/lpstat", "-r"}) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!up) return "cupsd did not answer on " + socket() + ":\n" + slurp(dir_ / "log/error_log");
    if (tool({"/usr/sbin/lpadmin", "-p", queue_, "-E", "-v", "cups-pdf:/" + queue_, "-P",
              "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}) != 0)
      return "lpadmin could not add the cups-pdf printer:\n" + slurp(dir_ / "log/error_log");
    return "";
  }

  // Stops the server (the print system is then not running).
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
    }
    std::error_code ec;
    fs::remove(pdf_conf(), ec);
  }

  const std::string& queue() const { return queue_; }
  std::string socket() const { return dir_ / "cups.sock"; }
  std::string out() const { return dir_ / "out"; }
  std::string log() const { return slurp(dir_ / "log/error_log"); }

  // The PDFs cups-pdf has written, waiting up to limit seconds for count.
  std::vector<std::string> outputs(size_t count, double limit = 60) const {
    std::vector<std::string> files;
    const auto deadline = Clock::now() + std::chrono::duration<double>(limit);
    while (Clock::now() < deadline) {
      files.clear();
      for (const auto& e : fs::directory_iterator(out())) files.push_back(e.path().string());
      std::sort(files.begin(), files.end());
      // cups-pdf writes through ghostscript: a file is whole once the job is
      // no longer listed as not completed.
      if (files.size() >= count && pending().empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return files;
  }

 private:
  std::string pdf_conf() const { return "/etc/cups/cups-pdf-" + queue_ + ".conf"; }

  std::string pending() const {
    const std::string list = dir_ / "pending.txt";
    tool({"/usr/bin/lpstat", "-o", queue_}, list);
    return slurp(list);
  }

  // Starts a program (with CUPS_SERVER set for it alone when given).
  static pid_t spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null",
                     const std::string& cups_server = "") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!cups_server.empty()) ::setenv("CUPS_SERVER", cups_server.c_str(), 1);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Runs a CUPS tool against this server; its exit status.
  int tool(const std::vector<std::string>& args, const std::string& out = "/dev/null") const {
    const pid_t pid = spawn(args, out, socket());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir_;
  std::string queue_;
  pid_t pid_ = -1;
};

std::string pdf_text(const std::string& path) {
  const auto r = cvtest::run_on_pdf("pdftotext -layout @ -", slurp(path));
  EXPECT_EQ(r.status, 0) << r.out;
  return std::regex_replace(r.out, std::regex("[ \t]+"), " ");
}

TEST(PrintCups, BillOnARealPrinter) {
  Cups cups;
  const std::string why = cups.start();
  if (!why.empty()) GTEST_SKIP() << "no private CUPS: " << why;
  Program p({{"CUPS_SERVER", cups.socket()}});
  add_sale(p, 12, "INV-0012");

  const auto list = p.get("/api/printers");
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.json_body()["printers"], json::array({cups.queue()}));
  EXPECT_EQ(list.json_body()["active"], cups.queue());

  // The bill, straight from the program's own PDF, printed by cups-pdf.
  auto a = p.post("/api/bill/12/print", json::object());
  ASSERT_EQ(a.status, 200) << a.body << "\n" << cups.log();
  EXPECT_EQ(a.json_body(), (json{{"ok", true}, {"printed", true}, {"printer", cups.queue()}}));
  auto printed = cups.outputs(1);
  ASSERT_EQ(printed.size(), 1u) << cups.log();
  const std::string bill = pdf_text(printed[0]);
  for (const char* part : {"Phone Hub Deira", "INV-0012", "Apple iPhone 15", "356789012345678", "1,470.00"})
    EXPECT_NE(bill.find(part), std::string::npos) << part << "\n" << bill;

  // An HTML page through Debian's Chromium, saved in Documents and queued.
  if (fs::exists("/usr/bin/chromium")) {
    // The page reaches for a file of the computer and for the program's own
    // answers: neither may end up on paper.
    const TempDir secret_dir;
    write_file(secret_dir / "secret.txt", "SECRET-FILE-TEXT");
    a = p.post("/api/print/html",
               {{"html", "<!DOCTYPE html><meta charset=utf-8><h1>Stock list</h1><p>iPhone 15 &amp; Galaxy S24</p>"
                         "<iframe src=\"file://" + secret_dir / "secret.txt" + "\"></iframe>"
                         "<iframe src=\"http://127.0.0.1:" + std::to_string(p.port()) + "/api/settings\"></iframe>"
                         "<script>document.write('SCRIPT-RAN')</script>"},
                {"title", "Stock list"}});
    ASSERT_EQ(a.status, 200) << a.body;
    json r = a.json_body();
    EXPECT_EQ(r["queued"], true) << r.dump();
    EXPECT_EQ(r["mode"], "printer");
    EXPECT_EQ(r["printer"], cups.queue());
    EXPECT_EQ(r["note"], "");
    const std::string page = pdf_text(r["pdf"]);
    EXPECT_NE(page.find("Stock list"), std::string::npos) << page;
    EXPECT_NE(page.find("iPhone 15 & Galaxy S24"), std::string::npos) << page;
    for (const char* leak : {"SECRET-FILE-TEXT", "Phone Hub Deira", "SCRIPT-RAN"})
      EXPECT_EQ(page.find(leak), std::string::npos) << leak << "\n" << page;

    a = p.post("/api/printer/test", json::object());
    ASSERT_EQ(a.status, 200) << a.body;
    r = a.json_body();
    EXPECT_EQ(r["queued"], true) << r.dump();
    const std::string test_page = pdf_text(r["pdf"]);
    EXPECT_NE(test_page.find("Celvano Pro — Printer Test"), std::string::npos) << test_page;
    EXPECT_NE(test_page.find("Target printer: " + cups.queue()), std::string::npos) << test_page;
    EXPECT_EQ(cups.outputs(3).size(), 3u) << cups.log();

    // A printer CUPS does not have: lp's refusal as the note, the PDF opened.
    set_setting(p, "preferred_printer", "No_Such_Printer");
    a = p.post("/api/print/html", {{"html", "<p>x</p>"}, {"title", "Refused"}});
    ASSERT_EQ(a.status, 200) << a.body;
    r = a.json_body();
    EXPECT_EQ(r["mode"], "preview");
    EXPECT_EQ(r["queued"], false);
    EXPECT_EQ(r["note"].get<std::string>().rfind("spool: lp: ", 0), 0u) << r.dump();
    EXPECT_TRUE(fs::exists(r["pdf"].get<std::string>()));
  } else {
    ADD_FAILURE() << "/usr/bin/chromium is not installed (scripts/install-deps.sh installs it)";
  }
  set_setting(p, "preferred_printer", "No_Such_Printer");
  a = p.post("/api/bill/12/print", json::object());
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.json_body().value("error", "").rfind("Printer did not accept the bill: lp: ", 0), 0u) << a.body;

  // The print system stops: the list is empty and still answers.
  set_setting(p, "preferred_printer", "");
  cups.stop();
  const auto gone = p.get("/api/printers");
  ASSERT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(gone.json_body()["printers"], json::array());
  EXPECT_EQ(gone.json_body()["active"], "");
}

}  // namespace
