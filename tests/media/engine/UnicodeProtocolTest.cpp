/*
 * Checks the layer that lets FFmpeg open files whose names need more than the local code page.
 * Such names get a unicode:utf8: prefix and can be turned back into the original name. The fixture
 * tests then open prefixed names in two ways: through UnicodeOpen for raw byte I/O, and through
 * OpenInputWithUnicode for demuxing. Each opened context comes with a UnicodeIOPtr that owns the
 * file, which must outlive the demuxer reading from it.
 */
#include "media/engine/UnicodeProtocol.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegPtr.h"
#include "tests/support/TestMedia.h"

namespace {

// Latin-1 letters and the euro sign stay direct, while Cyrillic, Greek and CJK names need the
// layer. URLs with a protocol and names already prefixed do not, and a drive letter such as c: is
// not taken for a protocol.
TEST(UnicodeNames, OnlyNamesOutsideTheCodePageGoThroughTheLayer) {
  const struct {
    const char16_t* Name;
    bool Needs;
  } cases[] = {
      {u"/home/u/film.mp4", false},
      {u"/home/u/café – déjà vu €.mp4", false},
      {u"/home/u/видео.mp4", true},
      {u"/home/u/Ωmega.avi", true},
      {u"/home/u/映画.mkv", true},
      {u"http://host/видео.mp4", false},
      {u"udp://239.0.0.1:1234", false},
      {u"unicode:utf8:/x/видео.mp4", false},
      {u"c:/видео.mp4", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NeedsUnicode(QString::fromUtf16(c.Name)), c.Needs)
        << QString::fromUtf16(c.Name).toStdString();
}

TEST(UnicodeNames, ConvertBothWays) {
  const QString cyrillic = QStringLiteral("/tmp/видео.mp4");
  // Only the prefix is added; the rest of the name stays as UTF-8 text.
  EXPECT_EQ(ToLibFileName(cyrillic), "unicode:utf8:/tmp/видео.mp4");
  EXPECT_EQ(FromLibFileName(ToLibFileName(cyrillic)), cyrillic);
  const QString plain = QStringLiteral("/tmp/café.mp4");
  EXPECT_EQ(ToLibFileName(plain), "/tmp/café.mp4");
  EXPECT_EQ(FromLibFileName("/tmp/café.mp4"), plain);
  // Too short to carry a name after the prefix: taken as it is.
  EXPECT_EQ(FromLibFileName("unicode:utf8:"), QStringLiteral("unicode:utf8:"));
  // No fixed-size buffer: a very long name survives the round trip.
  const QString longName = QStringLiteral("/tmp/") + QString(5000, QChar(0x0436));
  EXPECT_EQ(FromLibFileName(ToLibFileName(longName)), longName);
}

class UnicodeLayerTest : public ::testing::Test {
 protected:
  // The libraries are loaded before each test, since the ff:: calls below need them.
  void SetUp() override {
    LoadAllLibraries();
    ASSERT_TRUE(dir_.isValid());
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

TEST_F(UnicodeLayerTest, OpensACyrillicClipForDemuxing) {
  const std::string libName = ToLibFileName(TestMediaPath(QStringLiteral("видео.mp4")));
  ASSERT_TRUE(IsUnicodeLibFileName(libName));
  UnicodeIOPtr io;
  AVFormatContext* raw = nullptr;
  // On success raw gets the demuxer and io the file it reads, and the two are released in reverse
  // order.
  ASSERT_EQ(OpenInputWithUnicode(libName, nullptr, nullptr, &raw, io), 0);
  AVInputContextPtr ctx(raw);
  ASSERT_GE(ff::avformat_find_stream_info(ctx.get(), nullptr), 0);
  EXPECT_STREQ(ctx->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(ctx->nb_streams, 2u);
  EXPECT_GT(ctx->duration, 1500000);
  ctx.reset();  // the demuxer goes before its file
}

TEST_F(UnicodeLayerTest, WritesReadsAndSeeks) {
  const std::string libName = ToLibFileName(Path(QStringLiteral("файл.bin")));
  UnicodeIOPtr out;
  ASSERT_EQ(UnicodeOpen(libName, AVIO_FLAG_WRITE, out), 0);
  const char payload[] = "0123456789";
  ff::avio_write(out.get(), reinterpret_cast<const unsigned char*>(payload), 10);
  // Writing "ab" at offset 2 over ten digits gives 01ab456789. The reset closes the file so QFile
  // sees the written bytes.
  ff::avio_seek(out.get(), 2, SEEK_SET);
  ff::avio_write(out.get(), reinterpret_cast<const unsigned char*>("ab"), 2);
  out.reset();
  QFile file(Path(QStringLiteral("файл.bin")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("01ab456789"));

  UnicodeIOPtr in;
  ASSERT_EQ(UnicodeOpen(libName, AVIO_FLAG_READ, in), 0);
  EXPECT_EQ(ff::avio_size(in.get()), 10);
  ff::avio_seek(in.get(), 4, SEEK_SET);
  unsigned char buffer[16] = {};
  // After seeking to 4 in a 10-byte file only 6 bytes remain, so the read returns 6 though the
  // buffer holds 16.
  EXPECT_EQ(ff::avio_read(in.get(), buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "456789");
}

TEST_F(UnicodeLayerTest, FailuresAreErrorCodesNotCrashes) {
  UnicodeIOPtr io;
  // A missing file maps to AVERROR(ENOENT) and leaves io empty.
  EXPECT_EQ(UnicodeOpen(ToLibFileName(Path(QStringLiteral("нет.mp4"))), AVIO_FLAG_READ, io),
            AVERROR(ENOENT));
  EXPECT_FALSE(io);
  const QString tooLong = Path(QString(5000, QChar(0x0436)) + QStringLiteral(".mp4"));
  EXPECT_LT(UnicodeOpen(ToLibFileName(tooLong), AVIO_FLAG_WRITE, io), 0);
  AVFormatContext* ctx = nullptr;
  EXPECT_LT(OpenInputWithUnicode(ToLibFileName(TestMediaPath(QStringLiteral("empty.avi"))) ,
                                 nullptr, nullptr, &ctx, io),
            0);
  EXPECT_EQ(ctx, nullptr);
  // An ASCII path would come back from ToLibFileName without the prefix, so the prefix is added by
  // hand to send this file through the layer.
  const std::string notMedia = "unicode:utf8:" + TestMediaPath(QStringLiteral("not_media.mp4")).toStdString();
  EXPECT_LT(OpenInputWithUnicode(notMedia, nullptr, nullptr, &ctx, io), 0);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_FALSE(io);
}

}  // namespace
