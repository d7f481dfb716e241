#pragma once
// What cleans the key up around the threshold: every step optional, each off at zero or false;
// the thresholds when none is given, and what a keyed frame can carry.

// The threshold when none is given: the window program's own for the hard key; lower for the
// cleaned key, whose noise map raises it where the scene moves. Chosen by scripts/bench over the
// real and the made clips together.
constexpr int HardThreshold = 30;
constexpr int CleanThreshold = 27;

enum class ShadowMode {
  Keep,      // a shadow keys as the subject, as the plain difference has it
  Remove,    // a shadow goes with the old background
  Transfer,  // a shadow goes, and darkens the new background as much as it darkened the old
};

enum class KeyOutput {
  Composite,    // BGR: the frame over the backdrop
  Transparent,  // BGRA: the frame with the key as alpha
  Matte,        // BGR: the key itself, white foreground on black
};

struct KeySettings {
  int softness = 0;         // alpha ramps over threshold ± softness; 0 keys hard edges
  bool noiseAware = true;   // each pixel's threshold raised to its noise, never below threshold
  double noiseScale = 5.0;  // how many times the measured noise a pixel's threshold is
  // Differences above this share of a pixel's threshold are the subject in the key's notches and
  // holes up to notchReach pixels from its outline; alone, the scene. 1, or a reach of 0, keys each
  // pixel alone.
  double weakShare = 0.2;
  int notchReach = 2;
  // Holes the subject encloses fill where most of their pixels within this many of each are well
  // above weakShare of the threshold (FillCamouflage): camouflage, not the scene seen through a
  // gap. 0 leaves them to despeckle.
  int holeWindow = 6;
  int despeckle = 100;      // islands and holes smaller than this many pixels go; 0 keeps them
  int refine = 2;           // guided filter radius that aligns alpha to the frame's edges; 0 off
  double refineEps = 1e-2;  // the filter's regularisation, in full-scale grey squared
  // With refine, alpha at the key's edges solved against the plate, and held to the mean of the
  // last few frames where a pixel keeps its colour: a key then reads the frames before its own.
  bool solveEdges = true;
  bool exposure = true;  // the plate follows the camera's exposure and white balance
  // A pixel that matches any look the plate pass saw the scene take is the scene.
  bool sceneLooks = true;
  // Where the scene has several looks, one a neighbour this many pixels away shows is the scene
  // too: a leaf moves a little.
  int lookReach = 1;
  bool adapt = false;  // the plate follows light that drifts, where the key sees the scene
  // Kept by default: on real footage the colour test alone takes dark parts of subjects for shadows
  // more often than it finds shadows.
  ShadowMode shadows = ShadowMode::Keep;

  // The window program's exact key: nothing but the threshold.
  static KeySettings Hard() {
    KeySettings hard;
    hard.softness = 0;
    hard.noiseAware = false;
    hard.notchReach = 0;
    hard.holeWindow = 0;
    hard.lookReach = 0;
    hard.despeckle = 0;
    hard.refine = 0;
    hard.solveEdges = false;
    hard.exposure = false;
    hard.sceneLooks = false;
    hard.adapt = false;
    hard.shadows = ShadowMode::Keep;
    return hard;
  }
};
