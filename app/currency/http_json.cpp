// Fetching a JSON document from the internet with a time limit.
#include <curl/curl.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "app/currency/currency.h"
#include "app/host/host.h"
#include "app/host/platform.h"

namespace cv {

namespace {

// Fetches a JSON document in two attempts: the curl program first, then libcurl inside this
// process. Either attempt ends in the same cleaning and parsing, and a failure of the second one
// reaches the caller as a runtime_error whose text can be shown. The base address of the rate
// service is worked out here too.
const char* USER_AGENT = "CelvanoPro/9.5";

// libcurl calls this once per received block, so the body grows by appending. Returning less than
// size * n would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* target) {
  static_cast<std::string*>(target)->append(data, size * n);
  return size * n;
}

json fetch_with_libcurl(const std::string& url, double limit_seconds) {
  // curl_global_init has to run before other libcurl use and once per process; call_once keeps
  // that true when several threads fetch at once.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("the HTTP client could not start");
  std::string body;
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_seconds * 1000));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Turns an HTTP status of 400 or above into a failed transfer, so an error page is not handed to
  // the parser.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which matters in a program with threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // The buffer stays empty when libcurl has no detail to give; the general text for the code is
  // used then.
  if (rc != CURLE_OK) throw std::runtime_error(*error ? error : curl_easy_strerror(rc));
  return json::parse(utf8_clean(body));
}

}  // namespace

json http_json(const std::string& url, double limit_seconds) {
  std::string out;
  // Rounded up to whole seconds: a limit of 2.5 becomes "3".
  const std::string limit = std::to_string(static_cast<long>(std::ceil(limit_seconds)));
  // Runs without curl's options for following redirects or failing on HTTP errors, so a redirect
  // or an HTML error page fails to parse and goes on to libcurl, which handles both.
  if (platform::run_program({"curl", "-sS", "--max-time", limit, "-H", std::string("User-Agent: ") + USER_AGENT, url},
                            limit_seconds + 5, out) &&
      !out.empty()) {
    try {
      return json::parse(utf8_clean(out));
    } catch (const json::exception&) {
      // fall through to the built-in client
    }
  }
  try {
    // Only parse errors are reworded here; the runtime_error of a failed transfer passes through
    // with its own text.
    return fetch_with_libcurl(url, limit_seconds);
  } catch (const json::exception&) {
    throw std::runtime_error("the answer was not JSON");
  }
}

std::string fx_service_base() {
  const char* env = std::getenv("CELVANO_FX_URL");
  // An empty variable counts as unset. Trailing slashes are cut below because callers append paths
  // that begin with one.
  std::string base = env && *env ? trim(env) : "https://open.er-api.com";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace cv
