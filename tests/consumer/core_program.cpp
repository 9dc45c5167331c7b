// The core alone, as a pkg-config user builds it.
#include "Grass2x2.h"

int main() {
  printGrass2x2();
  return 0;
}
