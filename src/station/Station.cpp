#include "Station.h"

#include <QCoreApplication>

namespace norvane {

Station::Station(ProfileStore store, Panel &panel, NcDocument &document, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_panel(panel), m_document(document)
{
}

Station::~Station() = default;

void Station::load_language(const QString &name)
{
    m_languageFile = name;
    m_texts.load_language(name, m_store.userDir());
}

QStringList Station::read_setting_values(const QString &appname)
{
    QStringList warnings;
    m_profile = m_store.load(appname, m_profile, &warnings);
    for (const QString &w : std::as_const(warnings))
        qWarning("%s: %s", qPrintable(appname), qPrintable(w));
    m_panel.apply_profile_view(m_profile);
    m_flags.reopen = true;
    Q_EMIT profileLoaded();
    afterLoad();
    return warnings;
}

void Station::afterLoad()
{
    m_panel.note_color(statusColour());
    if (m_profile.AutoServe) {
        close_port();
        receive_command();
    } else {
        stop_button();
    }
}

StoreResult Station::set_settings(SettingsForm &form)
{
    const QString previousLanguage = m_languageFile;
    const QString section = m_machineName.isEmpty() ? QStringLiteral("Default") : m_machineName;
    StoreResult r = m_store.store(form, section, &m_profile);
    if (!r.ok)
        return r;
    if (form.languageFile != previousLanguage)
        load_language(form.languageFile);
    m_panel.apply_profile_view(m_profile);
    m_panel.note_color(statusColour());
    if (m_profile.AutoServe) {
        // The Clear action under auto serve resets the server and waits for the next command.
        m_flags.sending = false;
        m_flags.cancel = true;
        receive_command();
    } else {
        stop_button();
    }
    return r;
}

bool Station::switch_machine(const QString &name)
{
    if (!m_ready || machines().isEmpty())
        return false;
    if (m_flags.sending) {
        m_flags.sending = false;
        m_flags.cancel = true;
    }
    m_machineName = name;
    if (name.isEmpty())
        return false;
    read_setting_values(name);
    return true;
}

void Station::stop_button()
{
    m_flags.sending = false;
    m_flags.cancel = true;
    if (m_profile.AutoServe) {
        receive_command();
        return;
    }
    m_receiving = false;
    show_port_status();
    m_panel.enable_buttons();
    m_panel.note_color(statusColour());
}

void Station::receive_command()
{
    m_receiving = true;
    m_flags.cancel = false;
    m_panel.disable_buttons();
    m_panel.note_color(statusColour());
    if (m_panel.clear_button_type() == 1)
        m_panel.set_clear_button(0);
    m_panel.note(m_profile.AutoServe ? tr(T_WAITING_FOR_SERVER_COMMAND) : tr(T_WAITING_FOR_DATA));
    Q_EMIT receiveArmed();
}

void Station::close_port() {}

void Station::show_port_status()
{
    m_panel.note(QStringLiteral("COM") + QString::number(m_profile.CommPort) + u' ' + tr(T_READY));
}

void Station::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace norvane
