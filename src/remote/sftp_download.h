#pragma once

#include <string>

#include "base/context.h"
#include "base/result.h"
#include "remote/download_target.h"
#include "remote/sftp_session.h"
#include "remote/ssh_login.h"
#include "remote/transfer.h"

// An SFTP download. The SSH library decrypts on one thread at a time per
// connection, which bounds one connection's speed by one core; a large file
// therefore comes in two halves at once, the second over a connection of its
// own, each written in its place in the target. The file is opened once on
// the first connection and read to its end through that handle: a file
// renamed over the path meanwhile is not read in part. The second
// connection's handle counts only where it reaches the same file: the same
// host key, its handle's size and time those of the first handle, and the
// same bytes as the first just before the half. Where it cannot be made
// quickly or reaches another file, its bytes are not used and the first
// handle reads on to the end; where it fails or stalls midway, the first
// reads on from where it stopped.
namespace varnoke::remote {

// Reads `remote_path` into `target` over `session` (and, for a large file,
// a second connection with `login`, the one that opened `session`), no
// further than the size the server states for the open file. A file that
// ends before that size was cut meanwhile: that fails
// (remote_file_changed_text), unless the server states the same size and
// time for it again at the end, a size that is only a placeholder (files
// under /sys); then what was read is the file.
TransferStatus download_sftp(const base::Context& app, const SshLogin& login, SftpSession& session,
                             const std::string& remote_path, DownloadTarget& target);

}  // namespace varnoke::remote
