/*
 * Maps a protocol name by exact, case-sensitive match, so "FTP" gives nothing.
 */
#include "remote/file_transport.h"

namespace varnoke::remote {

std::optional<Protocol> protocol_of(std::string_view name) {
  if (name == "ftp") return Protocol::Ftp;
  if (name == "sftp" || name == "ssh") return Protocol::Sftp;
  return std::nullopt;
}

}  // namespace varnoke::remote
