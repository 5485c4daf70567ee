// Images in and out of the tool: FITS through cfitsio, and the reference host's
// raw files (recognised by their magic) through formats/raw_image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "fits/byte_sink.h"
#include "fits/fits_names.h"
#include "imaging/image.h"
#include "platform/unique.h"

void CloseDescriptor(int fd);

// A frame's samples where its FITS file holds them: the big-endian
// single-precision words of its data, in a read-only mapping of the file,
// read in place instead of copied and turned. The mapping goes with the
// object. Reading a part of the file that another program has cut off since
// it was mapped raises SIGBUS: whoever asks for a frame in place handles it.
class StoredSamples {
 public:
  StoredSamples(const void* mapping, std::size_t length, std::size_t data_offset)
      : mapping_(mapping), length_(length), data_offset_(data_offset) {}
  ~StoredSamples();
  StoredSamples(const StoredSamples&) = delete;
  StoredSamples& operator=(const StoredSamples&) = delete;
  // The first sample's word; the samples follow row by row.
  const float* words() const {
    return reinterpret_cast<const float*>(static_cast<const char*>(mapping_) + data_offset_);
  }
  // The whole mapping, which starts at the file's first byte.
  const void* mapping() const { return mapping_; }
  std::size_t length() const { return length_; }

 private:
  const void* mapping_;
  std::size_t length_;
  std::size_t data_offset_;
};

struct InputImage {
  // Without samples when `stored` holds them.
  FloatImage image;
  std::int32_t hdu = 0;  // the HDU read, 0 = primary (0 for a raw image)
  // The HDU's header as 80-character cards without END (for a tile-compressed
  // image, the header of the image it holds); empty for a raw image.
  std::string header;
  // The samples in the file, for a frame read in place; else empty.
  std::shared_ptr<const StoredSamples> stored;
};

// An input image file, opened once: its name is looked up when it is opened,
// and every check and read after that is of what was opened.
class InputFile {
 public:
  // Refuses (DataError) a file that is missing, unreadable, a folder, or not
  // a regular file: a FIFO, socket or device is never waited on.
  explicit InputFile(const std::string& path);
  const std::string& path() const { return path_; }
  // True when it starts with the raw image magic.
  bool raw() const { return raw_; }
  // Reads the raw image, or the first 2-D image HDU of the FITS file (HDU
  // `hdu`, 0 = primary, when given) as single-precision samples: any BITPIX,
  // BSCALE and BZERO applied, BLANK and NaN samples as NaN. A header that
  // declares more data than the file holds is refused before any sample
  // buffer is made. Throws DataError.
  // With `extname`, the HDU of that EXTNAME (or HDUNAME) instead.
  // With `in_place`, unscaled single-precision samples of a plain FITS file
  // are left where the file holds them (InputImage::stored) rather than read
  // into image.samples; any other image is read as without it.
  InputImage Read(std::optional<std::int32_t> hdu, const std::string& extname = "",
                  bool in_place = false) const;

 private:
  std::string path_;
  platform::Unique<int, CloseDescriptor, -1> fd_;
  std::uint64_t size_ = 0;
  bool raw_ = false;
  bool gzip_ = false;
  bool other_compression_ = false;
};
// An input written "file.fits[N]" (HDU N, 0 = primary) or
// "file.fits[EXTNAME]" names one HDU, as DS9 writes a frame's file: that
// form only, none of cfitsio's wider filename syntax. A name that is itself
// an existing file is taken whole.
struct InputName {
  std::string path;
  std::optional<std::int32_t> hdu;
  std::string extname;  // empty unless named
};
InputName SplitInputName(const std::string& text);

// The same for a FITS file held in memory; `name` names it in errors.
InputImage ReadFitsMemory(const void* bytes, std::size_t size, const std::string& name,
                          std::optional<std::int32_t> hdu);

struct FitsKeyword {
  std::string name;
  std::variant<long long, double, std::string> value;
  std::string comment;
};

// What an image output's header holds besides its structure.
struct FitsHeader {
  std::string inherited;  // cards of the input's header (see InheritedCards)
  std::vector<FitsKeyword> keywords;
  std::vector<std::string> history;  // one HISTORY record each
  bool dated = true;                 // a DATE card with the time of writing
};

// A header carrying `input_header`'s cards but the structural ones, those
// that `keywords` set anew and those named in `dropped`.
FitsHeader HeaderFromInput(const std::string& input_header, std::vector<FitsKeyword> keywords,
                           std::vector<std::string> history, std::vector<std::string> dropped = {});

inline FitsKeyword Number(const char* name, long long value, const char* comment) {
  return FitsKeyword{name, value, comment};
}
inline FitsKeyword Real(const char* name, double value, const char* comment) {
  return FitsKeyword{name, value, comment};
}
inline FitsKeyword Text(const char* name, std::string value, const char* comment) {
  return FitsKeyword{name, std::move(value), comment};
}

// An image made band by band as it is written: returns rows [first, first +
// rows) of it, rows x width samples, made in `room` (which holds that many)
// or found where they already are. Called from several threads at once, for
// different bands, and possibly more than once for a band.
using ImageRows = std::function<const float*(std::int32_t first, std::int32_t rows, float* room)>;

// The rows of a whole image already in memory (row-major, `width` wide).
inline ImageRows WholeImageRows(const float* samples, std::int32_t width) {
  return [samples, width](std::int32_t first, std::int32_t, float*) {
    return samples + static_cast<std::size_t>(first) * static_cast<std::size_t>(width);
  };
}

// Writes the image (row-major, `width` x `height`) as FITS: the structural cards, the inherited
// cards, the keywords, HISTORY, DATE, DATASUM and CHECKSUM. Throws DataError.
void WriteFitsImage(ByteSink& sink, FitsEncoding encoding, std::int32_t width, std::int32_t height,
                    const float* samples, const FitsHeader& header);
// The same for an image made as it is written: plain and gzip FITS hold only
// a few bands at a time; a tile-compressed file is made whole first. Into a
// gzip stream or a stream output the image is made twice, for its data sum
// and as it is written, unless the data sum is given (see DataSums).
void WriteFitsImage(ByteSink& sink, FitsEncoding encoding, std::int32_t width, std::int32_t height,
                    const ImageRows& rows, const FitsHeader& header,
                    std::optional<std::uint32_t> data_sum);
// The same straight into a pending output, encoded as its name asks.
void WriteFits(files::Output& out, std::int32_t width, std::int32_t height, const float* samples,
               const FitsHeader& header);
void WriteFits(files::Output& out, std::int32_t width, std::int32_t height, const ImageRows& rows,
               const FitsHeader& header, std::optional<std::uint32_t> data_sum = std::nullopt);

// Several images of one size made together, band by band: fills bands[i]
// (rows x width samples) with rows [first, first + rows) of image i. Called
// from several threads at once, for different bands, and more than once for
// a band.
using ImageSetRows =
    std::function<void(std::int32_t first, std::int32_t rows, std::span<float* const> bands)>;

// The data sums (as DATASUM holds them) of the images, made band by band on
// every core.
std::vector<std::uint32_t> DataSums(std::int32_t width, std::int32_t height, std::size_t images,
                                    const ImageSetRows& make);

// An image output of a set and the header it carries.
struct ImageOutput {
  files::Output* out;
  FitsHeader header;
};

// Writes image i of `make` into outputs[i], encoded as its name asks, each
// band of every image made together, so that what the images share (the
// frame's rows, the model's) is read and made once. Plain files are written
// in one pass, their headers written again once the data sums are known;
// with a gzip or a stream output among them the sums take a pass of their
// own first. A tile-compressed image is made whole first.
void WriteFitsSet(std::span<const ImageOutput> outputs, std::int32_t width, std::int32_t height,
                  const ImageSetRows& make);
