/*
 * Cuts a commit id down to seven digits for display.
 */
#include "zorv_app/repo/short_id.h"

namespace zorv_app::repo {

frame::SharedString short_id(const zorv_git::Oid& id) { return frame::SharedString(id.short_hex(7)); }

}  // namespace zorv_app::repo
