// What DS9 hands the tool (a 1-based centre, a circle region), the region
// file the tool hands back, and the figures' display options.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/ds9_regions.h"
#include "cli/options.h"
#include "cli/usage_error.h"
#include "tests/cli/tool_support.h"

namespace {

// Each text goes through Ds9CircleOption. An accepted one must come back with DS9's 1-based centre
// moved down by one and the radius as written, fractions kept: "circle(449.5, 433.25 ,150.7)"
// gives 448.5, 432.25, 150.7. A refused one must throw UsageError.
TEST(Ds9CircleOption, OneBasedCircleInImageCoordinates) {
  struct Case {
    const char* text;
    bool valid;
    double x, y, r;  // 0-based
  };
  // Refused: a radius of 0 or below, too few numbers, an unclosed bracket, text after it, another
  // shape, a non-image prefix, NaN, an empty field and the empty string. The "image;" prefix and
  // spaces around the numbers are taken.
  const Case cases[] = {
      {"circle(449,433,150)", true, 448, 432, 150},
      {"image;circle(449.5, 433.25 ,150.7)", true, 448.5, 432.25, 150.7},
      {"  circle( 1 , 1 , 0.5 ) ", true, 0, 0, 0.5},
      {"circle(449,433,0)", false, 0, 0, 0},
      {"circle(449,433,-5)", false, 0, 0, 0},
      {"circle(449,433)", false, 0, 0, 0},
      {"circle(449,433,150", false, 0, 0, 0},
      {"circle(1,2,3)x", false, 0, 0, 0},
      {"box(449,433,10,10,0)", false, 0, 0, 0},
      {"fk5;circle(211.02,29.40,20\")", false, 0, 0, 0},  // sky coordinates: not taken
      {"circle(nan,2,3)", false, 0, 0, 0},
      {"circle(,2,3)", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused case marked valid fails at ASSERT_TRUE, which ends the test. An accepted case
    // marked invalid fails in the catch.
    try {
      const CircleRegion circle = Ds9CircleOption("--region", c.text);
      ASSERT_TRUE(c.valid) << "accepted";
      EXPECT_DOUBLE_EQ(circle.x, c.x);
      EXPECT_DOUBLE_EQ(circle.y, c.y);
      EXPECT_DOUBLE_EQ(circle.radius, c.r);
    } catch (const UsageError& e) {
      EXPECT_FALSE(c.valid) << e.what();
      // rfind with position 0 only matches at the start, so this checks that the message begins
      // with the option's name and the quoted text.
      EXPECT_EQ(std::string(e.what()).rfind("--region: '", 0), 0u) << e.what();
    }
  }
}

// The centre loses one on each axis, fractions kept: "449.5, 1" gives 448.5, 0. Refused: one
// number, three numbers, a word, the empty string, and 1e999, which is beyond any double.
TEST(Ds9CentreOption, OneBasedPixel) {
  EXPECT_EQ(Ds9CentreOption("--center-ds9", "449,433"), (std::pair{448.0, 432.0}));
  EXPECT_EQ(Ds9CentreOption("--center-ds9", "449.5, 1"), (std::pair{448.5, 0.0}));
  for (const char* bad : {"449", "449,433,1", "x,1", "", "1e999,1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Ds9CentreOption("--center-ds9", bad), UsageError);
  }
}

// The writer adds one back to each coordinate: 448,432 gives circle(449,433,...). In the second
// call -1 becomes 0 and 2147483647 becomes 2147483648, so the sum is formed past the 32-bit range
// rather than wrapping. The centroid becomes a red point, shifted the same way: 448.25 gives
// 449.25.
TEST(Ds9RegionFile, ModelCircleAndCentroidOneBased) {
  EXPECT_EQ(Ds9RegionFile(448, 432, 150, std::nullopt),
            "# Region file format: DS9 version 4.1\n"
            "global color=green\n"
            "image\n"
            "circle(449,433,150) # text={coma model R=150}\n");
  EXPECT_EQ(Ds9RegionFile(-1, 2147483647, 3, std::pair{448.25, 431.5}),
            "# Region file format: DS9 version 4.1\n"
            "global color=green\n"
            "image\n"
            "circle(0,2147483648,3) # text={coma model R=3}\n"
            "point(449.25,432.5) # point=x color=red text={centroid}\n");
}

// With no text given: an asinh stretch, no fixed range, the 99.5 percentile and no residual limit.
TEST(ReadDisplayOptions, StretchRangeAndResidualLimit) {
  const DisplayStyle defaults = ReadDisplayOptions({});
  EXPECT_EQ(defaults.stretch, Stretch::kAsinh);
  EXPECT_FALSE(defaults.limits);
  EXPECT_EQ(defaults.percentile, 99.5);
  EXPECT_FALSE(defaults.residual_limit);

  // The texts are, in order, the stretch, the range LO,HI, the percentile and the residual limit.
  // "-5,1e3" reads as -5 and 1000.
  const DisplayStyle set = ReadDisplayOptions({"log", "-5,1e3", std::nullopt, "25"});
  EXPECT_EQ(set.stretch, Stretch::kLog);
  EXPECT_EQ(set.limits, (std::pair{-5.0, 1000.0}));
  EXPECT_EQ(set.residual_limit, 25.0);
  EXPECT_EQ(ReadDisplayOptions({std::nullopt, std::nullopt, "98", std::nullopt}).percentile, 98);

  // Refused: an unknown stretch, a range whose LO is not below HI, a range of one number, a range
  // given with a percentile, a percentile of 0 or above 100, and a residual limit of 0 or below.
  const DisplayOptionTexts refused[] = {
      {"gamma", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "5,5", std::nullopt, std::nullopt},  // LO must be below HI
      {std::nullopt, "9,1", std::nullopt, std::nullopt},
      {std::nullopt, "1", std::nullopt, std::nullopt},
      {std::nullopt, "1,2", "99", std::nullopt},  // one range
      {std::nullopt, std::nullopt, "0", std::nullopt},
      {std::nullopt, std::nullopt, "100.5", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, "0"},
      {std::nullopt, std::nullopt, std::nullopt, "-3"},
  };
  for (const DisplayOptionTexts& texts : refused) {
    EXPECT_THROW(ReadDisplayOptions(texts), UsageError);
  }
}

}  // namespace

// Through the tool: what DS9 hands over gives the model the same centre and
// radius as the plug-in's own forms, a region file names them back, and an
// input may name its HDU.
namespace {

// A nucleus near column 21.3, row 12.6 (0-based) of a 40 x 30 frame.
Image Nucleus(float scale) {
  // Background 50 plus a Gaussian of peak 1000 at 21.3, 12.6, all times `scale`, stored row by
  // row. At pixel 21,13, r² = 0.09 + 0.16 = 0.25, so the sample is scale * (50 + 1000 *
  // exp(-0.25/4.5)), about scale * 996.
  Image image{40, 30, {}};
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const double dx = x - 21.3, dy = y - 12.6;
      image.samples.push_back(
          static_cast<float>(scale * (50 + 1000 * std::exp(-(dx * dx + dy * dy) / 4.5))));
    }
  }
  return image;
}

// Each call writes m.fits in the scratch folder. --force lets every call replace the previous
// call's model, so a test must read that model before it runs the next one.
RunResult Model(const ScratchDir& scratch, const std::string& input,
                std::vector<std::string> more) {
  std::vector<std::string> args = {"model", input, "-o", scratch.Path("m.fits"), "--force"};
  args.insert(args.end(), more.begin(), more.end());
  return RunTool(args);
}

// The plain 0-based form gives the reference model; each DS9 form must give the same keys and
// samples. 22.3,13.8 moves to 21.3,12.8, which rounds to 21,13. The region 22.4,14.4 moves to
// 21.4,13.4, which also rounds to 21,13, and its R of 4.6 rounds to 5.
TEST(Ds9Forms, CentreAndRegionGiveTheModelsPixelAndRadius) {
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), Nucleus(1));
  ASSERT_EQ(
      Model(scratch, scratch.Path("in.fits"), {"--center", "21,13", "--radius", "5"}).exit_code, 0);
  const std::vector<float> expected = DecodeFits(scratch.Path("m.fits")).image.samples;
  const std::vector<std::vector<std::string>> forms = {
      {"--center-ds9", "22,14", "--radius", "5"},
      {"--center-ds9", "22.3,13.8", "--radius", "5"},  // the nearest pixel
      {"--region", "circle(22,14,5)"},
      {"--region", "image;circle(22.4, 14.4, 4.6)"},  // R rounded to 5
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form[1]);
    const RunResult run = Model(scratch, scratch.Path("in.fits"), form);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const FitsPrimary model = DecodeFits(scratch.Path("m.fits"));
    EXPECT_EQ(model.keys.at("COMA_X"), "21");
    EXPECT_EQ(model.keys.at("COMA_Y"), "13");
    EXPECT_EQ(model.keys.at("COMA_R"), "5");
    EXPECT_TRUE(SameSamples(model.image.samples, expected));
  }
  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  // Exit status 2 marks a command-line refusal. A radius of 0.4 rounds to 0, and 40000 is beyond
  // the accepted 1 to 39999.
  const Refusal refusals[] = {
      {{"--region", "circle(22,14,5)", "--radius", "5"}, "--radius and --region both give"},
      {{"--region", "circle(22,14,5)", "--center", "21,13"}, "--center and --region both give"},
      {{"--region", "circle(22,14,0.4)"}, "--region: the radius rounds to 0"},
      {{"--region", "circle(22,14,40000)"}, "not 1 to 39999"},
      {{"--region", "box(22,14,5,5,0)"}, "--region: 'box(22,14,5,5,0)' is not circle(X,Y,R)"},
      {{"--center-ds9", "22", "--radius", "5"}, "--center-ds9: '22' is not X,Y"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    const RunResult run = Model(scratch, scratch.Path("in.fits"), r.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  }
}

TEST(Ds9Forms, RegionFileNamesTheModelAndTheCentroid) {
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), Nucleus(1));
  const RunResult run =
      Model(scratch, scratch.Path("in.fits"),
            {"--region", "circle(22,14,5)", "--refine", "--region-out", scratch.Path("m.reg")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string text = ReadBytes(scratch.Path("m.reg"));
  EXPECT_EQ(text.rfind("# Region file format: DS9 version 4.1\n", 0), 0u) << text;
  // The circle is written at the modelled pixel 21,13 plus one, not at the fractional centroid.
  EXPECT_NE(text.find("\nimage\ncircle(22,14,5) #"), std::string::npos) << text;
  // The centroid, near the nucleus at 1-based 22.3, 13.6.
  const std::size_t point = text.find("point(");
  ASSERT_NE(point, std::string::npos) << text;
  // stod stops at the comma, so x is read from just after "point(", and y from just after the
  // first comma that follows it.
  const double x = std::stod(text.substr(point + 6));
  const double y = std::stod(text.substr(text.find(',', point) + 1));
  EXPECT_NEAR(x, 22.3, 0.05);
  EXPECT_NEAR(y, 13.6, 0.05);
}

// Two HDUs, the second three times the first. Index 1 names the second. The model it gives is read
// with --hdu and again with a "[1]" suffix, and the two must match.
TEST(Ds9Forms, InputNamesOneHdu) {
  ScratchDir scratch;
  const auto hdu = [](const Image& image) {
    HduSpec h;
    h.axes = {image.width, image.height};
    h.stored.assign(image.samples.begin(), image.samples.end());
    return h;
  };
  WriteFits(scratch.Path("two.fits"), {hdu(Nucleus(1)), hdu(Nucleus(3))});
  ASSERT_EQ(
      Model(scratch, scratch.Path("two.fits"), {"--center", "21,13", "--radius", "5", "--hdu", "1"})
          .exit_code,
      0);
  const std::vector<float> second = DecodeFits(scratch.Path("m.fits")).image.samples;
  const RunResult named =
      Model(scratch, scratch.Path("two.fits") + "[1]", {"--center", "21,13", "--radius", "5"});
  ASSERT_EQ(named.exit_code, 0) << named.err;
  EXPECT_TRUE(SameSamples(DecodeFits(scratch.Path("m.fits")).image.samples, second));
  // Index 21 + 13 * 40 is pixel 21,13 in row-major order. The model there must differ from the
  // unscaled frame's sample.
  EXPECT_NE(DecodeFits(scratch.Path("m.fits")).image.samples[21 + 13 * 40],
            Nucleus(1).samples[21 + 13 * 40]);

  const RunResult both = Model(scratch, scratch.Path("two.fits") + "[1]",
                               {"--center", "21,13", "--radius", "5", "--hdu", "1"});
  // Naming the HDU two ways is a command-line refusal (status 2). A named HDU the file lacks is a
  // file refusal (status 1).
  EXPECT_EQ(both.exit_code, 2);
  EXPECT_NE(both.err.find("both choose the HDU"), std::string::npos) << both.err;
  const RunResult missing =
      Model(scratch, scratch.Path("two.fits") + "[SCI]", {"--center", "21,13", "--radius", "5"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("has no HDU named SCI"), std::string::npos) << missing.err;
}

// The contact sheet is one more output of the run: written at the end, and
// an existing one is refused before any frame is read.
TEST(SequenceSheet, OneSheetOfEveryFrameOrNone) {
  ScratchDir scratch;
  // Both frames are identical, so each is modelled at the same fixed centre and radius.
  for (const char* name : {"a.fits", "b.fits"}) WriteFitsImage(scratch.Path(name), Nucleus(1));
  const std::vector<std::string> args = {"sequence",
                                         scratch.Path("a.fits"),
                                         scratch.Path("b.fits"),
                                         "--outdir",
                                         scratch.dir(),
                                         "--center",
                                         "21,13",
                                         "--radius",
                                         "5",
                                         "--outputs",
                                         "residual,sheet"};
  const RunResult run = RunTool(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string png = ReadBytes(scratch.Path("sheet.png"));
  ASSERT_GT(png.size(), 8u);
  // Bytes 1 to 3 of the PNG signature spell "PNG", after a first non-ASCII byte.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_NE(run.out.find("wrote " + scratch.Path("sheet.png")), std::string::npos) << run.out;

  // Again without --force: the sheet and the residuals exist; nothing changes.
  const RunResult again = RunTool(args);
  // The second run must fail and leave the sheet byte for byte as the first run wrote it.
  EXPECT_NE(again.exit_code, 0);
  EXPECT_NE(again.err.find("sheet.png"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(scratch.Path("sheet.png")), png);
}

}  // namespace
