/*
 * The default WindowDialogs implementation: each virtual method opens the real Qt box, file
 * dialog, printer preview, process start or desktop service and hands back a plain value, so
 * callers never touch the widgets themselves.
 */
#include "WindowDialogs.h"

#include "TMy.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QProcess>

namespace norvane {

int WindowDialogs::message(QWidget *parent, const QString &title, const QString &body, int kind)
{
    return show_my_message(title, body, kind, parent);
}

int WindowDialogs::question(QWidget *parent, const QString &caption, const QString &text)
{
    // Yes gives 6; any other answer, including closing the box, gives 7.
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
    // The dialog is built as an object so that a suggested name and a default suffix can be set
    // before it runs.
    QFileDialog d(parent, QString(), folder, filter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setOption(QFileDialog::ReadOnly, false);
    // An empty suggestion leaves the dialog's own file name field as it is.
    if (!suggested.isEmpty())
        d.selectFile(suggested);
    d.setDefaultSuffix(defaultSuffix);
    // Cancelling and an accepted dialog with no selection both return an empty string, which
    // callers read as cancelled.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().first();
}

bool WindowDialogs::exec(QDialog &dialog) { return dialog.exec() == QDialog::Accepted; }

void WindowDialogs::printPreview(QWidget *parent, QPrinter &printer,
                                 const std::function<void(QPrinter *)> &render)
{
    QPrintPreviewDialog preview(&printer, parent);
    // The preview is the connection's context, so the link to render ends when the preview is
    // destroyed.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, render);
    preview.exec();
}

bool WindowDialogs::hasPrinter() { return !QPrinterInfo::availablePrinters().isEmpty(); }

bool WindowDialogs::startProgram(const QString &program, const QStringList &arguments, const QString &folder)
{
    return QProcess::startDetached(program, arguments, folder);
}

void WindowDialogs::openUrl(const QUrl &url) { QDesktopServices::openUrl(url); }

} // namespace norvane
