// TPunch_d: the main window. The file browser with its shortcut dropdown on the left; the status
// lines, machine chooser, file name, indicator, NC editor and transfer buttons on the right. It
// is the station's Panel (status line, LED, buttons, message boxes, file dialogs, questions) and
// owns the station, whose document is the editor.
//
// The window holds layout and wiring: every button and menu command hands over to one command
// of the station (send_command, receive_command, clear_command, switch_machine, start_up, ...),
// which holds the rules; the window adds only what is its own (captions, focus, the file list).
#pragma once

#include "station/Panel.h"

#include <QMainWindow>
#include <QStringList>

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

class FindDialog;
class Led;
class NcEditor;
class Station;
class WindowDialogs;

class TPunch_d : public QMainWindow, public Panel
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
    const QString &folder() const { return m_folder; }
    int printMargin() const { return m_printMargin; }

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
    void apply_language_view() override { set_main_form_language(); }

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

public Q_SLOTS:
    void SendButtonClick();
    void ReceiveButtonClick();
    void SaveButtonClick();
    void ClearButtonClick();
    void GetButtonClick();
    void LevelUpButtonClick();
    void PrintFileButtonClick();
    void SetupSheetButtonClick();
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
    struct Shortcut
    {
        QString description, path;
    };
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

    QString m_userDir;
    WindowDialogs *m_dialogs;
    std::unique_ptr<WindowDialogs> m_ownDialogs;
    std::unique_ptr<Station> m_station;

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
    QAction *m_selectStartAction, *m_indexAction, *m_aboutAction;
    FindDialog *m_findDialog = nullptr, *m_replaceDialog = nullptr;

    QString m_printPath;
    QString m_folder; // the list's folder; empty for the drive view
    QString m_applicationTitle;
    QString m_helpFile;
    std::vector<Shortcut> m_shortcuts;
    bool m_shortcutsLoaded = false;
    bool m_shortcutGuard = false;
    bool m_escape = false;
    int m_clearType = 1;
    int m_printMargin = 0;
};

} // namespace norvane
