// The station's commands with the sibling program: Load From Vistaro, Send To Vistaro and DNC
// From Vistaro. The sibling's object is made anew for each command and released at its end (a
// drip feed keeps it while the feed runs).
#include "VistaroClient.h"
#include "document/LineSplitter.h"
#include "send/SendEngine.h"
#include "station/Station.h"

namespace norvane {

namespace {

// The sibling's object; when it cannot be had, the missing-sibling messages (the second only
// when `bothMessages`) and null. The reason goes to the log.
std::unique_ptr<VistaroClient> connectSibling(Station &s, bool bothMessages)
{
    QString why;
    std::unique_ptr<VistaroClient> sibling = VistaroClient::connect(&why);
    if (sibling)
        return sibling;
    qInfo("%s", qPrintable(why));
    s.panel().Mess(s.tr(T_THIS_PROGRAM_REQUIRES_VISTARO_EDITOR_TO_BE_INSTALLED), QString(),
                   Panel::MessKind::Information);
    if (bothMessages)
        s.panel().Mess(s.tr(T_UNABLE_TO_LINK_TO_VISTARO), QString(), Panel::MessKind::Information);
    return nullptr;
}

// A call of the sibling failed: the command ends there, its error shown.
bool siblingFailed(Station &s, const QString &why)
{
    s.panel().Mess(QStringLiteral("Norvane"), why, Panel::MessKind::Error);
    return false;
}

} // namespace

bool Station::load_from_vistaro()
{
    const std::unique_ptr<VistaroClient> sibling = connectSibling(*this, true);
    if (!sibling)
        return false;
    QString text;
    if (!sibling->programText(&text))
        return siblingFailed(*this, sibling->lastError());
    // The sibling's program replaces the editor's: unsaved edits are offered for saving first.
    if (m_panel.check_if_file_saved() == MessageAnswer::Cancel)
        return false;
    // Split at every kind of line break, as a program file from any system is.
    m_document.setLines(
        LineSplitter::stringLines(text.toLatin1(), LineSplitter::Endings::Any, LineSplitter::Tail::File));
    QString name;
    if (!sibling->fileName(&name))
        return siblingFailed(*this, sibling->lastError());
    m_currentFile = name;
    m_panel.show_file_name(name);
    return true;
}

bool Station::send_to_vistaro()
{
    const std::unique_ptr<VistaroClient> sibling = connectSibling(*this, true);
    if (!sibling)
        return false;
    QString text;
    const int count = m_document.lineCount();
    for (int i = 0; i < count; ++i)
        text += m_document.line(i) + QStringLiteral("\r\n");
    if (!sibling->setProgramText(text) || !sibling->setFileName(m_currentFile))
        return siblingFailed(*this, sibling->lastError());
    return true;
}

bool Station::dnc_from_vistaro()
{
    bool started = false;
    const bool accepted = m_send->dripFeed([this, &started]() -> std::unique_ptr<LineSource> {
        std::unique_ptr<VistaroClient> sibling = connectSibling(*this, false);
        if (!sibling)
            return nullptr;
        auto feed = std::make_unique<DripFeedLineSource>(*this, std::move(sibling));
        if (!feed->beginWalk()) {
            siblingFailed(*this, feed->failure());
            return nullptr;
        }
        started = true;
        return feed;
    });
    return accepted && started;
}

} // namespace norvane
