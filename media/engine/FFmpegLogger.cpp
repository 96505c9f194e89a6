/*
 * Carries the libraries' av_log output and the engine's own messages to one handler, one line at a
 * time. The library callback drops lines above the library level or from a muted thread, prefixes
 * "[name @ address]", and hands the text to AddLibraryOutput, which keeps each thread's unfinished
 * line under lock_ until a newline completes it. Deliver takes the handler and records lastLog_
 * under the lock, then calls the handler with the lock released, in the main thread or on the
 * logging thread.
 */
#include "media/engine/FFmpegLogger.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include <QString>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/MainThread.h"

namespace {

// vsnprintf into a string as long as the text needs; the C run-time's own formatting when the
// loader has bound it.
std::string FormatV(const char* format, va_list args) {
  // Before the C run-time is bound, the process's own vsnprintf is used.
  const auto format_fn = ff::vsnprintf ? ff::vsnprintf : &::vsnprintf;
  char small[512];
  va_list copy;
  // The first pass uses a copy, because formatting uses up the list and the second pass needs it
  // unread.
  va_copy(copy, args);
  const int length = format_fn(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return {};
  // The length leaves out the terminator: a 600-character text fails 600 < 512, gets a 601-byte
  // buffer, and the resize then drops the terminator's byte.
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  format_fn(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Per thread and counted, so mutes nest and one thread's mute leaves other threads' output alone.
thread_local int libraryLogMutes = 0;

void LibraryLogCallback(void* avcl, int level, const char* format, va_list args) {
  TFFLogger& logger = FFLogger();
  if (level > logger.LibraryLevel() || libraryLogMutes > 0)
    return;
  std::string prefix;
  if (avcl) {
    // The av_log context starts with a pointer to its AVClass, which supplies the component's
    // name.
    const AVClass* avClass = *static_cast<const AVClass* const*>(avcl);
    if (avClass && avClass->item_name) {
      char address[2 * sizeof(void*) + 1];
      // The context's address is padded with zeros to two hex digits per pointer byte, 16 on a
      // 64-bit build.
      std::snprintf(address, sizeof address, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void*)),
                    reinterpret_cast<uintptr_t>(avcl));
      prefix = std::string("[") + avClass->item_name(avcl) + " @ " + address + "]";
    }
  }
  logger.AddLibraryOutput(CurrentThreadID(), level, prefix, FormatV(format, args));
}

}  // namespace

TLibraryLogMute::TLibraryLogMute() {
  ++libraryLogMutes;
}

TLibraryLogMute::~TLibraryLogMute() {
  --libraryLogMutes;
}

TFFLogger& FFLogger() {
  static TFFLogger logger;
  return logger;
}

uint32_t CurrentThreadID() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// Until avutil is bound only the engine level is stored; InstallLibraryCallback later hands it to
// the library.
void TFFLogger::SetLogLevel(TLogLevel level) {
  logLevel_ = level;
  if (ff::av_log_set_level) {
    libLevel_ = LogLevelToLibLevel(level);
    ff::av_log_set_level(libLevel_);
  }
}

void TFFLogger::SetLogLevelByName(const std::string& text) {
  static const struct {
    const char* Name;
    int Level;
  } kNames[] = {{"quiet", -8},   {"panic", 0}, {"fatal", 8},    {"error", 16},
                {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
  const QString name = QString::fromStdString(text).trimmed();
  for (const auto& entry : kNames) {
    if (name.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0) {
      SetLogLevel(LibLevelToLogLevel(entry.Level));
      return;
    }
  }
  bool ok = false;
  // A number such as "40" is taken as a library level; text that is neither a name nor a number
  // raises, quoting the untrimmed text.
  const int level = name.toInt(&ok, 10);
  if (!ok) throw FFmpegException("Invalid loglevel \"" + text + "\"");
  SetLogLevel(LibLevelToLogLevel(level));
}

void TFFLogger::SetOnLog(TLogEvent handler) {
  std::lock_guard guard(lock_);
  onLog_ = std::move(handler);
}

TLogInfo TFFLogger::LastLog() const {
  std::lock_guard guard(lock_);
  return lastLog_;
}

void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& msg) {
  const TLogLevel current = LogLevel();
  // With the current level at quiet even verbose messages are dropped; at any other level verbose
  // messages pass even when they lie above it.
  if (!(level <= current || (level == llVerbose && current != llQuiet))) return;
  Deliver({sender, CurrentThreadID(), level, msg});
}

void TFFLogger::LogFmt(const void* sender, TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string msg = FormatV(format, args);
  va_end(args);
  Log(sender, level, msg);
}

void TFFLogger::InstallLibraryCallback() {
  if (!ff::av_log_set_callback || !ff::av_log_set_level)
    throw FFmpegException("InstallLibraryCallback: avutil is not bound");
  ff::av_log_set_callback(&LibraryLogCallback);
  SetLogLevel(LogLevel());
}

void TFFLogger::AddLibraryOutput(uint32_t threadID, int libLevel, const std::string& prefix,
                                 const std::string& text) {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(lock_);
    // Keyed by thread, so the pieces of lines that threads write at the same time do not mix.
    std::string& pending = pendingLines_[threadID];
    // The prefix only starts a line.
    if (pending.empty()) pending = prefix;
    pending += text;
    size_t start = 0;
    // Pending "[x]a\nb" yields the line "[x]a" and keeps "b" as the next unfinished line.
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(pending.substr(start, end - start));
    pending.erase(0, start);
  }
  const TLogLevel level = LibLevelToLogLevel(libLevel);
  for (const std::string& line : lines) Deliver({this, threadID, level, line});
}

void TFFLogger::Deliver(const TLogInfo& info) {
  TLogEvent handler;
  {
    std::lock_guard guard(lock_);
    // Without a handler nothing is delivered and lastLog_ keeps its previous value.
    if (!onLog_) return;
    lastLog_ = info;
    handler = onLog_;
  }
  // The handler is a copy, so a SetOnLog during the call does not change the handler that runs.
  const auto raise = [&] { handler(info.Sender, info.ThreadID, info.LogLevel, info.LogMsg); };
  if (TriggerEventInMainThread())
    RunInMainThread(raise);
  else
    raise();
}
