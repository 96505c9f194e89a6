/*
 * Exercises the process-wide loader returned by FFLoader. It checks the default file name of each
 * library index and how an override is set and cleared. It loads and unloads the encoder set from
 * the system and checks that the ff:: entry points are bound or reset to null. It also checks that
 * a folder set with SetLibPath is preferred, and the error texts for a missing file or symbol. All
 * tests share the one loader, so the fixture's TearDown unloads every index and resets names and
 * path before the next test starts.
 */
#include "media/engine/FFmpegLoader.h"

#include <dlfcn.h>

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegException.h"

namespace {

// Puts the process-wide loader back to nothing loaded and the default names.
class LoaderTest : public ::testing::Test {
 protected:
  // Runs after every test, including failed ones, so a library left loaded or a name or path left
  // set cannot carry into the next test.
  void TearDown() override {
    TFFmpegLoader& loader = FFLoader();
    for (int i = 0; i < LibraryCount; ++i) {
      loader.UnloadLib(static_cast<TLibraryIndex>(i));
      loader.SetLibFileName(static_cast<TLibraryIndex>(i), QString());
    }
    loader.SetLibPath(QString());
  }
};

TEST_F(LoaderTest, FileNamesFollowTheTable) {
  const struct {
    TLibraryIndex Index;
    const char* Name;
  } cases[] = {{libAVCodec, "libavcodec.so.59"}, {libAVDevice, "libavdevice.so.59"},
               {libAVFilter, "libavfilter.so.8"}, {libAVFormat, "libavformat.so.59"},
               {libAVUtil, "libavutil.so.57"},   {libSWScale, "libswscale.so.6"},
               {libC, "libc.so.6"},              {libSDL, "libSDL-1.2.so.0"},
               {libSWResample, "libswresample.so.4"}};
  // Each index maps to a soname with a fixed major number, which the load tests need the system to
  // provide.
  for (const auto& c : cases) EXPECT_EQ(FFLoader().LibFileName(c.Index).toStdString(), c.Name);
  FFLoader().SetLibFileName(libSDL, QStringLiteral("/opt/x/libSDL.so"));
  EXPECT_EQ(FFLoader().LibFileName(libSDL).toStdString(), "/opt/x/libSDL.so");
  // An empty name restores the table's default instead of storing an empty file name.
  FFLoader().SetLibFileName(libSDL, QString());
  EXPECT_EQ(FFLoader().LibFileName(libSDL).toStdString(), "libSDL-1.2.so.0");
}

TEST_F(LoaderTest, LoadsTheEncoderSetFromTheSystemAndBindsEveryEntry) {
  TFFmpegLoader& loader = FFLoader();
  // Nothing is loaded yet, which depends on the TearDown of any earlier test.
  EXPECT_FALSE(loader.LibsLoaded(EncoderLibraries));
  ASSERT_TRUE(loader.LoadLibs(EncoderLibraries)) << loader.LastErrMsg();
  EXPECT_TRUE(loader.LibsLoaded(EncoderLibraries));
  // libSDL is not part of EncoderLibraries, so its entries such as SDL_Init stay null.
  EXPECT_FALSE(loader.LibLoaded(libSDL));
  EXPECT_NE(ff::avcodec_open2, nullptr);
  EXPECT_NE(ff::avfilter_graph_alloc, nullptr);
  EXPECT_NE(ff::swr_convert, nullptr);
  EXPECT_EQ(ff::SDL_Init, nullptr);
  // The logger's callback is installed with avutil and the unicode layer with avformat.
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_INFO);

  // Unloading closes the libraries and also resets their bound entry points to null.
  loader.UnloadLibs(EncoderLibraries);
  EXPECT_FALSE(loader.LibLoaded(libAVCodec));
  EXPECT_EQ(ff::avcodec_open2, nullptr);
}

TEST_F(LoaderTest, ALibraryInLibPathIsPreferredAndAMissingEntryUnloadsTheSet) {
  TFFmpegLoader& loader = FFLoader();
  // The fake folder's libavfilter.so.8 exports only the marker function, none of the entries the
  // loader binds.
  loader.SetLibPath(QStringLiteral(TAVRIN_FAKE_LIB_DIR));
  EXPECT_FALSE(loader.LoadLibs(EncoderLibraries));

  // avcodec (not in the folder) came from the system and was unloaded again with the set.
  const std::string fake = std::string(TAVRIN_FAKE_LIB_DIR) + "/libavfilter.so.8";
  // The message names the entry, the library's file name and the dlerror text for the path inside
  // LibPath, which shows the folder's copy was opened instead of the system one.
  EXPECT_EQ(loader.LastErrMsg(), "Load function avfilter_get_by_name@libavfilter.so.8 error: " +
                                     fake + ": undefined symbol: avfilter_get_by_name");
  // The failure rolls back every library this call loaded, not only the one that failed.
  for (int i = 0; i < LibraryCount; ++i)
    EXPECT_FALSE(loader.LibLoaded(static_cast<TLibraryIndex>(i))) << i;
  EXPECT_EQ(ff::avcodec_open2, nullptr);
  EXPECT_EQ(ff::avfilter_get_by_name, nullptr);
}

TEST_F(LoaderTest, AFailedSetKeepsLibrariesLoadedBeforeIt) {
  TFFmpegLoader& loader = FFLoader();
  // avutil is loaded before the set, so the failed LoadLibs below must leave it bound.
  ASSERT_TRUE(loader.LoadLib(libAVUtil)) << loader.LastErrMsg();
  loader.SetLibPath(QStringLiteral(TAVRIN_FAKE_LIB_DIR));
  EXPECT_FALSE(loader.LoadLibs(EncoderLibraries));
  // Another component may be using avutil: it stays bound.
  EXPECT_TRUE(loader.LibLoaded(libAVUtil));
  EXPECT_NE(ff::av_malloc, nullptr);
  EXPECT_FALSE(loader.LibLoaded(libAVCodec));
}

TEST_F(LoaderTest, AMissingLibraryNamesItsPath) {
  TFFmpegLoader& loader = FFLoader();
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  loader.SetLibPath(empty.path());
  // The bare file name is joined to LibPath, and the error names that joined path followed by the
  // dlerror text.
  loader.SetLibFileName(libSWScale, QStringLiteral("libnot-a-library.so.1"));
  EXPECT_FALSE(loader.LoadLib(libSWScale));
  const std::string expected =
      "Load library " + empty.path().toStdString() + "/libnot-a-library.so.1 error: ";
  EXPECT_EQ(loader.LastErrMsg().substr(0, expected.size()), expected);
  EXPECT_NE(loader.LastErrMsg().find("cannot open shared object file"), std::string::npos);
}

TEST_F(LoaderTest, BindingRoutinesNameTheMissingEntry) {
  // RTLD_LOCAL keeps the fake's symbols from resolving symbols of libraries loaded later.
  void* module = dlopen(TAVRIN_FAKE_LIB_DIR "/libavfilter.so.8", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(BindFunction("libfake.so", module, "tavrin_fake_library_marker"), nullptr);
  // A missing variable is reported by throwing FFmpegException, and rfind at position 0 checks
  // only the message's prefix.
  try {
    BindVariable("libfake.so", module, "no_such_variable");
    FAIL() << "BindVariable accepted a missing name";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Load variable no_such_variable@libfake.so error: ", 0),
              0u)
        << e.what();
  }
  dlclose(module);
}

}  // namespace
