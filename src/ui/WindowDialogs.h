// WindowDialogs: every question and file dialog the main window asks, behind one seam so that
// tests can answer them. The default implementation shows the real boxes.
#pragma once

#include <QString>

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
};

} // namespace norvane
