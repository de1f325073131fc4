/* Floor of the idle figure without any toolkit: an open pseudo-terminal,
 * polled without waiting, then 10 ms of sleep, for ever (until a signal).
 * Two system calls a pass: poll and clock_nanosleep. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, NULL, NULL, NULL) != 0) {
    perror("c_loop: openpty");
    return 1;
  }
  const struct timespec pass = {0, 10 * 1000 * 1000};
  struct pollfd line = {slave, POLLIN, 0};
  unsigned long passes = 0;
  for (;;) {
    if (poll(&line, 1, 0) > 0) {
      char bytes[256];
      (void)read(slave, bytes, sizeof bytes);
    }
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pass, NULL);
    ++passes;
  }
  return passes == 0;
}
