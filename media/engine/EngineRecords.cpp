/*
 * Helpers for the engine's records. They reset option records to their defaults, and split a
 * multi-line text into lowercased names with their values. They turn a day-count time stamp into
 * Unix seconds using the standard-time offset. They also map between the application's log levels
 * and the codec library's level numbers, which lie eight apart.
 */
#include "media/engine/EngineRecords.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <string_view>

// Assigning a value-initialized record gives every field its member default.
void InitInputOptions(TInputOptions& options) { options = TInputOptions{}; }

void InitOutputOptions(TOutputOptions& options) { options = TOutputOptions{}; }

namespace {

std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<TOptionLine> ParseExtOptions(const std::string& text) {
  // One pass that turns every line-break form (CR LF, CR, LF, "<CRLF>") into a line end.
  static constexpr std::string_view kMarker = "<CRLF>";
  const std::string_view body = Trim(text);
  // Starts with one empty line so text before the first break has a place; consecutive breaks give
  // empty lines, which are skipped below.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == '<' && body.substr(i, kMarker.size()) == kMarker) {
      // One less, because the loop's ++i moves past the marker's last character.
      i += kMarker.size() - 1;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }

  std::vector<TOptionLine> result;
  for (const std::string& line : lines) {
    if (Trim(line).empty()) continue;
    const size_t eq = line.find('=');
    TOptionLine option;
    // The name is trimmed and lowercased, while the value keeps everything after the first '='
    // untrimmed: " Preset = fast" gives "preset" and " fast". A line without '=' becomes a name
    // with the default value.
    option.Name = std::string(Trim(std::string_view(line).substr(0, eq)));
    for (char& c : option.Name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (eq != std::string::npos) option.Value = line.substr(eq + 1);
    result.push_back(std::move(option));
  }
  return result;
}

int32_t StandardTimeBias() {
  // Refreshes `timezone` from the TZ setting.
  tzset();
  // The C library's `timezone` is the standard-time offset in seconds west of UTC.
  return static_cast<int32_t>(timezone / 60);
}

std::optional<int64_t> TimeStampToUnixTime(double timeStamp) {
  if (timeStamp < 0) return std::nullopt;
  if (timeStamp == 0) return static_cast<int64_t>(std::time(nullptr));
  // 25569 is 1970-01-01 in days since 1899-12-30; nearbyint rounds halves to even.
  const double seconds = (timeStamp - 25569.0 + StandardTimeBias() / 1440.0) * 86400.0;
  return static_cast<int64_t>(std::nearbyint(seconds));
}

// Level n maps to (n − 1) × 8, so 3 gives 16.
int LogLevelToLibLevel(TLogLevel level) { return (static_cast<int>(level) - 1) * 8; }

TLogLevel LibLevelToLogLevel(int libLevel) {
  int level = libLevel;
  // Negative numbers are shifted by 7 before the floor division: -8 becomes -1, floors to -1, and
  // gives level 0, while -16 becomes -9 and falls to llQuiet. A positive 24 gives 4.
  if (level < 0) level += 7;
  if (level < -8) return llQuiet;
  if (level >= 48) return llDebug;
  // Division rounding towards minus infinity.
  const int quotient = level >= 0 ? level / 8 : -((-level + 7) / 8);
  return static_cast<TLogLevel>(quotient + 1);
}
