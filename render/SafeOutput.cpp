#include "render/SafeOutput.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "render/media/FFmpegError.h"
#include "render/media/Formats.h"

namespace {

std::string Quoted(const std::string& path) {
  return "«" + path + "»";
}

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The file a name reaches through symlinks; hard links share it.
std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return Identity{status.st_dev, status.st_ino};
}

// FFmpeg's picture sequences count from 1, so that is the first name they write.
std::string FirstPicture(const std::string& pattern) {
  static const std::regex number(R"(%(0?\d*)d)");
  std::smatch match;
  std::regex_search(pattern, match, number);
  const std::string conversion = "%" + match[1].str() + "d";
  const int length = std::snprintf(nullptr, 0, conversion.c_str(), 1);
  std::string first(length + 1, '\0');
  std::snprintf(first.data(), first.size(), conversion.c_str(), 1);
  first.resize(length);
  return match.prefix().str() + first + match.suffix().str();
}

// Moves without replacing a file that is already there, atomically, so that a file that appears
// meanwhile is kept.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // Some file systems lack renameat2; a hard link refuses an existing name just as well.
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  return unlink(from.c_str());
}

// The final name's folder as a prefix of names: "" or ending in "/".
std::string FolderPrefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int Move(const std::string& from, const std::string& to, bool overwrite) {
  return overwrite ? std::rename(from.c_str(), to.c_str()) : RenameNoReplace(from, to);
}

// Temporary outputs of runs that were killed before they could remove them (SIGKILL, a power
// cut): their owner's process id is in the name, and a process that is gone needs them no more.
void RemoveLeftovers(const std::string& folder) {
  static const std::regex leftover(R"(\.fondilux-(\d{1,9})-.*)");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::smatch parts;
    const std::string name = entry.path().filename().string();
    if (!std::regex_match(name, parts, leftover)) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(parts[1]));
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace

SafeOutput::SafeOutput(std::string finalPath, bool overwrite,
                       const std::vector<std::string>& protectedFiles)
    : finalPath_(std::move(finalPath)), overwrite_(overwrite) {
  const std::string prefix = FolderPrefix(finalPath_);
  const std::string folder = prefix.empty() ? "." : prefix;
  const std::string name = finalPath_.substr(prefix.size());
  if (name.empty()) throw OutputError(Quoted(finalPath_) + " no es un nombre de archivo.");
  const bool sequence = IsPictureSequence(name);
  const std::string firstFile = sequence ? prefix + FirstPicture(name) : finalPath_;

  struct stat status;
  // lstat: a symlink is there even when what it names is not.
  if (lstat(firstFile.c_str(), &status) == 0) {
    const std::optional<Identity> output = IdentityOf(firstFile);
    for (const std::string& file : protectedFiles) {
      if (output && IdentityOf(file) == output) {
        throw OutputError(
            Quoted(firstFile) + " es el mismo archivo que " + Quoted(file) +
            ", que se lee para el trabajo: no se escribe encima, ni con --overwrite.");
      }
    }
    if (stat(firstFile.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      throw OutputError(Quoted(firstFile) + " es una carpeta; indique un nombre de archivo.");
    }
    if (!overwrite_) {
      throw OutputError(Quoted(firstFile) + " ya existe; use --overwrite para reemplazarlo.");
    }
  }

  if (stat(folder.c_str(), &status) != 0) {
    const int error = errno;
    throw OutputError(error == ENOENT ? "La carpeta " + Quoted(folder) + " no existe."
                                      : "No se puede usar la carpeta " + Quoted(folder) + ": " +
                                            SystemCause(error) + ".");
  }

  RemoveLeftovers(folder);
  // Hidden, and with the process id so that leftovers of a run that died can be told apart.
  const std::string temporary = prefix + ".fondilux-" + std::to_string(getpid()) + "-";
  if (sequence) {
    std::string plain = name;
    plain.erase(std::remove(plain.begin(), plain.end(), '%'), plain.end());
    const std::string partFolder = temporary + plain + ".part";
    if (mkdir(partFolder.c_str(), 0777) != 0) {
      const int error = errno;
      throw OutputError("No se puede escribir " + Quoted(finalPath_) + " en la carpeta " +
                        Quoted(folder) + ": " + SystemCause(error) + ".");
    }
    temporaryFolder_ = partFolder;
    temporaryPath_ = partFolder + "/" + name;
  } else {
    temporaryPath_ = temporary + name;
    // Exclusive, so that nothing already there is taken over; FFmpeg reopens it by name.
    const int file = open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) {
      const int error = errno;
      throw OutputError("No se puede escribir " + Quoted(finalPath_) + " en la carpeta " +
                        Quoted(folder) + ": " + SystemCause(error) + ".");
    }
    close(file);
  }
}

SafeOutput::~SafeOutput() {
  if (committed_) return;
  if (temporaryFolder_.empty()) {
    unlink(temporaryPath_.c_str());
    return;
  }
  std::error_code ignored;
  try {
    std::filesystem::remove_all(temporaryFolder_, ignored);
  } catch (...) {
    // Only allocation can throw here; a leftover hidden folder is the lesser harm.
  }
}

void SafeOutput::Commit() {
  if (temporaryFolder_.empty()) {
    if (Move(temporaryPath_, finalPath_, overwrite_) != 0) {
      const int error = errno;
      throw OutputError("No se pudo guardar " + Quoted(finalPath_) + ": " + SystemCause(error) +
                        (error == EEXIST ? "; apareció mientras se escribía" : "") + ".");
    }
    committed_ = true;
    return;
  }

  const std::string prefix = FolderPrefix(finalPath_);
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temporaryFolder_, error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) {
    throw OutputError("No se pudo guardar " + Quoted(finalPath_) + ": " + error.message() + ".");
  }
  std::sort(names.begin(), names.end());
  if (!overwrite_) {
    // Checked before moving any, so that a refusal leaves no part of the sequence behind.
    for (const std::string& name : names) {
      struct stat status;
      if (lstat((prefix + name).c_str(), &status) == 0) {
        throw OutputError(Quoted(prefix + name) + " ya existe; use --overwrite para reemplazarlo.");
      }
    }
  }
  for (std::size_t moved = 0; moved < names.size(); ++moved) {
    const std::string from = temporaryFolder_ + "/" + names[moved];
    if (Move(from, prefix + names[moved], overwrite_) != 0) {
      const int cause = errno;
      // Back into the folder the destructor clears, so that no half sequence stays.
      for (std::size_t back = 0; back < moved; ++back) {
        std::rename((prefix + names[back]).c_str(), (temporaryFolder_ + "/" + names[back]).c_str());
      }
      throw OutputError("No se pudo guardar " + Quoted(prefix + names[moved]) + ": " +
                        SystemCause(cause) + ".");
    }
  }
  committed_ = true;
  rmdir(temporaryFolder_.c_str());
}
