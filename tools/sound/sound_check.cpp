#include "tools/sound/sound_check.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "common/text.h"
#include "sva7/board/board_model.h"

namespace sim {
namespace {

constexpr RoutePlay kRoutePlays[] = {
    {"guidance", "annai.mp3"},
    {"stop 1", "1bandesu.mp3"},
    {"stop 2", "2bandesu.mp3"},
    {"stop 3", "3bandesu.mp3"},
    {"stop 4", "nextis.mp3,4ban.mp3,desu.mp3"},
    {"stop 5", "nextis.mp3,5ban.mp3,5ban.mp3,desu.mp3"},
    {"stop 6", "nextis.mp3,6ban.mp3,6ban.mp3,desu.mp3"},
    {"stop 7", "nextis.mp3,7ban.mp3,7ban.mp3,desu.mp3"},
    {"stop 8", "nextis.mp3,8ban.mp3,8ban.mp3,desu.mp3"},
    {"stop 9", "nextis.mp3,9ban.mp3,9ban.mp3,desu.mp3"},
    {"stop 10", "nextis.mp3,10ban.mp3,10ban.mp3,final.mp3"},
    {"sensor 2", "tomari.mp3"},
};

std::string padded(std::string text, std::size_t width) {
  text.resize(std::max(width, text.size()), ' ');
  return text;
}

}  // namespace

std::span<const RoutePlay> routePlays() {
  return kRoutePlays;
}

std::optional<std::string> routePlayName(std::string_view list) {
  const auto play = std::find_if(std::begin(kRoutePlays), std::end(kRoutePlays),
                                 [list](const RoutePlay& p) { return p.list == list; });
  if (play == std::end(kRoutePlays)) {
    return std::nullopt;
  }
  if (play->when == "sensor 2") {
    return "stop requested (sensor 2)";
  }
  if (play->when.starts_with("stop ")) {
    // Guidance first and sensor 2's play last: the rest are the stops.
    return std::string(play->when) + " of " + std::to_string(std::size(kRoutePlays) - 2);
  }
  return std::string(play->when);
}

std::string secondsText(std::uint64_t ms) {
  return platform::text::secondsWithMillis(ms) + " s";
}

SoundCheck checkSounds(SoundFolder& folder) {
  std::vector<std::string_view> names;
  for (const RoutePlay& play : kRoutePlays) {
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
  for (const RoutePlay& play : kRoutePlays) {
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
    out += "Whole route: " + secondsText(routeMs) + " for the guidance and the ten stops, plus " +
           secondsText(requestMs) + " each time sensor 2 is pressed.\n";
  } else {
    out += "Whole route: cannot be played as it is; " + std::to_string(bad) + " of " +
           std::to_string(names.size()) + " files are missing or unusable.\n";
  }
  return check;
}

}  // namespace sim
