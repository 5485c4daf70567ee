// How the tool's files reach the disk under faults: outputs that are devices,
// links or the tool's own standard output, a commit that fails half-way, a
// kill in the middle of a write, a name planted where a temporary might go,
// and an input that would block for ever. Each case checks the exit status,
// the one-line message and what the folder holds afterwards.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/cli/tool_support.h"

namespace {

namespace fs = std::filesystem;

using Entries = std::map<std::string, std::string>;

struct FaultCase {
  const char* name;
  // Makes the files the case needs; returns why the case cannot run here, or
  // "" when it can.
  std::function<std::string(const ScratchDir&)> setup;
  // Arguments; "@name" stands for the path of `name` in the scratch folder.
  std::vector<std::string> args;
  std::function<RunControl(const ScratchDir&)> control;
  int exit_code;
  const char* message;  // "" when the run succeeds and prints nothing on stderr
  // Checks the folder against its state before the run.
  std::function<void(const ScratchDir&, const Entries& before, const RunResult&)> check;
  std::function<void(const ScratchDir&)> cleanup = nullptr;
};

Image Frame() {
  Image image{9, 7, std::vector<float>(63)};
  for (std::size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = float(i);
  return image;
}

std::string InputFits(const ScratchDir& s) {
  WriteFitsImage(s.Path("in.fits"), Frame());
  return "";
}

std::vector<std::string> Model(std::vector<std::string> extra) {
  std::vector<std::string> args = {"model", "@in.fits", "--center", "4,3", "--radius", "3"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

RunControl Plain(const ScratchDir&) { return {}; }

void Unchanged(const ScratchDir& s, const Entries& before, const RunResult&) {
  EXPECT_EQ(s.Snapshot(), before);
}

// True once the tool holds a file in the scratch folder open with some bytes
// in it: the write of an output has begun.
bool WritingInto(const std::string& dir, pid_t pid) {
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds, ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec || target.string().rfind(dir + "/", 0) != 0) continue;
    if (target.filename() == "in.fits") continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && st.st_size > 0) return true;
  }
  return false;
}

// A frame large enough that reading it takes a while after it is mapped.
std::string BigInputFits(const ScratchDir& s) {
  Image image{2048, 2048, std::vector<float>(2048 * 2048)};
  for (std::size_t i = 0; i < image.samples.size(); ++i) {
    image.samples[i] = static_cast<float>(i % 1000);
  }
  WriteFitsImage(s.Path("in.fits"), image);
  return "";
}

// Watches the tool until it has mapped `path`, then cuts the file down to
// its first 2,880-byte block (its header), as another program might. Never
// asks for the tool to be killed.
RunControl CutShortOnceMapped(const std::string& path, bool unnamed_files) {
  RunControl control;
  if (!unnamed_files) {
    control.in_child = [] {
      ::setenv("LD_PRELOAD", NO_TMPFILE_SHIM, 1);
      ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    };
  }
  control.kill_when = [path, cut = false](pid_t pid) mutable {
    if (cut) return false;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.size() >= path.size() &&
          line.compare(line.size() - path.size(), path.size(), path) == 0) {
        cut = ::truncate(path.c_str(), 2880) == 0;
        break;
      }
    }
    return false;
  };
  control.timeout_ms = 120000;
  return control;
}

// Nothing but the input (cut short) and the folder the fixture made.
void OnlyTheInput(const ScratchDir& s, const Entries& before, const RunResult&) {
  Entries after = s.Snapshot();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, content] : before) EXPECT_EQ(after.count(name), 1u) << name;
  EXPECT_EQ(fs::file_size(s.Path("in.fits")), 2880u);
}

// A model of a frame read in place whose file is cut short once mapped.
FaultCase CutShortCase(const char* name, bool unnamed_files) {
  return {name,
          BigInputFits,
          {"model", "@in.fits", "--center", "1024,1024", "--radius", "1000", "-o", "@m.fits",
           "--residual", "@r.fits"},
          [unnamed_files](const ScratchDir& s) {
            return CutShortOnceMapped(s.Path("in.fits"), unnamed_files);
          },
          1,
          "@in.fits was cut short while it was read",
          OnlyTheInput};
}

std::string NeedsRoot(const char* what) {
  return ::geteuid() == 0 ? "" : std::string("needs root to ") + what;
}

// A previous output that a killed run must leave as it was.
std::string PreviousBigOutput(const ScratchDir& s) {
  WriteBytes(s.Path("big.fits"), "old sample");
  return std::string();
}

std::vector<FaultCase> Cases() {
  return {
      // A device is written into, never replaced by a regular file.
      {"device_output_stays_a_device",
       [](const ScratchDir& s) {
         const std::string root = NeedsRoot("make a device node");
         if (!root.empty()) return root;
         InputFits(s);
         EXPECT_EQ(::mknod(s.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return std::string();
       },
       Model({"-o", "@null", "--residual", "@null", "--force"}), Plain, 0, "",
       [](const ScratchDir& s, const Entries& before, const RunResult&) {
         struct stat st {};
         ASSERT_EQ(::lstat(s.Path("null").c_str(), &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode));
         EXPECT_EQ(st.st_rdev, makedev(1, 3));
         EXPECT_EQ(s.Snapshot(), before);
       }},
      // A link is followed: the file it names gets the model, the link stays.
      {"symlink_output_replaces_its_target",
       [](const ScratchDir& s) {
         InputFits(s);
         WriteBytes(s.Path("models/m.fits"), "old");
         fs::create_symlink("models/m.fits", s.Path("link.fits"));
         return std::string();
       },
       Model({"-o", "@link.fits", "--force"}), Plain, 0, "",
       [](const ScratchDir& s, const Entries& before, const RunResult&) {
         Entries after = s.Snapshot();
         EXPECT_EQ(after, before);  // the link itself, and nothing new beside it
         EXPECT_EQ(fs::read_symlink(s.Path("link.fits")), "models/m.fits");
         EXPECT_EQ(DecodeFits(s.Path("models/m.fits")).keys.at("COMAIMG"), "model");
         EXPECT_EQ(fs::directory_iterator(s.Path("models"))->path().filename(), "m.fits");
       }},
      // The tool's own standard output, here a regular file: written through
      // the descriptor the tool was given, with no --force; the run's summary
      // is left out so as not to mix with it.
      {"profile_to_standard_output", InputFits,
       Model({"-o", "@m.fits", "--profile", "/dev/stdout"}), Plain, 0, "",
       [](const ScratchDir& s, const Entries&, const RunResult& run) {
         EXPECT_EQ(run.out.rfind("# input: ", 0), 0u) << run.out;
         EXPECT_NE(run.out.find("\nradius,median,members,scatter,error\n1,"), std::string::npos)
             << run.out;
         EXPECT_EQ(run.out.find("wrote "), std::string::npos) << run.out;
         EXPECT_EQ(s.Snapshot().count("m.fits"), 1u);
       }},
      // A model into a stream, beside a residual into a file: a stream cannot
      // go back to its header, so the data sums come first, and both images
      // carry checksums that verify.
      {"model_to_standard_output", InputFits, Model({"-o", "/dev/stdout", "--residual", "@r.fits"}),
       Plain, 0, "",
       [](const ScratchDir& s, const Entries&, const RunResult& run) {
         WriteBytes(s.Path("streamed.fits"), run.out);
         for (const char* name : {"streamed.fits", "r.fits"}) {
           const std::string verdict = Fitsverify(s.Path(name));
           EXPECT_NE(verdict.find("verification OK"), std::string::npos) << name << verdict;
         }
         EXPECT_EQ(DecodeFits(s.Path("streamed.fits")).keys.at("COMAIMG"), "model");
       }},
      // The second output cannot be put in place: the first keeps its content.
      {"failed_commit_keeps_every_previous_output",
       [](const ScratchDir& s) {
         const std::string root = NeedsRoot("make a file immutable");
         if (!root.empty()) return root;
         InputFits(s);
         WriteBytes(s.Path("m.fits"), "old model");
         WriteBytes(s.Path("p.csv"), "old profile");
         const std::string command = "chattr +i '" + s.Path("p.csv") + "' 2>/dev/null";
         if (std::system(command.c_str()) != 0) {
           return std::string("chattr +i is not supported on ") + s.dir();
         }
         return std::string();
       },
       Model({"-o", "@m.fits", "--profile", "@p.csv", "--force"}), Plain, 1,
       "cannot write @p.csv: Operation not permitted", Unchanged,
       [](const ScratchDir& s) {
         const std::string command = "chattr -i '" + s.Path("p.csv") + "' 2>/dev/null";
         EXPECT_EQ(std::system(command.c_str()), 0);
       }},
      // A file system that fills up while the bands are written at their
      // places, several at once: one clear line, and nothing left behind.
      {"full_disk_leaves_nothing",
       [](const ScratchDir& s) {
         const std::string root = NeedsRoot("mount a small file system");
         if (!root.empty()) return root;
         Image wide{4096, 64, std::vector<float>(4096 * 64, 1.0f)};
         WriteFitsImage(s.Path("wide.fits"), wide);
         fs::create_directory(s.Path("disk"));
         const std::string command =
             "mount -t tmpfs -o size=64k tmpfs '" + s.Path("disk") + "' 2>/dev/null";
         if (std::system(command.c_str()) != 0) return std::string("cannot mount a tmpfs");
         return std::string();
       },
       {"model", "@wide.fits", "--center", "2048,32", "--radius", "30", "-o", "@disk/m.fits"},
       Plain,
       1,
       "cannot write @disk/m.fits: No space left on device",
       Unchanged,
       [](const ScratchDir& s) {
         // Checked before the file system goes, with whatever it holds.
         EXPECT_TRUE(fs::is_empty(s.Path("disk")));
         const std::string command = "umount '" + s.Path("disk") + "'";
         EXPECT_EQ(std::system(command.c_str()), 0);
       }},
      // SIGKILL while an output is being written leaves no temporary and the
      // previous output as it was.
      {"kill_during_write_leaves_nothing",
       PreviousBigOutput,
       {"sample", "@big.fits", "--size", "4096x4096", "--force"},
       [](const ScratchDir& s) {
         RunControl control;
         control.kill_when = [dir = s.dir()](pid_t pid) { return WritingInto(dir, pid); };
         control.timeout_ms = 120000;
         return control;
       },
       -1,
       "",
       Unchanged},
      // Where the file system has no unnamed files, the private temporary is
      // removed when SIGTERM ends the tool in the middle of the write.
      {"terminated_during_write_without_unnamed_files_leaves_nothing",
       PreviousBigOutput,
       {"sample", "@big.fits", "--size", "4096x4096", "--force"},
       [](const ScratchDir& s) {
         RunControl control;
         control.in_child = [] {
           ::setenv("LD_PRELOAD", NO_TMPFILE_SHIM, 1);
           // A sanitized tool accepts a preloaded library before its runtime.
           ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
         };
         control.kill_when = [dir = s.dir()](pid_t pid) { return WritingInto(dir, pid); };
         control.kill_signal = SIGTERM;
         control.timeout_ms = 120000;
         return control;
       },
       -1,
       "",
       Unchanged},
      // An input read in place (mapped) that another program cuts short
      // while the tool reads it: one line, the data status and no output,
      // with unnamed temporaries and with named ones.
      CutShortCase("input_cut_short_while_read_leaves_nothing", true),
      CutShortCase("input_cut_short_without_unnamed_files_leaves_nothing", false),
      // A dangling link planted at a temporary name that can be guessed (the
      // output's name and the process id) is neither followed nor replaced.
      {"planted_link_at_a_temporary_name_is_not_followed",
       InputFits,
       {"convert", "@in.fits", "@out.f32"},
       [](const ScratchDir& s) {
         RunControl control;
         control.in_child = [dir = s.dir()] {
           const std::string link = dir + "/out.f32.partial-" + std::to_string(::getpid());
           if (::symlink((dir + "/victim").c_str(), link.c_str()) != 0) ::_exit(125);
         };
         return control;
       },
       0,
       "",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         EXPECT_FALSE(fs::exists(fs::symlink_status(s.Path("victim"))));
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.Path("out.f32"))));
         EXPECT_TRUE(SameSamples(DecodeRaw(s.Path("out.f32")).samples, Frame().samples));
       }},
      // A ring whose median is +inf (a block of +inf pixels at the nucleus)
      // cannot be drawn on a log axis: it is left out and the plot ends.
      {"plot_with_infinite_medians_ends",
       [](const ScratchDir& s) {
         Image frame = Frame();
         for (int y = 2; y <= 4; ++y) {
           for (int x = 3; x <= 5; ++x) frame.samples[std::size_t(x + 9 * y)] = INFINITY;
         }
         WriteFitsImage(s.Path("in.fits"), frame);
         return std::string();
       },
       Model({"-o", "@m.fits", "--plot", "@p.png"}),
       [](const ScratchDir&) {
         RunControl control;
         control.timeout_ms = 60000;
         return control;
       },
       0, "",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         EXPECT_EQ(ReadBytes(s.Path("p.png")).rfind("\x89PNG", 0), 0u);
       }},
      // An OBJECT in Latin-1 is drawn as the same text in UTF-8, title and
      // legend and all, instead of putting the drawing in an error state (the
      // FITS outputs get it cleaned, with a warning).
      {"plot_title_not_utf8_is_drawn",
       [](const ScratchDir& s) {
         WriteFitsWithCards(s.Path("in.fits"), Frame(), {"OBJECT  = 'Caf\xE9'"});
         WriteFitsWithCards(s.Path("utf8.fits"), Frame(), {"OBJECT  = 'Caf\xC3\xA9'"});
         return std::string();
       },
       Model({"-o", "@m.fits", "--plot", "@p.png"}), Plain, 0,
       "warning: the input's header was cleaned for the outputs: OBJECT: bytes outside printable "
       "ASCII replaced by '?'",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         const RunResult utf8 =
             RunTool({"model", s.Path("utf8.fits"), "--center", "4,3", "--radius", "3", "-o",
                      s.Path("m8.fits"), "--plot", s.Path("p8.png")});
         ASSERT_EQ(utf8.exit_code, 0) << utf8.err;
         EXPECT_EQ(ReadBytes(s.Path("p.png")), ReadBytes(s.Path("p8.png")));
       }},
      // A line break in the input's name stays inside the profile's comment
      // line, escaped, and every FITS card stays printable ASCII.
      {"line_break_in_the_input_name_is_escaped",
       [](const ScratchDir& s) {
         WriteFitsImage(s.Path("in\n1,2,3.fits"), Frame());
         return std::string();
       },
       {"model", "@in\n1,2,3.fits", "--center", "4,3", "--radius", "3", "-o", "@m.fits",
        "--profile", "@p.csv"},
       Plain,
       0,
       "",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         const std::string csv = ReadBytes(s.Path("p.csv"));
         EXPECT_EQ(csv.substr(0, csv.find('\n')), "# input: " + s.Path("in\\n1,2,3.fits"));
         EXPECT_EQ(csv.find("\n1,2,3"), std::string::npos) << csv;
         for (const std::string& card : HeaderCards(s.Path("m.fits"))) {
           for (const char c : card) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << card;
         }
       }},
      // Every card that describes how the input's data were stored (here the
      // tile-compression scaling) is dropped: a compressed output reads back
      // to the model's samples, not scaled again.
      {"storage_cards_are_not_carried_into_compressed_outputs",
       [](const ScratchDir& s) {
         WriteFitsWithCards(s.Path("in.fits"), Frame(),
                            {"ZSCALE  =                  2.0", "ZZERO   =                 10.0"});
         return std::string();
       },
       Model({"-o", "@m.fits.fz", "--residual", "@r.fits"}), Plain, 0, "",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         const RunResult back = RunTool({"convert", s.Path("m.fits.fz"), s.Path("m.f32")});
         ASSERT_EQ(back.exit_code, 0) << back.err;
         const EngineResult expected = RunEngine(Frame(), 4, 3, 3, 0);
         EXPECT_TRUE(SameSamples(DecodeRaw(s.Path("m.f32")).samples, expected.model));
         for (const std::string& card : HeaderCards(s.Path("r.fits"))) {
           EXPECT_NE(card.rfind("ZSCALE", 0), 0u);
           EXPECT_NE(card.rfind("ZZERO", 0), 0u);
         }
       }},
      // The CONTINUE cards of a long string the tool replaces (CREATOR) go
      // with it, instead of being glued by readers onto the card before.
      {"continue_cards_of_a_replaced_keyword_go_with_it",
       [](const ScratchDir& s) {
         WriteFitsWithCards(s.Path("in.fits"), Frame(),
                            {"OBJECT  = 'C/2023 A3'", "CREATOR = 'a long program name that goes&'",
                             "CONTINUE  'on over a second card'", "TELESCOP= 'T1'"});
         return std::string();
       },
       Model({"-o", "@m.fits"}), Plain, 0, "",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         for (const std::string& card : HeaderCards(s.Path("m.fits"))) {
           EXPECT_NE(card.rfind("CONTINUE", 0), 0u) << card;
         }
         EXPECT_EQ(DecodeFits(s.Path("m.fits")).keys.at("OBJECT"), "C/2023 A3");
         EXPECT_EQ(DecodeFits(s.Path("m.fits")).keys.at("TELESCOP"), "T1");
       }},
      // BUNIT says what each output's samples are: the input's unit for the
      // model, none for the ratio, the unit times pixels for 1/rho, none for
      // the logarithm RVSF gives.
      {"units_say_what_each_output_holds",
       [](const ScratchDir& s) {
         WriteFitsWithCards(s.Path("in.fits"), Frame(), {"BUNIT   = 'DN'"});
         return std::string();
       },
       Model({"-o", "@m.fits", "--ratio", "@q.fits"}), Plain, 0, "",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         EXPECT_EQ(DecodeFits(s.Path("m.fits")).keys.at("BUNIT"), "DN");
         EXPECT_EQ(DecodeFits(s.Path("q.fits")).keys.count("BUNIT"), 0u);
         const struct {
           const char* method;
           std::vector<std::string> options;
           const char* unit;  // nullptr: none
         } enhancements[] = {{"rho", {}, "DN pixel"}, {"rvsf", {"--rvsf", "3,0,0"}, nullptr}};
         for (const auto& e : enhancements) {
           SCOPED_TRACE(e.method);
           std::vector<std::string> args = {"enhance",  s.Path("in.fits"),
                                            "--method", e.method,
                                            "--center", "4,3",
                                            "-o",       s.Path(std::string(e.method) + ".fits")};
           args.insert(args.end(), e.options.begin(), e.options.end());
           const RunResult run = RunTool(args);
           ASSERT_EQ(run.exit_code, 0) << run.err;
           const auto keys = DecodeFits(s.Path(std::string(e.method) + ".fits")).keys;
           if (e.unit) {
             EXPECT_EQ(keys.at("BUNIT"), e.unit);
           } else {
             EXPECT_EQ(keys.count("BUNIT"), 0u);
           }
         }
       }},
      // HISTORY is wrapped at spaces, and a path longer than a card is on
      // cards of its own.
      {"history_wrapped_at_spaces",
       [](const ScratchDir& s) {
         fs::create_directories(s.Path(std::string(60, 'd')));
         WriteFitsImage(s.Path(std::string(60, 'd') + "/in.fits"), Frame());
         return std::string();
       },
       {"model", "@" + std::string(60, 'd') + "/in.fits", "--center", "4,3", "--radius", "3", "-o",
        "@m.fits"},
       Plain,
       0,
       "",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         std::vector<std::string> lines;
         for (const std::string& card : HeaderCards(s.Path("m.fits"))) {
           if (card.rfind("HISTORY ", 0) != 0) continue;
           std::string text = card.substr(8);
           lines.push_back(text.erase(text.find_last_not_of(' ') + 1));
         }
         const std::string path = s.Path(std::string(60, 'd') + "/in.fits");
         std::string joined, path_cards;
         for (const std::string& line : lines) {
           joined += (joined.empty() ? "" : " ") + line;
           if (path.find(line) != std::string::npos) path_cards += line;
         }
         EXPECT_EQ(path_cards, path);
         EXPECT_NE(joined.find("coma model centred on column 4, row 3 (0-based), radius 3, peak 0"),
                   std::string::npos)
             << joined;
       }},
      // A defective header is cleaned, card by card with one warning line,
      // so that the output passes fitsverify.
      {"defective_header_cleaned_so_outputs_verify",
       [](const ScratchDir& s) {
         WriteFitsWithCards(s.Path("in.fits"), Frame(),
                            {"OBJECT  = 'C/2023 A3'", "OBJECT  = 'again'", "EPOCH   = '2000'",
                             "CRVAL1  = 'abc'", "FILTER  = 'R\xE9'"});
         return std::string();
       },
       Model({"-o", "@m.fits"}), Plain, 0,
       "warning: the input's header was cleaned for the outputs: OBJECT: a second card dropped; "
       "EPOCH: not a number, dropped; CRVAL1: not a number, dropped; FILTER: bytes outside "
       "printable ASCII replaced by '?'",
       [](const ScratchDir& s, const Entries&, const RunResult&) {
         const std::string verdict = Fitsverify(s.Path("m.fits"));
         EXPECT_NE(verdict.find("verification OK"), std::string::npos) << verdict;
         EXPECT_EQ(DecodeFits(s.Path("m.fits")).keys.at("OBJECT"), "C/2023 A3");
       }},
      // A FIFO with no writer is refused at once instead of waited on.
      {"fifo_input_is_refused",
       [](const ScratchDir& s) {
         EXPECT_EQ(::mkfifo(s.Path("in.fits").c_str(), 0644), 0);
         return std::string();
       },
       Model({"-o", "@m.fits"}),
       [](const ScratchDir&) {
         RunControl control;
         control.timeout_ms = 20000;
         return control;
       },
       1, "@in.fits is a FIFO, not a regular file", Unchanged},
  };
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FileFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileFault, ExitsAsExpectedAndLeavesTheFolderSound) {
  const FaultCase& c = GetParam();
  ScratchDir scratch;
  fs::create_directory(scratch.Path("models"));
  const std::string skip = c.setup(scratch);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const auto expand = [&scratch](std::string text) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return text;
    const std::size_t end = text.find_first_of(" :", at);
    const std::string name = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    return text.replace(at, name.size() + 1, scratch.Path(name));
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a));
  const Entries before = scratch.Snapshot();
  const RunResult run = RunToolWith(args, c.control(scratch));
  if (c.cleanup) c.cleanup(scratch);

  if (c.exit_code < 0) {
    EXPECT_TRUE(run.killed) << "the tool ended before it was killed: " << run.err;
  } else {
    EXPECT_FALSE(run.killed) << "the tool did not end";
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  }
  const std::string message = expand(c.message);
  if (message.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.err, "comamodel: " + message + "\n");
  }
  c.check(scratch, before, run);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFault, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
