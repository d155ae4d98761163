// Sending a bill through a chat app: the bill is saved as a PDF in the bills
// folder and the chat app (or the folder) is brought up, so the user only
// attaches the file and presses send.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/documents/documents.h"
#include "app/documents/handlers.h"
#include "app/documents/printing.h"
#include "app/host/host.h"
#include "app/host/platform.h"

namespace cv {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> CHAT_APPS = {
    {"whatsapp", "WhatsApp"},
    {"telegram", "Telegram"},
    {"wechat", "WeChat"},
    {"botim", "Botim"},
};

namespace {

// Saves the PDF in the bills folder, made when missing; the failure's text,
// or '' when saved.
std::string save_file(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  return printing::write_whole(path.string(), bytes).value_or("");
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
  const std::string path = (fs::path(dir) / printing::bill_print_name(str_of(bill->second, "invoice_no"), *sid)).string();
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
