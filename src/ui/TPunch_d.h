// TPunch_d: the main window. The file browser with its shortcut dropdown on the left; the status
// lines, machine chooser, file name, indicator, NC editor and transfer buttons on the right. It
// is the station's Panel (status line, LED, buttons, message boxes, file dialogs, questions) and
// owns the station, whose document is the editor.
//
// The window holds layout and wiring: every button and menu command hands over to one command
// of the station (send_command, receive_command, clear_command, switch_machine, start_up, ...),
// which holds the rules; the window adds only what is its own (captions, focus, the file list).
#pragma once

#include "automation/AutomationHost.h"
#include "config/ProfileStore.h"
#include "station/Panel.h"
#include "station/Utilities.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTreeView;

namespace norvane {

class ScriptHost;

class FindDialog;
class Led;
class NcEditor;
class SoundPlayer;
class Station;
class TPrint_Columns;
class TDirectories;
class TMachines;
class TSettingsDialog;
class WindowDialogs;

class TPunch_d : public QMainWindow, public Panel, public AutomationHost
{
    Q_OBJECT
public:
    // `dialogs` answers the window's questions and file dialogs (tests pass their own); the
    // window does not take ownership. Null: the real dialogs.
    explicit TPunch_d(const QString &userDir, WindowDialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~TPunch_d() override;

    // The start-up of the program after the window's creation: command line, language,
    // machine list, profile, shortcuts. Returns whether the window is to start minimised.
    bool startUp(const QStringList &args);

    Station &station() { return *m_station; }
    NcEditor *editor() const { return Memo1; }
    const QString &currentFile() const;
    const QString &applicationTitle() const { return m_applicationTitle; }
    // The manual Help opens: the user files folder's Norvane.html, else the installed one, else
    // the source tree's; the first when none exists.
    static QString helpFilePath(const QString &userDir);
    const QString &helpFile() const { return m_helpFile; }
    const QString &folder() const { return m_folder; }
    int printMargin() const { return m_printMargin; }
    // The print columns dialog (its ticked number is what the settings dialog stores).
    TPrint_Columns *printColumns() const { return m_printColumns; }
    // Prints a file (empty: the editor) in `columns` columns: on the printer through a preview,
    // or, when no printer is installed, into a PDF file the user names. Page by page with
    // progress; false when nothing was printed.
    bool print_program(const QString &path, int columns);
    // Runs a script file once (a ".pcu" utility); false when it could not be loaded. The script
    // host installs this; without one a script utility is reported as not loadable.
    void setScriptRunner(std::function<bool(const QString &path)> runner) { m_runScript = std::move(runner); }
    // The File menu's utility items (DNCUtilities.ini).
    const UtilityItems &utilities() const { return m_utilities; }
    QAction *utilityAction(int i) const { return m_utilityActions[i]; }

    // Panel
    void note(const QString &text) override;
    void settings_line(const QString &text) override;
    void note_color(qint32 bgr) override;
    void led(bool showon) override;
    void enable_buttons() override;
    void disable_buttons() override;
    void set_clear_button(int button_type) override;
    int clear_button_type() const override { return m_clearType; }
    void show_file_name(const QString &path) override;
    MessageAnswer Mess(const QString &title, const QString &body, MessKind kind) override;
    bool take_escape() override;
    void apply_profile_view(const Profile &profile) override;
    QString ask_save_file_name(const QString &folder, const QString &suggested, const QString &ext) override;
    QString ask_open_file_name(const QString &folder) override;
    QString ask_open_binary_file(const QString &folder) override;
    void show_binary_receive() override;
    bool ask_yes_no(const QString &caption, const QString &text) override;
    bool load_editor_file(const QString &path) override;
    // Clear puts a short program on the clipboard, so that a mistaken Clear can be undone.
    void keep_cleared_text(const QString &text) override;
    // The language changed: the window and its three settings dialogs show the new texts.
    void apply_language_view() override;
    void play_sound(const QString &path) override;

    // AutomationHost (TPunch_dAutomation.cpp): what the bus objects reach through the window.
    Station &automationStation() override { return *m_station; }
    QStringList machineList() const override;
    void setMachineList(const QStringList &names) override;
    QString machineText() const override;
    bool chooseListedMachine(const QString &name) override;
    QString statusText() const override;
    void showFileNameText(const QString &text) override;
    quint64 nativeWindowId() const override;
    void restoreWindow() override;
    void closeWindow() override;
    void saveCommand() override { SaveButtonClick(); }

    // Operations the engines and dialogs use.
    MessageAnswer check_if_file_saved() override;
    bool save_editor_file();
    bool save_file(const QString &FileName);
    void check_use_subs();
    void set_form_caption();
    void set_machine_dropdown();
    void set_main_form_language();
    // The station loads the language; the window then takes its texts.
    void applyLanguage(const QString &name);
    bool Check_Shortcut(const QString &path, bool level_up = false);
    void LoadDirectories();

    // The dialogs of the Settings menu and what they ask of the window.
    TSettingsDialog *settingsDialog() const { return m_settingsDialog; }
    TMachines *machinesDialog() const { return m_machinesDialog; }
    TDirectories *directoriesDialog() const { return m_directoriesDialog; }
    SoundPlayer &sounds() const { return *m_sound; }
    WindowDialogs &windowDialogs() const { return *m_dialogs; }
    // The help file at a topic (100 the index, 80 the scripts).
    void showHelp(int topic);
    // After the settings dialog's Save and Cancel: the views that show settings.
    void settingsSaved();
    void settingsKeptUnsaved();
    // The machine list as MachineDropdown shows it, and its changes by the machines dialog.
    QStringList machineNames() const;
    void addMachineItem(const QString &name);
    void machineRenamed(const QString &from, const QString &to);
    // The list was reloaded after a machine was deleted: when the active one went, the first
    // machine left becomes active.
    void machineDeleted();
    // A caption with a keyboard mnemonic: one a language text places itself stays, otherwise
    // the first letter takes it.
    static QString withMnemonic(const QString &text);

public Q_SLOTS:
    void SendButtonClick();
    void ReceiveButtonClick();
    void SaveButtonClick();
    void ClearButtonClick();
    void GetButtonClick();
    void LevelUpButtonClick();
    void PrintFileButtonClick();
    void SetupSheetButtonClick();
    // The utility item i (0-based) of the File menu.
    void UtilityClick(int i);
    void PrintWindowButtonClick();
    void LoadMenuClick();
    // File > Renumber: the editor's program with the machine's renumber settings.
    void Renumber1Click();
    // File > Direct File > Send Text: a file streamed from disk to the machine.
    void SendTextClick();
    // File > Direct File > Receive Text: the next program straight into a file.
    void CustomItem7Click();
    // File > Direct File > Send Binary / Receive Binary.
    void SendBinaryClick();
    void ReceiveBinaryClick();
    // File > Vistaro > Load From Vistaro / Send To Vistaro / DNC From Vistaro.
    void LoadFromVistaroClick();
    void SendToVistaroClick();
    void DNCFromVistaroClick();
    void SelectStartClick();
    void ConfigurationClick();
    void MachinesClick();
    void DirectoriesClick();
    void HelpIndexClick();
    void AboutClick();
    void MachineDropdownChange();
    void validate_directory(int index);
    void openFind();
    void openReplace();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    bool FormCloseQuery();
    void FormClose();
    void selectMachine(const QString &name);
    void setApplicationTitle(const QString &title);
    // Opens a folder in the list. `own` marks a change the window makes itself (no reaction).
    void openFolder(const QString &path, bool own);
    void folderChanged();
    void matchDefaultFolder();
    QStringList selectedPaths() const;
    void onFilesDropped(const QStringList &paths, bool fromFileList);
    void setFileListCaptions();
    int messKind(MessKind kind) const;
    // The print columns dialog, then the print routine with m_printPath.
    void printWithColumns();
    // Reads DNCUtilities.ini into the File menu's items.
    void loadUtilities();
    // Starts what a utility or the setup-sheet button comes to.
    void launch(const Launch &what);

    QString m_userDir;
    WindowDialogs *m_dialogs;
    std::unique_ptr<WindowDialogs> m_ownDialogs;
    std::unique_ptr<Station> m_station;
    // The station's scripts (the profile's four, utility scripts); events are processed while a
    // long script runs, so that Escape and Clear/Cancel halt it.
    std::unique_ptr<ScriptHost> m_scripts;

    // Left pane
    QComboBox *ShortcutDropdown;
    QTreeView *FileList;
    QFileSystemModel *m_model;
    QPushButton *LevelUpButton, *GetButton, *PrintFileButton, *SetupSheetButton;
    QSplitter *Splitter1;
    // Right pane
    QLabel *Label1, *StatusLabel, *SubProgramLabel, *Label5, *Label4;
    QComboBox *MachineDropdown;
    QLineEdit *FilenameDisplayBox;
    Led *LED1;
    NcEditor *Memo1;
    QPushButton *ReceiveButton, *SaveButton, *SendButton, *ClearButton, *PrintWindowButton, *CloseButton;
    // Menus
    QMenu *m_fileMenu, *m_editMenu, *m_settingsMenu, *m_helpMenu;
    QAction *m_loadAction, *m_saveAsAction, *m_renumberAction, *m_exitAction;
    QMenu *m_directMenu = nullptr;
    QAction *m_sendTextAction, *m_receiveTextAction, *m_sendBinaryAction, *m_receiveBinaryAction;
    QMenu *m_vistaroMenu = nullptr;
    QAction *m_loadFromVistaroAction, *m_sendToVistaroAction, *m_dncFromVistaroAction;
    class TBinaryReceiveForm *m_binaryReceiveForm = nullptr;
    QAction *m_cutAction, *m_copyAction, *m_pasteAction, *m_selectAllAction, *m_findAction, *m_replaceAction;
    QAction *m_configurationAction, *m_machinesAction, *m_directoriesAction;
    QAction *m_selectStartAction, *m_indexAction, *m_aboutAction;
    TSettingsDialog *m_settingsDialog = nullptr;
    TDirectories *m_directoriesDialog = nullptr;
    TMachines *m_machinesDialog = nullptr;
    SoundPlayer *m_sound = nullptr;
    FindDialog *m_findDialog = nullptr, *m_replaceDialog = nullptr;
    TPrint_Columns *m_printColumns = nullptr;
    QAction *m_utilityActions[10] = {};
    UtilityItems m_utilities;
    std::function<bool(const QString &)> m_runScript;

    QString m_printPath;
    QString m_folder; // the list's folder; empty for the drive view
    QString m_applicationTitle;
    QString m_helpFile;
    QList<DirShortcut> m_shortcuts;
    bool m_shortcutsLoaded = false;
    bool m_shortcutGuard = false;
    bool m_escape = false;
    int m_clearType = 1;
    int m_printMargin = 0;
};

} // namespace norvane
