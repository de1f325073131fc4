// Prints the output code page of the console it runs in ("output code page: N"), so that a batch
// file can tell whether a program it ran left the console as it was.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("output code page: %u\n", GetConsoleOutputCP());
  return 0;
}
