/*
 * Gathers a run's output files and commits them together. Before anything is written, it refuses
 * any path that names the input or an output already added. A FileError from the file layer is
 * rethrown as a DataError, with a --force hint when the target exists. It also resolves paths and
 * tells whether a path is standard output.
 */
#include "cli/run_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "imaging/data_error.h"

namespace fs = std::filesystem;

namespace {

// True when both paths name one file: the same inode for files that exist,
// else the same path once made absolute and resolved. A path that cannot be
// resolved names no file that another path could also name.
bool SameFile(const fs::path& a, const fs::path& b) {
  // Files that exist are compared by inode, so links and other spellings of one path match. When
  // either file is missing, or equivalent fails, the resolved absolute paths are compared instead.
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  const auto ca = ResolvedPath(a.string());
  const auto cb = ResolvedPath(b.string());
  return ca && cb && *ca == *cb;
}

DataError FromFileError(const files::FileError& e) {
  if (e.exists()) return DataError(std::string(e.what()) + " (use --force to replace it)");
  return DataError(e.what());
}

}  // namespace

RunOutputs::RunOutputs(std::string input, bool force) : input_(std::move(input)), force_(force) {}

files::Output& RunOutputs::Add(const std::string& option, const std::string& path) {
  if (!input_.empty() && SameFile(path, input_)) {
    throw DataError(option + " " + path + " is the input file; it is never overwritten");
  }
  // Several outputs may go into one character device such as /dev/null.
  std::error_code ec;
  if (!fs::is_character_file(path, ec)) {
    for (const auto& [other_option, other_path] : added_) {
      if (SameFile(path, other_path)) {
        throw DataError(option + " " + path + " is the same file as " + other_option);
      }
    }
  }
  try {
    files::Output& output = set_.Add(path, force_ ? files::Replace::kYes : files::Replace::kNo);
    // Recorded only after the set accepts the path, so a rejected path is never compared against
    // later ones.
    added_.emplace_back(option, path);
    return output;
  } catch (const files::FileError& e) {
    throw FromFileError(e);
  }
}

files::Output* RunOutputs::AddIf(const std::string& option,
                                 const std::optional<std::string>& path) {
  return path ? &Add(option, *path) : nullptr;
}

void RunOutputs::Commit() {
  try {
    set_.Commit();
  } catch (const files::FileError& e) {
    throw FromFileError(e);
  }
}

std::optional<fs::path> ResolvedPath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so an output
  // that does not exist yet still resolves.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return resolved;
}

void RequireInputFile(const std::string& path) {
  try {
    files::RequireRegularInput(path);
  } catch (const files::FileError& e) {
    throw FromFileError(e);
  }
}

bool AnyIsStandardOutput(const std::vector<std::string>& paths) {
  struct stat standard_output {};
  // If standard output cannot be queried, no path counts as standard output. Otherwise a match
  // needs the same device and the same inode.
  if (::fstat(STDOUT_FILENO, &standard_output) != 0) return false;
  for (const std::string& path : paths) {
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == standard_output.st_dev &&
        named.st_ino == standard_output.st_ino) {
      return true;
    }
  }
  return false;
}
