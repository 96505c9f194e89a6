/*
 * Builds rows for the test file list, measures a picture as the mean of its 24-bit bytes, and
 * loads the libraries once for each suite.
 */
#include "tests/editing/windows/EditingWindowsTestSupport.h"

#include "media/engine/FFmpegLoader.h"
#include "tests/support/TestMedia.h"

TlvFilesRecord& TRecordList::Add(const QString& source) {
  TlvFilesRecord record;
  record.SourceFile = source;
  Records.push_back(record);
  return Records.back();
}

double MeanLevel(const QImage& picture) {
  const QImage bgr = picture.convertToFormat(QImage::Format_BGR888);
  double sum = 0;
  for (int y = 0; y < bgr.height(); ++y) {
    const uint8_t* row = bgr.constScanLine(y);
    // Only width*3 bytes of each row are read, so any padding at the end of a scan line is left
    // out of the sum.
    for (int x = 0; x < bgr.width() * 3; ++x)
      sum += row[x];
  }
  // An empty picture gives a count of 0, and the result is 0 instead of a division by zero.
  const double count = 3.0 * bgr.width() * bgr.height();
  return count > 0 ? sum / count : 0;
}

void EditingWindowTest::SetUpTestSuite() {
  LoadAllLibraries();
  ASSERT_TRUE(FFLoader().LoadLib(libSDL)) << FFLoader().LastErrMsg();
}
