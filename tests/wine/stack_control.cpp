// A control plug-in built without stack realignment (-mno-stackrealign): it
// answers the host like the product (registration, a "Coma Model" window with
// a "Create Model" button that asks the host for the image size, release at
// finalize), and every entry point and window message passes through
// SpillToStack, whose reload of a spilled vector is folded into packed SSE
// arithmetic on the stack. Called with a stack that is not 16-byte aligned it
// faults; the static stack check must flag it and the misaligned-stack test
// must fail on it.
#include <emmintrin.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "plugin/host_api.h"

namespace {

HostCallback g_host = nullptr;
HWND g_window = nullptr;
HINSTANCE g_instance = nullptr;
constexpr char kClass[] = "ComaStackControl";
constexpr int kCreateId = 1;

// Opaque to the optimiser, so that vectors live across the call are spilled.
__attribute__((noipa)) void Opaque() {}

// Three vectors live across a call: spilled, then reloaded by mulps/addps
// with a stack operand, which needs a 16-byte aligned address.
__attribute__((noipa)) float SpillToStack(const float* p) {
  const __m128 a = _mm_loadu_ps(p);
  const __m128 b = _mm_loadu_ps(p + 4);
  const __m128 c = _mm_loadu_ps(p + 8);
  Opaque();
  return _mm_cvtss_f32(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(p + 12), a), _mm_add_ps(b, c)));
}

float Spill() {
  static const float kSamples[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  return SpillToStack(kSamples);
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_PAINT: {
      Spill();
      PAINTSTRUCT paint;
      ::BeginPaint(window, &paint);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == kCreateId && HIWORD(wparam) == BN_CLICKED && Spill() > 0.0f) {
        std::int32_t size[2] = {0, 0};
        g_host(1, 0, reinterpret_cast<HostOperand>(&size[0]),
               reinterpret_cast<HostOperand>(&size[1]));
      }
      return 0;
    default:
      return ::DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  if (reason == DLL_PROCESS_DETACH) {
    if (g_window) ::DestroyWindow(g_window);
    ::UnregisterClassA(kClass, g_instance);
  }
  return TRUE;
}

extern "C" std::int32_t COMA_STDCALL pi_initialize(HostCallback callback, char* name,
                                                   char* description, HostOperand) noexcept {
  if (Spill() <= 0.0f) return 0;
  g_host = callback;
  std::strcpy(name, "Stack Control");
  std::strcpy(description, "A plug-in that needs a 16-byte aligned stack");
  return 1;
}

extern "C" void COMA_STDCALL pi_activate(HostOperand, HostOperand) noexcept {
  Spill();
  if (g_window) return;
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = ControlProc;
  window_class.hInstance = g_instance;
  window_class.lpszClassName = kClass;
  ::RegisterClassA(&window_class);
  g_window = ::CreateWindowA(kClass, "Coma Model", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0,
                             260, 220, nullptr, nullptr, g_instance, nullptr);
  ::CreateWindowA("Button", "Create Model", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 72, 152, 113, 29,
                  g_window, reinterpret_cast<HMENU>(kCreateId), g_instance, nullptr);
}

extern "C" void COMA_STDCALL pi_finalize(HostOperand) noexcept {
  Spill();
  if (g_window) ::DestroyWindow(g_window);
  g_window = nullptr;
}
