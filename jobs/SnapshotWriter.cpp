/*
 * Writes snapshot pictures as BMP or JPEG into the snapshot folder, which it resolves through the
 * shared output-folder logic under its own settings key. Write prepares the folder and then calls
 * WriteInto, which reads the switches and the quality from the settings file on each call and
 * saves each wanted picture whole through QSaveFile. JPEG goes through libjpeg into a memory
 * buffer, and the library's fatal errors are turned by longjmp into a failure return. BMP goes
 * through Qt's image writer.
 */
#include "jobs/SnapshotWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <QBuffer>
#include <QDir>
#include <QSaveFile>

#include <jpeglib.h>

#include "catalogue/UserQuestions.h"
#include "jobs/OutputNaming.h"
#include "settings/IniFile.h"

namespace {

const QString SettingsSection = QStringLiteral("settings");

// libjpeg reports errors through error_exit, which must not return; we jump back to the encoding
// function instead of letting the library end the process.
struct TJpegError {
  // Manager must stay the first member: libjpeg hands back a pointer to it, and JpegErrorExit
  // casts that pointer to the whole struct.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

// Discards libjpeg's messages so nothing is printed.
void JpegSilence(j_common_ptr, int) {}

struct TJpegCompress {
  jpeg_compress_struct Info{};
  TJpegError Error{};
  // Allocated and grown by jpeg_mem_dest with malloc, so it is released with free in the
  // destructor.
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  // Runs whether Compress succeeded or returned false.
  ~TJpegCompress() {
    jpeg_destroy_compress(&Info);
    std::free(Buffer);
  }
};

// Kept free of objects with destructors: a longjmp out of libjpeg lands here.
bool Compress(TJpegCompress& c, const QImage& rgb, int quality) {
  c.Info.err = jpeg_std_error(&c.Error.Manager);
  c.Error.Manager.error_exit = JpegErrorExit;
  c.Error.Manager.emit_message = JpegSilence;
  // setjmp returns nonzero when JpegErrorExit jumps back after a libjpeg error, and the owner's
  // destructor then releases the partial state.
  if (setjmp(c.Error.Jump) != 0)
    return false;
  jpeg_create_compress(&c.Info);
  jpeg_mem_dest(&c.Info, &c.Buffer, &c.Size);
  c.Info.image_width = static_cast<JDIMENSION>(rgb.width());
  c.Info.image_height = static_cast<JDIMENSION>(rgb.height());
  // Matches Format_RGB888, which has three bytes per pixel, so each scan line is passed as it is.
  c.Info.input_components = 3;
  c.Info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c.Info);
  jpeg_set_quality(&c.Info, quality, TRUE);
  jpeg_start_compress(&c.Info, TRUE);
  // Each pass hands libjpeg one row, and next_scanline advances by the rows it accepted.
  while (c.Info.next_scanline < c.Info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(c.Info.next_scanline)));
    jpeg_write_scanlines(&c.Info, &row, 1);
  }
  jpeg_finish_compress(&c.Info);
  return true;
}

void SaveWhole(const QString& path, const QByteArray& data) {
  QSaveFile file(path);
  // An empty buffer means encoding failed and is treated like a write error. commit replaces the
  // target only when everything was written, so an older file of that name stays otherwise.
  if (data.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
      !file.commit())
    throw std::runtime_error("Cannot write the snapshot picture " + path.toStdString());
}

QByteArray EncodeBmp(const QImage& picture) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // An empty result means failure, which SaveWhole turns into an exception.
  if (!picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP"))
    return {};
  return data;
}

}  // namespace

TSnapshotWriter::TSnapshotWriter(const QString& settingsFile, TUserQuestions& questions)
    : settingsFile_(settingsFile), questions_(questions) {}

QString TSnapshotWriter::DefaultFolder() {
  // The same folder as the conversions' default.
  return TOutputNaming::DefaultOutputFolder();
}

QString TSnapshotWriter::PrepareFolder() {
  bool created = false;
  const QString folder = TOutputNaming::PrepareFolder(
      settingsFile_, QStringLiteral("SnapOutPutDir"), questions_, &created);
  // created is false only when even the default folder could not be made, and by then the warning
  // has already been shown.
  if (!created)
    throw std::runtime_error("Cannot create output directory: " + DefaultFolder().toStdString());
  return folder;
}

QStringList TSnapshotWriter::Write(const QImage& full, const QImage& small) {
  return WriteInto(PrepareFolder(), full, small);
}

QStringList TSnapshotWriter::WriteInto(const QString& folder, const QImage& full,
                                       const QImage& small) {
  const TIniFile settings(settingsFile_);
  // A missing key counts as on, and any value other than 1 counts as off.
  const auto on = [&settings](const char* key) {
    return settings.ReadInteger(SettingsSection, QString::fromLatin1(key), 1) == 1;
  };
  const bool wantFull = on("snapFullSize");
  const bool wantSmall = on("snapSmallSize");
  const bool bmp = on("snapBmp");
  const bool jpg = on("snapJpg");
  // Defaults to 30 when missing; EncodeJpeg clamps it to 1..100.
  const int quality = settings.ReadInteger(SettingsSection, QStringLiteral("jpgCmp"), 30);

  QStringList written;
  const auto save = [&](bool wanted, const QImage& picture, const char* name) {
    if (!wanted || picture.isNull())
      return;
    const QString path = folder + QString::fromLatin1(name);
    // The encoding is chosen from the name's extension, so each call below fixes both the file and
    // its format.
    SaveWhole(path, QString::fromLatin1(name).endsWith(QLatin1String(".bmp"))
                        ? EncodeBmp(picture)
                        : EncodeJpeg(picture, quality));
    written << path;
  };
  // BMPs are written before JPEGs; when one fails, the files already written stay on disk and the
  // exception replaces the returned list.
  save(wantFull && bmp, full, "Snapshot_full.bmp");
  save(wantSmall && bmp, small, "Snapshot_small.bmp");
  save(wantFull && jpg, full, "Snapshot_full.jpg");
  save(wantSmall && jpg, small, "Snapshot_small.jpg");
  return written;
}

QByteArray TSnapshotWriter::EncodeJpeg(const QImage& picture, int quality) {
  if (picture.isNull())
    return {};
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  // Owned here so the destructor frees libjpeg's state and buffer on both returns.
  auto compress = std::make_unique<TJpegCompress>();
  if (!Compress(*compress, rgb, std::clamp(quality, 1, 100)))
    return {};
  // The bytes are copied into the QByteArray before compress frees the buffer.
  return QByteArray(reinterpret_cast<const char*>(compress->Buffer),
                    static_cast<qsizetype>(compress->Size));
}
