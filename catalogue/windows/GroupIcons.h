#pragma once

#include <QPixmap>

// The format picker's pictures, drawn rather than loaded: one 20 x 20 icon per group and the
// two group glyphs (collapsed: a plus box, expanded: a minus box).
namespace GroupIcons {

inline constexpr int IconSize = 20;

QPixmap GroupIcon(int group);
QPixmap GroupGlyph(bool expanded);

}  // namespace GroupIcons
