/*
 * Pure text helpers for the probe's information text. Each one builds a string from the values
 * passed in. Printf formats into a fixed 256-byte buffer, so longer results are cut off.
 */
#include "media/engine/ProbeText.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include <QDateTime>
#include <QTimeZone>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

std::string Printf(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Null gives an empty string, as does text made only of spaces, tabs and line breaks.
std::string Trimmed(const char* text) {
  if (!text)
    return {};
  std::string value(text);
  const size_t first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const size_t last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

}  // namespace

// The limits are strict: 1024 bytes prints "1024 Byte", and 1536 prints "1.50 KB".
std::string FileSizeText(int64_t bytes) {
  if (bytes > 1073741824)
    return Printf("%.2f GB", bytes / 1073741824.0);
  if (bytes > 1048576)
    return Printf("%.2f MB", bytes / 1048576.0);
  if (bytes > 1024)
    return Printf("%.2f KB", bytes / 1024.0);
  return Printf("%" PRId64 " Byte", bytes);
}

std::string SecondsText(int64_t microseconds) {
  const char* sign = microseconds < 0 ? "-" : "";
  // The magnitude is taken as unsigned, so negating INT64_MIN cannot overflow; -21333 gives
  // "-0.021333".
  const uint64_t us = microseconds < 0 ? 0 - static_cast<uint64_t>(microseconds)
                                       : static_cast<uint64_t>(microseconds);
  return Printf("%s%" PRIu64 ".%.6d", sign, us / 1000000, static_cast<int>(us % 1000000));
}

std::string RateText(AVRational rate, const std::string& unit) {
  if (rate.num == 0 || rate.den == 0)
    return {};
  const double value = av_q2d(rate);
  // Nearest integer with halves to the even neighbour (the default rounding mode).
  const long long hundredths = std::llrint(value * 100);
  if (hundredths % 100 != 0)
    return Printf(", %3.2f %s", value, unit.c_str());
  if (hundredths % 100000 != 0)
    return Printf(", %1.0f %s", value, unit.c_str());
  return Printf(", %1.0fk %s", value / 1000, unit.c_str());
}

std::string TimeBaseText(AVRational timeBase) {
  // The gcd of 0 and 0 is 0, hence the fallback; 2/50 prints "1/25".
  int divisor = std::gcd(timeBase.num, timeBase.den);
  if (divisor == 0)
    divisor = 1;
  return Printf("%d/%d", timeBase.num / divisor, timeBase.den / divisor);
}

std::string TimeStampText(int64_t unixSeconds, int32_t biasMinutes) {
  // The bias is subtracted and the result is formatted as UTC. A bias of -60 shows the time one
  // hour later.
  const QDateTime local =
      QDateTime::fromSecsSinceEpoch(unixSeconds - int64_t{biasMinutes} * 60, QTimeZone::utc());
  return local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
}

std::string MetadataKeyName(const std::string& tag) {
  static const struct {
    const char* Tag;
    const char* Name;
  } kKeyMap[] = {
      {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
      {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
      {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
      {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
      {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
      {"TSOT", "titlesort"}, {"TYER", "year"},
  };
  // Linear search; the first matching entry wins.
  for (const auto& entry : kKeyMap)
    if (tag == entry.Tag)
      return entry.Name;
  return tag;
}

std::vector<std::string> MetadataBlock(const std::string& prefix, const TMetadataEntries& entries) {
  std::vector<std::string> lines;
  // A lone "language" entry gives no block; alongside others it is skipped below.
  if (entries.empty() || (entries.size() == 1 && entries.front().first == "language"))
    return lines;
  lines.push_back(prefix + "Metadata:");
  for (const auto& [name, value] : entries) {
    if (name == "language")
      continue;
    std::string key = MetadataKeyName(name);
    // Keys shorter than 16 are padded to 16; longer keys are kept whole.
    if (key.size() < 16)
      key.append(16 - key.size(), ' ');
    lines.push_back(prefix + "  " + key + ": " + value);
  }
  return lines;
}

std::string CodecNameText(const TCodecNameFacts& facts) {
  if (facts.DecoderName) {
    const std::string longName = Trimmed(facts.DecoderLongName);
    if (longName.empty())
      return facts.DecoderName;
    return std::string(facts.DecoderName) + "(" + longName + ")";
  }
  // The transport-stream id is only checked when no decoder is found.
  if (facts.CodecId == AV_CODEC_ID_MPEG2TS)
    return "mpeg2ts";
  const std::string ownName = Trimmed(facts.DescriptorName);
  if (!ownName.empty())
    return ownName;
  const uint32_t tag = facts.CodecTag;
  // The tag's lowest byte becomes the first character.
  const char chars[4] = {static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                         static_cast<char>((tag >> 16) & 0xFF),
                         static_cast<char>((tag >> 24) & 0xFF)};
  bool printable = true;
  for (const char c : chars)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
      printable = false;
  if (printable)
    return Printf("%c%c%c%c / 0x%04X", chars[0], chars[1], chars[2], chars[3], tag);
  return Printf("0x%04x", tag);
}

// Leading spaces and tabs are skipped, and digits are read up to the first non-digit. "-5" gives
// 0, and values above INT32_MAX are clamped to it.
int32_t LeadingNumber(const std::string& value) {
  size_t at = value.find_first_not_of(" \t");
  if (at == std::string::npos)
    return 0;
  int64_t number = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    number = number * 10 + (value[at] - '0');
    if (number > INT32_MAX)
      return INT32_MAX;
  }
  return static_cast<int32_t>(number);
}
