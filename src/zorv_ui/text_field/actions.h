/*
 * Declares the text field's commands as separate action types, so that a key binding can name a
 * command without knowing how the field carries it out. The declarations hold only a namespace and
 * a name, with no parameters, so variants such as moving and selecting are actions of their own.
 */
#pragma once

// The text field's key-bindable actions ("zorv_text_field::Backspace" and so on). `End` is the
// end of the line, `End_` the end of the whole text.

#include "frame/action.h"

namespace zorv_ui::text_field::actions {

FRAME_ACTION(zorv_text_field, Backspace);
FRAME_ACTION(zorv_text_field, Delete);
FRAME_ACTION(zorv_text_field, Left);
FRAME_ACTION(zorv_text_field, Right);
FRAME_ACTION(zorv_text_field, Up);
FRAME_ACTION(zorv_text_field, Down);
FRAME_ACTION(zorv_text_field, SelectLeft);
FRAME_ACTION(zorv_text_field, SelectRight);
FRAME_ACTION(zorv_text_field, SelectUp);
FRAME_ACTION(zorv_text_field, SelectDown);
FRAME_ACTION(zorv_text_field, SelectAll);
FRAME_ACTION(zorv_text_field, Home);
FRAME_ACTION(zorv_text_field, End);
FRAME_ACTION(zorv_text_field, Newline);
FRAME_ACTION(zorv_text_field, Paste);
FRAME_ACTION(zorv_text_field, Copy);
FRAME_ACTION(zorv_text_field, Cut);
FRAME_ACTION(zorv_text_field, WordLeft);
FRAME_ACTION(zorv_text_field, WordRight);
FRAME_ACTION(zorv_text_field, SelectWordLeft);
FRAME_ACTION(zorv_text_field, SelectWordRight);
FRAME_ACTION(zorv_text_field, DeleteWordLeft);
FRAME_ACTION(zorv_text_field, DeleteWordRight);
FRAME_ACTION(zorv_text_field, SelectToLineStart);
FRAME_ACTION(zorv_text_field, SelectToLineEnd);
// Unlike the moves by character, word and line, this one and `End_` have no selecting counterpart
// in the list.
FRAME_ACTION(zorv_text_field, Start);
// The underscore keeps the name distinct from `End`, as both types live in one namespace.
FRAME_ACTION(zorv_text_field, End_);
FRAME_ACTION(zorv_text_field, DeleteToLineStart);

}  // namespace zorv_ui::text_field::actions
