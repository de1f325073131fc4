#include "platform/host/notification_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/api/serial_control.h"

namespace {

using platform::NotificationQueue;
namespace comm_event = platform::comm_event;

constexpr int kFrame = comm_event::kFrame;
constexpr int kParity = comm_event::kRxParity;
constexpr int kOverrun = comm_event::kOverrun;

// A backend with a far end that writes into `bytes`. Each raised handler is
// logged with one '>' per level it is nested in: "1004", ">R:ab".
struct Line final : NotificationQueue::Backend {
  NotificationQueue queue{*this};
  std::string bytes;
  std::vector<std::string> log;
  int wakes = 0;
  int depth = 0;
  // What a handler does besides taking every byte of a receive; call counts raises from 1.
  std::function<void(Line&, int code, int call)> handler = [](Line&, int, int) {};
  // Bytes a receive handler takes; 0 takes them all.
  std::size_t takeAtMost = 0;
  bool takeNone = false;
  int calls = 0;

  void arrive(const std::string& more) {
    bytes += more;
    queue.received();
  }
  void pump(const std::function<void()>& windowEvents = [] {}) {
    NotificationQueue::Pump scope(queue);
    windowEvents();
  }
  // A box open while `meanwhile` runs, raising what it can after each step.
  void box(const std::function<void()>& meanwhile) {
    NotificationQueue::Box scope(queue);
    while (queue.dispatch()) {
    }
    meanwhile();
    while (queue.dispatch()) {
    }
  }

  void raiseComm(int code) override {
    const std::string indent(static_cast<std::size_t>(depth), '>');
    ++depth;
    if (code == comm_event::kReceive) {
      const std::size_t n = takeNone          ? 0
                            : takeAtMost == 0 ? bytes.size()
                                              : std::min(bytes.size(), takeAtMost);
      log.push_back(indent + "R:" + bytes.substr(0, n));
      bytes.erase(0, n);
      if (n > 0) {
        queue.bytesTaken();
      }
    } else {
      log.push_back(indent + std::to_string(code));
    }
    handler(*this, code, ++calls);
    --depth;
  }
  bool receivedBytesWaiting() override { return !bytes.empty(); }
  void raiseLineLost() override { log.push_back("lost"); }
  void wake() override { ++wakes; }
  void lineErrorsCounted(int code, int count) override {
    log.push_back(std::to_string(code) + " x" + std::to_string(count));
  }
};

struct QueueCase {
  const char* name;
  std::function<void(Line&)> run;
  std::vector<std::string> log;
  friend void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }
};

class Rules : public ::testing::TestWithParam<QueueCase> {};

TEST_P(Rules, RaiseWhatTheCaseSays) {
  Line line;
  GetParam().run(line);
  EXPECT_EQ(line.log, GetParam().log);
  EXPECT_EQ(line.depth, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rules,
    ::testing::Values(QueueCase{"ErrorsFirstEachKindOnceInTheOrderNoticed",
                                [](Line& l) {
                                  l.arrive("a");
                                  l.queue.lineError(kParity);
                                  l.queue.lineError(kFrame);
                                  l.arrive("b");
                                  l.queue.lineError(kParity);
                                  l.pump();
                                },
                                {"1009", "1004", "R:ab"}},
                      QueueCase{"OneReceiveAPumpForAllThatCame",
                                [](Line& l) {
                                  l.arrive("a");
                                  l.arrive("b");
                                  l.pump();
                                  l.pump();
                                },
                                {"R:ab"}},
                      QueueCase{"BytesAlreadyTakenRaiseNothing",
                                [](Line& l) {
                                  l.arrive("a");
                                  l.bytes.clear();
                                  l.pump();
                                },
                                {}},
                      QueueCase{"ArrivalsDuringAPumpsHandlersWaitForTheNextPump",
                                [](Line& l) {
                                  l.handler = [](Line& h, int, int call) {
                                    if (call == 1) {
                                      h.arrive("b");
                                      h.queue.lineError(kOverrun);
                                    }
                                  };
                                  l.arrive("a");
                                  l.pump();
                                  l.log.push_back("next");
                                  l.pump();
                                },
                                {"R:a", "next", "1006", "R:b"}},
                      QueueCase{"ArrivalsDuringWindowEventsWaitForTheNextPump",
                                [](Line& l) {
                                  l.pump([&l] {
                                    l.arrive("a");
                                    l.log.push_back(l.queue.dispatch() ? "raised" : "held");
                                  });
                                  l.pump();
                                },
                                {"held", "R:a"}},
                      QueueCase{"APumpNestedInAHandlerRaisesWhatCameInsideIt",
                                [](Line& l) {
                                  l.handler = [](Line& h, int, int call) {
                                    if (call == 1) {
                                      h.arrive("b");
                                      h.queue.lineError(kFrame);
                                      h.pump();
                                    }
                                  };
                                  l.arrive("a");
                                  l.pump();
                                },
                                {"R:a", ">1004", ">R:b"}},
                      QueueCase{"BytesLeftBehindAreRaisedAgainAndATakerOfNothingIsNot",
                                [](Line& l) {
                                  l.takeAtMost = 2;
                                  l.arrive("abcde");
                                  l.pump();
                                  l.pump();
                                  l.pump();
                                  l.pump();
                                  l.takeNone = true;
                                  l.arrive("f");
                                  l.pump();
                                  l.pump();
                                },
                                {"R:ab", "R:cd", "R:e", "R:"}},
                      QueueCase{"AnOpenBoxRaisesAsTheyComeAndCountsItsOwnKind",
                                [](Line& l) {
                                  l.handler = [](Line& h, int, int call) {
                                    if (call == 1) {
                                      h.box([&h] {
                                        for (const char* b : {"x", "y"}) {
                                          h.queue.lineError(kFrame);
                                          h.arrive(b);
                                          while (h.queue.dispatch()) {
                                          }
                                        }
                                        h.queue.lineError(kParity);
                                        h.queue.lineError(kFrame);
                                      });
                                    }
                                  };
                                  l.queue.lineError(kFrame);
                                  l.pump();
                                  l.queue.lineError(kFrame);
                                  l.pump();
                                },
                                {"1004", ">R:x", ">R:y", ">1009", "1004 x3", "1004"}},
                      QueueCase{"ThePumpsOwnWaitingErrorIsRaisedOnceIfABoxRaisedItEarlier",
                                [](Line& l) {
                                  l.handler = [](Line& h, int code, int) {
                                    if (code == kFrame) {
                                      h.box([] {});
                                    }
                                  };
                                  l.queue.lineError(kFrame);
                                  l.queue.lineError(kParity);
                                  l.pump();
                                },
                                {"1004", ">1009"}},
                      QueueCase{"ALostLineIsRaisedAloneAndDropsTheRest",
                                [](Line& l) {
                                  l.arrive("a");
                                  l.queue.lineError(kFrame);
                                  l.queue.lineLost();
                                  l.pump();
                                  l.pump();
                                },
                                {"lost"}},
                      QueueCase{"AClosedPortDropsWhatWaits",
                                [](Line& l) {
                                  l.arrive("a");
                                  l.queue.lineError(kFrame);
                                  l.queue.clear();
                                  l.pump();
                                },
                                {}}),
    [](const auto& param) { return param.param.name; });

// A backend's loop is woken only when dispatch() can raise something, so a
// noisy line during a pump costs no wakeups until the pump ends.
TEST(NotificationQueueWake, OnlyWhereDispatchCanRaise) {
  Line line;
  line.pump([&line] {
    line.arrive("a");
    line.queue.lineError(kFrame);
    EXPECT_EQ(line.wakes, 0);
  });
  EXPECT_GE(line.wakes, 1);
  EXPECT_EQ(line.queue.waiting(), 2u);
  EXPECT_TRUE(line.queue.dispatch());
  EXPECT_TRUE(line.queue.dispatch());
  EXPECT_FALSE(line.queue.dispatch());
  EXPECT_EQ(line.log, (std::vector<std::string>{"1004", "R:a"}));
}

// A handler that ends the program by throwing leaves the queue as it was
// before the pump: nothing is held for a pump that is gone.
TEST(NotificationQueueWake, AHandlerThatThrowsUnwindsItsPumpAndBox) {
  struct Ended {};
  Line line;
  line.handler = [](Line& h, int, int) { h.box([] { throw Ended{}; }); };
  line.queue.lineError(kFrame);
  EXPECT_THROW(line.pump(), Ended);
  line.handler = [](Line&, int, int) {};
  line.depth = 0;
  line.arrive("a");
  EXPECT_TRUE(line.queue.dispatch());
  line.queue.lineError(kFrame);
  EXPECT_TRUE(line.queue.dispatch()) << "the first box's code counts as closed";
}

}  // namespace
