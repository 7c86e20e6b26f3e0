/*
 * Polls a just-spawned server in rounds, each a wait on the child and then one TCP connect, and
 * returns at the first round that settles the outcome.
 */
#include "db_servers/start_watch.h"

#include <optional>

#include "platform/tcp.h"

namespace varnoke::db_servers {

StartOutcome watch_start(platform::Child& child, uint16_t port, const StartWatch& watch) {
  for (int attempt = 1; attempt <= watch.attempts; ++attempt) {
    // The pause ends early when the server stops: it will never answer then.
    std::optional<platform::ExitStatus> ended = child.wait(watch.pause);
    if (!ended) {
      if (watch.probing) watch.probing(attempt);
      if (platform::tcp_port_accepts("127.0.0.1", port, watch.connect_timeout)) {
        // An accepted connection may come from another process holding the port, so the child must
        // also be alive.
        if (child.running()) return {StartOutcome::Kind::Accepting, attempt, {}};
        ended = child.exit_status();
      } else if (watch.refused) {
        watch.refused(attempt);
      }
    }
    if (ended) return {StartOutcome::Kind::Ended, attempt, *ended};
  }
  return {};
}

}  // namespace varnoke::db_servers
