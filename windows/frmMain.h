#pragma once

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "jobs/ConversionView.h"
#include "jobs/JobList.h"
#include "settings/GlobalObject.h"
#include "update/UpdateHost.h"
#include "windows/ErrorPresenter.h"
#include "windows/frmProgress.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;
class TConversionDriver;
class TFFEncoder;
class TFileListView;
class TFormatPicker;
class TParameterEditors;
class TPreviewGroup;
class TUserQuestions;
class TEditedList;
class TfrmAbout;
class TfrmFileInfo;
class TfrmPreference;
class TfmDirectory;
class TfrmSettings;
class TUpdateCheck;
class TfrmTrim;

// Where the window keeps its files and how it asks the user. Empty paths are the program's
// own (beside the executable, see TGlobalObject); null questions are message boxes.
struct TMainWindowSetup {
  QString ExeFolder;
  QString SettingsFile;
  QString CatalogueFile;
  TUserQuestions* Questions = nullptr;   // not owned
  TErrorPresenter* Presenter = nullptr;  // not owned; null: the window's own
  // The update server; unset: the settings key "UpdateServer" or the built-in one. "" turns the
  // check off.
  std::optional<QString> UpdateServer;
};

// The main window: the file list, the format picker and parameter editors, the output folder,
// the preview area, the menus and the colour schemes. It is the conversion driver's view
// (message boxes, error presentation, the modal progress window). Main thread only.
class TfrmMain : public QMainWindow, public TConversionView, public TUpdateHost {
  Q_OBJECT

 public:
  static constexpr int ClientWidth = 770;
  static constexpr int ClientHeight = 524;
  // Milliseconds a folder search or adding runs before its progress window shows.
  static constexpr int FolderProgressDelay = 500;

  using TSetup = TMainWindowSetup;

  explicit TfrmMain(const TSetup& setup = TSetup(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  const TGlobalObject& Global() const { return global_; }
  TJobList& Jobs() { return *jobs_; }
  TFileListView* FileList() const { return lvFiles_; }
  TFormatPicker* Picker() const { return picker_; }
  TParameterEditors* Editors() const { return editors_; }
  QLineEdit* DirectoryField() const { return edDirectory_; }
  QMenu* PopupMenu() const { return popupMenu_; }
  QMenu* EditMenu() const { return editMenu_; }
  QMenu* SkinMenu() const { return skinMenu_; }
  QPlainTextEdit* Log() const { return memLog_; }
  TFFEncoder& Encoder() { return *encoder_; }
  TPreviewGroup* Preview() const { return preview_; }

  // The open dialog's filters, as Qt's name filter text.
  static QString OpenDialogFilterText();
  // The maker's home page: the root of the product page's site.
  static QString MakerHomePage(const QString& productPage);

  // The commands of the buttons and menus.
  void AddCommand();  // the open dialog, then AddFiles
  // Adds the picked (or dropped) files by the list's rules and selects the first row. Returns
  // the number of rows added; nothing when the codec libraries cannot be loaded. `progress` and
  // `notOpened` as in TJobList::AddFiles. Names that are not valid UTF-8 are named in a notice
  // and left out.
  int AddFiles(const QStringList& paths, const TJobList::TAddProgress& progress = {},
               QStringList* notOpened = nullptr);
  void AddFolderCommand();  // the folder picker, then AddPaths
  // Adds dropped or picked paths where a folder stands for the accepted files inside it and its
  // subfolders (SourceFiles::ExpandPaths). A search or an adding that takes more than a moment
  // shows its progress with a Cancel button; the files that could not be read are named in one
  // notice at the end. Paths without a folder go to AddFiles as they are. Returns the rows added.
  int AddPaths(const QStringList& paths);
  // More files than this are added in the background (AddFiles then returns 0 at once): rows
  // appear as their files are probed, under a progress window with Cancel.
  static constexpr int ForegroundAddLimit = 20;
  void RemoveCommand();
  void ClearCommand();
  void CheckAllCommand();
  void UncheckAllCommand();
  void ReverseCheckCommand();
  void CheckCommand();
  void UncheckCommand();
  void StartCommand();
  void BrowseCommand();
  // What Browse does with the picker's chosen folder: shows and stores it unless it is empty or
  // the folder shown already.
  void ApplyChosenFolder(const QString& folder);
  void OpenCommand();
  void SettingsCommand();  // the hidden "&Settings" button and "Se&ttings" item
  void AboutCommand();
  void HelpCommand();
  void WebSiteCommand();
  void SupportCommand();
  // The editing windows of the selected row: "&Trim", "&Crop", "&Video Effect && Water Mark".
  void TrimCommand();
  void CropCommand();
  void WaterMarkCommand();
  void PreferenceCommand();  // Tools, "&Preference"
  void FileInfoCommand();    // the file list's "Video Infomation"

  // The colour scheme command of Skin item `index`: nothing when that item is ticked already.
  void ChooseScheme(int index);
  // Ticks the Skin item stored in "skinIndex" (read with the default 1), as opening the menu does.
  void TickStoredScheme();
  int TickedScheme() const { return tickedScheme_; }

  // The enabling done when the pop-up menu and the "&Edit" menu open.
  void PreparePopupMenu();
  void PrepareEditMenu();

  // Set by the update check so that its close asks nothing.
  void SetClosingForUpdate(bool value) { closingForUpdate_ = value; }
  // The update check started when the window was first shown (null before).
  TUpdateCheck* UpdateCheck() const { return updateCheck_.get(); }

  QMenu* FileMenu() const { return fileMenu_; }
  QMenu* ToolsMenu() const { return toolsMenu_; }
  QMenu* HelpMenu() const { return helpMenu_; }
  QPushButton* StartButton() const { return btnStart_; }
  QPushButton* LargeStartButton() const { return SpeedButton1_; }

  // TConversionView.
  void CheckFrameSize() override;
  void ShowMessage(const QString& text) override;
  void PresentError(const QString& text) override;
  void StopPreview() override;
  void ShowProgress() override;
  void CloseProgress() override;
  void SetProgressLabels(const TProgressLabels& labels) override;
  void SetProgressBar(int percent) override;
  void EnableButtons() override;
  void RunCompletionActions() override;

  // TUpdateHost.
  bool AskUpgrade(const QString& caption, const QString& text) override;
  void OpenDownload(const QString& address) override;
  void CloseForUpdate() override;
  void ShowUpdateError(const QString& text) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // A rectangle given in client pixels (from the top of the menu bar) in the controls' container.
  QRect At(int left, int top, int width, int height) const;
  // The codec libraries' folder "LibAV" beside the executable.
  QString LibraryFolder() const;
  void BuildMenus();
  void BuildToolRow(QWidget* client);
  void BuildPreviewGroup(QWidget* client);
  void BuildBottomGroup(QWidget* client);
  void BuildHiddenControls(QWidget* client);
  void ConnectCommands();
  void ConnectPreview();
  void EnableListCommands(bool enabled);
  bool LoadEncoderLibraries();
  void ShowPopupAt(const QPoint& globalPos);
  void SetDirectoryText(const QString& folder);
  // The update check of the first show (replaces a finished one).
  void StartUpdateCheck();
  // Shows the stored "OutPutDir" in the field (without storing it again).
  void MirrorOutputFolder();
  void AddFilesInBackground(const QStringList& paths);
  // The window's state after rows were added.
  void FilesAdded(int added);
  // Created on the first run and kept.
  TfrmProgress& ProgressWindow();
  QString SettingsFile() const { return global_.SettingsFile(); }
  TEditedList& EditedList();

  TGlobalObject global_;
  QString exeFolder_;       // ends in "/"
  QString lastOpenFolder_;  // where the open dialog was left; the home folder at first
  std::unique_ptr<TUserQuestions> ownQuestions_;
  TUserQuestions* questions_;
  TErrorPresenter ownPresenter_;
  TErrorPresenter* presenter_;
  std::unique_ptr<TFFEncoder> encoder_;
  std::unique_ptr<TJobList> jobs_;
  std::unique_ptr<TConversionDriver> driver_;
  std::optional<QString> updateServer_;
  std::unique_ptr<TUpdateCheck> updateCheck_;
  int clientTop_ = 0;  // the menu bar's height
  bool firstShown_ = false;
  bool closingForUpdate_ = false;
  bool closed_ = false;
  int tickedScheme_ = -1;
  TfrmProgress* frmProgress_ = nullptr;
  std::unique_ptr<TfrmProgress::TRunControl> runControl_;

  // Controls.
  TFileListView* lvFiles_;
  TFormatPicker* picker_;
  TParameterEditors* editors_;
  QPushButton* btnAdd_;
  QPushButton* btnRemove_;
  QPushButton* btnClear_;
  QPushButton* btnEdit_;
  QPushButton* btnStart_;
  QPushButton* btnExit_;
  QPushButton* btnSettings_;
  QPushButton* btnDefault_;
  QPushButton* btnBrows_;
  QPushButton* btnOpen_;
  QPushButton* SpeedButton1_;
  QLineEdit* edDirectory_;
  QGroupBox* grpPreview_;
  QFrame* pan1_;
  QSlider* trcPreview_;
  QSlider* trcVolume_;
  QCheckBox* ckMute_;
  QPlainTextEdit* memLog_;
  TfrmAbout* frmAbout_ = nullptr;
  TfmDirectory* fmDirectory_ = nullptr;
  TfrmSettings* frmSettings_ = nullptr;
  std::unique_ptr<TEditedList> editedList_;  // the list as the editing windows see it
  TfrmTrim* frmTrim_ = nullptr;              // created on first use and kept
  TPreviewGroup* preview_ = nullptr;
  TfrmPreference* frmPreference_ = nullptr;
  TfrmFileInfo* frmFileInfo_ = nullptr;

  // Menus and their items.
  QMenu* fileMenu_;
  QMenu* editMenu_;
  QMenu* toolsMenu_;
  QMenu* skinMenu_;
  QMenu* helpMenu_;
  QMenu* popupMenu_;
  QAction* actSkins_[7] = {};
  // "&File".
  QAction* actAdd_;
  QAction* actAddFolder_;
  QAction* actRemove_;
  QAction* actClear_;
  QAction* actStart_;
  QAction* actSettings_;
  QAction* actExit_;
  // "&Edit".
  QAction* actCrop_;
  QAction* actTrim_;
  QAction* actEffects_;
  QAction* actCheckAll_;
  QAction* actUncheckAll_;
  QAction* actReverseCheck_;
  QAction* actCheck_;
  QAction* actUncheck_;
  // "&Tools" and "&Help".
  QAction* actPreference_;
  QAction* actHelp_;
  QAction* actWebSite_;
  QAction* actSupport_;
  QAction* actAbout_;
  // The file list's pop-up menu.
  QAction* popAdd_;
  QAction* popAddFolder_;
  QAction* popRemove_;
  QAction* popClear_;
  QAction* popCrop_;
  QAction* popTrim_;
  QAction* popEffects_;
  QAction* popFileInfo_;
  QAction* popStart_;
};
