#pragma once

#include <memory>
#include <string>

#include <QString>

#include "media/engine/FFmpegApi.h"

// File names reach the libraries as 8-bit text. A name the Windows-1252 code page cannot hold
// (Cyrillic, Greek, CJK, ...) is handed over as "unicode:utf8:" + its UTF-8 bytes and opened
// through the engine's own I/O layer below; any other name is handed over as its UTF-8 bytes.

inline constexpr char UnicodePrefix[] = "unicode:utf8:";

// Whether `name` needs the unicode layer. Addresses of the protocols unicode, stream, gopher,
// http, pipe, rtp, tcp and udp pass unchanged.
bool NeedsUnicode(const QString& name);
// The 8-bit text the libraries receive for a file name.
std::string ToLibFileName(const QString& name);
// The reverse: the file name behind a library name (for messages and deleting files).
QString FromLibFileName(const std::string& text);
// Whether a library name goes through the unicode layer.
bool IsUnicodeLibFileName(const std::string& text);

// Makes the layer available; called once avformat is bound.
void RegisterUnicodeProtocol();
bool UnicodeProtocolRegistered();

struct UnicodeIODeleter {
  void operator()(AVIOContext* io) const;
};
// An I/O context over one file of the unicode layer; freeing it flushes and closes the file.
using UnicodeIOPtr = std::unique_ptr<AVIOContext, UnicodeIODeleter>;

// Opens a "unicode:utf8:" name. AVIO_FLAG_READ_WRITE opens for reading and writing and
// AVIO_FLAG_WRITE for writing (both create or truncate the file); otherwise an existing file is
// opened for reading. Returns 0, or a library error code (AVERROR(errno)).
int UnicodeOpen(const std::string& libName, int flags, UnicodeIOPtr& io);

// Opens an input for demuxing by its library name: unicode names through the layer (`io` then
// owns the file and must outlive `ctx`), others by the library. Returns 0 or an error code; on
// failure `ctx` is null.
int OpenInputWithUnicode(const std::string& libName, const AVInputFormat* format,
                         AVDictionary** options, AVFormatContext** ctx, UnicodeIOPtr& io);

// Opens the output file of a muxing context: unicode names through the layer (`io` owns the file
// and must outlive `ctx`), others with avio_open2. Returns 0 or an error code.
int OpenOutputWithUnicode(AVFormatContext* ctx, const std::string& libName, UnicodeIOPtr& io);
