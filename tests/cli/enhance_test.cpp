// comamodel enhance against the enhancement library run directly, and its
// azimuthal median against comamodel model's own outputs.
#include <cmath>
#include <string>
#include <vector>

#include "enhance/azimuthal_model.h"
#include "enhance/larson_sekanina.h"
#include "enhance/radially_variable_filter.h"
#include "enhance/rho_normalisation.h"
#include "report/preview_png.h"
#include "tests/cli/tool_support.h"

namespace {

// A 1/rho coma around (40, 30) with a jet, a star and blank pixels.
Image Comet() {
  // The coma is 20 + 2000/rho, with rho held to at least 1 so the centre pixel gets 2020 rather
  // than a division by zero. The jet exists only right of column 40; it is Gaussian across row 30
  // and falls as 1/rho. The star has a peak of 5000 at 20,50.
  Image image{83, 61, {}};
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const double rho = std::max(std::hypot(x - 40.0, y - 30.0), 1.0);
      const double jet = x > 40 ? 300 * std::exp(-(y - 30.0) * (y - 30.0) / 6) / rho : 0.0;
      const double star = 5000 * std::exp(-(std::pow(x - 20, 2) + std::pow(y - 50, 2)) / 2.0);
      image.samples.push_back(static_cast<float>(20 + 2000 / rho + jet + star));
    }
  }
  image.samples[5 + 7 * 83] = std::nanf("");
  // Two blank samples, at 5,7 and 60,30. The second lies on the jet's axis, 20 px right of the
  // centre.
  image.samples[60 + 30 * 83] = std::nanf("");
  return image;
}

// The HISTORY cards of a FITS file, in order.
std::vector<std::string> HistoryCards(const std::string& path) {
  // The header is read as 80-byte cards and the scan stops at the first END card, so only the
  // first header counts. Trailing spaces are trimmed; a HISTORY card of nothing but spaces yields
  // "", since npos + 1 wraps to 0.
  const std::string bytes = ReadBytes(path);
  std::vector<std::string> cards;
  for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    const std::string card = bytes.substr(at, 80);
    if (card.compare(0, 3, "END") == 0 && card.find_first_not_of(' ', 3) == std::string::npos) {
      break;
    }
    if (card.compare(0, 8, "HISTORY ") == 0) {
      std::string text = card.substr(8);
      text.erase(text.find_last_not_of(' ') + 1);
      cards.push_back(text);
    }
  }
  return cards;
}

// One enhancement as the tool is asked for it, and as the library does it directly with the same
// parameters.
struct MethodCase {
  const char* name;
  std::vector<std::string> options;
  std::function<bool(FrameView, float*)> run;
  std::vector<std::string> history;  // lines the header must hold
  double cx, cy;                     // recorded centre
};

std::vector<MethodCase> MethodCases() {
  // The same centre the test passes with --center 40.25,29.5.
  const ComaCentre at{40.25, 29.5};
  return {
      {"rho",
       {"--method", "rho", "--rho-min", "2"},
       [=](FrameView f, float* out) { return RhoNormalise(f, at, 2.0, out); },
       {"comamodel enhance method rho", "centre 40.25,29.5 (0-based column, row)", "rho-min 2 px"},
       40.25,
       29.5},
      {"larson_sekanina",
       {"--method", "larson-sekanina", "--dtheta", "12.5", "--drho", "1"},
       [=](FrameView f, float* out) { return LarsonSekanina(f, at, 12.5, 1.0, out); },
       {"comamodel enhance method larson-sekanina", "dtheta 12.5 deg", "drho 1 px",
        "interpolation bilinear"},
       40.25,
       29.5},
      {"rvsf",
       {"--method", "rvsf", "--rvsf", "3,0.1,1"},
       [=](FrameView f, float* out) {
         return RadiallyVariableFilter(f, at, {3, 0.1, 1}, out);
       },
       {"comamodel enhance method rvsf", "rvsf A 3 px, B 0.1, N 1"},
       40.25,
       29.5},
      // Rings are centred on the nearest pixel, and the header says which.
      {"azimuthal_sigma_clip",
       {"--method", "azimuthal", "--radius", "25", "--statistic", "sigma-clip", "--sigma", "2.5",
        "--as", "residual"},
       [](FrameView f, float* out) {
         // The library is called at 40,30, the nearest pixel to 40.25,29.5 with the half rounded
         // up, and 30 is recorded as the centre.
         return AzimuthalEnhance(
             f, {40, 30, 25, RingStatistic::kSigmaClippedMean, 2.5, AzimuthalOutput::kResidual},
             out);
       },
       {"comamodel enhance method azimuthal", "centre 40,30 (0-based column, row)",
        "rings centred on the nearest pixel to 40.25,29.5", "radius 25 px", "statistic sigma-clip",
        "output residual"},
       40,
       30},
  };
}

// gtest prints a failing case by its name.
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

class EnhanceMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(EnhanceMethod, WritesTheLibraryResultWithItsParameters) {
  const MethodCase& c = GetParam();
  ScratchDir scratch;
  const Image comet = Comet();
  WriteFitsImage(scratch.Path("in.fits"), comet);
  std::vector<std::string> args = {"enhance", scratch.Path("in.fits"), "--center", "40.25,29.5",
                                   "-o",      scratch.Path("out.fits")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult run = RunTool(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::vector<float> expected(comet.samples.size());
  // The library writes into a buffer the size of the frame. The tool's file must hold the same
  // samples.
  ASSERT_TRUE(c.run(FrameView{comet.samples.data(), comet.width, comet.height}, expected.data()));
  const FitsPrimary out = DecodeFits(scratch.Path("out.fits"));
  // BITPIX -32 means 32-bit floating-point samples.
  EXPECT_EQ(out.bitpix, -32);
  EXPECT_TRUE(SameSamples(out.image.samples, expected, true));
  EXPECT_DOUBLE_EQ(std::stod(out.keys.at("COMACENX")), c.cx);
  EXPECT_DOUBLE_EQ(std::stod(out.keys.at("COMACENY")), c.cy);
  // The pixel by the one rule, as every image output names it.
  EXPECT_EQ(out.keys.at("COMA_X"), "40");
  EXPECT_EQ(out.keys.at("COMA_Y"), "30");
  // Standard output must match exactly: the given centre to three decimals and plus one for DS9,
  // the pixel, the value after --method, then the file.
  EXPECT_EQ(run.out,
            "centre given 40.250,29.500 (DS9 41.250,30.500)\ncentre 40,30 (DS9 41,31)\n"
            "method " +
                c.options[1] + "\nwrote " + scratch.Path("out.fits") + "\n");
  const std::vector<std::string> history = HistoryCards(scratch.Path("out.fits"));
  // Each expected line may be any of the cards; their order is not checked.
  for (const std::string& line : c.history) {
    EXPECT_NE(std::find(history.begin(), history.end(), line), history.end())
        << "no HISTORY " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, EnhanceMethod, ::testing::ValuesIn(MethodCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The azimuthal median is comamodel model, output for output, to the bit.
TEST(Enhance, AzimuthalMedianEqualsTheModelCommand) {
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), Comet());
  // A single model run writes the model, the ratio and the residual. Each --as output of the
  // azimuthal enhancement must match the corresponding file.
  ASSERT_EQ(RunTool({"model", scratch.Path("in.fits"), "--center", "40,30", "--radius", "35", "-o",
                     scratch.Path("m.fits"), "--ratio", scratch.Path("q.fits"), "--residual",
                     scratch.Path("r.fits")})
                .exit_code,
            0);
  const struct {
    const char* as;
    const char* model_output;
  } outputs[] = {{"ratio", "q.fits"}, {"residual", "r.fits"}, {"model", "m.fits"}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.as);
    const RunResult run =
        RunTool({"enhance", scratch.Path("in.fits"), "--method", "azimuthal", "--center", "40,30",
                 "--radius", "35", "--as", o.as, "-o", scratch.Path("e.fits"), "--force"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The model's residual is blank outside its disc and at the centre,
    // where the enhancement keeps the frame: they agree wherever the model's
    // residual holds a value.
    std::vector<float> enhanced = DecodeFits(scratch.Path("e.fits")).image.samples;
    const std::vector<float> model = DecodeFits(scratch.Path(o.model_output)).image.samples;
    // Where the model's residual is blank, the enhanced sample takes the model's own value, so
    // only pixels the model fills are compared.
    if (std::string(o.as) == "residual") {
      for (std::size_t i = 0; i < enhanced.size(); ++i) {
        if (std::isnan(model[i])) enhanced[i] = model[i];
      }
    }
    EXPECT_TRUE(SameSamples(enhanced, model, true));
  }
}

// Every method's output names the pixel of its centre by the model's rule,
// halves up on both sides of 0, and the azimuthal rings are centred on it.
TEST(Enhance, EveryMethodNamesItsPixelByTheModelsRule) {
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), Comet());
  const struct {
    const char* centre;
    const char* x;
    const char* y;
  } cases[] = {{"40.5,29.5", "41", "30"}, {"-0.5,10.5", "0", "11"}, {"-1.5,-0.5", "-1", "0"}};
  const std::vector<std::vector<std::string>> methods = {
      {"--method", "rho"}, {"--method", "azimuthal", "--radius", "20"}};
  for (const auto& c : cases) {
    for (const auto& method : methods) {
      SCOPED_TRACE(std::string(c.centre) + " " + method[1]);
      std::vector<std::string> args = {"enhance", scratch.Path("in.fits"), "--center", c.centre,
                                       "-o",      scratch.Path("e.fits"),  "--force"};
      args.insert(args.end(), method.begin(), method.end());
      const RunResult run = RunTool(args);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      const FitsPrimary out = DecodeFits(scratch.Path("e.fits"));
      EXPECT_EQ(out.keys.at("COMA_X"), c.x);
      EXPECT_EQ(out.keys.at("COMA_Y"), c.y);
      if (method[1] == "azimuthal") {
        // The azimuthal method records that rounded pixel as its centre.
        EXPECT_EQ(std::stod(out.keys.at("COMACENX")), std::stod(c.x));
        EXPECT_EQ(std::stod(out.keys.at("COMACENY")), std::stod(c.y));
      }
    }
  }
}

TEST(Enhance, PreviewIsAPngOfTheResult) {
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), Comet());
  const RunResult run =
      RunTool({"enhance", scratch.Path("in.fits"), "--method", "rho", "--center", "40,30", "-o",
               scratch.Path("e.fits"), "--preview", scratch.Path("e.png")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string png = ReadBytes(scratch.Path("e.png"));
  // The width and height are at bytes 16 and 20: after the 8-byte signature come a 4-byte chunk
  // length and the 4 letters IHDR.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // IHDR: width and height, big-endian: one labelled panel of the whole frame.
  const auto word = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) |
           (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) |
           std::uint32_t(std::uint8_t(png[at + 3]));
  };
  // The layout is for the whole 83 x 61 frame. The picture must be wider than one panel but
  // narrower than two, and exactly as tall as the layout.
  const PreviewLayout layout = LayOutPreview({0, 0, 83, 61});
  EXPECT_GT(word(16), static_cast<std::uint32_t>(layout.panel_width));
  EXPECT_LT(word(16), static_cast<std::uint32_t>(2 * layout.panel_width));
  EXPECT_EQ(word(20), static_cast<std::uint32_t>(layout.height));
}

TEST(Help, EnhanceNamesEveryMethodAndItsReference) {
  const RunResult run = RunTool({"enhance", "--help"});
  EXPECT_EQ(run.exit_code, 0);
  // The help must name each method, the references given for them, the sigma-clip statistic and
  // the note about stars.
  for (const char* text : {"rho", "Larson & Sekanina 1984", "Larson & Slaughter 1992",
                           "Samarasinha & Larson 2014", "sigma-clip", "stars are not masked"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
