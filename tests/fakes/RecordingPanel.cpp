/*
 * Logs each message box, then answers with the next scripted answer, or otherwise No for yes/no
 * questions and Ok for the rest.
 */
#include "RecordingPanel.h"

namespace norvane {

MessageAnswer RecordingPanel::Mess(const QString &title, const QString &body, MessKind kind)
{
    messages.append({title, body, kind});
    if (!answers.isEmpty())
        return answers.takeFirst();
    return kind == MessKind::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

} // namespace norvane
