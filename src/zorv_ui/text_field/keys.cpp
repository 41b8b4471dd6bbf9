/*
 * Registers the field's default keys as two batches of bindings that apply only within the field's
 * key context. A matched key becomes an action, which the listeners attached in TextField::render
 * turn into an operation on the field. An application calls this once for the keys to have an
 * effect.
 */
#include <vector>

#include "zorv_ui/binding.h"
#include "zorv_ui/text_field/actions.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_ui::text_field {

namespace {

// Must equal the name render passes to key_context; otherwise none of these bindings match.
constexpr std::string_view kContext = "ZorvTextField";

}  // namespace

void TextField::bind_keys(frame::App& app) {
  using namespace actions;
  // The keys test compares both batches in order, so a new or moved entry needs the same change
  // there.
  app.bind_keys({
      binding<Backspace>("backspace", kContext),
      binding<Delete>("delete", kContext),
      binding<Left>("left", kContext),
      binding<Right>("right", kContext),
      binding<Up>("up", kContext),
      binding<Down>("down", kContext),
      binding<SelectLeft>("shift-left", kContext),
      binding<SelectRight>("shift-right", kContext),
      binding<SelectUp>("shift-up", kContext),
      binding<SelectDown>("shift-down", kContext),
      binding<SelectAll>("secondary-a", kContext),
      binding<Home>("home", kContext),
      binding<End>("end", kContext),
      binding<Home>("cmd-left", kContext),
      binding<End>("cmd-right", kContext),
      binding<Newline>("enter", kContext),
      binding<Paste>("secondary-v", kContext),
      binding<Copy>("secondary-c", kContext),
      binding<Cut>("secondary-x", kContext),
  });
  // DeleteToLineStart has no key in either batch and is dispatched by name.
  app.bind_keys({
      binding<WordLeft>("ctrl-left", kContext),
      binding<WordRight>("ctrl-right", kContext),
      binding<SelectWordLeft>("ctrl-shift-left", kContext),
      binding<SelectWordRight>("ctrl-shift-right", kContext),
      binding<DeleteWordLeft>("ctrl-backspace", kContext),
      binding<DeleteWordRight>("ctrl-delete", kContext),
      binding<SelectToLineStart>("shift-home", kContext),
      binding<SelectToLineEnd>("shift-end", kContext),
      binding<Start>("ctrl-home", kContext),
      binding<End_>("ctrl-end", kContext),
  });
}

}  // namespace zorv_ui::text_field
