/*
 * Maps file names to the 8-bit names the libraries receive, and gives the libraries plain POSIX
 * file I/O for names that need it. A name gets the prefix when any of its characters falls outside
 * Windows-1252. The open helpers route such names through UnicodeOpen, which opens the descriptor
 * itself and wraps it in an AVIOContext whose callbacks read, write and seek that descriptor.
 * UnicodeIOPtr owns both the context and the descriptor, so the caller keeps it alive for as long
 * as the format context uses it.
 */
#include "media/engine/UnicodeProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include <QFile>

namespace {

// Set by RegisterUnicodeProtocol; being atomic, it can be read from any thread without a lock.
std::atomic<bool> registered{false};

constexpr int kBufferSize = 64 * 1024;

// The characters Windows-1252 holds outside ASCII and Latin-1's upper half (0xA0-0xFF), and the
// five C1 controls it passes through unchanged.
bool InWindows1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  switch (c) {
    case 0x20AC: case 0x201A: case 0x0192: case 0x201E: case 0x2026: case 0x2020: case 0x2021:
    case 0x02C6: case 0x2030: case 0x0160: case 0x2039: case 0x0152: case 0x017D: case 0x2018:
    case 0x2019: case 0x201C: case 0x201D: case 0x2022: case 0x2013: case 0x2014: case 0x02DC:
    case 0x2122: case 0x0161: case 0x203A: case 0x0153: case 0x017E: case 0x0178: case 0x81:
    case 0x8D: case 0x8F: case 0x90: case 0x9D:
      return true;
    default:
      return false;
  }
}

struct TUnicodeFile {
  int Fd = -1;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  const int fd = static_cast<TUnicodeFile*>(opaque)->Fd;
  ssize_t n;
  // A read interrupted by a signal is retried, and a read of 0 bytes is reported as AVERROR_EOF
  // rather than as 0.
  do {
    n = ::read(fd, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int WritePacket(void* opaque, uint8_t* buffer, int size) {
  const int fd = static_cast<TUnicodeFile*>(opaque)->Fd;
  int written = 0;
  // Short writes are continued until the whole buffer is out, so the library sees either the full
  // size or an error.
  while (written < size) {
    const ssize_t n = ::write(fd, buffer + written, static_cast<size_t>(size - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    written += static_cast<int>(n);
  }
  return written;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  const int fd = static_cast<TUnicodeFile*>(opaque)->Fd;
  // AVSEEK_SIZE asks for the file size and does not move the position.
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  // The AVSEEK_FORCE bit is dropped, and any whence other than the three standard ones is
  // rejected.
  whence &= ~AVSEEK_FORCE;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  const off_t position = ::lseek(fd, offset, whence);
  if (position < 0) return AVERROR(errno);
  return position;
}

}  // namespace

bool NeedsUnicode(const QString& name) {
  const int colon = name.indexOf(QLatin1Char(':'));
  // A name whose text before the first colon is a listed protocol, e.g. "http:", passes as it is;
  // the match is case-sensitive, so "HTTP:" goes on to the character check.
  if (colon >= 0) {
    static const QString kProtocols = QStringLiteral(":unicode:stream:gopher:http:pipe:rtp:tcp:udp:");
    if (kProtocols.contains(QLatin1Char(':') + name.left(colon) + QLatin1Char(':'),
                            Qt::CaseSensitive))
      return false;
  }
  // A single character outside the set is enough to need the layer.
  for (const char32_t c : name.toUcs4())
    if (!InWindows1252(c)) return true;
  return false;
}

std::string ToLibFileName(const QString& name) {
  if (NeedsUnicode(name)) return UnicodePrefix + name.toStdString();
  return name.toStdString();
}

QString FromLibFileName(const std::string& text) {
  // sizeof counts the terminating zero, hence the - 1, which strips exactly the prefix.
  if (IsUnicodeLibFileName(text))
    return QString::fromStdString(text.substr(sizeof(UnicodePrefix) - 1));
  return QString::fromStdString(text);
}

bool IsUnicodeLibFileName(const std::string& text) {
  return text.size() >= sizeof(UnicodePrefix) && text.starts_with(UnicodePrefix);
}

void RegisterUnicodeProtocol() {
  // Only checks that the entry points the layer calls are bound, then sets the flag.
  if (!ff::avio_alloc_context || !ff::avio_context_free)
    throw std::logic_error("RegisterUnicodeProtocol: the I/O entry points are not bound");
  registered = true;
}

bool UnicodeProtocolRegistered() { return registered; }

void UnicodeIODeleter::operator()(AVIOContext* io) const {
  auto* file = static_cast<TUnicodeFile*>(io->opaque);
  // A writing context is flushed while the descriptor is still open; then the buffer is freed,
  // then the context, and the file closes last.
  if (io->write_flag) ff::avio_flush(io);
  ff::av_freep(&io->buffer);
  ff::avio_context_free(&io);
  if (file) {
    if (file->Fd >= 0) ::close(file->Fd);
    delete file;
  }
}

int UnicodeOpen(const std::string& libName, int flags, UnicodeIOPtr& io) {
  // Any previous context is released first, so io is null after every failure.
  io.reset();
  if (!IsUnicodeLibFileName(libName)) return AVERROR(EINVAL);
  const QByteArray path = QFile::encodeName(FromLibFileName(libName));
  int openFlags = O_RDONLY;
  // READ_WRITE is tested first because it includes the WRITE bit.
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    openFlags = O_RDWR | O_CREAT | O_TRUNC;
  else if (flags & AVIO_FLAG_WRITE)
    openFlags = O_WRONLY | O_CREAT | O_TRUNC;
  // O_CLOEXEC keeps the descriptor out of child processes, and the umask reduces the 0666 mode.
  const int fd = ::open(path.constData(), openFlags | O_CLOEXEC, 0666);
  if (fd < 0) return AVERROR(errno);

  auto* file = new TUnicodeFile{fd};
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kBufferSize));
  AVIOContext* ctx =
      buffer ? ff::avio_alloc_context(buffer, kBufferSize, (flags & AVIO_FLAG_WRITE) ? 1 : 0, file,
                                      &ReadPacket, &WritePacket, &Seek)
             : nullptr;
  // If either the buffer or the context could not be made, everything made so far is freed and
  // ENOMEM is returned.
  if (!ctx) {
    ff::av_freep(&buffer);
    ::close(fd);
    delete file;
    return AVERROR(ENOMEM);
  }
  io.reset(ctx);
  return 0;
}

int OpenInputWithUnicode(const std::string& libName, const AVInputFormat* format,
                         AVDictionary** options, AVFormatContext** ctx, UnicodeIOPtr& io) {
  *ctx = nullptr;
  if (!IsUnicodeLibFileName(libName))
    return ff::avformat_open_input(ctx, libName.c_str(), format, options);
  const int opened = UnicodeOpen(libName, AVIO_FLAG_READ, io);
  if (opened < 0) return opened;
  *ctx = ff::avformat_alloc_context();
  if (!*ctx) {
    io.reset();
    return AVERROR(ENOMEM);
  }
  // A context given its own I/O keeps it (custom I/O): the library never closes it.
  (*ctx)->pb = io.get();
  const int result = ff::avformat_open_input(ctx, libName.c_str(), format, options);
  if (result < 0) io.reset();  // avformat_open_input has already freed the context
  return result;
}

int OpenOutputWithUnicode(AVFormatContext* ctx, const std::string& libName, UnicodeIOPtr& io) {
  if (!IsUnicodeLibFileName(libName))
    return ff::avio_open2(&ctx->pb, libName.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
  const int opened = UnicodeOpen(libName, AVIO_FLAG_WRITE, io);
  if (opened < 0) return opened;
  ctx->pb = io.get();
  // The flag marks pb as I/O the caller provided.
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}
