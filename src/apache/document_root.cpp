/*
 * Prepares the default web root in the user's home and answers its path. The folder comes first,
 * since the starter page is created inside it. Failing to find the home or make the folder is an
 * error, while the page is optional and never changes the answer.
 */
#include "apache/document_root.h"

#include <string_view>

#include "base/fd_io.h"
#include "base/file_io.h"
#include "base/log.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace varnoke::apache {
namespace {

// The folder shown in the page is fixed text, so it must be changed together with the path built
// in init_document_root.
constexpr std::string_view kStarterPage =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<meta charset=\"UTF-8\">\n"
    "<head>\n"
    "  <title>Varnoke</title>\n"
    "  <style>\n"
    "    body { font-family: sans-serif; text-align: center; margin-top: 50px; color: #333; }\n"
    "    .path { background: #eee; padding: 5px 10px; border-radius: 5px; font-family: monospace; "
    "}\n"
    "  </style>\n"
    "</head>\n"
    "<body>\n"
    "  <h1>\xF0\x9F\x9A\x80 It works!</h1>\n"
    "  <p>Apache đang chạy thành công trên thư mục mã nguồn riêng biệt.</p>\n"
    "  <p>Nơi để code của bạn là: <span class=\"path\">~/didazidod/www</span></p>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

Result<std::string> init_document_root(base::Context&) {
  const auto home = platform::home_dir();
  if (!home) return make_error("Không thể lấy thư mục Home: không tìm thấy thư mục Home");
  const fs::path root = *home / "didazidod" / "www";
  if (!base::exists(root)) {
    if (auto made = base::create_folder(root); !made) {
      return make_error("Không thể tạo thư mục: " + made.error());
    }
  }
  // Only a missing page is written; an existing one (or a link) stays as it is.
  auto page = base::open_file(
      root / "index.html",
      {.access = base::Access::Write, .create = base::Create::New, .follow_links = false});
  // Create::New refuses a name already in use, so on a second run the open fails, this branch is
  // skipped and the user's page survives. Opening and creating in one step leaves no gap between a
  // check and the write.
  if (page) {
    if (auto written = base::write_all(page->get(), kStarterPage); !written) {
      log::line("WARNING: the starter page " + base::utf8_lossy((root / "index.html").string()) +
                " could not be written: " + written.error().text());
    }
  }
  return base::utf8_lossy(root.string());
}

}  // namespace varnoke::apache
