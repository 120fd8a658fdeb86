#include "Station.h"

#include "Clock.h"
#include "IncomingBytes.h"
#include "external/BinaryTransfer.h"
#include "receive/AutoServer.h"
#include "receive/ReceiveEngine.h"
#include "receive/SavedFilesLog.h"
#include "send/LineEncoder.h"
#include "send/SendEngine.h"
#include "serial/Link.h"
#include "serial/PortMap.h"

#include <QCoreApplication>

namespace norvane {

Station::Station(ProfileStore store, Panel &panel, NcDocument &document, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_panel(panel), m_document(document),
      m_linkFactory(&PortMap::createLink), m_systemClock(std::make_unique<SystemClock>()),
      m_clock(m_systemClock.get()), m_send(std::make_unique<SendEngine>(*this))
{
    connect(m_send.get(), &SendEngine::sendEnded, this, &Station::sendEnded);
    m_receive = std::make_unique<ReceiveEngine>(*this);
    m_autoServer = std::make_unique<AutoServer>(*this);
    m_binary = std::make_unique<BinaryTransfer>(*this);
    // A finished send under auto serve, or the machine's reset during a send, hands back to the
    // auto-serve dispatcher, which waits for the next command.
    connect(this, &Station::autoServeContinue, m_autoServer.get(), &AutoServer::reset_server);
    connect(this, &Station::machineReset, m_autoServer.get(), &AutoServer::reset_from_machine);
}

Station::~Station() = default;

void Station::useSavedFilesLogs(SavedFilesLogs &logs)
{
    m_savedFilesLog = logs.forDirectory(m_store.userDir());
}

SavedFilesLog &Station::savedFilesLog()
{
    if (!m_savedFilesLog)
        m_savedFilesLog = std::make_shared<SavedFilesLog>(m_store.userDir() + QStringLiteral("log.nc"));
    return *m_savedFilesLog;
}

void Station::load_language(const QString &name)
{
    m_languageFile = name;
    m_texts.load_language(name, m_store.userDir());
    m_panel.apply_language_view();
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
        m_send->abort();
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
        m_send->abort();
        m_flags.sending = false;
        m_flags.cancel = true;
        m_autoServer->reset_server();
    } else {
        stop_button();
    }
    return r;
}

bool Station::switch_machine(const QString &name)
{
    if (!m_ready || machines().isEmpty())
        return false;
    if (m_flags.sending)
        clear_command();
    m_machineName = name;
    if (name.isEmpty())
        return false;
    read_setting_values(name);
    // The port follows the new machine at once (under auto serve the reception opened it).
    if (!m_profile.AutoServe)
        comm_open();
    return true;
}

void Station::stop_button()
{
    m_send->abort();
    m_flags.sending = false;
    m_flags.cancel = true;
    if (m_flags.directFile)
        m_receive->closeDirectFile();
    if (m_profile.AutoServe) {
        m_autoServer->setSavePending(false);
        receive_command();
        return;
    }
    show_port_status();
    m_panel.enable_buttons();
    m_panel.note_color(statusColour());
}

void Station::receive_command() { m_receive->ReceiveButtonClick(); }

void Station::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// ---- the serial link ------------------------------------------------------------------------

void Station::setLinkFactory(LinkFactory factory)
{
    m_linkFactory = std::move(factory);
    m_link.reset();
}

QString Station::portDevice() const { return PortMap::devicePath(m_store.userDir(), m_profile.CommPort); }

Link *Station::ensureLink()
{
    const QString device = portDevice();
    if (m_link && m_link->deviceName() == device)
        return m_link.get();
    if (m_link)
        m_link->close();
    m_link = m_linkFactory(device);
    connect(m_link.get(), &Link::bytesReceived, this, &Station::Comm1RxChar);
    connect(m_link.get(), &Link::ctsChanged, this, &Station::Comm1CtsChange);
    connect(m_link.get(), &Link::lineError, this, &Station::Comm1Error);
    connect(m_link.get(), &Link::hungUp, this, &Station::Comm1HangUp);
    return m_link.get();
}

// The device is looked up (Ports.ini is read) only when the port is (re)opened.
Link &Station::link() { return m_link ? *m_link : *ensureLink(); }

bool Station::portOpen() const { return m_link && m_link->isOpen(); }

void Station::setClock(Clock *clock) { m_clock = clock ? clock : m_systemClock.get(); }

void Station::comm_open()
{
    if (portOpen())
        comm_close();
    if (m_profile.handshake() == Handshake::Dtr)
        link().setDTR(true);
    InitComm();
    if (m_flags.sendRequested)
        m_send->prepare_send();
    // Otherwise the receive side's ready step follows here (the receive engine attaches to it).
}

void Station::comm_close()
{
    if (!m_link)
        return;
    if (m_link->isOpen())
        m_link->purgeReadWrite();
    m_link->close();
}

void Station::Comm1HangUp()
{
    // A link signals a hang-up only while it is in use (a close withdraws it); a TCP link
    // already reads as closed here.
    if (!m_link)
        return;
    const QString why = m_link->deviceName() + QStringLiteral(": ") + m_link->errorString();
    const bool waitingToSend = m_flags.waitingForDC1 || m_flags.waitingForCTS;
    const bool sendRunning = m_flags.sending || m_send->busy();
    comm_close();
    if (sendRunning && !waitingToSend && !m_profile.AutoServe) {
        // A running send finds its next write refused and stops where it is with "Error
        // writing to", as for any failed write.
    } else if (sendRunning || waitingToSend) {
        // A send waiting for its start signal would wait for ever; a server has nobody to
        // press Stop: the send ends here (its lines are still in the editor).
        m_send->abort();
        m_flags.sending = false;
        m_flags.cancel = true;
        if (m_profile.AutoServe)
            m_autoServer->setSavePending(false);
        m_panel.note(why);
        m_panel.enable_buttons();
    } else {
        m_receive->portLost(why);
    }
    Q_EMIT portLost(why);
}

void Station::comm_settings_when_closed()
{
    Link *l = ensureLink();
    l->setSettings(m_linkOverride ? m_linkOverride->line
                                  : LineSettings::fromProfile(m_profile, l->settings()));
}

bool Station::comm_settings_when_open()
{
    Link &l = link();
    if (m_linkOverride)
        return l.setFlowControl(m_linkOverride->flow);
    const Handshake hs = m_profile.handshake();
    FlowControl flow = FlowControl::forHandshake(hs);
    // A send that waits for the machine's start signal must see its DC1: the driver's own
    // XON/XOFF would swallow it. The send hands flow control to the driver when it starts.
    if (flow.xonXoff && m_flags.sendRequested && m_profile.WaitForSignal)
        flow.xonXoff = false;
    if (!l.setFlowControl(flow))
        return false;
    switch (hs) {
    case Handshake::None: l.setDTR(true); break;
    case Handshake::DriverXonXoff:
    case Handshake::Dtr:
        l.setXon();
        l.setRTS(true);
        l.setDTR(true);
        break;
    case Handshake::RtsCts:
    case Handshake::RtsCtsWait: m_panel.led(false); break;
    default: break;
    }
    return true;
}

bool Station::InitComm()
{
    comm_settings_when_closed();
    Link &l = link();
    const bool ok = l.open() && comm_settings_when_open();
    if (ok) {
        m_portError.clear();
        m_portFailed = false;
        m_failureShown.clear();
        if (!m_profile.AutoServe)
            comm_ready();
        display_comm_settings_line();
        return true;
    }
    m_portError = l.errorString();
    m_portFailed = true;
    l.close();
    // The status and settings lines tell the failure before the box does, so that nothing
    // behind the box still says the port is ready.
    const QString text = portFailureText();
    m_panel.settings_line(tr(T_NOT_CONNECTED));
    m_panel.note(text);
    const QString failure = l.deviceName() + u'\n' + m_portError;
    if (m_ready && !m_suppressPortFailure && failure != m_failureShown) {
        m_failureShown = failure;
        // A port refused for want of permission also says how to get it.
        m_panel.Mess(QStringLiteral("Norvane"),
                     l.accessDenied() ? text + u'\n' + l.deviceName() + QStringLiteral(": ") + m_portError
                                      : text,
                     Panel::MessKind::Error);
    }
    m_suppressPortFailure = false;
    return false;
}

QString Station::portFailureText() const
{
    return tr(T_CANNOT_INITIALIZE_SERIAL_PORT) + QStringLiteral(": Comm ") +
           QString::number(m_profile.CommPort);
}

void Station::comm_ready()
{
    if (m_portFailed && !portOpen()) {
        m_panel.note(portFailureText());
        return;
    }
    m_panel.note(QStringLiteral("COM") + QString::number(m_profile.CommPort) + u' ' + tr(T_READY));
}

void Station::display_comm_settings_line()
{
    const QString code = QLatin1StringView(tapeCodeName(m_profile.tapeCode()));
    QString parity;
    switch (link().settings().parity) {
    case 'N': parity = tr(T_NONE); break;
    case 'O': parity = tr(T_ODD); break;
    case 'E': parity = tr(T_Even); break;
    default: break;
    }
    m_panel.settings_line(QString::number(m_profile.CommBaudRate) + QStringLiteral(" Baud, ") +
                          QString::number(m_profile.CommDataBits) + QStringLiteral(" Data Bits, ") +
                          QString::number(m_profile.CommStopBits) + QStringLiteral(" Stop Bits, ") + code +
                          QStringLiteral(", ") + parity + QStringLiteral(", Com") +
                          QString::number(m_profile.CommPort));
}

bool Station::check_CTS() { return !link().ctsHold(); }

bool Station::new_check_CTS() { return link().cts(); }

void Station::Comm1RxChar()
{
    if (!m_link)
        return;
    if (m_incoming)
        m_incoming->bytesArrived();
    else
        m_receive->Comm1RxChar();
}

void Station::Comm1CtsChange()
{
    if (!usesCts(m_profile.handshake()))
        return;
    m_send->ctsChanged();
}

QStringList Station::lineErrorTexts(int bits)
{
    static const std::pair<int, const char *> table[] = {
        {Link::Break, "Reset at CNC."},
        {Link::DeviceNotSelected, "A parallel device is not selected."},
        {Link::Framing, "The hardware detected a framing error."},
        {Link::IoError, "An I/O error occurred during communications with the device."},
        {Link::Mode, "The requested mode is not supported"},
        {Link::OutOfPaper, "Windows 95 only: A parallel device signaled that it is out of paper."},
        {Link::Overrun, "A character-buffer overrun has occurred. The next character is lost."},
        {Link::ParallelTimeout, "A time-out occurred on a parallel device."},
        {Link::RxOverflow, "An input buffer overflow has occurred"},
        {Link::Parity, "The hardware detected a parity error."},
        {Link::TxFull, "output buffer was full."},
    };
    QStringList out;
    for (const auto &[bit, text] : table)
        if (bits & bit)
            out.append(QString::fromLatin1(text));
    return out;
}

void Station::Comm1Error(int bits)
{
    for (const QString &text : lineErrorTexts(bits))
        m_panel.note(text);
}

// ---- sending --------------------------------------------------------------------------------

bool Station::send_command() { return m_send->SendButtonClick(); }

qint64 Station::pacingCharacterNs() { return link().characterNs(); }

void Station::reset_from_machine()
{
    m_flags.cancel = true;
    Q_EMIT machineReset();
    // The Clear action while a send runs: the button shows its Cancel face, so it only stops.
    stop_button();
}

} // namespace norvane
