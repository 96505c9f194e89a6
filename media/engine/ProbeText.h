#pragma once

// The formatting rules of the probe's information text, free of any open file so that each rule
// can be checked on its own. Pure functions: no library call, any thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

// "%.2f GB" above 2^30 bytes, "%.2f MB" above 2^20, "%.2f KB" above 2^10, otherwise "%d Byte".
std::string FileSizeText(int64_t bytes);

// Whole seconds "." six-digit microsecond remainder ("1.400000"); a time before zero gets one
// leading "-" ("-0.021333") rather than a sign in both parts.
std::string SecondsText(int64_t microseconds);

// ", <value> <unit>" of a rate: two decimals when the value has a fraction at two decimals, none
// when it is whole, and in thousands with "k" when it is a whole multiple of 1000
// (", 29.97 fps", ", 25 tbr", ", 90k tbn"). '' when either term is 0.
std::string RateText(AVRational rate, const std::string& unit);

// "num/den" reduced by the greatest common divisor of the terms (a divisor of 0 counts as 1).
std::string TimeBaseText(AVRational timeBase);

// "yyyy-mm-dd hh:nn:ss" of a time in seconds since 1970-01-01 UTC, shown in local time given by
// the standard-time bias in minutes (UTC = local time + bias).
std::string TimeStampText(int64_t unixSeconds, int32_t biasMinutes);

// The name a metadata tag is printed under: ID3 frame names become readable words ("TIT2" is
// "title"); any other name is printed as it is. Exact, case-sensitive match.
std::string MetadataKeyName(const std::string& tag);

// Metadata entries in stored order: name, value.
using TMetadataEntries = std::vector<std::pair<std::string, std::string>>;

// The lines of a metadata block: none when there are no entries or the only one is "language"
// (already shown on the stream line); otherwise prefix + "Metadata:" and one
// "<prefix>  <name padded to 16>: <value>" line per entry but "language".
std::vector<std::string> MetadataBlock(const std::string& prefix, const TMetadataEntries& entries);

// What the codec-name rule looks at. Null texts mean "none".
struct TCodecNameFacts {
  const char* DecoderName = nullptr;      // short name of the decoder for the codec id
  const char* DecoderLongName = nullptr;  // its long name
  int CodecId = 0;
  const char* DescriptorName = nullptr;  // the library's name of the codec id, when it knows it
  uint32_t CodecTag = 0;
};

// The decoder's short name, with "(long name)" when the trimmed long name is not empty. Without a
// decoder: "mpeg2ts" for the raw transport stream id, else the codec's own name, else the tag as
// four printable characters and hexadecimal ("avc1 / 0x31637661"), else the tag in hexadecimal.
std::string CodecNameText(const TCodecNameFacts& facts);

// The leading decimal number of a tag value ("2009-05-01" gives 2009, "3/12" gives 3); 0 when the
// value does not start with a digit.
int32_t LeadingNumber(const std::string& value);
