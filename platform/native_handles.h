// What the toolkit holds of the windowing system: a window's handle, and the
// back end's state of a form's window. Below both the toolkit's forms and the
// back ends that make their windows.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// A window handle's value (an HWND on Windows); 0 for none.
using NativeWindow = std::intptr_t;

// Back-end state of a form's window (its handle, font, ...), released by the
// back end's own deleter.
struct NativeForm;
using NativeFormPtr = std::unique_ptr<NativeForm, void (*)(NativeForm*)>;

}  // namespace platform
