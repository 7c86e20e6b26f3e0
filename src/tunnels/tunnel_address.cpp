#include "tunnels/tunnel_address.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace varnoke::tunnels {
namespace {

// A backslash before every ASCII character that is not a letter or a digit.
std::string escape_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && static_cast<unsigned char>(c) < 0x80) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

struct TunnelAddressMatcher::Code {
  pcre2_code* code = nullptr;
  explicit Code(pcre2_code* c) : code(c) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
};

Result<TunnelAddressMatcher> TunnelAddressMatcher::compile(std::string_view domain) {
  // The label may not be "api"; after the domain nothing may follow that
  // would continue the host name or add a port, path, query or user part.
  const std::string pattern = "https://(?!(?i:api)\\.)[a-zA-Z0-9-]+\\." + escape_literal(domain) +
                              "(?![A-Za-z0-9._~%:/?#@-])";
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return make_error(reinterpret_cast<const char*>(message));
  }
  return TunnelAddressMatcher(std::make_shared<const Code>(code));
}

std::optional<std::string> TunnelAddressMatcher::find(std::string_view line) const {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr));
  if (!data) return std::nullopt;
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                             0, data.get(), nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  return std::string(line.substr(ovector[0], ovector[1] - ovector[0]));
}

}  // namespace varnoke::tunnels
