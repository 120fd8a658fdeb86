// The main window's utility items (File menu) and its Setup Sheet button.
#include "TPunch_d.h"
#include "WindowDialogs.h"
#include "station/Station.h"

#include <QAction>
#include <QCoreApplication>

namespace norvane {

void TPunch_d::loadUtilities()
{
    QStringList warnings;
    m_utilities = norvane::loadUtilities(m_userDir, &warnings);
    for (const QString &w : std::as_const(warnings))
        qWarning("%s", qPrintable(w));
    for (int i = 0; i < 10; ++i) {
        const UtilityItem &item = m_utilities[size_t(i)];
        if (item.visible)
            m_utilityActions[i]->setText(item.caption);
        m_utilityActions[i]->setVisible(item.visible);
    }
}

void TPunch_d::UtilityClick(int i)
{
    if (i < 0 || i >= 10 || !m_utilities[size_t(i)].visible)
        return;
    const QString programDir = QCoreApplication::applicationDirPath() + u'/';
    launch(utilityLaunch(m_utilities[size_t(i)], m_station->currentFile(), selectedPaths(), programDir));
}

void TPunch_d::SetupSheetButtonClick()
{
    const Profile &p = m_station->profile();
    launch(
        setupSheetLaunch(selectedPaths(), p.TabrixPath, m_userDir, p.SetupPrint, m_station->machineName()));
}

void TPunch_d::launch(const Launch &what)
{
    switch (what.kind) {
    case Launch::Kind::Nothing: return;
    case Launch::Kind::Message:
        m_dialogs->message(this, m_station->tr(what.messageTitle), what.messageBody, 0);
        return;
    case Launch::Kind::Script:
        if (!m_runScript || !m_runScript(what.program))
            m_dialogs->message(this, QStringLiteral("Script Error"),
                               QStringLiteral("Cannot load ") + what.program, 5);
        return;
    case Launch::Kind::Program:
        if (!m_dialogs->startProgram(what.program, what.arguments, what.folder))
            m_dialogs->message(this, m_station->tr(T_CANT_FIND), what.program, 0);
        return;
    }
}

} // namespace norvane
