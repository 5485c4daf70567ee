// One HDU named in the input as DS9 writes it: "file.fits[N]" or
// "file.fits[EXTNAME]", and nothing of cfitsio's wider syntax.
#include <fitsio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "fits/fits_image.h"
#include "imaging/data_error.h"

namespace {

TEST(SplitInputName, OnlyAnHduNumberOrName) {
  struct Case {
    const char* text;
    const char* path;
    int hdu;  // -1: none
    const char* extname;
  };
  const Case cases[] = {
      {"comet.fits[1]", "comet.fits", 1, ""},
      {"dir/comet.fits[0]", "dir/comet.fits", 0, ""},
      {"comet.fits[SCI]", "comet.fits", -1, "SCI"},
      {"comet.fits[im_1.b-2]", "comet.fits", -1, "im_1.b-2"},
      {"comet.fits", "comet.fits", -1, ""},
      // cfitsio's filters, columns and sections stay part of the name.
      {"comet.fits[1:100,1:100]", "comet.fits[1:100,1:100]", -1, ""},
      {"comet.fits[SCI][col X]", "comet.fits[SCI][col X]", -1, ""},
      {"comet.fits[]", "comet.fits[]", -1, ""},
      {"[1]", "[1]", -1, ""},
      {"comet.fits[-1]", "comet.fits", -1, "-1"},  // a name, which no HDU has
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const InputName name = SplitInputName(c.text);
    EXPECT_EQ(name.path, c.path);
    EXPECT_EQ(name.hdu.value_or(-1), c.hdu);
    EXPECT_EQ(name.extname, c.extname);
  }
  // No file has an HDU beyond 32 bits: the name stays whole, and is missing.
  EXPECT_EQ(SplitInputName("comet.fits[99999999999]").path, "comet.fits[99999999999]");
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "inputname-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A primary HDU without data and an image extension named SCI.
void WriteTwoHdus(const std::string& path) {
  fitsfile* file = nullptr;
  int status = 0;
  ASSERT_EQ(fits_create_diskfile(&file, path.c_str(), &status), 0);
  long no_axes[1] = {0};
  fits_create_img(file, FLOAT_IMG, 0, no_axes, &status);
  long axes[2] = {3, 2};
  fits_create_img(file, FLOAT_IMG, 2, axes, &status);
  char key[] = "EXTNAME", value[] = "SCI";
  fits_write_key(file, TSTRING, key, value, nullptr, &status);
  float samples[6] = {1, 2, 3, 4, 5, 6};
  fits_write_img(file, TFLOAT, 1, 6, samples, &status);
  fits_close_file(file, &status);
  ASSERT_EQ(status, 0);
}

TEST(InputFileRead, AnHduByItsName) {
  const ScratchFolder folder;
  const std::string path = folder.Path("two.fits");
  WriteTwoHdus(path);
  const InputFile file(path);
  const InputImage input = file.Read(std::nullopt, "SCI");
  EXPECT_EQ(input.hdu, 1);
  EXPECT_EQ(input.image.width, 3);
  EXPECT_EQ(input.image.samples[5], 6.0f);
  try {
    file.Read(std::nullopt, "ERR");
    ADD_FAILURE() << "accepted";
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()), path + " has no HDU named ERR");
  }
  // A file whose name really ends in brackets is read as it is named.
  const std::string bracketed = folder.Path("odd[1]");
  std::filesystem::copy_file(path, bracketed);
  EXPECT_EQ(SplitInputName(bracketed).path, bracketed);
  EXPECT_EQ(SplitInputName(folder.Path("two.fits[1]")).path, path);
}

}  // namespace
