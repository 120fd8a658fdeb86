// Sibling: the object the stand-in sibling program exports as /Vistarox on the session bus. It
// holds one program (its lines and a file name) and walks through it line by line for a drip
// feed. Every call can be told to fail (after a number of calls that succeed), so that a client's
// error paths can be tried. Each call is appended to the call log when one is given.
#pragma once

#include <QDBusContext>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QStringList>

class Sibling : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brightmill.Vistaro.Vistarox")
public:
    explicit Sibling(QObject *parent = nullptr) : QObject(parent) {}

    void setProgram(const QString &text);
    void setFileNameValue(const QString &name) { m_fileName = name; }
    void setControlKindValue(int kind) { m_controlKind = kind; }
    // `call` fails from its (after + 1)-th use on.
    void failCall(const QString &call, int after) { m_fail.insert(call, after); }
    bool openLog(const QString &path);

public Q_SLOTS:
    // The program's file name and text.
    QString GetFileName();
    void SetFileName(const QString &name);
    QString GetProgramText();
    void SetProgramText(const QString &text);
    // The drip-feed walk.
    void Position(int line);
    QString CurrentLine();
    void Begin(const QString &label);
    int ControlKind();
    void Advance();
    bool AtEnd();

private:
    // Logs the call; false (and an error reply sent) when it is to fail.
    bool enter(const QString &call, const QString &argument = {});

    QStringList m_lines;
    QString m_fileName;
    int m_controlKind = 0;
    qsizetype m_index = 0;
    QMap<QString, int> m_fail;
    QMap<QString, int> m_count;
    QFile m_log;
};
