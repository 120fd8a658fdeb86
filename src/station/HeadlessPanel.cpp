#include "HeadlessPanel.h"

namespace norvane {

void HeadlessPanel::print(const QString &line)
{
    if (m_quiet)
        return;
    const QString text = m_prefix ? m_prefix() + line : line;
    writeLine(m_out, text.toLocal8Bit());
}

void HeadlessPanel::writeLine(FILE *out, QByteArray line)
{
    // One write of the whole line under the stream's lock: stations on their own threads share
    // the stream, and a line must never be cut by another station's.
    line.append('\n');
    flockfile(out);
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
    std::fflush(out);
    funlockfile(out);
}

void HeadlessPanel::note(const QString &text)
{
    m_lastNote = text;
    print(text);
}

MessageAnswer HeadlessPanel::Mess(const QString &title, const QString &body, MessKind kind)
{
    print(title.isEmpty() ? body : title + QStringLiteral(": ") + body);
    switch (kind) {
    case MessKind::YesNo: return MessageAnswer::No;
    case MessKind::OkCancel:
    case MessKind::Confirmation: return MessageAnswer::Cancel;
    default: return MessageAnswer::Ok;
    }
}

} // namespace norvane
