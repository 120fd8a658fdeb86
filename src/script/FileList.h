// FileList: the file list that scripts step through (ListFileFilter, SetListFolder,
// FirstListFile, NextListFile, ...): the entries of one folder, folders first, then the files
// that match the name filter, each group in name order without regard to case, and the
// selected entry. The window's list follows it through `changed`.
#pragma once

#include <QObject>
#include <QStringList>

namespace norvane {

class FileList : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct Entry
    {
        QString path; // absolute
        bool folder = false;
    };

    // Wildcard patterns separated by ";" or blanks ("*.nc;*.txt"); empty or "*.*" shows every file.
    void setNameFilter(const QString &filter);
    const QString &nameFilter() const { return m_filter; }
    // Shows the folder; false (nothing changes) when it is not a readable folder.
    bool setFolder(const QString &folder);
    const QString &folder() const { return m_folder; }
    // Reads the folder again, keeping the selected entry when it is still there.
    void refresh();

    const QList<Entry> &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // -1 when nothing is selected.
    int selected() const { return m_selected; }
    void select(int index);
    // The first entry that is not a folder; nothing changes when there is none.
    void selectFirstFile();
    // The next entry after the selected one that is not a folder; nothing changes when none.
    void selectNextFile();
    // The list is empty or its last entry is selected.
    bool isLastSelected() const;
    // Path of the selected entry; empty when none is selected.
    QString selectedPath() const;

Q_SIGNALS:
    void changed();

private:
    QString m_folder;
    QString m_filter;
    QList<Entry> m_entries;
    int m_selected = -1;
};

} // namespace norvane
