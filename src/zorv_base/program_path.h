#pragma once

// Where a program named without a folder is looked for: the folders of a PATH value. Only
// absolute folders count. An empty entry, which a shell takes as the current folder, and a
// relative one would run whatever the folder a child works in (an opened repository) holds
// under the program's name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_base {

// The folders searched when there is no PATH at all.
inline constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The absolute folders of `path_value` (entries split at every ":"), in order.
std::vector<std::string_view> path_folders(std::string_view path_value);

// `path_value` with its absolute folders only, in order; empty when it has none.
std::string absolute_path_value(std::string_view path_value);

// The first regular file named `program` that may be run, in the folders of `path_value`;
// nothing when there is none.
std::optional<std::string> find_in_path(std::string_view program, std::string_view path_value);

}  // namespace zorv_base
