// Printing's own rules, apart from the endpoints that use them: reading what
// lpstat says, the names print files get, the test page, and the steps that
// run the system's print tools and the browser that turns HTML into PDF.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cv::printing {

// Time limits of the helpers, in seconds.
inline constexpr double LPSTAT_LIMIT = 10;
inline constexpr double SPOOL_LIMIT = 20;
inline constexpr double RENDER_LIMIT = 40;
inline constexpr double STOP_LIMIT = 3;
inline constexpr double PREVIEW_LIMIT = 10;
// The largest HTML document a print may send, in bytes of UTF-8.
inline constexpr size_t HTML_MAX = 8388608;

// The folder every rendered print and every bill that does not go straight
// to a printer is saved in: "Celvano Prints" in the user's Documents folder.
std::string print_dir();

// The default printer in what `lpstat -d` printed; nothing when it says
// there is none.
std::optional<std::string> lpstat_default(const std::string& out);
// The printer names in what `lpstat -p` printed, each once, in order.
std::vector<std::string> lpstat_printers(const std::string& out);

// A print's title as part of a file name: letters, digits, "-", "_" and
// blanks, trimmed, at most 100 characters; "print" when nothing is left.
std::string title_name(const std::string& title);
// A bill's file name: the invoice number (or "bill-<id>") keeping ASCII
// letters, digits, "-" and "_", then ".pdf".
std::string bill_print_name(const std::string& invoice_no, int64_t sale_id);

// The page as the print browser gets it: a content security policy put at
// its start (after any doctype) that lets it use only its own inline styles
// and data: images and fonts, so that a print page cannot pull the
// computer's files or the program's answers into what it prints, nor run
// scripts.
std::string with_print_policy(const std::string& html);

// The printer test page for a target printer text and a moment.
std::string test_page_html(const std::string& target, const std::string& moment);

// The system's printers and its default printer (empty when none); a failing
// print system gives what was found before it failed.
std::pair<std::vector<std::string>, std::string> list_printers();
// The printer printing would use: preferred (trimmed) when set, else the
// system default, else the first printer listed; empty when none.
std::string default_printer(const std::string& preferred);

// Turns the HTML file into a PDF with a headless browser; the error sentence
// when that fails, nothing on success.
std::optional<std::string> render_pdf(const std::string& html_path, const std::string& pdf_path, double limit);
// The render time limit: CELVANO_RENDER_TIMEOUT seconds when set to a
// positive number, else RENDER_LIMIT.
double render_limit();

// Sends the PDF to the printer (none when empty), or opens it for viewing
// when nothing was queued; whether it was queued and the problems met.
std::pair<bool, std::vector<std::string>> queue_and_preview(const std::string& pdf_path, const std::string& printer);

// Writes bytes to path through a ".part" file beside it and a rename, so that
// a half-written file never carries the name; the error text on failure.
std::optional<std::string> write_whole(const std::string& path, const std::string& bytes);
// The same under a name no other file has: stem + ext, else stem + " (2)" +
// ext and so on; the path it got, or nothing with the error text in error.
std::optional<std::string> write_new(const std::string& stem, const std::string& ext, const std::string& bytes,
                                     std::string& error);

}  // namespace cv::printing
