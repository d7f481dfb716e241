/*
 * Checks, on real folders, the life of an output that is written under a hidden name and moved
 * into place at the end. Constructing a SafeOutput refuses unsuitable names, clears what dead runs
 * left and creates the hidden file or folder; the test then writes to TemporaryPath() as a render
 * would. Commit() moves the result to the final name, while destruction without it removes the
 * hidden entry. Most checks compare the folder's names or a file's text before and after, so
 * anything left behind or lost shows up.
 */
#include "render/SafeOutput.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "render/media/Formats.h"
#include "support/OrdinaryUser.h"

namespace {

namespace fs = std::filesystem;

class SafeOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "safe-output-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and pattern
    // holds the real name only after the call. If it fails, GoogleTest skips the test body.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Every name in the folder, hidden ones included.
  std::set<std::string> Names() const {
    // A set, because directory iteration has no fixed order. The listing does not go into
    // subfolders.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
};

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller's next line. An existing file is truncated, and a failure to open goes
// unreported.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A missing file reads as an empty string, so comparing with some expected text also proves that
// the file exists.
std::string Read(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// An empty result means nothing was refused. Only OutputError is caught: any other exception
// leaves the helper and fails the test.
std::string RefusalOf(const std::function<void()>& construct) {
  try {
    construct();
  } catch (const OutputError& error) {
    return error.what();
  }
  return "";
}

TEST_F(SafeOutputTest, WritesUnderAHiddenNameBesideTheFinalOneKeepingItsExtension) {
  const std::string pid = std::to_string(getpid());
  for (const std::string name : {"keyed.mp4", "%05d.png"}) {
    SCOPED_TRACE(name);
    SafeOutput output(Path(name), false, {});
    const fs::path temporary = output.TemporaryPath();

    EXPECT_EQ(output.FinalPath(), Path(name));
    EXPECT_EQ(Extension(output.TemporaryPath()), Extension(name));
    // For a sequence the frames go to a hidden folder of their own; a file needs none.
    const bool sequence = IsPictureSequence(name);
    const fs::path hidden = sequence ? temporary.parent_path() : temporary;
    EXPECT_EQ(hidden.parent_path(), folder_);
    const std::string start = ".fondilux-" + pid + "-";
    // With process number 123, keyed.mp4 becomes .fondilux-123-keyed.mp4, and %05d.png becomes
    // .fondilux-123-05d.png.part/%05d.png. The folder's name loses the percent sign, so the
    // pattern stands only in the last component.
    EXPECT_EQ(hidden.filename(), sequence ? start + "05d.png.part" : start + name);
    EXPECT_EQ(temporary.filename(), sequence ? name : start + name);
    // Nothing has been written yet: the constructor itself creates the hidden entry.
    EXPECT_TRUE(fs::exists(hidden));
  }
}

// A final name to refuse, relative to the test folder. prepare runs once the folder has been
// emptied and clip.mp4 written again, so it can link to the input.
struct Refusal {
  std::string name;
  std::function<void()> prepare;
  std::string finalName;
  bool overwrite;
  std::vector<std::string> expected;  // in the message
};

TEST_F(SafeOutputTest, RefusesWithoutTouchingTheFolder) {
  const std::string input = Path("clip.mp4");
  // The links need different checks. A hard link has a path of its own and shares only the file's
  // identity with the input. A dangling symlink must count as an existing name, although
  // fs::exists follows it and answers false.
  const Refusal cases[] = {
      {"an existing name", [&] {}, "clip.mp4", false, {"clip.mp4", "--overwrite"}},
      {"the input itself, even with --overwrite", [&] {}, "clip.mp4", true, {"clip.mp4"}},
      {"a symlink to the input",
       [&] { fs::create_symlink(input, Path("link.mp4")); },
       "link.mp4",
       true,
       {"link.mp4", "clip.mp4"}},
      {"a hard link to the input",
       [&] { fs::create_hard_link(input, Path("hard.mp4")); },
       "hard.mp4",
       true,
       {"hard.mp4", "clip.mp4"}},
      {"a folder",
       [&] { fs::create_directory(Path("out.mkv")); },
       "out.mkv",
       true,
       {"out.mkv", "carpeta"}},
      {"a symlink to nothing",
       [&] { fs::create_symlink(Path("gone.mp4"), Path("dangling.mp4")); },
       "dangling.mp4",
       false,
       {"dangling.mp4", "--overwrite"}},
      {"a folder that does not exist", [&] {}, "missing/out.mkv", false, {"missing"}},
      {"a file where the folder should be", [&] {}, "clip.mp4/out.mkv", false, {"clip.mp4"}},
      {"the first frame of a sequence",
       [&] { Write(Path("00001.png"), "old frame"); },
       "%05d.png",
       false,
       {"00001.png", "--overwrite"}},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    Write(input, "input");
    c.prepare();
    // Taken after prepare, so the links and folders it made belong to the baseline and only what
    // SafeOutput leaves would differ.
    const std::set<std::string> before = Names();

    const std::string message =
        RefusalOf([&] { SafeOutput output(Path(c.finalName), c.overwrite, {input}); });

    ASSERT_NE(message, "") << "not refused";
    for (const std::string& part : c.expected)
      EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(Names(), before);
    // Matters most for the two links with --overwrite, where opening the final name for writing
    // would empty the input.
    EXPECT_EQ(Read(input), "input");
  }
}

TEST_F(SafeOutputTest, OverwriteReplacesTheOlderFileOnlyOnCommit) {
  Write(Path("keyed.mp4"), "older");
  // clip.mp4 is never created here, so the constructor has to accept an input that does not exist.
  SafeOutput output(Path("keyed.mp4"), true, {Path("clip.mp4")});
  Write(output.TemporaryPath(), "newer");

  EXPECT_EQ(Read(Path("keyed.mp4")), "older");
  output.Commit();
  EXPECT_EQ(Read(Path("keyed.mp4")), "newer");
  // The hidden name must be gone too: the file was moved, not copied.
  EXPECT_EQ(Names(), std::set<std::string>{"keyed.mp4"});
}

TEST_F(SafeOutputTest, LeavesNothingBehindWithoutCommit) {
  Write(Path("keyed.mp4"), "older");
  Write(Path("00001.png"), "older frame");
  for (const std::string name : {"keyed.mp4", "%05d.png"}) {
    SCOPED_TRACE(name);
    {
      SafeOutput output(Path(name), true, {});
      // For the sequence this creates a file literally called %05d.png, as Write expands no
      // pattern. With the frame added below, the hidden folder is not empty when the destructor
      // has to remove it.
      Write(output.TemporaryPath(), "unfinished");
      if (IsPictureSequence(name)) {
        Write((fs::path(output.TemporaryPath()).parent_path() / "00001.png").string(), "new frame");
      }
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"00001.png", "keyed.mp4"}));
  }
  EXPECT_EQ(Read(Path("keyed.mp4")), "older");
  EXPECT_EQ(Read(Path("00001.png")), "older frame");
}

TEST_F(SafeOutputTest, CommitKeepsAFileThatAppearedMeanwhile) {
  SafeOutput output(Path("keyed.mp4"), false, {});
  Write(output.TemporaryPath(), "ours");
  // The name was free when the constructor looked, so without overwrite Commit() cannot rely on
  // that first answer.
  Write(Path("keyed.mp4"), "someone else's");

  const std::string message = RefusalOf([&] { output.Commit(); });

  EXPECT_NE(message.find("keyed.mp4"), std::string::npos) << message;
  EXPECT_EQ(Read(Path("keyed.mp4")), "someone else's");
}

TEST_F(SafeOutputTest, CommitMovesEveryFrameOfASequenceIntoPlace) {
  fs::create_directory(Path("frames"));
  SafeOutput output(Path("frames/%05d.png"), false, {});
  const fs::path part = fs::path(output.TemporaryPath()).parent_path();
  for (const std::string frame : {"00001.png", "00002.png", "00003.png"}) {
    // Each frame holds its own name, so frames swapped during the move would be noticed.
    Write((part / frame).string(), frame);
  }

  output.Commit();

  // The hidden folder lies inside frames, where Names() does not look, so it needs a check of its
  // own.
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(Names(), std::set<std::string>{"frames"});
  for (const std::string frame : {"00001.png", "00002.png", "00003.png"}) {
    EXPECT_EQ(Read(Path("frames/" + frame)), frame);
  }
}

TEST_F(SafeOutputTest, ASequenceIsCommittedWholeOrNotAtAll) {
  struct Case {
    std::string name;
    bool overwrite;
    std::function<void()> inTheWay;  // made after the frames are written
    std::string refused;
  };
  // In the second case 001.png is already in place when the folder called 002.png stops the move,
  // so Commit() has to take 001.png back for the names to match again.
  const Case cases[] = {
      {"a frame that appeared meanwhile", false, [&] { Write(Path("003.png"), "theirs"); },
       "003.png"},
      // Found only while moving, after the first frame went into place.
      {"a folder named like a frame, with --overwrite", true,
       [&] { fs::create_directory(Path("002.png")); }, "002.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    {
      SafeOutput output(Path("%03d.png"), c.overwrite, {});
      const fs::path part = fs::path(output.TemporaryPath()).parent_path();
      for (const std::string frame : {"001.png", "002.png", "003.png"}) {
        Write((part / frame).string(), "ours");
      }
      c.inTheWay();
      // This includes the hidden folder, which must outlast a refused Commit() and goes only when
      // output leaves its scope. For the first case that means 003.png and the hidden folder here,
      // and 003.png alone after the block.
      const std::set<std::string> before = Names();

      EXPECT_NE(RefusalOf([&] { output.Commit(); }).find(c.refused), std::string::npos);
      EXPECT_EQ(Names(), before);
    }
    EXPECT_EQ(Names(), std::set<std::string>{c.refused});
  }
}

TEST_F(SafeOutputTest, RefusesAFolderItCannotWriteIn) {
  // Root is not held back by permission bits, so the refusal can be seen only as an ordinary user.
  AsAnOrdinaryUser(folder_, [this] {
    fs::create_directory(Path("locked"));
    // Read and execute let the folder be listed and entered, but no new entry can be made in it.
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);

    const std::string message =
        RefusalOf([&] { SafeOutput output(Path("locked/out.mkv"), false, {}); });

    fs::permissions(Path("locked"), fs::perms::owner_all);
    EXPECT_NE(message.find("locked"), std::string::npos) << message;
    EXPECT_NE(message.find("permiso denegado"), std::string::npos) << message;
  });
}

}  // namespace

TEST_F(SafeOutputTest, RemovesTheLeftoversOfRunsThatAreGoneAndOnlyThose) {
  // A process that has ended: its number is free, as after a run killed with SIGKILL.
  const pid_t child = fork();
  // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the child
  // cannot repeat test output.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child remains a zombie and its number still counts as in use.
  waitpid(child, nullptr, 0);
  const std::string dead = ".fondilux-" + std::to_string(child) + "-old.mkv";
  const std::string deadSequence = ".fondilux-" + std::to_string(child) + "-frames05d.png.part";
  // The parent process is alive and has a number other than this test's own, like a second render
  // still at work.
  const std::string living = ".fondilux-" + std::to_string(getppid()) + "-busy.mkv";
  Write(Path(dead), "half");
  fs::create_directory(Path(deadSequence));
  Write(Path(deadSequence + "/00001.png"), "half");
  Write(Path(living), "in use");
  // Shares the prefix but has no process number after it, so it must not be taken for a leftover.
  Write(Path(".fondilux-notes.txt"), "not ours");

  // The constructor does the clearing: nothing is written or committed here.
  SafeOutput output(Path("out.mkv"), false, {});

  EXPECT_FALSE(fs::exists(Path(dead)));
  EXPECT_FALSE(fs::exists(Path(deadSequence)));
  EXPECT_EQ(Read(Path(living)), "in use");
  EXPECT_EQ(Read(Path(".fondilux-notes.txt")), "not ours");
}
