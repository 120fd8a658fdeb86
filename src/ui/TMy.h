// TMy: the program's own message box. A bold title, a wrapping body, one picture (warning,
// stop or question) and one or two buttons with fixed English texts. Mess() shows it modally
// and returns 1 (OK), 6 (Yes / OK of an OK-Cancel box), 7 (No) or 2 (Cancel, or the box was
// closed). show_my_message() is what callers use: a fresh box per message.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace norvane {

class TMy : public QDialog
{
    Q_OBJECT
public:
    // The kinds the program uses; any other number behaves as Ok.
    enum Kind
    {
        Ok = 0,
        YesNo = 1,
        YesNoStop = 3,
        OkCancel = 4,
        ScriptError = 5
    };

    explicit TMy(QWidget *parent = nullptr);

    int Mess(const QString &Title, const QString &Body, int MessageType);
    // Prepares the box as Mess() does, without showing it.
    void prepare(const QString &Title, const QString &Body, int MessageType);

    // A space before every folder separator, so that long paths wrap at their folders.
    static QString spacedBody(const QString &body);

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QPushButton *middleButton() const { return m_middle; }
    QPushButton *rightButton() const { return m_right; }
    // "warning", "stop" or "question": the picture the box shows.
    QString pictureName() const;

public Q_SLOTS:
    void reject() override; // closing the box returns 2 whatever its kind

private:
    QLabel *m_title, *m_body;
    QLabel *m_warning, *m_stop, *m_question;
    QPushButton *m_left, *m_middle, *m_right;
    int m_middleResult = 0, m_rightResult = 1;
};

int show_my_message(const QString &title, const QString &body, int kind, QWidget *parent = nullptr);

} // namespace norvane
