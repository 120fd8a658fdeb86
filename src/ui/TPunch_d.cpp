/*
 * Builds and runs the main DNC window: the file list pane, the editor pane with its transfer
 * buttons, and the menus. Each command goes to the Station, which calls back into the window
 * through its panel methods (status lines, LED, buttons, message boxes, file dialogs). The widgets
 * are built before the Station, because the Station is given the editor's document; the settings,
 * machines and shortcut dialogs are then made once for the window's lifetime. startUp() reads the
 * global settings, lets the Station choose the machine and load the profile, then fills the
 * machine list and the folders. Edits to the machine list come back through addMachineItem(),
 * machineRenamed() and machineDeleted(), and an application-wide event filter handles capital
 * letters and Escape.
 */
#include "TPunch_d.h"

#include "FileListModel.h"
#include "FindDialog.h"
#include "Led.h"
#include "NcEditor.h"
#include "SoundPlayer.h"
#include "TBinaryReceiveForm.h"
#include "TDirectories.h"
#include "TMachines.h"
#include "TPrint_Columns.h"
#include "TSettingsDialog.h"
#include "WindowDialogs.h"
#include "config/Colour.h"
#include "config/UserFiles.h"
#include "nctext/Renumber.h"
#include "script/ScriptHost.h"
#include "station/CommandLine.h"
#include "station/Station.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#ifndef NORVANE_VERSION
// The version shown in About when the build does not define one.
#define NORVANE_VERSION "1.0.0"
#endif

namespace norvane {

namespace {
const QColor kListBackground(233, 255, 242); // 0xF2FFE9 in blue-green-red order
} // namespace

TPunch_d::TPunch_d(const QString &userDir, WindowDialogs *dialogs, QWidget *parent)
    : QMainWindow(parent), m_userDir(userDir), m_dialogs(dialogs)
{
    // Without dialogs passed in, the window makes and owns its own WindowDialogs; a set passed in
    // is used as given and is not owned.
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<WindowDialogs>();
        m_dialogs = m_ownDialogs.get();
    }
    setObjectName(QStringLiteral("Punch_d"));
    buildWindow();
    buildMenus();
    // Made only after buildWindow() and buildMenus(), because the Station is handed the editor's
    // document and the window itself.
    m_station = std::make_unique<Station>(ProfileStore(m_userDir), *this, Memo1->document());
    m_sound = new SoundPlayer(this);
    // The Settings menu's dialogs live as long as the window; the settings dialog shows every
    // profile the station loads.
    m_settingsDialog = new TSettingsDialog(*this);
    m_directoriesDialog = new TDirectories(*this);
    // Each dialog is parented to the window and is reopened with open(), not rebuilt.
    m_machinesDialog = new TMachines(*this);
    // Every profile the Station loads refills the settings dialog.
    connect(m_station.get(), &Station::profileLoaded, m_settingsDialog, &TSettingsDialog::loadFromStation);
    m_scripts = std::make_unique<ScriptHost>(*m_station);
    m_scripts->setPumpWhileRunning(true);
    // A ".pcu" utility runs in the station's script host, which reports its own failures.
    setScriptRunner([this](const QString &path) {
        m_scripts->runUtility(path);
        return true;
    });
    // The window sees every key first: lower-case letters become capitals, Escape closes.
    qApp->installEventFilter(this);
    setFileListCaptions();
    set_form_caption();
}

TPunch_d::~TPunch_d()
{
    // The filter is removed first, so no key event reaches a window that is being torn down.
    qApp->removeEventFilter(this);
    // The binary receive form refers to the Station, so it is deleted here before the Station
    // goes.
    delete m_binaryReceiveForm;
    m_binaryReceiveForm = nullptr;
    // The station refers to the editor; it goes first, after the scripts that refer to it.
    m_scripts.reset();
    m_station.reset();
}

// ---- layout -------------------------------------------------------------------------------

void TPunch_d::buildWindow()
{
    // The print columns dialog is made with the window; apply_profile_view() sets its number and
    // set_main_form_language() sets its texts.
    m_printColumns = new TPrint_Columns(this);
    auto *central = new QWidget(this);
    setCentralWidget(central);
    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setHandleWidth(8);
    Splitter1->setChildrenCollapsible(false);
    auto *outer = new QHBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(Splitter1);

    // Left pane: shortcuts, file list and its buttons.
    auto *left = new QWidget(Splitter1);
    auto *lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    ShortcutDropdown = new QComboBox(left);
    // Editable so that a folder can be typed; NoInsert keeps typed text out of the item list.
    // activated hands the text to validate_directory().
    ShortcutDropdown->setEditable(true);
    ShortcutDropdown->setInsertPolicy(QComboBox::NoInsert);
    ShortcutDropdown->setObjectName(QStringLiteral("ShortcutDropdown"));
    lv->addWidget(ShortcutDropdown);
    m_model = new FileListModel(this);
    // Lists every file and folder except . and ..; a profile's name filter is added later in
    // apply_profile_view().
    m_model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    m_model->setReadOnly(true);
    FileList = new QTreeView(left);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setModel(m_model);
    FileList->setRootIsDecorated(false);
    FileList->setItemsExpandable(false);
    FileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileList->setDragEnabled(true);
    // Files can be dragged out of the list, but nothing can be dropped into it.
    FileList->setDragDropMode(QAbstractItemView::DragOnly);
    FileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileList->setSortingEnabled(true);
    FileList->sortByColumn(0, Qt::AscendingOrder);
    QFont listFont(QStringLiteral("Segoe UI"));
    listFont.setPixelSize(12);
    FileList->setFont(listFont);
    QPalette lp = FileList->palette();
    lp.setColor(QPalette::Base, kListBackground);
    FileList->setPalette(lp);
    FileList->header()->setStretchLastSection(false);
    // Widths for the Name, Size, Type and Modified columns, in that order; Type is given only 4
    // pixels.
    const int widths[4] = {150, 70, 4, 150};
    for (int c = 0; c < 4; ++c)
        FileList->header()->resizeSection(c, widths[c]);
    lv->addWidget(FileList, 1);
    LevelUpButton = new QPushButton(QStringLiteral("Up One Level"), left);
    lv->addWidget(LevelUpButton);
    auto *lb = new QHBoxLayout;
    GetButton = new QPushButton(QStringLiteral("Load"), left);
    PrintFileButton = new QPushButton(QStringLiteral("Print"), left);
    SetupSheetButton = new QPushButton(QStringLiteral("Setup Sheet"), left);
    lb->addWidget(GetButton);
    lb->addWidget(PrintFileButton);
    lb->addWidget(SetupSheetButton);
    lv->addLayout(lb);

    // Right pane: status, machine, file name, indicator, editor, transfer buttons.
    auto *right = new QWidget(Splitter1);
    right->setMinimumWidth(300);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    // These English texts hold the place until set_main_form_language() sets the translated ones.
    Label1 = new QLabel(QStringLiteral("Not Connected"), right);
    SubProgramLabel = new QLabel(QStringLiteral("----"), right);
    SubProgramLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette sp = SubProgramLabel->palette();
    sp.setColor(QPalette::WindowText, Qt::red);
    SubProgramLabel->setPalette(sp);
    top->addWidget(Label1, 1);
    top->addWidget(SubProgramLabel);
    rv->addLayout(top);
    StatusLabel = new QLabel(QStringLiteral("Comm"), right);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    QFont sf(QStringLiteral("Tahoma"));
    sf.setPixelSize(13);
    sf.setBold(true);
    StatusLabel->setFont(sf);
    rv->addWidget(StatusLabel);
    auto *mrow = new QHBoxLayout;
    Label5 = new QLabel(QStringLiteral("Machine:"), right);
    MachineDropdown = new QComboBox(right);
    MachineDropdown->setObjectName(QStringLiteral("MachineDropdown"));
    MachineDropdown->setEditable(false);
    // The machine list is at least 12 characters wide, whatever the names.
    MachineDropdown->setMinimumContentsLength(12);
    Label4 = new QLabel(QStringLiteral("Filename:"), right);
    FilenameDisplayBox = new QLineEdit(right);
    FilenameDisplayBox->setReadOnly(true);
    FilenameDisplayBox->setFocusPolicy(Qt::NoFocus);
    QPalette fp = FilenameDisplayBox->palette();
    fp.setColor(QPalette::Base, QColor(0xC0, 0xDC, 0xC0)); // money green
    FilenameDisplayBox->setPalette(fp);
    LED1 = new Led(right);
    mrow->addWidget(Label5);
    mrow->addWidget(MachineDropdown, 1);
    mrow->addWidget(Label4);
    mrow->addWidget(FilenameDisplayBox, 1);
    mrow->addWidget(LED1);
    rv->addLayout(mrow);
    // The editor takes all the spare height of the right pane.
    Memo1 = new NcEditor(right);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    rv->addWidget(Memo1, 1);
    auto *buttons = new QGridLayout;
    ReceiveButton = new QPushButton(QStringLiteral("Receive"), right);
    SaveButton = new QPushButton(QStringLiteral("Save"), right);
    SendButton = new QPushButton(QStringLiteral("Send"), right);
    ClearButton = new QPushButton(QStringLiteral("Clear"), right);
    PrintWindowButton = new QPushButton(QStringLiteral("Print"), right);
    CloseButton = new QPushButton(QStringLiteral("Cancel"), right);
    ReceiveButton->setObjectName(QStringLiteral("ReceiveButton"));
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    SendButton->setObjectName(QStringLiteral("SendButton"));
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    PrintWindowButton->setObjectName(QStringLiteral("PrintWindowButton"));
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    buttons->addWidget(ReceiveButton, 0, 0);
    buttons->addWidget(SaveButton, 0, 1);
    buttons->addWidget(SendButton, 0, 2);
    buttons->addWidget(ClearButton, 1, 0);
    buttons->addWidget(PrintWindowButton, 1, 1);
    buttons->addWidget(CloseButton, 1, 2);
    rv->addLayout(buttons);
    // The right pane takes any extra width; 349 and 600 are the starting widths of the two panes.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({349, 600});

    // None of these buttons is made auto-default.
    for (QPushButton *b : {ReceiveButton, SaveButton, SendButton, ClearButton, PrintWindowButton, CloseButton,
                           LevelUpButton, GetButton, PrintFileButton, SetupSheetButton})
        b->setAutoDefault(false);
    LevelUpButton->setObjectName(QStringLiteral("LevelUpButton"));
    GetButton->setObjectName(QStringLiteral("GetButton"));
    PrintFileButton->setObjectName(QStringLiteral("PrintFileButton"));
    SetupSheetButton->setObjectName(QStringLiteral("SetupSheetButton"));
    FilenameDisplayBox->setObjectName(QStringLiteral("FilenameDisplayBox"));
    SubProgramLabel->setObjectName(QStringLiteral("SubProgramLabel"));
    Label1->setObjectName(QStringLiteral("Label1"));
    ReceiveButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    SendButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ClearButton->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));

    connect(SendButton, &QPushButton::clicked, this, &TPunch_d::SendButtonClick);
    connect(ReceiveButton, &QPushButton::clicked, this, &TPunch_d::ReceiveButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TPunch_d::SaveButtonClick);
    connect(ClearButton, &QPushButton::clicked, this, &TPunch_d::ClearButtonClick);
    connect(PrintWindowButton, &QPushButton::clicked, this, &TPunch_d::PrintWindowButtonClick);
    // Cancel closes the window, which goes through closeEvent() and its question about unsaved
    // text.
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(GetButton, &QPushButton::clicked, this, &TPunch_d::GetButtonClick);
    connect(LevelUpButton, &QPushButton::clicked, this, &TPunch_d::LevelUpButtonClick);
    connect(PrintFileButton, &QPushButton::clicked, this, &TPunch_d::PrintFileButtonClick);
    connect(SetupSheetButton, &QPushButton::clicked, this, &TPunch_d::SetupSheetButtonClick);
    // activated fires only when the user picks an item, not on setCurrentIndex(), so refilling the
    // list from code does not switch the machine.
    connect(MachineDropdown, &QComboBox::activated, this, &TPunch_d::MachineDropdownChange);
    connect(ShortcutDropdown, &QComboBox::activated, this, &TPunch_d::validate_directory);
    // Double-clicking a folder opens it; double-clicking a file does nothing here.
    connect(FileList, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (m_model->isDir(index))
            openFolder(m_model->filePath(index), false);
    });
    connect(Memo1, &NcEditor::filesDropped, this, &TPunch_d::onFilesDropped);

    setMinimumSize(666, 432);
    resize(1000, 680);
    // Centres the window on the free area of its screen.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TPunch_d::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_loadAction = m_fileMenu->addAction(QStringLiteral("Load..."), this, &TPunch_d::LoadMenuClick);
    m_saveAsAction = m_fileMenu->addAction(QStringLiteral("Save As..."), this, &TPunch_d::SaveButtonClick);
    m_renumberAction = m_fileMenu->addAction(QStringLiteral("Renumber"), this, &TPunch_d::Renumber1Click);
    m_directMenu = m_fileMenu->addMenu(QStringLiteral("Direct File"));
    m_sendTextAction = m_directMenu->addAction(QStringLiteral("Send Text"), this, &TPunch_d::SendTextClick);
    m_receiveTextAction =
        m_directMenu->addAction(QStringLiteral("Receive Text"), this, &TPunch_d::CustomItem7Click);
    m_sendBinaryAction =
        m_directMenu->addAction(QStringLiteral("Send Binary"), this, &TPunch_d::SendBinaryClick);
    m_receiveBinaryAction =
        m_directMenu->addAction(QStringLiteral("Receive Binary"), this, &TPunch_d::ReceiveBinaryClick);
    m_vistaroMenu = m_fileMenu->addMenu(QStringLiteral("Vistaro"));
    m_loadFromVistaroAction =
        m_vistaroMenu->addAction(QStringLiteral("Load From Vistaro"), this, &TPunch_d::LoadFromVistaroClick);
    m_sendToVistaroAction =
        m_vistaroMenu->addAction(QStringLiteral("Send to Vistaro"), this, &TPunch_d::SendToVistaroClick);
    m_dncFromVistaroAction =
        m_vistaroMenu->addAction(QStringLiteral("DNC From Vistaro"), this, &TPunch_d::DNCFromVistaroClick);
    m_fileMenu->addSeparator();
    // Ten utility items are made hidden; each passes its index, 0 to 9, to UtilityClick().
    for (int i = 0; i < 10; ++i) {
        m_utilityActions[i] = m_fileMenu->addAction(QStringLiteral("Utility") + QString::number(i + 1), this,
                                                    [this, i] { UtilityClick(i); });
        m_utilityActions[i]->setVisible(false);
    }
    m_fileMenu->addSeparator();
    m_exitAction = m_fileMenu->addAction(QStringLiteral("Exit"), this, &QWidget::close);

    m_editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_cutAction = m_editMenu->addAction(QStringLiteral("Cut"), Memo1, &NcEditor::cut);
    m_copyAction = m_editMenu->addAction(QStringLiteral("Copy"), Memo1, &NcEditor::copy);
    m_pasteAction = m_editMenu->addAction(QStringLiteral("Paste"), Memo1, &NcEditor::paste);
    m_selectAllAction = m_editMenu->addAction(QStringLiteral("Select All"), Memo1, &NcEditor::selectAll);
    m_editMenu->addSeparator();
    m_findAction = m_editMenu->addAction(QStringLiteral("Find"), this, &TPunch_d::openFind);
    // Ctrl+F and Ctrl+R open the find and replace dialogs for the editor.
    m_findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_replaceAction = m_editMenu->addAction(QStringLiteral("Replace"), this, &TPunch_d::openReplace);
    m_replaceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));

    m_settingsMenu = menuBar()->addMenu(QStringLiteral("&Settings"));
    m_configurationAction =
        m_settingsMenu->addAction(QStringLiteral("Configuration"), this, &TPunch_d::ConfigurationClick);
    m_machinesAction = m_settingsMenu->addAction(QStringLiteral("Machines"), this, &TPunch_d::MachinesClick);
    m_directoriesAction =
        m_settingsMenu->addAction(QStringLiteral("Directory Shortcuts"), this, &TPunch_d::DirectoriesClick);
    m_selectStartAction =
        m_settingsMenu->addAction(QStringLiteral("Select Start"), this, &TPunch_d::SelectStartClick);
    // Checkable, so the item's tick holds the Select Start state that SelectStartClick() reads.
    m_selectStartAction->setCheckable(true);

    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    m_indexAction = m_helpMenu->addAction(QStringLiteral("Index"), this, &TPunch_d::HelpIndexClick);
    m_aboutAction = m_helpMenu->addAction(QStringLiteral("About..."), this, &TPunch_d::AboutClick);
}

// ---- start-up and shutdown ----------------------------------------------------------------

bool TPunch_d::startUp(const QStringList &args)
{
    // The parsed command line also gives the return value: whether the window should start
    // minimised.
    const CommandLine cmd = CommandLine::parse(args);
    const ProfileStore &store = m_station->store();
    // The global settings are read only when the settings file exists; otherwise the print margin
    // and the editor's writability keep their values.
    if (store.iniExists()) {
        m_printMargin = store.globalInteger(QStringLiteral("PrintMargin"), 0);
        Memo1->setReadOnly(store.globalBool(QStringLiteral("EditorReadOnly"), false));
    }
    m_helpFile = helpFilePath(m_userDir);
    // The station chooses the machine, loads the command-line file, the profile and the port;
    // the window's texts follow the language as it is loaded.
    const Station::StartUp started = m_station->start_up(cmd);
    // The order matters: the creation rules run after the Station has loaded the profile, and the
    // machine list is filled from the Station before its machine is picked.
    m_settingsDialog->applyCreationRules();
    set_machine_dropdown();
    selectMachine(m_station->machineName());
    setApplicationTitle(m_station->machineName() + QStringLiteral(" DNC"));
    // With Select Start on, the caret's line becomes the active line; -1 marks no active line.
    Memo1->setActiveLine(m_selectStartAction->isChecked() ? Memo1->caretLine() : -1);

    // The list starts in the user files folder; the default read folder or a shortcut of it
    // then takes over (shortcut dialog creation).
    openFolder(m_userDir, true);
    // The shortcuts and utilities are loaded, and the default folder matched, only after the list
    // has been opened in the user files folder.
    LoadDirectories();
    loadUtilities();
    matchDefaultFolder();
    set_form_caption();
    // Typing goes to the program, not to the first control of the window.
    Memo1->setFocus();
    // A file named on the command line that is not there is told in a box once the window is
    // up, with its path, so that the status line keeps showing the port's state.
    if (!started.fileNotLoaded.isEmpty()) {
        // The zero-time single shot shows the box once the event loop runs, after the window is
        // up; the path is captured by value.
        QTimer::singleShot(0, this, [this, path = started.fileNotLoaded] {
            m_dialogs->message(this, m_station->tr(T_CANT_FIND), path, 0);
        });
    }
    // The minimised flag is returned for the caller, which shows the window accordingly.
    return cmd.minimised;
}

// A name that is not in the list gives -1, which leaves no item selected.
void TPunch_d::selectMachine(const QString &name)
{
    // Section names match without regard to case, as in the settings file.
    MachineDropdown->setCurrentIndex(MachineDropdown->findText(name, Qt::MatchFixedString));
}

void TPunch_d::setApplicationTitle(const QString &title)
{
    m_applicationTitle = title;
    setWindowIconText(title);
}

void TPunch_d::closeEvent(QCloseEvent *event)
{
    // A refused close is ignored, so the window stays open and FormClose() does not run.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TPunch_d::FormCloseQuery()
{
    // The window stays open only when a save was asked for and its dialog was cancelled or the
    // writing failed; answering No closes without saving.
    if (check_if_file_saved() == MessageAnswer::Cancel)
        return false;
    // The closing note is shown before the Station starts closing.
    note(m_station->tr(T_CLOSING) + u' ' + m_station->tr(T_NORVANE));
    m_station->begin_closing();
    return true;
}

void TPunch_d::FormClose()
{
    // The port's buffers are discarded by the serial layer when it closes with the station.
    QString error;
    // A failure to store the machine in use is shown in a box, but the close goes ahead.
    if (!m_station->remember_machine(&error))
        m_dialogs->message(this, error, QString(), 0);
}

// ---- Panel --------------------------------------------------------------------------------

void TPunch_d::settings_line(const QString &text)
{
    Label1->setText(text);
    // repaint() draws the line at once, even inside a loop that does not return to the event loop.
    Label1->repaint();
}

void TPunch_d::note(const QString &text)
{
    StatusLabel->setText(text);
    // Transfer loops do not return to the event loop before the next change.
    StatusLabel->repaint();
}

void TPunch_d::note_color(qint32 bgr)
{
    QPalette p = StatusLabel->palette();
    // The colour is kept as a blue-green-red integer and converted to RGB before use.
    p.setColor(QPalette::WindowText, QColor::fromRgb(Colour::toRgb(bgr)));
    StatusLabel->setPalette(p);
}

void TPunch_d::led(bool showon) { LED1->setOn(showon); }

void TPunch_d::enable_buttons()
{
    for (QPushButton *b : {SendButton, ReceiveButton, SaveButton, PrintWindowButton, ClearButton})
        b->setEnabled(true);
    // The active line goes back to the first line and is repainted at once.
    Memo1->setActiveLine(0);
    Memo1->viewport()->repaint();
    // Gives the Clear button back its Clear face only when it is not showing it already.
    if (m_clearType != 1)
        set_clear_button(1);
    note_color(m_station->statusColour());
    check_use_subs();
    const Profile &p = m_station->profile();
    // A send or receive that runs through a filter gets a different icon, so a filtered transfer
    // can be told apart.
    ReceiveButton->setIcon(style()->standardIcon(
        p.InputFilter.isEmpty() ? QStyle::SP_ArrowDown : QStyle::SP_FileDialogDetailedView));
    SendButton->setIcon(style()->standardIcon(p.OutputFilter.isEmpty() ? QStyle::SP_ArrowUp
                                                                       : QStyle::SP_FileDialogDetailedView));
}

void TPunch_d::disable_buttons()
{
    // Clear is not disabled, because in its Cancel face it is what ClearButtonClick() uses to stop
    // a running transfer.
    for (QPushButton *b : {SendButton, ReceiveButton, SaveButton, PrintWindowButton})
        b->setEnabled(false);
    note_color(m_station->statusColour());
}

void TPunch_d::set_clear_button(int button_type)
{
    // 1 is the Clear face; any other value gives the Cancel face.
    m_clearType = button_type == 1 ? 1 : 0;
    if (m_clearType == 1) {
        ClearButton->setText(m_station->tr(T_CLEAR));
        ClearButton->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    } else {
        ClearButton->setText(m_station->tr(T_CANCEL));
        ClearButton->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    }
    // Repainted at once, for the same reason as the status lines.
    ClearButton->repaint();
}

void TPunch_d::show_file_name(const QString &path)
{
    // The box shows only the file name part of the path, not its folder.
    FilenameDisplayBox->setText(QFileInfo(path).fileName());
}

int TPunch_d::messKind(MessKind kind) const
{
    // Confirmation and YesNo both map to box kind 1, OkCancel to 4, and everything else to 0, a
    // single OK.
    switch (kind) {
    case MessKind::Confirmation:
    case MessKind::YesNo: return 1;
    case MessKind::OkCancel: return 4;
    default: return 0;
    }
}

MessageAnswer TPunch_d::Mess(const QString &title, const QString &body, MessKind kind)
{
    return MessageAnswer(m_dialogs->message(this, title, body, messKind(kind)));
}

bool TPunch_d::take_escape()
{
    // Reads the flag and clears it, so each Escape is reported once.
    const bool e = m_escape;
    m_escape = false;
    return e;
}

void TPunch_d::apply_profile_view(const Profile &p)
{
    // Only a size of 12 is kept as given; any other size becomes 9, for both the editor and the
    // file list.
    Memo1->setEditorFont(p.FontSize == 12 ? 12 : 9, p.EditorBold);
    QFont lf = FileList->font();
    lf.setPointSize(p.FileFontSize == 12 ? 12 : 9);
    lf.setBold(p.FileBold);
    FileList->setFont(lf);
    Memo1->addressColours().set_address_colors(p);
    m_printColumns->set_columns(p.PrintColumns);
    m_selectStartAction->setChecked(p.SelectStart);
    Memo1->setClickMarksActiveLine(p.SelectStart);
    // With FilterFiles set and a default extension such as ".nc", only names matching "*.nc" are
    // listed. setNameFilterDisables(false) hides the other names instead of greying them out.
    if (p.FilterFiles && !p.DefaultExt.isEmpty()) {
        m_model->setNameFilterDisables(false);
        m_model->setNameFilters({u'*' + p.DefaultExt});
    } else {
        // An empty filter list shows every name again.
        m_model->setNameFilters({});
    }
    check_use_subs();
    Memo1->viewport()->update();
}

namespace {
// The save dialog's filter and default suffix for a profile's default extension.
void saveFilter(const QString &ext, QString *filter, QString *suffix)
{
    *filter = ext.isEmpty() ? QStringLiteral("CNC files (*);;All files (*)")
                            : QStringLiteral("CNC files (*") + ext + QStringLiteral(");;All files (*)");
    // The suffix loses a leading dot; a suffix holding any of the characters listed is cleared
    // entirely, so the dialog adds no suffix. For example, ".nc" gives the filter "CNC files
    // (*.nc);;All files (*)" and the suffix "nc".
    QString s = ext.startsWith(u'.') ? ext.mid(1) : ext;
    for (QChar c : QStringLiteral("\"*/:<>?\\|"))
        if (s.contains(c))
            s.clear();
    *suffix = s;
}
} // namespace

QString TPunch_d::ask_save_file_name(const QString &folder, const QString &suggested, const QString &ext)
{
    QString filter, suffix;
    saveFilter(ext, &filter, &suffix);
    // The file dialog uses the same filter and suffix rules as saving the editor's text.
    return m_dialogs->saveFile(this, folder, suggested, filter, suffix);
}

QString TPunch_d::ask_open_file_name(const QString &folder)
{
    // Both choices match every file, so any name can be opened as NC text.
    return m_dialogs->openFile(this, folder, QStringLiteral("CNC Files (*);;All Files (*)"));
}

QString TPunch_d::ask_open_binary_file(const QString &folder)
{
    return m_dialogs->openFile(this, folder, QStringLiteral("All (*)"));
}

void TPunch_d::show_binary_receive()
{
    // Made on first use and then reused for each binary receive.
    if (!m_binaryReceiveForm)
        m_binaryReceiveForm = new TBinaryReceiveForm(*m_station, *this, this);
    m_binaryReceiveForm->exec();
}

bool TPunch_d::ask_yes_no(const QString &caption, const QString &text)
{
    // 6 is the Yes answer.
    return m_dialogs->question(this, caption, text) == 6;
}

// The cleared text is put on the clipboard, so it can be pasted back.
void TPunch_d::keep_cleared_text(const QString &text) { QApplication::clipboard()->setText(text); }

// ---- editor file operations ---------------------------------------------------------------

const QString &TPunch_d::currentFile() const { return m_station->currentFile(); }

MessageAnswer TPunch_d::check_if_file_saved()
{
    // An unmodified editor needs no question; None lets the caller go on.
    if (!Memo1->isModified())
        return MessageAnswer::None;
    // Any answer but Yes, a closed box included, gives No: the caller goes on without saving.
    if (MessageAnswer(m_dialogs->question(this, QStringLiteral("Save Text"),
                                          QStringLiteral("Text Not Saved. Do You Want to Save it?"))) !=
        MessageAnswer::Yes)
        return MessageAnswer::No;
    // None after a save that worked; Cancel when the save dialog gave no path or the writing
    // failed.
    return save_editor_file() ? MessageAnswer::None : MessageAnswer::Cancel;
}

bool TPunch_d::save_editor_file()
{
    const Profile &p = m_station->profile();
    QString filter, suffix;
    saveFilter(p.DefaultExt, &filter, &suffix);
    // Offers the file name on show, trimmed, in the profile's default save folder.
    const QString path =
        m_dialogs->saveFile(this, p.DefaultSaveDir, FilenameDisplayBox->text().trimmed(), filter, suffix);
    if (path.isEmpty())
        return false;
    return save_file(path);
}

bool TPunch_d::save_file(const QString &FileName)
{
    QString error;
    if (!Memo1->saveFile(FileName, &error)) {
        // The text stays in the editor, still marked as not saved.
        m_dialogs->message(this, m_station->tr(T_ERROR_WRITING_TO), error, 0);
        return false;
    }
    // The modified mark is cleared only after the file has been written.
    Memo1->setModified(false);
    show_file_name(FileName);
    note(m_station->tr(T_FILE_SAVED));
    return true;
}

bool TPunch_d::load_editor_file(const QString &path)
{
    const QFileInfo fi(path);
    // A path that is not a file is only noted on the status line; a file that exists but fails to
    // load gets a box.
    if (!fi.isFile()) {
        note(m_station->tr(T_CANT_FIND) + u' ' + fi.absoluteFilePath());
        return false;
    }
    QString error;
    if (!Memo1->loadFile(fi.absoluteFilePath(), &error)) {
        m_dialogs->message(this, m_station->tr(T_CANT_FIND),
                           fi.absoluteFilePath() + QStringLiteral(": ") + error, 0);
        return false;
    }
    // The Station records the absolute path; the name box shows only its file name part.
    m_station->setCurrentFile(fi.absoluteFilePath());
    show_file_name(path);
    return true;
}

void TPunch_d::check_use_subs()
{
    SubProgramLabel->setText(m_station->profile().UseSubprograms ? m_station->tr(T_SUBPROGRAMS_ON)
                                                                 : QString());
}

void TPunch_d::set_form_caption()
{
    // For a folder of /jobs/, the title is a space, the translated program name, then "64
    // [/jobs/]".
    setWindowTitle(u' ' + m_station->tr(T_NORVANE) + QStringLiteral("64 [") + m_folder + u']');
}

void TPunch_d::set_machine_dropdown()
{
    const QStringList names = m_station->machines();
    MachineDropdown->clear();
    MachineDropdown->addItems(names);
    // At most 20 rows show at once; below that, one more row than there are names. For example, 5
    // machines show 6 rows and 30 show 20.
    MachineDropdown->setMaxVisibleItems(names.size() <= 20 ? int(names.size()) + 1 : 20);
    const QString current = m_station->machineName();
    // With no current machine the first name is picked, or none when the list is empty; otherwise
    // the current machine is matched without regard to case, giving -1 when it is not listed.
    MachineDropdown->setCurrentIndex(current.isEmpty()
                                         ? (names.isEmpty() ? -1 : 0)
                                         : MachineDropdown->findText(current, Qt::MatchFixedString));
}

QStringList TPunch_d::machineNames() const
{
    QStringList out;
    for (int i = 0; i < MachineDropdown->count(); ++i)
        out.append(MachineDropdown->itemText(i));
    return out;
}

void TPunch_d::addMachineItem(const QString &name)
{
    MachineDropdown->addItem(name);
    // Keeps the same row rule as set_machine_dropdown(), one row more than the count and at most
    // 20.
    MachineDropdown->setMaxVisibleItems(qMin(MachineDropdown->count() + 1, 20));
    // The first machine of an empty list is the one the settings are for from now on.
    if (m_station->machineName().isEmpty()) {
        MachineDropdown->setCurrentIndex(MachineDropdown->count() - 1);
        // Loaded as if the user had picked it, since setCurrentIndex() raises no activated signal.
        MachineDropdownChange();
    }
}

void TPunch_d::machineRenamed(const QString &from, const QString &to)
{
    // Only a rename of the machine in use renames the Station's machine and changes the title; the
    // list is rebuilt either way.
    if (m_station->machineName().compare(from, Qt::CaseInsensitive) == 0) {
        m_station->setMachineName(to);
        setApplicationTitle(to + QStringLiteral(" DNC"));
    }
    set_machine_dropdown();
}

void TPunch_d::machineDeleted()
{
    set_machine_dropdown();
    // Nothing more is needed when the current machine is still listed or there was no current
    // machine.
    if (MachineDropdown->currentIndex() >= 0 || m_station->machineName().isEmpty())
        return;
    // Deleting the last machine leaves the Station with no machine and the title " DNC".
    if (MachineDropdown->count() == 0) {
        m_station->setMachineName(QString());
        setApplicationTitle(QStringLiteral(" DNC"));
        return;
    }
    // Otherwise the first remaining machine takes over, loaded as if the user had picked it.
    MachineDropdown->setCurrentIndex(0);
    MachineDropdownChange();
}

// Puts & before the first character unless the text already marks one; for example "Cancel"
// becomes "&Cancel".
QString TPunch_d::withMnemonic(const QString &text) { return text.contains(u'&') ? text : u'&' + text; }

void TPunch_d::apply_language_view()
{
    set_main_form_language();
    if (m_settingsDialog)
        m_settingsDialog->set_settings_form_language();
    if (m_machinesDialog)
        m_machinesDialog->set_machines_language();
    if (m_directoriesDialog)
        m_directoriesDialog->set_directories_language();
}

void TPunch_d::play_sound(const QString &path) { m_sound->play(path); }

void TPunch_d::settingsSaved() { set_form_caption(); }

void TPunch_d::settingsKeptUnsaved()
{
    // What the settings dialog shows is in force: the subprogram mark and whether addresses
    // are coloured follow it at once.
    Memo1->addressColours().setEnabled(m_station->profile().UseColorHighlight);
    Memo1->viewport()->update();
    check_use_subs();
}

void TPunch_d::applyLanguage(const QString &name)
{
    // The texts are not set here; the Station calls back into apply_language_view() once the
    // language is loaded.
    m_station->load_language(name); // the station hands the texts back through apply_language_view
}

void TPunch_d::set_main_form_language()
{
    const Station &s = *m_station;
    setApplicationTitle(s.tr(T_NORVANE));
    LevelUpButton->setText(s.tr(T_UP_ONE_LEVEL));
    GetButton->setText(s.tr(T_LOAD));
    PrintFileButton->setText(s.tr(T_PRINT_FILE));
    SetupSheetButton->setText(s.tr(T_SETUP_SHEET));
    m_printColumns->apply_language(s.texts());
    ReceiveButton->setText(s.tr(T_RECEIVE));
    SaveButton->setText(s.tr(T_SAVE));
    SendButton->setText(s.tr(T_SEND));
    // The Clear button keeps its current face in the new language.
    ClearButton->setText(m_clearType == 1 ? s.tr(T_CLEAR) : s.tr(T_CANCEL));
    PrintWindowButton->setText(s.tr(T_PRINT));
    CloseButton->setText(s.tr(T_CLOSE));
    Label5->setText(s.tr(T_MACHINE));
    Label4->setText(s.tr(T_FILENAME));
    // The settings line goes back to the not-connected text whenever the language changes.
    Label1->setText(s.tr(T_NOT_CONNECTED));
    m_fileMenu->setTitle(withMnemonic(s.tr(T_FILE)));
    m_loadAction->setText(s.tr(T_LOAD));
    m_saveAsAction->setText(s.tr(T_SAVE_AS));
    m_renumberAction->setText(s.tr(T_RENUMBER));
    m_directMenu->setTitle(s.tr(T_DIRECT_FILE));
    m_sendTextAction->setText(s.tr(T_SEND_TEXT));
    m_receiveTextAction->setText(s.tr(T_RECEIVE_TEXT));
    m_loadFromVistaroAction->setText(s.tr(T_LOAD_FROM_VISTARO));
    m_sendToVistaroAction->setText(s.tr(T_SEND_TO_VISTARO));
    m_dncFromVistaroAction->setText(s.tr(T_DNC_FROM_VISTARO));
    m_editMenu->setTitle(withMnemonic(s.tr(T_EDIT)));
    m_cutAction->setText(s.tr(T_CUT));
    m_copyAction->setText(s.tr(T_COPY));
    m_pasteAction->setText(s.tr(T_PASTE));
    m_selectAllAction->setText(s.tr(T_SELECT_ALL));
    m_findAction->setText(s.tr(T_FIND));
    m_replaceAction->setText(s.tr(T_REPLACE));
    m_settingsMenu->setTitle(withMnemonic(s.tr(T_SETTINGS)));
    m_configurationAction->setText(s.tr(T_COMMUNICATION));
    m_machinesAction->setText(s.tr(T_MACHINES));
    m_directoriesAction->setText(s.tr(T_DIRECTORIES));
    m_selectStartAction->setText(s.tr(T_SELECT_START));
    m_helpMenu->setTitle(withMnemonic(s.tr(T_HELP)));
    m_indexAction->setText(s.tr(T_INDEX));
    m_aboutAction->setText(s.tr(T_ABOUT));
    setFileListCaptions();
    set_form_caption();
}

void TPunch_d::setFileListCaptions()
{
    const Station &s = *m_station;
    const bool drives = m_folder.isEmpty();
    // With no folder, as in the drive list, only the Name column has a caption.
    static_cast<FileListModel *>(m_model)->setCaptions({s.tr(T_NAME), drives ? QString() : s.tr(T_Size),
                                                        drives ? QString() : s.tr(T_TYPE),
                                                        drives ? QString() : s.tr(T_MODIFIED)});
}

// ---- commands -----------------------------------------------------------------------------

void TPunch_d::SendButtonClick() { m_station->send_command(); }

void TPunch_d::ReceiveButtonClick() { m_station->receive_command(); }

void TPunch_d::Renumber1Click()
{
    // The wait cursor shows for as long as the Station renumbers the text.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_station->renumber_command();
    QApplication::restoreOverrideCursor();
}

void TPunch_d::SendTextClick() { m_station->send_text_command(); }

void TPunch_d::CustomItem7Click() { m_station->receive_text_command(); }

void TPunch_d::SendBinaryClick() { m_station->send_binary_command(); }

void TPunch_d::ReceiveBinaryClick() { m_station->receive_binary_command(); }

void TPunch_d::LoadFromVistaroClick() { m_station->load_from_vistaro(); }

void TPunch_d::SendToVistaroClick() { m_station->send_to_vistaro(); }

void TPunch_d::DNCFromVistaroClick() { m_station->dnc_from_vistaro(); }

void TPunch_d::SaveButtonClick()
{
    // A save from here is not part of a send, so the Station's sending flag is cleared first.
    m_station->flags().sending = false;
    save_editor_file();
}

void TPunch_d::ClearButtonClick()
{
    m_scripts->requestHalt(); // a script that runs stops with the transfer
    m_station->clear_command();
}

void TPunch_d::SelectStartClick()
{
    const bool on = m_selectStartAction->isChecked();
    m_station->select_start_command(on);
    Memo1->setClickMarksActiveLine(on);
    // Switching Select Start on makes the caret's line active at once; switching it off clears the
    // active line.
    Memo1->setActiveLine(on ? Memo1->caretLine() : -1);
    Memo1->setFocus();
}

// open() shows each Settings dialog window-modal and returns at once.
void TPunch_d::ConfigurationClick() { m_settingsDialog->open(); }

void TPunch_d::MachinesClick() { m_machinesDialog->open(); }

void TPunch_d::DirectoriesClick() { m_directoriesDialog->open(); }

// Topic 100 is the help file's index.
void TPunch_d::HelpIndexClick() { showHelp(100); }

QString TPunch_d::helpFilePath(const QString &userDir)
{
    // A shop's own manual in the user files folder comes first, then the manual installed with
    // the program, then the one of the source tree the program was built from.
    const QString name = QStringLiteral("Norvane.html");
    // The name is appended directly to userDir, so userDir must end with a separator.
    const QStringList candidates{
        userDir + name,
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/norvane/manual/") + name,
        QStringLiteral(NORVANE_SOURCE_DIR "/docs/manual/") + name,
    };
    for (const QString &path : candidates)
        if (QFileInfo(path).isFile())
            return QFileInfo(path).absoluteFilePath();
    // When no candidate exists, the user folder's path is returned, and showHelp() then reports it
    // as not found.
    return candidates.first();
}

void TPunch_d::showHelp(int topic)
{
    if (!QFileInfo::exists(m_helpFile)) {
        // The box belongs to any modal dialog that is open, so it is not hidden behind that
        // dialog.
        m_dialogs->message(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this,
                           m_station->tr(T_CANT_FIND_HELP_FILE), m_helpFile, 0);
        return;
    }
    QUrl url = QUrl::fromLocalFile(m_helpFile);
    // For example, topic 100 opens the help file at "#topic100".
    url.setFragment(QStringLiteral("topic") + QString::number(topic));
    m_dialogs->openUrl(url);
}

void TPunch_d::AboutClick()
{
    QMessageBox::about(
        this, m_station->tr(T_ABOUT),
        QStringLiteral("<b>Norvane</b><br>DNC communications for CNC machine tools<br>Version ") +
            QStringLiteral(NORVANE_VERSION));
}

void TPunch_d::openFind()
{
    // Made on first use and then shown again; show, raise and activate bring an open dialog to the
    // front.
    if (!m_findDialog)
        m_findDialog = new FindDialog(Memo1, false, this);
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

void TPunch_d::openReplace()
{
    if (!m_replaceDialog)
        m_replaceDialog = new FindDialog(Memo1, true, this);
    m_replaceDialog->show();
    m_replaceDialog->raise();
    m_replaceDialog->activateWindow();
}

// ---- machine switch -----------------------------------------------------------------------

void TPunch_d::MachineDropdownChange()
{
    // No switch happens while the list is empty or before the Station is ready.
    if (MachineDropdown->count() == 0 || !m_station->isReady())
        return;
    const QString name = MachineDropdown->currentText();
    m_station->switch_machine(name);
    // An empty name still goes to the Station; only a real name moves the focus and sets the
    // title.
    if (!name.isEmpty()) {
        set_form_caption();
        Memo1->setFocus();
        setApplicationTitle(name + QStringLiteral(" DNC"));
    }
    // The file list moves to the new profile's default folder, or its shortcut.
    matchDefaultFolder();
    set_form_caption();
}

// ---- keyboard -----------------------------------------------------------------------------

bool TPunch_d::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on the machine list reloads the current machine, and the event still goes on
    // to the list.
    if (event->type() == QEvent::MouseButtonDblClick && watched == MachineDropdown) {
        MachineDropdownChange();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::InputMethod)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // Keys for other top-level windows, such as the dialogs, pass through untouched.
    if (!w || w->window() != this)
        return false;
    if (event->type() == QEvent::InputMethod) {
        // Text committed by an input method is typed text too.
        auto *im = static_cast<QInputMethodEvent *>(event);
        QString upper = im->commitString();
        for (QChar &c : upper)
            if (c >= u'a' && c <= u'z')
                c = QChar(c.unicode() - u'a' + u'A');
        if (upper != im->commitString())
            im->setCommitString(upper, im->replacementStart(), im->replacementLength());
        return false;
    }
    auto *ke = static_cast<QKeyEvent *>(event);
    // Plain means no Ctrl, Alt or Meta; Shift is allowed.
    const bool plain = !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (ke->key() == Qt::Key_Escape && plain) {
        // Escape is the Close button's key; transfer loops also see it through take_escape().
        m_escape = true;
        CloseButton->click();
        // The Escape key itself is swallowed, so no other widget acts on it.
        return true;
    }
    const QString text = ke->text();
    // A new event with the capital letter goes to the same widget and the original is swallowed.
    // The new event passes this filter again but is left alone, since its text is no longer
    // lower-case; for example, typing g delivers G.
    if (plain && text.size() == 1 && text.at(0) >= u'a' && text.at(0) <= u'z') {
        // NC text is typed in capitals everywhere in the window.
        QKeyEvent upper(QEvent::KeyPress, ke->key(), ke->modifiers(), text.toUpper(), ke->isAutoRepeat(),
                        ushort(ke->count()));
        QCoreApplication::sendEvent(watched, &upper);
        return true;
    }
    return false;
}

} // namespace norvane
