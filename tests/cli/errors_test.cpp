// Every refusal: the exit status (2 for the command line, 1 for files and
// data), one line on stderr naming the problem, no file created, changed or
// left behind (temporaries included), and the input untouched.
#include <fitsio.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/cli/tool_support.h"

namespace {

namespace fs = std::filesystem;

// A 20 x 20 Rice-compressed in.fits.fz of zeros whose card `card` has its
// last two characters replaced by `ending`.
void WriteRiceWithCardEnding(const ScratchDir& s, const std::string& card,
                             const std::string& ending) {
  fitsfile* file = nullptr;
  int status = 0;
  long axes[2] = {20, 20};
  std::vector<short> zeros(400, 0);
  fits_create_file(&file, s.Path("in.fits.fz").c_str(), &status);
  fits_set_compression_type(file, RICE_1, &status);
  fits_create_img(file, SHORT_IMG, 2, axes, &status);
  fits_write_img(file, TSHORT, 1, 400, zeros.data(), &status);
  fits_close_file(file, &status);
  ASSERT_EQ(status, 0);
  std::string bytes = ReadBytes(s.Path("in.fits.fz"));
  const std::size_t at = bytes.find(card);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + card.size() - 2, 2, ending);
  WriteBytes(s.Path("in.fits.fz"), bytes);
}

// A 20 x 20 image of shorts compressed by `algorithm` in tiles of 20 x 4,
// written as `name` (gzip-wrapped as a whole when `wrapped`), after `edit`
// has changed its first tile. `edit` gets the file's bytes, the offset of the
// first row's descriptor (length, then heap offset, each 4 bytes big-endian)
// and that of the tile's compressed stream.
void WriteCompressedTiles(const ScratchDir& s, const std::string& name, int algorithm, bool wrapped,
                          const std::function<void(std::string&, std::size_t, std::size_t)>& edit) {
  fitsfile* file = nullptr;
  int status = 0;
  long axes[2] = {20, 20};
  long tile[2] = {20, 4};
  std::vector<short> samples(400);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i * 37);
  const std::string plain = s.Path("tiles.fz");
  fits_create_file(&file, plain.c_str(), &status);
  fits_set_compression_type(file, algorithm, &status);
  fits_set_tile_dim(file, 2, tile, &status);
  fits_create_img(file, SHORT_IMG, 2, axes, &status);
  fits_write_img(file, TSHORT, 1, 400, samples.data(), &status);
  LONGLONG header = 0, data = 0, end = 0, row_bytes = 0, rows = 0;
  fits_get_hduaddrll(file, &header, &data, &end, &status);
  fits_read_key(file, TLONGLONG, "NAXIS1", &row_bytes, nullptr, &status);
  fits_read_key(file, TLONGLONG, "NAXIS2", &rows, nullptr, &status);
  fits_close_file(file, &status);
  ASSERT_EQ(status, 0);
  std::string bytes = ReadBytes(plain);
  fs::remove(plain);
  const auto descriptor = static_cast<std::size_t>(data);
  std::uint32_t offset = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    offset = offset << 8 | static_cast<unsigned char>(bytes[descriptor + i]);
  }
  edit(bytes, descriptor, static_cast<std::size_t>(data + row_bytes * rows) + offset);
  if (!wrapped) {
    WriteBytes(s.Path(name), bytes);
    return;
  }
  gzFile out = gzopen(s.Path(name).c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  ASSERT_EQ(gzclose(out), Z_OK);
}

// An edit for WriteCompressedTiles replacing each text `from` in the file by
// `to` (of the same length).
std::function<void(std::string&, std::size_t, std::size_t)> Replacing(
    std::vector<std::pair<std::string, std::string>> texts) {
  return [texts](std::string& bytes, std::size_t, std::size_t) {
    for (const auto& [from, to] : texts) {
      const std::size_t at = bytes.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      bytes.replace(at, from.size(), to);
    }
  };
}

// The first tile's compressed length, as its descriptor holds it.
std::uint32_t TileLength(const std::string& bytes, std::size_t descriptor) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    length = length << 8 | static_cast<unsigned char>(bytes[descriptor + i]);
  }
  return length;
}

void SetTileLength(std::string& bytes, std::size_t descriptor, std::uint32_t length) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[descriptor + i] = static_cast<char>(length >> (24 - 8 * i) & 0xff);
  }
}

// The first tile's gzip stream cut to half its length: zlib then asks for
// more input, which cfitsio takes for a request for more room.
void CutFirstTile(std::string& bytes, std::size_t descriptor, std::size_t) {
  SetTileLength(bytes, descriptor, TileLength(bytes, descriptor) / 2);
}

// in.fits: a 9 x 7 image and a binary table whose TTYPE1 card has
// `after_name` (72 characters) after its name.
void WriteTableWithColumnName(const ScratchDir& s, const std::string& after_name) {
  HduSpec image;
  image.axes = {9, 7};
  image.stored.assign(63, 1.0);
  HduSpec table;
  table.table = true;
  WriteFits(s.Path("in.fits"), {image, table});
  std::string bytes = ReadBytes(s.Path("in.fits"));
  const std::size_t at = bytes.find("TTYPE1  = ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(after_name.size(), 72u);
  bytes.replace(at + 8, 72, after_name);
  WriteBytes(s.Path("in.fits"), bytes);
}

struct ErrorCase {
  const char* name;
  // Files the case needs, made in the scratch folder before the run.
  std::function<void(const ScratchDir&)> setup;
  // Arguments; "@name" stands for the path of `name` in the scratch folder.
  std::vector<std::string> args;
  int exit_code;
  const char* message;
};

Image Frame() {
  Image image{9, 7, std::vector<float>(63)};
  for (std::size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = float(i);
  return image;
}

void InputFits(const ScratchDir& s) { WriteFitsImage(s.Path("in.fits"), Frame()); }

void InputRaw(const ScratchDir& s) {
  InputFits(s);
  ASSERT_EQ(RunTool({"convert", s.Path("in.fits"), s.Path("in.f32")}).exit_code, 0);
}

std::vector<std::string> Model(std::vector<std::string> extra) {
  std::vector<std::string> args = {"model",    "@in.fits", "--center", "4,3",
                                   "--radius", "3",        "-o",       "@m.fits"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The standard model command on the tile-compressed in.fits.fz.
std::vector<std::string> ModelOfTiles() {
  std::vector<std::string> args = Model({});
  args[1] = "@in.fits.fz";
  return args;
}

// Replaces the value that follows `option` in the standard model command.
std::vector<std::string> ModelWith(const std::string& option, const std::string& value) {
  std::vector<std::string> args = Model({});
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) args[i + 1] = value;
  }
  return args;
}

// comamodel enhance on in.fits; a later --center or -o replaces the first.
std::vector<std::string> Enhance(std::vector<std::string> extra) {
  std::vector<std::string> args = {"enhance", "@in.fits", "--center", "4,3", "-o", "@e.fits"};
  for (std::size_t i = 0; i + 1 < extra.size(); ++i) {
    for (std::size_t k = 2; k + 1 < args.size(); k += 2) {
      if (args[k] == extra[i]) {
        args[k + 1] = extra[i + 1];
        extra.erase(extra.begin() + static_cast<std::ptrdiff_t>(i),
                    extra.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        i = static_cast<std::size_t>(-1);
        break;
      }
    }
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<ErrorCase> Cases() {
  const auto none = [](const ScratchDir&) {};
  return {
      // The command line.
      {"no_subcommand", none, {}, 2, "subcommand is required"},
      {"unknown_subcommand", InputFits, {"paint", "@in.fits"}, 2, "unknown subcommand 'paint'"},
      {"unknown_option", InputFits, Model({"--colour", "red"}), 2, "--colour"},
      {"missing_radius",
       InputFits,
       {"model", "@in.fits", "--center", "4,3", "-o", "@m.fits"},
       2,
       "--radius is required"},
      {"missing_output",
       InputFits,
       {"model", "@in.fits", "--center", "4,3", "--radius", "3"},
       2,
       "--output is required"},
      {"radius_not_a_number", InputFits, ModelWith("--radius", "ten"), 2, "--radius: 'ten'"},
      {"radius_with_fraction", InputFits, ModelWith("--radius", "3.5"), 2, "--radius: '3.5'"},
      {"radius_hexadecimal", InputFits, ModelWith("--radius", "0x10"), 2, "--radius: '0x10'"},
      {"radius_overflows_32_bits", InputFits, ModelWith("--radius", "4294967299"), 2,
       "--radius: '4294967299'"},
      {"radius_beyond_profile", InputFits, ModelWith("--radius", "40000"), 2, "39999"},
      {"center_one_number", InputFits, ModelWith("--center", "4"), 2, "--center: '4'"},
      {"center_three_numbers", InputFits, ModelWith("--center", "4,3,2"), 2, "--center: '4,3,2'"},
      {"center_not_numbers", InputFits, ModelWith("--center", "4,y"), 2, "--center: '4,y'"},
      {"center_empty_part", InputFits, ModelWith("--center", ",3"), 2, "--center: ',3'"},
      {"peak_not_a_number", InputFits, Model({"--peak", "1.5x"}), 2, "--peak: '1.5x'"},
      {"misspelt_option",
       InputFits,
       {"model", "@in.fits", "--centre", "4,3", "--radius", "3", "-o", "@m.fits"},
       2,
       "unknown option '--centre'"},
      {"hdu_negative", InputFits, Model({"--hdu=-1"}), 2, "--hdu: '-1'"},
      {"hdu_for_raw_input",
       InputRaw,
       {"model", "@in.f32", "--center", "4,3", "--radius", "3", "-o", "@m.fits", "--hdu", "0"},
       2,
       "--hdu applies to FITS input only"},
      {"sample_bad_size", none, {"sample", "@s.fits", "--size", "640"}, 2, "--size: '640'"},
      {"sample_zero_size", none, {"sample", "@s.fits", "--size", "0x10"}, 2, "--size: '0x10'"},
      {"sample_huge_size", none, {"sample", "@s.fits", "--size", "100000x10"}, 2, "--size"},
      {"sample_bad_seed", none, {"sample", "@s.fits", "--seed", "-1"}, 2, "--seed: '-1'"},
      {"convert_unknown_extension",
       InputFits,
       {"convert", "@in.fits", "@out.png"},
       2,
       "from its extension"},

      {"enhance_unknown_method", InputFits, Enhance({"--method", "unsharp"}), 2,
       "--method: 'unsharp'"},
      {"enhance_center_not_real", InputFits, Enhance({"--method", "rho", "--center", "4,1e"}), 2,
       "--center: '4,1e'"},
      {"enhance_center_not_finite", InputFits, Enhance({"--method", "rho", "--center", "inf,3"}), 2,
       "--center: 'inf,3'"},
      {"enhance_dtheta_missing", InputFits, Enhance({"--method", "larson-sekanina"}), 2,
       "needs --dtheta"},
      {"enhance_option_of_another_method", InputFits,
       Enhance({"--method", "rho", "--dtheta", "10"}), 2,
       "--dtheta applies to --method larson-sekanina only"},
      {"enhance_drho_negative", InputFits,
       Enhance({"--method", "larson-sekanina", "--dtheta", "10", "--drho", "-1"}), 2,
       "--drho: '-1'"},
      {"enhance_rvsf_two_numbers", InputFits, Enhance({"--method", "rvsf", "--rvsf", "3,1"}), 2,
       "--rvsf: '3,1'"},
      {"enhance_rvsf_shrinking", InputFits, Enhance({"--method", "rvsf", "--rvsf", "3,-1,1"}), 2,
       "negative B or N"},
      {"enhance_radius_missing", InputFits, Enhance({"--method", "azimuthal"}), 2,
       "needs --radius"},
      {"enhance_radius_zero", InputFits, Enhance({"--method", "azimuthal", "--radius", "0"}), 2,
       "--radius: '0'"},
      {"enhance_unknown_statistic", InputFits,
       Enhance({"--method", "azimuthal", "--radius", "3", "--statistic", "mode"}), 2,
       "--statistic: 'mode'"},
      {"enhance_sigma_without_clipping", InputFits,
       Enhance({"--method", "azimuthal", "--radius", "3", "--sigma", "2"}), 2,
       "--sigma applies to --statistic sigma-clip only"},
      {"enhance_sigma_zero", InputFits,
       Enhance(
           {"--method", "azimuthal", "--radius", "3", "--statistic", "sigma-clip", "--sigma", "0"}),
       2, "--sigma: '0'"},
      {"enhance_unknown_output", InputFits,
       Enhance({"--method", "azimuthal", "--radius", "3", "--as", "difference"}), 2,
       "--as: 'difference'"},
      {"enhance_output_is_input", InputFits, Enhance({"--method", "rho", "-o", "@in.fits"}), 1,
       "is the input file"},
      {"enhance_input_missing", none, Enhance({"--method", "rho"}), 1, "cannot open"},
      {"enhance_later_output_folder_missing", InputFits,
       Enhance({"--method", "rho", "--preview", "@nowhere/p.png"}), 1, "cannot write"},

      // The input.
      {"input_missing", none, Model({}), 1, "cannot open"},
      {"input_is_folder", [](const ScratchDir& s) { fs::create_directory(s.Path("in.fits")); },
       Model({}), 1, "is a folder"},
      {"input_not_fits", [](const ScratchDir& s) { WriteBytes(s.Path("in.fits"), "x,y\n1,2\n"); },
       Model({}), 1, "is not a FITS file"},
      {"input_truncated",
       [](const ScratchDir& s) {
         WriteFitsImage(s.Path("big.fits"), Image{300, 200, std::vector<float>(60000, 1.0f)});
         const std::string bytes = ReadBytes(s.Path("big.fits"));
         WriteBytes(s.Path("in.fits"), bytes.substr(0, bytes.size() / 2));
         fs::remove(s.Path("big.fits"));
       },
       Model({}), 1, "in.fits"},
      // Refused from the header and the file's size, before any buffer is
      // made for the 8.6 GB the header declares.
      {"input_declares_more_than_it_holds",
       [](const ScratchDir& s) {
         std::string header;
         for (const char* card :
              {"SIMPLE  =                    T", "BITPIX  =                  -32",
               "NAXIS   =                    2", "NAXIS1  =                46340",
               "NAXIS2  =                46340", "END"}) {
           header += std::string(card).append(80 - std::strlen(card), ' ');
         }
         header.resize(2880, ' ');
         WriteBytes(s.Path("in.fits"), header + std::string(2880, '\0'));
       },
       Model({}), 1, "declares 8589582400 bytes of data but the file holds 2880"},
      // The same gzip-compressed: the size it holds is the decompressed one.
      {"gzip_input_declares_more_than_it_holds",
       [](const ScratchDir& s) {
         std::string header;
         for (const char* card :
              {"SIMPLE  =                    T", "BITPIX  =                  -32",
               "NAXIS   =                    2", "NAXIS1  =                46340",
               "NAXIS2  =                46340", "END"}) {
           header += std::string(card).append(80 - std::strlen(card), ' ');
         }
         header.resize(2880, ' ');
         const std::string bytes = header + std::string(2880, '\0');
         gzFile out = gzopen(s.Path("in.fits").c_str(), "wb");
         ASSERT_NE(out, nullptr);
         ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
                   static_cast<int>(bytes.size()));
         ASSERT_EQ(gzclose(out), Z_OK);
       },
       Model({}), 1, "declares 8589582400 bytes of data but the file holds 2880"},
      // A 20 x 20 tile-compressed image whose compression keywords are
      // changed to declare 20000 x 20000 in tiles of 20000 x 1000, so that
      // the table's 20 rows still match: refused from what its few hundred
      // bytes of deflated data can hold, before a 1.6 GB buffer is made.
      {"compressed_input_declares_more_than_it_can_hold",
       [](const ScratchDir& s) {
         fitsfile* file = nullptr;
         int status = 0;
         long axes[2] = {20, 20};
         long tile[2] = {20, 1};
         std::vector<float> zeros(400, 0.0f);
         fits_create_file(&file, s.Path("in.fits.fz").c_str(), &status);
         fits_set_compression_type(file, GZIP_1, &status);
         fits_set_tile_dim(file, 2, tile, &status);
         fits_create_img(file, FLOAT_IMG, 2, axes, &status);
         fits_write_img(file, TFLOAT, 1, 400, zeros.data(), &status);
         fits_close_file(file, &status);
         ASSERT_EQ(status, 0);
         std::string bytes = ReadBytes(s.Path("in.fits.fz"));
         const auto set = [&bytes](const std::string& key, const std::string& from,
                                   const std::string& to) {
           std::string card = key;
           card.resize(8, ' ');
           card += "= " + std::string(20 - from.size(), ' ') + from;
           const std::size_t at = bytes.find(card);
           ASSERT_NE(at, std::string::npos) << key;
           bytes.replace(at + 10, 20, std::string(20 - to.size(), ' ') + to);
         };
         set("ZNAXIS1", "20", "20000");
         set("ZNAXIS2", "20", "20000");
         set("ZTILE1", "20", "20000");
         set("ZTILE2", "1", "1000");
         WriteBytes(s.Path("in.fits.fz"), bytes);
       },
       ModelOfTiles(), 1,
       "in.fits.fz: the header declares a 20000 x 20000 image (1600000000 bytes) but its"},
      // A tile whose descriptor claims 2 GB of a heap of a few hundred bytes:
      // refused from the file's size, before cfitsio sizes a buffer by it.
      {"compressed_tile_beyond_its_heap",
       [](const ScratchDir& s) {
         fitsfile* file = nullptr;
         int status = 0;
         long axes[2] = {20, 20};
         long tile[2] = {20, 1};
         std::vector<short> zeros(400, 0);
         fits_create_file(&file, s.Path("in.fits.fz").c_str(), &status);
         fits_set_compression_type(file, GZIP_1, &status);
         fits_set_tile_dim(file, 2, tile, &status);
         fits_create_img(file, SHORT_IMG, 2, axes, &status);
         fits_write_img(file, TSHORT, 1, 400, zeros.data(), &status);
         LONGLONG header = 0, data = 0, end = 0;
         fits_get_hduaddrll(file, &header, &data, &end, &status);
         fits_close_file(file, &status);
         ASSERT_EQ(status, 0);
         std::string bytes = ReadBytes(s.Path("in.fits.fz"));
         // The first row's descriptor: its length, big-endian.
         bytes.replace(static_cast<std::size_t>(data), 4, "\x7f\xff\xff\xff");
         WriteBytes(s.Path("in.fits.fz"), bytes);
       },
       ModelOfTiles(), 1,
       "in.fits.fz: tile 1 declares 2147483647 elements at heap offset 0, beyond the"},
      // A GZIP_1 tile whose gzip stream is cut short had cfitsio enlarge its
      // buffer for ever, in a file read as it is and in one gzip-wrapped.
      {"compressed_tile_stream_cut_short",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", GZIP_1, false, CutFirstTile);
       },
       ModelOfTiles(), 1, "in.fits.fz: tile 1 has a gzip stream that ends before it is complete"},
      {"compressed_tile_stream_cut_short_in_gzip_file",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz.gz", GZIP_1, true, CutFirstTile);
       },
       {"model", "@in.fits.fz.gz", "--center", "4,3", "--radius", "3", "-o", "@m.fits"},
       1,
       "in.fits.fz.gz: tile 1 has a gzip stream that ends before it is complete"},
      // A tile cfitsio cannot inflate, or that inflates to a size no tile of
      // its pixels has, failed the read and leaked its bytes inside cfitsio.
      {"compressed_tile_not_gzip",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", GZIP_1, false,
                              [](std::string& bytes, std::size_t, std::size_t stream) {
                                bytes[stream] = 'x';  // not the gzip magic
                              });
       },
       ModelOfTiles(), 1, "in.fits.fz: tile 1 is not a valid gzip stream (incorrect header check)"},
      {"compressed_tile_inflates_to_wrong_size",
       [](const ScratchDir& s) {
         WriteCompressedTiles(
             s, "in.fits.fz", GZIP_1, false,
             [](std::string& bytes, std::size_t descriptor, std::size_t stream) {
               // Three bytes, gzipped over the tile's own (which is longer).
               std::array<unsigned char, 64> gzip{};
               z_stream z{};
               ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
               unsigned char three[3] = {1, 2, 3};
               z.next_in = three;
               z.avail_in = 3;
               z.next_out = gzip.data();
               z.avail_out = gzip.size();
               ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
               const auto length = static_cast<std::uint32_t>(z.total_out);
               deflateEnd(&z);
               ASSERT_LT(length, TileLength(bytes, descriptor));
               bytes.replace(stream, length, reinterpret_cast<const char*>(gzip.data()), length);
               SetTileLength(bytes, descriptor, length);
             });
       },
       ModelOfTiles(), 1,
       "in.fits.fz: tile 1 inflates to 3 bytes, not 1, 2, 4 or 8 for each of its 80 pixels"},
      // cfitsio decodes an H-compress tile at the size its stream states,
      // into a buffer of the tile's size.
      {"compressed_hcompress_tile_larger_than_its_tile",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", HCOMPRESS_1, false,
                              [](std::string& bytes, std::size_t, std::size_t stream) {
                                bytes.replace(stream + 2, 4, std::string("\0\0\x01\x90", 4));
                              });
       },
       ModelOfTiles(), 1,
       "in.fits.fz: tile 1 declares an H-compressed tile of 400 x 20 pixels, not its 80"},
      // cfitsio's Rice decoder reads on past a stream that ends too soon,
      // checking only after each block.
      {"compressed_rice_stream_cut_short",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", RICE_1, false, CutFirstTile);
       },
       ModelOfTiles(), 1, "in.fits.fz: tile 1 has a Rice stream that ends before its 80 pixels do"},
      // cfitsio takes ZVAL1 for the block size whatever ZNAME1 says, and
      // divides by it on opening the HDU.
      {"compressed_rice_block_size_zero_under_another_name",
       [](const ScratchDir& s) {
         WriteCompressedTiles(
             s, "in.fits.fz", RICE_1, false,
             Replacing({{"'BLOCKSIZE'", "'SIZE     '"},
                        {"ZVAL1   =                   32", "ZVAL1   =                    0"}}));
       },
       ModelOfTiles(), 1,
       "in.fits.fz: a Rice-compressed HDU's ZVAL1 (its block size) is '0', not a positive number"},
      // An integer card whose long value is not one overflows cfitsio's
      // error message buffer, which aborts the process.
      {"compressed_rice_option_not_a_number",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", RICE_1, false,
                              Replacing({{"ZVAL2   =                    2 / ",
                                          "ZVAL2   = (                  2   "}}));
       },
       ModelOfTiles(), 1,
       "in.fits.fz: a Rice-compressed HDU's ZVAL2 is '(                  2   bytes per pixel"},
      // cfitsio reads ZBITPIX, ZBLANK and ZDITHER0 as integers on opening
      // the HDU, where a long value that is not a number overflowed its
      // error message buffer, aborting the tool; its value is taken after a
      // bare '=' too.
      {"compressed_bitpix_not_a_number",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", RICE_1, false,
                              Replacing({{"ZBITPIX =                   16 / ",
                                          "ZBITPIX = xxxxxxxxxxxxxxxxxxxxxxx"}}));
       },
       ModelOfTiles(), 1,
       "in.fits.fz: a tile-compressed HDU's ZBITPIX is 'xxxxxxxxxxxxxxxxxxxxxxx"},
      {"compressed_bitpix_not_a_number_after_a_bare_equals_sign",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", RICE_1, false,
                              Replacing({{"ZBITPIX =                   16 / ",
                                          "ZBITPIX =xxxxxxxxxxxxxxxxxxxxxxxx"}}));
       },
       ModelOfTiles(), 1,
       "in.fits.fz: a tile-compressed HDU's ZBITPIX is 'xxxxxxxxxxxxxxxxxxxxxxxx"},
      // cfitsio's PLIO decoder reads as many words as the line list's own
      // header says, past the tile's if it holds fewer.
      {"compressed_plio_list_cut_short",
       [](const ScratchDir& s) {
         WriteCompressedTiles(s, "in.fits.fz", PLIO_1, false, CutFirstTile);
       },
       ModelOfTiles(), 1, "in.fits.fz: tile 1 has a PLIO line list that runs past its "},
      // A Rice BYTEPIX of 32 has cfitsio write past the tile's buffer.
      {"compressed_rice_bytepix_unknown",
       [](const ScratchDir& s) {
         WriteRiceWithCardEnding(s, "ZVAL2   =                    2", "32");
       },
       ModelOfTiles(), 1,
       "in.fits.fz: the Rice compression's BYTEPIX (ZVAL2) is not one cfitsio can decompress"},
      // cfitsio divides each axis by its tile size on opening the HDU.
      {"compressed_tile_size_zero",
       [](const ScratchDir& s) {
         WriteRiceWithCardEnding(s, "ZTILE1  =                   20", " 0");
       },
       ModelOfTiles(), 1,
       "in.fits.fz: a tile-compressed HDU's ZTILE1 is '0', not a positive integer"},
      {"input_no_2d_image",
       [](const ScratchDir& s) {
         HduSpec line;
         line.axes = {63};
         line.stored.assign(63, 1.0);
         WriteFits(s.Path("in.fits"), {line});
       },
       Model({}), 1, "holds no 2-D image"},
      // cfitsio copies a column name into 70 bytes as it opens the table: an
      // unquoted one filling the card overflowed them, aborting the tool,
      // its value starting after "= " or, without the space, after '='.
      {"table_column_name_fills_its_card",
       [](const ScratchDir& s) { WriteTableWithColumnName(s, "= " + std::string(70, 'x')); },
       Model({}), 1, "in.fits: HDU 2's TTYPE1 is 'xxxxxxxxxx"},
      {"table_column_name_fills_its_card_after_a_bare_equals_sign",
       [](const ScratchDir& s) { WriteTableWithColumnName(s, "=" + std::string(71, 'x')); },
       Model({}), 1, "in.fits: HDU 2's TTYPE1 is 'xxxxxxxxxx"},
      {"hdu_beyond_file", InputFits, Model({"--hdu", "3"}), 1, "has no HDU 3"},
      {"hdu_is_a_table",
       [](const ScratchDir& s) {
         HduSpec table;
         table.table = true;
         HduSpec image;
         image.axes = {9, 7};
         image.stored.assign(63, 1.0);
         WriteFits(s.Path("in.fits"), {image, table});
       },
       Model({"--hdu", "1"}), 1, "HDU 1 of"},
      {"raw_input_wrong_size",
       [](const ScratchDir& s) {
         InputRaw(s);
         WriteBytes(s.Path("in.f32"), ReadBytes(s.Path("in.f32")) + "xx");
       },
       {"convert", "@in.f32", "@out.fits"},
       1,
       "does not hold width x height samples"},

      // A NUL byte in a table's file name: the system would read the name
      // cut at it, another frame than the one the outputs are named after.
      {"centres_table_name_with_nul_byte",
       [](const ScratchDir& s) {
         InputFits(s);
         fs::create_directory(s.Path("out"));
         WriteBytes(s.Path("c.csv"), std::string("file,x,y\nin.fits\0other.fits,4,3\n", 32));
       },
       {"sequence", "--centers", "@c.csv", "--outdir", "@out", "--radius", "3"},
       1,
       "c.csv line 2: the file name holds a NUL byte"},

      // A disc that misses the frame would make an all-zero model.
      {"disc_misses_the_frame", InputFits, ModelWith("--center", "500,-500"), 1,
       "the centre 500,-500 (DS9 501,-499) is outside the frame and the disc of radius 3 has no "
       "pixel in it"},
      {"disc_of_extreme_centre_misses_the_frame",
       InputFits,
       {"model", "@in.fits", "--center", "2147483647,-2147483648", "--radius", "39999", "-o",
        "@m.fits"},
       1,
       "has no pixel in it"},

      // The outputs.
      {"output_exists",
       [](const ScratchDir& s) {
         InputFits(s);
         WriteBytes(s.Path("m.fits"), "keep");
       },
       Model({}), 1, "m.fits already exists"},
      {"later_output_exists",
       [](const ScratchDir& s) {
         InputFits(s);
         WriteBytes(s.Path("p.csv"), "keep");
       },
       Model({"--residual", "@r.fits", "--profile", "@p.csv"}), 1, "p.csv already exists"},
      {"output_is_input", InputFits, ModelWith("-o", "@in.fits"), 1, "is the input file"},
      {"output_is_input_forced", InputFits, Model({"--residual", "@in.fits", "--force"}), 1,
       "is the input file"},
      {"output_is_input_by_another_path",
       [](const ScratchDir& s) {
         InputFits(s);
         fs::create_directory(s.Path("sub"));
       },
       ModelWith("-o", "@sub/../in.fits"), 1, "is the input file"},
      {"output_is_input_through_link",
       [](const ScratchDir& s) {
         InputFits(s);
         fs::create_symlink("in.fits", s.Path("link.fits"));
       },
       Model({"--ratio", "@link.fits", "--force"}), 1, "is the input file"},
      {"output_is_input_hard_link",
       [](const ScratchDir& s) {
         InputFits(s);
         fs::create_hard_link(s.Path("in.fits"), s.Path("hard.fits"));
       },
       ModelWith("-o", "@hard.fits"), 1, "is the input file"},
      {"two_outputs_one_file", InputFits, Model({"--preview", "@m.fits"}), 1,
       "is the same file as -o"},
      {"output_is_folder",
       [](const ScratchDir& s) {
         InputFits(s);
         fs::create_directory(s.Path("m.fits"));
       },
       Model({"--force"}), 1, "is a folder"},
      // The last output cannot be written: the earlier ones must not appear.
      {"later_output_folder_missing", InputFits,
       Model({"--residual", "@r.fits", "--preview", "@nowhere/p.png"}), 1, "cannot write"},
      {"sample_output_exists",
       [](const ScratchDir& s) { WriteBytes(s.Path("s.fits"), "keep"); },
       {"sample", "@s.fits"},
       1,
       "already exists"},
      {"convert_onto_input",
       InputFits,
       {"convert", "@in.fits", "@in.fits", "--force"},
       1,
       "is the input file"},
      {"convert_output_exists",
       [](const ScratchDir& s) {
         InputFits(s);
         WriteBytes(s.Path("out.f32"), "keep");
       },
       {"convert", "@in.fits", "@out.f32"},
       1,
       "already exists"},
      // The measurements' options.
      {"sky_not_a_number", InputFits, Model({"--sky", "dark"}), 2, "--sky: 'dark'"},
      {"sky_annulus_inner_not_below_outer", InputFits, Model({"--sky-annulus", "8,8"}), 2,
       "--sky-annulus: '8,8'"},
      {"sky_annulus_reversed", InputFits, Model({"--sky-annulus", "9,3"}), 2,
       "--sky-annulus: '9,3'"},
      {"sky_annulus_negative", InputFits, Model({"--sky-annulus", "-1,3"}), 2,
       "--sky-annulus: '-1,3'"},
      {"sky_twice", InputFits, Model({"--sky", "3", "--sky-annulus", "1,3"}), 2,
       "--sky and --sky-annulus"},
      {"sky_plane_without_annulus", InputFits, Model({"--sky-plane"}), 2, "--sky-plane"},
      {"sky_annulus_holds_no_sample", InputFits, Model({"--sky-annulus", "50,60"}), 1,
       "no sample in the annulus"},
      {"statistic_unknown", InputFits, Model({"--statistic", "mean"}), 2, "--statistic: 'mean'"},
      {"empty_rule_unknown", InputFits, Model({"--empty", "fill"}), 2, "--empty: 'fill'"},
      {"slope_reversed", InputFits, Model({"--slope", "5,2"}), 2, "--slope: '5,2'"},
      {"slope_from_zero", InputFits, Model({"--slope", "0,2"}), 2, "--slope: '0,2'"},
      {"mask_of_another_size",
       [](const ScratchDir& s) {
         InputFits(s);
         WriteFitsImage(s.Path("mask.fits"), Image{3, 3, std::vector<float>(9, 0.0f)});
       },
       Model({"--mask", "@mask.fits"}), 2, "--mask"},
      {"mask_missing", InputFits, Model({"--mask", "@none.fits"}), 1, "none.fits"},
      {"aperture_negative",
       InputFits,
       {"photometry", "@in.fits", "--center", "4,3", "--apertures", "2,-1"},
       2,
       "--apertures: '-1'"},
      {"apertures_missing",
       InputFits,
       {"photometry", "@in.fits", "--center", "4,3"},
       2,
       "--apertures"},
      {"rh_not_positive",
       InputFits,
       {"photometry", "@in.fits", "--center", "4,3", "--apertures", "2", "--rh", "0"},
       2,
       "--rh: '0'"},
      {"delta_negative",
       InputFits,
       {"photometry", "@in.fits", "--center", "4,3", "--apertures", "2", "--delta", "-1"},
       2,
       "--delta: '-1'"},
      {"filter_unknown",
       InputFits,
       {"photometry", "@in.fits", "--center", "4,3", "--apertures", "2", "--filter", "Ha"},
       2,
       "--filter: 'Ha'"},
      {"arcsec_without_wcs",
       InputFits,
       {"photometry", "@in.fits", "--center", "4,3", "--apertures", "2", "--arcsec", "-o",
        "@p.csv"},
       1,
       "no celestial"},
      {"max_jump_not_positive",
       [](const ScratchDir& s) {
         InputFits(s);
         fs::create_directory(s.Path("out"));
       },
       {"sequence", "@in.fits", "--outdir", "@out", "--center", "4,3", "--refine", "--track",
        "--radius", "3", "--max-jump", "0"},
       2,
       "--max-jump: '0'"},
      {"rate_without_track",
       [](const ScratchDir& s) {
         InputFits(s);
         fs::create_directory(s.Path("out"));
       },
       {"sequence", "@in.fits", "--outdir", "@out", "--center", "4,3", "--radius", "3", "--rate",
        "1,2"},
       2,
       "--rate"},
  };
}

// gtest names a failing case by this instead of its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Refusal, ExitsWithOneLineAndLeavesFilesAsTheyWere) {
  const ErrorCase& c = GetParam();
  ScratchDir scratch;
  c.setup(scratch);
  const auto before = scratch.Snapshot();
  std::vector<std::string> args;
  for (const std::string& a : c.args) {
    const std::size_t at = a.find('@');
    args.push_back(at == std::string::npos ? a : a.substr(0, at) + scratch.Path(a.substr(at + 1)));
  }
  // Bad input must not hang the tool: a run still going after a minute is
  // killed and fails the case.
  RunControl control;
  control.timeout_ms = 60000;
  const RunResult run = RunToolWith(args, control);
  EXPECT_FALSE(run.killed) << "still running after a minute";
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.rfind("comamodel: ", 0), 0u) << run.err;
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(scratch.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Help, NamesTheCoordinateConvention) {
  const RunResult run = RunTool({"model", "--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("0-based column"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("X + Y*W"), std::string::npos) << run.out;
}

}  // namespace
