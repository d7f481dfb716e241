#include "obs/FrameConversion.h"

#include <opencv2/imgproc.hpp>

namespace {

cv::Size Size(const obs_source_frame& frame) {
  return cv::Size(static_cast<int>(frame.width), static_cast<int>(frame.height));
}

// A plane of the frame as a picture over its own bytes.
cv::Mat Plane(const obs_source_frame& frame, int plane, cv::Size size, int type) {
  return cv::Mat(size, type, frame.data[plane], frame.linesize[plane]);
}

// Chroma planes cover whole pixel pairs: an odd width or height rounds up (packed 4:2:2 frames
// are Convertible only at an even width).
cv::Size HalfWidth(cv::Size size) {
  return cv::Size(size.width / 2, size.height);
}
cv::Size Half(cv::Size size) {
  return cv::Size((size.width + 1) / 2, (size.height + 1) / 2);
}

// From 8-bit Y, U, V to 8-bit B, G, R: the frame's matrix maps (y, u, v, 1) in 0..1 to R, G, B.
cv::Matx34f YuvToBgr(const obs_source_frame& frame) {
  cv::Matx34f bgr;
  for (int row = 0; row < 3; ++row) {
    const float* rgb = &frame.color_matrix[4 * (2 - row)];
    bgr(row, 0) = rgb[0];
    bgr(row, 1) = rgb[1];
    bgr(row, 2) = rgb[2];
    bgr(row, 3) = 255.0f * rgb[3];
  }
  return bgr;
}

cv::Matx34f BgrToYuv(const obs_source_frame& frame) {
  const cv::Matx34f forward = YuvToBgr(frame);
  const cv::Matx33f linear = forward.get_minor<3, 3>(0, 0).inv();
  const cv::Vec3f offset = -(linear * cv::Vec3f(forward(0, 3), forward(1, 3), forward(2, 3)));
  cv::Matx34f inverse;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) inverse(row, column) = linear(row, column);
    inverse(row, 3) = offset[row];
  }
  return inverse;
}

// Each chroma sample spread over the pixels it covers, cut to the frame's size.
cv::Mat Spread(const cv::Mat& chroma, cv::Size size) {
  cv::Mat spread;
  cv::resize(chroma, spread,
             cv::Size(chroma.cols * (size.width > chroma.cols ? 2 : 1),
                      chroma.rows * (size.height > chroma.rows ? 2 : 1)),
             0, 0, cv::INTER_NEAREST);
  return spread(cv::Rect(cv::Point(), size));
}

// The mean of the pixels each chroma sample covers, the last pixel repeated at an odd edge.
cv::Mat Gather(const cv::Mat& full, cv::Size chroma) {
  const int across = chroma.width < full.cols ? 2 : 1;
  const int down = chroma.height < full.rows ? 2 : 1;
  cv::Mat padded;
  cv::copyMakeBorder(full, padded, 0, chroma.height * down - full.rows, 0,
                     chroma.width * across - full.cols, cv::BORDER_REPLICATE);
  cv::Mat gathered;
  cv::resize(padded, gathered, chroma, 0, 0, cv::INTER_AREA);
  return gathered;
}

// A packed 4:2:2 frame's pixel pairs as four channels: where Y0, U, Y1 and V sit.
struct PackedOrder {
  int y0, u, y1, v;
};
PackedOrder Order(video_format format) {
  return format == VIDEO_FORMAT_YUY2 ? PackedOrder{0, 1, 2, 3} : PackedOrder{1, 0, 3, 2};
}

// The frame's Y, U and V at every pixel.
cv::Mat ReadYuv(const obs_source_frame& frame) {
  const cv::Size size = Size(frame);
  cv::Mat yuv(size, CV_8UC3);
  switch (frame.format) {
    case VIDEO_FORMAT_I444: {
      const cv::Mat planes[] = {Plane(frame, 0, size, CV_8UC1), Plane(frame, 1, size, CV_8UC1),
                                Plane(frame, 2, size, CV_8UC1)};
      cv::merge(planes, 3, yuv);
      break;
    }
    case VIDEO_FORMAT_I420: {
      const cv::Mat planes[] = {Plane(frame, 0, size, CV_8UC1),
                                Spread(Plane(frame, 1, Half(size), CV_8UC1), size),
                                Spread(Plane(frame, 2, Half(size), CV_8UC1), size)};
      cv::merge(planes, 3, yuv);
      break;
    }
    case VIDEO_FORMAT_NV12: {
      const cv::Mat uv = Spread(Plane(frame, 1, Half(size), CV_8UC2), size);
      const cv::Mat from[] = {Plane(frame, 0, size, CV_8UC1), uv};
      const int pairs[] = {0, 0, 1, 1, 2, 2};
      cv::mixChannels(from, 2, &yuv, 1, pairs, 3);
      break;
    }
    default: {  // YUY2, UYVY
      const PackedOrder o = Order(frame.format);
      const cv::Mat packed = Plane(frame, 0, HalfWidth(size), CV_8UC4);
      cv::Mat luma(packed.size(), CV_8UC2), chroma(packed.size(), CV_8UC2);
      cv::Mat to[] = {luma, chroma};
      const int pairs[] = {o.y0, 0, o.y1, 1, o.u, 2, o.v, 3};
      cv::mixChannels(&packed, 1, to, 2, pairs, 4);
      const cv::Mat planes[] = {luma.reshape(1, size.height).colRange(0, size.width),
                                Spread(chroma, size)};
      const int merged[] = {0, 0, 1, 1, 2, 2};
      cv::mixChannels(planes, 2, &yuv, 1, merged, 3);
      break;
    }
  }
  return yuv;
}

void WriteYuv(const cv::Mat& yuv, obs_source_frame& frame) {
  const cv::Size size = Size(frame);
  switch (frame.format) {
    case VIDEO_FORMAT_I444: {
      cv::Mat planes[] = {Plane(frame, 0, size, CV_8UC1), Plane(frame, 1, size, CV_8UC1),
                          Plane(frame, 2, size, CV_8UC1)};
      const int pairs[] = {0, 0, 1, 1, 2, 2};
      cv::mixChannels(&yuv, 1, planes, 3, pairs, 3);
      break;
    }
    case VIDEO_FORMAT_I420: {
      const cv::Mat chroma = Gather(yuv, Half(size));
      cv::Mat y = Plane(frame, 0, size, CV_8UC1);
      cv::Mat uv[] = {Plane(frame, 1, Half(size), CV_8UC1), Plane(frame, 2, Half(size), CV_8UC1)};
      const int luma[] = {0, 0};
      const int pairs[] = {1, 0, 2, 1};
      cv::mixChannels(&yuv, 1, &y, 1, luma, 1);
      cv::mixChannels(&chroma, 1, uv, 2, pairs, 2);
      break;
    }
    case VIDEO_FORMAT_NV12: {
      const cv::Mat chroma = Gather(yuv, Half(size));
      cv::Mat y = Plane(frame, 0, size, CV_8UC1);
      cv::Mat uv = Plane(frame, 1, Half(size), CV_8UC2);
      const int luma[] = {0, 0};
      const int pairs[] = {1, 0, 2, 1};
      cv::mixChannels(&yuv, 1, &y, 1, luma, 1);
      cv::mixChannels(&chroma, 1, &uv, 1, pairs, 2);
      break;
    }
    default: {  // YUY2, UYVY
      const PackedOrder o = Order(frame.format);
      const cv::Size pairsSize = HalfWidth(size);
      cv::Mat y(size, CV_8UC1);
      const int luma[] = {0, 0};
      cv::mixChannels(&yuv, 1, &y, 1, luma, 1);
      const cv::Mat yPairs = y.reshape(2, size.height);
      const cv::Mat chroma = Gather(yuv, pairsSize);
      cv::Mat packed = Plane(frame, 0, pairsSize, CV_8UC4);
      const cv::Mat from[] = {yPairs, chroma};
      const int pairs[] = {0, o.y0, 1, o.y1, 3, o.u, 4, o.v};
      cv::mixChannels(from, 2, &packed, 1, pairs, 4);
      break;
    }
  }
}

}  // namespace

bool Convertible(const obs_source_frame& frame) {
  switch (frame.format) {
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY:
      // OBS keeps width × 2 bytes a row: an odd width has no room for its last pair.
      return frame.width % 2 == 0;
    case VIDEO_FORMAT_NV12:
    case VIDEO_FORMAT_I420:
    case VIDEO_FORMAT_I444:
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
    case VIDEO_FORMAT_RGBA:
      return true;
    default:
      return false;
  }
}

bool CarriesAlpha(video_format format) {
  return format == VIDEO_FORMAT_BGRA || format == VIDEO_FORMAT_BGRX || format == VIDEO_FORMAT_RGBA;
}

void ReadBgr(const obs_source_frame& frame, cv::Mat& bgr) {
  const cv::Size size = Size(frame);
  switch (frame.format) {
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
      cv::cvtColor(Plane(frame, 0, size, CV_8UC4), bgr, cv::COLOR_BGRA2BGR);
      return;
    case VIDEO_FORMAT_RGBA:
      cv::cvtColor(Plane(frame, 0, size, CV_8UC4), bgr, cv::COLOR_RGBA2BGR);
      return;
    default:
      cv::transform(ReadYuv(frame), bgr, YuvToBgr(frame));
      return;
  }
}

void WriteKeyed(const cv::Mat& keyed, obs_source_frame& frame) {
  const cv::Size size = Size(frame);
  if (CarriesAlpha(frame.format)) {
    cv::Mat pixels = Plane(frame, 0, size, CV_8UC4);
    const bool rgba = frame.format == VIDEO_FORMAT_RGBA;
    // Blue, green, red (and alpha) to where the frame keeps them.
    const int pairs[] = {0, rgba ? 2 : 0, 1, 1, 2, rgba ? 0 : 2, 3, 3};
    cv::mixChannels(&keyed, 1, &pixels, 1, pairs, keyed.channels());
    // Same bytes, and OBS draws both alike: the alpha now counts.
    if (keyed.channels() == 4 && frame.format == VIDEO_FORMAT_BGRX) {
      frame.format = VIDEO_FORMAT_BGRA;
    }
    return;
  }
  cv::Mat yuv;
  cv::transform(keyed, yuv, BgrToYuv(frame));
  WriteYuv(yuv, frame);
}
