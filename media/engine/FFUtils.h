#pragma once

#include <cstdint>
#include <string>

#include <QString>

// Small helpers shared by the media components.

// Prefix + ": " + the text of a library error code: the fixed table's text, else the libraries'
// description of the code (av_strerror, once avutil is loaded), else "Error number %d occurred".
std::string ErrorText(const std::string& prefix, int code);

// Size of an existing regular file; -1 when the name is not a file or cannot be read.
int64_t FileSizeOf(const QString& name);

// Why `name` cannot be read as a media file although it exists: a pipe or a socket is read once
// (the probe's look would consume what the conversion needs, and one without a writer never
// opens), a device without a format given (`formatGiven`) never ends. "" for anything else,
// a missing name included (opening it reports that).
std::string NotAFileReason(const QString& name, bool formatGiven);

// "hh:mm:ss.mmm" (hours not wrapped) of a time in microseconds; "N/A" for the unset time.
std::string FormatDuration(int64_t microseconds);

// "Video", "Audio", "Data", "Subtitle", "Attachment", or "Unknown".
std::string MediaTypeName(int type);

// The part of `text` before the first `separator` (all of it when absent); with `remove`, that
// part and the separator are cut from `text`.
std::string ExtractNameValue(std::string& text, const std::string& separator, bool remove);

// `text` without leading and trailing blanks, tabs and line ends.
std::string Trimmed(const std::string& text);

// printf into a string, of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The UTF-8 bytes of a text, as the libraries take names and messages.
std::string Utf8(const QString& text);
