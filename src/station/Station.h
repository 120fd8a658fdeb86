// Station: everything one machine needs at run time: its profile, the transfer flags, the text
// table, the front-end's Panel and NcDocument, and (as they are added) the serial link, the
// timers, the engines and the auto-serve state. One process may run several stations; nothing
// here is process-wide. Engines hold a Station& and call its operations, so the road of a
// transfer reads like the description of the behaviour.
#pragma once

#include "NcDocument.h"
#include "Panel.h"
#include "TransferFlags.h"
#include "config/Profile.h"
#include "config/ProfileStore.h"
#include "i18n/TextTable.h"

#include <QObject>
#include <QStringList>

namespace norvane {

class Station : public QObject
{
    Q_OBJECT
public:
    Station(ProfileStore store, Panel &panel, NcDocument &document, QObject *parent = nullptr);
    ~Station() override;

    Panel &panel() { return m_panel; }
    NcDocument &document() { return m_document; }
    ProfileStore &store() { return m_store; }
    const ProfileStore &store() const { return m_store; }
    Profile &profile() { return m_profile; }
    const Profile &profile() const { return m_profile; }
    TransferFlags &flags() { return m_flags; }
    const TransferFlags &flags() const { return m_flags; }
    TextTable &texts() { return m_texts; }
    const TextTable &texts() const { return m_texts; }
    const QString &tr(TextKey key) const { return m_texts.get(key); }

    // The active machine (the machine drop-down's text); empty before one is chosen.
    const QString &machineName() const { return m_machineName; }
    void setMachineName(const QString &name) { m_machineName = name; }
    QStringList machines() const { return m_store.machines(); }

    // Start-up is over: machine switches are honoured and port failures are reported loudly.
    bool isReady() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }

    // The language in use (LanguageFile of the global section).
    const QString &languageFile() const { return m_languageFile; }
    void load_language(const QString &name);

    // Loads the machine section `appname` into the active profile with every read rule,
    // then runs the after-load actions (auto serve: blue, close the port, start receiving;
    // otherwise red and the Stop action). Returns the texts of values that could not be
    // converted and took their defaults.
    QStringList read_setting_values(const QString &appname);

    // Stores the settings form as the active profile: LanguageFile, then every machine key
    // to the active machine's section ("Default" when there is none), then the after-store
    // actions. A failure is returned, never shown as success.
    StoreResult set_settings(SettingsForm &form);
    // The form as the settings dialog shows the active profile.
    SettingsForm settingsForm() const { return SettingsForm::fromProfile(m_profile, m_languageFile); }

    // The machine switch: ignored while no machine is named or before start-up is over.
    // A running send is cancelled first. Returns true when a profile was loaded.
    bool switch_machine(const QString &name);

    // The Stop action: the transfer in progress stops; under auto serve receiving restarts,
    // otherwise the port status is shown and the buttons come back.
    void stop_button();
    // Arms a reception (under auto serve: waits for server commands).
    void receive_command();
    // Closes the port (the next transfer opens it again).
    void close_port();
    // Shows the port status on the status line.
    void show_port_status();

    // Processes pending events; loops that run "while processing events" call this between
    // bytes or lines.
    void pump();

    // Status line colour for the auto-serve state.
    qint32 statusColour() const { return m_profile.AutoServe ? kStatusBlue : kStatusRed; }

Q_SIGNALS:
    void profileLoaded();
    void receiveArmed();

private:
    void afterLoad();

    ProfileStore m_store;
    Panel &m_panel;
    NcDocument &m_document;
    Profile m_profile;
    TransferFlags m_flags;
    TextTable m_texts;
    QString m_machineName;
    QString m_languageFile;
    bool m_ready = false;
    bool m_receiving = false;
};

} // namespace norvane
