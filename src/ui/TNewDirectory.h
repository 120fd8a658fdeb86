// TNewDirectory: one directory shortcut, added or edited from the shortcut dialog: a description
// (it cannot hold a comma, which separates it from the folder in DNC.ini), a folder typed or
// chosen with Browse. OK gives the folder a trailing "/".
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace norvane {

class TPunch_d;

class TNewDirectory : public QDialog
{
    Q_OBJECT
public:
    explicit TNewDirectory(TPunch_d &window, QWidget *parent);

    QString description() const;
    QString path() const;
    void setDescription(const QString &text);
    void setPath(const QString &text);

public Q_SLOTS:
    void BrowseButtonClick();
    void accept() override;

private:
    TPunch_d &m_window;
    QLineEdit *DescriptionEdit, *PathEdit;
    QPushButton *BrowseButton, *OkButton, *CancelButton;
};

} // namespace norvane
