#pragma once

// The key-bindable actions of the program: values without data, each declared once in
// commands.def and registered before main() runs. Views register handlers for them; the
// command table makes them for key bindings and the palette.

#include "frame/action.h"

namespace zorv_app::commands {

#define ZORV_CONTEXT(context, description)
#define ZORV_NO_CONTEXT()
#define ZORV_COMMAND(ns, Name, id, title, keys, group, offer, description) \
  namespace ns {                                                             \
  FRAME_ACTION(ns, Name, description);                                       \
  }
#define ZORV_COMMAND_AGAIN(ns, Name, id, title, keys, group, offer)
#define ZORV_ACTION(ns, Name, description) \
  namespace ns {                           \
  FRAME_ACTION(ns, Name, description);     \
  }
#include "zorv_app/commands/commands.def"
#undef ZORV_CONTEXT
#undef ZORV_NO_CONTEXT
#undef ZORV_COMMAND
#undef ZORV_COMMAND_AGAIN
#undef ZORV_ACTION

}  // namespace zorv_app::commands
