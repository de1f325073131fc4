#pragma once

// The program's exit statuses, for every part and every backend.
namespace platform::exit_status {

// The tenth stop was announced, or the window was closed (also by a stop signal).
inline constexpr int kDone = 0;
// The board did not answer at start-up, or refused a play command six times.
inline constexpr int kBoardFailure = 1;
// The port could not be opened, there is no display, or the command line is wrong.
inline constexpr int kPortOrArguments = 2;
// The line to the board was lost while the port was open.
inline constexpr int kLineLost = 3;

}  // namespace platform::exit_status
