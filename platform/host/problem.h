#pragma once

#include <string>
#include <utility>

namespace platform {

// How the host core and its drivers say that a call failed: a call that can
// fail returns a Problem, which is empty when it did what it was asked and
// else says what went wrong and what to do, in words for the user (UTF-8).
//   if (const Problem problem = driver.open(...)) { show(problem.why()); }
class Problem {
 public:
  // None: the call did what it was asked.
  Problem() = default;
  explicit Problem(std::string why) : why_(std::move(why)) {}

  explicit operator bool() const { return !why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

}  // namespace platform
