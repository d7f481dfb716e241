#pragma once
// Soft edges against a truth nobody on this project made: a bouquet whose alpha two backdrops
// give by triangulation, and studio-measured alphas (hair, fur, holes) laid over a real plate, each
// keyed as the render keys a clip with --plate-frames over its empty frames.

#include <string>

// Prints markdown tables of SAD, band MSE, band composite error and whole-frame composite error,
// per case and method and then each method's means; folder holds leaves/, alphas/ and plate.jpg.
// Says so and prints nothing else when the folder is missing.
void PrintEdgeQuality(const std::string& folder);
