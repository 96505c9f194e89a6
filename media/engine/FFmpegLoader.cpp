/*
 * Loads each library of a set with dlopen, binds every entry point in that library's table into
 * its ff:: pointer, then runs the library's after-bind step. Per-library state (an optional file
 * name, the module handle and the bound flag) lives in status_, and both status_ and kLibraries
 * are indexed by TLibraryIndex. Any failure stores its text in lastErrMsg_ and unloads the
 * library, which resets its pointers to null. LoadLibs loads a set in index order and, on failure,
 * unloads only the members it opened itself.
 */
#include "media/engine/FFmpegLoader.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "media/engine/DecimalText.h"
#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/UnicodeProtocol.h"

namespace {

// One named entry point and the setter that writes its looked-up address into the matching ff::
// pointer.
struct TEntryPoint {
  const char* Name;
  void (*Assign)(void* address);  // stores the address (or null) into its ff:: pointer
};

// Each name from a library's entry list becomes a table row: its text for dlsym, and a lambda that
// casts the address to the exact type of ff::name.
#define TAVRIN_ENTRY(name) \
  {#name, [](void* address) { ff::name = reinterpret_cast<decltype(ff::name)>(address); }},

const TEntryPoint kAVCodecEntries[] = {TAVRIN_AVCODEC_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kAVDeviceEntries[] = {TAVRIN_AVDEVICE_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kAVFilterEntries[] = {TAVRIN_AVFILTER_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kAVFormatEntries[] = {TAVRIN_AVFORMAT_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kAVUtilEntries[] = {TAVRIN_AVUTIL_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kSWScaleEntries[] = {TAVRIN_SWSCALE_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kLibCEntries[] = {TAVRIN_LIBC_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kSDLEntries[] = {TAVRIN_SDL_ENTRIES(TAVRIN_ENTRY)};
const TEntryPoint kSWResampleEntries[] = {TAVRIN_SWRESAMPLE_ENTRIES(TAVRIN_ENTRY)};
#undef TAVRIN_ENTRY

struct TLibraryItem {
  TLibraryIndex Index;
  const char* BaseName;
  int Version;
  const TEntryPoint* Entries;
  size_t EntryCount;
  void (*AfterBind)();  // the call the system makes once the library is bound, or null
};

template <size_t N>
constexpr TLibraryItem Item(TLibraryIndex index, const char* baseName, int version,
                            const TEntryPoint (&entries)[N], void (*afterBind)() = nullptr) {
  return {index, baseName, version, entries, N, afterBind};
}

// Rows are read by TLibraryIndex, so they must stay in the enum's order. Base name and version
// form the default file name, e.g. avcodec 59 gives "libavcodec.so.59", and SDL-1.2 with 0 gives
// "libSDL-1.2.so.0".
const TLibraryItem kLibraries[LibraryCount] = {
    Item(libAVCodec, "avcodec", 59, kAVCodecEntries),
    // Devices (the "lavfi" input among them) exist only once registered.
    Item(libAVDevice, "avdevice", 59, kAVDeviceEntries, [] { ff::avdevice_register_all(); }),
    Item(libAVFilter, "avfilter", 8, kAVFilterEntries),
    Item(libAVFormat, "avformat", 59, kAVFormatEntries, [] { RegisterUnicodeProtocol(); }),
    Item(libAVUtil, "avutil", 57, kAVUtilEntries, [] { FFLogger().InstallLibraryCallback(); }),
    Item(libSWScale, "swscale", 6, kSWScaleEntries),
    Item(libC, "c", 6, kLibCEntries),
    Item(libSDL, "SDL-1.2", 0, kSDLEntries),
    Item(libSWResample, "swresample", 4, kSWResampleEntries),
};

// Each of the library's ff:: pointers goes back to null, so code that checks a pointer before
// calling it (as the logger does with av_log_set_level) sees the library as unbound.
void UnbindEntries(const TLibraryItem& item) {
  for (size_t i = 0; i < item.EntryCount; ++i)
    item.Entries[i].Assign(nullptr);
}

// A null address counts as missing; when dlerror has no text for it, the fixed fallback text is
// used.
void* LookUp(void* module, const char* name, std::string& error) {
  dlerror();  // clear any earlier error so the text below belongs to this lookup
  void* address = dlsym(module, name);
  if (!address) {
    const char* text = dlerror();
    error = text ? text : "symbol not found";
  }
  return address;
}

}  // namespace

TFFmpegLoader& FFLoader() {
  static TFFmpegLoader loader;
  return loader;
}

std::mutex& CodecLock() {
  static std::mutex lock;
  return lock;
}

// The folder is used only when the file really exists there; otherwise the bare name goes to
// dlopen and the system search decides.
void* LoadLibraryFrom(const QString& folder, const QString& name, std::string& error) {
  QString path = name;
  if (!folder.isEmpty()) {
    const QString candidate = QDir(folder).filePath(name);
    if (QFileInfo(candidate).isFile())
      path = candidate;
  }
  // The libraries' own dependencies are found through their run path ($ORIGIN) or the system.
  // RTLD_NODELETE: unloading unbinds our pointers, but the code stays mapped, since callbacks
  // handed to the libraries and threads they started may still point into it.
  void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) {
    const char* text = dlerror();
    error = text ? text : "unknown error";
  }
  return module;
}

void* BindFunction(const std::string& libFileName, void* module, const char* name) {
  std::string error;
  void* address = LookUp(module, name, error);
  if (!address)
    throw FFmpegException("Load function " + std::string(name) + "@" + libFileName +
                          " error: " + error);
  return address;
}

void* BindVariable(const std::string& libFileName, void* module, const char* name) {
  std::string error;
  void* address = LookUp(module, name, error);
  if (!address)
    throw FFmpegException("Load variable " + std::string(name) + "@" + libFileName +
                          " error: " + error);
  return address;
}

QString TFFmpegLoader::LibFileName(TLibraryIndex index) const {
  const TLibraryStatus& status = status_[index];
  if (!status.FileName.isEmpty())
    return status.FileName;
  const TLibraryItem& item = kLibraries[index];
  return QStringLiteral("lib%1.so.%2").arg(QLatin1String(item.BaseName)).arg(item.Version);
}

void TFFmpegLoader::SetLibFileName(TLibraryIndex index, const QString& fileName) {
  status_[index].FileName = fileName;
}

bool TFFmpegLoader::LoadLib(TLibraryIndex index) {
  TLibraryStatus& status = status_[index];
  const TLibraryItem& item = kLibraries[index];
  if (!status.Handle) {
    // A file name with its own folder is loaded from there; otherwise from LibPath.
    const QString fileName = LibFileName(index);
    // "/opt/x/libavutil.so.57" splits into folder "/opt/x/" and name "libavutil.so.57"; a name
    // without a slash gives -1 here, so the folder is empty and the name is the whole text.
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    QString folder = fileName.left(slash + 1);
    const QString name = fileName.mid(slash + 1);
    if (folder.isEmpty() && !libPath_.isEmpty()) {
      folder = libPath_;
      if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    }
    std::string error;
    status.Handle = LoadLibraryFrom(folder, name, error);
    if (!status.Handle) {
      lastErrMsg_ = "Load library " + (folder + name).toStdString() + " error: " + error;
      return false;
    }
  }
  // Binding is separate from opening, so a library whose handle is already held but is not yet
  // bound is bound here.
  if (!status.Bound) {
    const std::string libFileName = LibFileName(index).toStdString();
    try {
      // A missing entry throws out of the loop with earlier pointers already assigned; the
      // UnloadLib call below resets all of them.
      for (size_t i = 0; i < item.EntryCount; ++i)
        item.Entries[i].Assign(BindFunction(libFileName, status.Handle, item.Entries[i].Name));
      status.Bound = true;
      // The after-bind step runs inside the try, so its exception (InstallLibraryCallback raises
      // one when avutil is not bound) also counts as a failed load.
      if (item.AfterBind)
        item.AfterBind();
    } catch (const std::exception& e) {
      status.Bound = false;
      lastErrMsg_ = e.what();
    }
  }
  if (!status.Bound) {
    UnloadLib(index);
    return false;
  }
  return true;
}

// This can be called on a library that was never loaded: the pointers are nulled and a null handle
// is skipped.
void TFFmpegLoader::UnloadLib(TLibraryIndex index) {
  TLibraryStatus& status = status_[index];
  UnbindEntries(kLibraries[index]);
  status.Bound = false;
  if (status.Handle) {
    dlclose(status.Handle);
    status.Handle = nullptr;
  }
}

bool TFFmpegLoader::LibLoaded(TLibraryIndex index) const {
  return status_[index].Handle && status_[index].Bound;
}

bool TFFmpegLoader::LoadLibs(TLibrarySet set) {
  KeepCNumericLocale();
  // Libraries another component loaded earlier stay: it may be using them right now.
  std::array<bool, LibraryCount> loadedBefore{};
  for (int i = 0; i < LibraryCount; ++i)
    loadedBefore[i] = LibLoaded(static_cast<TLibraryIndex>(i));
  for (int i = 0; i < LibraryCount; ++i) {
    const auto index = static_cast<TLibraryIndex>(i);
    if (set.Contains(index) && !LoadLib(index)) {
      for (int j = 0; j < LibraryCount; ++j)
        if (set.Contains(static_cast<TLibraryIndex>(j)) && !loadedBefore[j])
          UnloadLib(static_cast<TLibraryIndex>(j));
      return false;
    }
  }
  return true;
}

void TFFmpegLoader::UnloadLibs(TLibrarySet set) {
  for (int i = 0; i < LibraryCount; ++i)
    if (set.Contains(static_cast<TLibraryIndex>(i)))
      UnloadLib(static_cast<TLibraryIndex>(i));
}

bool TFFmpegLoader::LibsLoaded(TLibrarySet set) const {
  // An empty set reports false rather than counting as loaded.
  if (set.Empty())
    return false;
  for (int i = 0; i < LibraryCount; ++i)
    if (set.Contains(static_cast<TLibraryIndex>(i)) && !LibLoaded(static_cast<TLibraryIndex>(i)))
      return false;
  return true;
}
