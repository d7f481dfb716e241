#pragma once
// Where a job writes: a temporary name beside the final one, renamed into place only when the
// output is complete, so that an unfinished output never appears under the name asked for.

#include <string>
#include <vector>

#include "render/Errors.h"  // OutputError

class SafeOutput {
 public:
  // finalPath: a file, or a picture sequence pattern such as frames/%05d.png. Refuses (throws
  // OutputError) when the name exists and overwrite is false, and always when it is one of the
  // protected files (inputs, plates, backgrounds) by any path, symlink or hard link.
  SafeOutput(std::string finalPath, bool overwrite, const std::vector<std::string>& protectedFiles);
  // Removes whatever was written under the temporary name, unless committed.
  ~SafeOutput();
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // The name to write to: a file in the final name's folder, or a pattern in a temporary folder
  // there; its extension is the final name's.
  const std::string& TemporaryPath() const { return temporaryPath_; }
  const std::string& FinalPath() const { return finalPath_; }
  // Moves what was written into place. Throws OutputError.
  void Commit();

 private:
  std::string finalPath_;
  std::string temporaryPath_;
  std::string temporaryFolder_;  // for picture sequences
  bool overwrite_;
  bool committed_ = false;
};
