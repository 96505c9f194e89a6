/*
 * Holds a table of seven colour schemes and turns one of them into an application-wide palette and
 * style sheet. Apply starts from the current style's standard palette and overrides the text,
 * highlight, face and stripe roles from the chosen row. It then installs the palette and a small
 * style sheet, and records the index in a file-level variable that Current reads back. Name and
 * StripeColor only read the table, each handling an index outside 0..Count-1 in its own way.
 */
#include "windows/ColorSchemes.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace {

// One table row: Apply puts Window, Accent and Text into the palette and style sheet, and
// StripeColor returns Stripe for the list's alternate rows.
struct TScheme {
  const char* Name;
  QRgb Stripe;  // odd rows of the file list
  QRgb Window;  // window and button faces
  QRgb Accent;  // group frames, highlights, menu bar
  QRgb Text;    // window text
};

// Soft tints around one hue each, so that text stays readable on every face.
constexpr TScheme kSchemes[TColorSchemes::Count] = {
    {"Default", qRgb(226, 230, 246), qRgb(236, 239, 248), qRgb(122, 160, 218), qRgb(0, 0, 0)},
    {"Gray", qRgb(236, 236, 236), qRgb(232, 232, 232), qRgb(140, 140, 140), qRgb(0, 0, 0)},
    {"Orange", qRgb(248, 242, 224), qRgb(250, 238, 218), qRgb(224, 146, 60), qRgb(0, 0, 0)},
    {"Purple", qRgb(246, 230, 241), qRgb(242, 230, 242), qRgb(160, 100, 170), qRgb(0, 0, 0)},
    {"Red", qRgb(247, 225, 225), qRgb(246, 228, 228), qRgb(196, 80, 80), qRgb(0, 0, 0)},
    {"Green", qRgb(226, 247, 225), qRgb(228, 242, 228), qRgb(90, 160, 90), qRgb(0, 0, 0)},
    {"Light blue", qRgb(225, 240, 247), qRgb(226, 240, 248), qRgb(80, 160, 210), qRgb(0, 0, 0)},
};

// Index last passed to Apply, after range correction; it stays 0 until Apply runs.
int current = 0;

bool InRange(int index) {
  return index >= 0 && index < TColorSchemes::Count;
}

// The menu bar takes the window face (%1) and group frames a one-pixel line in the accent (%2),
// both as "#rrggbb" names from QColor::name.
QString StyleSheetOf(const TScheme& scheme) {
  const QString accent = QColor(scheme.Accent).name();
  const QString face = QColor(scheme.Window).name();
  return QStringLiteral(
             "QMenuBar { background: %1; }"
             "QGroupBox { border: 1px solid %2; border-radius: 3px; margin-top: 8px; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }")
      .arg(face, accent);
}

}  // namespace

QString TColorSchemes::Name(int index) {
  return InRange(index) ? QString::fromLatin1(kSchemes[index].Name) : QString();
}

QColor TColorSchemes::StripeColor(int index) {
  // An out-of-range index falls back to row 0 instead of reading past the table, so -1 and 7 both
  // give the Default stripe.
  return QColor(kSchemes[InRange(index) ? index : 0].Stripe);
}

void TColorSchemes::Apply(int index) {
  if (!InRange(index))
    index = 0;
  const TScheme& scheme = kSchemes[index];
  // Roles the scheme doesn't set, such as Base, keep the style's values; without a style an empty
  // QPalette is the base.
  QPalette palette = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
  // The scheme's colours for enabled controls only: a disabled control keeps the face and takes
  // the grey text, in every scheme.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, QColor(scheme.Text));
    palette.setColor(group, QPalette::ButtonText, QColor(scheme.Text));
    palette.setColor(group, QPalette::Highlight, QColor(scheme.Accent));
  }
  // Faces and the stripe are set for the Disabled group too, so a disabled window keeps the
  // scheme's background.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, QColor(scheme.Window));
    palette.setColor(group, QPalette::Button, QColor(scheme.Window));
    palette.setColor(group, QPalette::AlternateBase, QColor(scheme.Stripe));
  }
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(QPalette::Disabled, role, TColorSchemes::GrayText());
  QApplication::setPalette(palette);
  // The style sheet needs a QApplication; under a bare QCoreApplication only the palette is set.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    app->setStyleSheet(StyleSheetOf(scheme));
  // Stored last, so Current reports the scheme actually applied, including the corrected 0 for a
  // bad index.
  current = index;
}

QColor TColorSchemes::GrayText() {
  return QColor(128, 128, 128);
}

int TColorSchemes::Current() {
  return current;
}
