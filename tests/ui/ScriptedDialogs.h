// ScriptedDialogs: the main window's dialogs answered by the test. Questions take the next
// scripted answer (default No), save dialogs the next scripted path (default: cancelled);
// every message box is recorded.
#pragma once

#include "ui/WindowDialogs.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPrinter>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace norvane {

class ScriptedDialogs : public WindowDialogs
{
public:
    struct Shown
    {
        QString title, body;
        int kind;
        QString statusBehind; // the window's status line while the box was up
    };
    QList<Shown> messages;
    QStringList questions;
    QList<int> answers;
    QStringList savePaths;
    QStringList openPaths;
    QStringList folderPaths;
    QStringList openFilters; // the filter of every open dialog, in order
    QString lastOpenFolder;
    QString lastSaveFolder, lastSaveSuggested, lastSaveFilter, lastSaveSuffix;
    // Modal dialogs: the test's hand on the dialog, then accepted or not (default: cancelled).
    std::function<bool(QDialog &)> onExec;
    // Printing: whether a printer is installed, and where a "printed" preview's pages go.
    bool printerInstalled = false;
    QString previewPdf;
    int previews = 0;
    // Documents opened (the manual) and programs started; a started program really runs.
    QList<QUrl> openedUrls;

    int message(QWidget *parent, const QString &title, const QString &body, int kind) override
    {
        const QLabel *status = parent ? parent->findChild<QLabel *>(QStringLiteral("StatusLabel")) : nullptr;
        messages.append({title, body, kind, status ? status->text() : QString()});
        return 1;
    }
    int question(QWidget *, const QString &caption, const QString &text) override
    {
        questions.append(caption + u'|' + text);
        return answers.isEmpty() ? 7 : answers.takeFirst();
    }
    QString openFile(QWidget *, const QString &folder, const QString &filter) override
    {
        lastOpenFolder = folder;
        openFilters.append(filter);
        return openPaths.isEmpty() ? QString() : openPaths.takeFirst();
    }
    QString chooseFolder(QWidget *, const QString &) override
    {
        return folderPaths.isEmpty() ? QString() : folderPaths.takeFirst();
    }
    QString saveFile(QWidget *, const QString &folder, const QString &suggested, const QString &filter,
                     const QString &suffix) override
    {
        lastSaveFolder = folder;
        lastSaveSuggested = suggested;
        lastSaveFilter = filter;
        lastSaveSuffix = suffix;
        return savePaths.isEmpty() ? QString() : savePaths.takeFirst();
    }
    bool exec(QDialog &dialog) override { return onExec ? onExec(dialog) : false; }
    bool hasPrinter() override { return printerInstalled; }
    void printPreview(QWidget *, QPrinter &printer, const std::function<void(QPrinter *)> &render) override
    {
        ++previews;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(previewPdf);
        render(&printer);
    }
    void openUrl(const QUrl &url) override { openedUrls.append(url); }
};

} // namespace norvane
