#pragma once

// The framework's types by name alone, for headers that only pass them by reference or
// pointer; include the type's own header where its definition is needed.

namespace frame {

class Action;
class AnyElement;
class AnyView;
class App;
template <class T>
class Context;
class Div;
class Element;
class ElementId;
template <class T>
class Entity;
class FocusHandle;
class KeyContext;
struct KeystrokeEvent;
class SharedString;
class Subscription;
template <class T>
class WeakEntity;
class WeakFocusHandle;
class Window;

}  // namespace frame
