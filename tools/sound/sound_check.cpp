#include "tools/sound/sound_check.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/text.h"
#include "sva7/board/board_model.h"

namespace sim {
namespace {

// The program's own table, so that the check and the route agree.
std::span<const RoutePlay> plays() {
  return route::kPlays;
}

std::string padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

}  // namespace

std::span<const RoutePlay> routePlays() {
  return plays();
}

std::optional<std::string> routePlayName(std::string_view list) {
  const auto play = std::find_if(plays().begin(), plays().end(),
                                 [list](const RoutePlay& p) { return p.list == list; });
  if (play == plays().end()) {
    return std::nullopt;
  }
  if (play->when == "sensor 2") {
    return "stop requested (sensor 2)";
  }
  if (play->when.starts_with("stop ")) {
    return std::string(play->when) + " of " + std::to_string(route::kStopCount);
  }
  return std::string(play->when);
}

std::string secondsText(std::uint64_t ms) {
  return platform::text::secondsWithMillis(ms) + " s";
}

SoundCheck checkSounds(SoundFolder& folder) {
  std::vector<std::string_view> names;
  for (const RoutePlay& play : plays()) {
    for (const std::string_view file : splitList(play.list)) {
      if (std::find(names.begin(), names.end(), file) == names.end()) {
        names.push_back(file);
      }
    }
  }

  SoundCheck check{.report = {}, .complete = true};
  std::string& out = check.report;
  int bad = 0;
  out += "Sound files in " + folder.dir() + " (the route names " + std::to_string(names.size()) +
         "):\n";
  // Each file decoded once, whole, to know that it plays; only its length is kept.
  std::map<std::string_view, std::uint32_t> lengths;
  for (const std::string_view name : names) {
    const LoadedSound& probed = folder.get(name);
    const LoadedSound loaded = probed.sound ? decodeFile(probed.path) : probed;
    out += "  " + padded(std::string(name), 14);
    if (!loaded.sound) {
      ++bad;
      out +=
          (loaded.problem == "no such file" ? "missing   " : "unusable  ") + loaded.problem + "\n";
      continue;
    }
    const Sound& sound = *loaded.sound;
    lengths[name] = sound.ms();
    out += "ok  " + padded(secondsText(sound.ms()), 10) + sound.format + ", " +
           std::to_string(sound.rate) + " Hz, " +
           (sound.channels == 1 ? std::string("mono") : std::to_string(sound.channels) + " ch") +
           ", " + std::to_string(sound.frames) + " samples";
    const std::size_t slash = loaded.path.rfind('/');
    const std::string_view base = std::string_view(loaded.path).substr(slash + 1);
    if (base != name) {
      out += " (from " + std::string(base) + ")";
    }
    out += "\n";
  }

  out += "Playing time of each play:\n";
  std::uint64_t routeMs = 0;
  std::uint64_t requestMs = 0;
  for (const RoutePlay& play : plays()) {
    std::uint64_t ms = 0;
    std::string unplayable;
    for (const std::string_view file : splitList(play.list)) {
      if (const auto length = lengths.find(file); length != lengths.end()) {
        ms += length->second;
      } else if (unplayable.find(file) == std::string::npos) {
        unplayable += (unplayable.empty() ? "" : ", ") + std::string(file);
      }
    }
    out += "  " + padded(std::string(play.when), 10) +
           padded(unplayable.empty() ? secondsText(ms) : "-", 11) + std::string(play.list);
    out += unplayable.empty() ? "\n" : "  (cannot play " + unplayable + ")\n";
    if (play.when == "sensor 2") {
      requestMs = ms;
    } else {
      routeMs += ms;
    }
  }
  check.complete = bad == 0;
  if (check.complete) {
    out += "Whole route: " + secondsText(routeMs) + " for the guidance and the " +
           std::to_string(route::kStopCount) + " stops, plus " + secondsText(requestMs) +
           " each time sensor 2 is pressed.\n";
  } else {
    out += "Whole route: cannot be played as it is; " + std::to_string(bad) + " of " +
           std::to_string(names.size()) + " files are missing or unusable.\n";
  }
  return check;
}

}  // namespace sim
