/*
 * Small shared helpers: error texts for library codes, checks on a file before it is opened, time
 * and media-type names, and std::string handling. ErrorText tries three sources in turn: the fixed
 * table, then av_strerror through its loaded pointer, then the bare number. Names reach the
 * libraries as UTF-8 through Utf8.
 */
#include "media/engine/FFUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFmpegApi.h"

std::string ErrorText(const std::string& prefix, int code) {
  const char* text = nullptr;
  // Several codes share one text; each case label must be a distinct constant or the switch does
  // not compile.
  switch (code) {
    case AVERROR_PATCHWELCOME:
      text = "Not yet implemented in FFmpeg";
      break;
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR(ENOPROTOOPT):
      text = "Unsupported network protocol";
      break;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND:
    case AVERROR(EILSEQ):
      text = "Unknown format";
      break;
    case AVERROR(EDOM):
      text = "Number syntax expected in filename";
      break;
    case AVERROR_EOF:
    case AVERROR(EPIPE):
      text = "End of file";
      break;
    case AVERROR(EINVAL):
    case AVERROR_INVALIDDATA:
      text = "Invalid data found when processing input";
      break;
    case AVERROR(ENOMEM):
      text = "Not enough memory";
      break;
    case AVERROR(EIO):
      text = "I/O error";
      break;
    case AVERROR(ENOENT):
      text = "No such file or directory";
      break;
  }
  if (text)
    return prefix + ": " + text;
  // Codes the table does not know (too many open files, a full disk, ...) keep the libraries'
  // own description, which names the cause; a code they do not know either gets the number.
  char described[AV_ERROR_MAX_STRING_SIZE] = {};
  // The pointer is null until avutil is loaded, so it is tested before the call. A nonzero return
  // means the library does not know the code, and an empty text is treated the same way.
  if (ff::av_strerror && ff::av_strerror(code, described, sizeof described) == 0 && described[0])
    return prefix + ": " + described;
  return prefix + ": Error number " + std::to_string(code) + " occurred";
}

std::string NotAFileReason(const QString& name, bool formatGiven) {
  struct stat info {};
  // stat follows symbolic links, so a link to a pipe is reported as a pipe. A name that stat
  // cannot reach yields "".
  if (::stat(QFile::encodeName(name).constData(), &info) != 0)
    return {};
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return Utf8(name) +
           ": is a pipe, not a file: it can be read only once, so it cannot be converted";
  // A character device with an explicit format passes, since the caller then means to read it as a
  // device.
  if (S_ISCHR(info.st_mode) && !formatGiven)
    return Utf8(name) + ": is a device, not a file (give its format to read it as a device)";
  return {};
}

int64_t FileSizeOf(const QString& name) {
  const QFileInfo info(name);
  // A directory, or a file without read permission, gives -1 rather than a size.
  if (!info.isFile() || !info.isReadable())
    return -1;
  return info.size();
}

std::string FormatDuration(int64_t microseconds) {
  if (microseconds == UnsetTime)
    return "N/A";
  // A negative time (a start before zero) keeps its sign in front rather than in every field.
  const char* sign = microseconds < 0 ? "-" : "";
  // The magnitude is taken in unsigned arithmetic, so negating any negative value cannot overflow.
  // For example, -1500000 gives "-00:00:01.500", and 3723456000 gives "01:02:03.456".
  const uint64_t us = microseconds < 0 ? 0 - static_cast<uint64_t>(microseconds)
                                       : static_cast<uint64_t>(microseconds);
  const uint64_t totalSeconds = us / 1000000;
  char text[64];
  std::snprintf(text, sizeof text, "%s%.2" PRIu64 ":%.2d:%.2d.%.3d", sign, totalSeconds / 3600,
                static_cast<int>(totalSeconds / 60 % 60), static_cast<int>(totalSeconds % 60),
                static_cast<int>(us / 1000 % 1000));
  return text;
}

// The numbers follow the libraries' AVMediaType order, 0 to 4; their unknown value of -1, and any
// other number, give "Unknown".
std::string MediaTypeName(int type) {
  switch (type) {
    case 0:
      return "Video";
    case 1:
      return "Audio";
    case 2:
      return "Data";
    case 3:
      return "Subtitle";
    case 4:
      return "Attachment";
    default:
      return "Unknown";
  }
}

std::string ExtractNameValue(std::string& text, const std::string& separator, bool remove) {
  // An empty separator counts as absent; otherwise find("") would match at 0 and return an empty
  // part. Example: "a=b=c" with "=" and remove gives "a" and leaves "b=c".
  const size_t at = separator.empty() ? std::string::npos : text.find(separator);
  if (at == std::string::npos) {
    std::string part = text;
    if (remove)
      text.clear();
    return part;
  }
  std::string part = text.substr(0, at);
  if (remove)
    text.erase(0, at + separator.size());
  return part;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Text made only of blanks becomes empty.
  if (first == std::string::npos)
    return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It uses a copy because a va_list can be walked once, and the
  // real pass still needs args.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length (an encoding error) yields an empty string.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0)
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::string Utf8(const QString& text) {
  return text.toUtf8().toStdString();
}
