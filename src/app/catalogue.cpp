/*
 * Gathers the command tables and hooks of the features into one structure that is built on first
 * use and kept until the program ends. The other functions answer from it. The name index holds
 * views and pointers into that structure, so its entries must not be moved or changed once built.
 * Hooks run in the order in which the features are listed.
 */
#include "app/catalogue.h"

#include <unordered_map>

#include "apache/commands.h"
#include "db_admin/commands.h"
#include "db_browser/commands.h"
#include "db_servers/commands.h"
#include "host/commands.h"
#include "installer/commands.h"
#include "logs/commands.h"
#include "php/commands.h"
#include "remote/commands.h"
#include "terminals/commands.h"
#include "tunnels/commands.h"
#include "vault/commands.h"
#include "vhosts/commands.h"

namespace varnoke::app {
namespace {

// Every feature of the program, one line each.
std::vector<base::Feature> features() {
  std::vector<base::Feature> list;
  list.push_back(host::feature());
  list.push_back(apache::feature());
  list.push_back(php::feature());
  list.push_back(db_servers::feature());
  list.push_back(db_admin::feature());
  list.push_back(vhosts::feature());
  list.push_back(tunnels::feature());
  list.push_back(logs::feature());
  list.push_back(vault::feature());
  list.push_back(installer::feature());
  list.push_back(db_browser::feature());
  list.push_back(remote::feature());
  list.push_back(terminals::feature());
  return list;
}

struct Catalogue {
  std::vector<base::CommandEntry> entries;
  std::vector<std::function<void(base::StateRegistry&, const base::Context&)>> registrations;
  std::vector<std::function<void(base::Context&, const base::Caller&)>> window_ends;
};

const Catalogue& assembled() {
  // A function-local static is initialised once even when several threads arrive together, so
  // callers need no lock to read it.
  static const Catalogue catalogue = [] {
    Catalogue c;
    for (base::Feature& feature : features()) {
      // The feature list is a temporary that lives until the loop ends, so its entries can be
      // moved out rather than copied.
      for (base::CommandEntry& entry : feature.commands) c.entries.push_back(std::move(entry));
      // A feature may leave a hook unset. Calling an empty std::function throws, so just the set
      // ones are kept.
      if (feature.register_state) c.registrations.push_back(std::move(feature.register_state));
      if (feature.window_closed) c.window_ends.push_back(std::move(feature.window_closed));
    }
    return c;
  }();
  return catalogue;
}

}  // namespace

std::span<const base::CommandEntry> catalogue() {
  return assembled().entries;
}

const base::CommandEntry* find_command(std::string_view name) {
  static const std::unordered_map<std::string_view, const base::CommandEntry*> index = [] {
    std::unordered_map<std::string_view, const base::CommandEntry*> map;
    // emplace keeps the first entry when two share a name, so the feature listed earlier wins.
    for (const base::CommandEntry& entry : catalogue()) map.emplace(entry.name, &entry);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

void register_feature_state(base::StateRegistry& registry, const base::Context& app) {
  for (const auto& registration : assembled().registrations) registration(registry, app);
}

void end_window_state(base::Context& app, const base::Caller& caller) {
  for (const auto& end : assembled().window_ends) end(app, caller);
}

}  // namespace varnoke::app
