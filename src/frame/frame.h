#pragma once

// Everything a view needs of the framework. example_view_test.cpp beside this file is a
// whole view worked through (an entity view, a component, an action bound to a key, a test
// in a headless window): start there.

#include "frame/action.h"
#include "frame/animation.h"
#include "frame/app.h"
#include "frame/canvas.h"
#include "frame/div.h"
#include "frame/element.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/input.h"
#include "frame/input_handler.h"
#include "frame/keymap.h"
#include "frame/list.h"
#include "frame/overlay.h"
#include "frame/path.h"
#include "frame/scene.h"
#include "frame/scroll.h"
#include "frame/styled.h"
#include "frame/svg.h"
#include "frame/text.h"
#include "frame/text_system.h"
#include "frame/uniform_list.h"
#include "frame/window.h"
