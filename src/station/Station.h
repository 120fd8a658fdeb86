// Station: everything one machine needs at run time: its profile, the transfer flags, the text
// table, the front-end's Panel and NcDocument, and (as they are added) the serial link, the
// timers, the engines and the auto-serve state. One process may run several stations; nothing
// here is process-wide. Engines hold a Station& and call its operations, so the road of a
// transfer reads like the description of the behaviour.
//
// The commands (start-up, Send, Receive, Clear/Cancel, Stop, Renumber, Direct File, the machine
// switch, Select Start, closing) are the station's too: the window, norvanectl and the coming
// automation and script interfaces call only these, so a rule of a command lives in one place.
// The front-end supplies its dialogs, questions and views through the Panel.
#pragma once

#include "NcDocument.h"
#include "Panel.h"
#include "TransferFilter.h"
#include "TransferFlags.h"
#include "config/Profile.h"
#include "config/ProfileStore.h"
#include "i18n/TextTable.h"
#include "serial/LineSettings.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace norvane {

class AutoServer;
class BinaryTransfer;
class Clock;
struct CommandLine;
class IncomingBytes;
class Link;
class ReceiveEngine;
class SavedFilesLog;
class ScriptEvents;
class SavedFilesLogs;
class SendEngine;
struct RenumberResult;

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
    // The settings dialog's Save: refused while a program is being sent ("Cannot Save When
    // Sending in Progress", nothing stored). Otherwise set_settings; a failure is told in a
    // message box and returned. After a store a transfer still shown as running is cancelled
    // and the port is opened again with the new parameters (under auto serve the server's
    // reset has done both).
    enum class SettingsSaved { Saved, RefusedWhileSending, Failed };
    SettingsSaved save_settings_command(SettingsForm &form);
    // The settings dialog's Cancel: nothing is stored, but what the dialog shows stays in force
    // until the next profile load for the values the engines read as they work (start and end
    // conditions, comment characters, extra strings, scripts, sounds, subprograms, folders,
    // colours...). The line parameters, handshake, tape code, end of block, comment stripping,
    // character delay, output method, strip set and auto serve change only by load and store.
    void keep_unsaved_settings(const SettingsForm &form);
    // The form as the settings dialog shows the active profile.
    SettingsForm settingsForm() const { return SettingsForm::fromProfile(m_profile, m_languageFile); }

    // The machine switch: ignored while no machine is named or before start-up is over.
    // A running send is cancelled first (the Clear/Cancel command). Then the machine's profile
    // is loaded and its port opened. Returns true when a profile was loaded.
    bool switch_machine(const QString &name);

    // The Stop action: the transfer in progress stops; under auto serve receiving restarts,
    // otherwise the port status is shown and the buttons come back.
    void stop_button();
    // Arms a reception (under auto serve: waits for server commands).
    void receive_command();

    // ---- commands (StationCommands.cpp) ----
    // What start-up leaves for the front-end to tell: a command-line file that could not be
    // loaded (its absolute path), empty when there was none or it loaded.
    struct StartUp
    {
        QString fileNotLoaded;
    };
    // Start-up with the command line: the language of DNC.ini; the machine (the first one, then
    // LastMachine, then the one the command line names, or a command-line "file" that is no file
    // but a machine's name); the command-line file loaded into the editor; the machine's profile
    // with its after-load actions; the port opened, a failure shown on the status line only;
    // from then on the station is ready. Without DNC.ini a message box says so and start-up goes
    // on without machines.
    StartUp start_up(const CommandLine &commandLine);
    // The headless set-up for one machine: the language of DNC.ini, the machine, its profile.
    // Nothing else happens (no after-load actions, no port, no status line). Returns the texts
    // of values that could not be converted and took their defaults.
    QStringList load_machine_quietly(const QString &machine);

    // The Clear / Cancel command. Under auto serve the server resets and waits for the next
    // command. Otherwise the transfer in progress stops; when the button shows "Clear" the
    // editor is emptied too ("Cancel" keeps the text); a closed port is opened again.
    void clear_command();
    // The editor is emptied, marked unmodified and its file forgotten; a program of fewer than
    // 2000 lines is handed to the front-end first (keep_cleared_text).
    void clear_button();
    // The Stop command.
    void stop_command() { stop_button(); }
    // Renumbers the editor's program with the profile's renumber settings.
    RenumberResult renumber_command();
    // Loads a program file into the editor (unsaved edits are offered for saving first; a
    // cancelled save keeps them). False when nothing was loaded.
    bool load_command(const QString &path);
    // Direct File > Send Text: under auto serve asks to turn it off, asks for a file and
    // streams it to the machine (send_direct_file). Nothing happens while a send loop runs.
    void send_text_command();
    // A text file streamed from disk to the machine: the editor is emptied, the file's name
    // shown and the send started. False when a send loop runs or the file cannot be read (told
    // in a message box).
    bool send_direct_file(const QString &path);
    // Direct File > Receive Text: an open Direct File is finished first; under auto serve asks
    // to turn it off, asks where to save and receives the next program straight into that file.
    void receive_text_command();
    bool receive_direct_file(const QString &path);
    // Settings > Select Start: the profile's SelectStart, written to the machine's section of
    // DNC.ini (a failure is told in a message box).
    void select_start_command(bool on);
    // Auto serve on or off for the active profile (on: a send waits for the machine's signal).
    void set_auto_serve(bool on);
    // Loading a file is refused under auto serve unless the user turns it off: Yes turns auto
    // serve off and runs the Stop action. False for No.
    bool ask_auto_serve_off();
    // The close request was accepted: a running transfer stops at its next test and received
    // data is ignored from now on.
    void begin_closing();
    // Writes the active machine as LastMachine; false with the reason in `error`.
    bool remember_machine(QString *error);
    // A send loop or a line tick is running right now.
    bool sendLoopRunning() const;

    // ---- the sibling program and binary files (src/external) ----
    // File > Vistaro > Load From Vistaro: the sibling's program becomes the editor's text (unsaved
    // edits are offered for saving first) and its file name the current file. Sibling missing:
    // "This Program Requires Vistaro Editor to be Installed", then "Unable to Link to Vistaro";
    // a failing call ends the command with its error in a message box. False when nothing loaded.
    bool load_from_vistaro();
    // File > Vistaro > Send To Vistaro: the editor's text (CR LF after each line) and the current
    // file name (possibly empty) to the sibling. Failures as for load_from_vistaro.
    bool send_to_vistaro();
    // File > Vistaro > DNC From Vistaro: the sibling's program drip-fed to the machine (the send
    // engine's dripFeed). Sibling missing: "This Program Requires Vistaro Editor to be Installed"
    // alone. False when it did not start (a transfer runs, or the sibling is missing or failed).
    bool dnc_from_vistaro();
    // File > Direct File > Send Binary: asks for a file (all files) and sends it byte for byte
    // (BinaryTransfer::send); a cancelled dialog clears the binary-transfer flag.
    void send_binary_command();
    // File > Direct File > Receive Binary: the front-end's receive dialog, which calls binary().
    void receive_binary_command() { m_panel.show_binary_receive(); }
    BinaryTransfer &binary() { return *m_binary; }

    // The file last loaded into the editor; empty after Clear.
    const QString &currentFile() const { return m_currentFile; }
    void setCurrentFile(const QString &path) { m_currentFile = path; }
    // Closes the port (the next transfer opens it again).
    void close_port() { comm_close(); }
    // Shows the port status on the status line.
    void show_port_status() { comm_ready(); }

    // ---- the serial link ----
    // The station owns its link. It is made by the link factory for the device that Ports.ini
    // maps the profile's port to (a tty or tcp:// URL by default; tests inject a FakeLink) and
    // made again when the device changes. A link that failed to open refuses every write.
    using LinkFactory = std::function<std::unique_ptr<Link>(const QString &device)>;
    void setLinkFactory(LinkFactory factory);
    Link &link();
    bool portOpen() const;
    // The device of the profile's port, as messages name it.
    QString portDevice() const;
    // Why the last open failed (the system's own words), for logs and the headless tool.
    const QString &portError() const { return m_portError; }
    // The last attempt to open the port failed (and none has succeeded since).
    bool portFailed() const { return m_portFailed; }
    // The automation interface's one-shot request: no message box for the next open failure.
    void suppressNextPortFailure() { m_suppressPortFailure = true; }

    // (Re)opens the port with the active profile, then continues with the pending transfer:
    // the send preparation when a send is requested.
    void comm_open();
    void comm_close();
    // Applies the line parameters, opens, applies the flow control, reports. False on failure.
    bool InitComm();
    void comm_settings_when_closed();
    bool comm_settings_when_open();
    // The port's status text: "COMn Ready", or while the port could not be opened its
    // failure text, which stays until an open succeeds.
    void comm_ready();
    QString portFailureText() const;
    void display_comm_settings_line();
    // True when the port is not holding transmission for CTS.
    bool check_CTS();
    // The CTS input line.
    bool new_check_CTS();

    // Line settings and flow control for one transfer in place of the profile's (a binary
    // transfer: 8 data bits, no parity, 1 stop bit, no handshake). The next port open applies
    // them; end_link_override() returns to the profile's at the open after it.
    struct LinkOverride
    {
        LineSettings line;
        FlowControl flow;
    };
    void override_link(const LinkOverride &settings) { m_linkOverride = settings; }
    void end_link_override() { m_linkOverride.reset(); }
    const std::optional<LinkOverride> &linkOverride() const { return m_linkOverride; }

    // Who takes the bytes that arrive: the receive engine, or a consumer installed for one
    // transfer (nullptr hands the line back to the receive engine). Not owned.
    void setIncomingBytes(IncomingBytes *consumer) { m_incoming = consumer; }

    // Port events (connected to the link's signals). Received bytes go to the incoming-bytes
    // consumer: normally the receive engine, which also hands the machine's DC1/DC3 and reset
    // command to a running send.
    void Comm1RxChar();
    void Comm1CtsChange();
    void Comm1Error(int bits);
    // The device went away: the port is closed, a send ends, a reception ends keeping what
    // arrived (the receive engine), and portLost names the device and the reason.
    void Comm1HangUp();
    // The fixed status texts of the line error bits, in the order they are shown.
    static QStringList lineErrorTexts(int bits);

    // ---- sending ----
    Clock &clock() { return *m_clock; }
    // Replaces the pacing clock (tests, dry runs); not owned; nullptr restores the system clock.
    void setClock(Clock *clock);
    // The per-line output and input steps (the script host); nullptr: lines pass unchanged.
    // Not owned.
    TransferFilter *filter() const { return m_filter; }
    void setFilter(TransferFilter *filter) { m_filter = filter; }
    // The send and receive scripts (the script host); nullptr: none run. Not owned.
    ScriptEvents *scriptEvents() const { return m_scriptEvents; }
    void setScriptEvents(ScriptEvents *events) { m_scriptEvents = events; }
    SendEngine &sender() { return *m_send; }
    ReceiveEngine &receiver() { return *m_receive; }
    AutoServer &autoServer() { return *m_autoServer; }
    // The Send command; false when a send loop is already running.
    bool send_command();
    // Nanoseconds one character takes on the line as the port is set; 0 when the link has no
    // line to pace (a dry run).
    qint64 pacingCharacterNs();
    // The machine sent the reset command during a send: cancel, tell the auto-serve side, Clear.
    void reset_from_machine();
    // A finished send under auto serve hands back to the auto-serve dispatcher.
    void auto_serve_continue() { Q_EMIT autoServeContinue(); }
    // A send happened since the last reception.
    bool sentSinceReceive = false;

    // The saved-files log of the user files directory. Stations given the same registry share
    // one log; a station given none keeps its own.
    void useSavedFilesLogs(SavedFilesLogs &logs);
    SavedFilesLog &savedFilesLog();

    // Processes pending events; loops that run "while processing events" call this between
    // bytes or lines.
    void pump();

    // Status line colour for the auto-serve state.
    qint32 statusColour() const { return m_profile.AutoServe ? kStatusBlue : kStatusRed; }

Q_SIGNALS:
    void profileLoaded();
    void receiveArmed();
    // How a send ended.
    void sendEnded(norvane::SendOutcome outcome);
    void machineReset();
    void autoServeContinue();
    // The port went away during use; `why` is "<device>: <reason>". The port is closed; a server
    // opens it again when the device is back.
    void portLost(const QString &why);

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
    QString m_currentFile;
    bool m_ready = false;

    Link *ensureLink();
    LinkFactory m_linkFactory;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<Clock> m_systemClock;
    Clock *m_clock = nullptr;
    std::unique_ptr<SendEngine> m_send;
    std::unique_ptr<ReceiveEngine> m_receive;
    std::unique_ptr<AutoServer> m_autoServer;
    std::unique_ptr<BinaryTransfer> m_binary;
    std::shared_ptr<SavedFilesLog> m_savedFilesLog;
    TransferFilter *m_filter = nullptr;
    ScriptEvents *m_scriptEvents = nullptr;
    IncomingBytes *m_incoming = nullptr;
    std::optional<LinkOverride> m_linkOverride;
    QString m_portError;
    bool m_portFailed = false;
    // The failure (device and reason) last shown in a message box: the same failure again only
    // updates the status line, so that Clear or Send on a dead port does not bring up a box on
    // every click. Forgotten when the port opens.
    QString m_failureShown;
    bool m_suppressPortFailure = false;
};

} // namespace norvane
