// Printing's pure rules: what lpstat's answers mean, the names print files
// get, the test page's text, and files saved whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/documents/printing.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace cv::printing;

// Checks the text rules of printing with fixed inputs, then file writing in a real temporary
// folder. The first tests cover reading printer names from lpstat output and turning titles and
// bill numbers into file names. The next two look at generated HTML: escaping of the printer name,
// and where the policy tag lands. The last test runs as one sequence, in which later steps depend
// on the files that earlier ones left or removed.
TEST(Lpstat, DefaultPrinter) {
  struct Case {
    std::string out;
    std::optional<std::string> name;
  };
  // A name counts only after the full "system default destination:" wording, with the padding
  // around it trimmed. Other text with a colon gives no name, and neither does a blank after the
  // right wording.
  const Case cases[] = {
      {"system default destination: Office\n", "Office"},
      {"system default destination:    Counter_2  \n", "Counter_2"},
      {"no system default destination\n", std::nullopt},
      {"lpstat: no default destination\n", std::nullopt},
      {"lpstat: Office not found\n", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"something else entirely", std::nullopt},
      {"system default destination: \n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lpstat_default(c.out), c.name) << c.out;
}

TEST(Lpstat, PrinterNamesOnceInOrder) {
  // Only lines that begin with "printer" count, so the indented details and the Fake line are
  // passed over. A disabled printer is still listed, and the second Office line adds nothing.
  const std::string out =
      "printer Office is idle.  enabled since Fri 18 Dec 2026\n"
      "\tForm mounted:\n"
      "printer  Counter-2 disabled since Fri 18 Dec 2026 -\n"
      "\treason unknown\n"
      "the printer Fake is not a line of the form\n"
      "printer Office is idle.\n";
  EXPECT_EQ(lpstat_printers(out), (std::vector<std::string>{"Office", "Counter-2"}));
  EXPECT_TRUE(lpstat_printers("").empty());
  EXPECT_TRUE(lpstat_printers("lpstat: No destinations added.\n").empty());
}

TEST(PrintNames, TitlesAndBills) {
  // Unwanted characters are dropped, not replaced: "2026/03/14" becomes "20260314", and a path
  // loses its dots and slashes. Inner spaces, "-", "_" and Arabic letters stay, outer spaces go,
  // and a title with nothing left becomes "print". Long titles are cut, here from 300 to 100.
  const std::pair<std::string, std::string> titles[] = {
      {"Stock list", "Stock list"},
      {"  Daily report: 2026/03/14  ", "Daily report 20260314"},
      {"!!!", "print"},
      {"", "print"},
      {"../../etc/passwd", "etcpasswd"},
      {"Repair #R-12_a", "Repair R-12_a"},
      {"تقرير المخزون", "تقرير المخزون"},
      {"tab\there\nnew", "tabherenew"},
      {std::string(300, 'a'), std::string(100, 'a')},
  };
  for (const auto& [title, name] : titles) EXPECT_EQ(title_name(title), name) << title;

  EXPECT_EQ(bill_print_name("INV-0042", 7), "INV-0042.pdf");
  // Unlike titles, bill names lose inner spaces as well. The id 7 is used only when no character
  // of the number survives.
  EXPECT_EQ(bill_print_name("INV/0042 x.y", 7), "INV0042xy.pdf");
  EXPECT_EQ(bill_print_name("", 7), "bill-7.pdf");
  EXPECT_EQ(bill_print_name("///", 7), "bill-7.pdf");
}

TEST(TestPage, SaysWhatItIsAndEscapesThePrinter) {
  const std::string page = test_page_html("Lab <b>\"&'", "2026-03-14 09:30");
  for (const char* part : {"<meta charset=\"utf-8\">", "Celvano Pro — Printer Test",
                           "If you can read this page, your printer is connected and working.",
                           "Printed: 2026-03-14 09:30", "Target printer: Lab &lt;b&gt;&quot;&amp;&#39;",
                           "border:2px solid", "border-radius", "margin:32px", "sans-serif",
                           "Shop receipts, bills and reports all use this same path, so a successful test page means "
                           "real printing works too."})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // The quote is part of the search, so a plain bold tag in the page's own markup would not fail
  // this check.
  EXPECT_EQ(page.find("<b>\""), std::string::npos);
}

TEST(PrintPolicy, ComesFirstButAfterTheDoctype) {
  const std::string policy_start = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';";
  struct Case {
    std::string html, before;  // what stays in front of the policy
  };
  // The doctype is matched in either case and after leading spaces, but only at the start; one
  // further on leaves the policy at the very front.
  const Case cases[] = {
      {"<!DOCTYPE html><p>x</p>", "<!DOCTYPE html>"},
      {"  <!doctype HTML>\n<html><p>x</p>", "  <!doctype HTML>"},
      {"<p>no doctype</p>", ""},
      {"<p>a later <!DOCTYPE html> is text</p>", ""},
  };
  for (const auto& c : cases) {
    const std::string page = with_print_policy(c.html);
    EXPECT_EQ(page.substr(0, c.before.size()), c.before) << c.html;
    EXPECT_EQ(page.compare(c.before.size(), policy_start.size(), policy_start), 0) << page;
    // The rest of the input must end the page unchanged: in the first case 23 - 15 = 8 characters,
    // "<p>x</p>".
    EXPECT_EQ(page.substr(page.size() - (c.html.size() - c.before.size())), c.html.substr(c.before.size()));
  }
}

TEST(WriteWhole, NamedFileOrNothing) {
  const cvtest::TempDir dir;
  const std::string target = dir / "bill.pdf";
  // An empty result means success; a value is the error text. The second call replaces the first
  // file's content.
  ASSERT_FALSE(write_whole(target, "first").has_value());
  ASSERT_FALSE(write_whole(target, "second, longer").has_value());
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "second, longer");

  // A new name each time: the one asked for, then numbered ones.
  std::string error;
  // A taken name is never overwritten: numbering starts at (2), and the contents are compared
  // after all three writes.
  EXPECT_EQ(write_new(dir / "Report", ".pdf", "one", error), dir / "Report.pdf");
  EXPECT_EQ(write_new(dir / "Report", ".pdf", "two", error), dir / "Report (2).pdf");
  EXPECT_EQ(write_new(dir / "Report", ".pdf", "three", error), dir / "Report (3).pdf");
  for (const auto& [name, text] : {std::pair{"Report.pdf", "one"}, {"Report (2).pdf", "two"}, {"Report (3).pdf", "three"}}) {
    std::ifstream f(dir / name);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), text) << name;
  }
  // Cleared away so that the folder listing at the end can expect bill.pdf alone.
  for (const char* name : {"Report.pdf", "Report (2).pdf", "Report (3).pdf"}) fs::remove(dir / name);
  EXPECT_FALSE(write_new(dir / "missing/Report", ".pdf", "x", error).has_value());
  EXPECT_EQ(error, "No such file or directory");

  // A folder that is not there: an error text, and nothing left anywhere.
  const auto failed = write_whole(dir / "missing/bill.pdf", "x");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(*failed, "No such file or directory");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"bill.pdf"});
}

}  // namespace
