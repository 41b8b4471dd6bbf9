#pragma once

// The object database every repository handle reads through. The library's own pack reader
// follows a chain of deltas whose bases go round for ever, holding the database's lock, so that
// one damaged object takes the thread that meets it and every other reader of the database:
// here the packs are read by the program's own reader, whose walk down a chain stops at
// kPackLongestChain links, and the library's loose-object reader reads the rest.

#include <git2.h>

namespace zorv_git {

// Gives `repo` its object database: for its objects folder and each folder it borrows from,
// the packs through the program's own reader, which says an object whose chain of deltas goes
// round is damaged ("object <id> is damaged: its chain of deltas never ends") and leaves what
// it cannot read otherwise to the library's pack reader, and the loose objects through the
// library's. When a pack index cannot be read every read fails with the reason instead, as
// git's reads of the repository fail, and the library never reads that index.
void guard_object_database(git_repository* repo);

}  // namespace zorv_git
