/*
 * Reads and writes the raw image format: a 16-byte header of magic, width and height, then float
 * samples copied between file and memory byte for byte. The path reader checks the file, takes its
 * size and hands an open FILE to the stream reader. The stream reader validates the header against
 * that size before reading any samples. The path writer runs the stream writer inside a
 * files::OutputSet and commits it.
 */
#include "formats/raw_image.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>

namespace {

constexpr std::array<char, 8> kMagic = {'C', 'O', 'M', 'A', 'F', '3', '2', '\n'};

// Every platform we build for is little-endian, so the in-memory bytes of an
// int32 or a float are the file's bytes.
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

}  // namespace

bool ReadRawImage(const std::string& path, FloatImage* image, std::string* error) {
  try {
    // A refusal from RequireRegularInput comes back as false with its message.
    files::RequireRegularInput(path);
  } catch (const files::FileError& e) {
    *error = e.what();
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A file_size error skips fopen, so both failures report "cannot open".
  std::FILE* file = ec ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  // The file is closed here whatever the stream reader returned.
  const bool read = ReadRawImage(file, size, path, image, error);
  std::fclose(file);
  return read;
}

bool ReadRawImage(std::FILE* file, std::uint64_t size, const std::string& name, FloatImage* image,
                  std::string* error) {
  std::array<char, 8> magic{};
  std::int32_t width = 0;
  std::int32_t height = 0;
  // A short read or a wrong magic gets one message, checked before the sizes are looked at.
  if (std::fread(magic.data(), 1, magic.size(), file) != magic.size() ||
      std::fread(&width, sizeof width, 1, file) != 1 ||
      std::fread(&height, sizeof height, 1, file) != 1 || magic != kMagic) {
    *error = name + " is not a raw image file";
    return false;
  }
  if (width <= 0 || height <= 0) {
    *error = name + " has an invalid size";
    return false;
  }
  const std::uint64_t count = std::uint64_t(std::uint32_t(width)) * std::uint32_t(height);
  // The size must match exactly: 16 header bytes plus 4 per sample, so a 3 × 2 image is 40 bytes,
  // and extra trailing bytes fail too.
  if (size != 16 + count * 4) {
    *error = name + " does not hold width x height samples";
    return false;
  }
  FrameSamples samples(static_cast<std::size_t>(count));
  if (std::fread(samples.data(), sizeof(float), samples.size(), file) != samples.size()) {
    *error = "cannot read the samples of " + name;
    return false;
  }
  // *image is only changed once every check and the whole read have passed.
  image->width = width;
  image->height = height;
  image->samples = std::move(samples);
  return true;
}

void WriteRawImage(files::Output& output, const FloatImage& image) {
  const std::uint64_t count =
      std::uint64_t(std::uint32_t(image.width)) * std::uint32_t(image.height);
  // Checks happen before any byte is written, so a mismatched image leaves the output untouched.
  if (image.width <= 0 || image.height <= 0 || image.samples.size() != count) {
    throw files::FileError("cannot write " + output.path() +
                           ": the image size does not match its samples");
  }
  std::array<unsigned char, 16> header{};
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  // Width and height go out in memory byte order, which the static_assert comment ties to the
  // file's little-endian order.
  std::memcpy(header.data() + 8, &image.width, sizeof image.width);
  std::memcpy(header.data() + 12, &image.height, sizeof image.height);
  output.Write(header.data(), header.size());
  output.Write(image.samples.data(), image.samples.size() * sizeof(float));
}

bool WriteRawImage(const std::string& path, const FloatImage& image, std::string* error) {
  try {
    files::OutputSet outputs;
    WriteRawImage(outputs.Add(path, files::Replace::kYes), image);
    // Only after the stream writer returns is the output committed; an exception thrown from it
    // skips Commit.
    outputs.Commit();
    return true;
  } catch (const files::FileError& e) {
    *error = e.what();
  } catch (const std::bad_alloc&) {
    *error = "cannot write " + path + ": out of memory";
  }
  return false;
}
