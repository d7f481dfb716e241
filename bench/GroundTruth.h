#pragma once
// Clips whose true alpha is known, for measuring how well keys come out: a still scene as a real
// camera records it (sensor noise that grows in the dark, MJPEG-like compression, a slight
// exposure flicker, swaying leaves and a flickering screen), with a walking figure and a thrown
// ball crossing it: anti-aliased and motion-blurred edges, hair, arms a few pixels wide,
// trousers close in colour to the wall behind them, and a shadow on the floor.

#include <vector>

#include <opencv2/core.hpp>

struct GroundTruthClip {
  std::vector<cv::Mat> clean;   // the empty scene, 8-bit BGR: for plates, noise and training
  std::vector<cv::Mat> frames;  // the subjects crossing it, 8-bit BGR
  std::vector<cv::Mat> alphas;  // each frame's true alpha, 32-bit float from 0 to 1
};

enum class Walk {
  Across,       // the figure crosses the whole frame, and the ball crosses twice
  Stays,        // the scene is empty for the first tenth; the figure walks in and stands, swaying,
                // to the end, and no ball
  BarelyMoves,  // as Stays, swaying a quarter as far
};

// The figure's shadow on the floor, which the true alpha counts as the scene.
enum class CastShadow {
  Soft,  // blurred and a third darker, as under diffuse light
  Hard,  // sharp, half as bright and cast long to one side, as in sunlight
};

// The tree in the scene's top right corner.
enum class Tree {
  Dark,        // leaves swaying against dark foliage, never far from each other
  AgainstSky,  // a wider crown of leaves swaying in gusts against a bright sky, which the figure's
               // head and shoulders cross: every pixel is sky one moment and leaf the next
};

// Everything scales with size; the same seed gives the same clip.
GroundTruthClip MakeGroundTruthClip(cv::Size size, int cleanCount, int frameCount, int seed,
                                    Walk walk = Walk::Across, CastShadow shadow = CastShadow::Soft,
                                    Tree tree = Tree::Dark);

// The camera's record of a linear picture (32-bit float BGR) at frame t: exposure flicker, sensor
// noise that grows in the dark, 8 bits, then the loss of a JPEG frame.
cv::Mat RecordAsCamera(const cv::Mat& picture, int t, cv::RNG& rng);

// Where the tree is in a clip of that size.
cv::Rect TreeArea(cv::Size size, Tree tree);
