// Reading FITS: every BITPIX with BSCALE, BZERO and BLANK applied, the choice
// of HDU, and the exact round trip FITS -> raw -> FITS.
#include <fitsio.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "cli/frame_run.h"
#include "engine/coma_core.h"
#include "fits/fits_image.h"
#include "tests/cli/tool_support.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct BitpixCase {
  const char* name;
  HduSpec hdu;
  std::vector<float> expected;  // what convert must give, in order
  bool in_place = false;        // left in the file when read in place
};

std::vector<BitpixCase> BitpixCases() {
  const std::vector<long> axes = {3, 2};
  auto hdu = [&axes](int bitpix, std::vector<double> stored, std::optional<double> bscale,
                     std::optional<double> bzero, std::optional<long long> blank) {
    HduSpec h;
    h.bitpix = bitpix;
    h.axes = axes;
    h.stored = std::move(stored);
    h.bscale = bscale;
    h.bzero = bzero;
    h.blank = blank;
    return h;
  };
  return {
      {"bitpix8_blank",
       hdu(BYTE_IMG, {0, 1, 2, 255, 7, 254}, 2.0, -10.0, 7),
       {-10, -8, -6, 500, kNaN, 498}},
      {"bitpix16_unsigned",
       hdu(SHORT_IMG, {-32768, -1, 0, 1, 32767, -100}, std::nullopt, 32768.0, std::nullopt),
       {0, 32767, 32768, 32769, 65535, 32668}},
      {"bitpix16_scaled_blank",
       hdu(SHORT_IMG, {-5, 0, 5, -32768, 3, 1}, 0.25, 100.0, -32768),
       {98.75f, 100, 101.25f, kNaN, 100.75f, 100.25f}},
      // 16777217 has no float: the scaled value is rounded once, to even.
      {"bitpix32_rounding",
       hdu(LONG_IMG, {16777217, 16777219, -2147483647, 0, 2, 3}, 1.0, 0.0, std::nullopt),
       {16777216, 16777220, -2147483648.0f, 0, 2, 3}},
      {"bitpix64",
       hdu(LONGLONG_IMG, {-9, 8, 1LL << 40, 0, 5, 6}, 0.5, std::nullopt, 5),
       {-4.5f, 4, 549755813888.0f, 0, kNaN, 3}},
      {"bitpix_minus64",
       hdu(DOUBLE_IMG, {0.1, -2.5, 1e300, -1e300, std::nan(""), 1e-50}, std::nullopt, std::nullopt,
           std::nullopt),
       {0.1f, -2.5f, std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), kNaN, 0}},
      {"bitpix_minus32_scaled",
       hdu(FLOAT_IMG, {1, 2, 3, -0.5, std::nan(""), 0}, 3.0, 1.0, std::nullopt),
       {4, 7, 10, -0.5f, kNaN, 1}},
      // Stored as they are, with no scaling or with the identity: the file's
      // bytes, read by the tool itself.
      {"bitpix_minus32_plain",
       hdu(FLOAT_IMG, {1.5, -0.0, HUGE_VAL, std::nan(""), 1e-40, -3}, std::nullopt, std::nullopt,
           std::nullopt),
       {1.5f, -0.0f, std::numeric_limits<float>::infinity(), kNaN, 1e-40f, -3},
       true},
      {"bitpix_minus32_identity_scaling",
       hdu(FLOAT_IMG, {1.5, -0.0, 7, std::nan(""), 1e-40, -3}, 1.0, 0.0, std::nullopt),
       {1.5f, -0.0f, 7, kNaN, 1e-40f, -3},
       true},
      {"bitpix_minus32_offset_only",
       hdu(FLOAT_IMG, {1, 2, 3, -0.5, std::nan(""), 0}, std::nullopt, 2.5, std::nullopt),
       {3.5f, 4.5f, 5.5f, 2, kNaN, 2.5f}},
  };
}

// gtest names a failing case by this instead of its bytes.
void PrintTo(const BitpixCase& c, std::ostream* os) { *os << c.name; }

class BitpixConversion : public ::testing::TestWithParam<BitpixCase> {};

TEST_P(BitpixConversion, ScaledSamplesAndBlanks) {
  const BitpixCase& c = GetParam();
  ScratchDir scratch;
  WriteFits(scratch.Path("in.fits"), {c.hdu});
  const RunResult run = RunTool({"convert", scratch.Path("in.fits"), scratch.Path("out.f32")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Image raw = DecodeRaw(scratch.Path("out.f32"));
  EXPECT_EQ(raw.width, 3);
  EXPECT_EQ(raw.height, 2);
  EXPECT_TRUE(SameSamples(raw.samples, c.expected, true));
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_EQ(std::isnan(raw.samples[i]), std::isnan(c.expected[i])) << "sample " << i;
  }

  // Asked to read in place, the reader leaves exactly the unscaled
  // single-precision data in the file, and the samples are the same bits.
  const InputImage read = InputFile(scratch.Path("in.fits")).Read(std::nullopt, "", true);
  EXPECT_EQ(read.stored != nullptr, c.in_place);
  EXPECT_EQ(read.image.samples.empty(), c.in_place);
  const SourceImage source = FrameSource(read);
  std::vector<float> samples;
  for (std::int32_t y = 0; y < read.image.height; ++y) {
    for (std::int32_t x = 0; x < read.image.width; ++x) {
      samples.push_back(SourceSample(source, x, y));
    }
  }
  EXPECT_TRUE(SameSamples(samples, c.expected, true));
}

INSTANTIATE_TEST_SUITE_P(AllBitpix, BitpixConversion, ::testing::ValuesIn(BitpixCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// A tile-compressed image reads as cfitsio itself reads it, for every
// algorithm, lossless and quantised, in tiles that do not divide the image
// (the last tile of each row and column is cut short), read from the file or
// from a gzip-wrapped copy.
struct TiledCase {
  const char* name;
  int algorithm;
  int bitpix;
  bool wrapped;
};

void PrintTo(const TiledCase& c, std::ostream* os) { *os << c.name; }

class TiledInput : public ::testing::TestWithParam<TiledCase> {};

TEST_P(TiledInput, ReadsAsCfitsioDoes) {
  const TiledCase& c = GetParam();
  ScratchDir scratch;
  const std::string path = scratch.Path("in.fits.fz");
  long axes[2] = {21, 13};
  long tile[2] = {8, 5};
  // Integers for the integer images (cfitsio compresses them only from
  // their own type), with fractions for the floating-point ones.
  std::vector<int> integers(21 * 13);
  std::vector<float> written(integers.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    integers[i] = static_cast<int>(i * 37 % 251);
    written[i] = static_cast<float>(integers[i]) + 0.37f;
  }
  fitsfile* file = nullptr;
  int status = 0;
  fits_create_file(&file, path.c_str(), &status);
  fits_set_compression_type(file, c.algorithm, &status);
  fits_set_tile_dim(file, 2, tile, &status);
  fits_create_img(file, c.bitpix, 2, axes, &status);
  if (c.bitpix == FLOAT_IMG) {
    fits_write_img(file, TFLOAT, 1, static_cast<LONGLONG>(written.size()), written.data(), &status);
  } else if (c.bitpix == LONG_IMG) {
    fits_write_img(file, TINT, 1, static_cast<LONGLONG>(integers.size()), integers.data(), &status);
  } else if (c.bitpix == SHORT_IMG) {
    std::vector<short> shorts(integers.begin(), integers.end());
    fits_write_img(file, TSHORT, 1, static_cast<LONGLONG>(shorts.size()), shorts.data(), &status);
  } else {
    std::vector<unsigned char> bytes(integers.begin(), integers.end());
    fits_write_img(file, TBYTE, 1, static_cast<LONGLONG>(bytes.size()), bytes.data(), &status);
  }
  fits_close_file(file, &status);
  ASSERT_EQ(status, 0);
  std::vector<float> expected(written.size());
  fits_open_file(&file, path.c_str(), READONLY, &status);
  fits_movabs_hdu(file, 2, nullptr, &status);
  fits_read_img(file, TFLOAT, 1, static_cast<LONGLONG>(expected.size()), nullptr, expected.data(),
                nullptr, &status);
  fits_close_file(file, &status);
  ASSERT_EQ(status, 0);

  std::string input = path;
  if (c.wrapped) {
    input = scratch.Path("in.fits.fz.gz");
    const std::string bytes = ReadBytes(path);
    gzFile out = gzopen(input.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
  }
  const RunResult run = RunTool({"convert", input, scratch.Path("out.f32")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Image raw = DecodeRaw(scratch.Path("out.f32"));
  EXPECT_EQ(raw.width, 21);
  EXPECT_EQ(raw.height, 13);
  EXPECT_TRUE(SameSamples(raw.samples, expected));
  // A compressed image has no samples to read in place: they are unpacked.
  const InputImage read = InputFile(input).Read(std::nullopt, "", true);
  EXPECT_EQ(read.stored, nullptr);
  EXPECT_TRUE(SameSamples({read.image.samples.begin(), read.image.samples.end()}, expected));
}

INSTANTIATE_TEST_SUITE_P(
    EveryAlgorithm, TiledInput,
    ::testing::Values(TiledCase{"gzip1_short", GZIP_1, SHORT_IMG, false},
                      TiledCase{"gzip1_short_wrapped", GZIP_1, SHORT_IMG, true},
                      TiledCase{"gzip2_int", GZIP_2, LONG_IMG, false},
                      TiledCase{"gzip2_float_quantised", GZIP_2, FLOAT_IMG, true},
                      TiledCase{"rice_byte", RICE_1, BYTE_IMG, false},
                      TiledCase{"rice_float_quantised", RICE_1, FLOAT_IMG, false},
                      TiledCase{"hcompress_short", HCOMPRESS_1, SHORT_IMG, false},
                      TiledCase{"hcompress_int", HCOMPRESS_1, LONG_IMG, true},
                      TiledCase{"plio_short", PLIO_1, SHORT_IMG, false}),
    [](const auto& p) { return std::string(p.param.name); });

HduSpec Constant(float value, std::vector<long> axes) {
  HduSpec h;
  h.bitpix = FLOAT_IMG;
  h.axes = axes;
  std::size_t count = 1;
  for (long a : axes) count *= static_cast<std::size_t>(a);
  h.stored.assign(count, value);
  return h;
}

HduSpec Empty() {
  HduSpec h;
  h.bitpix = BYTE_IMG;
  return h;
}

HduSpec Table() {
  HduSpec h;
  h.table = true;
  return h;
}

// Which HDU is read: the first 2-D image unless --hdu names one; a plane of
// a cube whose further axes have length 1 counts as 2-D.
TEST(HduSelection, FirstTwoDimensionalImageOrTheOneNamed) {
  struct Case {
    const char* name;
    std::vector<HduSpec> hdus;
    std::vector<std::string> hdu_option;
    float expected;
  };
  const std::vector<Case> cases = {
      {"primary", {Constant(1, {4, 3}), Constant(2, {4, 3})}, {}, 1},
      {"extension_named", {Constant(1, {4, 3}), Constant(2, {4, 3})}, {"--hdu", "1"}, 2},
      {"primary_named", {Constant(1, {4, 3}), Constant(2, {4, 3})}, {"--hdu", "0"}, 1},
      {"past_empty_primary_and_table", {Empty(), Table(), Constant(3, {4, 3})}, {}, 3},
      {"past_one_dimensional", {Constant(9, {12}), Constant(4, {4, 3})}, {}, 4},
      {"past_cube", {Constant(9, {4, 3, 2}), Constant(5, {4, 3})}, {}, 5},
      {"single_plane_cube", {Constant(6, {4, 3, 1})}, {}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    WriteFits(scratch.Path("in.fits"), c.hdus);
    std::vector<std::string> args = {"convert", scratch.Path("in.fits"), scratch.Path("out.f32")};
    args.insert(args.end(), c.hdu_option.begin(), c.hdu_option.end());
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image raw = DecodeRaw(scratch.Path("out.f32"));
    EXPECT_EQ(raw.width, 4);
    EXPECT_EQ(raw.height, 3);
    EXPECT_EQ(raw.samples, std::vector<float>(12, c.expected));
    // Read in place, the chosen HDU's own data are found in the file.
    std::optional<std::int32_t> hdu;
    if (!c.hdu_option.empty()) hdu = std::stoi(c.hdu_option[1]);
    const InputImage read = InputFile(scratch.Path("in.fits")).Read(hdu, "", true);
    ASSERT_NE(read.stored, nullptr);
    const SourceImage source = FrameSource(read);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(SourceSample(source, x, y), c.expected);
    }
  }
}

// FITS -> raw -> FITS keeps every sample bit for bit, the special values
// included.
TEST(Convert, RoundTripIsExact) {
  const std::vector<std::uint32_t> bits = {
      0x00000000, 0x80000000,  // +0, -0
      0x7F800000, 0xFF800000,  // +inf, -inf
      0x7FC00000, 0x7FC12345,  // quiet NaNs, one with a payload
      0x00000001, 0x807FFFFF,  // smallest and largest-magnitude negative subnormal
      0x7F7FFFFF, 0x3F800001,  // largest float, 1 + ulp
      0x40ADB9D0, 0xC2F60000,
  };
  Image image{4, 3, {}};
  for (std::uint32_t b : bits) image.samples.push_back(FromBits(b));
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("a.fits"), image);
  ASSERT_EQ(RunTool({"convert", scratch.Path("a.fits"), scratch.Path("b.f32")}).exit_code, 0);
  const RunResult back = RunTool({"convert", scratch.Path("b.f32"), scratch.Path("c.FITS")});
  ASSERT_EQ(back.exit_code, 0) << back.err;

  EXPECT_TRUE(SameSamples(DecodeRaw(scratch.Path("b.f32")).samples, image.samples));
  const FitsPrimary c = DecodeFits(scratch.Path("c.FITS"));
  EXPECT_EQ(c.bitpix, -32);
  EXPECT_EQ(c.image.width, 4);
  EXPECT_EQ(c.image.height, 3);
  EXPECT_TRUE(SameSamples(c.image.samples, image.samples));
}

// The galaxy's 16-bit integers arrive in the raw file as the same numbers.
TEST(RealImages, GalaxyConvertsToItsIntegers) {
  const std::string data = DataDir();
  if (data.empty()) GTEST_SKIP() << "no real images: " << COMA_DATA_DIR << " is absent";
  const std::string input = data + "/photutils_M51.fits";
  const FitsPrimary galaxy = DecodeFits(input);
  ScratchDir scratch;
  const RunResult run = RunTool({"convert", input, scratch.Path("g.f32")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Image raw = DecodeRaw(scratch.Path("g.f32"));
  EXPECT_EQ(raw.width, 512);
  EXPECT_EQ(raw.height, 512);
  EXPECT_TRUE(SameSamples(raw.samples, galaxy.image.samples));
}

}  // namespace
