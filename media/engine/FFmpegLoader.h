#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include <QString>

// Index of a library in the loader's table. The order is the load order of a set.
enum TLibraryIndex : int {
  libAVCodec = 0,
  libAVDevice = 1,
  libAVFilter = 2,
  libAVFormat = 3,
  libAVUtil = 4,
  libSWScale = 5,
  libC = 6,
  libSDL = 7,
  libSWResample = 8,
  LibraryCount = 9,
};

class TLibrarySet {
 public:
  constexpr TLibrarySet() = default;
  constexpr TLibrarySet(std::initializer_list<TLibraryIndex> members) {
    for (TLibraryIndex index : members) bits_ |= static_cast<uint16_t>(1u << index);
  }
  constexpr bool Contains(TLibraryIndex index) const { return (bits_ >> index) & 1u; }
  constexpr bool Empty() const { return bits_ == 0; }

 private:
  uint16_t bits_ = 0;
};

// What the encoder needs: every library but avdevice and SDL.
inline constexpr TLibrarySet EncoderLibraries{libAVCodec, libAVFilter, libAVFormat, libAVUtil,
                                              libSWScale, libC,        libSWResample};

// Loads the codec libraries, the C run-time and SDL at run time and binds their entry points into
// the ff:: pointers. One instance for the process (FFLoader()); used from the main thread.
// Failures are reported by result, with the text in LastErrMsg().
class TFFmpegLoader {
 public:
  // The folder to load from; '' means the system's normal library search. A library present in
  // this folder is loaded from there, any other by its file name.
  const QString& LibPath() const { return libPath_; }
  void SetLibPath(const QString& path) { libPath_ = path; }

  const std::string& LastErrMsg() const { return lastErrMsg_; }

  // "lib" + base name + ".so." + version, or the file name set for that library.
  QString LibFileName(TLibraryIndex index) const;
  // Replaces the computed file name of a library (it may carry its own folder); '' restores it.
  void SetLibFileName(TLibraryIndex index, const QString& fileName);

  bool LoadLib(TLibraryIndex index);
  void UnloadLib(TLibraryIndex index);
  bool LibLoaded(TLibraryIndex index) const;

  // Loads the members in index order; on the first failure every member is unloaded again.
  bool LoadLibs(TLibrarySet set);
  void UnloadLibs(TLibrarySet set);
  bool LibsLoaded(TLibrarySet set) const;

 private:
  struct TLibraryStatus {
    QString FileName;
    void* Handle = nullptr;
    bool Bound = false;
  };

  friend TFFmpegLoader& FFLoader();
  TFFmpegLoader() = default;

  QString libPath_;
  std::string lastErrMsg_;
  std::array<TLibraryStatus, LibraryCount> status_{};
};

// The process-wide loader.
TFFmpegLoader& FFLoader();

// Loads Folder + Name when that file exists, otherwise Name through the normal search. Returns
// the module handle, or null with the system's text in `error`.
void* LoadLibraryFrom(const QString& folder, const QString& name, std::string& error);

// Looks an entry point up in a loaded module; a missing one raises FFmpegException with
// "Load function %s@%s error: %s" (or "Load variable ..."), naming the library file.
void* BindFunction(const std::string& libFileName, void* module, const char* name);
void* BindVariable(const std::string& libFileName, void* module, const char* name);

// Held around opening and closing codecs and around an input's stream analysis, which opens
// decoders itself: those library calls must not run concurrently.
std::mutex& CodecLock();
