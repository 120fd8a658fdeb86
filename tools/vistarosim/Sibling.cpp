/*
 * Implements the exported methods over a list of program lines, a file name and a walk index.
 * Every exported method first passes through enter(), which logs and counts the call and decides
 * whether it fails. A failed call sends a D-Bus error reply and returns an empty or default value
 * without touching state. setProgram() resets the index to the first line; Position, Begin and
 * Advance move it within 0 to the line count, and CurrentLine and AtEnd read it.
 */
#include "Sibling.h"

#include <QDBusMessage>
#include <QRegularExpression>

void Sibling::setProgram(const QString &text)
{
    // Lines as an editor shows them: split at CR LF, LF or CR; a final line end adds no line.
    m_lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    m_index = 0;
}

bool Sibling::openLog(const QString &path)
{
    m_log.setFileName(path);
    return m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool Sibling::enter(const QString &call, const QString &argument)
{
    if (m_log.isOpen()) {
        QString line = call;
        if (!argument.isNull())
            line += u' ' + argument;
        m_log.write((line + u'\n').toUtf8());
    }
    // The count is read before it is incremented, so after failCall(c, 2) the first two calls
    // succeed and every later one fails.
    const int done = m_count[call]++;
    const auto fail = m_fail.constFind(call);
    if (fail != m_fail.cend() && done >= *fail) {
        sendErrorReply(QStringLiteral("org.brightmill.Vistaro.Error.Failed"),
                       call + QStringLiteral(" failed"));
        return false;
    }
    return true;
}

QString Sibling::GetFileName() { return enter(QStringLiteral("GetFileName")) ? m_fileName : QString(); }

void Sibling::SetFileName(const QString &name)
{
    if (enter(QStringLiteral("SetFileName"), name))
        m_fileName = name;
}

QString Sibling::GetProgramText()
{
    if (!enter(QStringLiteral("GetProgramText")))
        return {};
    QString text;
    for (const QString &l : std::as_const(m_lines))
        text += l + QStringLiteral("\r\n");
    return text;
}

void Sibling::SetProgramText(const QString &text)
{
    // Only the text's length is logged.
    if (enter(QStringLiteral("SetProgramText"), QString::number(text.size())))
        setProgram(text);
}

void Sibling::Position(int line)
{
    if (enter(QStringLiteral("Position"), QString::number(line)))
        m_index = qBound<qsizetype>(0, qsizetype(line), m_lines.size());
}

QString Sibling::CurrentLine()
{
    if (!enter(QStringLiteral("CurrentLine")))
        return {};
    return m_index < m_lines.size() ? m_lines.at(m_index) : QString();
}

void Sibling::Begin(const QString &label)
{
    if (!enter(QStringLiteral("Begin"), label))
        return;
    // A label starts the run at the first line that holds it; an empty one at the top.
    m_index = 0;
    if (!label.isEmpty())
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            if (m_lines.at(i).contains(label)) {
                m_index = i;
                break;
            }
}

int Sibling::ControlKind() { return enter(QStringLiteral("ControlKind")) ? m_controlKind : 0; }

void Sibling::Advance()
{
    if (enter(QStringLiteral("Advance")) && m_index < m_lines.size())
        ++m_index;
}

// A failing AtEnd reports true, so a client's walk loop stops.
bool Sibling::AtEnd() { return enter(QStringLiteral("AtEnd")) ? m_index >= m_lines.size() : true; }
