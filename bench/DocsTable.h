#pragma once
// The benchmarks' tables go into docs/ by name (scripts/docs-tables): each is printed between these
// two comments, which a rendered page does not show.

#include <cstdio>

inline void BeginTable(const char* name) {
  std::printf("<!-- table: %s -->\n", name);
}

inline void EndTable() {
  std::printf("<!-- end table -->\n");
}
