#pragma once

// What the window says, once, when the repository it shows turns out to hold commits it cannot
// read: refs whose commits are gone (their rows are missing), or rows whose commits cannot be
// read (they show no message).

#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"

namespace zorv_app::graph {

// For refs left out of the history; HEAD is not counted beside the branch it is on.
std::string unreadable_refs_text(std::string_view repo, const std::vector<zorv_git::loader::UnreadableRef>& refs);
// For a row whose commit cannot be read.
std::string unreadable_commit_text(std::string_view repo, const zorv_git::Oid& id);

}  // namespace zorv_app::graph
