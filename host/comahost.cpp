// comahost: the reference host for scripted sessions. It opens a raw image,
// selects a point, loads the plug-in, activates it, fills the dialog's fields,
// presses "Create Model" and saves the image the plug-in handed back.
//
//   comahost --plugin ComaModel.dll --open IMG.f32 --select X,Y [--peak V]
//            [--radius R] [--create] [--save MODEL.f32] [--screenshot-pause[=S]]
//
// Exits non-zero with a message on any failure, a message box included.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "formats/raw_image.h"
#include "host/coma_dialog_windows.h"
#include "host/host_state.h"
#include "host/host_windows.h"
#include "host/message_boxes.h"
#include "host/plugin_library.h"

namespace {

// Parsed command line. An empty string or empty optional means the option was absent, and pause_ms
// 0 means no pause.
struct Options {
  std::string plugin;
  std::string open;
  std::optional<std::pair<std::int32_t, std::int32_t>> select;
  std::optional<std::string> peak;
  std::optional<std::string> radius;
  bool create = false;
  std::string save;
  DWORD pause_ms = 0;
};

// Prints the message and returns exit status 1, so callers can write return Fail(...).
int Fail(const std::string& message) {
  std::fprintf(stderr, "comahost: error: %s\n", message.c_str());
  return 1;
}

void Usage() {
  std::fprintf(stderr,
               "usage: comahost --plugin DLL --open IMAGE.f32 --select X,Y [--peak V] "
               "[--radius R] [--create] [--save MODEL.f32] [--screenshot-pause[=SECONDS]]\n");
}

// Parses the whole string in base 10. Every character must be consumed and the value must fit
// int32, so "12x", "" and "3000000000" are refused.
bool ParseInt(const std::string& text, std::int32_t* value) {
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(parsed);
  return true;
}

bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value and advances i past it, so "--peak --create" reads
    // "--create" as the peak.
    const auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--plugin") {
      if (!value(&options->plugin)) return false;
    } else if (arg == "--open") {
      if (!value(&options->open)) return false;
    } else if (arg == "--select") {
      if (!value(&text)) return false;
      // Splits at the first comma; "5,6,7" fails because "6,7" is not a whole integer.
      const auto comma = text.find(',');
      std::int32_t x = 0;
      std::int32_t y = 0;
      if (comma == std::string::npos || !ParseInt(text.substr(0, comma), &x) ||
          !ParseInt(text.substr(comma + 1), &y)) {
        *error = "--select wants X,Y, not " + text;
        return false;
      }
      options->select = std::pair{x, y};
    } else if (arg == "--peak") {
      if (!value(&text)) return false;
      // Peak and radius stay text and are typed into the dialog unchanged.
      options->peak = text;
    } else if (arg == "--radius") {
      if (!value(&text)) return false;
      options->radius = text;
    } else if (arg == "--create") {
      options->create = true;
    } else if (arg == "--save") {
      if (!value(&options->save)) return false;
    } else if (arg == "--screenshot-pause" || arg.rfind("--screenshot-pause=", 0) == 0) {
      std::int32_t seconds = 3;
      // The bare flag (18 characters) keeps the 3-second default, and the "=" form's digits start
      // at index 19. "--screenshot-pause=5" gives 5000 ms, and "--screenshot-pause=" alone is
      // refused.
      if (arg.size() > 18 && (!ParseInt(arg.substr(19), &seconds) || seconds < 0)) {
        *error = "bad " + arg;
        return false;
      }
      options->pause_ms = static_cast<DWORD>(seconds) * 1000;
    } else {
      *error = "unknown argument " + arg;
      return false;
    }
  }
  if (options->plugin.empty() || options->open.empty()) {
    *error = "--plugin and --open are required";
    return false;
  }
  // Checked after the loop, so the order of options on the command line does not matter.
  if (!options->save.empty() && !options->create) {
    *error = "--save needs --create";
    return false;
  }
  return true;
}

std::string DescribeBoxes(const host::MessageBoxCapture& capture) {
  std::string text;
  for (const auto& box : capture.Boxes()) {
    // One indented line per captured box, caption in brackets.
    text += "\n  [" + box.caption + "] " + box.text;
  }
  return text;
}

int Run(const Options& options) {
  FloatImage raw;
  std::string error;
  if (!ReadRawImage(options.open, &raw, &error)) return Fail(error);
  // Host state is reset before this session's image is added and its point selected.
  host::ResetHost();
  const std::int32_t handle = host::AddImage(
      {raw.width, raw.height, std::vector<float>(raw.samples.begin(), raw.samples.end())});
  if (options.select) host::SelectPoint(options.select->first, options.select->second);
  std::printf("comahost: opened %s (%d x %d), image %d\n", options.open.c_str(), raw.width,
              raw.height, handle);

  host::HostWindows windows;
  if (!windows.Create(&error)) return Fail(error);
  windows.ShowImage(host::FindImage(handle));
  // Handles pending window messages before the message-box hook is installed.
  host::PumpUntilIdle();
  host::MessageBoxCapture capture;
  // Installed before the plug-in loads, so boxes shown from initialisation on are recorded.
  if (!capture.Installed()) return Fail("cannot hook the message boxes");

  host::PluginLibrary plugin;
  if (!plugin.Load(options.plugin, &error)) return Fail(error);
  char name[256] = {};
  char description[256] = {};
  // pi_initialize gets the host's service callback, name and description buffers, and the image
  // window as an operand. Its result is printed, not checked.
  const std::int32_t ready = plugin.Initialize()(
      host::HostService, name, description, reinterpret_cast<HostOperand>(windows.ImageWindow()));
  std::printf("comahost: loaded \"%s\" (%s), pi_initialize gave %d\n", name, description, ready);

  plugin.Activate()(0, 0);
  host::PumpUntilIdle();
  // Looked for only after the messages from activation have been handled.
  const HWND dialog = host::FindComaDialog();
  if (!dialog) return Fail("pi_activate showed no \"Coma Model\" dialog");
  host::ComaDialogWindows fields;
  if (!host::FindComaDialogWindows(dialog, &fields, &error)) return Fail(error);
  if (options.peak) host::SetFieldText(fields.edit_peak, *options.peak);
  if (options.radius) host::SetFieldText(fields.edit_max_rad, *options.radius);
  std::printf("comahost: dialog fields X=%s Y=%s peak=%s radius=%s\n",
              host::WindowText(fields.edit_x).c_str(), host::WindowText(fields.edit_y).c_str(),
              host::WindowText(fields.edit_peak).c_str(),
              host::WindowText(fields.edit_max_rad).c_str());
  host::PumpUntilIdle();

  if (options.pause_ms > 0) {
    std::printf("comahost: dialog on screen for %lu ms\n",
                static_cast<unsigned long>(options.pause_ms));
    std::fflush(stdout);
    const ULONGLONG until = ::GetTickCount64() + options.pause_ms;
    // Keeps handling messages until the deadline, so the dialog stays responsive while it is on
    // screen.
    host::PumpUntil([&] { return ::GetTickCount64() >= until; }, options.pause_ms + 1000);
  }

  int status = 0;
  if (options.create) {
    // Cleared just before the click, so CallCodes lists only what "Create Model" issued.
    host::ClearCalls();
    host::ClickButton(fields.create);
    host::PumpUntilIdle();
    std::string codes;
    for (const std::int32_t code : host::CallCodes()) codes += " " + std::to_string(code);
    std::printf("comahost: \"Create Model\" issued host operations%s\n", codes.c_str());
    // A message box counts as failure even when an image also came back.
    if (!capture.Boxes().empty()) {
      status = Fail("the plug-in showed a message box:" + DescribeBoxes(capture));
    } else if (host::ShownImages().empty()) {
      status = Fail("the plug-in handed back no image");
    } else {
      // The most recently shown image is taken as the model.
      const host::Image* model = host::FindImage(host::ShownImages().back());
      windows.ShowImage(model);
      host::PumpUntilIdle();
      if (!options.save.empty()) {
        const FloatImage out{model->width, model->height,
                             FrameSamples(model->samples.begin(), model->samples.end())};
        if (!WriteRawImage(options.save, out, &error)) {
          status = Fail(error);
        } else {
          std::printf("comahost: saved the model to %s\n", options.save.c_str());
        }
      }
    }
  }

  // Finalize, unload and window teardown run whenever setup succeeded, failures after the click
  // included; earlier failures return without them.
  plugin.Finalize()(0);
  host::PumpUntilIdle();
  plugin.Unload();
  windows.Destroy();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, &options, &error)) {
    Usage();
    return Fail(error);
  }
  const int status = Run(options);
  // Flushes the progress lines before the process exits.
  std::fflush(stdout);
  return status;
}
