// The measurements on the command line: the sky taken off before the
// model, its cards and the profile's slope; photometry and Afρ against a
// worked value; a mask and interpolated empty rings; and a sequence whose
// comet passes a field star.
#include <fitsio.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

#include "tool_support.h"

namespace {

// A 1/rho coma of 1000 / rho (cut off beyond 55 px) about (80, 80) of a 161 x
// 161 frame, on a sky of 200 + gx (x - 80) + gy (y - 80) with noise of
// sigma 2. The centre pixel holds the mean of 1000 / rho over its square,
// 1000 x 4 ln(1 + sqrt 2).
Image ComaOnSky(double gx = 0, double gy = 0) {
  Image image{161, 161, {}};
  std::mt19937 random(21);
  std::normal_distribution<double> noise(0.0, 2.0);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const double rho = std::hypot(x - 80.0, y - 80.0);
      double coma = 0;
      if (rho == 0) {
        coma = 1000 * 4 * std::log(1 + std::sqrt(2.0));
      } else if (rho <= 55) {
        coma = 1000 / rho;
      }
      image.samples.push_back(
          static_cast<float>(200 + gx * (x - 80) + gy * (y - 80) + coma + noise(random)));
    }
  }
  return image;
}

// Adds cards to a FITS file's primary header: a 1 arcsec pixel on a TAN
// projection, DATE-OBS and MAGZP when given.
void AddCards(const std::string& path, const char* date_obs, std::optional<double> magzp) {
  fitsfile* file = nullptr;
  int status = 0;
  fits_open_diskfile(&file, path.c_str(), READWRITE, &status);
  const auto text = [&](const char* name, const char* value) {
    fits_update_key_str(file, name, value, "", &status);
  };
  const auto real = [&](const char* name, double value) {
    fits_update_key_dbl(file, name, value, -15, "", &status);
  };
  text("CTYPE1", "RA---TAN");
  text("CTYPE2", "DEC--TAN");
  real("CRVAL1", 150.0);
  real("CRVAL2", 10.0);
  real("CRPIX1", 81);
  real("CRPIX2", 81);
  real("CD1_1", -1.0 / 3600);
  real("CD2_2", 1.0 / 3600);
  if (date_obs != nullptr) text("DATE-OBS", date_obs);
  if (magzp) real("MAGZP", *magzp);
  fits_close_file(file, &status);
  ASSERT_EQ(status, 0);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A CSV line's fields, quotes ("" inside) undone.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The data rows of a CSV after its comment lines and header, by column.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("#", 0) == 0) continue;
    if (header.empty()) {
      header = Fields(line);
      continue;
    }
    const std::vector<std::string> fields = Fields(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Sky, TakenOffBeforeTheModelWithItsCardsAndTheSlope) {
  struct Case {
    const char* name;
    std::vector<std::string> sky;
    double gx, gy;
  };
  const Case cases[] = {
      {"annulus", {"--sky-annulus", "60,78"}, 0, 0},
      {"plane", {"--sky-annulus", "60,78", "--sky-plane"}, 0.05, -0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    WriteFitsImage(scratch.Path("in.fits"), ComaOnSky(c.gx, c.gy));
    std::vector<std::string> args{"model",      scratch.Path("in.fits"),
                                  "--center",   "80,80",
                                  "--radius",   "50",
                                  "--slope",    "3,50",
                                  "-o",         scratch.Path("m.fits"),
                                  "--residual", scratch.Path("r.fits"),
                                  "--profile",  scratch.Path("p.csv")};
    args.insert(args.end(), c.sky.begin(), c.sky.end());
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "\nsky ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\nslope -")) << run.out;
    const FitsPrimary model = DecodeFits(scratch.Path("m.fits"));
    EXPECT_NEAR(std::stod(model.keys.at("SKYLEVEL")), 200, 0.4);
    EXPECT_NEAR(std::stod(model.keys.at("SKYSIGMA")), 2, 0.2);
    if (c.gx != 0) {
      EXPECT_NEAR(std::stod(model.keys.at("SKYGRADX")), c.gx, 0.005);
      EXPECT_NEAR(std::stod(model.keys.at("SKYGRADY")), c.gy, 0.005);
    } else {
      EXPECT_EQ(model.keys.count("SKYGRADX"), 0u);
    }
    // A 1/rho coma: slope -1.
    EXPECT_NEAR(std::stod(model.keys.at("PROFSLOP")), -1, 0.02);
    const double error = std::stod(model.keys.at("PROFSLOE"));
    EXPECT_GT(error, 0);
    EXPECT_LT(error, 0.02);
    // The residual carries the same cards; the profile is of frame - sky.
    EXPECT_EQ(DecodeFits(scratch.Path("r.fits")).keys.at("PROFSLOP"), model.keys.at("PROFSLOP"));
    const auto rows = CsvRows(ReadBytes(scratch.Path("p.csv")));
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_NEAR(std::stod(rows[9].at("median")), 100, 3);  // ring 10
    const double scatter = std::stod(rows[29].at("scatter"));
    EXPECT_NEAR(scatter, 2, 0.5);
    EXPECT_NEAR(
        std::stod(rows[29].at("error")),
        std::sqrt(std::numbers::pi / 2) * scatter / std::sqrt(std::stod(rows[29].at("members"))),
        1e-6);
  }
}

// 1/rho normalisation of the coma on its sky: with the sky taken off, rho x
// (1000 / rho) is 1000; left on, the sky times rho swamps it.
TEST(Sky, TakenOffBeforeAnEnhancement) {
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), ComaOnSky());
  for (const bool sky : {true, false}) {
    SCOPED_TRACE(sky);
    std::vector<std::string> args{
        "enhance", scratch.Path("in.fits"), "--method", "rho", "--center", "80,80",
        "-o",      scratch.Path("e.fits"),  "--force"};
    if (sky) args.insert(args.end(), {"--sky-annulus", "60,78"});
    const RunResult run = RunTool(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const FitsPrimary out = DecodeFits(scratch.Path("e.fits"));
    const float at10 = out.image.samples[90 + 80 * 161];
    EXPECT_NEAR(at10, sky ? 1000 : 3000, 60);
    EXPECT_EQ(out.keys.count("SKYLEVEL"), sky ? 1u : 0u);
  }
}

// F = 2 pi k R inside R for B = k / rho, k = 1000. With 1 arcsec pixels,
// r_h = Δ = 1 au and the zeropoint 40 mag above the Sun's (MAGZP),
// 10^(-0.4 (m - m_Sun)) = F x 1e-16 and ρ = Δ R / 206264.806 (cm), so
//   Afρ = (2 Δ)^2 / ρ x F x 1e-16 = 4 Δ x 206264.806 x 2 pi k x 1e-16
//       = 4 x 1.495978707e13 x 206264.806 x 6283.185 x 1e-16 = 7.75516e6 cm
// in every aperture.
TEST(Photometry, AfRhoOfAOneOverRhoComaIsTheSameInEveryAperture) {
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), ComaOnSky());
  AddCards(scratch.Path("in.fits"), "2026-12-12T21:00:00", -27.15 + 40);
  const RunResult run =
      RunTool({"photometry", scratch.Path("in.fits"), "--center", "80,80", "--sky-annulus", "60,78",
               "--apertures", "10,20,40", "--arcsec", "--rh", "1", "--delta", "1", "--filter", "R",
               "-o", scratch.Path("phot.csv")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "Afrho")) << run.out;
  const std::string csv = ReadBytes(scratch.Path("phot.csv"));
  EXPECT_TRUE(
      Contains(csv, "\naperture_px,aperture_arcsec,aperture_km,flux,flux_err,mag,afrho_cm\n"))
      << csv;
  const auto rows = CsvRows(csv);
  ASSERT_EQ(rows.size(), 3u);
  const double radii[] = {10, 20, 40};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(radii[i]);
    EXPECT_NEAR(std::stod(rows[i].at("aperture_px")), radii[i], 1e-6);
    EXPECT_NEAR(std::stod(rows[i].at("aperture_arcsec")), radii[i], 1e-6);
    // 1 arcsec at 1 au: 725.27 km.
    EXPECT_NEAR(std::stod(rows[i].at("aperture_km")), 725.27 * radii[i], 0.01 * radii[i]);
    const double flux = std::stod(rows[i].at("flux"));
    EXPECT_NEAR(flux, 2 * std::numbers::pi * 1000 * radii[i], 0.01 * flux);
    // Noise 2 per pixel over pi R^2 pixels, and the sky's own error.
    const double error = std::stod(rows[i].at("flux_err"));
    EXPECT_GT(error, 2 * std::sqrt(std::numbers::pi) * radii[i]);
    EXPECT_LT(error, 3 * std::sqrt(std::numbers::pi) * radii[i]);
    EXPECT_NEAR(std::stod(rows[i].at("mag")), -27.15 + 40 - 2.5 * std::log10(flux), 1e-6);
    EXPECT_NEAR(std::stod(rows[i].at("afrho_cm")), 7.75516e6, 0.01 * 7.75516e6);
  }
}

TEST(Photometry, MissingInputsLeaveTheirColumnsEmpty) {
  // No WCS, no zeropoint, no distances: the pixels and the flux only.
  ScratchDir scratch;
  WriteFitsImage(scratch.Path("in.fits"), ComaOnSky());
  const RunResult run = RunTool({"photometry", scratch.Path("in.fits"), "--center", "80,80",
                                 "--apertures", "5", "-o", scratch.Path("phot.csv")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto rows = CsvRows(ReadBytes(scratch.Path("phot.csv")));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("aperture_px"), "5");
  EXPECT_FALSE(rows[0].at("flux").empty());
  for (const char* column : {"aperture_arcsec", "aperture_km", "flux_err", "mag", "afrho_cm"}) {
    EXPECT_EQ(rows[0].at(column), "") << column;
  }
}

// A star 6 px from the nucleus, masked: the model is that of the frame
// without the star under the same mask, to the bit. A mask that blanks all
// of ring 4 leaves it empty, and --empty interpolate fills it.
TEST(Mask, StarsLeftOutAndEmptyRingsInterpolated) {
  ScratchDir scratch;
  const Image clean = ComaOnSky();
  Image starry = clean;
  Image mask{161, 161, std::vector<float>(161 * 161, 0.0f)};
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const auto i = static_cast<std::size_t>(86 + dx + (80 + dy) * 161);
      // The star lies within the mask, which covers all of it.
      if (dx * dx + dy * dy > 16) continue;
      starry.samples[i] += static_cast<float>(3e4 * std::exp(-(dx * dx + dy * dy) / 2.0));
      mask.samples[i] = 1;
    }
  }
  WriteFitsImage(scratch.Path("clean.fits"), clean);
  WriteFitsImage(scratch.Path("starry.fits"), starry);
  WriteFitsImage(scratch.Path("mask.fits"), mask);
  for (const char* name : {"clean", "starry"}) {
    const RunResult run = RunTool({"model", scratch.Path(std::string(name) + ".fits"), "--center",
                                   "80,80", "--radius", "30", "--mask", scratch.Path("mask.fits"),
                                   "-o", scratch.Path(std::string(name) + "-m.fits")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }
  EXPECT_TRUE(SameSamples(DecodeFits(scratch.Path("starry-m.fits")).image.samples,
                          DecodeFits(scratch.Path("clean-m.fits")).image.samples));

  Image ring{161, 161, std::vector<float>(161 * 161, 0.0f)};
  for (std::int32_t y = 0; y < 161; ++y) {
    for (std::int32_t x = 0; x < 161; ++x) {
      const std::int32_t d2 = (x - 80) * (x - 80) + (y - 80) * (y - 80);
      if (d2 > 4 * 3 && d2 <= 4 * 5) ring.samples[static_cast<std::size_t>(x + y * 161)] = 1;
    }
  }
  WriteFitsImage(scratch.Path("ring.fits"), ring);
  for (const char* empty : {"zero", "interpolate"}) {
    SCOPED_TRACE(empty);
    const RunResult run = RunTool({"model", scratch.Path("clean.fits"), "--center", "80,80",
                                   "--radius", "10", "--mask", scratch.Path("ring.fits"), "--empty",
                                   empty, "-o", scratch.Path("ring-m.fits"), "--force"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const float at4 = DecodeFits(scratch.Path("ring-m.fits")).image.samples[84 + 80 * 161];
    if (std::string(empty) == "zero") {
      EXPECT_EQ(at4, 0.0f);
      EXPECT_TRUE(Contains(run.err, "no members")) << run.err;
    } else {
      // 1000 / 4 on the sky of 200.
      EXPECT_NEAR(at4, 450, 15);
    }
  }
}

// Eight frames 15 minutes apart: a comet (Gaussian, peak 800) moving 5 px
// per frame along y = 30 passes a field star four times brighter at
// (57, 34). The frames where the centroid would jump onto the star are
// logged lost with the prediction and what was found, get no outputs, and
// the run exits 1; every frame logged ok is centred on the comet.
TEST(Tracking, AStarCrossingTheTrackIsFlaggedNeverTakenForTheComet) {
  ScratchDir scratch;
  std::vector<std::string> frames;
  const auto comet_x = [](int f) { return 20.0 + 5.0 * f; };
  for (int f = 0; f < 8; ++f) {
    Image image{101, 61, {}};
    for (int y = 0; y < 61; ++y) {
      for (int x = 0; x < 101; ++x) {
        const double dc = std::hypot(x - comet_x(f), y - 30.0);
        const double ds = std::hypot(x - 57.0, y - 34.0);
        image.samples.push_back(static_cast<float>(100 + 800 * std::exp(-dc * dc / 8) +
                                                   3200 * std::exp(-ds * ds / 4.5)));
      }
    }
    const std::string name = scratch.Path("f" + std::to_string(f) + ".fits");
    WriteFitsImage(name, image);
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-12T%02d:%02d:00", 20 + (15 * f) / 60, (15 * f) % 60);
    AddCards(name, text, std::nullopt);
    frames.push_back(name);
  }
  std::filesystem::create_directory(scratch.Path("out"));
  std::vector<std::string> args{"sequence",
                                "--outdir",
                                scratch.Path("out"),
                                "--center",
                                "20,30",
                                "--refine",
                                "--track",
                                "--radius",
                                "10",
                                "--log",
                                scratch.Path("log.csv")};
  args.insert(args.end(), frames.begin(), frames.end());
  const RunResult run = RunTool(args);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const auto rows = CsvRows(ReadBytes(scratch.Path("log.csv")));
  ASSERT_EQ(rows.size(), 8u);
  int lost = 0;
  for (int f = 0; f < 8; ++f) {
    SCOPED_TRACE(f);
    const auto& row = rows[static_cast<std::size_t>(f)];
    EXPECT_FALSE(row.at("date_obs").empty());
    const std::string stem = scratch.Path("out/f" + std::to_string(f) + "-model.fits");
    if (row.at("status") == "lost") {
      ++lost;
      EXPECT_NEAR(std::stod(row.at("predicted_x")), comet_x(f), 0.5);
      EXPECT_GT(
          std::hypot(std::stod(row.at("found_x")) - comet_x(f), std::stod(row.at("found_y")) - 30),
          3);
      EXPECT_FALSE(std::filesystem::exists(stem));
      EXPECT_TRUE(Contains(run.err, "f" + std::to_string(f) + ".fits")) << run.err;
    } else {
      EXPECT_EQ(row.at("status"), "ok");
      EXPECT_NEAR(std::stod(row.at("centroid_x")), comet_x(f), 0.3);
      EXPECT_NEAR(std::stod(row.at("centroid_y")), 30, 0.3);
      EXPECT_TRUE(std::filesystem::exists(stem));
    }
  }
  EXPECT_GE(lost, 1);
}

TEST(Sequence, PhotometryTableHasARowPerFrameAndAperture) {
  ScratchDir scratch;
  std::vector<std::string> frames;
  for (const char* name : {"a.fits", "b.fits"}) {
    WriteFitsImage(scratch.Path(name), ComaOnSky());
    frames.push_back(scratch.Path(name));
  }
  std::filesystem::create_directory(scratch.Path("out"));
  std::vector<std::string> args{"sequence",
                                "--outdir",
                                scratch.Path("out"),
                                "--center",
                                "80,80",
                                "--radius",
                                "20",
                                "--outputs",
                                "photometry",
                                "--apertures",
                                "10,20",
                                "--sky-annulus",
                                "60,78",
                                "--slope",
                                "3,20",
                                "--log",
                                scratch.Path("log.csv")};
  args.insert(args.end(), frames.begin(), frames.end());
  const RunResult run = RunTool(args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto rows = CsvRows(ReadBytes(scratch.Path("out/photometry.csv")));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].at("file"), frames[0]);
  EXPECT_EQ(rows[1].at("aperture_px"), "20");
  EXPECT_EQ(rows[3].at("file"), frames[1]);
  EXPECT_NEAR(std::stod(rows[3].at("flux")), 2 * std::numbers::pi * 1000 * 20,
              0.01 * 2 * std::numbers::pi * 1000 * 20);
  const auto log = CsvRows(ReadBytes(scratch.Path("log.csv")));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NEAR(std::stod(log[0].at("sky")), 200, 0.4);
  EXPECT_NEAR(std::stod(log[0].at("slope")), -1, 0.05);
}

}  // namespace
