// NcDocument: the program text a station sends from and receives into. ProgramDocument
// implements it with the editing rules every front-end shares (the GUI editor is a view over
// one, the headless tool holds one); tests may use the plain LineDocument. Lines are 0-based
// here; the caret and selection are line indexes.
#pragma once

#include <QString>
#include <QStringList>

namespace norvane {

class NcDocument
{
public:
    virtual ~NcDocument() = default;

    virtual int lineCount() const = 0;
    virtual QString line(int index) const = 0;
    virtual void setLine(int index, const QString &text) = 0;
    virtual void appendLine(const QString &text) = 0;
    virtual void insertLine(int index, const QString &text) = 0;
    virtual void clear() = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;

    virtual int caretLine() const = 0;
    virtual void setCaretLine(int index) = 0;
    // First and last selected line; both equal the caret line when nothing is selected.
    virtual int selectionStartLine() const = 0;
    virtual int selectionEndLine() const = 0;
    virtual bool hasSelection() const = 0;
    virtual void selectLines(int first, int last) = 0;

    virtual void setActiveLine(int index) = 0; // the active-line marker, -1 for none
    virtual int activeLine() const = 0;
    virtual bool isModified() const = 0;
    virtual void setModified(bool modified) = 0;

    // Bulk access; front-ends with a faster path override these.
    virtual QStringList lines() const
    {
        QStringList out;
        out.reserve(lineCount());
        for (int i = 0; i < lineCount(); ++i)
            out.append(line(i));
        return out;
    }
    virtual void setLines(const QStringList &lines)
    {
        clear();
        for (const QString &l : lines)
            appendLine(l);
    }
};

} // namespace norvane
