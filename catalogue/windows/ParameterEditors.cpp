/*
 * Builds the video and audio combo boxes of an encoding profile and moves their values between
 * them and a TProfileStore. Load and LoadByIndexes fill the lists from the catalogue and select
 * the stored values for a format code. While loading_ is set, the change signals wired in Connect
 * commit nothing. In mdLive each user change is committed at once; otherwise StoreAll writes
 * everything together. A filter on the four editable boxes blocks unwanted keys and checks values
 * when the focus leaves. A one-shot application filter swallows a click that a warning box
 * interrupted.
 */
#include "catalogue/windows/ParameterEditors.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QSignalBlocker>

#include "catalogue/FormatNames.h"
#include "catalogue/UserQuestions.h"
#include "catalogue/windows/EditorItemDelegate.h"

using namespace ProfileRules;

namespace {

const QString kWarning = QString::fromLatin1(WarningCaption);

// The position of an editor's text among its items; -1 for typed text.
int PositionOfText(const QComboBox* editor) {
  // The match is exact and case-sensitive: with an item "768", the text "768" gives its position,
  // but "768 " gives -1.
  return editor->findText(editor->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Whether a focus change moves the focus to another control of the window. Opening the field's
// own list, the menu bar, or another window (a message box included) does not leave the field.
bool LeavesTheField(const QFocusEvent* event) {
  switch (event->reason()) {
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::ActiveWindowFocusReason:
      return false;
    default:
      return true;
  }
}

}  // namespace

// The editors exist before their layouts. FillZoom fills the zoom list once for the mode, and
// Connect runs last, when every editor it wires exists.
TParameterEditors::TParameterEditors(const QString& catalogueFile, const QString& settingsFile,
                                     TUserQuestions& questions, TMode mode, QWidget* parent)
    : QWidget(parent), store_(catalogueFile, settingsFile), questions_(questions), mode_(mode) {
  grpbxVideo_ = new QGroupBox(QStringLiteral("Video Options"), this);
  grpbxVideo_->setObjectName(QStringLiteral("grpbxVideo"));
  grpbxAudio_ = new QGroupBox(QStringLiteral("Audio Options"), this);
  grpbxAudio_->setObjectName(QStringLiteral("grpbxAudio"));
  cmbVideoSize_ = MakeEditor("cmbVideoSize", true);
  cmbVideoEncoder_ = MakeEditor("cmbVideoEncoder", false);
  cmbVideoBitRate_ = MakeEditor("cmbVideoBitRate", true);
  cmbFrameRate_ = MakeEditor("cmbFrameRate", false);
  cmbZoom_ = MakeEditor("cmbZoom", false);
  cmbSamplerate_ = MakeEditor("cmbSamplerate", true);
  cmbAudioEncoder_ = MakeEditor("cmbAudioEncoder", false);
  cmbAudioBitRate_ = MakeEditor("cmbAudioBitRate", true);
  cmbChannel_ = MakeEditor("cmbChannel", false);
  cmbVolume_ = MakeEditor("cmbVolume", false);

  auto* video = new QFormLayout(grpbxVideo_);
  video->addRow(QStringLiteral("Frame Size:"), cmbVideoSize_);
  video->addRow(QStringLiteral("Encoder:"), cmbVideoEncoder_);
  video->addRow(QStringLiteral("BitRate (Kbps):"), cmbVideoBitRate_);
  video->addRow(QStringLiteral("FrameRate (Fps):"), cmbFrameRate_);
  video->addRow(QStringLiteral("Zoom:"), cmbZoom_);
  auto* audio = new QFormLayout(grpbxAudio_);
  audio->addRow(QStringLiteral("SampleRate (Hz):"), cmbSamplerate_);
  audio->addRow(QStringLiteral("Encoder:"), cmbAudioEncoder_);
  audio->addRow(QStringLiteral("BitRate (Kbps):"), cmbAudioBitRate_);
  audio->addRow(QStringLiteral("Channel:"), cmbChannel_);
  audio->addRow(QStringLiteral("Volume:"), cmbVolume_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(grpbxVideo_);
  layout->addWidget(grpbxAudio_);

  FillZoom();
  Connect();
}

QComboBox* TParameterEditors::MakeEditor(const char* name, bool editable) {
  auto* editor = new QComboBox(this);
  editor->setObjectName(QString::fromLatin1(name));
  editor->setEditable(editable);
  // NoInsert keeps typed text out of the item list, so the items stay those of the catalogue.
  editor->setInsertPolicy(QComboBox::NoInsert);
  editor->setItemDelegate(new TEditorItemDelegate(editor));
  if (editable) {
    // The combo box holds the focus for its line edit and hands typed keys and focus changes to
    // it directly, past any filter on the line edit: the filter watches the combo box.
    editor->installEventFilter(this);
    // Leaving the field must not swap typed text for an item differing only in letter case.
    editor->completer()->setCaseSensitivity(Qt::CaseSensitive);
  }
  return editor;
}

void TParameterEditors::FillZoom() {
  // Signals are blocked so that clearing and refilling never reach the zoom commit.
  const QSignalBlocker blocker(cmbZoom_);
  cmbZoom_->clear();
  cmbZoom_->addItems(mode_ == mdLive ? ZoomItemsMainWindow() : ZoomItemsSettings());
  // The whole list is shown without scrolling.
  cmbZoom_->setMaxVisibleItems(cmbZoom_->count());
}

// With typedListsOnly, only the four editable lists are refilled. A list the catalogue lacks
// (nullopt) stays empty, which UpdateEnabled reads as a format without that stream. Every list
// ends with no selection, so the caller selects afterwards; zoom is not among them.
void TParameterEditors::FillLists(bool typedListsOnly) {
  struct TList {
    QComboBox* Editor;
    const char* Key;
    bool Typed;
  };
  const TList lists[] = {{cmbVideoSize_, "VideoSize", true},
                         {cmbVideoBitRate_, "VideoBitRate", true},
                         {cmbFrameRate_, "FrameRate", false},
                         {cmbVideoEncoder_, "VideoEncoder", false},
                         {cmbAudioBitRate_, "AudioBitRate", true},
                         {cmbSamplerate_, "SampleRate", true},
                         {cmbAudioEncoder_, "AudioEncoder", false},
                         {cmbChannel_, "Channel", false},
                         {cmbVolume_, "Volume", false}};
  for (const TList& list : lists) {
    if (typedListsOnly && !list.Typed)
      continue;
    const std::optional<QStringList> items =
        store_.CatalogueList(code_, QString::fromLatin1(list.Key));
    list.Editor->clear();
    if (items) {
      list.Editor->addItems(*items);
      // An empty item list still keeps room for one visible row.
      list.Editor->setMaxVisibleItems(std::max(1, static_cast<int>(items->size())));
    }
    list.Editor->setCurrentIndex(-1);
  }
}

// Each stream's five editors follow its encoder list. An empty video encoder list also disables
// frame size, bit rate, frame rate and zoom.
void TParameterEditors::UpdateEnabled() {
  const bool video = cmbVideoEncoder_->count() > 0;
  for (QComboBox* editor :
       {cmbVideoSize_, cmbVideoEncoder_, cmbVideoBitRate_, cmbFrameRate_, cmbZoom_})
    editor->setEnabled(video);
  const bool audio = cmbAudioEncoder_->count() > 0;
  for (QComboBox* editor :
       {cmbSamplerate_, cmbAudioEncoder_, cmbAudioBitRate_, cmbChannel_, cmbVolume_})
    editor->setEnabled(audio);
}

// An exact, case-sensitive match selects the item. Otherwise no item is selected, an editable box
// shows the text as typed, and a non-editable box stays blank.
void TParameterEditors::SelectText(QComboBox* editor, const QString& text) {
  const int index = editor->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  editor->setCurrentIndex(index);
  if (index < 0 && editor->isEditable())
    editor->setEditText(text);
}

// A stored index out of range, such as 7 in a 5-item list, or -1, leaves no selection.
void TParameterEditors::SelectIndex(QComboBox* editor, int index) {
  editor->setCurrentIndex(index >= 0 && index < editor->count() ? index : -1);
}

// The profile is ensured before its section is read. loading_ stays set to the end, so the signals
// fired by FillLists and the selections commit nothing. Live mode selects the four editable boxes
// by their stored text; the other mode reads an index for each.
void TParameterEditors::Load(int code) {
  code_ = code;
  store_.EnsureProfile(code);
  loading_ = true;
  const QString section = FormatNames::SectionName(code);
  const TIniFile& settings = store_.Settings();
  FillLists(false);
  auto index = [&](const char* key, int fallback) {
    return settings.ReadInteger(section, QString::fromLatin1(key), fallback);
  };
  auto value = [&](const char* key, const char* fallback) {
    return settings.ReadString(section, QString::fromLatin1(key), QString::fromLatin1(fallback));
  };
  if (mode_ == mdLive) {
    SelectText(cmbVideoSize_, value("paraVideoSize", "320x240"));
    SelectText(cmbVideoBitRate_, value("paraVideoBitRate", "768"));
    SelectText(cmbSamplerate_, value("paraSampleRate", "44100"));
    SelectText(cmbAudioBitRate_, value("paraAudioBitRate", "96"));
    const QString zoom = value("paraZoom", "full");
    // A stored "null" or empty zoom leaves the zoom box untouched. Otherwise the box is refilled
    // and the stored zoom's position selected.
    if (zoom != QLatin1String("null") && !zoom.isEmpty()) {
      FillZoom();
      cmbZoom_->setCurrentIndex(ZoomPosition(zoom));
    }
  } else {
    // The typed-text editors show their stored text where the index says "typed".
    struct TTyped {
      QComboBox* Editor;
      const char* IndexKey;
      const char* ValueKey;
      const char* Fallback;
    };
    const TTyped typed[] = {{cmbVideoSize_, "iVideoSize", "paraVideoSize", "320x240"},
                            {cmbVideoBitRate_, "iVideoBitRate", "paraVideoBitRate", "800"},
                            {cmbFrameRate_, "iFrameRate", "paraFrameRate", "25"},
                            {cmbSamplerate_, "iSampleRate", "paraSampleRate", "44100"},
                            {cmbAudioBitRate_, "iAudioBitRate", "paraAudioBitRate", "96"}};
    for (const TTyped& t : typed) {
      // A missing key gives index 0, the first item. Only a stored negative index switches the box
      // to its stored text.
      const int position = index(t.IndexKey, 0);
      if (position >= 0) {
        SelectIndex(t.Editor, position);
      } else {
        t.Editor->setCurrentIndex(-1);
        if (t.Editor->isEditable())
          t.Editor->setEditText(value(t.ValueKey, t.Fallback));
      }
    }
    cmbZoom_->setCurrentIndex(ZoomPosition(value("paraZoom", "full")));
  }
  // The live branch has not selected the frame rate yet; the other branch already did.
  if (mode_ == mdLive)
    SelectIndex(cmbFrameRate_, index("iFrameRate", 0));
  SelectIndex(cmbVideoEncoder_, index("iVideoEncoder", 0));
  SelectIndex(cmbChannel_, index("iChannel", 0));
  SelectIndex(cmbVolume_, index("iVolume", 0));
  SelectIndex(cmbAudioEncoder_, index("iAudioEncoder", 0));
  UpdateEnabled();
  loading_ = false;
}

// Selects every list editor from its stored index alone, never from stored text, so an editor with
// a stored -1 ends blank. Zoom is chosen from its stored text.
void TParameterEditors::LoadByIndexes(int code) {
  code_ = code;
  store_.EnsureProfile(code);
  loading_ = true;
  const QString section = FormatNames::SectionName(code);
  FillLists(false);
  for (QComboBox* editor :
       {cmbVideoSize_, cmbVideoEncoder_, cmbVideoBitRate_, cmbFrameRate_, cmbSamplerate_,
        cmbAudioEncoder_, cmbAudioBitRate_, cmbChannel_, cmbVolume_}) {
    // "cmbVideoSize" -> "iVideoSize" ("iSamplerate" is "iSampleRate": keys ignore case).
    const QString key = QLatin1Char('i') + editor->objectName().mid(3);
    SelectIndex(editor, store_.Settings().ReadInteger(section, key, 0));
  }
  cmbZoom_->setCurrentIndex(
      ZoomPosition(store_.Settings().ReadString(section, QStringLiteral("paraZoom"), "full")));
  UpdateEnabled();
  loading_ = false;
}

void TParameterEditors::ResetToSecondItem(QComboBox* editor) {
  // A programmatic reset is not a user change: nothing is stored for it.
  const QSignalBlocker blocker(editor);
  // A list with fewer than two items is left as it is.
  if (editor->count() > 1)
    editor->setCurrentIndex(1);
}

// Each notice is counted in noticesShown_, so the focus-out handling can tell a message box
// appeared. On invalid text the box is reset to its second item; in deferred mode the focus goes
// back to it.
bool TParameterEditors::ValidateNumeric(QComboBox* editor, TNumericField field) {
  if (NumericTextValid(field, editor->currentText()))
    return true;
  ++noticesShown_;
  questions_.Notice(kWarning, NumericErrorMessage(field));
  ResetToSecondItem(editor);
  if (mode_ == mdDeferred)
    editor->setFocus();
  return false;
}

// A disabled frame size box (no video) always passes, and fsAsSource passes without a commit. A
// corrected size is written into the box with signals blocked. In live mode a valid or corrected
// size is committed with the position of the text as it was before correction (0 for typed text)
// and the checked text.
bool TParameterEditors::ValidateFrameSize() {
  if (!cmbVideoSize_->isEnabled())
    return true;
  const QString original = cmbVideoSize_->currentText();
  const TFrameSizeCheck check = CheckFrameSize(original);
  switch (check.Kind) {
    case TFrameSizeCheck::fsAsSource:
      return true;
    case TFrameSizeCheck::fsInvalid:
      ++noticesShown_;
      questions_.Notice(kWarning, QString::fromLatin1(InvalidFrameSizeMessage));
      ResetToSecondItem(cmbVideoSize_);
      if (mode_ == mdDeferred)
        cmbVideoSize_->setFocus();
      return false;
    case TFrameSizeCheck::fsCorrected: {
      ++noticesShown_;
      questions_.Notice(QString::fromLatin1(CorrectionCaption), CorrectionMessage(check.Text));
      const QSignalBlocker blocker(cmbVideoSize_);
      cmbVideoSize_->setEditText(check.Text);
      if (mode_ == mdDeferred)
        cmbVideoSize_->setFocus();
      break;
    }
    case TFrameSizeCheck::fsValid:
      break;
  }
  if (mode_ == mdLive) {
    const int position =
        cmbVideoSize_->findText(original, Qt::MatchExactly | Qt::MatchCaseSensitive);
    store_.CommitFrameSize(code_, position < 0 ? 0 : position, check.Text);
  }
  return true;
}

void TParameterEditors::Connect() {
  // A commit happens only outside loading, in live mode, and while code_ is not negative.
  auto live = [this] { return !loading_ && mode_ == mdLive && code_ >= 0; };
  // The frame size commits only on activated, a pick from the list. Typed frame sizes are
  // committed through ValidateFrameSize when the field loses the focus.
  connect(cmbVideoSize_, &QComboBox::activated, this, [this, live](int index) {
    if (live())
      store_.CommitFrameSize(code_, index, cmbVideoSize_->itemText(index));
  });
  // The other lists commit on every index change; loading_ filters out the changes made during
  // loads.
  connect(cmbVideoEncoder_, &QComboBox::currentIndexChanged, this, [this, live](int index) {
    if (live())
      store_.CommitVideoEncoder(code_, index, cmbVideoEncoder_->currentText());
  });
  connect(cmbFrameRate_, &QComboBox::currentIndexChanged, this, [this, live](int index) {
    if (live())
      store_.CommitFrameRate(code_, index, cmbFrameRate_->currentText());
  });
  connect(cmbZoom_, &QComboBox::currentIndexChanged, this, [this, live](int index) {
    if (live())
      store_.CommitZoom(code_, index);
  });
  connect(cmbAudioEncoder_, &QComboBox::currentIndexChanged, this, [this, live](int index) {
    if (live())
      store_.CommitAudioEncoder(code_, index, cmbAudioEncoder_->currentText());
  });
  connect(cmbChannel_, &QComboBox::currentIndexChanged, this, [this, live](int index) {
    if (live())
      store_.CommitChannel(code_, index, cmbChannel_->currentText());
  });
  connect(cmbVolume_, &QComboBox::currentIndexChanged, this, [this, live](int index) {
    if (live())
      store_.CommitVolume(code_, index, cmbVolume_->currentText());
  });
  // The typed-text numbers are checked on every change of the text (each keystroke too).
  struct TNumeric {
    QComboBox* Editor;
    TNumericField Field;
    void (TProfileStore::*Commit)(int, int, const QString&);
  };
  const TNumeric numerics[] = {
      {cmbVideoBitRate_, nfVideoBitRate, &TProfileStore::CommitVideoBitRate},
      {cmbSamplerate_, nfSampleRate, &TProfileStore::CommitSampleRate},
      {cmbAudioBitRate_, nfAudioBitRate, &TProfileStore::CommitAudioBitRate}};
  for (const TNumeric& n : numerics) {
    // An invalid text warns and resets the box with signals blocked, so the reset commits nothing.
    // A valid text is committed with its item position, or -1 when typed.
    connect(n.Editor, &QComboBox::editTextChanged, this, [this, live, n](const QString& text) {
      if (!live() || !ValidateNumeric(n.Editor, n.Field))
        return;
      (store_.*n.Commit)(code_, PositionOfText(n.Editor), text);
    });
  }
}

// Selects each editor's factory index and zoom's first item under loading_, so nothing commits
// during the selection. Live mode first refills the editable lists, which drops typed text, and
// afterwards commits each value in turn. Its checks may show notices along the way.
void TParameterEditors::RestoreDefaults() {
  if (code_ < 0)
    return;
  loading_ = true;
  if (mode_ == mdLive)
    FillLists(true);
  auto select = [&](QComboBox* editor, const char* indexKey) {
    SelectIndex(editor, store_.FactoryIndex(code_, QString::fromLatin1(indexKey)));
  };
  select(cmbVideoSize_, "iVideoSize");
  select(cmbVideoBitRate_, "iVideoBitRate");
  select(cmbFrameRate_, "iFrameRate");
  select(cmbVideoEncoder_, "iVideoEncoder");
  select(cmbAudioBitRate_, "iAudioBitRate");
  select(cmbSamplerate_, "iSampleRate");
  select(cmbChannel_, "iChannel");
  select(cmbVolume_, "iVolume");
  select(cmbAudioEncoder_, "iAudioEncoder");
  cmbZoom_->setCurrentIndex(0);
  UpdateEnabled();
  loading_ = false;
  if (mode_ != mdLive)
    return;
  // The commits in the button's order. Editors left without items (a format without video or
  // without audio) have nothing to store and are skipped, without messages.
  auto has = [](const QComboBox* editor) { return editor->count() > 0; };
  if (has(cmbVideoEncoder_))
    store_.CommitVideoEncoder(code_, cmbVideoEncoder_->currentIndex(),
                              cmbVideoEncoder_->currentText());
  if (has(cmbVideoSize_))
    ValidateFrameSize();
  if (has(cmbFrameRate_))
    store_.CommitFrameRate(code_, cmbFrameRate_->currentIndex(), cmbFrameRate_->currentText());
  if (has(cmbVideoBitRate_) && ValidateNumeric(cmbVideoBitRate_, nfVideoBitRate))
    store_.CommitVideoBitRate(code_, PositionOfText(cmbVideoBitRate_),
                              cmbVideoBitRate_->currentText());
  // Zoom is committed as position 0 without an item check, matching the reset above.
  store_.CommitZoom(code_, 0);
  if (has(cmbAudioEncoder_))
    store_.CommitAudioEncoder(code_, cmbAudioEncoder_->currentIndex(),
                              cmbAudioEncoder_->currentText());
  if (has(cmbAudioBitRate_) && ValidateNumeric(cmbAudioBitRate_, nfAudioBitRate))
    store_.CommitAudioBitRate(code_, PositionOfText(cmbAudioBitRate_),
                              cmbAudioBitRate_->currentText());
  if (has(cmbSamplerate_) && ValidateNumeric(cmbSamplerate_, nfSampleRate))
    store_.CommitSampleRate(code_, PositionOfText(cmbSamplerate_), cmbSamplerate_->currentText());
  if (has(cmbChannel_))
    store_.CommitChannel(code_, cmbChannel_->currentIndex(), cmbChannel_->currentText());
  if (has(cmbVolume_))
    store_.CommitVolume(code_, cmbVolume_->currentIndex(), cmbVolume_->currentText());
}

// Writes the description and every editor's current value in one pass, without validation. The
// editable boxes pass their text's item position, or -1. Nothing is written while no code is
// loaded.
void TParameterEditors::StoreAll(const QString& description) {
  if (code_ < 0)
    return;
  store_.Settings().WriteString(FormatNames::SectionName(code_), QStringLiteral("Description"),
                                description);
  store_.CommitFrameSize(code_, PositionOfText(cmbVideoSize_), cmbVideoSize_->currentText());
  store_.CommitVideoBitRate(code_, PositionOfText(cmbVideoBitRate_),
                            cmbVideoBitRate_->currentText());
  store_.CommitFrameRate(code_, cmbFrameRate_->currentIndex(), cmbFrameRate_->currentText());
  store_.CommitZoom(code_, cmbZoom_->currentIndex());  // no selection keeps a stored "center"
  store_.CommitVideoEncoder(code_, cmbVideoEncoder_->currentIndex(),
                            cmbVideoEncoder_->currentText());
  store_.CommitSampleRate(code_, PositionOfText(cmbSamplerate_), cmbSamplerate_->currentText());
  store_.CommitAudioBitRate(code_, PositionOfText(cmbAudioBitRate_),
                            cmbAudioBitRate_->currentText());
  store_.CommitChannel(code_, cmbChannel_->currentIndex(), cmbChannel_->currentText());
  store_.CommitVolume(code_, cmbVolume_->currentIndex(), cmbVolume_->currentText());
  store_.CommitAudioEncoder(code_, cmbAudioEncoder_->currentIndex(),
                            cmbAudioEncoder_->currentText());
}

void TParameterEditors::DropInterruptedClick(QWidget* clicked) {
  // The click that left the field lost its release to the message box. The clicked control must
  // end up neither clicked nor held down, whichever way the platform orders the focus change and
  // the press: a release outside it ends a press it got already (X11 delivers the press first),
  // and a press still on its way is dropped.
  if (clicked != nullptr) {
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(clicked, &release);
  }
  // The application filter sees presses for every object, so eventFilter can drop the first press
  // or double-click that comes.
  swallowClick_ = true;
  QCoreApplication::instance()->installEventFilter(this);
  // A press on its way arrives before the event loop turns again; the user's next click must not
  // be taken for it.
  QTimer::singleShot(0, this, [this] {
    if (swallowClick_) {
      swallowClick_ = false;
      QCoreApplication::instance()->removeEventFilter(this);
    }
  });
}

bool TParameterEditors::eventFilter(QObject* watched, QEvent* event) {
  // This check runs first, whatever object is watched. It removes the filter after one event, so
  // only one click is lost.
  if (swallowClick_ &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    swallowClick_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
    return true;
  }
  QComboBox* editor = nullptr;
  // Events of other objects seen through the application filter go to the base implementation.
  for (QComboBox* candidate : {cmbVideoSize_, cmbVideoBitRate_, cmbSamplerate_, cmbAudioBitRate_})
    if (candidate == watched)
      editor = candidate;
  if (editor == nullptr)
    return QWidget::eventFilter(watched, event);

  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool backspace = key->key() == Qt::Key_Backspace;
    // Only typed characters are filtered; navigation, Tab, Enter and the editing shortcuts (select
    // all, copy, paste, undo) pass.
    const bool shortcut =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Backspace carries no printable text, so it is let through to the verdict explicitly, with a
    // null character.
    if (!backspace && (shortcut || key->text().isEmpty() || !key->text().at(0).isPrint()))
      return false;
    const QChar ch = backspace ? QChar() : key->text().at(0);
    // Only the frame size verdict sees the current text; the numeric verdict judges the key alone.
    const TKeyVerdict verdict = editor == cmbVideoSize_
                                    ? FrameSizeKeyVerdict(editor->currentText(), ch, backspace)
                                    : NumericKeyVerdict(ch, backspace);
    if (verdict == kvPass)
      return false;
    // A rejected key always beeps and is consumed. Only kvRejectWithMessage shows the notice
    // before that.
    if (verdict == kvRejectWithMessage)
      questions_.Notice(kWarning, QString::fromLatin1(NumericKeyMessage));
    questions_.Beep();
    return true;
  }
  // A focus loss during a load is ignored. Numbers are checked on leaving only in deferred mode,
  // since live mode checks them on every text change.
  if (event->type() == QEvent::FocusOut && LeavesTheField(static_cast<QFocusEvent*>(event)) &&
      !loading_) {
    const int noticesBefore = noticesShown_;
    // As a QPointer, it reads null if that widget is destroyed while a message box runs.
    const QPointer<QWidget> clicked = QApplication::focusWidget();  // where the focus goes
    // A button held down means a click moved the focus, not Tab or a shortcut.
    const bool byClick = QGuiApplication::mouseButtons() != Qt::NoButton;
    if (editor == cmbVideoSize_)
      ValidateFrameSize();
    else if (mode_ == mdDeferred)
      ValidateNumeric(editor, editor == cmbVideoBitRate_ ? nfVideoBitRate
                              : editor == cmbSamplerate_ ? nfSampleRate
                                                         : nfAudioBitRate);
    // The click is dropped only when a notice appeared and a click caused the move. A click back
    // onto this same editor gets no synthetic release.
    if (noticesShown_ != noticesBefore && byClick)
      DropInterruptedClick(clicked != editor ? clicked.data() : nullptr);
  }
  // The event always continues to the editor, so its own focus handling still runs.
  return false;
}
