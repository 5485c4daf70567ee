#include "fits/fits_image.h"

#include <fcntl.h>
#include <fitsio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "fits/fits_header.h"
#include "fits/word_order.h"
#include "formats/raw_image.h"
#include "imaging/data_error.h"
#include "imaging/sample_buffer.h"

namespace {

struct FitsCloser {
  void operator()(fitsfile* file) const {
    int status = 0;
    fits_close_file(file, &status);
  }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

std::string FitsStatusText(int status) {
  std::array<char, FLEN_STATUS> text{};
  fits_get_errstatus(status, text.data());
  fits_clear_errmsg();
  return text.data();
}

// Samples are read in slices so that the double-precision staging buffer
// stays small for large images.
constexpr LONGLONG kSliceSamples = 1 << 20;

struct ImageShape {
  bool is_2d = false;
  LONGLONG width = 0;
  LONGLONG height = 0;
  int bitpix = 0;
};

// A 2-D image HDU; further axes of length 1 (NAXIS3 = 1 and so on) are
// accepted, since such a cube holds exactly one plane.
ImageShape CurrentHduShape(fitsfile* file) {
  ImageShape shape;
  int status = 0;
  int type = 0;
  if (fits_get_hdu_type(file, &type, &status) || type != IMAGE_HDU) return shape;
  int naxis = 0;
  if (fits_get_img_dim(file, &naxis, &status) || naxis < 2 || naxis > 9) return shape;
  std::array<LONGLONG, 9> axes{};
  if (fits_get_img_sizell(file, naxis, axes.data(), &status)) return shape;
  if (fits_get_img_type(file, &shape.bitpix, &status)) return shape;
  for (int i = 2; i < naxis; ++i) {
    if (axes[static_cast<std::size_t>(i)] != 1) return shape;
  }
  shape.width = axes[0];
  shape.height = axes[1];
  shape.is_2d = shape.width > 0 && shape.height > 0;
  return shape;
}

// The data unit's bytes as its header declares them, without the padding
// to a whole block: the image for a plain HDU, the table and its heap for a
// tile-compressed image (whose tiles cfitsio checks as it reads them).
LONGLONG DeclaredDataBytes(fitsfile* file, const ImageShape& shape, bool compressed) {
  if (!compressed) return shape.width * shape.height * (std::abs(shape.bitpix) / 8);
  int status = 0;
  LONGLONG row_bytes = 0, rows = 0, heap = 0;
  fits_read_key(file, TLONGLONG, "NAXIS1", &row_bytes, nullptr, &status);
  fits_read_key(file, TLONGLONG, "NAXIS2", &rows, nullptr, &status);
  fits_read_key(file, TLONGLONG, "PCOUNT", &heap, nullptr, &status);
  if (status || row_bytes < 0 || rows < 0 || heap < 0) return -1;
  constexpr LONGLONG kMax = std::numeric_limits<LONGLONG>::max();
  if (row_bytes != 0 && rows > (kMax - heap) / row_bytes) return -1;
  return row_bytes * rows + heap;
}

// How many times its compressed bytes a tile-compressed image can hold at
// most, by algorithm: deflate expands at most 1032 times; Rice spends at
// least 3 bits on each block of BLOCKSIZE pixels (32 unless the header names
// another); PLIO at least 2 bytes on a run of up to 4095 pixels; an image
// stored uncompressed its own size. 0 when there is no such bound
// (HCOMPRESS, or an algorithm cfitsio would refuse anyway).
double MaxExpansion(fitsfile* file, int pixel_bytes) {
  std::array<char, FLEN_VALUE> algorithm{};
  int status = 0;
  if (fits_read_key(file, TSTRING, "ZCMPTYPE", algorithm.data(), nullptr, &status)) {
    fits_clear_errmsg();
    return 0;
  }
  const std::string name = algorithm.data();
  if (name == "GZIP_1" || name == "GZIP_2") return 1032;
  if (name == "RICE_1" || name == "RICE_ONE") {
    double block = 32;
    for (int i = 1; i <= 9; ++i) {
      std::array<char, FLEN_VALUE> option{};
      const std::string index = std::to_string(i);
      if (fits_read_key(file, TSTRING, ("ZNAME" + index).c_str(), option.data(), nullptr,
                        &status)) {
        status = 0;
        fits_clear_errmsg();
        break;
      }
      long value = 0;
      if (std::string(option.data()) == "BLOCKSIZE" &&
          !fits_read_key(file, TLONG, ("ZVAL" + index).c_str(), &value, nullptr, &status) &&
          value > 0) {
        block = static_cast<double>(value);
      }
      status = 0;
      fits_clear_errmsg();
    }
    return block * 8 * pixel_bytes / 3;
  }
  if (name == "PLIO_1") return 4095.0 * pixel_bytes / 2;
  if (name == "NOCOMPRESS") return 1;
  return 0;
}

// How a Rice-compressed image's tiles are coded, as cfitsio reads it: the
// block size from ZVAL1 and the bytes a pixel from ZVAL2 (4 when that is
// absent or ZNAME2 is the NOISEBIT of old files), swapped when the first is
// below 16 and the second above 8. A block size or byte count it does not
// support would have it loop for ever or write past the tile's buffer.
struct RiceCoding {
  int block = 32;
  int bytepix = 4;
};

RiceCoding ReadRiceCoding(fitsfile* file, const std::string& name) {
  RiceCoding coding;
  int status = 0;
  int block_card = 1, bytepix_card = 2;
  const bool block_read = !fits_read_key(file, TINT, "ZVAL1", &coding.block, nullptr, &status);
  status = 0;
  std::array<char, FLEN_VALUE> option{};
  const bool noisebit = !fits_read_key(file, TSTRING, "ZNAME2", option.data(), nullptr, &status) &&
                        std::string(option.data()) == "NOISEBIT";
  status = 0;
  if (noisebit || fits_read_key(file, TINT, "ZVAL2", &coding.bytepix, nullptr, &status)) {
    coding.bytepix = 4;
  }
  fits_clear_errmsg();
  if (coding.block < 16 && coding.bytepix > 8) {
    std::swap(coding.block, coding.bytepix);
    std::swap(block_card, bytepix_card);
  }
  const auto refuse = [&name](const char* key, int card) {
    throw DataError(name + ": the Rice compression's " + key + " (ZVAL" + std::to_string(card) +
                    ") is not one cfitsio can decompress");
  };
  if (!block_read || (coding.block != 16 && coding.block != 32)) refuse("BLOCKSIZE", block_card);
  const int b = coding.bytepix;
  if (b != 1 && b != 2 && b != 4 && b != 8) refuse("BYTEPIX", bytepix_card);
  return coding;
}

// Whether cfitsio's Rice decoder, decoding a tile of `pixels` pixels from
// `bytes`, keeps within them. It checks for the end of its input only after
// each block, having read on regardless (without end through a run of zero
// bytes): a stream that ends too soon has it read past its buffer. This
// walks the stream as the decoder does, bit for bit, without forming pixels.
bool RiceStreamFits(const std::vector<unsigned char>& bytes, LONGLONG pixels, RiceCoding coding) {
  // 8-byte pixels are decoded as 4-byte ones.
  const int size = coding.bytepix == 1 ? 1 : coding.bytepix == 2 ? 2 : 4;
  const int fsbits = size == 1 ? 3 : size == 2 ? 4 : 5;
  const int fsmax = size == 1 ? 6 : size == 2 ? 14 : 25;
  const int bbits = 1 << fsbits;
  std::size_t at = static_cast<std::size_t>(size);  // past the first pixel, stored whole
  std::uint32_t b = 0;
  const auto next = [&bytes, &at](std::uint32_t& byte) {
    if (at >= bytes.size()) return false;
    byte = bytes[at++];
    return true;
  };
  // Fills the bit buffer with whole bytes until `nbits` is not negative.
  const auto refill = [&](int& nbits) {
    for (std::uint32_t byte = 0; nbits < 0; nbits += 8) {
      if (!next(byte)) return false;
      b = b << 8 | byte;
    }
    return true;
  };
  if (!next(b)) return false;
  int nbits = 8;
  for (LONGLONG i = 0; i < pixels;) {
    nbits -= fsbits;
    if (!refill(nbits)) return false;
    const int fs = static_cast<int>(b >> nbits) - 1;
    b &= (1u << nbits) - 1;
    const LONGLONG end = std::min<LONGLONG>(i + coding.block, pixels);
    if (fs < 0) {
      i = end;  // a block of equal pixels
    } else if (fs == fsmax) {
      for (; i < end; ++i) {  // pixels stored whole
        for (int k = bbits - nbits - 8; k >= 0; k -= 8) {
          if (!next(b)) return false;
        }
        if (nbits > 0) {
          if (!next(b)) return false;
          b &= (1u << nbits) - 1;
        } else {
          b = 0;
        }
      }
    } else {
      for (; i < end; ++i) {  // Rice codes: a run of zero bits, a one, fs bits
        while (b == 0) {
          nbits += 8;
          if (!next(b)) return false;
        }
        nbits = static_cast<int>(std::bit_width(b)) - 1;
        b ^= 1u << nbits;
        nbits -= fs;
        if (!refill(nbits)) return false;
        b &= (1u << nbits) - 1;
      }
    }
  }
  return true;
}

// Each tile's compressed bytes, as its row's descriptor places them in the
// heap, lie within the data unit: cfitsio would otherwise get a buffer of the
// length the descriptor claims (gigabytes from a few bytes of file) before
// the read fails.
void CheckTilesInHeap(fitsfile* file, const std::string& name, LONGLONG declared) {
  int status = 0;
  int columns = 0;
  LONGLONG rows = 0, row_bytes = 0;
  fits_get_num_cols(file, &columns, &status);
  fits_get_num_rowsll(file, &rows, &status);
  fits_read_key(file, TLONGLONG, "NAXIS1", &row_bytes, nullptr, &status);
  if (status) throw DataError(name + ": cannot read its tiles (" + FitsStatusText(status) + ")");
  LONGLONG heap_start = row_bytes * rows;  // within `declared`, checked before
  if (fits_read_key(file, TLONGLONG, "THEAP", &heap_start, nullptr, &status)) {
    status = 0;
    fits_clear_errmsg();
    heap_start = row_bytes * rows;
  }
  for (int column = 1; column <= columns; ++column) {
    int type = 0;
    LONGLONG repeat = 0, width = 0;
    if (fits_get_coltypell(file, column, &type, &repeat, &width, &status)) break;
    if (type >= 0) continue;  // not a variable-length column
    const LONGLONG element = std::max<LONGLONG>(width, 1);
    for (LONGLONG row = 1; row <= rows; ++row) {
      LONGLONG length = 0, offset = 0;
      if (fits_read_descriptll(file, column, row, &length, &offset, &status)) break;
      const bool inside = heap_start >= 0 && heap_start <= declared && length >= 0 && offset >= 0 &&
                          offset <= declared - heap_start &&
                          length <= (declared - heap_start - offset) / element;
      if (!inside) {
        throw DataError(name + ": tile " + std::to_string(row) + " declares " +
                        std::to_string(length) + " elements at heap offset " +
                        std::to_string(offset) + ", beyond the " + std::to_string(declared) +
                        " bytes of its data");
      }
    }
  }
  if (status) throw DataError(name + ": cannot read its tiles (" + FitsStatusText(status) + ")");
}

// How a tile-compressed image is cut into tiles, read as cfitsio reads it:
// ZTILE1 defaults to ZNAXIS1, the others to 1.
struct Tiling {
  int axes = 0;
  std::array<long, 6> length{};
  std::array<long, 6> tile{};
  LONGLONG count = 1;  // tiles in all; at most the image's pixels

  // The pixels of the tile in table row `row` (from 0, the first axis
  // fastest); the tiles at the far edges are cut to the image.
  LONGLONG Pixels(LONGLONG row) const {
    LONGLONG pixels = 1;
    for (int i = 0; i < axes; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const LONGLONG across = (length[k] - 1) / tile[k] + 1;
      const LONGLONG start = row % across * tile[k];
      pixels *= std::min<LONGLONG>(tile[k], length[k] - start);
      row /= across;
    }
    return pixels;
  }
};

Tiling ReadTiling(fitsfile* file, const std::string& name) {
  Tiling tiling;
  int status = 0;
  fits_read_key(file, TINT, "ZNAXIS", &tiling.axes, nullptr, &status);
  if (status || tiling.axes < 1 || tiling.axes > static_cast<int>(tiling.length.size())) {
    fits_clear_errmsg();
    throw DataError(name + ": cannot read its tiling");
  }
  for (int i = 0; i < tiling.axes; ++i) {
    const std::string index = std::to_string(i + 1);
    const auto k = static_cast<std::size_t>(i);
    fits_read_key(file, TLONG, ("ZNAXIS" + index).c_str(), &tiling.length[k], nullptr, &status);
    int absent = 0;
    if (fits_read_key(file, TLONG, ("ZTILE" + index).c_str(), &tiling.tile[k], nullptr, &absent)) {
      tiling.tile[k] = i == 0 ? tiling.length[0] : 1;
    }
    if (status || tiling.length[k] < 1 || tiling.tile[k] < 1) {
      fits_clear_errmsg();
      throw DataError(name + ": cannot read its tiling");
    }
    // Each factor is at most the axis's length, and their product the
    // image's pixels, which fit in 32 bits (checked before).
    tiling.count *= (tiling.length[k] - 1) / tiling.tile[k] + 1;
  }
  fits_clear_errmsg();
  return tiling;
}

// Why a gzip stream of `size` bytes is not one cfitsio can read as a tile of
// `pixels` pixels, or an empty string if it is. cfitsio inflates a tile into
// a buffer it enlarges for as long as zlib reports no end, so a stream cut
// short would have it enlarge the buffer for ever; a broken stream, or one
// inflating to other than 1, 2, 4 or 8 bytes a pixel, fails the read and
// leaks the tile's compressed bytes inside cfitsio. The stream is inflated
// here into `scratch`, whose output is discarded, stopping once it passes
// the largest size a tile may have.
std::string GzipTileFault(std::vector<unsigned char>& bytes, LONGLONG pixels,
                          std::vector<unsigned char>& scratch) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "cannot be inflated (out of memory)";
  const auto most = static_cast<uLong>(pixels) * 8;
  std::size_t fed = 0;
  int result = Z_OK;
  while (result == Z_OK && stream.total_out <= most) {
    if (stream.avail_in == 0 && fed < bytes.size()) {
      const std::size_t chunk = std::min<std::size_t>(bytes.size() - fed, 1u << 30);
      stream.next_in = bytes.data() + fed;
      stream.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    result = inflate(&stream, Z_NO_FLUSH);
  }
  const uLong out = stream.total_out;
  const std::string message = stream.msg != nullptr ? stream.msg : "";
  inflateEnd(&stream);
  const auto whole = [&](uLong n) { return out == n * static_cast<uLong>(pixels); };
  if (result == Z_STREAM_END && (whole(1) || whole(2) || whole(4) || whole(8))) return "";
  if (result == Z_STREAM_END || out > most) {
    return "inflates to " + std::string(out > most ? "more than " : "") + std::to_string(out) +
           " bytes, not 1, 2, 4 or 8 for each of its " + std::to_string(pixels) + " pixels";
  }
  if (result == Z_BUF_ERROR) return "has a gzip stream that ends before it is complete";
  return "is not a valid gzip stream" + (message.empty() ? "" : " (" + message + ")");
}

// The header an H-compress stream opens with: a 2-byte code, its two axes
// and its scale (4 bytes each, big-endian), the sum of its pixels (8) and
// the bit planes of its quadrants (3).
constexpr LONGLONG kHcompressHeader = 25;

// Why an H-compress stream's header does not fit a tile of `pixels` pixels,
// or an empty string if it does. cfitsio decodes the stream into the tile's
// buffer at the size the stream states, and reads the header whatever the
// stream's length: a stream claiming more pixels than its tile has would
// have it write past the buffer.
std::string HcompressTileFault(const std::vector<unsigned char>& bytes, LONGLONG pixels) {
  if (bytes.size() < static_cast<std::size_t>(kHcompressHeader)) {
    return "holds " + std::to_string(bytes.size()) + " bytes, too few for an H-compress stream";
  }
  const auto axis = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) value = value << 8 | bytes[i];
    return static_cast<std::int64_t>(static_cast<std::int32_t>(value));
  };
  const std::int64_t nx = axis(2), ny = axis(6);
  if (nx >= 1 && ny >= 1 && nx * ny == pixels) return "";
  return "declares an H-compressed tile of " + std::to_string(nx) + " x " + std::to_string(ny) +
         " pixels, not its " + std::to_string(pixels);
}

// Whether cfitsio's PLIO decoder keeps within a tile's line list of
// `words`. It takes the list's length and the index of its first
// instruction from the list's own header and reads that far, whatever the
// tile holds; an instruction setting a high value takes the next word too.
bool PlioListFits(const std::vector<short>& words) {
  const auto n = static_cast<LONGLONG>(words.size());
  const auto word = [&words](LONGLONG i) { return words[static_cast<std::size_t>(i - 1)]; };
  if (n < 3) return false;
  LONGLONG length = word(3), first = 4;  // the short header
  if (length <= 0) {                     // the long one
    if (n < 5) return false;
    length = LONGLONG{word(5)} * 32768 + word(4);
    first = LONGLONG{word(2)} + 1;
  }
  if (length <= 0 || first > length) return true;  // nothing more is read
  if (first < 1 || length > n) return false;
  bool skip = false;
  for (LONGLONG i = first; i <= length; ++i) {
    if (skip) {
      skip = false;
    } else if (word(i) / 4096 == 1) {
      if (i == n) return false;
      skip = true;
    }
  }
  return true;
}

// Each tile's stream, where cfitsio's decoder trusts it: a GZIP_1 or
// GZIP_2 tile in full (GzipTileFault), a Rice tile in full (RiceStreamFits),
// a PLIO tile's line list (PlioListFits), an H-compress tile's header
// (HcompressTileFault). A tile with no
// compressed bytes is stored another way, which these decoders do not read.
void CheckTileStreams(fitsfile* file, const std::string& name) {
  int status = 0;
  std::array<char, FLEN_VALUE> algorithm{};
  if (fits_read_key(file, TSTRING, "ZCMPTYPE", algorithm.data(), nullptr, &status)) {
    fits_clear_errmsg();
    return;
  }
  const std::string type = algorithm.data();
  const bool gzip = type == "GZIP_1" || type == "GZIP_2";
  const bool rice = type == "RICE_1" || type == "RICE_ONE";
  const bool plio = type == "PLIO_1";
  int column = 0;
  if ((!gzip && !rice && !plio && type != "HCOMPRESS_1") ||
      fits_get_colnum(file, CASEINSEN, const_cast<char*>("COMPRESSED_DATA"), &column, &status)) {
    fits_clear_errmsg();
    return;
  }
  const RiceCoding coding = rice ? ReadRiceCoding(file, name) : RiceCoding{};
  const Tiling tiling = ReadTiling(file, name);
  LONGLONG rows = 0;
  fits_get_num_rowsll(file, &rows, &status);
  rows = std::min(rows, tiling.count);
  std::vector<unsigned char> bytes;
  std::vector<short> words;
  std::vector<unsigned char> scratch(gzip ? 1 << 16 : 0);
  for (LONGLONG row = 1; row <= rows && !status; ++row) {
    LONGLONG length = 0, offset = 0;
    if (fits_read_descriptll(file, column, row, &length, &offset, &status) || length == 0) continue;
    // Within the file, checked before (CheckTilesInHeap).
    if (plio) {
      // Read as cfitsio reads it, as 16-bit words.
      words.resize(static_cast<std::size_t>(length));
      short null = 0;
      if (fits_read_col(file, TSHORT, column, row, 1, length, &null, words.data(), nullptr,
                        &status)) {
        break;
      }
      if (!PlioListFits(words)) {
        throw DataError(name + ": tile " + std::to_string(row) +
                        " has a PLIO line list that runs past its " + std::to_string(length) +
                        " words");
      }
      continue;
    }
    if (!gzip && !rice) length = std::min(length, kHcompressHeader);
    bytes.resize(static_cast<std::size_t>(length));
    unsigned char null = 0;
    if (fits_read_col(file, TBYTE, column, row, 1, length, &null, bytes.data(), nullptr, &status))
      break;
    const LONGLONG pixels = tiling.Pixels(row - 1);
    std::string fault;
    if (gzip) {
      fault = GzipTileFault(bytes, pixels, scratch);
    } else if (rice) {
      if (!RiceStreamFits(bytes, pixels, coding)) {
        fault = "has a Rice stream that ends before its " + std::to_string(pixels) + " pixels do";
      }
    } else {
      fault = HcompressTileFault(bytes, pixels);
    }
    if (!fault.empty()) throw DataError(name + ": tile " + std::to_string(row) + " " + fault);
  }
  if (status) throw DataError(name + ": cannot read its tiles (" + FitsStatusText(status) + ")");
}

void CheckDataInFile(fitsfile* file, const std::string& name, const ImageShape& shape,
                     LONGLONG file_size) {
  int status = 0;
  const bool compressed = fits_is_compressed_image(file, &status) != 0;
  LONGLONG header_start = 0, data_start = 0, data_end = 0;
  fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status);
  if (status) throw DataError(name + ": cannot read its header (" + FitsStatusText(status) + ")");
  const LONGLONG declared = DeclaredDataBytes(file, shape, compressed);
  const LONGLONG held = std::max<LONGLONG>(0, file_size - data_start);
  if (declared < 0 || declared > held) {
    throw DataError(
        name + ": the header declares " +
        (declared < 0 ? std::string("an impossible size of") : std::to_string(declared)) +
        " bytes of data but the file holds " + std::to_string(held) + " after the header");
  }
  if (!compressed) return;
  // A small file whose compression keywords declare a huge image would get a
  // buffer for all of it before its first tile fails: refused at once.
  const int pixel_bytes = std::abs(shape.bitpix) / 8;
  const double expansion = MaxExpansion(file, pixel_bytes);
  const double image_bytes =
      static_cast<double>(shape.width) * static_cast<double>(shape.height) * pixel_bytes;
  const double most = static_cast<double>(declared) * expansion;
  if (expansion > 0 && image_bytes > most) {
    throw DataError(name + ": the header declares a " + std::to_string(shape.width) + " x " +
                    std::to_string(shape.height) + " image (" +
                    std::to_string(static_cast<LONGLONG>(image_bytes)) + " bytes) but its " +
                    std::to_string(declared) + " bytes of compressed data can hold at most " +
                    std::to_string(static_cast<LONGLONG>(most)));
  }
  CheckTilesInHeap(file, name, declared);
  CheckTileStreams(file, name);
}

std::string HeaderCards(fitsfile* file, const std::string& name) {
  char* cards = nullptr;
  int count = 0;
  int status = 0;
  if (fits_hdr2str(file, 0, nullptr, 0, &cards, &count, &status)) {
    if (cards != nullptr) fits_free_memory(cards, &status);
    throw DataError(name + ": cannot read its header (" + FitsStatusText(status) + ")");
  }
  std::string header(cards);
  status = 0;
  fits_free_memory(cards, &status);
  return header;
}

// `file_size` is what the file holds (cfitsio may see it padded).
// An HDU named by `extname` (its EXTNAME or HDUNAME) is read as its number.
// Reads `bytes` bytes at `offset` of the opened file into `into`; false when
// it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t bytes)>;
// The `bytes` bytes at `offset` of the opened file, left where they are;
// null when the file cannot be mapped.
using MapAt =
    std::function<std::shared_ptr<const StoredSamples>(std::uint64_t offset, std::size_t bytes)>;

// True when the current HDU's data are single-precision samples stored as
// they are, with no scaling: then they are exactly the file's bytes, turned
// from big-endian.
bool PlainFloatData(fitsfile* file) {
  int status = 0;
  if (fits_is_compressed_image(file, &status) != 0 || status != 0) return false;
  for (const auto& [key, identity] : {std::pair{"BSCALE", 1.0}, std::pair{"BZERO", 0.0}}) {
    double value = identity;
    status = 0;
    fits_read_key_dbl(file, key, &value, nullptr, &status);
    if (status == KEY_NO_EXIST) {
      fits_clear_errmsg();
      continue;
    }
    if (status != 0 || value != identity) {
      fits_clear_errmsg();
      return false;
    }
  }
  return true;
}

// Reads `count` single-precision samples at `offset` of the file into
// `samples`, in pieces read and turned from big-endian on every core at once:
// each piece is turned while it is still in the core's cache. Returns 0, or
// the errno of a read that failed.
int ReadFloatsInParallel(const ReadAt& read_at, std::uint64_t offset, std::size_t count,
                         float* samples) {
  constexpr std::size_t kPiece = std::size_t{1} << 18;  // samples, 1 MiB
  const std::size_t pieces = (count + kPiece - 1) / kPiece;
  std::atomic<int> failed{0};
  oneapi::tbb::parallel_for(
      oneapi::tbb::blocked_range<std::size_t>(0, pieces),
      [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
        for (std::size_t p = range.begin(); p != range.end() && failed == 0; ++p) {
          const std::size_t first = p * kPiece;
          const std::size_t n = std::min(kPiece, count - first);
          float* into = samples + first;
          if (!read_at(offset + first * sizeof(float), into, n * sizeof(float))) {
            failed = errno != 0 ? errno : EIO;
            return;
          }
          auto* words = reinterpret_cast<std::uint32_t*>(into);
          SwapWordBytes(words, n);
        }
      });
  return failed;
}

InputImage ReadFits(fitsfile* file, const std::string& path, std::optional<std::int32_t> hdu,
                    const std::string& extname, LONGLONG file_size, const ReadAt& read_at = {},
                    const MapAt& map_at = {}) {
  int status = 0;
  int hdu_count = 0;
  if (fits_get_num_hdus(file, &hdu_count, &status)) {
    throw DataError(path + ": cannot read its HDUs (" + FitsStatusText(status) + ")");
  }
  if (!extname.empty()) {
    std::vector<char> key(extname.begin(), extname.end());
    key.push_back('\0');
    if (fits_movnam_hdu(file, ANY_HDU, key.data(), 0, &status)) {
      fits_clear_errmsg();
      throw DataError(path + " has no HDU named " + extname);
    }
    int number = 0;
    fits_get_hdu_num(file, &number);
    hdu = number - 1;
  }

  InputImage input;
  ImageShape shape;
  if (hdu) {
    if (*hdu >= hdu_count) {
      throw DataError(path + " has no HDU " + std::to_string(*hdu) + " (it has " +
                      std::to_string(hdu_count) + ", numbered from 0)");
    }
    if (fits_movabs_hdu(file, *hdu + 1, nullptr, &status)) {
      throw DataError(path + ": cannot read HDU " + std::to_string(*hdu) + " (" +
                      FitsStatusText(status) + ")");
    }
    shape = CurrentHduShape(file);
    if (!shape.is_2d)
      throw DataError("HDU " + std::to_string(*hdu) + " of " + path + " is not a 2-D image");
    input.hdu = *hdu;
  } else {
    for (int i = 1; i <= hdu_count && !shape.is_2d; ++i) {
      if (fits_movabs_hdu(file, i, nullptr, &status)) {
        throw DataError(path + ": cannot read HDU " + std::to_string(i - 1) + " (" +
                        FitsStatusText(status) + ")");
      }
      shape = CurrentHduShape(file);
      input.hdu = i - 1;
    }
    if (!shape.is_2d) throw DataError(path + " holds no 2-D image");
  }

  // The engine indexes samples with 32-bit integers.
  constexpr LONGLONG kMax = std::numeric_limits<std::int32_t>::max();
  if (shape.width > kMax || shape.height > kMax || shape.width * shape.height > kMax) {
    throw DataError(path + ": the image is too large (" + std::to_string(shape.width) + " x " +
                    std::to_string(shape.height) + ")");
  }
  CheckDataInFile(file, path, shape, file_size);
  input.header = HeaderCards(file, path);

  const LONGLONG count = shape.width * shape.height;
  FloatImage& image = input.image;
  image.width = static_cast<std::int32_t>(shape.width);
  image.height = static_cast<std::int32_t>(shape.height);

  // Where the file holds unscaled single-precision samples as they are: the
  // offset of its data, which this program reads itself, or leaves in the
  // file for a caller that reads them in place.
  std::optional<std::uint64_t> plain_at;
  if (shape.bitpix == FLOAT_IMG && (read_at || map_at) && PlainFloatData(file)) {
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    if (fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status) == 0 &&
        data_start >= 0) {
      plain_at = static_cast<std::uint64_t>(data_start);
    }
    status = 0;
  }
  if (plain_at && map_at) {
    input.stored = map_at(*plain_at, static_cast<std::size_t>(count) * sizeof(float));
    if (input.stored) return input;
  }
  image.samples = SampleBuffer(static_cast<std::size_t>(count));

  if (shape.bitpix == FLOAT_IMG) {
    // Single-precision data is read straight into the samples, bit for bit
    // (NaN and -0 included): from a file on disk, by this program on every
    // core where the samples are stored as they are.
    if (plain_at && read_at) {
      const int error = ReadFloatsInParallel(read_at, *plain_at, static_cast<std::size_t>(count),
                                             image.samples.data());
      if (error != 0) {
        throw DataError(path + ": cannot read the samples (" + std::strerror(error) + ")");
      }
      return input;
    }
    int any_null = 0;
    if (fits_read_img(file, TFLOAT, 1, count, nullptr, image.samples.data(), &any_null, &status)) {
      throw DataError(path + ": cannot read the samples (" + FitsStatusText(status) + ")");
    }
    return input;
  }
  // Every other BITPIX is scaled in double precision and rounded once to
  // single; integer samples equal to BLANK are flagged and become NaN.
  std::vector<double> slice(static_cast<std::size_t>(std::min(count, kSliceSamples)));
  std::vector<char> nulls(slice.size());
  for (LONGLONG first = 0; first < count; first += kSliceSamples) {
    const LONGLONG n = std::min(kSliceSamples, count - first);
    int any_null = 0;
    if (fits_read_imgnull(file, TDOUBLE, first + 1, n, slice.data(), nulls.data(), &any_null,
                          &status)) {
      throw DataError(path + ": cannot read the samples (" + FitsStatusText(status) + ")");
    }
    for (LONGLONG i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      image.samples[static_cast<std::size_t>(first + i)] =
          nulls[k] ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(slice[k]);
    }
  }
  return input;
}

// ---- writing

struct MemoryBlock {
  void* data = nullptr;
  std::size_t size = 0;
  ~MemoryBlock() { std::free(data); }
};

// A cfitsio file in memory, for headers and tile-compressed images.
FitsFile CreateMemoryFits(MemoryBlock& block) {
  block.size = kFitsBlock;
  block.data = std::malloc(block.size);
  if (block.data == nullptr) throw DataError("out of memory");
  fitsfile* created = nullptr;
  int status = 0;
  if (fits_create_memfile(&created, &block.data, &block.size, 0, std::realloc, &status)) {
    throw DataError("cannot create a FITS image (" + FitsStatusText(status) + ")");
  }
  return FitsFile(created);
}

// Everything after the structural cards, written by cfitsio so that it
// formats and checks each card.
void WriteHeaderBody(fitsfile* file, const FitsHeader& header, int* status) {
  for (std::size_t at = 0; at + kCardLength <= header.inherited.size(); at += kCardLength) {
    const std::string card = header.inherited.substr(at, kCardLength);
    fits_write_record(file, card.c_str(), status);
  }
  for (const FitsKeyword& key : header.keywords) {
    const char* name = key.name.c_str();
    const char* comment = key.comment.c_str();
    if (const auto* integer = std::get_if<long long>(&key.value)) {
      long long value = *integer;
      fits_update_key(file, TLONGLONG, name, &value, comment, status);
    } else if (const auto* real = std::get_if<double>(&key.value)) {
      // 17 significant digits read back to the same double.
      fits_update_key_dbl(file, name, *real, -17, comment, status);
    } else {
      fits_update_key_str(file, name, std::get<std::string>(key.value).c_str(), comment, status);
    }
  }
  // Wrapped here at spaces: cfitsio would cut words and paths every 72
  // characters.
  for (const std::string& record : header.history) {
    for (const std::string& line : HistoryCardTexts(record)) {
      fits_write_history(file, line.c_str(), status);
    }
  }
  if (header.dated) {
    // cfitsio's own date card goes through gmtime, whose one static result
    // two threads writing outputs at once would share.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    std::array<char, 32> date{};
    if (::gmtime_r(&now, &utc) != nullptr &&
        std::strftime(date.data(), date.size(), "%Y-%m-%dT%H:%M:%S", &utc) > 0) {
      fits_update_key_str(file, "DATE", date.data(), "file creation date (YYYY-MM-DDThh:mm:ss UT)",
                          status);
    }
  }
}

std::string MakeCard(const char* name, const std::string& value, const char* comment) {
  std::array<char, FLEN_CARD> card{};
  int status = 0;
  std::string text_value = value;  // cfitsio takes it as char*
  fits_make_key(name, text_value.data(), comment, card.data(), &status);
  std::string text(card.data());
  text.resize(kCardLength, ' ');
  return text;
}

// The header block(s) of a plain BITPIX -32 primary HDU, with DATASUM and
// CHECKSUM for data whose word sum is `data_sum`.
std::string PlainHeader(std::int32_t width, std::int32_t height, const FitsHeader& header,
                        std::uint32_t data_sum) {
  // cfitsio builds the header of an image without data (so that it never
  // fills a data unit in memory); the axes are put in afterwards.
  MemoryBlock block;
  FitsFile file = CreateMemoryFits(block);
  int status = 0;
  fits_create_img(file.get(), FLOAT_IMG, 0, nullptr, &status);
  WriteHeaderBody(file.get(), header, &status);
  char* cards = nullptr;
  int count = 0;
  fits_hdr2str(file.get(), 0, nullptr, 0, &cards, &count, &status);
  if (status) {
    if (cards != nullptr) fits_free_memory(cards, &status);
    throw DataError("cannot make a FITS header (" + FitsStatusText(status) + ")");
  }
  const std::string body(cards);
  fits_free_memory(cards, &status);

  std::string text;
  for (std::size_t at = 0; at + kCardLength <= body.size(); at += kCardLength) {
    const std::string keyword = CardKeyword(body, at);
    if (keyword == "END") break;
    if (keyword == "NAXIS") {
      text += MakeCard("NAXIS", "2", "number of data axes");
      text += MakeCard("NAXIS1", std::to_string(width), "length of data axis 1");
      text += MakeCard("NAXIS2", std::to_string(height), "length of data axis 2");
    } else {
      text.append(body, at, kCardLength);
    }
  }
  text += MakeCard("DATASUM", "'" + std::to_string(data_sum) + "'", "data unit checksum");
  const std::size_t checksum_at = text.size();
  text += MakeCard("CHECKSUM", "'0000000000000000'", "HDU checksum");
  text += std::string("END").append(kCardLength - 3, ' ');
  text.resize((text.size() + kFitsBlock - 1) / kFitsBlock * kFitsBlock, ' ');

  // The HDU's sum with CHECKSUM's own value counted becomes -0.
  const std::uint32_t sum = AddOnesComplement(
      BigEndianWordSum(reinterpret_cast<const unsigned char*>(text.data()), text.size()), data_sum);
  std::array<char, 17> encoded{};
  fits_encode_chksum(sum, 1, encoded.data());
  text.replace(checksum_at + 11, 16, encoded.data(), 16);
  return text;
}

// Rows per band of the writer: about 64 Ki samples, so that a band made,
// swapped and written stays in the core's cache.
std::int32_t BandRows(std::int32_t width) {
  return std::max<std::int32_t>(1, (std::int32_t{1} << 16) / std::max<std::int32_t>(width, 1));
}

// Each thread's rooms for one band of every image; a band is made whole
// into its room before it is read, so the rooms are left uncleared.
class BandRooms {
 public:
  BandRooms(std::size_t room, std::size_t images)
      : rooms_([room, images] { return std::vector<FrameSamples>(images, FrameSamples(room)); }) {}
  // The calling thread's rooms, one per image.
  std::vector<float*> Local() {
    std::vector<FrameSamples>& own = rooms_.local();
    std::vector<float*> into(own.size());
    for (std::size_t i = 0; i < own.size(); ++i) into[i] = own[i].data();
    return into;
  }

 private:
  oneapi::tbb::enumerable_thread_specific<std::vector<FrameSamples>> rooms_;
};

}  // namespace

std::vector<std::uint32_t> DataSums(std::int32_t width, std::int32_t height, std::size_t images,
                                    const ImageSetRows& make) {
  const std::int32_t band = BandRows(width);
  const std::int32_t bands = (height + band - 1) / band;
  const std::size_t room = static_cast<std::size_t>(band) * static_cast<std::size_t>(width);
  BandRooms rooms(room, images);
  using Sums = std::vector<std::uint32_t>;
  const auto add = [](Sums a, const Sums& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = AddOnesComplement(a[i], b[i]);
    return a;
  };
  return oneapi::tbb::parallel_reduce(
      oneapi::tbb::blocked_range<std::int32_t>(0, bands), Sums(images, 0),
      [&](const oneapi::tbb::blocked_range<std::int32_t>& range, Sums sums) {
        const std::vector<float*> into = rooms.Local();
        for (std::int32_t b = range.begin(); b != range.end(); ++b) {
          const std::int32_t first = b * band;
          const std::int32_t n = std::min(band, height - first);
          make(first, n, into);
          for (std::size_t i = 0; i < images; ++i) {
            sums[i] = AddOnesComplement(sums[i],
                                        FloatDataSum(into[i], static_cast<std::size_t>(n) *
                                                                  static_cast<std::size_t>(width)));
          }
        }
        return sums;
      },
      add);
}

namespace {

// Bands per batch of the writer.
constexpr std::int32_t kBatch = 8;

// Writes plain FITS images of one size into sinks that can place bytes
// (ByteSink::Rewritable), image i into sinks[i] with headers[i]: each band
// of every image is made, summed, turned big-endian and written at its place
// by the core that made it, while it is still in that core's cache; the
// kernel writes one file's bands one at a time, so one core makes a band
// while another writes. Each header is written again at the end with its
// image's data sum; its length does not depend on the sum. An image whose
// sink is null is made but not written.
void WritePlacedSet(std::span<ByteSink* const> sinks, std::span<const FitsHeader* const> headers,
                    std::int32_t width, std::int32_t height, const ImageSetRows& make) {
  const std::size_t images = sinks.size();
  std::vector<std::uint64_t> data_at(images, 0);  // where each image's data begin
  for (std::size_t i = 0; i < images; ++i) {
    if (sinks[i] == nullptr) continue;
    const std::string head = PlainHeader(width, height, *headers[i], 0);
    data_at[i] = head.size();
    sinks[i]->Write(head.data(), head.size());
  }
  const std::int32_t band = BandRows(width);
  const std::int32_t bands = (height + band - 1) / band;
  const std::size_t room = static_cast<std::size_t>(band) * static_cast<std::size_t>(width);
  // band_sums[b * images + i]: the data sum of band b of image i.
  std::vector<std::uint32_t> band_sums(static_cast<std::size_t>(bands) * images);
  BandRooms rooms(room, images);
  oneapi::tbb::parallel_for(
      oneapi::tbb::blocked_range<std::int32_t>(0, bands),
      [&](const oneapi::tbb::blocked_range<std::int32_t>& range) {
        const std::vector<float*> into = rooms.Local();
        for (std::int32_t b = range.begin(); b != range.end(); ++b) {
          const std::int32_t first = b * band;
          const std::int32_t rows = std::min(band, height - first);
          const std::size_t n = static_cast<std::size_t>(rows) * std::size_t(width);
          make(first, rows, into);
          for (std::size_t i = 0; i < images; ++i) {
            if (sinks[i] == nullptr) continue;
            band_sums[static_cast<std::size_t>(b) * images + i] = FloatDataSum(into[i], n);
            SwapWordBytes(reinterpret_cast<std::uint32_t*>(into[i]), n);
            sinks[i]->WriteAt(data_at[i] + static_cast<std::uint64_t>(first) *
                                               static_cast<std::uint64_t>(width) * sizeof(float),
                              into[i], n * sizeof(float));
          }
        }
      });
  const std::uint64_t data_bytes = std::uint64_t(width) * std::uint64_t(height) * sizeof(float);
  const std::size_t tail = static_cast<std::size_t>(data_bytes % kFitsBlock);
  const std::array<unsigned char, kFitsBlock> zeros{};
  for (std::size_t i = 0; i < images; ++i) {
    if (sinks[i] == nullptr) continue;
    if (tail != 0) sinks[i]->WriteAt(data_at[i] + data_bytes, zeros.data(), kFitsBlock - tail);
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) {
      sum = AddOnesComplement(sum, band_sums[b * images + i]);
    }
    const std::string head = PlainHeader(width, height, *headers[i], sum);
    if (head.size() != data_at[i]) {
      throw std::logic_error("a FITS header changed its length with its data sum");
    }
    sinks[i]->WriteAt(0, head.data(), head.size());
  }
}

// Writes plain FITS images of one size, image i into sinks[i] with
// headers[i] and the data sum sums[i], made together band by band: the
// bands of a batch are made and turned big-endian on every core, then
// written in order, image by image, by a thread of its own while the next
// batch is made. An image whose sink is null is made but not written.
void WritePlainSet(std::span<ByteSink* const> sinks, std::span<const FitsHeader* const> headers,
                   std::span<const std::uint32_t> sums, std::int32_t width, std::int32_t height,
                   const ImageSetRows& make) {
  const std::size_t images = sinks.size();
  const std::size_t count = std::size_t(width) * std::size_t(height);
  for (std::size_t i = 0; i < images; ++i) {
    if (sinks[i] == nullptr) continue;
    const std::string head = PlainHeader(width, height, *headers[i], sums[i]);
    sinks[i]->Write(head.data(), head.size());
  }
  const std::int32_t band = BandRows(width);
  const std::int32_t bands = (height + band - 1) / band;
  const std::int32_t batches = (bands + kBatch - 1) / kBatch;
  const std::size_t room = static_cast<std::size_t>(band) * static_cast<std::size_t>(width);
  // Two batches of bands: while one is made on every core, a thread of its
  // own writes the other, so that making and writing overlap. The batches
  // change hands under a lock.
  struct Batch {
    // made[k * images + i]: band k of image i, made whole before it is read
    std::vector<FrameSamples> made;
    std::array<std::size_t, kBatch> sizes{};
    std::int32_t bands = 0;
    bool full = false;
  };
  std::array<Batch, 2> slots;
  for (Batch& slot : slots) slot.made.assign(kBatch * images, FrameSamples(room));
  std::mutex lock;
  std::condition_variable changed;
  bool stop = false;
  std::exception_ptr failure;
  std::thread writer([&] {
    try {
      for (std::int32_t q = 0; q < batches; ++q) {
        Batch& slot = slots[static_cast<std::size_t>(q % 2)];
        {
          std::unique_lock<std::mutex> held(lock);
          changed.wait(held, [&] { return slot.full || stop; });
          if (!slot.full) return;
        }
        for (std::size_t b = 0; b < static_cast<std::size_t>(slot.bands); ++b) {
          for (std::size_t i = 0; i < images; ++i) {
            if (sinks[i] != nullptr) {
              sinks[i]->Write(slot.made[b * images + i].data(), slot.sizes[b] * sizeof(float));
            }
          }
        }
        const std::lock_guard<std::mutex> held(lock);
        slot.full = false;
        changed.notify_all();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> held(lock);
      failure = std::current_exception();
      stop = true;
      changed.notify_all();
    }
  });
  try {
    for (std::int32_t q = 0; q < batches; ++q) {
      Batch& slot = slots[static_cast<std::size_t>(q % 2)];
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return !slot.full || stop; });
        if (stop) break;
      }
      const std::int32_t batch = q * kBatch;
      slot.bands = std::min(kBatch, bands - batch);
      oneapi::tbb::parallel_for(0, slot.bands, [&](std::int32_t k) {
        const std::int32_t first = (batch + k) * band;
        const std::int32_t n = std::min(band, height - first);
        const auto b = static_cast<std::size_t>(k);
        slot.sizes[b] = static_cast<std::size_t>(n) * static_cast<std::size_t>(width);
        std::vector<float*> into(images);
        for (std::size_t i = 0; i < images; ++i) into[i] = slot.made[b * images + i].data();
        make(first, n, into);
        for (std::size_t i = 0; i < images; ++i) {
          if (sinks[i] == nullptr) continue;
          auto* words = reinterpret_cast<std::uint32_t*>(into[i]);
          SwapWordBytes(words, slot.sizes[b]);
        }
      });
      const std::lock_guard<std::mutex> held(lock);
      slot.full = true;
      changed.notify_all();
    }
  } catch (...) {
    {
      const std::lock_guard<std::mutex> held(lock);
      stop = true;
      changed.notify_all();
    }
    writer.join();
    throw;
  }
  writer.join();
  if (failure) std::rethrow_exception(failure);
  const std::size_t tail = (count * sizeof(float)) % kFitsBlock;
  if (tail != 0) {
    const std::array<unsigned char, kFitsBlock> zeros{};
    for (ByteSink* sink : sinks) {
      if (sink != nullptr) sink->Write(zeros.data(), kFitsBlock - tail);
    }
  }
}

// One image's rows as a set of one.
ImageSetRows SetOfOne(const ImageRows& rows, std::int32_t width) {
  return [&rows, width](std::int32_t first, std::int32_t n, std::span<float* const> bands) {
    const float* samples = rows(first, n, bands[0]);
    if (samples != bands[0]) {
      std::memcpy(bands[0], samples,
                  static_cast<std::size_t>(n) * static_cast<std::size_t>(width) * sizeof(float));
    }
  };
}

void WritePlain(ByteSink& sink, std::int32_t width, std::int32_t height, const ImageRows& rows,
                const FitsHeader& header, std::optional<std::uint32_t> data_sum) {
  ByteSink* const sinks[] = {&sink};
  const FitsHeader* const headers[] = {&header};
  if (!data_sum && sink.Rewritable()) {
    WritePlacedSet(sinks, headers, width, height, SetOfOne(rows, width));
    return;
  }
  if (!data_sum) data_sum = DataSums(width, height, 1, SetOfOne(rows, width)).front();
  const std::uint32_t sums[] = {*data_sum};
  WritePlainSet(sinks, headers, sums, width, height, SetOfOne(rows, width));
}

// A tile-compressed image in a memory file (cfitsio's own compression, GZIP
// with byte shuffling and no quantization, so every sample reads back the
// same), then handed to the sink.
void WriteTiled(ByteSink& sink, std::int32_t width, std::int32_t height, const float* samples,
                const FitsHeader& header) {
  MemoryBlock block;
  FitsFile file = CreateMemoryFits(block);
  int status = 0;
  std::array<long, 2> axes = {width, height};
  fits_set_compression_type(file.get(), GZIP_2, &status);
  fits_set_quantize_level(file.get(), 0.0f, &status);
  fits_create_img(file.get(), FLOAT_IMG, 2, axes.data(), &status);
  WriteHeaderBody(file.get(), header, &status);
  const auto count = static_cast<LONGLONG>(width) * height;
  fits_write_img(file.get(), TFLOAT, 1, count, const_cast<float*>(samples), &status);
  fits_write_chksum(file.get(), &status);
  fits_movabs_hdu(file.get(), 1, nullptr, &status);
  fits_write_chksum(file.get(), &status);
  fits_movabs_hdu(file.get(), 2, nullptr, &status);
  LONGLONG header_start = 0, data_start = 0, data_end = 0;
  fits_get_hduaddrll(file.get(), &header_start, &data_start, &data_end, &status);
  fits_close_file(file.release(), &status);
  if (status) throw DataError("cannot encode a FITS image (" + FitsStatusText(status) + ")");
  const auto length = static_cast<std::size_t>(data_end);
  if (length > block.size || length % kFitsBlock != 0) {
    throw DataError("cannot encode a FITS image");
  }
  sink.Write(block.data, length);
}

// What follows a card's value indicator, as cfitsio reads it: from column
// 11 after "= ", else from just after the first '=' anywhere in the card;
// none without one.
std::optional<std::string_view> ValueText(std::string_view card) {
  const std::size_t equals = card.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return card.substr(card.substr(8, 2) == "= " ? 10 : equals + 1);
}

// The values of every card named `key` among `cards` (whole 80-character
// cards), trimmed of blanks and of a comment, in header order.
std::vector<std::string> CardsNamed(const std::string& cards, const std::string& key) {
  std::vector<std::string> values;
  for (std::size_t at = 0; at + kCardLength <= cards.size(); at += kCardLength) {
    const std::string_view card(cards.data() + at, kCardLength);
    const std::string_view name = card.substr(0, 8);
    if (name.substr(0, key.size()) != key ||
        name.find_first_not_of(' ', key.size()) != std::string_view::npos) {
      continue;
    }
    const std::optional<std::string_view> text = ValueText(card);
    if (!text) continue;
    std::string_view value = *text;
    if (value.find('\'') == std::string_view::npos) value = value.substr(0, value.find('/'));
    const std::size_t first = value.find_first_not_of(' ');
    const std::size_t last = value.find_last_not_of(' ');
    values.emplace_back(first == std::string_view::npos ? std::string_view()
                                                        : value.substr(first, last - first + 1));
  }
  return values;
}

// A card's value as an error message may quote it: on one line, every byte
// outside printable ASCII shown as '?'.
std::string Quoted(const std::string& value) {
  std::string text = value;
  for (char& c : text) {
    if (c < ' ' || c > '~') c = '?';
  }
  return "'" + text + "'";
}

// A whole decimal integer, as the structural cards hold; nullopt otherwise.
std::optional<std::int64_t> CardInteger(const std::string& text) {
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || stop != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// True when the whole of a card's value is a number.
bool IsNumber(const std::string& value, double* number = nullptr) {
  char* stop = nullptr;
  const double read = std::strtod(value.c_str(), &stop);
  if (number != nullptr) *number = read;
  return !value.empty() && stop == value.c_str() + value.size();
}

// cfitsio divides each ZNAXISn by its ZTILEn (a missing ZTILE1 standing for
// ZNAXIS1) as soon as it opens a tile-compressed HDU, before any check here
// can run: a zero or unreadable one kills the process. So every ZNAXISn of
// such an HDU must be a positive integer, and each ZTILEn card, where there
// is one (duplicates included, as cfitsio may find either), too.
void CheckTileCards(const std::string& cards, const std::string& name) {
  const std::vector<std::string> zimage = CardsNamed(cards, "ZIMAGE");
  if (std::find(zimage.begin(), zimage.end(), "T") == zimage.end()) return;
  const std::vector<std::string> znaxis = CardsNamed(cards, "ZNAXIS");
  if (znaxis.empty()) throw DataError(name + ": a tile-compressed HDU has no ZNAXIS");
  std::int64_t axes = 0;
  for (const std::string& value : znaxis) {
    const std::optional<std::int64_t> number = CardInteger(value);
    if (!number || *number < 1 || *number > 999) {
      throw DataError(name + ": a tile-compressed HDU's ZNAXIS is " + Quoted(value) +
                      ", not an axis count from 1 to 999");
    }
    axes = std::max(axes, *number);
  }
  for (std::int64_t axis = 1; axis <= axes; ++axis) {
    for (const char* prefix : {"ZNAXIS", "ZTILE"}) {
      const std::string key = prefix + std::to_string(axis);
      const std::vector<std::string> values = CardsNamed(cards, key);
      const bool tile = std::string_view(prefix) == "ZTILE";
      if (values.empty() && tile) continue;  // cfitsio's default tiling
      if (values.empty()) throw DataError(name + ": a tile-compressed HDU has no " + key);
      for (const std::string& value : values) {
        const std::optional<std::int64_t> number = CardInteger(value);
        if (!number || *number < 1) {
          throw DataError(name + ": a tile-compressed HDU's " + key + " is " + Quoted(value) +
                          ", not a positive integer");
        }
      }
    }
  }
  // cfitsio reads these as integers on opening the HDU, and its error
  // message for a long value that is not a number overflows its buffer,
  // killing the process.
  for (const char* key : {"ZBITPIX", "ZBLANK", "ZDITHER0"}) {
    for (const std::string& value : CardsNamed(cards, key)) {
      if (!IsNumber(value)) {
        throw DataError(name + ": a tile-compressed HDU's " + key + " is " + Quoted(value) +
                        ", not a number");
      }
    }
  }
  // A Rice-compressed HDU's options are read as integers (by cfitsio on
  // opening it, and here): cfitsio's error message for a long value that is
  // not one overflows its buffer, killing the process, so each ZVALn must be
  // a number. The block size, which cfitsio takes from ZVAL1 whatever ZNAME1
  // says, is a divisor on opening too (a ZVAL2 above 8 with a ZVAL1 below
  // 16 swaps them, but ZVAL1 then holds a byte count, also positive).
  bool rice = false;
  for (const std::string& value : CardsNamed(cards, "ZCMPTYPE")) {
    std::string_view text(value);
    if (text.empty() || text.front() != '\'') continue;
    text = text.substr(1, text.find('\'', 1) - 1);
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    rice = rice || text == "RICE_1" || text == "RICE_ONE";
  }
  if (!rice) return;
  for (int option = 1; option <= 9; ++option) {
    const std::string key = "ZVAL" + std::to_string(option);
    for (const std::string& value : CardsNamed(cards, key)) {
      double number = 0;
      if (!IsNumber(value, &number) || (option == 1 && !(number >= 1))) {
        throw DataError(name + ": a Rice-compressed HDU's " + key +
                        (option == 1 ? " (its block size)" : "") + " is " + Quoted(value) +
                        (option == 1 ? ", not a positive number" : ", not a number"));
      }
    }
  }
}

// cfitsio copies each TTYPEn of a table into a 70-byte name as it opens the
// HDU: a value that is not a quoted string is copied whole, and one of 70
// characters or more (a card with no comment) overflows it, killing the
// process.
void CheckColumnNames(const std::string& cards, const std::string& name, std::int64_t hdu) {
  for (std::size_t at = 0; at + kCardLength <= cards.size(); at += kCardLength) {
    const std::string_view card(cards.data() + at, kCardLength);
    const std::optional<std::string_view> text = ValueText(card);
    if (card.substr(0, 5) != "TTYPE" || !text) continue;
    std::string_view value = *text;
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    if (value.empty() || value.front() == '\'') continue;
    value = value.substr(0, value.find('/'));
    value = value.substr(0, value.find_last_not_of(' ') + 1);
    if (value.size() >= 68) {
      throw DataError(name + ": HDU " + std::to_string(hdu) + "'s " +
                      std::string(card.substr(0, card.substr(0, 8).find_last_not_of(' ') + 1)) +
                      " is " + Quoted(std::string(value)) + ", not a column name");
    }
  }
}

// A header of a million cards is none this tool reads: its walk is left to cfitsio.
constexpr std::size_t kMaxScannedHeader = 1000000 * kCardLength;

// Walks the HDUs of a FITS file as raw header blocks, before cfitsio opens
// it, and refuses the extension headers cfitsio would fail on as it opens
// them (CheckTileCards, CheckColumnNames). `read_block` fills one 2880-byte block at an offset and
// says whether it could. The walk stops, leaving the rest to cfitsio's own
// checks, at a header without END or with data too large to hold.
void CheckTileHeaders(const std::function<bool(std::uint64_t, char*)>& read_block,
                      const std::string& name) {
  std::array<char, kFitsBlock> block{};
  std::uint64_t offset = 0;
  for (std::int64_t hdu = 1;; ++hdu) {
    std::string cards;
    bool ended = false;
    while (!ended && cards.size() < kMaxScannedHeader && read_block(offset, block.data())) {
      offset += kFitsBlock;
      for (std::size_t at = 0; at < kFitsBlock && !ended; at += kCardLength) {
        cards.append(block.data() + at, kCardLength);
        ended = std::string_view(block.data() + at, 8) == "END     ";
      }
    }
    // Checked even without an END card: cfitsio reads the cards before it
    // looks for one.
    if (hdu > 1) CheckTileCards(cards, name);  // tiles live in extensions only
    // Every header's cards: where cfitsio finds an END this walk does not
    // (a stray byte after "END"), the first "header" holds the extensions'.
    CheckColumnNames(cards, name, hdu);
    if (!ended) return;
    // Each HDU's data size, from its structural cards: one cfitsio reads in
    // its own lax way (a stray byte may pass) is refused rather than guessed,
    // since a wrong size would skip the next header.
    auto integer = [&](const std::string& key, std::int64_t fallback, std::int64_t low) {
      const std::vector<std::string> values = CardsNamed(cards, key);
      if (values.empty()) return fallback;
      const std::optional<std::int64_t> number = CardInteger(values.front());
      if (!number || *number < low) {
        throw DataError(name + ": HDU " + std::to_string(hdu) + "'s " + key + " is " +
                        Quoted(values.front()) + ", not a valid count");
      }
      return *number;
    };
    const std::int64_t bitpix = integer("BITPIX", 0, std::numeric_limits<std::int64_t>::min());
    const std::int64_t naxis = integer("NAXIS", 0, 0);
    const std::int64_t pcount = integer("PCOUNT", 0, 0);
    const std::int64_t gcount = integer("GCOUNT", 1, 0);
    integer("THEAP", 0, 0);  // read as an integer, like the counts
    if (naxis > 999) return;
    std::uint64_t elements = naxis == 0 ? 0 : 1;
    for (std::int64_t axis = 1; axis <= naxis; ++axis) {
      const std::int64_t length = integer("NAXIS" + std::to_string(axis), 0, 0);
      // Random groups: a primary NAXIS1 of 0 counts no axis.
      if (hdu == 1 && axis == 1 && length == 0) continue;
      if (__builtin_mul_overflow(elements, static_cast<std::uint64_t>(length), &elements)) return;
    }
    std::uint64_t bytes = 0;
    if (__builtin_add_overflow(elements, static_cast<std::uint64_t>(pcount), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<std::uint64_t>(gcount), &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<std::uint64_t>(std::abs(bitpix) / 8), &bytes) ||
        __builtin_add_overflow(bytes, kFitsBlock - 1, &bytes) ||
        __builtin_add_overflow(offset, bytes / kFitsBlock * kFitsBlock, &offset)) {
      return;
    }
  }
}

// A FITS file held in memory: its first `size` bytes of `bytes`. cfitsio
// reads a memory file in whole 2880-byte blocks, so the buffer is padded
// with zeros to the next block; the size check still sees `size`.
InputImage ReadFitsPadded(std::vector<unsigned char> bytes, std::size_t size,
                          const std::string& name, std::optional<std::int32_t> hdu,
                          const std::string& extname = "") {
  bytes.resize((size + kFitsBlock - 1) / kFitsBlock * kFitsBlock, 0);
  CheckTileHeaders(
      [&bytes](std::uint64_t offset, char* block) {
        if (offset >= bytes.size()) return false;
        std::memcpy(block, bytes.data() + offset, kFitsBlock);
        return true;
      },
      name);
  void* memory = bytes.data();
  std::size_t memory_size = bytes.size();
  fitsfile* opened = nullptr;
  int status = 0;
  if (fits_open_memfile(&opened, name.c_str(), READONLY, &memory, &memory_size, 0, nullptr,
                        &status)) {
    throw DataError(name + " is not a FITS file (" + FitsStatusText(status) + ")");
  }
  FitsFile file(opened);
  return ReadFits(file.get(), name, hdu, extname, static_cast<LONGLONG>(size));
}

}  // namespace

void CloseDescriptor(int fd) { ::close(fd); }

StoredSamples::~StoredSamples() { ::munmap(const_cast<void*>(mapping_), length_); }

InputFile::InputFile(const std::string& path) : path_(path) {
  // Without blocking, so that opening a FIFO does not wait for a writer.
  fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (!fd_) {
    const int error = errno;
    // A socket cannot be opened at all; name it as the kind it is.
    if (error == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
      throw DataError(path + " is a socket, not a regular file");
    }
    throw DataError("cannot open " + path + ": " + std::strerror(error));
  }
  if (::fstat(fd_.Get(), &status) != 0) {
    throw DataError("cannot open " + path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) throw DataError(path + " is a folder, not an image");
  // Reading one would block until a writer comes or never end.
  if (S_ISFIFO(status.st_mode)) throw DataError(path + " is a FIFO, not a regular file");
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    throw DataError(path + " is a device, not a regular file");
  }
  if (!S_ISREG(status.st_mode)) throw DataError(path + " is not a file, not a regular file");
  size_ = static_cast<std::uint64_t>(status.st_size);
  std::array<unsigned char, 8> magic{};
  const ssize_t got = ::pread(fd_.Get(), magic.data(), magic.size(), 0);
  raw_ = got == 8 && std::memcmp(magic.data(), "COMAF32\n", magic.size()) == 0;
  gzip_ = got >= 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  // The other compressions cfitsio unpacks by itself: Unix compress, pack,
  // pkzip, bzip2.
  other_compression_ = got >= 4 && ((magic[0] == 0x1f && (magic[1] == 0x9d || magic[1] == 0x1e)) ||
                                    std::memcmp(magic.data(), "PK\3\4", 4) == 0 ||
                                    std::memcmp(magic.data(), "BZh", 3) == 0);
}

InputImage InputFile::Read(std::optional<std::int32_t> hdu, const std::string& extname,
                           bool in_place) const {
  if (raw_) {
    if (hdu) throw DataError(path_ + " is a raw image; it has no HDU " + std::to_string(*hdu));
    if (!extname.empty()) throw DataError(path_ + " is a raw image; it has no HDU " + extname);
    InputImage input;
    std::string error;
    std::FILE* file = ::fdopen(::dup(fd_.Get()), "rb");
    if (file == nullptr) throw DataError("cannot read " + path_ + ": " + std::strerror(errno));
    const bool read = ReadRawImage(file, size_, path_, &input.image, &error);
    std::fclose(file);
    if (!read) throw DataError(error);
    return input;
  }
  if (gzip_) {
    // Decompressed here rather than by cfitsio, so that the size the header
    // is checked against is the decompressed stream's.
    gzFile stream = ::gzdopen(::dup(fd_.Get()), "rb");
    if (stream == nullptr) throw DataError("cannot read " + path_ + ": out of memory");
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    for (;;) {
      if (bytes.size() - size < (1u << 20))
        bytes.resize(std::max<std::size_t>(2 * bytes.size(), 1u << 20));
      const int n =
          ::gzread(stream, bytes.data() + size,
                   static_cast<unsigned>(std::min<std::size_t>(bytes.size() - size, 1u << 30)));
      if (n < 0) {
        ::gzclose(stream);
        throw DataError(path_ + " is not a FITS file (a broken gzip stream)");
      }
      if (n == 0) break;
      size += static_cast<std::size_t>(n);
    }
    ::gzclose(stream);
    return ReadFitsPadded(std::move(bytes), size, path_, hdu, extname);
  }
  fitsfile* opened = nullptr;
  int status = 0;
  // cfitsio opens the file this object opened, through its descriptor; the
  // disk-file entry applies no cfitsio filename syntax (brackets, filters).
  // The other compressions are unpacked by a cfitsio that picks the unpacker
  // by the file's name, so it gets the name, once it is known to name the
  // file opened here.
  std::string name = "/proc/self/fd/" + std::to_string(fd_.Get());
  if (other_compression_) {
    struct stat named {
    }, opened_file{};
    if (::stat(path_.c_str(), &named) != 0 || ::fstat(fd_.Get(), &opened_file) != 0 ||
        named.st_dev != opened_file.st_dev || named.st_ino != opened_file.st_ino) {
      throw DataError(path_ + " was replaced while it was read");
    }
    name = path_;
  }
  if (!other_compression_) {
    CheckTileHeaders(
        [this](std::uint64_t offset, char* block) {
          if (offset >= size_) return false;
          std::memset(block, 0, kFitsBlock);
          const ssize_t got = ::pread(fd_.Get(), block, kFitsBlock, static_cast<off_t>(offset));
          return got > 0;
        },
        path_);
  }
  if (fits_open_diskfile(&opened, name.c_str(), READONLY, &status)) {
    throw DataError(path_ + " is not a FITS file (" + FitsStatusText(status) + ")");
  }
  FitsFile file(opened);
  // A file cfitsio has unpacked holds more than its size on disk, and its
  // unpacked size is not known here: the header is then not checked
  // against it (cfitsio still refuses to read past the end).
  const LONGLONG held =
      other_compression_ ? std::numeric_limits<LONGLONG>::max() : static_cast<LONGLONG>(size_);
  const int fd = fd_.Get();
  const ReadAt read_at = [fd](std::uint64_t offset, void* into, std::size_t bytes) {
    auto* to = static_cast<char*>(into);
    while (bytes > 0) {
      const ssize_t got = ::pread(fd, to, bytes, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got == 0) errno = EIO;  // the file ended early: it shrank while read
        return false;
      }
      to += got;
      bytes -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  };
  // The mapping starts at the file's start, which is page-aligned, and its
  // pages are all mapped at once: a frame's rings reach nearly all of them.
  const MapAt map_at = [fd](std::uint64_t offset, std::size_t bytes) {
    std::shared_ptr<const StoredSamples> stored;
    if (offset > std::numeric_limits<std::size_t>::max() - bytes) return stored;
    const std::size_t length = static_cast<std::size_t>(offset) + bytes;
    void* const mapping = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapping != MAP_FAILED) {
      stored =
          std::make_shared<const StoredSamples>(mapping, length, static_cast<std::size_t>(offset));
    }
    return stored;
  };
  // A file cfitsio unpacked is not the file on disk.
  if (other_compression_) return ReadFits(file.get(), path_, hdu, extname, held);
  return ReadFits(file.get(), path_, hdu, extname, held, read_at, in_place ? map_at : MapAt{});
}

InputName SplitInputName(const std::string& text) {
  InputName name{text, std::nullopt, ""};
  const std::size_t open = text.rfind('[');
  if (text.empty() || text.back() != ']' || open == std::string::npos || open == 0) return name;
  struct stat status {};
  if (::stat(text.c_str(), &status) == 0) return name;  // a file of that very name
  const std::string inside = text.substr(open + 1, text.size() - open - 2);
  const bool digits = std::all_of(inside.begin(), inside.end(),
                                  [](unsigned char c) { return std::isdigit(c) != 0; });
  const bool word = std::all_of(inside.begin(), inside.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.';
  });
  if (inside.empty() || !word) return name;
  if (digits) {
    std::int32_t hdu = 0;
    const auto [stop, ec] = std::from_chars(inside.data(), inside.data() + inside.size(), hdu);
    // Beyond 32 bits no file has that HDU: the whole name is then missing.
    if (ec != std::errc() || stop != inside.data() + inside.size()) return name;
    name.hdu = hdu;
  } else {
    name.extname = inside;
  }
  name.path = text.substr(0, open);
  return name;
}

InputImage ReadFitsMemory(const void* bytes, std::size_t size, const std::string& name,
                          std::optional<std::int32_t> hdu) {
  std::vector<unsigned char> copy(static_cast<const unsigned char*>(bytes),
                                  static_cast<const unsigned char*>(bytes) + size);
  return ReadFitsPadded(std::move(copy), size, name, hdu);
}

FitsHeader HeaderFromInput(const std::string& input_header, std::vector<FitsKeyword> keywords,
                           std::vector<std::string> history, std::vector<std::string> dropped) {
  std::vector<std::string> names = std::move(dropped);
  for (const FitsKeyword& key : keywords) names.push_back(key.name);
  return FitsHeader{InheritedCards(input_header, names), std::move(keywords), std::move(history)};
}

void WriteFitsImage(ByteSink& sink, FitsEncoding encoding, std::int32_t width, std::int32_t height,
                    const ImageRows& rows, const FitsHeader& header,
                    std::optional<std::uint32_t> data_sum) {
  switch (encoding) {
    case FitsEncoding::kPlain:
      WritePlain(sink, width, height, rows, header, data_sum);
      break;
    case FitsEncoding::kGzip: {
      GzipSink gzip(sink, "a gzip stream");
      WritePlain(gzip, width, height, rows, header, data_sum);
      gzip.Finish();
      break;
    }
    case FitsEncoding::kTiled: {
      // cfitsio compresses a whole image: the bands are made into one.
      FrameSamples whole =
          SampleBuffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      const std::int32_t band = BandRows(width);
      for (std::int32_t first = 0; first < height; first += band) {
        const std::int32_t n = std::min(band, height - first);
        float* into =
            whole.data() + static_cast<std::size_t>(first) * static_cast<std::size_t>(width);
        const float* made = rows(first, n, into);
        if (made != into) {
          std::memcpy(
              into, made,
              static_cast<std::size_t>(n) * static_cast<std::size_t>(width) * sizeof(float));
        }
      }
      WriteTiled(sink, width, height, whole.data(), header);
      break;
    }
  }
}

void WriteFitsImage(ByteSink& sink, FitsEncoding encoding, std::int32_t width, std::int32_t height,
                    const float* samples, const FitsHeader& header) {
  if (encoding == FitsEncoding::kTiled) {
    WriteTiled(sink, width, height, samples, header);
    return;
  }
  WriteFitsImage(sink, encoding, width, height, WholeImageRows(samples, width), header,
                 std::nullopt);
}

void WriteFits(files::Output& out, std::int32_t width, std::int32_t height, const float* samples,
               const FitsHeader& header) {
  OutputSink sink(out);
  WriteFitsImage(sink, FitsEncodingFor(out.path()), width, height, samples, header);
}

void WriteFits(files::Output& out, std::int32_t width, std::int32_t height, const ImageRows& rows,
               const FitsHeader& header, std::optional<std::uint32_t> data_sum) {
  OutputSink sink(out);
  WriteFitsImage(sink, FitsEncodingFor(out.path()), width, height, rows, header, data_sum);
}

void WriteFitsSet(std::span<const ImageOutput> outputs, std::int32_t width, std::int32_t height,
                  const ImageSetRows& make) {
  const std::size_t images = outputs.size();
  if (images == 0) return;
  std::vector<std::unique_ptr<OutputSink>> files;
  std::vector<std::unique_ptr<GzipSink>> gzips;
  std::vector<ByteSink*> sinks(images, nullptr);
  std::vector<const FitsHeader*> headers;
  std::vector<std::size_t> tiled;
  for (std::size_t i = 0; i < images; ++i) {
    headers.push_back(&outputs[i].header);
    const FitsEncoding encoding = FitsEncodingFor(outputs[i].out->path());
    if (encoding == FitsEncoding::kTiled) {
      tiled.push_back(i);
      continue;
    }
    sinks[i] = files.emplace_back(std::make_unique<OutputSink>(*outputs[i].out)).get();
    if (encoding == FitsEncoding::kGzip) {
      sinks[i] = gzips.emplace_back(std::make_unique<GzipSink>(*sinks[i], "a gzip stream")).get();
    }
  }
  if (tiled.size() < images) {
    // Where every plain image's file can go back to its header, the images
    // are made once, their sums taken as they are written; a gzip stream or
    // a stream output needs the sums before the first byte.
    const bool rewritable = std::all_of(sinks.begin(), sinks.end(), [](const ByteSink* sink) {
      return sink == nullptr || sink->Rewritable();
    });
    if (rewritable) {
      WritePlacedSet(sinks, headers, width, height, make);
    } else {
      WritePlainSet(sinks, headers, DataSums(width, height, images, make), width, height, make);
    }
  }
  for (const std::unique_ptr<GzipSink>& gzip : gzips) gzip->Finish();
  // cfitsio compresses a whole image: each is made whole first, the others'
  // bands made beside it and dropped.
  for (const std::size_t t : tiled) {
    OutputSink sink(*outputs[t].out);
    const ImageRows one = [&make, images, t, width](std::int32_t first, std::int32_t n,
                                                    float* room) {
      std::vector<std::vector<float>> others(
          images,
          std::vector<float>(static_cast<std::size_t>(n) * static_cast<std::size_t>(width)));
      std::vector<float*> into(images);
      for (std::size_t i = 0; i < images; ++i) into[i] = i == t ? room : others[i].data();
      make(first, n, into);
      return static_cast<const float*>(room);
    };
    WriteFitsImage(sink, FitsEncoding::kTiled, width, height, one, outputs[t].header, std::nullopt);
  }
}
