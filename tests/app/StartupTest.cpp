#include "app/Startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/Commands.h"
#include "support/OrdinaryUser.h"
#include "support/TestImages.h"

namespace {

const cv::Mat Red(100, 100, CV_8UC3, cv::Scalar(0, 0, 255));

// What the call wrote to standard error, taken at the descriptor: OpenCV and the codecs write
// there directly.
std::string StandardErrorOf(const std::function<void()>& call) {
  std::FILE* capture = std::tmpfile();
  if (!capture) throw std::runtime_error("no temporary file");
  std::cerr.flush();
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(capture), STDERR_FILENO);
  call();
  std::cerr.flush();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(capture);
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) text.append(buffer, n);
  std::fclose(capture);
  return text;
}

// LoadBackground, watched: still waiting after a generous while, it fails and opens naranjos.jpg
// for writing, which lets a reader stuck on a named pipe go on, so the test ends.
void LoadBackgroundWatched() {
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread watchdog([&done] {
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    ADD_FAILURE() << "LoadBackground still waiting after 30 s";
    const int writer = open("naranjos.jpg", O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  });
  LoadBackground();
  returned.set_value();
  watchdog.join();
}

// Loads naranjos.jpg as the program does at start-up, and expects the red picture in its place
// with not a word on standard error.
void ExpectQuietRedFallback() {
  EXPECT_EQ(StandardErrorOf(LoadBackgroundWatched), "");
  EXPECT_FALSE(Background);
  EnsureBackground();
  ASSERT_TRUE(Background);
  EXPECT_TRUE(SameImage(AsMat(Background.get()), Red));
}

// A BMP header, and no pixels, declaring a picture of the given size at 24 bits a pixel.
void WriteBmpHeader(const char* path, int32_t width, int32_t height) {
  const auto le = [](uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  std::ofstream(path, std::ios::binary)
      << "BM" << le(54, 4) << le(0, 4) << le(54, 4)  // file header: size, reserved, pixel offset
      << le(40, 4) << le(width, 4) << le(height, 4) << le(1, 2) << le(24, 2)  // info header
      << le(0, 4) << le(0, 4) << le(2835, 4) << le(2835, 4) << le(0, 4) << le(0, 4);
}

TEST(Startup, GreyPictureLoadsAsThreeEqualChannels) {
  ScratchFolder folder;
  cv::Mat grey(30, 40, CV_8UC1);
  cv::randu(grey, 0, 256);
  ASSERT_TRUE(cv::imwrite("naranjos.jpg", grey));

  LoadBackground();
  EnsureBackground();

  ASSERT_TRUE(Background);
  ASSERT_EQ(Background->nChannels, 3);
  ASSERT_EQ(Background->width, 40);
  cv::Mat planes[3];
  cv::split(AsMat(Background.get()), planes);
  EXPECT_TRUE(SameImage(planes[0], planes[1]));
  EXPECT_TRUE(SameImage(planes[0], planes[2]));
}

TEST(Startup, MissingOrBrokenPictureFallsBackToRedQuietly) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::function<void()> make;  // makes naranjos.jpg, if anything
  };
  const auto text = [](const char* content) {
    return [content] { std::ofstream("naranjos.jpg") << content; };
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"not a picture", text("this is no JPEG")},
      {"empty", text("")},
      {"folder", [] { std::filesystem::create_directory("naranjos.jpg"); }},
      {"named pipe", [] { ASSERT_EQ(mkfifo("naranjos.jpg", 0600), 0); }},
      {"link to a device", [] { std::filesystem::create_symlink("/dev/null", "naranjos.jpg"); }},
      // Beyond OpenCV's pixel limit, which it enforces by throwing.
      {"header of 50000 x 50000 pixels", [] { WriteBmpHeader("naranjos.jpg", 50000, 50000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("naranjos.jpg");
    c.make();

    ExpectQuietRedFallback();
  }
}

TEST(Startup, UnreadablePictureFallsBackToRedQuietly) {
  ScratchFolder folder;
  AsAnOrdinaryUser(folder.path(), [] {
    ASSERT_TRUE(cv::imwrite("naranjos.jpg", cv::Mat(6, 8, CV_8UC3, cv::Scalar(1, 2, 3))));
    std::filesystem::permissions("naranjos.jpg", std::filesystem::perms::none);

    ExpectQuietRedFallback();
  });
}

TEST(Startup, PicturesOfOtherLayoutsLoadAsEightBitColour) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    std::function<bool()> make;  // writes naranjos.jpg; false when it could not
    cv::Vec3b colour;            // blue, green, red
    int tolerance;
  };
  const auto png = [](cv::Mat image) {
    return [image] {
      std::vector<uchar> bytes;
      if (!cv::imencode(".png", image, bytes)) return false;
      std::ofstream("naranjos.jpg", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return true;
    };
  };
  const Case cases[] = {
      {"16-bit PNG",
       png(cv::Mat(6, 8, CV_16UC3, cv::Scalar(256 * 10, 256 * 20, 256 * 30))),
       {10, 20, 30},
       0},
      {"PNG with alpha", png(cv::Mat(6, 8, CV_8UC4, cv::Scalar(10, 20, 30, 128))), {10, 20, 30}, 0},
      {"CMYK JPEG",
       [] {
         return RunShell("convert -size 8x6 'xc:rgb(30,60,200)' -colorspace CMYK naranjos.jpg")
                    .status == 0;
       },
       {200, 60, 30},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("naranjos.jpg");
    ASSERT_TRUE(c.make()) << "could not make the picture";

    LoadBackground();

    ASSERT_TRUE(Background);
    EXPECT_EQ(Background->depth, IPL_DEPTH_8U);
    ASSERT_EQ(Background->nChannels, 3);
    EXPECT_EQ(Background->width, 8);
    EXPECT_EQ(Background->height, 6);
    const cv::Mat loaded = AsMat(Background.get());
    EXPECT_LE(cv::norm(loaded, cv::Mat(loaded.size(), CV_8UC3, cv::Scalar(c.colour)), cv::NORM_INF),
              c.tolerance);
  }
}

TEST(Startup, EnsureBackgroundKeepsALoadedPicture) {
  Background = MakeImage(8, 6, cv::Scalar(1, 2, 3));
  const IplImage* loaded = Background.get();
  EnsureBackground();
  EXPECT_EQ(Background.get(), loaded);
}

}  // namespace
