/*
 * Paints a scene with swaying leaves and a changing screen, lays moving subjects over it with
 * known coverage, and passes the result through a simulated camera. For each subject frame the
 * subjects are drawn at several instants of the open shutter, and their coverage and premultiplied
 * colour are summed; the scene fills what they leave uncovered. That summed coverage is the true
 * alpha, so it has neither noise nor JPEG loss. One random generator, held by the scene, feeds the
 * layout, the screen and the camera, so changing the order of draws changes the clip a seed gives.
 */
#include "GroundTruth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int SubSteps = 6;      // positions averaged over the shutter for motion blur
constexpr double Shutter = 0.5;  // of the frame interval
constexpr int Shift = 3;         // drawing coordinates in eighths of a pixel
constexpr int JpegQuality = 80;
const cv::Vec3f CamouflageOffset(-13, -12, -15);  // trousers a shade darker than the wall

// Random values on a coarse grid, enlarged to size, so the grid sets how broad the patches are: 6
// by 4 gives uneven light, a third of the frame's size gives grain. Cubic interpolation can
// overshoot low and high a little.
cv::Mat Smooth(cv::Size size, cv::Size grid, double low, double high, cv::RNG& rng, int type) {
  cv::Mat small(grid, type);
  rng.fill(small, cv::RNG::UNIFORM, low, high);
  cv::Mat smooth;
  cv::resize(small, smooth, size, 0, 0, cv::INTER_CUBIC);
  return smooth;
}

// A one-channel float picture repeated in three channels, to scale a colour picture with.
cv::Mat Three(const cv::Mat& single) {
  cv::Mat three;
  cv::merge(std::vector<cv::Mat>{single, single, single}, three);
  return three;
}

}  // namespace

cv::Mat RecordAsCamera(const cv::Mat& picture, int t, cv::RNG& rng) {
  // Exposure flickers by 1.2 % over nine frames, with a random 0.4 % on top, so even a still scene
  // differs in brightness from frame to frame.
  const double gain = 1 + 0.012 * std::sin(2 * CV_PI * t / 9.0) + rng.gaussian(0.004);
  cv::Mat exposed = picture * gain;
  cv::Mat grey, sigma, noise(picture.size(), CV_32FC3);
  cv::cvtColor(exposed, grey, cv::COLOR_BGR2GRAY);
  // Clamped so that dark stays within 0 to 1; an overexposed pixel would otherwise square to a
  // positive value and gain noise.
  grey = cv::max(cv::min(grey, 255), 0) * (1.0 / 255);
  cv::Mat dark = 1 - grey;
  // Noise is strongest in the dark: sigma is 6.2 at black, 1.2 + 5 × 0.25 = 2.45 at mid grey and
  // 1.2 at white.
  sigma = 1.2 + 5.0 * dark.mul(dark);
  rng.fill(noise, cv::RNG::NORMAL, 0, 1);
  exposed += noise.mul(Three(sigma));
  cv::Mat frame;
  exposed.convertTo(frame, CV_8UC3);
  std::vector<uchar> jpeg;
  // Compressed after the noise is added, so the frame carries JPEG's own errors, including those
  // around noisy edges.
  cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, JpegQuality});
  return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

namespace {

// The centre is relative to the tree's rectangle, not the frame. The axes are full lengths, the
// angle is in degrees, the phase in radians and the sway in pixels.
struct Leaf {
  cv::Point2f centre;
  cv::Size2f axes;
  float angle, phase, sway;
  cv::Scalar colour;
};

// What stands still is painted once into base_; At adds what moves to a copy. At draws from rng_,
// so two calls for the same t give the same leaves but different screens.
class Scene {
 public:
  Scene(cv::Size size, int seed, Tree tree) : rng_(seed), tree_(tree) {
    const double w = size.width, h = size.height;
    // A painted wall: uneven light, a faint tint that wanders, and a fine grain.
    const cv::Mat shading = Smooth(size, {6, 4}, 0.75, 1.15, rng_, CV_32F);
    base_ = cv::Mat(size, CV_32FC3, cv::Scalar(150, 165, 175)).mul(Three(shading));
    base_ += Smooth(size, {size.width / 40 + 2, size.height / 40 + 2}, -8, 8, rng_, CV_32FC3);
    const cv::Mat grain = Smooth(size, {size.width / 3, size.height / 3}, -10, 10, rng_, CV_32F);
    base_ += Three(grain);
    // A floor, a cupboard and a picture: edges of the scene's own.
    cv::rectangle(base_, cv::Rect(0, int(0.78 * h), size.width, size.height), {95, 120, 150},
                  cv::FILLED);
    for (int x = 0; x < size.width; x += std::max(8, size.width / 12)) {
      cv::line(base_, {x, int(0.78 * h)}, {x - int(0.1 * w), size.height}, {80, 100, 128},
               std::max(1, size.width / 320));
    }
    cv::rectangle(base_, cv::Rect(int(0.42 * w), int(0.3 * h), int(0.14 * w), int(0.48 * h)),
                  {60, 90, 120}, cv::FILLED);
    cv::rectangle(base_, cv::Rect(int(0.3 * w), int(0.1 * h), int(0.08 * w), int(0.12 * h)),
                  {200, 190, 170}, std::max(2, size.width / 160));
    // A dark corner, bottom left.
    cv::Mat light(size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        // Distance from the bottom left corner in fractions of the frame, reaching 1 where the
        // light is full. Halfway there the light is 0.18 + 0.82 × 0.25 = 0.385.
        const double d = std::hypot(x / w, (h - y) / h) / 0.55;
        light.at<float>(y, x) = float(0.18 + 0.82 * std::min(1.0, d * d));
      }
    }
    base_ = base_.mul(Three(light));

    screen_ = cv::Rect(int(0.06 * w), int(0.12 * h), int(0.16 * w), int(0.2 * h));
    leaves_ = TreeArea(size, tree);
    // The count follows the tree's share of the frame, not the resolution; the max avoids dividing
    // by zero in frames under 34 pixels wide.
    const int leafCount = leaves_.area() / std::max(1, size.width * size.width / 1100);
    // Gusts carry leaves several times their own width.
    const float gust = tree == Tree::AgainstSky ? 3 : 1;
    for (int i = 0; i < leafCount; ++i) {
      leafShapes_.push_back(
          {cv::Point2f(rng_.uniform(0.f, float(leaves_.width)),
                       rng_.uniform(0.f, float(leaves_.height))),
           cv::Size2f(rng_.uniform(0.010f, 0.024f) * size.width,
                      rng_.uniform(0.005f, 0.011f) * size.width),
           rng_.uniform(0.f, 180.f), rng_.uniform(0.f, 6.3f),
           gust * rng_.uniform(0.003f, 0.008f) * size.width,
           cv::Scalar(rng_.uniform(30, 90), rng_.uniform(110, 200), rng_.uniform(40, 110))});
    }
  }

  const cv::Mat& Base() const { return base_; }

  // The scene at time t (in frames): swaying leaves and the screen's picture of the moment.
  cv::Mat At(int t) {
    cv::Mat scene = base_.clone();
    // A view into scene's pixels, so the leaves land in the scene and are clipped at the tree's
    // rectangle.
    cv::Mat leaves = scene(leaves_);
    leaves.setTo(tree_ == Tree::AgainstSky ? cv::Scalar(235, 205, 170) : cv::Scalar(25, 60, 35));
    for (const Leaf& leaf : leafShapes_) {
      const float dx = leaf.sway * std::sin(0.45f * t + leaf.phase);
      const float dy = 0.5f * leaf.sway * std::cos(0.31f * t + 1.7f * leaf.phase);
      cv::ellipse(leaves, cv::RotatedRect(leaf.centre + cv::Point2f(dx, dy), leaf.axes, leaf.angle),
                  leaf.colour, cv::FILLED, cv::LINE_AA);
    }
    // The screen shows a picture that changes all over from frame to frame.
    cv::Mat screen = scene(screen_);
    for (int by = 0; by < 3; ++by) {
      for (int bx = 0; bx < 4; ++bx) {
        const double level = 130 + rng_.uniform(-35.0, 35.0);
        // One pixel larger than the rounded-down share, so no gaps open between blocks. On a
        // screen 102 wide, blocks start at 0, 25, 51 and 76, and a width of 25 would miss column
        // 50. The intersection below trims any overrun.
        const cv::Rect block(bx * screen_.width / 4, by * screen_.height / 3, screen_.width / 4 + 1,
                             screen_.height / 3 + 1);
        screen(block & cv::Rect(0, 0, screen_.width, screen_.height))
            .setTo(cv::Scalar(level + 30, level, level - 30));
      }
    }
    return scene;
  }

  cv::Mat Record(const cv::Mat& picture, int t) { return RecordAsCamera(picture, t, rng_); }

 private:
  cv::RNG rng_;
  Tree tree_;
  cv::Mat base_;
  cv::Rect screen_, leaves_;
  std::vector<Leaf> leafShapes_;
};

// Rounds to eighths, so movement below a pixel still shifts the drawn edge: 10.3 becomes 82, drawn
// at 10.25.
cv::Point Fixed(cv::Point2d p) {
  return cv::Point(cvRound(p.x * (1 << Shift)), cvRound(p.y * (1 << Shift)));
}

// One instant of the subjects: coverage (8-bit, anti-aliased), colour, and where the colour is
// the wall's own nudged (camouflage).
struct Layer {
  cv::Mat alpha, colour, camouflage;
};

void Limb(Layer& layer, cv::Point2d from, cv::Point2d to, double width, const cv::Scalar& colour,
          bool camouflaged) {
  const int thickness = std::max(1, cvRound(width));
  cv::line(layer.alpha, Fixed(from), Fixed(to), 255, thickness, cv::LINE_AA, Shift);
  // Two pixels wider in colour, so the anti-aliased fringe has the limb's colour.
  cv::line(layer.colour, Fixed(from), Fixed(to), colour, thickness + 2, cv::LINE_8, Shift);
  // Zero is drawn too: a plain limb in front of a camouflaged one must clear the mask, or the
  // wall's colour would replace its own.
  cv::line(layer.camouflage, Fixed(from), Fixed(to), camouflaged ? 255 : 0, thickness + 2,
           cv::LINE_8, Shift);
}

void Blob(Layer& layer, cv::Point2d centre, cv::Size2d axes, const cv::Scalar& colour) {
  const cv::Size a(cvRound(axes.width * (1 << Shift)), cvRound(axes.height * (1 << Shift)));
  cv::ellipse(layer.alpha, Fixed(centre), a, 0, 0, 360, 255, cv::FILLED, cv::LINE_AA, Shift);
  // These are half-axes, so this adds one pixel on each side, as the limbs' extra thickness does.
  const cv::Size wider(a.width + (1 << Shift), a.height + (1 << Shift));
  cv::ellipse(layer.colour, Fixed(centre), wider, 0, 0, 360, colour, cv::FILLED, cv::LINE_8, Shift);
  cv::ellipse(layer.camouflage, Fixed(centre), wider, 0, 0, 360, 0, cv::FILLED, cv::LINE_8, Shift);
}

// Where the figure stands at clip time u from 0 to 1.
double FigureX(cv::Size size, double u, Walk walk) {
  const double w = size.width;
  // Across the whole frame, through the dark corner.
  if (walk == Walk::Across) return -0.15 * w + 1.3 * w * u;
  // Standing walks start with the figure off the left side, then bring it to the middle by u =
  // 0.2. The sway's sine is zero there, so the figure does not jump.
  if (u < 0.1) return -0.3 * w;
  if (u < 0.2) return -0.15 * w + 0.65 * w * (u - 0.1) / 0.1;
  // Standing, never quite still.
  const double sway = walk == Walk::Stays ? 0.015 : 0.004;
  return 0.5 * w + sway * w * std::sin(2 * CV_PI * 8 * (u - 0.2));
}

// The subjects at clip time u from 0 to 1.
void DrawSubjects(Layer& layer, cv::Size size, double u, Walk walk) {
  const double w = size.width, h = size.height;
  const double tall = 0.62 * h;
  const double x = FigureX(size, u, walk);
  const double feet = 0.95 * h;
  // Taken from the position rather than the time, so the legs swing with the distance covered and
  // nearly rest when the figure stands.
  const double stride = std::sin(2 * CV_PI * x / (0.45 * tall));
  const cv::Scalar skin(90, 125, 190), shirt(60, 50, 165), hair(25, 30, 45);
  const cv::Point2d hip(x, feet - 0.47 * tall), shoulder(x, feet - 0.78 * tall);
  for (int side : {-1, 1}) {
    // The empty colour is black and never shows, because the caller paints the nudged wall over
    // the camouflaged area.
    Limb(layer, hip + cv::Point2d(side * 0.04 * tall, 0),
         {x + side * 0.13 * tall * stride, feet - 0.02 * tall}, 0.07 * tall, {}, true);
    // Arms a few pixels wide, swinging against the legs.
    const cv::Point2d from = shoulder + cv::Point2d(side * 0.12 * tall, 0);
    Limb(layer, from,
         from + cv::Point2d(-side * 0.12 * tall * stride + side * 0.05 * tall, 0.33 * tall),
         std::max(2.0, 0.014 * tall), skin, false);
  }
  Blob(layer, {x, feet - 0.64 * tall}, {0.13 * tall, 0.19 * tall}, shirt);
  const cv::Point2d head(x, feet - 0.9 * tall);
  Blob(layer, head, {0.065 * tall, 0.075 * tall}, skin);
  for (int i = 0; i < 15; ++i) {
    // Fans the hairs over the top of the head, from 27 to 153 degrees, each waving with its own
    // phase. The sine is negated below because y grows downwards.
    const double angle = CV_PI * (0.15 + 0.7 * i / 14.0) + 0.1 * std::sin(9 * u + i);
    const cv::Point2d root = head + 0.06 * tall * cv::Point2d(std::cos(angle), -std::sin(angle));
    Limb(layer, root, root + 0.05 * tall * cv::Point2d(std::cos(angle), -std::sin(angle)), 1, hair,
         false);
  }
  if (walk != Walk::Across) return;
  // The ball crosses twice, fast, the second time through the leaves.
  const double pass = 2 * u - std::floor(2 * u);
  const cv::Point2d ball = u < 0.5
                               ? cv::Point2d(1.1 * w - 1.2 * w * pass, 0.2 * h + 0.35 * h * pass)
                               : cv::Point2d(-0.1 * w + 1.2 * w * pass, 0.45 * h - 0.4 * h * pass);
  Blob(layer, ball, {0.028 * w, 0.028 * w}, {40, 150, 240});
}

// How much darker the floor is under the shadow, 0 to 1.
cv::Mat ShadowAt(cv::Size size, double u, Walk walk, CastShadow cast) {
  const double w = size.width, h = size.height, tall = 0.62 * h;
  const double x = FigureX(size, u, walk);
  const bool hard = cast == CastShadow::Hard;
  cv::Mat shadow(size, CV_32F, cv::Scalar(0));
  cv::ellipse(shadow, cv::Point(cvRound(x + (hard ? 0.3 : 0.12) * tall), cvRound(0.95 * h)),
              cv::Size(cvRound((hard ? 0.4 : 0.22) * tall), cvRound(0.04 * tall)), 0, 0, 360, 1,
              cv::FILLED, hard ? cv::LINE_AA : cv::LINE_8);
  if (hard) return shadow * 0.5;
  // The blur spreads a thin ellipse, so the darkening stays well under the 0.3 below: at 1920 ×
  // 1080 sigma is 38 pixels against a half-height of 27.
  cv::GaussianBlur(shadow, shadow, cv::Size(), 0.02 * w);
  return shadow * 0.3;
}

}  // namespace

cv::Rect TreeArea(cv::Size size, Tree tree) {
  const double w = size.width, h = size.height;
  // The width is what remains after the rounded left edge, so the area always ends exactly at the
  // frame's right side.
  if (tree == Tree::AgainstSky) return {int(0.45 * w), 0, size.width - int(0.45 * w), int(0.5 * h)};
  return {int(0.7 * w), 0, size.width - int(0.7 * w), int(0.42 * h)};
}

GroundTruthClip MakeGroundTruthClip(cv::Size size, int cleanCount, int frameCount, int seed,
                                    Walk walk, CastShadow shadow, Tree tree) {
  Scene scene(size, seed, tree);
  GroundTruthClip clip;
  for (int t = 0; t < cleanCount; ++t) clip.clean.push_back(scene.Record(scene.At(t), t));

  // Made from the still, unshadowed base, so the trousers match the wall but follow neither the
  // leaves, the screen nor the shadow.
  cv::Mat nudged = scene.Base() + cv::Scalar(CamouflageOffset);
  for (int k = 0; k < frameCount; ++k) {
    // Time runs on from the empty frames, so leaves and flicker continue without a break.
    const int t = cleanCount + k;
    cv::Mat coverage(size, CV_32F, cv::Scalar(0)), premultiplied(size, CV_32FC3, cv::Scalar(0));
    for (int s = 0; s < SubSteps; ++s) {
      // Samples the middle of each sub-step, from 0.04 to 0.46 of a frame interval; their mean is
      // 0.25, the instant used for the shadow. The max keeps a one-frame clip from dividing by
      // zero.
      const double u = (k + Shutter * (s + 0.5) / SubSteps) / std::max(1, frameCount - 1);
      Layer layer{cv::Mat(size, CV_8U, cv::Scalar(0)), cv::Mat(size, CV_32FC3, cv::Scalar(0)),
                  cv::Mat(size, CV_8U, cv::Scalar(0))};
      DrawSubjects(layer, size, u, walk);
      nudged.copyTo(layer.colour, layer.camouflage);
      cv::Mat a;
      // Dividing by SubSteps as well makes the sum an average: a pixel fully covered in 3 of 6
      // steps ends at 0.5.
      layer.alpha.convertTo(a, CV_32F, 1.0 / (255 * SubSteps));
      coverage += a;
      premultiplied += layer.colour.mul(Three(a));
    }
    const double u = (k + Shutter / 2) / std::max(1, frameCount - 1);
    // Called once per frame, so the scene itself has no motion blur and the screen holds one
    // picture while the shutter is open.
    cv::Mat lit = scene.At(t);
    const cv::Mat shade = 1 - ShadowAt(size, u, walk, shadow);
    lit = lit.mul(Three(shade));
    const cv::Mat behind = 1 - coverage;
    // The subjects' colour is already weighted by coverage, so only the scene is scaled here;
    // multiplying by alpha again would darken the edges.
    clip.frames.push_back(scene.Record(premultiplied + lit.mul(Three(behind)), t));
    // Copying a Mat shares its pixels, so coverage has to be a new Mat for each frame, as it is
    // above.
    clip.alphas.push_back(coverage);
  }
  return clip;
}
