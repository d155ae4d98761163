// Sending a bill through a chat app: the bill is saved as a PDF in the bills
// folder and the chat app (or the folder) is brought up, so the user only
// attaches the file and presses send.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/host/host.h"
#include "app/host/platform.h"
#include "app/host/secrets.h"

namespace cv {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> CHAT_APPS = {
    {"whatsapp", "WhatsApp"},
    {"telegram", "Telegram"},
    {"wechat", "WeChat"},
    {"botim", "Botim"},
};

namespace {

// The saved file's name: the invoice number (bill-<id> without one) kept to
// letters, digits, "-" and "_", then ".pdf".
std::string send_file_name(const Row& sale, int64_t sale_id) {
  auto keep = [](const std::string& text) {
    std::string out;
    for (char c : text)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') out += c;
    return out;
  };
  std::string base = keep(str_of(sale, "invoice_no"));
  // A number made only of other characters would leave a hidden ".pdf".
  if (base.empty()) base = "bill-" + std::to_string(sale_id);
  return base + ".pdf";
}

// Writes bytes to path through a file of its own beside it, renamed over
// the target once whole: two sends of one bill never mix their bytes, and
// no reader meets half a file. The failure's text, or '' when saved.
std::string save_file(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  const fs::path partial = path.string() + "." + random_hex(4) + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write in " + path.parent_path().string();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(partial, ec);
      return "writing " + partial.string() + " failed";
    }
  }
  fs::rename(partial, path, ec);
  if (ec) {
    const std::string why = ec.message();
    fs::remove(partial, ec);
    return why;
  }
  return "";
}

struct Opened {
  bool opened = false, clipboard = false;
  std::string note;
};

// Brings the chat app (or the bills folder) up on this computer.
Opened open_for_sending(const std::string& pdf, const std::string& label, const std::string& dir) {
  Opened o;
  std::string ignored;
#if defined(__APPLE__)
  // The file goes on the clipboard and the chat app comes forward: the user
  // only pastes it into the chat.
  std::string quoted;
  for (char c : pdf)
    if (c != '"') quoted += c;
  const bool done = platform::run_program(
      {"osascript", "-e", "set the clipboard to (POSIX file \"" + quoted + "\" as alias)", "-e",
       "tell application \"" + label + "\" to activate"},
      20, ignored);
  o.opened = o.clipboard = done;
  if (!done) o.note = first_chars("osascript could not put the bill on the clipboard or open " + label + ".", 200);
  (void)dir;
#elif defined(_WIN32)
  // File Explorer opens with the file selected, ready to be dragged.
  platform::run_program({"explorer.exe", "/select," + pdf}, 10, ignored);
  o.opened = true;
  o.note = "The bill is selected in File Explorer. Drag it into the chat.";
  (void)label;
#else
  o.opened = platform::open_with_system(dir, o.note);
  (void)pdf;
  (void)label;
#endif
  return o;
}

}  // namespace

namespace documents {

Reply send_bill(Ctx& ctx) {
  const json& body = ctx.object_body(true);
  std::string app = trim(field_text(body, "app"));
  for (char& c : app) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (app.empty()) app = "whatsapp";
  std::string label;
  for (const auto& [key, name] : CHAT_APPS)
    if (key == app) label = name;
  if (label.empty()) {
    std::vector<std::string> keys;
    for (const auto& entry : CHAT_APPS) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    std::string list;
    for (const auto& k : keys) list += (list.empty() ? "" : ", ") + k;
    return refuse(400, "Unknown app. Use one of: " + list);
  }

  const auto sid = path_id(ctx.path_value("sid"));
  auto bill = sid ? bill_lines(ctx.db(), *sid) : std::nullopt;
  if (!bill) return refuse(404, "Not found");
  // The bill is read whole and nothing is written to the shop: the writer
  // turn goes back before the file is saved and the chat app waited for.
  ctx.db().rollback();

  const std::string dir = bill_dir();
  const std::string path = (fs::path(dir) / send_file_name(bill->second, *sid)).string();
  const std::string failed = save_file(path, pdf_doc(bill->first));
  if (!failed.empty()) return refuse(500, "Could not save the PDF: " + failed);

  const Opened o = open_for_sending(path, label, dir);
  return ok({{"ok", true},
             {"path", path},
             {"app", app},
             {"label", label},
             {"opened", o.opened},
             {"clipboard", o.clipboard},
             {"dir", dir},
             {"note", o.note},
             {"download", fmt::format("/api/bill/{}.pdf", *sid)}});
}

}  // namespace documents

}  // namespace cv
