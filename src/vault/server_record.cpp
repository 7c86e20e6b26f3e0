/*
 * Converts the vault between JSON and its in-memory records. Reading goes through internal readers
 * that answer either a value or a reason with the JSON pointer of the offending value. The entry
 * points that take a parsed value pass on the reason alone, while those that take text use the
 * pointer to place the failure in that text. While parsing text, a field rule tells which keys may
 * not repeat, so the pointers it recognizes must match the shapes the readers accept. Writing
 * builds objects whose keys must match the table of server fields, or a saved vault would not read
 * back.
 */
#include "vault/server_record.h"

#include <array>

#include "base/args.h"
#include "base/json_text.h"

namespace varnoke::vault {
namespace {
using base::FieldKind;
using base::FieldSpec;

// The order is part of the contract: server_credential_from_json takes the values by position, 0
// for `id` to 8 for `ssh_key`. The names also decide which repeated keys are refused in a text. A
// new field therefore needs a row here, a line in the reader and a key in to_json.
constexpr std::array<FieldSpec, 9> kServerFields{{
    {"id", FieldKind::Text},
    {"name", FieldKind::Text},
    {"host", FieldKind::Text},
    {"port", FieldKind::U16},
    {"protocol", FieldKind::Text},
    {"username", FieldKind::Text},
    {"group", FieldKind::OptionalText},
    {"password", FieldKind::OptionalText},
    {"ssh_key", FieldKind::OptionalText},
}};

// A null becomes an absent value, and so does anything else that is not a string. An empty string
// stays present.
std::optional<std::string> optional_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

// Only an absent value is written as null; an empty string is written as "", so the two stay
// distinct when read back.
Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A reading failure and the JSON pointer of the value it concerns, so that a
// reader of text can say where it lies.
struct Fault {
  std::string reason;
  // Empty for the whole value; "/servers/2" for the third record of a vault object.
  std::string pointer;
};

template <class T>
struct Read {
  // Absent exactly when reading failed; `fault` has a meaning only then.
  std::optional<T> value;
  Fault fault;
};

template <class T>
Read<T> failed(std::string reason, std::string pointer) {
  return Read<T>{std::nullopt, Fault{std::move(reason), std::move(pointer)}};
}

// Stops at the first record that fails, and no partial list is returned. The pointer names the
// record, not the field inside it: index 2 under "/servers" gives "/servers/2", and under the
// empty pointer "/2".
Read<std::vector<ServerCredential>> read_list(const Json& value, const std::string& pointer) {
  if (!value.is_array()) {
    return failed<std::vector<ServerCredential>>(base::invalid_type(value, "a sequence"), pointer);
  }
  std::vector<ServerCredential> servers;
  servers.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    auto server = server_credential_from_json(value[i]);
    if (!server) {
      return failed<std::vector<ServerCredential>>(server.error(),
                                                   pointer + base::pointer_segment(i));
    }
    servers.push_back(std::move(server).value());
  }
  return {std::move(servers), {}};
}

// Works like read_list for plain names. Repeated and empty names are kept as they stand.
Read<std::vector<std::string>> read_groups(const Json& value, const std::string& pointer) {
  if (!value.is_array()) {
    return failed<std::vector<std::string>>(base::invalid_type(value, "a sequence"), pointer);
  }
  std::vector<std::string> groups;
  for (size_t i = 0; i < value.size(); ++i) {
    auto name = base::decode_text(value[i]);
    if (!name)
      return failed<std::vector<std::string>>(name.error(), pointer + base::pointer_segment(i));
    groups.push_back(std::move(name).value());
  }
  return {std::move(groups), {}};
}

Read<ServerConfig> read_config(const Json& value) {
  const std::string servers_key = base::pointer_segment(std::string_view("servers"));
  const std::string groups_key = base::pointer_segment(std::string_view("groups"));
  std::optional<std::vector<ServerCredential>> servers;
  std::optional<std::vector<std::string>> groups;
  if (value.is_array()) {
    const char* wanted = "struct ServerConfig with 2 elements";
    // The order of the checks settles which failure is reported: too few elements first, then a
    // fault inside either element, and only then too many elements.
    if (value.size() < 2)
      return failed<ServerConfig>(base::invalid_length(value.size(), wanted), "");
    auto s = read_list(value[0], "/0");
    if (!s.value) return {std::nullopt, s.fault};
    auto g = read_groups(value[1], "/1");
    if (!g.value) return {std::nullopt, g.fault};
    if (value.size() > 2) {
      return failed<ServerConfig>(base::invalid_length(value.size(), "fewer elements in array"),
                                  "");
    }
    return {ServerConfig{std::move(*s.value), std::move(*g.value)}, {}};
  }
  if (!value.is_object()) {
    return failed<ServerConfig>(base::invalid_type(value, "struct ServerConfig"), "");
  }
  for (const auto& item : value.items()) {
    if (item.key() == "servers") {
      auto s = read_list(item.value(), servers_key);
      if (!s.value) return {std::nullopt, s.fault};
      servers = std::move(s.value);
    } else if (item.key() == "groups") {
      auto g = read_groups(item.value(), groups_key);
      if (!g.value) return {std::nullopt, g.fault};
      groups = std::move(g.value);
    }
  }
  // Checked after the loop, so a fault inside a field that is present is reported before a missing
  // one. An empty list counts as present.
  if (!servers) return failed<ServerConfig>("missing field `servers`", "");
  if (!groups) return failed<ServerConfig>("missing field `groups`", "");
  return {ServerConfig{std::move(*servers), std::move(*groups)}, {}};
}

// Whether `pointer` names an element of the list at `list`.
bool is_element_of(std::string_view pointer, std::string_view list) {
  // With the list "/servers", "/servers/12" passes: it is longer than 9 characters, starts with
  // the list and has a slash at position 8. "/servers/" is refused because no index follows. An
  // empty list pointer stands for the root, so "/3" is then an element.
  if (pointer.size() <= list.size() + 1 || pointer.substr(0, list.size()) != list ||
      pointer[list.size()] != '/') {
    return false;
  }
  // Digits must run to the end, so a value deeper inside a record, such as "/servers/1/name", is
  // not an element.
  return pointer.find_first_not_of("0123456789", list.size() + 1) == std::string_view::npos;
}

bool is_server_field(std::string_view key) {
  for (const FieldSpec& field : kServerFields) {
    if (field.name == key) return true;
  }
  return false;
}

// The fields of the objects of a vault text (its records in either form of
// the vault); a repeat of any other key is skipped with its value.
bool is_config_field(std::string_view object, std::string_view key) {
  // The empty pointer is the top-level object, whose only fields are these two.
  if (object.empty()) return key == "servers" || key == "groups";
  // Records lie under "/servers" in the object form and under "/0" in the two-element array form.
  return (is_element_of(object, "/servers") || is_element_of(object, "/0")) && is_server_field(key);
}

// The same for a text holding a list of records.
bool is_list_field(std::string_view object, std::string_view key) {
  return is_element_of(object, "") && is_server_field(key);
}

// Parses the text, then reads it with `read`, placing a failure in the text.
template <class T, class Reader>
Result<T> from_text(std::string_view text, const base::JsonText::FieldRule& is_field, Reader read) {
  auto parsed = base::JsonText::parse(text, is_field);
  if (!parsed) return parsed.take_error();
  Read<T> outcome = read(parsed->value());
  // The parsed text is still needed here, since it turns the pointer into a position in the text.
  if (!outcome.value) return make_error(parsed->at(outcome.fault.pointer, outcome.fault.reason));
  return std::move(*outcome.value);
}

}  // namespace

Result<ServerCredential> server_credential_from_json(const Json& value) {
  auto fields = base::read_record(value, "ServerCredential", kServerFields);
  if (!fields) return fields.take_error();
  const auto& f = *fields;
  ServerCredential server;
  server.id = f[0].get<std::string>();
  server.name = f[1].get<std::string>();
  server.host = f[2].get<std::string>();
  // The narrowing relies on the U16 kind in the table to bound the number; 65536 would wrap to 0
  // here.
  server.port = static_cast<uint16_t>(f[3].get<uint64_t>());
  server.protocol = f[4].get<std::string>();
  server.username = f[5].get<std::string>();
  server.group = optional_text(f[6]);
  server.password = optional_text(f[7]);
  server.ssh_key = optional_text(f[8]);
  return server;
}

Result<ServerConfig> server_config_from_json(const Json& value) {
  auto outcome = read_config(value);
  // There is no text to point into, so the pointer is dropped.
  if (!outcome.value) return make_error(outcome.fault.reason);
  return std::move(*outcome.value);
}

Result<ServerConfig> server_config_from_text(std::string_view text) {
  return from_text<ServerConfig>(text, is_config_field, read_config);
}

Result<std::vector<ServerCredential>> server_list_from_text(std::string_view text) {
  // The root itself is the list, hence the empty pointer, which agrees with the paths
  // is_list_field accepts.
  return from_text<std::vector<ServerCredential>>(
      text, is_list_field, [](const Json& value) { return read_list(value, ""); });
}

Json to_json(const ServerCredential& server) {
  Json out = Json::object();
  out["id"] = server.id;
  out["name"] = server.name;
  out["host"] = server.host;
  out["port"] = server.port;
  out["protocol"] = server.protocol;
  out["username"] = server.username;
  out["group"] = optional_json(server.group);
  out["password"] = optional_json(server.password);
  out["ssh_key"] = optional_json(server.ssh_key);
  return out;
}

Json to_json(const ServerConfig& config) {
  Json out = Json::object();
  out["servers"] = list_json(config.servers);
  out["groups"] = config.groups;
  return out;
}

std::string to_pretty_text(const ServerConfig& config) {
  return dump_pretty(to_json(config));
}

}  // namespace varnoke::vault
