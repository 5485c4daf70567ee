// The plug-in called with the stack misaligned, as a host may call it: 32-bit
// Windows promises only 4-byte alignment, so the entry points and the window
// procedure must not rely on more. The exports, a repaint and a click on
// "Create Model" run with the stack pointer 0, 4, 8 and 12 bytes past a
// multiple of 16 at the call.
//
// The DLL under test is the plug-in, or the one COMA_STACK_TEST_DLL names
// (a Unix path): the control plug-in built without stack realignment, which
// must fail here when misaligned.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "misaligned_call.h"
#include "plugin_session.h"

namespace wine_tests {
namespace {

std::string DllUnderTest() {
  const char* path = std::getenv("COMA_STACK_TEST_DLL");
  if (!path || !*path) return PluginPath();
  std::string windows_path = std::string("Z:") + path;
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  return windows_path;
}

// A fault in the DLL ends the process at once with its code and address,
// instead of a debugger's backtrace.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* fault) {
  std::fprintf(stderr, "fault 0x%08lx at %p\n", fault->ExceptionRecord->ExceptionCode,
               fault->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  ::ExitProcess(3);
}

// One 4-byte argument: a pointer, a handle or an integer.
template <typename T>
std::uint32_t Word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
  } else {
    return static_cast<std::uint32_t>(value);
  }
}

template <typename... Args>
std::uint32_t Call(std::uint32_t offset, const void* function, Args... args) {
  const std::array<std::uint32_t, sizeof...(Args)> values{Word(args)...};
  return CallWithStackOffset(function, values.data(), sizeof...(Args), offset);
}

// The window procedure behind a window, callable directly (not a thunk for
// the other character set).
const void* WindowProcedure(HWND window) {
  return reinterpret_cast<const void*>(::IsWindowUnicode(window)
                                           ? ::GetWindowLongPtrW(window, GWLP_WNDPROC)
                                           : ::GetWindowLongPtrA(window, GWLP_WNDPROC));
}

BOOL CALLBACK FindCreateButton(HWND child, LPARAM found) noexcept {
  if (host::WindowText(child) != "Create Model") return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

TEST(StackOffset, TheCallHasTheStackPointerAskedFor) {
  for (const std::uint32_t offset : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(offset);
    // At entry the return address is on top: the call's stack pointer - 4.
    EXPECT_EQ((Call(offset, reinterpret_cast<const void*>(&StackAtEntry), 0) + 4) % 16, offset);
  }
}

class MisalignedStack : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void SetUp() override {
    ::SetUnhandledExceptionFilter(ReportFault);
    host::ResetHost();
    std::string error;
    ASSERT_TRUE(windows_.Create(&error)) << error;
    capture_ = std::make_unique<host::MessageBoxCapture>();
    ASSERT_TRUE(plugin_.Load(DllUnderTest(), &error)) << error;
  }
  void TearDown() override {
    plugin_.Unload();
    capture_.reset();
    windows_.Destroy();
    host::PumpUntilIdle();
  }

  host::HostWindows windows_;
  std::unique_ptr<host::MessageBoxCapture> capture_;
  host::PluginLibrary plugin_;
};

TEST_P(MisalignedStack, ExportsRepaintAndClickRun) {
  const std::uint32_t offset = GetParam();
  host::Image image;
  image.width = 37;
  image.height = 23;
  image.samples.assign(37 * 23, 5.0f);
  host::AddImage(std::move(image));
  host::SelectPoint(15, 11);

  std::array<char, 64> name{};
  std::array<char, 64> description{};
  EXPECT_EQ(Call(offset, reinterpret_cast<const void*>(plugin_.Initialize()), &host::HostService,
                 name.data(), description.data(), windows_.ImageWindow()),
            1u);
  Call(offset, reinterpret_cast<const void*>(plugin_.Activate()), 0, 0);
  host::PumpUntilIdle();
  const HWND dialog = host::FindComaDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog after pi_activate";

  ::InvalidateRect(dialog, nullptr, TRUE);
  Call(offset, WindowProcedure(dialog), dialog, WM_PAINT, 0, 0);
  RECT still_invalid;
  EXPECT_FALSE(::GetUpdateRect(dialog, &still_invalid, FALSE)) << "the repaint did not paint";

  HWND create = nullptr;
  ::EnumChildWindows(dialog, FindCreateButton, reinterpret_cast<LPARAM>(&create));
  ASSERT_NE(create, nullptr) << "no \"Create Model\" button";
  host::ClearCalls();
  Call(offset, WindowProcedure(dialog), dialog, WM_COMMAND,
       MAKEWPARAM(::GetDlgCtrlID(create), BN_CLICKED), create);
  host::PumpUntilIdle();
  EXPECT_FALSE(host::CallCodes().empty()) << "the click never reached the host";
  if (!std::getenv("COMA_STACK_TEST_DLL")) {
    EXPECT_EQ(host::CreatedImages().size(), 1u) << "no model from " << Codes(host::CallCodes());
    EXPECT_TRUE(capture_->Boxes().empty());
  }

  Call(offset, reinterpret_cast<const void*>(plugin_.Finalize()), 0);
  host::PumpUntilIdle();
  EXPECT_EQ(host::FindComaDialog(), nullptr) << "the dialog outlived pi_finalize";
}

std::string OffsetName(const ::testing::TestParamInfo<std::uint32_t>& offset) {
  return "By" + std::to_string(offset.param);
}

INSTANTIATE_TEST_SUITE_P(Offsets, MisalignedStack, ::testing::Values(0u, 4u, 8u, 12u), OffsetName);

}  // namespace
}  // namespace wine_tests
