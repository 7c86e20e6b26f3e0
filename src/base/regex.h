#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Regular expressions on PCRE2, set up the way every configuration rule of the
// program reads them: UTF-8 text, Unicode classes (\s, \d, \p{N}), and line
// feeds as the only line end, so in multi-line mode "^" and "$" match only
// around "\n" and a carriage return belongs to its line. Inline flags such as
// (?m), (?s) and (?i) choose the mode per pattern.
namespace varnoke::base {

struct RegexMatch {
  struct Span {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
  };
  Span whole;
  std::vector<std::optional<Span>> groups;  // index 0 is the whole match

  // The text of group `index` in `subject` (empty when the group is unset).
  std::string_view group(std::string_view subject, size_t index) const;
};

class Regex {
 public:
  // Compiles `pattern`; a pattern error is answered as its text.
  static Result<Regex> compile(std::string_view pattern);
  // For patterns written into the program: a pattern error is a programming
  // error and ends the process.
  static Regex fixed(std::string_view pattern);

  // The first match at or after byte `start`, nothing when there is none; an
  // error when the engine fails (a subject that is not UTF-8, a match that
  // passes the engine's limits), which is never "no match".
  Result<std::optional<RegexMatch>> search(std::string_view subject, size_t start = 0) const;
  Result<std::vector<RegexMatch>> search_all(std::string_view subject) const;
  Result<bool> matches(std::string_view subject) const;

  // The same where a failure of the engine may count as no match. `subject`
  // must be valid UTF-8; an invalid subject matches nothing.
  std::optional<RegexMatch> find(std::string_view subject, size_t start = 0) const;
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  bool is_match(std::string_view subject) const { return find(subject).has_value(); }

  enum class Replacement { Literal, GroupReferences };
  // Replaces the first match (or every match with `global`). A literal
  // replacement is inserted as it stands; otherwise "${1}" and "$1" refer to
  // groups (unset groups give the empty text).
  Result<std::string> replace(std::string_view subject, std::string_view replacement,
                              Replacement kind, bool global) const;

 private:
  struct Code;
  // Every match from the start; an engine failure is answered, or (with
  // `error_ends_the_list`) ends the list.
  Result<std::vector<RegexMatch>> all_matches(std::string_view subject,
                                              bool error_ends_the_list) const;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

// `text` as a pattern that matches exactly it: a backslash before every ASCII
// character that is neither a letter nor a digit.
std::string escape_regex(std::string_view text);

}  // namespace varnoke::base
