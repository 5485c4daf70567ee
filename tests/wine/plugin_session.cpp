/*
 * Runs one plug-in session for the wine tests. SetUp resets the host, creates the host windows,
 * installs a message-box capture, loads the plug-in and patches its msvcrt malloc, calloc, realloc
 * and free imports so that HeapTracker sees its blocks. The tracked functions write to one
 * file-level state, g_heap, which each new HeapTracker resets. Initialize, Activate and Finalize
 * call the plug-in's exports in that order; Activate also finds the dialog's controls, which
 * ReadFields, WriteFields and the Click methods need. TearDown finalizes when needed and unloads
 * the plug-in before destroying the windows.
 */
#include "tests/wine/plugin_session.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>

namespace wine_tests {
namespace {

// Live blocks of the plug-in's allocations while a HeapTracker exists.
struct HeapState {
  HeapTracker* tracker = nullptr;
  std::map<void*, std::size_t> live;
  // live maps each unfreed block to its requested size; sizes keeps every size noted, including
  // those of blocks since freed.
  std::vector<std::size_t> sizes;
};
HeapState g_heap;

void Note(void* block, std::size_t size) {
  // A null result from a failed allocation is not recorded.
  if (!block) return;
  g_heap.live[block] = size;
  g_heap.sizes.push_back(size);
}

void* __cdecl TrackedMalloc(std::size_t size) noexcept {
  void* block = std::malloc(size);
  Note(block, size);
  return block;
}
void* __cdecl TrackedCalloc(std::size_t count, std::size_t size) noexcept {
  void* block = std::calloc(count, size);
  Note(block, count * size);
  return block;
}
void* __cdecl TrackedRealloc(void* old, std::size_t size) noexcept {
  void* block = std::realloc(old, size);
  // A failed realloc leaves the old block in place, so it stays live; a successful one, or one of
  // size 0, counts as releasing it before the new block is noted.
  if (block || size == 0) g_heap.live.erase(old);
  Note(block, size);
  return block;
}
void __cdecl TrackedFree(void* block) noexcept {
  g_heap.live.erase(block);
  std::free(block);
}

}  // namespace

std::string PluginPath() {
  // Wine maps the Unix root to drive Z:, so "/build/coma.dll" becomes "Z:\build\coma.dll".
  std::string path = "Z:" COMA_PLUGIN_PATH;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

HeapTracker::HeapTracker(HMODULE plugin) {
  // Starts both records empty, so the counts cover only this tracker's lifetime.
  g_heap = HeapState{this, {}, {}};
  const auto patch = [plugin](const char* name, void* replacement) {
    return std::make_unique<host::ImportPatch>(plugin, "msvcrt.dll", name, replacement);
  };
  malloc_ = patch("malloc", reinterpret_cast<void*>(&TrackedMalloc));
  calloc_ = patch("calloc", reinterpret_cast<void*>(&TrackedCalloc));
  realloc_ = patch("realloc", reinterpret_cast<void*>(&TrackedRealloc));
  free_ = patch("free", reinterpret_cast<void*>(&TrackedFree));
}

HeapTracker::~HeapTracker() { g_heap.tracker = nullptr; }

// Only the malloc and free patches are checked.
bool HeapTracker::Patched() const { return malloc_->Patched() && free_->Patched(); }

std::vector<std::size_t> HeapTracker::LiveSizes() const {
  std::vector<std::size_t> sizes;
  for (const auto& [block, size] : g_heap.live) sizes.push_back(size);
  return sizes;
}

const std::vector<std::size_t>& HeapTracker::AllocatedSizes() const { return g_heap.sizes; }

void HeapTracker::Clear() {
  g_heap.live.clear();
  g_heap.sizes.clear();
}

void PluginSession::SetUp() {
  host::ResetHost();
  RecreateWindows(true);
  capture_ = std::make_unique<host::MessageBoxCapture>();
  ASSERT_TRUE(capture_->Installed());
  std::string error;
  ASSERT_TRUE(plugin_.Load(PluginPath(), &error)) << error;
  box_log_ = std::make_unique<host::MessageBoxLog>(plugin_.Module());
  // Created after the load, since it patches the loaded module's import table.
  heap_ = std::make_unique<HeapTracker>(plugin_.Module());
}

void PluginSession::TearDown() {
  if (plugin_.Loaded()) {
    // Finalizes only a plug-in that was initialized and not yet finalized.
    if (initialized_ && !finalized_) Finalize();
    host::PumpUntilIdle();
    Unload();
  }
  capture_.reset();
  windows_.Destroy();
  host::PumpUntilIdle();
}

void PluginSession::RecreateWindows(bool owned) {
  std::string error;
  windows_.Destroy();
  ASSERT_TRUE(windows_.Create(&error, owned)) << error;
  host::PumpUntilIdle();
}

void PluginSession::Initialize(HWND window) {
  std::array<char, 64> name{};
  std::array<char, 64> description{};
  const std::int32_t result =
      plugin_.Initialize()(host::HostService, name.data(), description.data(),
                           reinterpret_cast<HostOperand>(window ? window : windows_.ImageWindow()));
  // The plug-in reports success with 1.
  ASSERT_EQ(result, 1);
  initialized_ = true;
}

void PluginSession::Activate() {
  plugin_.Activate()(0, 0);
  // Pumping lets the window made in pi_activate be created and shown before it is looked up.
  host::PumpUntilIdle();
  const HWND dialog = host::FindComaDialog();
  ASSERT_NE(dialog, nullptr) << "no \"Coma Model\" window after pi_activate";
  std::string error;
  ASSERT_TRUE(host::FindComaDialogWindows(dialog, &dialog_, &error)) << error;
}

void PluginSession::Finalize() {
  plugin_.Finalize()(0);
  finalized_ = true;
}

void PluginSession::Unload() {
  // The patches restore the plug-in's import table, so they go first.
  heap_.reset();
  box_log_.reset();
  plugin_.Unload();
}

std::int32_t PluginSession::OpenImage(std::int32_t width, std::int32_t height, std::int32_t x,
                                      std::int32_t y) {
  host::Image image;
  image.width = width;
  image.height = height;
  // Widening before multiplying keeps a large width times height from overflowing int.
  image.samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::int32_t j = 0; j < height; ++j) {
    for (std::int32_t i = 0; i < width; ++i) {
      // A bright centre with a slope and a little texture, so that rings
      // have distinct medians.
      const auto index = static_cast<std::size_t>(i + j * width);
      // The first term peaks at (x, y): 1000 there, 500 one pixel away, 200 at distance 2 along a
      // diagonal; the texture adds 0 to 2.5 and the slope 0.125 per column.
      image.samples[index] =
          1000.0f / static_cast<float>(1 + (i - x) * (i - x) + (j - y) * (j - y)) +
          0.25f * static_cast<float>((i * 7 + j * 13) % 11) + 0.125f * static_cast<float>(i);
    }
  }
  const std::int32_t handle = host::AddImage(std::move(image));
  host::SelectPoint(x, y);
  return handle;
}

PluginSession::Fields PluginSession::ReadFields() const {
  return {host::WindowText(dialog_.edit_peak), host::WindowText(dialog_.edit_x),
          host::WindowText(dialog_.edit_y), host::WindowText(dialog_.edit_max_rad)};
}

void PluginSession::WriteFields(const Fields& fields) {
  host::SetFieldText(dialog_.edit_peak, fields.peak);
  host::SetFieldText(dialog_.edit_x, fields.x);
  host::SetFieldText(dialog_.edit_y, fields.y);
  host::SetFieldText(dialog_.edit_max_rad, fields.radius);
}

void PluginSession::ClickCreate() {
  host::ClickButton(dialog_.create);
  host::PumpUntilIdle();
}

void PluginSession::ClickGetPoint() {
  host::ClickButton(dialog_.get_point);
  host::PumpUntilIdle();
}

std::ostream& operator<<(std::ostream& out, const PluginSession::Fields& fields) {
  return out << "{peak \"" << fields.peak << "\", x \"" << fields.x << "\", y \"" << fields.y
             << "\", radius \"" << fields.radius << "\"}";
}

// Joins the codes with single spaces: {16, 1, 8} gives "16 1 8"; an empty list gives "".
std::string Codes(const std::vector<std::int32_t>& codes) {
  std::string text;
  for (const std::int32_t code : codes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(code);
  }
  return text;
}

}  // namespace wine_tests
