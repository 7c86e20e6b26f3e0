// Events. Listening is the page's own registry; the native side delivers
// every event to every live window, or to the one named.
#include "shell/operations.h"
#include "shell/shell_impl.h"

namespace varnoke::shell {
namespace {

// emit_to's target: a window label, or {label}.
Result<std::string> decode_target(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_object()) return make_error(base::invalid_type(v, "a window label or a map"));
  auto label = v.find("label");
  if (label == v.end() || label->is_null()) return std::string();
  return base::decode_text(*label);
}

void emit(Shell& s, Window&, OpArgs& in, const Reply& r) {
  auto event = in.text("event");
  Json payload = in.value("payload");
  if (in.refuse(r)) return;
  if (!event || !valid_label(*event)) return r->reject("invalid event name");
  s.app().emit(*event, payload);
  r->resolve(nullptr);
}

void emit_to(Shell& s, Window&, OpArgs& in, const Reply& r) {
  auto event = in.text("event");
  std::string target = in.decoded<std::string>("target", decode_target).value_or("");
  Json payload = in.value("payload");
  if (in.refuse(r)) return;
  if (!event || !valid_label(*event)) return r->reject("invalid event name");
  if (Window* w = s.find_window(target)) s.deliver_event_to(*w, *event, payload);
  r->resolve(nullptr);
}

}  // namespace

Facility event_facility() {
  return {
      "event",
      {{"listen", answer_null}, {"unlisten", answer_null}, {"emit", emit}, {"emit_to", emit_to}}};
}

}  // namespace varnoke::shell
