#pragma once

#include <string>
#include <string_view>

// How a name or a text stands inside SQL written for the two database
// servers: the server reads back exactly the name or text given.
namespace varnoke::base {

// A MySQL identifier in backticks, every backtick inside doubled.
std::string mysql_identifier(std::string_view name);

// A PostgreSQL identifier in double quotes, every double quote inside doubled.
std::string postgres_identifier(std::string_view name);

// A PostgreSQL string literal in single quotes, every single quote inside
// doubled (standard_conforming_strings: a backslash is an ordinary character).
std::string postgres_literal(std::string_view text);

}  // namespace varnoke::base
