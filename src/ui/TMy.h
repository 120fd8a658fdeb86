// TMy: the program's own message box. A bold title, a wrapping body, one picture (warning,
// stop or question) and one or two buttons with fixed English texts. Mess() shows it modally,
// centred on the window it belongs to, and returns 1 (OK), 6 (Yes / OK of an OK-Cancel box),
// 7 (No) or 2 (Cancel, or the box was closed). show_my_message() is what callers use: a fresh
// box per message.
//
// Title and body are shown exactly as given, so that a path in a box can be read and copied as
// it is; a word too long for the box (a long path) wraps wherever it must.
#pragma once

#include <QDialog>
#include <QTextEdit>

class QLabel;
class QPushButton;

namespace norvane {

// A read-only, selectable text that looks like a label and wraps at word boundaries, or inside
// a word that does not fit on a line. Its height follows its width.
class MessageText : public QTextEdit
{
    Q_OBJECT
public:
    explicit MessageText(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return toPlainText(); }
    // Lines the text takes at a width (pixels).
    int lineCountForWidth(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

class TMy : public QDialog
{
    Q_OBJECT
public:
    // The kinds the program uses; any other number behaves as Ok.
    enum Kind { Ok = 0, YesNo = 1, YesNoStop = 3, OkCancel = 4, ScriptError = 5 };

    explicit TMy(QWidget *parent = nullptr);

    int Mess(const QString &Title, const QString &Body, int MessageType);
    // Prepares the box as Mess() does, without showing it.
    void prepare(const QString &Title, const QString &Body, int MessageType);

    MessageText *titleText() const { return m_title; }
    MessageText *bodyText() const { return m_body; }
    QPushButton *middleButton() const { return m_middle; }
    QPushButton *rightButton() const { return m_right; }
    // "warning", "stop" or "question": the picture the box shows.
    QString pictureName() const;

public Q_SLOTS:
    void reject() override; // closing the box returns 2 whatever its kind

protected:
    void showEvent(QShowEvent *event) override;

private:
    MessageText *m_title, *m_body;
    QLabel *m_warning, *m_stop, *m_question;
    QPushButton *m_left, *m_middle, *m_right;
    int m_middleResult = 0, m_rightResult = 1;
};

int show_my_message(const QString &title, const QString &body, int kind, QWidget *parent = nullptr);

} // namespace norvane
