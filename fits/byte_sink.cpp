/*
 * Byte sinks that carry bytes to a destination. OutputSink passes writes to an output, shifting
 * random-access writes by its start and turning file errors into data errors; GzipSink compresses
 * its input into a buffer and writes each filled buffer to another sink. Finish must follow the
 * last Write, or the gzip trailer is never written.
 */
#include "fits/byte_sink.h"

#include <limits>
#include <stdexcept>

#include "imaging/data_error.h"

void OutputSink::Write(const void* data, std::size_t size) {
  try {
    out_.Write(data, size);
  } catch (const files::FileError& e) {
    throw DataError(e.what());
  }
}

void ByteSink::WriteAt(std::uint64_t, const void*, std::size_t) {
  throw std::logic_error("this sink cannot go back over what it wrote");
}

// Offsets count from this sink's start, so offset 0 lands at start_ in the output.
void OutputSink::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  try {
    out_.WriteAt(start_ + offset, data, size);
  } catch (const files::FileError& e) {
    throw DataError(e.what());
  }
}

namespace {
constexpr std::size_t kGzipBuffer = 1 << 18;
}

GzipSink::GzipSink(ByteSink& out, std::string name)
    : out_(out), name_(std::move(name)), buffer_(kGzipBuffer) {
  // 15 + 16: the largest window, with a gzip header and trailer.
  if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw DataError("cannot compress " + name_ + ": out of memory");
  }
}

GzipSink::~GzipSink() { deflateEnd(&stream_); }

void GzipSink::Deflate(int flush) {
  int result = Z_OK;
  // A completely filled buffer means deflate may hold more output, so the loop runs again; it
  // stops on a partly filled buffer or at stream end.
  do {
    stream_.next_out = buffer_.data();
    stream_.avail_out = static_cast<uInt>(buffer_.size());
    result = deflate(&stream_, flush);
    if (result == Z_STREAM_ERROR) throw DataError("cannot compress " + name_);
    out_.Write(buffer_.data(), buffer_.size() - stream_.avail_out);
  } while (stream_.avail_out == 0 && result != Z_STREAM_END);
}

void GzipSink::Write(const void* data, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();
  while (size > 0) {
    // avail_in is a uInt, so larger writes go in pieces of at most its maximum.
    const std::size_t piece = size < kMaxPiece ? size : kMaxPiece;
    stream_.next_in = bytes;
    stream_.avail_in = static_cast<uInt>(piece);
    Deflate(Z_NO_FLUSH);
    bytes += piece;
    size -= piece;
  }
}

void GzipSink::Finish() {
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  Deflate(Z_FINISH);
}
