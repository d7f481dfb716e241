/*
 * Runs outside programs by building command lines for sh. RunShell collects status and text
 * through temporary files, while WriteClip and DecodeRaw stream raw frames through a pipe to or
 * from ffmpeg. DecodeFrames and DecodePlanes hand DecodeRaw a callback that allocates one frame,
 * fills it with ReadInto and ends the loop at the first short read. FrameTimes and DecodedFrames
 * count on the line format of the text RunShell returns.
 */
#include "support/Commands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// Within single quotes sh takes everything literally but the quote itself, so each one closes the
// word, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text still makes one
// word, ''.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunShell(const std::string& command) {
  const auto folder = std::filesystem::temp_directory_path();
  // Keeps test programs that run side by side from mixing their output. Calls within one process
  // share the names, so they must not overlap.
  const std::string tag = std::to_string(::getpid());
  const auto out = folder / ("fondilux-test-out-" + tag);
  const auto err = folder / ("fondilux-test-err-" + tag);
  // The parentheses make the redirections cover the whole command, lists and pipelines included,
  // not just its last part.
  const int raw = std::system(
      ("(" + command + ") </dev/null >" + Quoted(out.string()) + " 2>" + Quoted(err.string()))
          .c_str());
  // An exit with 3 gives 3, an end by signal 11 gives 128 + 11 = 139. Both files are read here,
  // before they are removed.
  CommandResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), ReadAll(out),
                       ReadAll(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

std::string Checked(const std::string& program) {
  const char* wrapper = std::getenv("FONDILUX_TEST_WRAPPER");
  // The wrapper goes in unquoted, so sh splits it into a command and its options; the program
  // stays one word.
  return (wrapper ? std::string(wrapper) + " " : std::string()) + Quoted(program);
}

void WriteClip(const std::string& path, const std::vector<cv::Mat>& frames,
               const ClipOptions& options) {
  // Needs at least one frame, and all of this size in 8-bit BGR: raw video has no header, so
  // ffmpeg cuts the stream by the size given here.
  const cv::Size size = frames.front().size();
  std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " +
                        std::to_string(size.width) + "x" + std::to_string(size.height) + " -r " +
                        std::to_string(options.rate) + " -i -";
  if (!options.soundCodec.empty()) {
    // The tone lasts as long as the frames do at the constant rate: 12 frames at 10 give 1.2
    // seconds.
    command += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
               std::to_string(frames.size() / options.rate) + " -c:a " + options.soundCodec;
  }
  if (!options.times.empty()) {
    std::string expression;
    // Nests one if per frame number N, with seconds divided by the time base to give ticks. Times
    // {0, 0.5} give if(eq(N\,0)\,0.000000/TB\,if(eq(N\,1)\,0.500000/TB\,0)). The commas are
    // escaped because a bare one would separate filters.
    for (size_t i = 0; i < options.times.size(); ++i) {
      expression +=
          "if(eq(N\\," + std::to_string(i) + ")\\," + std::to_string(options.times[i]) + "/TB\\,";
    }
    expression += "0" + std::string(options.times.size(), ')');
    // A tick becomes a millisecond, so 0.5 s is 500. Passthrough and the same encoder time base
    // keep ffmpeg from repeating, dropping or re-timing frames.
    command += " -vf " + Quoted("settb=1/1000,setpts=" + expression) +
               " -fps_mode passthrough -enc_time_base 1/1000";
  }
  command += " " + options.video + " " + Quoted(path);
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) throw std::runtime_error("cannot start ffmpeg");
  for (const cv::Mat& frame : frames) {
    // The write takes one unbroken block, and a region of a larger picture has gaps between its
    // rows; the clone packs them.
    const cv::Mat continuous = frame.clone();
    fwrite(continuous.data, 1, continuous.total() * continuous.elemSize(), pipe);
  }
  // Waits for ffmpeg to end, so the clip is finished when this returns.
  if (pclose(pipe) != 0) throw std::runtime_error("ffmpeg could not write " + path);
}

std::vector<std::string> FrameTimes(const std::string& path) {
  const CommandResult probe =
      RunShell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
               Quoted(path));
  std::vector<std::string> times;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    // A frame with side data (H.264's encoder message on key frames) gets an empty field after.
    line = line.substr(0, line.find(','));
    if (!line.empty()) times.push_back(line);
  }
  return times;
}

int DecodedFrames(const std::string& path) {
  const CommandResult run =
      RunShell("ffmpeg -v error -i " + Quoted(path) + " -map 0:v:0 -f framecrc -");
  // With -v error only errors are printed, so any text counts as damage even when the exit status
  // is 0.
  if (run.status != 0 || !run.err.empty()) return -1;
  int frames = 0;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // The framecrc format prints header lines starting with # and then one line per frame.
    if (!line.empty() && line[0] != '#') ++frames;
  }
  return frames;
}

namespace {

// Raw frames of the clip's video from ffmpeg in this pixel format, each read by read (false at
// the end).
void DecodeRaw(const std::string& path, const std::string& pixelFormat,
               const std::function<bool(FILE*)>& read) {
  const std::string command = "ffmpeg -v error -i " + Quoted(path) +
                              " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt " +
                              pixelFormat + " -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start ffmpeg");
  while (read(pipe)) {
  }
  pclose(pipe);
}

// The image must be continuous, as a newly created one is. A partial last frame counts as the end.
bool ReadInto(FILE* pipe, cv::Mat& image) {
  const size_t bytes = image.total() * image.elemSize();
  return fread(image.data, 1, bytes, pipe) == bytes;
}

}  // namespace

std::vector<cv::Mat> DecodeFrames(const std::string& path, cv::Size size, bool alpha) {
  std::vector<cv::Mat> frames;
  DecodeRaw(path, alpha ? "bgra" : "bgr24", [&](FILE* pipe) {
    // Allocated anew each time: copies of a cv::Mat share pixels, so one reused buffer would make
    // all stored frames show the last.
    cv::Mat frame(size, alpha ? CV_8UC4 : CV_8UC3);
    if (!ReadInto(pipe, frame)) return false;
    frames.push_back(frame);
    return true;
  });
  return frames;
}

std::vector<YuvImage> DecodePlanes(const std::string& path, cv::Size size) {
  // Rounded up for odd sizes: 641x361 has chroma planes of 321x181. The planes arrive as Y, U, V,
  // so the reads below must keep that order.
  const cv::Size chroma((size.width + 1) / 2, (size.height + 1) / 2);
  std::vector<YuvImage> frames;
  DecodeRaw(path, "yuv420p", [&](FILE* pipe) {
    YuvImage frame{cv::Mat(size, CV_8UC1), cv::Mat(chroma, CV_8UC1), cv::Mat(chroma, CV_8UC1)};
    if (!ReadInto(pipe, frame.y) || !ReadInto(pipe, frame.u) || !ReadInto(pipe, frame.v)) {
      return false;
    }
    frames.push_back(frame);
    return true;
  });
  return frames;
}
