/*
 * Keeps one folder's listing for scripts to step through: setFolder() and setNameFilter() both
 * rebuild it through refresh(), which lists folders before files and finds the selection again,
 * and every change of list or selection emits changed.
 */
#include "FileList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace norvane {

void FileList::setNameFilter(const QString &filter)
{
    m_filter = filter;
    refresh();
}

bool FileList::setFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || !info.isReadable())
        return false;
    m_folder = info.absoluteFilePath();
    m_selected = -1;
    refresh();
    return true;
}

void FileList::refresh()
{
    // The selection is remembered by path, since indexes shift when entries appear or vanish.
    const QString keep = selectedPath();
    m_entries.clear();
    m_selected = -1;
    if (!m_folder.isEmpty()) {
        QDir dir(m_folder);
        const QDir::SortFlags sort = QDir::Name | QDir::IgnoreCase;
        for (const QFileInfo &f : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, sort))
            m_entries.append({f.absoluteFilePath(), true});
        // Patterns split at any run of ";" or whitespace; a "*.*" among them clears them all, and
        // an empty pattern list lets QDir list every file.
        QStringList patterns =
            m_filter.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
        if (patterns.contains(QStringLiteral("*.*")))
            patterns.clear();
        dir.setNameFilters(patterns);
        for (const QFileInfo &f : dir.entryInfoList(QDir::Files, sort))
            m_entries.append({f.absoluteFilePath(), false});
        for (int i = 0; i < m_entries.size() && !keep.isEmpty(); ++i)
            if (m_entries[i].path == keep)
                m_selected = i;
    }
    Q_EMIT changed();
}

void FileList::select(int index)
{
    // An out-of-range index clears the selection instead of being refused.
    m_selected = index >= 0 && index < count() ? index : -1;
    Q_EMIT changed();
}

void FileList::selectFirstFile()
{
    for (int i = 0; i < count(); ++i)
        if (!m_entries[i].folder) {
            select(i);
            return;
        }
}

void FileList::selectNextFile()
{
    // With nothing selected (-1) the search starts at the first entry.
    for (int i = m_selected + 1; i < count(); ++i)
        if (!m_entries[i].folder) {
            select(i);
            return;
        }
}

bool FileList::isLastSelected() const { return m_entries.isEmpty() || m_selected == count() - 1; }

QString FileList::selectedPath() const { return m_selected >= 0 ? m_entries[m_selected].path : QString(); }

} // namespace norvane
