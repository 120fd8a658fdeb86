// The station's commands: what the window, norvanectl and (later) the automation object and
// scripts call. Each follows the order of steps of its command; dialogs and questions come from
// the front-end through the Panel, and everything else happens here.
#include "Station.h"

#include "CommandLine.h"
#include "nctext/Renumber.h"
#include "receive/ReceiveEngine.h"
#include "send/SendEngine.h"

#include <QFileInfo>

namespace norvane {

namespace {
// A program of this many lines or more is not handed to the front-end by Clear.
constexpr int kClearKeepLimit = 2000;

// The entry of `names` that matches `name` without regard to case (section names match that
// way in the settings file); empty when none does.
QString listed(const QStringList &names, const QString &name)
{
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}
} // namespace

Station::StartUp Station::start_up(const CommandLine &commandLine)
{
    StartUp result;
    m_flags.closing = false;
    m_flags.sending = false;
    // "9": the sibling program's current program comes into the editor first.
    if (commandLine.loadFromSibling)
        load_from_vistaro();
    QString file = commandLine.file;
    m_machineName.clear();
    if (m_store.iniExists()) {
        load_language(m_store.globalString(QStringLiteral("LanguageFile")));
        const QStringList names = machines();
        if (!names.isEmpty()) {
            m_machineName = names.first();
            const QString last = m_store.globalString(QStringLiteral("LastMachine"));
            // A LastMachine that is no longer listed leaves no machine chosen.
            if (!last.isEmpty())
                m_machineName = listed(names, last);
            if (commandLine.hasMachine) {
                m_machineName = listed(names, commandLine.machine);
            } else if (!file.isEmpty() && !QFileInfo::exists(file) && m_store.hasMachine(file)) {
                m_machineName = listed(names, file);
                file.clear();
            }
        }
    } else {
        m_panel.Mess(tr(T_CANT_FIND_INI_FILE) + u' ' + m_store.iniPath(), QString(),
                     Panel::MessKind::Information);
    }
    if (!file.isEmpty() && !m_panel.load_editor_file(file))
        result.fileNotLoaded = QFileInfo(file).absoluteFilePath();

    // The machine's profile with its after-load actions; then the port, whose failure is only
    // shown on the status line while start-up is not over.
    read_setting_values(m_machineName);
    if (!portOpen())
        comm_open();
    m_ready = true;
    return result;
}

QStringList Station::load_machine_quietly(const QString &machine)
{
    load_language(m_store.globalString(QStringLiteral("LanguageFile")));
    m_machineName = machine;
    QStringList warnings;
    m_profile = m_store.load(machine, Profile{}, &warnings);
    return warnings;
}

void Station::clear_command()
{
    // The button's face decides what Clear does; stopping the transfer turns it back to "Clear".
    const bool clearFace = m_panel.clear_button_type() == 1;
    const bool autoServe = m_profile.AutoServe;
    // The reception stops as for Cancel: under auto serve the server resets and waits.
    m_receive->cancelReception();
    if (autoServe)
        return;
    if (clearFace)
        clear_button();
    if (!portOpen()) {
        comm_open();
        comm_ready();
    }
}

void Station::clear_button()
{
    const int lines = m_document.lineCount();
    if (lines > 0 && lines < kClearKeepLimit)
        m_panel.keep_cleared_text(m_document.text());
    m_document.clear();
    m_document.setModified(false);
    m_currentFile.clear();
    m_panel.show_file_name(QString());
}

RenumberResult Station::renumber_command()
{
    return renumber(m_document, RenumberSettings::fromProfile(m_profile), m_flags.cancel,
                    [this] { return m_panel.take_escape(); });
}

bool Station::load_command(const QString &path)
{
    m_flags.directFile = false;
    // Loading replaces the editor's text: unsaved edits are offered for saving first, and a
    // cancelled save keeps them.
    if (m_panel.check_if_file_saved() == MessageAnswer::Cancel)
        return false;
    return m_panel.load_editor_file(path);
}

void Station::send_text_command()
{
    if (m_send->busy())
        return;
    if (m_profile.AutoServe && !ask_auto_serve_off())
        return;
    const QString path = m_panel.ask_open_file_name(m_profile.DefaultDir);
    if (!path.isEmpty())
        send_direct_file(path);
}

bool Station::send_direct_file(const QString &path)
{
    if (m_send->busy())
        return false;
    m_document.clear();
    m_document.setModified(false);
    m_panel.show_file_name(path);
    if (m_send->sendDirectFile(path))
        return true;
    m_panel.Mess(tr(T_CANT_FIND), path, Panel::MessKind::Information);
    return false;
}

void Station::receive_text_command()
{
    m_receive->closeDirectFile();
    if (m_profile.AutoServe && !ask_auto_serve_off())
        return;
    const QString path =
        m_panel.ask_save_file_name(m_profile.DefaultSaveDir, QString(), m_profile.DefaultExt);
    if (!path.isEmpty())
        receive_direct_file(path);
}

bool Station::receive_direct_file(const QString &path) { return m_receive->receiveToFile(path); }

void Station::select_start_command(bool on)
{
    m_profile.SelectStart = on;
    if (m_machineName.isEmpty())
        return;
    QString error;
    if (!m_store.writeSelectStart(m_machineName, on, &error))
        m_panel.Mess(error, QString(), Panel::MessKind::Information);
}

void Station::set_auto_serve(bool on) { m_receive->set_auto_serve(on); }

bool Station::ask_auto_serve_off()
{
    if (!m_panel.ask_yes_no(
            QStringLiteral("Load File"),
            QStringLiteral("Must Turn off Auto Serve to Load File.\nDo You Want to Turn it Off?")))
        return false;
    set_auto_serve(false);
    stop_button();
    return true;
}

void Station::begin_closing()
{
    m_flags.cancel = true;
    m_flags.sending = false;
    m_flags.closing = true;
}

bool Station::remember_machine(QString *error)
{
    return m_store.writeGlobal(QStringLiteral("LastMachine"), m_machineName, error);
}

Station::SettingsSaved Station::save_settings_command(SettingsForm &form)
{
    if (m_flags.sending) {
        m_panel.Mess(m_texts.get(T_CANNOT_SAVE_WHEN_SENDING), QString(), Panel::MessKind::Warning);
        return SettingsSaved::RefusedWhileSending;
    }
    const StoreResult r = set_settings(form);
    if (!r.ok) {
        m_panel.Mess(m_texts.get(T_SETTINGS_NOT_SAVED), r.error, Panel::MessKind::Error);
        return SettingsSaved::Failed;
    }
    if (m_profile.AutoServe)
        return SettingsSaved::Saved;
    if (m_panel.clear_button_type() != 1)
        clear_command();
    comm_close();
    comm_open();
    return SettingsSaved::Saved;
}

void Station::keep_unsaved_settings(const SettingsForm &form)
{
    // The form is read as a store would read it, with the values that only load and store
    // change taken from the active profile (so that they cannot make it fail either).
    SettingsForm f = form;
    const Profile &now = m_profile;
    f.baudText = QString::number(now.CommBaudRate);
    f.values.StripChars = now.StripChars;
    f.values.AutoServe = now.AutoServe;
    Profile p;
    if (!ProfileStore::normalise(f, &p).ok)
        return;
    p.CommBaudRate = now.CommBaudRate;
    p.CommPort = now.CommPort;
    p.PunchType = now.PunchType;
    p.CommHandshake = now.CommHandshake;
    p.CommParity = now.CommParity;
    p.CommDataBits = now.CommDataBits;
    p.CommStopBits = now.CommStopBits;
    p.EOB = now.EOB;
    p.SkipComments = now.SkipComments;
    p.PunchWait = now.PunchWait;
    p.SendByLine = now.SendByLine;
    p.stripSet = now.stripSet;
    // Not on the dialog.
    p.SelectStart = now.SelectStart;
    p.MaxLog = now.MaxLog;
    p.InBuffer = now.InBuffer;
    p.OutBuffer = now.OutBuffer;
    p.PrintColumns = now.PrintColumns;
    p.TabrixPath = now.TabrixPath;
    m_profile = p;
}

bool Station::sendLoopRunning() const { return m_send->busy(); }

} // namespace norvane
