// The main window's file side: the file list and its folder, the shortcut dropdown, loading
// files into the editor from the list, the open dialog and drops.
#include "TPunch_d.h"

#include "FileListModel.h"
#include "NcEditor.h"
#include "TDirectories.h"
#include "WindowDialogs.h"
#include "config/UserFiles.h"
#include "station/Station.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTreeView>

namespace norvane {

namespace {
QString trailingSlash(const QString &path) { return UserFiles::withSlash(path); }
} // namespace

QStringList TPunch_d::selectedPaths() const
{
    QStringList out;
    const QModelIndexList rows = FileList->selectionModel()->selectedRows(0);
    for (const QModelIndex &i : rows)
        out.append(m_model->filePath(i));
    return out;
}

void TPunch_d::GetButtonClick()
{
    if (m_station->profile().AutoServe && !m_station->ask_auto_serve_off())
        return;
    const QStringList sel = selectedPaths();
    if (sel.size() != 1) {
        m_dialogs->message(this, m_station->tr(T_NO_FILE_SELECTED), QString(), 0);
        return;
    }
    const QFileInfo fi(sel.first());
    if (fi.isDir()) {
        openFolder(fi.absoluteFilePath(), true);
        Check_Shortcut(fi.absoluteFilePath());
        set_form_caption();
        return;
    }
    m_station->load_command(fi.absoluteFilePath());
}

void TPunch_d::LoadMenuClick()
{
    if (m_station->profile().AutoServe) {
        m_dialogs->message(this, m_station->tr(T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE), QString(), 0);
        return;
    }
    const QString path = m_dialogs->openFile(this, m_userDir, QStringLiteral("CNC Files (*);;All Files (*)"));
    if (path.isEmpty() || check_if_file_saved() == MessageAnswer::Cancel)
        return;
    QString error;
    if (!Memo1->loadFile(path, &error)) {
        m_dialogs->message(this, m_station->tr(T_CANT_FIND), path + QStringLiteral(": ") + error, 0);
        return;
    }
    show_file_name(path);
}

void TPunch_d::onFilesDropped(const QStringList &paths, bool fromFileList)
{
    if (fromFileList) {
        if (m_station->profile().AutoServe) {
            m_dialogs->message(this, m_station->tr(T_MUST_TURN_OFF_AUTOSERVE_TO_LOAD_FILE), QString(), 0);
            return;
        }
        const QStringList sel = selectedPaths();
        m_station->load_command(sel.isEmpty() ? paths.first() : sel.first());
        return;
    }
    if (m_station->profile().AutoServe && !m_station->ask_auto_serve_off())
        return;
    if (check_if_file_saved() == MessageAnswer::Cancel)
        return;
    QString error;
    if (Memo1->loadFile(paths.first(), &error))
        show_file_name(paths.first());
    else
        m_dialogs->message(this, m_station->tr(T_CANT_FIND), paths.first() + QStringLiteral(": ") + error, 0);
}

void TPunch_d::LevelUpButtonClick()
{
    m_model->setNameFilters({});
    QString parent;
    if (!m_folder.isEmpty()) {
        QDir d(m_folder);
        parent = d.cdUp() ? d.absolutePath() : QString();
        if (QDir(m_folder).isRoot())
            parent.clear();
    }
    m_shortcutGuard = false;
    openFolder(parent, false);
    set_form_caption();
}

void TPunch_d::matchDefaultFolder()
{
    const QString dir = m_station->profile().DefaultDir;
    if (Check_Shortcut(dir))
        return;
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        openFolder(dir, true);
    ShortcutDropdown->setCurrentIndex(0);
}

// ---- file list and shortcuts --------------------------------------------------------------

void TPunch_d::openFolder(const QString &path, bool own)
{
    m_folder = path.isEmpty() ? QString() : QDir::cleanPath(path);
    m_model->setRootPath(m_folder);
    FileList->setRootIndex(m_folder.isEmpty() ? QModelIndex() : m_model->index(m_folder));
    FileList->clearSelection();
    setFileListCaptions();
    if (!own)
        folderChanged();
}

void TPunch_d::folderChanged()
{
    if (m_shortcutGuard) {
        m_shortcutGuard = false;
    } else if (!Check_Shortcut(m_folder)) {
        ShortcutDropdown->setCurrentIndex(0);
    }
    set_form_caption();
}

bool TPunch_d::Check_Shortcut(const QString &path, bool)
{
    if (!m_shortcutsLoaded)
        return true;
    if (path.isEmpty())
        return false;
    const QString wanted = trailingSlash(path).toUpper();
    for (qsizetype i = 0; i < m_shortcuts.size(); ++i) {
        if (trailingSlash(m_shortcuts[i].path).toUpper() != wanted)
            continue;
        const int item = int(i) + 1;
        if (ShortcutDropdown->count() > item) {
            ShortcutDropdown->setCurrentIndex(item);
            ShortcutDropdown->setEditText(ShortcutDropdown->itemText(item));
        }
        if (QFileInfo(m_shortcuts[i].path).isDir())
            openFolder(m_shortcuts[i].path, true);
        return true;
    }
    return false;
}

void TPunch_d::validate_directory(int index)
{
    if (m_shortcutGuard) {
        m_shortcutGuard = false;
        return;
    }
    if (ShortcutDropdown->count() > 1 && index >= 0)
        ShortcutDropdown->setEditText(ShortcutDropdown->itemText(index));
    if (index > int(m_shortcuts.size()))
        return;
    if (index <= 0) {
        openFolder(QString(), true);
    } else {
        const QString path = m_shortcuts[index - 1].path;
        if (path.isEmpty())
            openFolder(QString(), true);
        else if (QFileInfo(path).isDir())
            openFolder(path, true);
        if (trailingSlash(m_folder).toUpper() != trailingSlash(path).toUpper())
            ShortcutDropdown->setCurrentIndex(ShortcutDropdown->count() - 1);
    }
    set_form_caption();
}

void TPunch_d::LoadDirectories()
{
    const int remembered = ShortcutDropdown->currentIndex();
    int keys = 0;
    m_shortcuts = m_station->store().shortcuts(&keys);
    ShortcutDropdown->clear();
    for (const DirShortcut &s : std::as_const(m_shortcuts))
        ShortcutDropdown->addItem(s.description.toUpper());
    ShortcutDropdown->insertItem(0, QString());
    ShortcutDropdown->setMaxVisibleItems(qMin(ShortcutDropdown->count(), 10));
    ShortcutDropdown->setCurrentIndex(remembered >= 0 && remembered < keys ? remembered : 0);
    if (m_directoriesDialog)
        m_directoriesDialog->setRows(m_shortcuts);
    m_shortcutsLoaded = true;
    Check_Shortcut(m_station->profile().DefaultDir);
    set_form_caption();
}

} // namespace norvane
