/*
 * Queues codes without repeats: posting 5, 3, 5 leaves 5, 3, which takeAll() returns while
 * emptying the queue.
 */
#include "platform/win32/notifications.h"

#include <algorithm>
#include <utility>

namespace platform::win32 {

void Notifications::post(int code) {
  if (std::find(waiting_.begin(), waiting_.end(), code) == waiting_.end()) {
    waiting_.push_back(code);
  }
}

std::deque<int> Notifications::takeAll() {
  return std::exchange(waiting_, {});
}

}  // namespace platform::win32
