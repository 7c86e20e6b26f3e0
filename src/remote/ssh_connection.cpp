/*
 * Opens a TCP connection, runs the SSH handshake on it and checks the host key before a caller
 * gets the connection to log in on. Blocking steps first turn the remaining time limit into the
 * library's time-out through limit_next_wait(). A caller that has switched blocking off asks
 * blocked_on() what the library waits for and passes that to wait_for_socket(). The library
 * allocates through SessionMemory, which therefore has to outlive the session.
 */
#include "remote/ssh_connection.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>

#include "base/fd_io.h"
#include "platform/tcp.h"
#include "remote/known_hosts.h"

namespace fs = std::filesystem;

namespace varnoke::remote {
namespace {

// libssh2_init() is not thread-safe: the first connection of the process runs it, and threads that
// arrive meanwhile wait until it is done.
void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// Why a call failed that the server did not answer in time, in the words of
// the library's own time-out.
std::string timed_out_text() {
  return "[Session(" + std::to_string(LIBSSH2_ERROR_TIMEOUT) + ")] Timed out waiting on socket";
}

// How long the library is left to look again when it waits for nothing on
// the socket, as its own waits do.
constexpr std::chrono::seconds kLookAgain{1};

}  // namespace

std::string ssh_error_text(LIBSSH2_SESSION* session) {
  char* message = nullptr;
  int length = 0;
  // The final 0 leaves the message in the library's own buffer: it is not freed here, and it is
  // copied before a later call can change it. A time-out reads "[Session(-9)] " and then the
  // message.
  const int code = libssh2_session_last_error(session, &message, &length, 0);
  return "[Session(" + std::to_string(code) + ")] " +
         (message != nullptr ? std::string(message, static_cast<size_t>(length)) : std::string());
}

// The memory of one session: every block the library takes for it is
// chained here, and what is still taken once the session is freed is given
// back then. libssh2 1.10 loses track of some blocks: a read answer that
// comes at an offset it did not expect (a server that answered a read
// short, with further reads in flight) is dropped without being freed.
class SshConnection::SessionMemory {
 public:
  SessionMemory() = default;
  SessionMemory(const SessionMemory&) = delete;
  SessionMemory& operator=(const SessionMemory&) = delete;
  ~SessionMemory() {
    // unlink() moves ring_.next on, so the loop ends when the head points at itself. No lock is
    // taken: the session must be gone by now.
    while (ring_.next != &ring_) {
      Block* block = ring_.next;
      unlink(block);
      std::free(block);
    }
  }

  // The library's allocator calls; `abstract` points at this memory.
  static void* take(size_t size, void** abstract) {
    return of(abstract).chain(static_cast<Block*>(std::malloc(sizeof(Block) + size)));
  }
  static void give_back(void* bytes, void** abstract) {
    if (bytes == nullptr) return;
    Block* block = block_of(bytes);
    of(abstract).unchain(block);
    std::free(block);
  }
  static void* resize(void* bytes, size_t size, void** abstract) {
    if (bytes == nullptr) return take(size, abstract);
    SessionMemory& memory = of(abstract);
    Block* block = block_of(bytes);
    // The block leaves the ring before realloc, which may move it; its neighbours would otherwise
    // point at freed memory while another block is chained.
    memory.unchain(block);
    auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
    if (moved == nullptr) {
      memory.chain(block);  // a failed resize leaves the block as it was
      return nullptr;
    }
    return memory.chain(moved);
  }

 private:
  // What stands before each block the library is given; it keeps the
  // alignment that malloc gives.
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
  };

  // The library passes the address of its user pointer, which open() set to this memory when it
  // created the session.
  static SessionMemory& of(void** abstract) { return *static_cast<SessionMemory*>(*abstract); }
  // With a header of 16 bytes, a block allocated at 4096 is handed out as 4112, and stepping back
  // one Block from 4112 gives 4096 again.
  static Block* block_of(void* bytes) { return static_cast<Block*>(bytes) - 1; }
  // The head is part of the ring, so a block has two neighbours even when it is the last one and
  // no null check is needed. Outside the destructor the caller holds mutex_.
  static void unlink(Block* block) {
    block->prev->next = block->next;
    block->next->prev = block->prev;
  }

  // Chains `block` (none: nothing to chain) and answers the bytes after it.
  void* chain(Block* block) {
    if (block == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    block->prev = &ring_;
    block->next = ring_.next;
    ring_.next->prev = block;
    ring_.next = block;
    return block + 1;
  }
  void unchain(Block* block) {
    std::lock_guard lock(mutex_);
    unlink(block);
  }

  std::mutex mutex_;
  // An empty ring is a head that points at itself. Chained blocks hold the head's address, so this
  // object must stay where it was made.
  Block ring_{&ring_, &ring_};
};

void SshConnection::MemoryFree::operator()(SessionMemory* memory) const {
  std::default_delete<SessionMemory>()(memory);
}

SshConnection::SshConnection(base::UniqueFd socket,
                             std::unique_ptr<SessionMemory, MemoryFree> memory,
                             LIBSSH2_SESSION* session)
    : socket_(std::move(socket)), memory_(std::move(memory)), session_(session) {}

// On a session that does not block, libssh2_session_free() can answer EAGAIN and free nothing, so
// blocking is switched back on before the members go.
SshConnection::~SshConnection() {
  if (session_) set_blocking(true);
}

TransferResult<SshConnection> SshConnection::open(const std::string& host, uint16_t port,
                                                  const fs::path& known_hosts, WaitLimit limit) {
  init_library();
  const auto connect_wait = limit.next_wait();
  if (!connect_wait) return TransferError{TransferStep::Connect, base::os_error_message(ETIMEDOUT)};
  // The shorter limit wins: if next_wait() gives 3 s, connecting gets at most 3 s, however long
  // kConnectTimeout is.
  auto socket = platform::tcp_connect(
      host, port, std::min<std::chrono::milliseconds>(kConnectTimeout, *connect_wait));
  if (!socket) return TransferError{TransferStep::Connect, socket.error()};
  std::unique_ptr<SessionMemory, MemoryFree> memory(std::make_unique<SessionMemory>().release());
  LIBSSH2_SESSION* raw = libssh2_session_init_ex(&SessionMemory::take, &SessionMemory::give_back,
                                                 &SessionMemory::resize, memory.get());
  if (raw == nullptr) {
    return TransferError{TransferStep::Session, "Unable to create an SSH session"};
  }
  // Moving the owner leaves the memory at its address, so the pointer the library was given stays
  // valid. The returns below clean up through this object.
  SshConnection connection(std::move(*socket), std::move(memory), raw);
  connection.set_blocking(true);
  // limit_next_wait() reads limit_, so the limit has to be in place before the handshake is armed.
  connection.limit_ = limit;
  if (auto armed = connection.limit_next_wait(); !armed) {
    return TransferError{TransferStep::Handshake, armed.error()};
  }
  if (libssh2_session_handshake(raw, connection.socket()) != 0) {
    // A failed key exchange is looked up against the known hosts first; a text found there is
    // reported in place of the library's own.
    if (libssh2_session_last_errno(raw) == LIBSSH2_ERROR_KEX_FAILURE) {
      if (auto changed = unusable_changed_key(host, port, known_hosts)) {
        return TransferError{TransferStep::Handshake, *changed};
      }
    }
    return TransferError{TransferStep::Handshake, ssh_error_text(raw)};
  }
  // A refused key ends here, before a caller holds a connection that it could send a password
  // over.
  if (auto verified = verify_host_key(raw, host, port, known_hosts); !verified) {
    return TransferError{TransferStep::Handshake, verified.error()};
  }
  return connection;
}

TransferResult<SshConnection> SshConnection::open(const base::Context& app, const std::string& host,
                                                  uint16_t port, WaitLimit limit) {
  auto dir = app.ensure_data_dir();
  // Without the folder for the known hosts no socket is opened at all, although the failure is
  // reported as one of the handshake.
  if (!dir) {
    return TransferError{TransferStep::Handshake, "cannot check the host key: " + dir.error()};
  }
  return open(host, port, *dir / kKnownHostsFileName, limit);
}

void SshConnection::set_blocking(bool blocking) {
  libssh2_session_set_blocking(session(), blocking ? 1 : 0);
}

// Has to run anew before each blocking step, since the library keeps the last time-out it was
// given. Once the limit is spent, the caller gets the error and must not start the step.
Status SshConnection::limit_next_wait() {
  const auto wait = limit_.next_wait();
  if (!wait) return make_error(base::os_error_message(ETIMEDOUT));
  libssh2_session_set_timeout(session(), static_cast<long>(wait->count()));
  return unit;
}

// Nothing is copied: the view points into the session's memory and must not outlive it. It is
// empty while no handshake has brought a key.
std::string_view SshConnection::host_key() const {
  size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session(), &length, &type);
  return key == nullptr ? std::string_view() : std::string_view(key, length);
}

Status SshConnection::authenticate_password(const std::string& username,
                                            const std::string& password) {
  if (auto armed = limit_next_wait(); !armed) return armed;
  // The null at the end is the password-change callback: without one, a server that demands a new
  // password makes the login fail.
  if (libssh2_userauth_password_ex(session(), username.data(),
                                   static_cast<unsigned>(username.size()), password.data(),
                                   static_cast<unsigned>(password.size()), nullptr) != 0) {
    return make_error(last_error());
  }
  return unit;
}

Status SshConnection::authenticate_key(const std::string& username,
                                       const std::string& private_key) {
  if (auto armed = limit_next_wait(); !armed) return armed;
  // No public key is passed, so the library derives it from the private one.
  if (libssh2_userauth_publickey_frommemory(session(), username.data(), username.size(), nullptr, 0,
                                            private_key.data(), private_key.size(), nullptr) != 0) {
    return make_error(last_error());
  }
  return unit;
}

Status SshConnection::authenticate(const std::string& username, const std::string& password,
                                   const std::string& private_key) {
  // A key that fails is followed by a try with the password, whose result alone is answered. Each
  // try arms the time limit for itself.
  if (!private_key.empty() && authenticate_key(username, private_key)) return unit;
  return authenticate_password(username, password);
}

bool SshConnection::authenticated() const {
  return libssh2_userauth_authenticated(session()) != 0;
}

std::string SshConnection::last_error() const {
  return ssh_error_text(session());
}

// The session and its memory stay in place until the destructor runs.
void SshConnection::drop() {
  platform::shut_down(socket());
}

// Tells something only right after a library call that answered EAGAIN. Both members may be false,
// which wait_for_socket() handles.
SshConnection::SocketWait SshConnection::blocked_on() const {
  const int directions = libssh2_session_block_directions(session());
  return {.receive = (directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0,
          .send = (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0};
}

Status SshConnection::wait_for_socket(SocketWait wait,
                                      std::optional<std::chrono::steady_clock::time_point> deadline,
                                      int wake_fd) const {
  std::optional<std::chrono::milliseconds> left;
  if (deadline) {
    // Rounding up keeps a wait of 0.4 ms as 1 ms, where cutting it off would time out early; a
    // deadline passed by 0.4 ms gives 0 and fails.
    left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (*left <= std::chrono::milliseconds::zero()) return make_error(timed_out_text());
  }
  pollfd fds[2] = {{socket(), 0, 0}, {wake_fd, POLLIN, 0}};
  if (wait.receive) fds[0].events |= POLLIN;
  if (wait.send) fds[0].events |= POLLOUT;
  // With no direction to wait for, input is watched for a second at most: with 5 s left the wait
  // is 1 s, with 300 ms left it is 300 ms.
  if (fds[0].events == 0) {
    fds[0].events = POLLIN;
    left = left ? std::min<std::chrono::milliseconds>(*left, kLookAgain) : kLookAgain;
  }
  // A wake_fd of -1 keeps the second entry out of the wait. Success does not say which of the two
  // descriptors ended it.
  if (auto ready = platform::wait_ready(std::span(fds, wake_fd == -1 ? 1 : 2), left); !ready) {
    return make_error(ready.error().text());
  }
  return unit;
}

}  // namespace varnoke::remote
