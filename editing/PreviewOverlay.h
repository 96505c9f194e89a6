#pragma once

#include <QImage>

#include "editing/LvFilesRecord.h"

// What the trim and crop previews draw on every picture: the row's watermarks and effects as a
// conversion draws them, then the saved crop as a 2-pixel RGB (0, 128, 0) outline around the
// part that is kept (only when a margin is set). Any thread; throws as TFrameRenderer does.
void DrawRecordOverlay(QImage& frame, const TlvFilesRecord& record);
