/*
 * Finds the generated clips for tests, in TAVRIN_TEST_MEDIA_DIR or else the built-in default
 * folder, and loads the codec libraries, failing the running test when either is missing.
 */
#include "tests/support/TestMedia.h"

#include <cstdlib>

#include <QFileInfo>
#include <gtest/gtest.h>

#include "media/engine/FFmpegLoader.h"

QString TestMediaDir() {
  const char* dir = std::getenv("TAVRIN_TEST_MEDIA_DIR");
  QString path = dir ? QString::fromLocal8Bit(dir) : QStringLiteral(TAVRIN_DEFAULT_TEST_MEDIA_DIR);
  if (!path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  return path;
}

QString TestMediaPath(const QString& name) {
  const QString path = TestMediaDir() + name;
  // EXPECT rather than ASSERT: the path is still returned and the test goes on.
  EXPECT_TRUE(QFileInfo(path).isFile()) << "missing test clip " << path.toStdString();
  return path;
}

void LoadAllLibraries() {
  const TLibrarySet all{libAVCodec, libAVDevice, libAVFilter, libAVFormat,
                        libAVUtil,  libSWScale,  libC,        libSWResample};
  ASSERT_TRUE(FFLoader().LoadLibs(all)) << FFLoader().LastErrMsg();
}
