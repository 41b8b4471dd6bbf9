#pragma once

// How the views name a commit in one word: the first seven hexadecimal digits of its id.

#include "frame/shared_string.h"
#include "zorv_git/oid.h"

namespace zorv_app::repo {

// The first 7 hexadecimal digits of the id, in lower case.
frame::SharedString short_id(const zorv_git::Oid& id);

}  // namespace zorv_app::repo
