/* The reaction floor: the program's waits done with nothing but system calls.
 * It runs the whole route against the board on COM3_DEVICE exactly as the
 * program's waits are built (pump, sleep 10 ms, test; a 50 ms sensor timer
 * that fires only inside a pump, after the line has been read), but a pump is
 * one read() and the timer a comparison of clock readings. What the program
 * takes beyond this is its toolkit's and its own overhead. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kPollMs = 10, kTimerMs = 50, kAckLimitMs = 500, kAnswerLimitMs = 1000, kAttempts = 6 };

static int line = -1;
static char rx[1 << 16];
static size_t rxLength;
static char response[1 << 16];
static size_t responseLength;
static int responseReady;
static int acceptLines;
static unsigned sensorValue;
static int sensor1;
static int sensor2;
static int timerOn;
static int64_t nextTickMs;

static int64_t nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void fail(const char* what) {
  fprintf(stderr, "design_floor: %s\n", what);
  exit(1);
}

static void takeLine(void) {
  char* lineFeed = memchr(rx, '\n', rxLength);
  if (lineFeed == NULL) {
    return;
  }
  const size_t length = (size_t)(lineFeed - rx) + 1;
  if (acceptLines) {
    memcpy(response, rx, length);
    responseLength = length;
    responseReady = 1;
  }
  memmove(rx, rx + length, rxLength - length);
  rxLength -= length;
  if (!acceptLines) {
    rxLength = 0;
  }
}

static void receive(void) {
  unsigned char chunk[4096];
  const ssize_t got = read(line, chunk, sizeof chunk);
  if (got <= 0) {
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      fail("the line was lost");
    }
    return;
  }
  for (ssize_t i = 0; i < got; ++i) {
    if (chunk[i] >= 0xC0 && chunk[i] <= 0xCF) {
      sensorValue = chunk[i] & 0x0F;
    } else if (rxLength < sizeof rx) {
      rx[rxLength++] = (char)chunk[i];
    }
  }
  takeLine();
}

/* The line first, then the timer. */
static void pump(void) {
  receive();
  const int64_t now = nowMs();
  if (timerOn && now >= nextTickMs) {
    sensor1 = (sensorValue & 1) != 0;
    sensor2 = (sensorValue & 2) != 0;
    while (nextTickMs <= now) {
      nextTickMs += kTimerMs;
    }
  }
}

static void sleepPass(void) {
  const struct timespec pass = {0, kPollMs * 1000 * 1000};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &pass, NULL);
}

static int ready(void) {
  if (!responseReady) {
    takeLine();
  }
  return responseReady;
}

static void send(const char* command) {
  char text[256];
  const int length = snprintf(text, sizeof text, "%s\r\n", command);
  if (write(line, text, (size_t)length) != length) {
    fail("write");
  }
}

static int waitResponse(int64_t limitMs) {
  const int64_t start = nowMs();
  while (nowMs() - start < limitMs) {
    pump();
    sleepPass();
    if (ready()) {
      pump();
      return 1;
    }
  }
  return 0;
}

/* 1 accepted, 0 anything else within 500 ms. */
static int waitAck(void) {
  const int64_t start = nowMs();
  for (;;) {
    if (nowMs() - start >= kAckLimitMs) {
      return 0;
    }
    pump();
    sleepPass();
    if (!ready()) {
      continue;
    }
    responseReady = 0;
    if (memchr(response, '+', responseLength) != NULL) {
      return 1;
    }
    if (memmem(response, responseLength, "ERROR ", 6) != NULL) {
      return 0;
    }
  }
}

static void playList(const char* list) {
  char command[256];
  snprintf(command, sizeof command, "PLAY %s", list);
  for (int attempt = 0;; ++attempt) {
    if (attempt == kAttempts) {
      fail("play refused");
    }
    responseReady = 0;
    send(command);
    if (waitAck()) {
      break;
    }
    pump();
  }
  responseReady = 0;
  do {
    pump();
    sleepPass();
  } while (!ready());
  responseReady = 0;
}

static void waitSensor1(void) {
  do {
    pump();
    sleepPass();
  } while (!sensor1);
  pump();
}

/* The route's plays, from the table the build writes from the program's play
 * lists (ROUTE_PLAYS): "when<TAB>list" lines, '#' lines aside. */
enum { kMaxStops = 100, kMaxList = 256 };
static char guidance[kMaxList];
static char stopRequest[kMaxList];
static char stops[kMaxStops][kMaxList];
static int stopCount;

static void readRoute(void) {
  const char* path = getenv("ROUTE_PLAYS");
  FILE* table = path != NULL ? fopen(path, "r") : NULL;
  if (table == NULL) {
    fail("ROUTE_PLAYS names no table of the route's plays");
  }
  char entry[2 * kMaxList];
  while (fgets(entry, sizeof entry, table) != NULL) {
    entry[strcspn(entry, "\n")] = '\0';
    char* tab = strchr(entry, '\t');
    if (entry[0] == '#' || tab == NULL) {
      continue;
    }
    *tab = '\0';
    char* target = NULL;
    if (strcmp(entry, "guidance") == 0) {
      target = guidance;
    } else if (strcmp(entry, "sensor 2") == 0) {
      target = stopRequest;
    } else if (strncmp(entry, "stop ", 5) == 0 && stopCount < kMaxStops) {
      target = stops[stopCount++];
    }
    if (target != NULL) {
      snprintf(target, kMaxList, "%s", tab + 1);
    }
  }
  fclose(table);
  if (guidance[0] == '\0' || stopRequest[0] == '\0' || stopCount == 0) {
    fail("the table of the route's plays is not whole");
  }
}

int main(void) {
  readRoute();
  const char* device = getenv("COM3_DEVICE");
  if (device == NULL) {
    fail("COM3_DEVICE is not set");
  }
  line = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line == -1) {
    fail("cannot open COM3_DEVICE");
  }
  struct termios settings;
  if (tcgetattr(line, &settings) == 0) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    tcsetattr(line, TCSANOW, &settings);
  }
  char stale[4096];
  while (read(line, stale, sizeof stale) > 0) {
  }

  send("SENSORMODE 0");
  acceptLines = 1;
  if (!waitResponse(kAnswerLimitMs)) {
    fail("no answer to SENSORMODE 0");
  }
  responseReady = 0;
  send("SENSORMODE 1");
  if (!waitResponse(kAnswerLimitMs)) {
    fail("no answer to SENSORMODE 1");
  }
  timerOn = 1;
  nextTickMs = nowMs() + kTimerMs;

  playList(guidance);
  waitSensor1();
  for (int stop = 0; stop < stopCount; ++stop) {
    playList(stops[stop]);
    for (;;) {
      pump();
      sleepPass();
      if (sensor1) {
        pump();
        break;
      }
      if (sensor2) {
        playList(stopRequest);
        pump();
        waitSensor1();
        break;
      }
    }
  }
  return 0;
}
