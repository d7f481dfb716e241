// The real fondilux-render stopped by signals at moments spread over a run, and writing to a full
// or a read-only disk: afterwards the output name holds the whole new output or whatever was there
// before, and no temporary output is left but a killed run's, which the next run removes. And a
// fault of the program itself, injected into a job, is reported as one: never as a bad file.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "render/Batch.h"
#include "render/ExitCode.h"
#include "render/Options.h"
#include "render/Progress.h"
#include "support/Commands.h"
#include "support/TestImages.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string Render = FONDILUX_RENDER;
// Only a render that hangs comes near it, even in a sanitizer build.
constexpr auto HangLimit = std::chrono::seconds(120);

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> Temporaries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::path& name : FilesIn(folder)) {
    if (name.string().rfind(".fondilux-", 0) == 0) found.push_back(name);
  }
  return found;
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The render run directly rather than through sh, so that the signal reaches it; its messages go
// to the file errors.
pid_t StartRender(const std::vector<std::string>& arguments, const fs::path& errors) {
  // Made before fork: the child may only make async-signal-safe calls.
  std::vector<char*> argv{const_cast<char*>(Render.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string errorsPath = errors.string();
  const pid_t child = fork();
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int messages = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(messages, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

bool HasEnded(pid_t child) {
  siginfo_t info{};
  // WNOWAIT: still to be reaped, so that its pid cannot be reused before it is.
  return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// Until the render's own temporary output is there, which is when it has checked its options and
// is about to read the clip; false when it ended or hung first. Its size says nothing: Matroska
// keeps a short clip in memory until the end.
bool WaitUntilStarted(pid_t child, const fs::path& output) {
  const fs::path temporary = output.parent_path() / (".fondilux-" + std::to_string(child) + "-" +
                                                     output.filename().string());
  const Clock::time_point deadline = Clock::now() + HangLimit;
  while (Clock::now() < deadline && !HasEnded(child)) {
    std::error_code error;
    if (fs::exists(temporary, error)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The wait status; nothing when the render hung, which is then killed.
std::optional<int> WaitForEnd(pid_t child) {
  const Clock::time_point deadline = Clock::now() + HangLimit;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return std::nullopt;
}

struct SignalCase {
  const char* name;
  int signal;
  // The render's exit status once it has stopped; none for a signal it cannot catch.
  std::optional<int> status;
};

class RenderSignalTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  ScratchFolder folder_;
};

TEST_P(RenderSignalTest, AtAnyFrameLeavesTheWholeOutputOrTheOlderFileAndNoTemporary) {
  const SignalCase& c = GetParam();
  // Long enough to be caught in the middle, quick to make; the plate spares the render a first
  // pass, so that most of its time goes into keying and writing.
  ASSERT_EQ(RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=320x180:r=25:d=3 -c:v mjpeg clip.avi"
                     " && ffmpeg -v error -i clip.avi -frames:v 1 plate.png"
                     " && ffmpeg -v error -f lavfi -i testsrc2=s=32x24:r=10:d=0.3 -c:v ffv1 "
                     "small.mkv")
                .status,
            0);
  const int frames = DecodedFrames("clip.avi");
  ASSERT_GT(frames, 0);
  fs::create_directory("out");
  const std::vector<std::string> containers = {"mp4", "mkv"};

  // A whole render of each kind first: the kill moments are spread over how long one lasts here.
  std::vector<double> seconds;
  for (const std::string& container : containers) {
    const std::string output = "out/whole." + container;
    const pid_t child =
        StartRender({"clip.avi", "-o", output, "--plate", "plate.png", "-q"}, "errors.txt");
    const bool started = WaitUntilStarted(child, output);
    const Clock::time_point start = Clock::now();
    const std::optional<int> status = WaitForEnd(child);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    ASSERT_TRUE(started && status) << "the render hung";
    ASSERT_EQ(*status, 0) << Describe(*status) << ": " << ReadAll("errors.txt");
    ASSERT_EQ(DecodedFrames(output), frames);
    fs::remove(output);
  }

  constexpr int Runs = 10;
  int stopped = 0;
  int leftovers = 0;
  for (int run = 0; run < Runs; ++run) {
    const bool older = run % 2 == 0;
    const std::size_t kind = run / 2 % containers.size();
    const std::string output = "out/out." + containers[kind];
    // Spread evenly from the first moment to a little past the end, so that a signal before the
    // first frame and one after the last are tried as well.
    const double delay = 1.2 * seconds[kind] * run / (Runs - 1);
    SCOPED_TRACE("run " + std::to_string(run) + ": " + output +
                 (older ? " over an older file" : "") + ", signal " + std::to_string(delay) +
                 " s after the temporary output appeared");
    const std::string olderText = "older output " + std::to_string(run);
    // The plate saved beside the output goes in place with it, or not at all.
    const std::string savedPlate = "out/saved-plate.png";
    std::vector<std::string> arguments = {"clip.avi",  "-o",           output,     "--plate",
                                          "plate.png", "--save-plate", savedPlate, "-q"};
    if (older) {
      std::ofstream(output) << olderText;
      arguments.push_back("--overwrite");
    }

    const pid_t child = StartRender(arguments, "errors.txt");
    const bool started = WaitUntilStarted(child, output);
    // Taken once the render's own temporary exists, so after it cleared those of dead runs.
    const std::vector<fs::path> temporaries = Temporaries("out");
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    kill(child, c.signal);
    const std::optional<int> ended = WaitForEnd(child);

    ASSERT_TRUE(ended) << "the render hung after the signal";
    EXPECT_TRUE(started) << "the render ended before it made its temporary output";
    if (started) {
      const std::string own = ".fondilux-" + std::to_string(child) + "-";
      for (const fs::path& name : temporaries) {
        EXPECT_EQ(name.string().rfind(own, 0), 0u)
            << name << ": a killed run's leftover outlived the next run";
      }
    }
    const int status = *ended;
    const std::string errors = ReadAll("errors.txt");
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool stoppedAsDocumented = c.status
                                         ? WIFEXITED(status) && WEXITSTATUS(status) == *c.status
                                         : WIFSIGNALED(status) && WTERMSIG(status) == c.signal;
    EXPECT_TRUE(finished || stoppedAsDocumented) << Describe(status) << ": " << errors;
    if (!finished) ++stopped;
    const bool before =
        older ? fs::exists(output) && ReadAll(output) == olderText : !fs::exists(output);
    const bool whole = !before && DecodedFrames(output) == frames;
    EXPECT_TRUE(before || whole) << "neither the older file nor the whole output, after "
                                 << Describe(status);
    if (finished) {
      EXPECT_TRUE(whole) << "a render that finished left a broken output";
      EXPECT_TRUE(fs::exists(savedPlate)) << "a render that finished lost its plate";
    }
    // A render stops between frames, before the rename; only SIGKILL can land after it.
    if (c.status && stoppedAsDocumented) {
      EXPECT_TRUE(before) << "stopped, yet the new output is in place";
      EXPECT_FALSE(fs::exists(savedPlate)) << "stopped, yet the plate is in place";
      EXPECT_NE(errors.find(output), std::string::npos) << errors;
    }
    if (c.status) {
      EXPECT_EQ(Temporaries("out"), std::vector<fs::path>{});
    } else if (!Temporaries("out").empty()) {
      ++leftovers;
    }
    // A leftover stays: removing it is the next run's work.
    for (const fs::path& name : FilesIn("out")) {
      if (name.string().rfind(".fondilux-", 0) != 0) fs::remove("out" / name);
    }
  }
  EXPECT_GT(stopped, 0) << "every run finished before the signal, so none was stopped";
  if (!c.status) {
    EXPECT_GT(leftovers, 0) << "no killed run left a temporary to remove";
    const CommandResult next = RunShell(Quoted(Render) + " small.mkv -o out/small.mkv -q");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Temporaries("out"), std::vector<fs::path>{}) << "the next run kept the leftover";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderSignalTest,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143},
                                           SignalCase{"SIGKILL", SIGKILL, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tmpfs of its own for the output folder, unmounted however the test ends.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, const std::string& size)
      : folder_(folder), options_("size=" + size) {
    fs::create_directory(folder_);
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, options_.c_str()) != 0) error_ = errno;
  }
  ~SmallDisk() {
    if (error_ == 0) umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // errno of the mount; 0 when it is mounted.
  int Error() const { return error_; }
  bool MakeReadOnly() {
    return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }

 private:
  fs::path folder_;
  std::string options_;
  int error_ = 0;
};

class RenderDiskTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

TEST_F(RenderDiskTest, AFullOrReadOnlyDiskFailsNamingTheOutputAndWritesNothing) {
  // About 1.8 MiB as FFV1, where the disk holds 256 KiB.
  ASSERT_EQ(RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v mjpeg clip.avi")
                .status,
            0);
  const std::string input = ReadAll("clip.avi");
  struct Case {
    std::string name;
    std::string output;
    bool readOnly;
    bool older;
    std::string cause;
  };
  const Case cases[] = {
      // Matroska holds a short clip in memory and writes it at the end.
      {"a disk that fills at the end", "disk/out.mkv", false, false,
       "no queda espacio en el disco"},
      {"a disk that fills between frames, over an older file", "disk/out.avi", false, true,
       "no queda espacio en el disco"},
      {"a read-only disk, over an older file", "disk/out.mkv", true, true, "solo lectura"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallDisk disk("disk", "256k");
    if (disk.Error() == EPERM) {
      GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN), which this run lacks";
    }
    ASSERT_EQ(disk.Error(), 0) << "cannot mount a tmpfs: " << std::strerror(disk.Error());
    if (c.older) std::ofstream(c.output) << "older output";
    if (c.readOnly) {
      ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
    }

    const CommandResult run = RunShell(Quoted(Render) + " clip.avi -o " + c.output +
                                       " --codec ffv1 -q" + (c.older ? " --overwrite" : ""));

    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    const fs::path name = fs::path(c.output).filename();
    EXPECT_EQ(FilesIn("disk"), c.older ? std::vector<fs::path>{name} : std::vector<fs::path>{});
    if (c.older) {
      EXPECT_EQ(ReadAll(c.output), "older output");
    }
    EXPECT_EQ(ReadAll("clip.avi"), input);
  }
}

// The progress clock is the seam: a job asks it the time once it is under way, where nothing the
// user gave can throw what it throws.
class FaultyClock {
 public:
  // Throws at the call-th call only; never when call is 0.
  explicit FaultyClock(int call) : call_(call) {}
  Progress::Clock Function() {
    return [this] {
      if (++calls_ == call_) throw std::logic_error("reloj roto a propósito");
      return Clock::time_point{};
    };
  }

 private:
  int call_;
  int calls_ = 0;
};

class RenderInternalFaultTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

TEST_F(RenderInternalFaultTest, AFaultOfTheProgramHasItsOwnStatusAndMessageAndTheNextJobStillRuns) {
  ASSERT_EQ(RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v ffv1 a.mkv"
                     " && cp a.mkv b.mkv")
                .status,
            0);
  struct Case {
    std::string name;
    std::vector<std::string> inputs;
    int faultAtCall;  // of the clock; 0: none
    int status;
    std::string message;
    std::vector<fs::path> written;
  };
  const Case cases[] = {
      // The clock's first call begins the job; the second is the job's first phase.
      {"a fault inside the first job",
       {"a.mkv", "b.mkv"},
       2,
       ExitInternalFault,
       "fondilux-render: Fallo interno del programa con «a.mkv»: reloj roto a propósito. Es un "
       "error de fondilux-render",
       {"b-keyed.mkv"}},
      {"a missing input is still the input's fault",
       {"none.mkv", "b.mkv"},
       0,
       ExitInputFailed,
       "fondilux-render: ",
       {"b-keyed.mkv"}},
      {"no fault", {"a.mkv"}, 0, ExitDone, "", {"a-keyed.mkv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("out");
    std::vector<std::string> arguments = c.inputs;
    arguments.insert(arguments.end(), {"--output-dir", "out", "--plate-frames", "0-4"});
    const Settings settings = ParseOptions(arguments).settings;
    std::ostringstream messages;
    FaultyClock clock(c.faultAtCall);
    Progress progress(messages, false, false, clock.Function());
    Interruption interruption;

    const int status = RunBatch(settings, progress, interruption);

    EXPECT_EQ(status, c.status) << messages.str();
    EXPECT_NE(messages.str().find(c.message), std::string::npos) << messages.str();
    if (c.status != ExitInternalFault) {
      EXPECT_EQ(messages.str().find("Fallo interno"), std::string::npos) << messages.str();
    }
    // Nothing of the failed job is left; a job after it runs as if it had not failed.
    EXPECT_EQ(FilesIn("out"), c.written);
  }
}

}  // namespace
