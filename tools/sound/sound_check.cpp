#include "tools/sound/sound_check.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/text.h"
#include "i18n/catalog.h"
#include "sva7/board/board_model.h"

namespace sim {
namespace {

using platform::text::displayWidth;
using platform::text::padToWidth;

// The program's own table, so that the check and the route agree.
std::span<const RoutePlay> plays() {
  return route::kPlays;
}

// The seconds as the report says them: "1.234 s".
std::string shownSeconds(std::uint64_t ms) {
  // TRANSLATORS: seconds, with three digits of milliseconds.
  return i18n::trFormat("%s s", {platform::text::secondsWithMillis(ms)});
}

// A play as the report names it: its `when`, "guidance", "stop N" or "sensor 2", in the
// reader's language.
std::string playLabel(std::string_view when) {
  if (when == "guidance") {
    // TRANSLATORS: the route's first play, before stop 1.
    return i18n::tr("guidance");
  }
  if (when.starts_with("stop ")) {
    // TRANSLATORS: the stop's number.
    return i18n::trFormat("stop %s", {when.substr(5)});
  }
  // TRANSLATORS: the play that the passenger's stop request (sensor 2) starts.
  return i18n::tr("sensor 2");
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

std::string shownProblem(const FileProblem& problem) {
  // The text was marked where it was written (fileProblem).
  return i18n::trFormatValues(problem.text, problem.values);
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

  // The report is a table of cells, each a whole text of the catalogue, padded by the
  // columns they take on a terminal: a Japanese cell takes two for each full-width
  // character. The columns are as wide as the English ones, or wider when a cell needs it.
  const std::string ok = i18n::tr("ok");
  // TRANSLATORS: a file of the route that is not in the folder.
  const std::string missing = i18n::tr("missing");
  // TRANSLATORS: a file that is there but cannot be played.
  const std::string unusable = i18n::tr("unusable");
  const std::size_t problemAt = std::max(displayWidth(missing), displayWidth(unusable)) + 2;
  struct FileRow {
    std::string_view name;
    std::string length;  // empty: cannot be played, `detail` says why
    std::string detail;
    bool missing = false;
  };
  std::vector<FileRow> files;
  std::size_t nameWidth = 14;
  std::size_t lengthWidth = 10;
  int bad = 0;
  // Each file decoded once, whole, to know that it plays; only its length is kept.
  std::map<std::string_view, std::uint32_t> lengths;
  for (const std::string_view name : names) {
    const LoadedSound& probed = folder.get(name);
    const LoadedSound loaded = probed.sound ? decodeFile(probed.path) : probed;
    nameWidth = std::max(nameWidth, displayWidth(name) + 2);
    if (!loaded.sound) {
      ++bad;
      files.push_back({.name = name,
                       .length = {},
                       .detail = shownProblem(loaded.problem),
                       .missing = std::string_view(loaded.problem.text) == "no such file"});
      continue;
    }
    const Sound& sound = *loaded.sound;
    lengths[name] = sound.ms();
    const std::size_t slash = loaded.path.rfind('/');
    const std::string_view base = std::string_view(loaded.path).substr(slash + 1);
    const std::string rate = std::to_string(sound.rate);
    const std::string frames = std::to_string(sound.frames);
    const std::string channels = std::to_string(sound.channels);
    std::string detail;
    if (base == name && sound.channels == 1) {
      // TRANSLATORS: the format (MP3 or WAV), the sampling rate and the sample frames.
      detail = i18n::trFormat("%s, %s Hz, mono, %s samples", {sound.format, rate, frames});
    } else if (base == name) {
      // TRANSLATORS: the format, the sampling rate, the channels and the sample frames.
      detail =
          i18n::trFormat("%s, %s Hz, %s ch, %s samples", {sound.format, rate, channels, frames});
    } else if (sound.channels == 1) {
      // TRANSLATORS: as "%s, %s Hz, mono, %s samples", then the file read in its stead (x.wav).
      detail = i18n::trFormat("%s, %s Hz, mono, %s samples (from %s)",
                              {sound.format, rate, frames, base});
    } else {
      // TRANSLATORS: as "%s, %s Hz, %s ch, %s samples", then the file read in its stead.
      detail = i18n::trFormat("%s, %s Hz, %s ch, %s samples (from %s)",
                              {sound.format, rate, channels, frames, base});
    }
    files.push_back({.name = name, .length = shownSeconds(sound.ms()), .detail = detail});
    lengthWidth = std::max(lengthWidth, displayWidth(files.back().length) + 1);
  }

  SoundCheck check{.report = {}, .complete = true};
  std::string& out = check.report;
  out += i18n::trFormat("Sound files in %s (the route names %s):\n",
                        {folder.dir(), std::to_string(names.size())});
  for (const FileRow& row : files) {
    out += "  " + padToWidth(std::string(row.name), nameWidth);
    if (row.length.empty()) {
      out += padToWidth(row.missing ? missing : unusable, problemAt) + row.detail + "\n";
    } else {
      out += padToWidth(ok, displayWidth(ok) + 2) + padToWidth(row.length, lengthWidth) +
             row.detail + "\n";
    }
  }

  struct PlayRow {
    std::string label;
    std::string time;  // "-" when a file of it cannot be played
    std::string_view list;
    std::string unplayable;
  };
  std::vector<PlayRow> rows;
  std::size_t labelWidth = 0;
  std::size_t timeWidth = 11;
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
    PlayRow row{.label = playLabel(play.when),
                .time = unplayable.empty() ? shownSeconds(ms) : "-",
                .list = play.list,
                .unplayable = std::move(unplayable)};
    labelWidth = std::max(labelWidth, displayWidth(row.label) + 2);
    timeWidth = std::max(timeWidth, displayWidth(row.time) + 2);
    rows.push_back(std::move(row));
    if (play.when == "sensor 2") {
      requestMs = ms;
    } else {
      routeMs += ms;
    }
  }
  out += i18n::tr("Playing time of each play:\n");
  for (const PlayRow& row : rows) {
    out += "  " + padToWidth(row.label, labelWidth) + padToWidth(row.time, timeWidth) +
           std::string(row.list);
    // TRANSLATORS: the files of the play that cannot be played, as "a.mp3, b.mp3".
    out += row.unplayable.empty()
               ? "\n"
               : "  " + i18n::trFormat("(cannot play %s)", {row.unplayable}) + "\n";
  }
  check.complete = bad == 0;
  if (check.complete) {
    // TRANSLATORS: the route's playing time, the number of stops, sensor 2's playing time.
    out += i18n::trFormat(
        "Whole route: %s for the guidance and the %s stops, plus %s each time sensor 2 is "
        "pressed.\n",
        {shownSeconds(routeMs), std::to_string(route::kStopCount), shownSeconds(requestMs)});
  } else {
    // TRANSLATORS: the files that are missing or unusable, and all the files of the route.
    out += i18n::trFormat(
        "Whole route: cannot be played as it is; %s of %s files are missing or unusable.\n",
        {std::to_string(bad), std::to_string(names.size())});
  }
  return check;
}

}  // namespace sim
