// FileListModel: the file list's model, the file system with the window's own column titles
// (they come from the language table; blank for the last three while the drives are shown).
#pragma once

#include <QFileSystemModel>

#include <array>

namespace norvane {

class FileListModel : public QFileSystemModel
{
    Q_OBJECT
public:
    using QFileSystemModel::QFileSystemModel;

    void setCaptions(const std::array<QString, 4> &captions)
    {
        m_captions = captions;
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, 3);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return m_captions[size_t(section)];
        return QFileSystemModel::headerData(section, orientation, role);
    }

private:
    std::array<QString, 4> m_captions;
};

} // namespace norvane
