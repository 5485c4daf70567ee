// Where an encoder's bytes go: an output file, or a gzip stream over another
// sink. Encoders write in pieces, so no output needs a copy of the
// whole file in memory.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/output_set.h"

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Throws DataError naming the file on failure.
  virtual void Write(const void* data, std::size_t size) = 0;
  // Flushes what the sink still holds; call once after the last Write.
  virtual void Finish() {}
  // Whether WriteAt can place bytes: a file can; a stream, or bytes
  // compressed on their way, cannot.
  virtual bool Rewritable() const { return false; }
  // Writes `size` bytes `offset` bytes after the sink's first byte, over
  // bytes written or beyond them; several threads may place parts that do
  // not overlap at once. Only where Rewritable(); throws DataError naming
  // the file.
  virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
};

// Writes into a pending output of a run (see files/output_set.h).
class OutputSink : public ByteSink {
 public:
  explicit OutputSink(files::Output& out) : out_(out), start_(out.size()) {}
  void Write(const void* data, std::size_t size) override;
  bool Rewritable() const override { return out_.rewritable(); }
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override;

 private:
  files::Output& out_;
  std::uint64_t start_;  // where the sink's first byte lies in the output
};

// A gzip member (as gzip(1) writes) of everything written, passed on to `out`.
class GzipSink : public ByteSink {
 public:
  GzipSink(ByteSink& out, std::string name);
  ~GzipSink() override;
  GzipSink(const GzipSink&) = delete;
  GzipSink& operator=(const GzipSink&) = delete;
  void Write(const void* data, std::size_t size) override;
  void Finish() override;

 private:
  void Deflate(int flush);
  ByteSink& out_;
  std::string name_;
  z_stream stream_{};
  std::vector<unsigned char> buffer_;
};
