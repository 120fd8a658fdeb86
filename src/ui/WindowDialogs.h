// WindowDialogs: every question and file dialog the main window asks, behind one seam so that
// tests can answer them. The default implementation shows the real boxes.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QUrl;
class QPrinter;
class QWidget;

namespace norvane {

class WindowDialogs
{
public:
    virtual ~WindowDialogs() = default;
    // The program's own message box (TMy); returns its result.
    virtual int message(QWidget *parent, const QString &title, const QString &body, int kind);
    // The platform's yes/no box: 6 for Yes, 7 for No.
    virtual int question(QWidget *parent, const QString &caption, const QString &text);
    // A file to open; empty when cancelled. `filter` in Qt's "Name (*.x);;Other (*)" form.
    virtual QString openFile(QWidget *parent, const QString &folder, const QString &filter);
    // A folder, starting at `folder`; empty when cancelled.
    virtual QString chooseFolder(QWidget *parent, const QString &folder);
    // A file to save to, with overwrite prompt; empty when cancelled.
    virtual QString saveFile(QWidget *parent, const QString &folder, const QString &suggested,
                             const QString &filter, const QString &defaultSuffix);
    // Runs a modal dialog of the window; true when it was accepted.
    virtual bool exec(QDialog &dialog);
    // Shows the printer's pages in a preview, from which the user prints them; `render` draws
    // them on the printer it is given.
    virtual void printPreview(QWidget *parent, QPrinter &printer,
                              const std::function<void(QPrinter *)> &render);
    // Whether a printer is installed (else printing goes to a PDF file).
    virtual bool hasPrinter();
    // Starts a program on its own (not waited for) in `folder` (empty: the current folder);
    // false when it could not be started.
    virtual bool startProgram(const QString &program, const QStringList &arguments, const QString &folder);
    // Opens a document (the manual) with the desktop's program for it.
    virtual void openUrl(const QUrl &url);
};

} // namespace norvane
