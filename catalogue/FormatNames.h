#pragma once

#include <QString>
#include <QStringList>

// The product's format catalogue as the user sees it: 29 groups of named output formats. A
// format's code is its group number x 100 + its position in the group (both from 0); the code
// names the format's section in the catalogue file and its profile in the settings file.
namespace FormatNames {

// The names table holds at most this many groups of at most this many formats.
inline constexpr int MaxGroups = 51;
inline constexpr int MaxFormatsPerGroup = 31;

int GroupCount();
// '' for a group number out of range.
QString GroupName(int group);
// The format names of a group in position order (empty out of range).
QStringList FormatsOfGroup(int group);
// '' when the code names no format.
QString FormatName(int code);
inline int FormatCode(int group, int position) {
  return group * 100 + position;
}
// Every format code of the catalogue, in order.
QList<int> AllFormatCodes();

// "formatInfo" + code in decimal: the section of a format in both INI files.
QString SectionName(int code);

// The name shown before any format was picked (it matches no row on purpose: it is the name of
// an older edition of the first format).
inline constexpr const char* DefaultFormatName = "Apple iPod Video MPEG-4 Movie (*.mp4)";
inline constexpr int DefaultFormatCode = 1;

}  // namespace FormatNames
