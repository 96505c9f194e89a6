/*
 * Implements the converter's main window. The constructor builds the shared pieces in a fixed
 * order: settings and product values, the colour scheme, the error presenter and question source,
 * the encoder with the job list the file view shows, the widgets, the preview libraries, and
 * finally the conversion driver, which receives the window itself. Each button and each menu or
 * pop-up action leads to one command member, and editing windows see the list through an adapter
 * over the job list and view. The destructor and closeEvent tear down the preview, progress
 * window, driver and encoder in a set order.
 */
#include "windows/frmMain.h"

#include "windows/MakeControl.h"

#include <algorithm>
#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include "catalogue/UserQuestions.h"
#include "catalogue/windows/FormatPicker.h"
#include "catalogue/windows/MessageBoxQuestions.h"
#include "catalogue/windows/ParameterEditors.h"
#include "catalogue/windows/frmSettings.h"
#include "editing/EditedList.h"
#include "editing/windows/frmCrop.h"
#include "editing/windows/frmTrim.h"
#include "editing/windows/frmWaterMark.h"
#include "jobs/ConversionDriver.h"
#include "jobs/JobList.h"
#include "jobs/OutputNaming.h"
#include "jobs/SourceFiles.h"
#include "media/engine/FFEncoder.h"
#include "media/engine/FFmpegLoader.h"
#include "media/player/CustomPlayer.h"
#include "settings/IniFile.h"
#include "update/UpdateCheck.h"
#include "windows/ColorSchemes.h"
#include "windows/FileListView.h"
#include "windows/PreviewGroup.h"
#include "windows/ShellServices.h"
#include "windows/fmDirectory.h"
#include "windows/frmAbout.h"
#include "windows/frmFileInfo.h"
#include "windows/frmPreference.h"
#include "windows/frmProgress.h"

namespace {

// The file list's rows and selection as the editing windows see them.
class TFileListRows : public TEditedList {
 public:
  // Holds references only. It is created on first use by EditedList and owned by the window, next
  // to the job list and view it reads.
  TFileListRows(TJobList& jobs, TFileListView& view) : jobs_(jobs), view_(view) {}
  int RowCount() const override { return jobs_.Count(); }
  int SelectedRow() const override { return view_.SelectedRow(); }
  void SelectRow(int row) override { view_.SelectRow(row); }
  TlvFilesRecord& Record(int row) override { return jobs_.Record(row); }
  void SetTrimmedLengthText(int row, const QString& text) override {
    jobs_.SetTrimmedLengthText(row, text);
  }

 private:
  TJobList& jobs_;
  TFileListView& view_;
};

const QString kSettings = QStringLiteral("settings");
// The caption of every warning and notice this window asks the question source to show.
const QString kWarning = QString::fromLatin1(WarningCaption);

// The open dialog's filters, in the dialog's order.
QString OpenDialogFilters() {
  // Qt reads the patterns from the parentheses at the end of a caption, separated by blanks. A
  // description that names its patterns already gets them there in Qt's form, so it is shown
  // once; the others get them appended. The patterns match regardless of letter case.
  QStringList entries;
  // For example, a type described as "Video (*.mp4;*.MP4;*.avi)" with patterns "*.mp4;*.MP4;*.avi"
  // drops "*.MP4" as a case-insensitive duplicate. Its trailing parenthesis is cut off, and it
  // becomes "Video (*.mp4 *.avi)".
  for (const SourceFiles::TFileType& filter : SourceFiles::OpenDialogTypes()) {
    QString description = QString::fromLatin1(filter.Description);
    QStringList patterns;
    for (const QString& pattern :
         QString::fromLatin1(filter.Patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!patterns.contains(pattern, Qt::CaseInsensitive))
        patterns << pattern;
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    if (description.endsWith(QLatin1Char(')')) && open >= 0)
      description.truncate(open);
    entries << QStringLiteral("%1 (%2)").arg(description.trimmed(),
                                             patterns.join(QLatin1Char(' ')));
  }
  // Qt's filter string separates one filter from the next with ";;".
  return entries.join(QStringLiteral(";;"));
}

// The default font a little smaller, for labels that must fit the fixed layout.
QFont SmallFont(const QWidget* widget) {
  QFont font = widget->font();
  // A 9-point font becomes 7.65 points.
  font.setPointSizeF(font.pointSizeF() * 0.85);
  return font;
}

}  // namespace

QString TfrmMain::MakerHomePage(const QString& productPage) {
  // Resolving "/" against the page keeps its scheme and host and replaces its path with the root,
  // dropping any query or fragment.
  return QUrl(productPage).resolved(QUrl(QStringLiteral("/"))).toString();
}

QString TfrmMain::OpenDialogFilterText() {
  return OpenDialogFilters();
}

TfrmMain::TfrmMain(const TSetup& setup, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  // Creation: the product's constants, the stored colour scheme, the error presentation.
  exeFolder_ = setup.ExeFolder.isEmpty() ? TGlobalObject::ExecutableFolder() : setup.ExeFolder;
  global_.SetStartupValues(exeFolder_);
  if (!setup.SettingsFile.isEmpty())
    global_.SetSettingsFile(setup.SettingsFile);
  if (!setup.CatalogueFile.isEmpty())
    global_.SetCatalogueFile(setup.CatalogueFile);
  QApplication::setApplicationName(global_.ProductTitle());
  // The stored scheme is applied before any widget of this window exists; stored index missing
  // means scheme 0.
  TColorSchemes::Apply(TIniFile(SettingsFile()).ReadInteger(kSettings, "skinIndex", 0));
  updateServer_ = setup.UpdateServer;
  // A presenter or question source given in the setup is used as it is; otherwise the window's own
  // is used. Install makes the presenter the process-wide one, and the destructor removes it only
  // if it is still the installed one.
  presenter_ = setup.Presenter != nullptr ? setup.Presenter : &ownPresenter_;
  TErrorPresenter::Install(presenter_);
  if (setup.Questions != nullptr) {
    questions_ = setup.Questions;
  } else {
    ownQuestions_ = std::make_unique<TMessageBoxQuestions>(this);
    questions_ = ownQuestions_.get();
  }

  encoder_ = std::make_unique<TFFEncoder>();
  // The job list keeps the encoder and the question source, so both must exist before this line.
  jobs_ =
      std::make_unique<TJobList>(*encoder_, SettingsFile(), global_.CatalogueFile(), *questions_);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);
  BuildMenus();
  // The layout's positions count from the top of the client area, menu bar included; the
  // container of the controls starts below the menu bar.
  clientTop_ = menuBar()->sizeHint().height();
  BuildToolRow(client);

  lvFiles_ = new TFileListView(client);
  lvFiles_->setModel(jobs_.get());
  // At moves positions up by the menu bar's height: with a 24-pixel bar, the list's top of 116
  // becomes 92 within the client widget.
  lvFiles_->setGeometry(At(7, 116, 495, 213));

  BuildPreviewGroup(client);
  editors_ = new TParameterEditors(global_.CatalogueFile(), SettingsFile(), *questions_,
                                   TParameterEditors::mdLive, client);
  editors_->layout()->setSpacing(6);
  editors_->setGeometry(At(7, 329, 754, 102));
  // Five editors share each 102-pixel group: keep the rows tight.
  for (QGroupBox* group : {editors_->VideoGroup(), editors_->AudioGroup()}) {
    group->layout()->setContentsMargins(6, 2, 6, 2);
    group->layout()->setSpacing(1);
  }
  BuildBottomGroup(client);
  BuildHiddenControls(client);

  // The preview's libraries; without them the window still works, and the preview tries again
  // when it plays.
  FFLoader().SetLibPath(LibraryFolder());
  // A missing library is only logged to the hidden log, and construction goes on.
  if (!FFLoader().LibsLoaded(TCustomPlayer::PlayerLibraries) &&
      !FFLoader().LoadLibs(TCustomPlayer::PlayerLibraries))
    memLog_->appendPlainText(QString::fromStdString(FFLoader().LastErrMsg()));

  // The driver comes last, because it needs the encoder, the job list and this window with its
  // widgets already built.
  driver_ = std::make_unique<TConversionDriver>(*encoder_, *jobs_, SettingsFile(),
                                                global_.CatalogueFile(), *questions_, *this);
  ConnectCommands();
  ConnectPreview();
  // Remove and Clear stay disabled until FilesAdded sees at least one file added.
  EnableListCommands(false);
  // Start stays enabled on an empty list too: it answers that no file is checked.

  // The window's client area is fixed.
  setFixedSize(ClientWidth, ClientHeight);
  TickStoredScheme();
}

TfrmMain::~TfrmMain() {
  // The preview's handlers use the list and this window: the player stops before anything goes.
  if (preview_ != nullptr)
    preview_->Shutdown();
  // The progress window uses the run control and the driver: it goes first. The driver's
  // handlers must be gone before the encoder stops its last task; the list (which probes with
  // the encoder) goes before the encoder.
  delete frmProgress_;
  frmProgress_ = nullptr;
  // The trim window's player goes before the list it previews.
  delete frmTrim_;
  frmTrim_ = nullptr;
  driver_.reset();
  if (encoder_ != nullptr)
    encoder_->Stop(true);
  if (TErrorPresenter::Installed() == presenter_)
    TErrorPresenter::Install(nullptr);
}

void TfrmMain::BuildMenus() {
  fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
  actAdd_ = fileMenu_->addAction(QStringLiteral("&Add"));
  actAddFolder_ = fileMenu_->addAction(QStringLiteral("Add &Folder..."));
  actRemove_ = fileMenu_->addAction(QStringLiteral("&Remove"));
  actClear_ = fileMenu_->addAction(QStringLiteral("&Clear"));
  actStart_ = fileMenu_->addAction(QStringLiteral("&Start"));
  fileMenu_->addSeparator();
  actSettings_ = fileMenu_->addAction(QStringLiteral("Se&ttings"));
  // Settings exists in the menu but starts hidden, like its hidden button. The effects entries
  // start hidden until PrepareEditMenu shows them.
  actSettings_->setVisible(false);
  actExit_ = fileMenu_->addAction(QStringLiteral("&Exit"));

  editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
  actCrop_ = editMenu_->addAction(QStringLiteral("&Crop"));
  actTrim_ = editMenu_->addAction(QStringLiteral("&Trim"));
  actEffects_ = editMenu_->addAction(QStringLiteral("&Video Effect && Water Mark"));
  actEffects_->setVisible(false);
  editMenu_->addSeparator();
  actCheckAll_ = editMenu_->addAction(QStringLiteral("&Check All"));
  actUncheckAll_ = editMenu_->addAction(QStringLiteral("&Uncheck All"));
  actReverseCheck_ = editMenu_->addAction(QStringLiteral("&Reverse Check"));
  editMenu_->addSeparator();
  actCheck_ = editMenu_->addAction(QStringLiteral("C&heck"));
  actUncheck_ = editMenu_->addAction(QStringLiteral("U&ncheck"));

  toolsMenu_ = menuBar()->addMenu(QStringLiteral("&Tools"));
  actPreference_ = toolsMenu_->addAction(QStringLiteral("&Preference"));
  skinMenu_ = toolsMenu_->addMenu(QStringLiteral("&Skin"));
  // Action index equals scheme index, which TickStoredScheme and ChooseScheme rely on.
  for (int index = 0; index < TColorSchemes::Count; ++index) {
    actSkins_[index] = skinMenu_->addAction(TColorSchemes::Name(index));
    actSkins_[index]->setCheckable(true);
  }

  helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
  actHelp_ = helpMenu_->addAction(QStringLiteral("&Help"));
  helpMenu_->addSeparator();
  actWebSite_ = helpMenu_->addAction(QStringLiteral("&Web Site"));
  actSupport_ = helpMenu_->addAction(QStringLiteral("&Support and Contact"));
  actAbout_ = helpMenu_->addAction(QStringLiteral("&About"));

  // The file list's pop-up menu, also opened by the "&Edit" button.
  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName(QStringLiteral("pmFiles"));
  popAdd_ = popupMenu_->addAction(QStringLiteral("Add"));
  popAddFolder_ = popupMenu_->addAction(QStringLiteral("Add Folder..."));
  popRemove_ = popupMenu_->addAction(QStringLiteral("Remove"));
  popClear_ = popupMenu_->addAction(QStringLiteral("Clear"));
  popupMenu_->addSeparator();
  popCrop_ = popupMenu_->addAction(QStringLiteral("&Crop"));
  popTrim_ = popupMenu_->addAction(QStringLiteral("&Trim"));
  popEffects_ = popupMenu_->addAction(QStringLiteral("&Video Effect && Water Mark"));
  popEffects_->setVisible(false);
  popFileInfo_ = popupMenu_->addAction(QStringLiteral("Video Infomation"));
  popupMenu_->addSeparator();
  popStart_ = popupMenu_->addAction(QStringLiteral("Start"));
}

void TfrmMain::BuildToolRow(QWidget* client) {
  constexpr int kTop = 53;
  constexpr int kHeight = 47;
  constexpr int kWidth = 75;
  // Buttons are 75 wide with a 2-pixel gap: button 3 starts at 7 + 3*77 = 238.
  const auto at = [this](int i) { return At(7 + i * (kWidth + 2), kTop, kWidth, kHeight); };
  btnAdd_ = MakeControl<QPushButton>(QStringLiteral("&Add"), "btnAdd", client, at(0));
  // The button offers files or a whole folder.
  auto* addMenu = new QMenu(btnAdd_);
  addMenu->setObjectName(QStringLiteral("pmAdd"));
  connect(addMenu->addAction(QStringLiteral("Add &Files...")), &QAction::triggered, this,
          &TfrmMain::AddCommand);
  connect(addMenu->addAction(QStringLiteral("Add F&older...")), &QAction::triggered, this,
          &TfrmMain::AddFolderCommand);
  // The button carries a menu offering files or a folder, each routed to its own command.
  btnAdd_->setMenu(addMenu);
  btnRemove_ = MakeControl<QPushButton>(QStringLiteral("&Remove"), "btnRemove", client, at(1));
  btnClear_ = MakeControl<QPushButton>(QStringLiteral("&Clear"), "btnClear", client, at(2));
  btnEdit_ = MakeControl<QPushButton>(QStringLiteral("&Edit"), "btnEdit", client, at(3));
  btnStart_ = MakeControl<QPushButton>(QStringLiteral("&Start"), "btnStart", client, at(4));
  btnExit_ = MakeControl<QPushButton>(QStringLiteral("&Exit"), "btnExit", client, at(5));
  btnSettings_ =
      MakeControl<QPushButton>(QStringLiteral("&Settings"), "btnSettings", client, at(6));
  btnSettings_->hide();
}

void TfrmMain::BuildPreviewGroup(QWidget* client) {
  TPreviewGroup::TSetup setup;
  setup.SettingsFile = SettingsFile();
  setup.LibraryFolder = LibraryFolder();
  setup.FileList = lvFiles_;
  setup.Jobs = jobs_.get();
  setup.Questions = questions_;
  // These callbacks capture this, which is why the destructor shuts the preview down before
  // anything else goes.
  setup.AddFiles = [this] { AddCommand(); };
  setup.Log = [this](const QString& line) { memLog_->appendPlainText(line); };
  setup.PresentError = [this](const std::exception& error) { presenter_->Present(error); };
  preview_ = new TPreviewGroup(setup, client);
  preview_->setGeometry(At(508, 76, 253, 253));
  // These point into the preview group, which owns the widgets.
  grpPreview_ = preview_;
  pan1_ = preview_->Panel();
  trcPreview_ = preview_->PositionSlider();
  trcVolume_ = preview_->VolumeSlider();
  ckMute_ = preview_->MuteBox();
}

void TfrmMain::BuildBottomGroup(QWidget* client) {
  auto* group = new QGroupBox(client);
  group->setObjectName(QStringLiteral("grpOutput"));
  group->setGeometry(At(7, 431, 754, 73));

  auto* formatLabel = new QLabel(QStringLiteral("Output Format:"), group);
  formatLabel->setGeometry(4, 12, 86, 22);
  formatLabel->setFont(SmallFont(formatLabel));
  // The picker's list opens upwards from the field, 316 wide at client x 98.
  picker_ = new TFormatPicker(SettingsFile(), TFormatPicker::MainWindowStyle(), group);
  picker_->setGeometry(91, 12, 316, 22);
  btnDefault_ = MakeControl<QPushButton>(QStringLiteral("Default"), "btnDefault", group,
                                         QRect(412, 11, 70, 24));

  auto* folderLabel = new QLabel(QStringLiteral("Output Directory:"), group);
  folderLabel->setGeometry(4, 42, 86, 22);
  folderLabel->setFont(SmallFont(folderLabel));
  edDirectory_ = new QLineEdit(group);
  edDirectory_->setObjectName(QStringLiteral("edDirectory"));
  // Read-only: the text changes only through Browse or the mirroring of the stored folder.
  edDirectory_->setReadOnly(true);
  edDirectory_->setGeometry(91, 42, 316, 22);
  btnBrows_ =
      MakeControl<QPushButton>(QStringLiteral("Brows"), "btnBrows", group, QRect(412, 41, 70, 24));
  btnOpen_ =
      MakeControl<QPushButton>(QStringLiteral("Open"), "btnOpen", group, QRect(486, 41, 70, 24));

  SpeedButton1_ = MakeControl<QPushButton>(QStringLiteral("&Start"), "SpeedButton1", group,
                                           QRect(634, 10, 112, 56));
  QFont large = SpeedButton1_->font();
  large.setBold(true);
  // The start button's font is the default one, bold and 4 points larger.
  large.setPointSize(large.pointSize() + 4);
  SpeedButton1_->setFont(large);
}

void TfrmMain::BuildHiddenControls(QWidget* client) {
  // The log sink of the preview and the library loader; never shown.
  memLog_ = new QPlainTextEdit(client);
  memLog_->setObjectName(QStringLiteral("memLog"));
  memLog_->setReadOnly(true);
  memLog_->hide();
  // Stop, Pause and Resume exist only as hidden, named children of the client area; no member
  // keeps them.
  const char* const names[] = {"btnStop", "btnPause", "btnResume"};
  const char* const texts[] = {"Stop", "Pause", "Resume"};
  for (int i = 0; i < 3; ++i)
    MakeControl<QPushButton>(QString::fromLatin1(texts[i]), names[i], client, QRect(0, 0, 75, 25))
        ->hide();
}

void TfrmMain::AddFolderCommand() {
  // Every adding command loads the encoder libraries first and gives up quietly if they fail.
  if (!LoadEncoderLibraries())
    return;
  const QString folder = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Add Folder"),
      lastOpenFolder_.isEmpty() ? QDir::homePath() : lastOpenFolder_);
  if (folder.isEmpty())
    return;
  lastOpenFolder_ = folder;
  AddPaths({folder});
}

int TfrmMain::AddPaths(const QStringList& paths) {
  // Without any folder among the paths, they go straight to AddFiles without a progress window,
  // which may move a long pick to the background.
  if (std::none_of(paths.begin(), paths.end(),
                   [](const QString& path) { return QFileInfo(path).isDir(); }))
    return AddFiles(paths);
  if (!LoadEncoderLibraries())
    return 0;

  // Shown only when the search or the adding lasts longer than a moment.
  QProgressDialog progress(QStringLiteral("Searching for media files..."), QStringLiteral("Cancel"),
                           0, 0, this);
  progress.setObjectName(QStringLiteral("frmFolderProgress"));
  progress.setWindowTitle(global_.ProductTitle());
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(FolderProgressDelay);
  // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the dialog.
  // One dialog then serves both the search and the adding, and it closes only at the explicit
  // close below.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // Deep folder names are cut in the middle so that the window keeps its width.
  constexpr int kFolderTextWidth = 420;
  progress.setMinimumWidth(kFolderTextWidth + 40);
  const SourceFiles::TFolderScan scan =
      SourceFiles::ExpandPaths(paths, [&progress](int found, const QString& folder) {
        progress.setLabelText(
            QStringLiteral("Searching for media files... %1 found\n%2")
                .arg(found)
                .arg(progress.fontMetrics().elidedText(folder, Qt::ElideMiddle, kFolderTextWidth)));
        // Processing events keeps the dialog painted and its Cancel button live; returning false
        // stops the scan.
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
      });
  // A cancelled search adds nothing and reports nothing.
  if (scan.Cancelled)
    return 0;

  progress.setLabelText(QStringLiteral("Adding files..."));
  progress.setRange(0, static_cast<int>(scan.Files.size()));
  // A copy, so that AddFiles can append the files it fails to open to those the scan could not
  // read.
  QStringList unreadable = scan.Unreadable;
  const int added = AddFiles(
      scan.Files,
      [&progress](int done, int) {
        progress.setValue(done);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
      },
      &unreadable);
  progress.close();
  // Undecodable names are reported on their own. The "none found" notice comes only when there
  // were no files, no undecodable names and nothing unreadable.
  if (!scan.NotUtf8.isEmpty())
    questions_->Notice(kWarning, SourceFiles::NotUtf8Report(scan.NotUtf8));
  if (!unreadable.isEmpty())
    questions_->Notice(kWarning, SourceFiles::UnreadableReport(unreadable));
  else if (scan.Files.isEmpty() && scan.NotUtf8.isEmpty())
    questions_->Notice(kWarning, QStringLiteral("No media files were found in the folder."));
  return added;
}

void TfrmMain::ConnectCommands() {
  // Connects one action's trigger to one parameterless command of this window.
  const auto bind = [this](QAction* action, void (TfrmMain::*command)()) {
    connect(action, &QAction::triggered, this, command);
  };
  for (QPushButton* start : {btnStart_, SpeedButton1_})
    connect(start, &QPushButton::clicked, this, &TfrmMain::StartCommand);
  connect(btnAdd_, &QPushButton::clicked, this, &TfrmMain::AddCommand);
  connect(btnRemove_, &QPushButton::clicked, this, &TfrmMain::RemoveCommand);
  connect(btnClear_, &QPushButton::clicked, this, &TfrmMain::ClearCommand);
  connect(btnExit_, &QPushButton::clicked, this, &QWidget::close);
  connect(btnEdit_, &QPushButton::clicked, this,
          [this] { ShowPopupAt(btnEdit_->mapToGlobal(QPoint(0, btnEdit_->height()))); });
  connect(btnBrows_, &QPushButton::clicked, this, &TfrmMain::BrowseCommand);
  connect(btnOpen_, &QPushButton::clicked, this, &TfrmMain::OpenCommand);
  connect(btnDefault_, &QPushButton::clicked, editors_, &TParameterEditors::RestoreDefaults);

  for (QAction* add : {actAdd_, popAdd_})
    bind(add, &TfrmMain::AddCommand);
  for (QAction* addFolder : {actAddFolder_, popAddFolder_})
    bind(addFolder, &TfrmMain::AddFolderCommand);
  for (QAction* remove : {actRemove_, popRemove_})
    bind(remove, &TfrmMain::RemoveCommand);
  for (QAction* clear : {actClear_, popClear_})
    bind(clear, &TfrmMain::ClearCommand);
  for (QAction* start : {actStart_, popStart_})
    bind(start, &TfrmMain::StartCommand);
  connect(actExit_, &QAction::triggered, this, &QWidget::close);
  bind(actCheckAll_, &TfrmMain::CheckAllCommand);
  bind(actUncheckAll_, &TfrmMain::UncheckAllCommand);
  bind(actReverseCheck_, &TfrmMain::ReverseCheckCommand);
  bind(actCheck_, &TfrmMain::CheckCommand);
  bind(actUncheck_, &TfrmMain::UncheckCommand);
  for (QAction* trim : {actTrim_, popTrim_})
    bind(trim, &TfrmMain::TrimCommand);
  for (QAction* crop : {actCrop_, popCrop_})
    bind(crop, &TfrmMain::CropCommand);
  for (QAction* effects : {actEffects_, popEffects_})
    bind(effects, &TfrmMain::WaterMarkCommand);
  bind(actSettings_, &TfrmMain::SettingsCommand);
  connect(btnSettings_, &QPushButton::clicked, this, &TfrmMain::SettingsCommand);
  bind(actHelp_, &TfrmMain::HelpCommand);
  bind(actWebSite_, &TfrmMain::WebSiteCommand);
  bind(actSupport_, &TfrmMain::SupportCommand);
  bind(actAbout_, &TfrmMain::AboutCommand);
  for (int index = 0; index < TColorSchemes::Count; ++index)
    connect(actSkins_[index], &QAction::triggered, this, [this, index] { ChooseScheme(index); });
  // Each opening of the Skin menu re-reads the stored index and re-ticks the actions.
  connect(skinMenu_, &QMenu::aboutToShow, this, &TfrmMain::TickStoredScheme);
  connect(editMenu_, &QMenu::aboutToShow, this, &TfrmMain::PrepareEditMenu);
  connect(popupMenu_, &QMenu::aboutToShow, this, &TfrmMain::PreparePopupMenu);

  connect(lvFiles_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowPopupAt(lvFiles_->viewport()->mapToGlobal(pos)); });
  // Dropped paths may mix files and folders; AddPaths sorts them out.
  connect(lvFiles_, &TFileListView::FilesDropped, this, &TfrmMain::AddPaths);
  connect(picker_, &TFormatPicker::FormatPicked, this,
          [this](int code, const QString&) { editors_->Load(code); });
  connect(edDirectory_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Every text change stores the folder. That is why code that only mirrors the stored value
    // blocks this signal first.
    TIniFile(SettingsFile()).WriteString(kSettings, "OutPutDir", text);
  });
}

QString TfrmMain::LibraryFolder() const {
  return exeFolder_ + QStringLiteral("LibAV/");
}

QRect TfrmMain::At(int left, int top, int width, int height) const {
  return QRect(left, top - clientTop_, width, height);
}

void TfrmMain::showEvent(QShowEvent* event) {
  // The settings-dependent setup runs on the first show only; later shows just pass the event on.
  if (!firstShown_) {
    firstShown_ = true;
    const TIniFile settings(SettingsFile());
    {
      // The field only mirrors the stored folder here: opening the window writes nothing.
      const QSignalBlocker mirror(edDirectory_);
      SetDirectoryText(
          settings.ReadString(kSettings, "OutPutDir", TOutputNaming::DefaultOutputFolder()));
    }
    // With nothing stored, format code 1 and its named default are used.
    const int code = settings.ReadInteger(kSettings, "FormatCode", 1);
    const QString name =
        settings.ReadString(kSettings, "FormatName", QStringLiteral("iPod Video MPEG-4"));
    picker_->SetCurrentFormat(code, name);
    lvFiles_->SetupColumns();
    global_.SetVersionText(TGlobalObject::ComputeVersionText());
    setWindowTitle(global_.ProductTitle() + global_.VersionText());
    // The picker is built after its current format is set, and the editors load whichever code the
    // picker then holds.
    picker_->Build();
    editors_->Load(picker_->FormatCode());
    // The update check starts last, after the title carries the version text it reports.
    StartUpdateCheck();
  }
  QMainWindow::showEvent(event);
}

void TfrmMain::StartUpdateCheck() {
  // Cleared here, so that only a CloseForUpdate made during this check skips the exit question.
  closingForUpdate_ = false;
  TUpdateConfig config = TUpdateCheck::ConfigFromSettings(SettingsFile(), global_.DownloadLink());
  // A server given in the setup overrides the one from the settings.
  if (updateServer_)
    config.Server = *updateServer_;
  updateCheck_ = std::make_unique<TUpdateCheck>(config, *this);
  // The fetch runs on the event loop: the window shows and works while it waits.
  updateCheck_->Start(global_.ProductTitle(), global_.VersionText());
}

bool TfrmMain::AskUpgrade(const QString& caption, const QString& text) {
  return questions_->YesNo(caption, text);
}

void TfrmMain::OpenDownload(const QString& address) {
  ShellServices().OpenAddress(address);
}

void TfrmMain::CloseForUpdate() {
  closingForUpdate_ = true;
  // With the flag set, closeEvent closes without asking.
  close();
}

void TfrmMain::ShowUpdateError(const QString& text) {
  presenter_->Present(std::runtime_error(text.toStdString()));
}

void TfrmMain::SetDirectoryText(const QString& folder) {
  edDirectory_->setText(folder);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Once teardown has run, any further close is accepted without asking again or stopping anything
  // twice.
  if (closed_) {
    event->accept();
    return;
  }
  if (!closingForUpdate_ &&
      !questions_->YesNo(kWarning, QStringLiteral("Do you really want to exit?"))) {
    event->ignore();
    return;
  }
  // A settings file that cannot be written is reported, but must not keep the user from leaving.
  try {
    picker_->SaveGroupStates();
  } catch (const std::exception& error) {
    presenter_->Present(error);
  }
  // The driver's handlers go first, so the stopped task reports to nobody.
  driver_.reset();
  encoder_->Stop(true);
  // The encoder stops before the preview player; closed_ is then set, so the destructor finds the
  // driver already reset.
  preview_->Player().Stop(false);
  closed_ = true;
  event->accept();
}

// --- the file list's commands -------------------------------------------------------------

bool TfrmMain::LoadEncoderLibraries() {
  // Libraries that are already loaded skip the load; otherwise the encoder loads them from the
  // library folder.
  return FFLoader().LibsLoaded(EncoderLibraries) || encoder_->LoadAVLib(LibraryFolder());
}

void TfrmMain::AddCommand() {
  if (!LoadEncoderLibraries())
    return;
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilter(OpenDialogFilters());
  // Each filter shows its patterns in the dialog.
  dialog.setOption(QFileDialog::HideNameFilterDetails, false);
  dialog.setSizeGripEnabled(true);
  // Not the program's working folder: the user's files, then wherever files were last picked.
  dialog.setDirectory(lastOpenFolder_.isEmpty() ? QDir::homePath() : lastOpenFolder_);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // The next open or folder dialog starts in the folder files were last picked from.
  lastOpenFolder_ = dialog.directory().absolutePath();
  AddFiles(dialog.selectedFiles());
}

int TfrmMain::AddFiles(const QStringList& paths, const TJobList::TAddProgress& progress,
                       QStringList* notOpened) {
  if (!LoadEncoderLibraries())
    return 0;
  // Names Qt could not decode lead nowhere; the user learns why they are not added.
  QStringList lost, usable;
  for (const QString& path : paths)
    (SourceFiles::NameLost(path) ? lost : usable) << path;
  if (!lost.isEmpty())
    questions_->Notice(kWarning, SourceFiles::NotUtf8Report(lost));
  // A folder's files come with their own progress and report; a long pick of files is added in
  // the background.
  if (!progress && notOpened == nullptr && usable.size() > ForegroundAddLimit) {
    AddFilesInBackground(usable);
    return 0;
  }
  const int added = jobs_->AddFiles(usable, progress, notOpened);
  FilesAdded(added);
  return added;
}

void TfrmMain::AddFilesInBackground(const QStringList& paths) {
  // Only one background addition can run at a time; a second one is refused with a beep.
  if (!jobs_->BeginAddFiles(paths)) {
    QApplication::beep();  // an addition is still running
    return;
  }
  auto* progress = new QProgressDialog(QStringLiteral("Adding files..."), QStringLiteral("Cancel"),
                                       0, static_cast<int>(paths.size()), this);
  progress->setWindowTitle(QStringLiteral("Add"));
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumDuration(500);
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  // Cancel only asks the list to stop; the dialog goes away when AddFinished arrives.
  connect(progress, &QProgressDialog::canceled, jobs_.get(), &TJobList::CancelAdd);
  connect(jobs_.get(), &TJobList::AddProgress, progress,
          [progress](int done, int) { progress->setValue(done); });
  // The dialog is the context object of both connections, so they end when it is deleted. The
  // deletion is deferred because the dialog may still be emitting.
  connect(jobs_.get(), &TJobList::AddFinished, progress, [this, progress](int added) {
    progress->deleteLater();
    FilesAdded(added);
  });
}

void TfrmMain::FilesAdded(int added) {
  MirrorOutputFolder();
  // An addition of zero leaves the commands enabled or disabled as they were.
  if (added > 0) {
    btnStart_->setEnabled(true);
    SpeedButton1_->setEnabled(true);
    actStart_->setEnabled(true);
    EnableListCommands(true);
  }
  // With any row in the list, the first row is selected and the list gets the focus.
  if (jobs_->Count() > 0) {
    lvFiles_->SelectRow(0);
    lvFiles_->setFocus();
  }
}

void TfrmMain::EnableListCommands(bool enabled) {
  btnRemove_->setEnabled(enabled);
  btnClear_->setEnabled(enabled);
  actRemove_->setEnabled(enabled);
  actClear_->setEnabled(enabled);
}

void TfrmMain::RemoveCommand() {
  const int row = lvFiles_->SelectedRow();
  if (row < 0)
    return;
  // Remove gives the row to select next. A negative row stops the preview and is still handed to
  // SelectRow.
  const int next = jobs_->Remove(row);
  if (next < 0)
    StopPreview();
  lvFiles_->SelectRow(next);
}

void TfrmMain::ClearCommand() {
  if (jobs_->Count() == 0)
    return;
  jobs_->Clear();
  StopPreview();
  // The viewport is repainted after the list empties.
  lvFiles_->viewport()->update();
}

void TfrmMain::CheckAllCommand() {
  jobs_->CheckAll();
}

void TfrmMain::UncheckAllCommand() {
  jobs_->UncheckAll();
}

void TfrmMain::ReverseCheckCommand() {
  jobs_->ReverseCheck();
}

void TfrmMain::CheckCommand() {
  // Without a selected row, Check and Uncheck do nothing.
  if (lvFiles_->SelectedRow() >= 0)
    jobs_->Check(lvFiles_->SelectedRow());
}

void TfrmMain::UncheckCommand() {
  if (lvFiles_->SelectedRow() >= 0)
    jobs_->Uncheck(lvFiles_->SelectedRow());
}

void TfrmMain::PreparePopupMenu() {
  // Row commands need a non-empty list and a selected row. Add is always enabled.
  const bool rowChosen = jobs_->Count() > 0 && lvFiles_->SelectedRow() >= 0;
  for (QAction* action :
       {popCrop_, popTrim_, popEffects_, popFileInfo_, popRemove_, popClear_, popStart_})
    action->setEnabled(rowChosen);
  popAdd_->setEnabled(true);
}

void TfrmMain::PrepareEditMenu() {
  const bool rowChosen = jobs_->Count() > 0 && lvFiles_->SelectedRow() >= 0;
  for (QAction* action : {actCrop_, actTrim_, actEffects_, actCheckAll_, actUncheckAll_,
                          actReverseCheck_, actCheck_, actUncheck_})
    action->setEnabled(rowChosen);
  // Opening the Edit menu also shows the effects entries, in this menu and in the pop-up menu.
  actEffects_->setVisible(true);
  popEffects_->setVisible(true);
}

void TfrmMain::TrimCommand() {
  if (jobs_->Count() == 0)
    return;
  StopPreview();
  // The trim window is created once and reused; the destructor deletes it before the list goes.
  if (frmTrim_ == nullptr)
    frmTrim_ = new TfrmTrim(EditedList(), LibraryFolder(), this);
  frmTrim_->ShowModal();
}

void TfrmMain::CropCommand() {
  if (jobs_->Count() == 0)
    return;
  StopPreview();
  // The crop and watermark windows are built for each use and destroyed when ShowModal returns.
  TfrmCrop(EditedList(), LibraryFolder(), this).ShowModal();
}

void TfrmMain::WaterMarkCommand() {
  if (jobs_->Count() == 0)
    return;
  StopPreview();
  TfrmWaterMark(EditedList(), LibraryFolder(), this).ShowModal();
}

TEditedList& TfrmMain::EditedList() {
  // The adapter is created once and kept for later editing windows.
  if (editedList_ == nullptr)
    editedList_ = std::make_unique<TFileListRows>(*jobs_, *lvFiles_);
  return *editedList_;
}

void TfrmMain::ShowPopupAt(const QPoint& globalPos) {
  popupMenu_->popup(globalPos);
}

// --- conversion ---------------------------------------------------------------------------

void TfrmMain::StartCommand() {
  // The driver is null once the window has closed.
  if (driver_ != nullptr)
    driver_->Start();
  // Mirrored after starting, because output naming may fall back to the default folder and store
  // it.
  MirrorOutputFolder();
}

void TfrmMain::CheckFrameSize() {
  editors_->ValidateFrameSize();
}

void TfrmMain::ShowMessage(const QString& text) {
  questions_->Notice(kWarning, text);
}

void TfrmMain::PresentError(const QString& text) {
  presenter_->Present(std::runtime_error(text.toStdString()));
}

void TfrmMain::StopPreview() {
  preview_->Stop();
}

TfrmProgress& TfrmMain::ProgressWindow() {
  if (frmProgress_ == nullptr) {
    // The progress window is created on first use. Its preview image comes from the driver while
    // one exists, and is empty otherwise.
    frmProgress_ = new TfrmProgress(
        SettingsFile(), *questions_,
        [this] { return driver_ != nullptr ? driver_->LastPreview() : QImage(); }, this);
    // The run control lives in a member, so the progress window can keep using it after this call.
    runControl_ = TfrmProgress::EncoderControl(*encoder_);
    frmProgress_->SetRunControl(runControl_.get());
    frmProgress_->SetErrorPresenter(
        [this](const std::exception& error) { presenter_->Present(error); });
  }
  return *frmProgress_;
}

void TfrmMain::ShowProgress() {
  MirrorOutputFolder();
  ProgressWindow().ShowModal();
}

void TfrmMain::CloseProgress() {
  if (frmProgress_ != nullptr)
    frmProgress_->close();
}

void TfrmMain::SetProgressLabels(const TProgressLabels& labels) {
  TfrmProgress& window = ProgressWindow();
  window.SetLabels(labels.Time, labels.Length, labels.Size, labels.Counter, labels.Output,
                   labels.Source);
  // A negative percent updates the labels and leaves the bar as it is.
  if (labels.Percent >= 0)
    window.SetBar(labels.Percent);
}

void TfrmMain::SetProgressBar(int percent) {
  ProgressWindow().SetBar(percent);
}

// Re-enables every adding, start and list command.
void TfrmMain::EnableButtons() {
  btnAdd_->setEnabled(true);
  btnStart_->setEnabled(true);
  SpeedButton1_->setEnabled(true);
  actAdd_->setEnabled(true);
  actStart_->setEnabled(true);
  EnableListCommands(true);
}

void TfrmMain::RunCompletionActions() {
  // The completion actions receive the output folder shown in the field.
  ProgressWindow().RunCompletionActions(edDirectory_->text());
}

// --- output folder --------------------------------------------------------------------------

void TfrmMain::BrowseCommand() {
  // The folder dialog is created once; whatever it holds as chosen when it closes is applied.
  if (fmDirectory_ == nullptr)
    fmDirectory_ = new TfmDirectory(this, questions_);
  fmDirectory_->exec();
  ApplyChosenFolder(fmDirectory_->ChosenFolder());
}

void TfrmMain::ApplyChosenFolder(const QString& folder) {
  // The field's change stores the folder; the same folder again stores nothing.
  if (!folder.isEmpty() && folder != edDirectory_->text())
    SetDirectoryText(folder);
}

void TfrmMain::MirrorOutputFolder() {
  // The output naming falls back to the default folder, and stores it, when the chosen one cannot
  // be created: the field shows the folder the outputs actually go to.
  const QString stored =
      TIniFile(SettingsFile())
          .ReadString(kSettings, "OutPutDir", TOutputNaming::DefaultOutputFolder());
  // Only a differing value is written to the field, with its signal blocked, so mirroring never
  // stores anything.
  if (stored != edDirectory_->text()) {
    const QSignalBlocker mirror(edDirectory_);
    SetDirectoryText(stored);
  }
}

void TfrmMain::OpenCommand() {
  TfrmProgress::OpenOutputFolder(SettingsFile(), edDirectory_->text());
}

// --- colour schemes and help ----------------------------------------------------------------

void TfrmMain::TickStoredScheme() {
  // Here an absent index reads as 1, and an out-of-range one leaves no scheme ticked.
  const int stored = TIniFile(SettingsFile()).ReadInteger(kSettings, "skinIndex", 1);
  tickedScheme_ = stored >= 0 && stored < TColorSchemes::Count ? stored : -1;
  for (int index = 0; index < TColorSchemes::Count; ++index)
    actSkins_[index]->setChecked(index == tickedScheme_);
}

void TfrmMain::ChooseScheme(int index) {
  if (index < 0 || index >= TColorSchemes::Count)
    return;
  if (index == tickedScheme_) {
    actSkins_[index]->setChecked(true);  // the click must not untick it
    return;
  }
  const bool visible = isVisible();
  // The window is hidden while the scheme changes and shown again only if it was visible before.
  hide();
  TColorSchemes::Apply(index);
  tickedScheme_ = index;
  for (int other = 0; other < TColorSchemes::Count; ++other)
    actSkins_[other]->setChecked(other == index);
  if (visible)
    show();
  lvFiles_->viewport()->update();
  // The new index is stored, so the next start applies it and the Skin menu ticks it.
  TIniFile(SettingsFile()).WriteInteger(kSettings, "skinIndex", index);
}

void TfrmMain::SettingsCommand() {
  if (frmSettings_ == nullptr)
    frmSettings_ = new TfrmSettings(global_.CatalogueFile(), SettingsFile(), *questions_, this);
  // Cancel leaves the picker and editors as they were.
  if (frmSettings_->exec() != QDialog::Accepted)
    return;
  // Ok stored a format and its profile: show them here too.
  picker_->SetCurrentFormat(frmSettings_->FormatCode(), frmSettings_->FormatName());
  picker_->Build(frmSettings_->FormatName());
  editors_->Load(frmSettings_->FormatCode());
}

void TfrmMain::AboutCommand() {
  if (frmAbout_ == nullptr)
    frmAbout_ = new TfrmAbout(global_.ProductTitle(), global_.ProductPageLink(), this);
  frmAbout_->exec();
}

void TfrmMain::HelpCommand() {
  ShellServices().OpenAddress(global_.HelpLink());
}

void TfrmMain::WebSiteCommand() {
  ShellServices().OpenAddress(global_.ProductPageLink());
}

void TfrmMain::SupportCommand() {
  // Support opens the root of the product page's site.
  ShellServices().OpenAddress(MakerHomePage(global_.ProductPageLink()));
}

// --- preview, preferences and file information ----------------------------------------------

void TfrmMain::ConnectPreview() {
  // A double click plays the preview, and each change of current row tells the preview which row
  // to show.
  connect(lvFiles_, &TFileListView::RowDoubleClicked, preview_, [this](int) { preview_->Play(); });
  connect(lvFiles_->selectionModel(), &QItemSelectionModel::currentRowChanged, preview_,
          [this](const QModelIndex& current) { preview_->RowSelected(current.row()); });
  connect(actPreference_, &QAction::triggered, this, &TfrmMain::PreferenceCommand);
  connect(popFileInfo_, &QAction::triggered, this, &TfrmMain::FileInfoCommand);
}

void TfrmMain::PreferenceCommand() {
  if (frmPreference_ == nullptr)
    frmPreference_ = new TfrmPreference(SettingsFile(), questions_, this);
  frmPreference_->exec();
}

void TfrmMain::FileInfoCommand() {
  if (frmFileInfo_ == nullptr)
    frmFileInfo_ = new TfrmFileInfo(this);
  const int row = lvFiles_->SelectedRow();
  // Without a selected row, an empty name is passed, and the dialog opens with every field empty.
  frmFileInfo_->ShowFile(row >= 0 ? jobs_->Record(row).SourceFile : QString());
  frmFileInfo_->exec();
}
