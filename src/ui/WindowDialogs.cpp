#include "WindowDialogs.h"

#include "TMy.h"

#include <QFileDialog>
#include <QMessageBox>

namespace norvane {

int WindowDialogs::message(QWidget *parent, const QString &title, const QString &body, int kind)
{
    return show_my_message(title, body, kind, parent);
}

int WindowDialogs::question(QWidget *parent, const QString &caption, const QString &text)
{
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes
               ? 6
               : 7;
}

QString WindowDialogs::openFile(QWidget *parent, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

QString WindowDialogs::chooseFolder(QWidget *parent, const QString &folder)
{
    return QFileDialog::getExistingDirectory(parent, QString(), folder);
}

QString WindowDialogs::saveFile(QWidget *parent, const QString &folder, const QString &suggested,
                                const QString &filter, const QString &defaultSuffix)
{
    QFileDialog d(parent, QString(), folder, filter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setOption(QFileDialog::ReadOnly, false);
    if (!suggested.isEmpty())
        d.selectFile(suggested);
    d.setDefaultSuffix(defaultSuffix);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().first();
}

} // namespace norvane
