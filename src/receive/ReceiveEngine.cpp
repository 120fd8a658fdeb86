#include "ReceiveEngine.h"

#include "AutoServer.h"
#include "send/LineEncoder.h"
#include "send/SendEngine.h"
#include "serial/Link.h"
#include "station/ProgramFile.h"
#include "station/ScriptEvents.h"
#include "station/Station.h"

#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

namespace norvane {

namespace {
constexpr char kDC1 = 0x11, kDC2 = 0x12, kDC3 = 0x13, kDC4 = 0x14;
// Line-end state: a line was ended by the end of the program, and whatever line end follows
// belongs to it.
constexpr char kAnyLineEnd = 1;
const QString kDirect = QStringLiteral(" Direct");
} // namespace

ReceiveEngine::ReceiveEngine(Station &station) : QObject(&station), m_station(station)
{
    m_endOfFileTimer.setSingleShot(false);
    m_endOfFileTimer.setInterval(2000);
    connect(&m_endOfFileTimer, &QTimer::timeout, this, &ReceiveEngine::EndOfFileTimerTimer);
    m_finishedTimer.setSingleShot(true);
    m_finishedTimer.setInterval(1000);
    connect(&m_finishedTimer, &QTimer::timeout, this, &ReceiveEngine::FinishedReceivingTimerTimer);
}

ReceiveEngine::~ReceiveEngine() = default;

void ReceiveEngine::sound(const QString &wave)
{
    if (m_station.profile().UseSounds && !wave.isEmpty())
        m_station.panel().play_sound(wave);
}

// ---- starting a reception ---------------------------------------------------------------------

void ReceiveEngine::ReceiveButtonClick()
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    Panel &panel = s.panel();
    const Profile &p = s.profile();

    f.binaryTransfer = false;
    s.sentSinceReceive = false;
    f.lastLine = false;
    m_xoffSent = false;
    f.dripFeed = false;
    m_endString = false;
    m_percent = false;
    f.closing = false;
    f.firstLine = true;
    m_lineCounter = 1;
    m_awaitingFirstLine = true;
    m_line.clear();
    m_endPair = 0;
    m_crHeld = false;
    m_finishedTimer.stop();
    m_endOfFileTimer.stop();
    if (!f.directFile)
        panel.show_file_name(QString());

    panel.check_if_file_saved();
    s.document().clear();
    s.document().setModified(false);

    f.sending = false;
    panel.disable_buttons();
    if (panel.clear_button_type() == 1)
        panel.set_clear_button(0);
    panel.note_color(s.statusColour());

    // A new reception: the journal starts again (a program saved or kept is safe elsewhere).
    QString journalError;
    if (!m_journal.start(RecoveryJournal::pathFor(s.store().userDir(), s.machineName()), &journalError))
        qWarning("%s", qPrintable(journalError));
    if (!m_journal.leftover().isEmpty())
        panel.Mess(QString(),
                   QStringLiteral("A program received earlier and never saved is kept in ") +
                       m_journal.leftover(),
                   Panel::MessKind::Information);

    const bool keptOpen = p.AutoServe && s.portOpen();
    if (!keptOpen) {
        s.comm_close();
        s.comm_open();
    }
    // The receive script runs and the input script is loaded (and run once) before receiving
    // begins.
    if (ScriptEvents *scripts = s.scriptEvents())
        scripts->beforeReceive();
    f.cancel = false;
    panel.led(true);
    // A port that failed to open keeps its failure text on the status line.
    if (s.portOpen())
        receiveReady(keptOpen);

    if (p.AutoReceiveTimer)
        m_endOfFileTimer.setInterval(p.AutoReceiveSeconds * 1000);
    Q_EMIT s.receiveArmed();
}

void ReceiveEngine::receiveReady(bool portKeptOpen)
{
    Station &s = m_station;
    const Profile &p = s.profile();
    s.panel().note(s.tr(T_WAITING_FOR_DATA));
    if (p.AutoServe) {
        if (s.autoServer().savePending())
            s.panel().note(s.tr(T_WAITING_TO_RECEIVE_FILE) + u' ' +
                           ProgramFile::fileNamePart(s.autoServer().requestFileName()));
        else
            s.panel().note(s.tr(T_WAITING_FOR_SERVER_COMMAND));
    }
    Link &link = s.link();
    if (portKeptOpen) {
        link.purgeReadWrite();
        if (p.handshake() == Handshake::XonXoff)
            s.comm_settings_when_open();
    }
    link.setDTR(true);
    if (p.handshake() == Handshake::XonXoff || p.handshake() == Handshake::DriverXonXoff)
        link.setRTS(true);
}

bool ReceiveEngine::receiveToFile(const QString &path)
{
    Station &s = m_station;
    closeDirectFile();
    m_directChars = 0;
    m_directShown = 0;
    if (!m_directFile.open(path)) {
        s.panel().Mess(QString(), m_directFile.error(), Panel::MessKind::Error);
        return false;
    }
    s.document().clear();
    s.panel().show_file_name(path);
    s.flags().directFile = true;
    ReceiveButtonClick();
    return true;
}

bool ReceiveEngine::closeDirectFile()
{
    m_station.flags().directFile = false;
    return commitDirectFile();
}

bool ReceiveEngine::commitDirectFile()
{
    Station &s = m_station;
    if (!m_directFile.isOpen())
        return true;
    if (m_directFile.commit())
        return true;
    const QString why = m_directFile.error();
    s.panel().note(s.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") + why);
    s.panel().Mess(QString(), why, Panel::MessKind::Error);
    return false;
}

// ---- bytes arriving ----------------------------------------------------------------------------

void ReceiveEngine::Comm1RxChar()
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    if (!s.portOpen())
        return;
    if (f.cancel) {
        // A cancelled or finished transfer: what arrives now is thrown away unread.
        s.link().purgeRead();
        return;
    }
    if (f.closing)
        return;
    const QByteArray bytes = s.link().readAll();
    if (s.link().takeReadError())
        s.panel().note(QStringLiteral("Error reading buffer"));
    if (bytes.isEmpty())
        return;
    // During a send the text is also watched for the machine's reset command.
    if ((f.sending || s.sender().busy()) && s.sender().receivedDuringSend(bytes))
        return;
    treatChunk(bytes);
}

void ReceiveEngine::treatChunk(const QByteArray &bytes)
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    const Profile &p = s.profile();

    if (bytes.size() > kXoffChunk && !f.sending) {
        s.link().write(QByteArray(1, kDC3));
        m_xoffSent = true;
    }
    const QByteArray &eiaCodes = LineEncoder::eiaCodes();
    const QByteArray &eiaChars = LineEncoder::eiaCharacters();
    for (const char byte : bytes) {
        if (f.cancel)
            return;
        // Decoded first: in EIA the code 0x0D is "*", and a carriage return only exists in
        // ASCII (13) and ISO (0x8D, 13 once its parity bit is gone).
        quint8 c = quint8(byte);
        if (p.tapeCode() == TapeCode::Eia) {
            const qsizetype k = eiaCodes.indexOf(byte);
            if (k < 0)
                continue;
            c = quint8(eiaChars.at(k));
        } else if (p.tapeCode() == TapeCode::Iso && c > 128) {
            c -= 128;
        }
        if (!p.stripSet.isEmpty() && p.stripSet.contains(char(c)))
            continue;
        switch (c) {
        case 0:
        case 27: break;
        case 3:
            if (p.EndChar3)
                endOfProgramMidLine();
            break;
        case 4:
            if (p.EndChar4)
                endOfProgramMidLine();
            break;
        case 10:
            if (!lineFeed())
                return;
            break;
        case 13:
            if (!carriageReturn())
                return;
            break;
        case kDC1:
            if (!machineXon())
                return;
            break;
        case kDC2: s.panel().note(s.tr(T_RECEIVING_DATA)); break;
        case kDC3:
            if (!machineXoff())
                return;
            break;
        case kDC4:
            if (p.EndChar20)
                endOfProgramMidLine();
            break;
        case '%':
            if (!lineChar())
                return;
            if (m_line.size() < kLineCap)
                m_line.append('%');
            if (p.EndSecondPercent && m_percent)
                endOfProgramMidLine();
            else
                m_percent = true;
            break;
        default:
            if (!lineChar())
                return;
            if (m_line.size() < kLineCap)
                m_line.append(char(c));
            break;
        }
    }
    if (m_xoffSent && !f.sending) {
        s.link().write(QByteArray(1, kDC1));
        m_xoffSent = false;
    }
}

bool ReceiveEngine::machineXon()
{
    if (driverHoldsForCts(m_station.profile().handshake()))
        return false;
    m_station.sender().machineXon();
    return true;
}

bool ReceiveEngine::machineXoff()
{
    const Handshake hs = m_station.profile().handshake();
    if (driverHoldsForCts(hs))
        return false;
    if (hs != Handshake::None)
        m_station.sender().machineXoff();
    return true;
}

// Line ends as punched: CR LF and LF CR CR are one line end each, LF alone and CR alone end a
// line. A CR ends its line at once; the LF of a CR LF then completes that same line end, as
// do the CRs after an LF. A second CR after a CR-ended line is held back: followed by an LF it
// belongs to a CR CR LF end, otherwise it ends an empty line of a program punched with CR
// alone. A line stored by the end of the program (the closing "%", DC4) takes the line end
// that follows it. Characters that do not go into lines (NUL, DC1, DC3, ...) leave this state
// alone.
bool ReceiveEngine::endLine()
{
    m_stopChunk = false;
    lineEnd();
    return !m_stopChunk;
}

bool ReceiveEngine::carriageReturn()
{
    if (m_endPair == kAnyLineEnd) {
        m_endPair = '\n';
        return true;
    }
    if (m_endPair == '\r')
        return true; // LF CR CR
    if (m_endPair == '\n') {
        // A CR after a CR-ended line: held until the next character tells what it is.
        if (m_crHeld && !endLine())
            return false;
        m_crHeld = true;
        return true;
    }
    m_endPair = '\n';
    return endLine();
}

bool ReceiveEngine::lineFeed()
{
    if (m_endPair == kAnyLineEnd) {
        m_endPair = '\r';
        return true;
    }
    if (m_endPair == '\n') {
        m_endPair = 0; // the LF of CR LF (or of CR CR LF)
        m_crHeld = false;
        return true;
    }
    m_endPair = '\r';
    return endLine();
}

bool ReceiveEngine::lineChar()
{
    if (m_crHeld) {
        m_crHeld = false;
        if (!endLine()) // the held CR ended an empty line
            return false;
    }
    m_endPair = 0;
    return true;
}

void ReceiveEngine::lineEnd()
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    const Profile &p = s.profile();
    const QString line = QString::fromLatin1(m_line);

    if (p.EndOnString && !p.EndofReceiveString.isEmpty() && line.contains(p.EndofReceiveString)) {
        m_endString = true;
        endOfProgram();
        return;
    }
    if (m_awaitingFirstLine) {
        m_awaitingFirstLine = false;
        const AutoServer &server = s.autoServer();
        start_receiving(server.savePending() ? s.tr(T_RECEIVING_FILE) + u' ' +
                                                   ProgramFile::fileNamePart(server.requestFileName())
                                             : s.tr(T_RECEIVING_DATA));
    }
    if (p.AutoServe && !p.ResetCommand.isEmpty() && line.contains(p.ResetCommand)) {
        m_line.clear();
        s.autoServer().reset_from_machine();
        s.panel().note(s.tr(T_RESET));
        do_finished_receiving();
        m_stopChunk = true; // the rest of the chunk belongs to the abandoned request
        return;
    }
    if (!f.sending) {
        store_received_line(line);
        ++m_lineCounter;
    }
    if (m_lineCounter < 11 && !p.AutoSaveCommand.isEmpty() && line.contains(p.AutoSaveCommand)) {
        if (const auto name = AutoServeRules::auto_save_file_name(line, p, s.store().userDir()))
            s.autoServer().auto_save_name(*name);
    }
    m_line.clear();
}

void ReceiveEngine::endOfProgramMidLine()
{
    // The line this end stored is complete: the line end punched after it (the CR LF after the
    // closing "%") ends no further, empty line.
    const bool stored = !m_line.isEmpty();
    endOfProgram();
    if (stored) {
        m_crHeld = false;
        m_endPair = kAnyLineEnd;
    }
}

void ReceiveEngine::endOfProgram()
{
    m_endOfFileTimer.stop();
    if (!m_line.isEmpty()) {
        store_received_line(QString::fromLatin1(m_line));
        m_line.clear();
    }
    m_station.flags().lastLine = true;
    do_finished_receiving();
}

void ReceiveEngine::do_finished_receiving() { m_finishedTimer.start(); }

// ---- storing lines -----------------------------------------------------------------------------

void ReceiveEngine::store_received_line(const QString &received)
{
    Station &s = m_station;
    const Profile &p = s.profile();
    if (p.AutoReceiveTimer)
        m_endOfFileTimer.stop();
    TransferFilter *filter = s.filter();
    const QString line = filter && filter->filtersInput() ? filter->filterInput(received) : received;
    s.flags().firstLine = false;

    if (s.flags().directFile) {
        if (m_directFile.isOpen()) {
            const QByteArray bytes = line.toLatin1() + "\r\n";
            if (!m_directFile.write(bytes)) {
                const QString why = m_directFile.error();
                closeDirectFile();
                s.panel().note(s.tr(T_ERROR_WRITING_TO) + QStringLiteral(": ") + why);
                s.panel().Mess(QString(), why, Panel::MessKind::Error);
                s.stop_button();
                return;
            }
        }
        m_directChars += line.size();
        if (m_directChars - m_directShown > 500) {
            m_directShown = m_directChars;
            s.panel().note(s.tr(T_RECEIVED) + u' ' + QString::number(m_directChars) + u' ' + s.tr(T_CHARS));
        }
    } else if (!(p.StripBlankLines && line.isEmpty())) {
        if (!line.startsWith(QLatin1StringView("///"))) {
            s.document().appendLine(line);
            if (!m_journal.append(line)) {
                const QString why = m_journal.takeErrorToReport();
                if (!why.isEmpty())
                    s.panel().note(why);
            }
        }
        s.document().setActiveLine(s.document().lineCount() - 1);
    }
    if (p.AutoReceiveTimer && m_endOfFileTimer.interval() > 0 && !m_finishing)
        m_endOfFileTimer.start();
}

void ReceiveEngine::storePartialLine()
{
    if (m_line.isEmpty())
        return;
    const QString line = QString::fromLatin1(m_line);
    m_line.clear();
    store_received_line(line);
}

void ReceiveEngine::start_receiving(const QString &status)
{
    m_station.panel().note(status);
    sound(m_station.profile().StartReceiveWave);
}

void ReceiveEngine::finished_receiving()
{
    Station &s = m_station;
    s.panel().note(s.tr(T_FINISHED_RECEIVING) + (s.flags().directFile ? kDirect : QString()));
    sound(s.profile().FinishReceiveWave);
}

// ---- finishing ---------------------------------------------------------------------------------

void ReceiveEngine::FinishedReceivingTimerTimer()
{
    m_finishedTimer.stop();
    m_station.flags().cancel = true;
    finished_receiving_action();
}

void ReceiveEngine::EndOfFileTimerTimer()
{
    m_endOfFileTimer.stop();
    finished_receiving_action();
}

void ReceiveEngine::finished_receiving_action()
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    const Profile &p = s.profile();
    // The program is finished once: an idle time still running (a program ended by its "%"
    // keeps it from its last line) would finish it again later, over the answer to it (a
    // requested program waiting for the machine's start signal would be thrown away).
    m_endOfFileTimer.stop();
    const QScopedValueRollback finishing(m_finishing, true);
    m_journal.sync();

    if (f.directFile) {
        storePartialLine();
        if (commitDirectFile())
            finished_receiving();
        closeDirectFile();
        m_journal.discard();
        if (p.AutoServe) {
            s.document().clear();
            s.autoServer().reset_server();
        }
        s.panel().enable_buttons();
        return;
    }
    if (p.AutoServe) {
        storePartialLine();
        s.autoServer().program_received();
        return;
    }
    if (p.outputMethod() == OutputMethod::ByLine)
        s.sender().loopTimer().stop();
    f.lastLine = true;
    if (!m_line.isEmpty())
        storePartialLine();
    else if (TransferFilter *filter = s.filter(); filter && filter->filtersInput())
        filter->filterInput(QString());
    if (!f.sending) {
        if (s.sentSinceReceive)
            s.sentSinceReceive = false;
        else
            finished_receiving();
        s.panel().enable_buttons();
        Q_EMIT programReceived();
    } else {
        s.sender().finished_sending();
    }
    f.sending = false;
}

void ReceiveEngine::keepUnsavedProgram(const QString &why)
{
    Station &s = m_station;
    QString kept;
    const QString journal = m_journal.path();
    const bool complete = m_journal.close();
    if (!journal.isEmpty() && QFileInfo::exists(journal)) {
        kept = RecoveryJournal::keptPathFor(journal);
        // A journal that missed lines (the disk filled up while it was written) is replaced by
        // the program as received, when that can be written; otherwise what the journal has is
        // still kept, and said to be incomplete.
        bool written = false;
        if (!complete)
            written = writeFileAtomically(kept, ProgramFile::join(s.document().lines(), "\r\n"), nullptr);
        if (written)
            QFile::remove(journal);
        else if (!QFile::rename(journal, kept))
            kept.clear();
        else if (!complete)
            kept += QStringLiteral(" (incomplete: ") + m_journal.error() + u')';
    }
    const QString text =
        why + (kept.isEmpty() ? QString() : QStringLiteral("; the program is kept in ") + kept);
    s.panel().note(text);
    s.panel().Mess(QString(), text, Panel::MessKind::Error);
}

void ReceiveEngine::portLost(const QString &why)
{
    Station &s = m_station;
    TransferFlags &f = s.flags();
    m_endOfFileTimer.stop();
    m_finishedTimer.stop();
    // The part of a line that had arrived is kept with the rest.
    if (!f.cancel && !f.sending)
        storePartialLine();
    f.cancel = true;
    m_journal.sync();
    if (f.directFile)
        closeDirectFile();
    if (s.profile().AutoServe) {
        // The next reception would empty the journal: what arrived is kept under its own name.
        s.autoServer().portLost();
        if (s.document().lineCount() > 0)
            keepUnsavedProgram(why);
        else
            s.panel().note(why);
        s.document().clear();
        return;
    }
    s.panel().note(why);
    s.panel().enable_buttons();
}

void ReceiveEngine::set_auto_serve(bool on)
{
    Profile &p = m_station.profile();
    p.AutoServe = on;
    if (on)
        p.WaitForSignal = true;
}

void ReceiveEngine::cancelReception()
{
    Station &s = m_station;
    m_endOfFileTimer.stop();
    s.flags().sending = false;
    s.flags().cancel = true;
    if (s.profile().AutoServe) {
        s.autoServer().reset_server();
        return;
    }
    m_finishedTimer.stop();
    s.stop_button();
}

} // namespace norvane
