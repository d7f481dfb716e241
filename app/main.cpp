#include <cstdio>

#include "app/Startup.h"

int main() {
  LoadBackground();
  EnsureBackground();
  std::puts("Fondilux: the main window is not built yet.");
  return 0;
}
