/*
 * Runs the built tool as a child process with its stdout and stderr captured in temporary files,
 * and provides a scratch folder whose contents can be snapshotted. It decodes FITS and raw outputs
 * straight from their bytes, and writes FITS inputs through cfitsio. RunTool only adds a chdir in
 * the child and hands over to RunToolWith. RunEngine fills the engine's shared globals for one
 * render, reads back the profile and ring counts, then clears the two buffer pointers.
 */
#include "tests/cli/tool_support.h"

#include <fcntl.h>
#include <fitsio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/coma_engine.h"

namespace fs = std::filesystem;

namespace {

// The file is read by name, not through `fd`, and only then closed and unlinked.
std::string ReadAndRemove(int fd, const char* name) {
  std::string text = ReadBytes(name);
  ::close(fd);
  ::unlink(name);
  return text;
}

// Turns a nonzero cfitsio status into an exception carrying cfitsio's text for that status.
void CheckFits(int status, const std::string& what) {
  if (status != 0) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    throw std::runtime_error(what + ": " + text);
  }
}

}  // namespace

RunResult RunTool(const std::vector<std::string>& args, const std::string& cwd) {
  RunControl control;
  if (!cwd.empty()) {
    // The chdir happens in the child after fork, so the test's own directory never changes. Exit
    // code 126 tells a failed chdir apart from the 127 of a failed execv.
    control.in_child = [cwd] {
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    };
  }
  return RunToolWith(args, control);
}

RunResult RunToolWith(const std::vector<std::string>& args, const RunControl& control) {
  // mkstemp rewrites the XXXXXX in place, so the templates must be writable arrays.
  char out_name[] = "/tmp/comamodel-test-out-XXXXXX";
  char err_name[] = "/tmp/comamodel-test-err-XXXXXX";
  const int out_fd = ::mkstemp(out_name);
  const int err_fd = ::mkstemp(err_name);
  // argv[0] is the executable path; `storage` keeps the strings alive and gives the non-const
  // char* that execv takes.
  std::vector<std::string> storage = {COMAMODEL_EXE};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  RunResult result;
  // In the child, in_child runs before stdout and stderr are redirected, so anything it prints
  // still reaches the test's own streams.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (control.in_child) control.in_child();
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::execv(COMAMODEL_EXE, argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) {
    bool reaped = false;
    // Without kill_when or a timeout the loop is skipped and the blocking waitpid below waits for
    // the tool.
    const bool polled = control.kill_when || control.timeout_ms > 0;
    // `waited_ms` counts iterations of about 1 ms of sleep each, so a timeout fires no earlier
    // than asked, and possibly later.
    for (int waited_ms = 0; polled; ++waited_ms) {
      reaped = ::waitpid(pid, &status, WNOHANG) == pid;
      if (reaped) break;
      // kill_when is asked before the timeout is checked, so when both trigger on the same pass
      // the kill_signal is sent.
      if (control.kill_when && control.kill_when(pid)) {
        ::kill(pid, control.kill_signal);
        result.killed = true;
        break;
      }
      if (control.timeout_ms > 0 && waited_ms >= control.timeout_ms) {
        ::kill(pid, SIGKILL);
        result.killed = true;
        break;
      }
      ::usleep(1000);
    }
    // After a kill this blocking wait reaps the child. A signalled child fails WIFEXITED, so
    // exit_code keeps its -1.
    if (!reaped) reaped = ::waitpid(pid, &status, 0) == pid;
    if (reaped && WIFEXITED(status)) {
      result.exit_code = WEXITSTATUS(status);
    }
  }
  // The files are read only after the child has ended, so they hold everything it wrote.
  result.out = ReadAndRemove(out_fd, out_name);
  result.err = ReadAndRemove(err_fd, err_name);
  return result;
}

ScratchDir::ScratchDir() {
  std::string name = (fs::temp_directory_path() / "comamodel-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of `name` in place; writing through data() is allowed for
  // std::string.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = name;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

std::map<std::string, std::string> ScratchDir::Snapshot() const {
  std::map<std::string, std::string> entries;
  // Only the top level is listed; a subfolder's contents are not captured.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    // Symlinks are tested first because the other is_* checks follow the link: a link to a folder
    // would otherwise read as "<folder>".
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "<folder>";
    } else if (entry.is_fifo()) {
      entries[name] = "<fifo>";
    } else if (entry.is_character_file() || entry.is_block_file()) {
      entries[name] = "<device>";
    } else if (entry.is_socket()) {
      entries[name] = "<socket>";
    } else {
      entries[name] = ReadBytes(entry.path().string());
    }
  }
  return entries;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Walks the header in 80-byte cards until a card that is "END" followed only by spaces; running
// off the file without one throws.
FitsPrimary DecodeFits(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  FitsPrimary fits;
  std::size_t at = 0;
  for (;; at += 80) {
    if (at + 80 > bytes.size()) throw std::runtime_error(path + ": no END card");
    const std::string card = bytes.substr(at, 80);
    if (card.compare(0, 3, "END") == 0 && card.find_first_not_of(' ', 3) == std::string::npos) {
      break;
    }
    // Only value cards, with "= " in columns 9 and 10, are kept. COMMENT, HISTORY and blank cards
    // are skipped.
    if (card.size() < 10 || card.compare(8, 2, "= ") != 0) continue;
    std::string key = card.substr(0, 8);
    key.erase(key.find_last_not_of(' ') + 1);
    std::string value = card.substr(10);
    // A quoted value keeps the text between its first two quotes, minus trailing spaces. Any other
    // value is cut at '/' and trimmed, so "BITPIX  =  -32 / x" gives "-32".
    if (!value.empty() && value.find_first_not_of(' ') != std::string::npos &&
        value[value.find_first_not_of(' ')] == '\'') {
      const std::size_t open = value.find('\'');
      const std::size_t close = value.find('\'', open + 1);
      value = value.substr(open + 1, close - open - 1);
      value.erase(value.find_last_not_of(' ') + 1);
    } else {
      value = value.substr(0, value.find('/'));
      value.erase(0, value.find_first_not_of(' '));
      value.erase(value.find_last_not_of(' ') + 1);
    }
    fits.keys[key] = value;
  }
  // Data starts at the next 2880-byte block after the END card. With END as card 36 (at 2800),
  // 2880 rounds to 2880; with END as card 37 (at 2880), 2960 rounds up to 5760.
  const std::size_t data = (at + 80 + 2879) / 2880 * 2880;
  fits.bitpix = std::stoi(fits.keys.at("BITPIX"));
  if (fits.keys.at("NAXIS") != "2") throw std::runtime_error(path + ": not 2-D");
  fits.image.width = std::stoi(fits.keys.at("NAXIS1"));
  fits.image.height = std::stoi(fits.keys.at("NAXIS2"));
  const std::size_t count =
      static_cast<std::size_t>(fits.image.width) * static_cast<std::size_t>(fits.image.height);
  // Bytes per sample: 2 for BITPIX 16, otherwise 4. Other BITPIX values are rejected on the next
  // line, before any sample is read.
  const std::size_t width = fits.bitpix == 16 ? 2 : 4;
  if (fits.bitpix != 16 && fits.bitpix != -32) throw std::runtime_error(path + ": BITPIX");
  if (bytes.size() < data + count * width) throw std::runtime_error(path + ": data truncated");
  fits.image.samples.resize(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + data);
  for (std::size_t i = 0; i < count; ++i, p += width) {
    if (fits.bitpix == 16) {
      // A big-endian signed 16-bit value taken as stored, with no BSCALE or BZERO applied; bytes
      // FF FE give -2.
      const auto stored = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
      fits.image.samples[i] = static_cast<float>(stored);
    } else {
      // Four big-endian bytes are reassembled into the IEEE bit pattern, so NaN payloads survive.
      fits.image.samples[i] = FromBits(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                       std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]});
    }
  }
  return fits;
}

Image DecodeRaw(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  // Layout: the 8-byte magic, then width and height as 4 bytes each in host byte order, then
  // host-order floats. A 3 x 2 image must be exactly 16 + 24 = 40 bytes.
  if (bytes.size() < 16 || bytes.compare(0, 8, "COMAF32\n") != 0) {
    throw std::runtime_error(path + ": not a raw image");
  }
  Image image;
  std::memcpy(&image.width, bytes.data() + 8, 4);
  std::memcpy(&image.height, bytes.data() + 12, 4);
  const std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (bytes.size() != 16 + count * 4) throw std::runtime_error(path + ": wrong size");
  image.samples.resize(count);
  std::memcpy(image.samples.data(), bytes.data() + 16, count * 4);
  return image;
}

// Each HduSpec becomes one HDU in order, the first being the primary. cfitsio calls do nothing
// once `status` is nonzero, so one check after closing reports the first failure.
void WriteFits(const std::string& path, const std::vector<HduSpec>& hdus) {
  fitsfile* file = nullptr;
  int status = 0;
  fits_create_diskfile(&file, path.c_str(), &status);
  CheckFits(status, "create " + path);
  for (const HduSpec& hdu : hdus) {
    if (hdu.table) {
      char name[] = "VALUE";
      char form[] = "1E";
      char* names[] = {name};
      char* forms[] = {form};
      // A binary table with one float column VALUE, no rows and extension name DATA.
      fits_create_tbl(file, BINARY_TBL, 0, 1, names, forms, nullptr, "DATA", &status);
      continue;
    }
    // A copy, because fits_create_img takes a non-const long*.
    std::vector<long> axes = hdu.axes;
    fits_create_img(file, hdu.bitpix, static_cast<int>(axes.size()), axes.data(), &status);
    if (hdu.bscale) {
      double v = *hdu.bscale;
      fits_write_key(file, TDOUBLE, "BSCALE", &v, nullptr, &status);
    }
    if (hdu.bzero) {
      double v = *hdu.bzero;
      fits_write_key(file, TDOUBLE, "BZERO", &v, nullptr, &status);
    }
    if (hdu.blank) {
      long long v = *hdu.blank;
      fits_write_key(file, TLONGLONG, "BLANK", &v, nullptr, &status);
    }
    if (hdu.stored.empty()) continue;
    // The values given are the stored ones: no scaling on the way out.
    fits_set_bscale(file, 1.0, 0.0, &status);
    // Float images are written as TFLOAT; integer images as TDOUBLE, which cfitsio converts to the
    // HDU's type.
    if (hdu.bitpix == FLOAT_IMG) {
      std::vector<float> floats(hdu.stored.begin(), hdu.stored.end());
      fits_write_img(file, TFLOAT, 1, static_cast<LONGLONG>(floats.size()), floats.data(), &status);
    } else {
      std::vector<double> values = hdu.stored;
      fits_write_img(file, TDOUBLE, 1, static_cast<LONGLONG>(values.size()), values.data(),
                     &status);
    }
  }
  fits_close_file(file, &status);
  CheckFits(status, "write " + path);
}

void WriteFitsImage(const std::string& path, const Image& image) {
  HduSpec hdu;
  hdu.bitpix = FLOAT_IMG;
  // Width comes first, matching NAXIS1, then height as NAXIS2.
  hdu.axes = {image.width, image.height};
  hdu.stored.assign(image.samples.begin(), image.samples.end());
  WriteFits(path, {hdu});
}

EngineResult RunEngine(const Image& source, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                       std::int32_t peak) {
  EngineResult result;
  // The model starts as all zeros; RenderComaModel writes into it through ModelPixels.
  result.model.assign(source.samples.size(), 0.0f);
  ImageWidth = source.width;
  ImageHeight = source.height;
  SourceCopy = source.samples.data();
  ModelPixels = result.model.data();
  PeakValue = static_cast<float>(peak);
  EXPECT_TRUE(RenderComaModel(cx, cy, radius));
  // `profile` holds entries 0 to radius + 1, radius + 2 in all. `members` has entry 0 unused and
  // left 0. For radius below 1 both stay empty.
  if (radius >= 1) {
    result.profile.assign(RadialProfile.begin(), RadialProfile.begin() + radius + 2);
    result.members.assign(static_cast<std::size_t>(radius) + 1, 0);
    for (std::int32_t r = 1; r <= radius; ++r) {
      result.members[static_cast<std::size_t>(r)] = RingMemberCount(cx, cy, r);
    }
  }
  // Both pointers are cleared so that later engine use does not reach these buffers.
  SourceCopy = nullptr;
  ModelPixels = nullptr;
  return result;
}

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  // memcpy reads the float's bits without breaking aliasing rules.
  std::memcpy(&bits, &value, 4);
  return bits;
}

float FromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

::testing::AssertionResult SameSamples(const std::vector<float>& actual,
                                       const std::vector<float>& expected, bool nan_equal) {
  // Samples are compared by bit pattern, so 0.0 and -0.0 differ, and NaNs differ by payload unless
  // `nan_equal` is set.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "size " << actual.size() << ", expected " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (nan_equal && std::isnan(actual[i]) && std::isnan(expected[i])) continue;
    if (Bits(actual[i]) != Bits(expected[i])) {
      return ::testing::AssertionFailure()
             << "sample " << i << " is " << actual[i] << " (0x" << std::hex << Bits(actual[i])
             << "), expected " << expected[i] << " (0x" << Bits(expected[i]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string DataDir() {
  const std::string dir = COMA_DATA_DIR;
  // The folder comes from COMA_DATA_DIR at build time; an empty result lets tests skip when it is
  // absent.
  return fs::is_directory(dir) ? dir : "";
}
