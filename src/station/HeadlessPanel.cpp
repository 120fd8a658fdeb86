#include "HeadlessPanel.h"

namespace norvane {

void HeadlessPanel::print(const QString &line)
{
    if (m_quiet)
        return;
    const QString text = m_prefix ? m_prefix() + line : line;
    std::fputs(text.toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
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
