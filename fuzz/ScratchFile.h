#pragma once
// The fuzzers hand our code paths, not bytes: each input is written to one file in a folder of
// the process's own, so parallel runs never share it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A folder under the system's temporary one, removed when the process ends normally.
inline const std::filesystem::path& ScratchFolder() {
  static const struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("fondilux-fuzz-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

// Writes the bytes as the named file in the scratch folder and returns its path.
inline std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}
