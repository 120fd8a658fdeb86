#include "ReceiveEngine.h"

#include "send/LineEncoder.h"
#include "send/SendEngine.h"
#include "serial/Link.h"
#include "station/ProgramFile.h"
#include "station/Station.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopedValueRollback>

namespace norvane {

namespace {
constexpr char kDC1 = 0x11, kDC2 = 0x12, kDC3 = 0x13, kDC4 = 0x14;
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

QString ReceiveEngine::diskPathForRead(const QString &name) const
{
    return AutoServeRules::diskPath(name, AutoServeRules::readFolder(m_station.profile(), m_station.store().userDir()));
}

QString ReceiveEngine::diskPathForSave(const QString &name) const
{
    return AutoServeRules::diskPath(name, AutoServeRules::saveFolder(m_station.profile(), m_station.store().userDir()));
}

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

    const bool keptOpen = p.AutoServe && s.portOpen();
    if (!keptOpen) {
        s.comm_close();
        s.comm_open();
    }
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
        if (m_savePending)
            s.panel().note(s.tr(T_WAITING_TO_RECEIVE_FILE) + u' ' + ProgramFile::fileNamePart(m_requestFileName));
        else
            s.panel().note(s.tr(T_WAITING_FOR_SERVER_COMMAND));
    }
    Link &link = s.link();
    if (portKeptOpen) {
        link.purgeReadWrite();
        if (p.CommHandshake == 0)
            s.comm_settings_when_open();
    }
    link.setDTR(true);
    if (p.CommHandshake == 0 || p.CommHandshake == 2)
        link.setRTS(true);
}

bool ReceiveEngine::receiveToFile(const QString &path)
{
    Station &s = m_station;
    closeDirectFile();
    m_directChars = 0;
    m_directShown = 0;
    m_directFile.setFileName(path);
    if (!m_directFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        s.panel().Mess(QString(), path + QStringLiteral(": ") + m_directFile.errorString(), Panel::MessKind::Error);
        return false;
    }
    s.document().clear();
    s.panel().show_file_name(path);
    s.flags().directFile = true;
    ReceiveButtonClick();
    return true;
}

void ReceiveEngine::closeDirectFile()
{
    if (m_directFile.isOpen())
        m_directFile.close();
    m_station.flags().directFile = false;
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
    if (f.binaryTransfer || f.closing)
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
        if (byte == '\r')
            continue;
        quint8 c = quint8(byte);
        if (p.PunchType == 2) {
            const qsizetype k = eiaCodes.indexOf(byte);
            if (k < 0)
                continue;
            c = quint8(eiaChars.at(k));
        } else if (p.PunchType == 3 && c > 128) {
            c -= 128;
        }
        if (!p.stripSet.isEmpty() && p.stripSet.contains(char(c)))
            continue;
        switch (c) {
        case 0:
        case 27:
            break;
        case 3:
            if (p.EndChar3)
                endOfProgram();
            break;
        case 4:
            if (p.EndChar4)
                endOfProgram();
            break;
        case 10:
        case 13:
            m_stopChunk = false;
            lineEnd();
            if (m_stopChunk)
                return;
            break;
        case kDC1:
            if (!machineXon())
                return;
            break;
        case kDC2:
            s.panel().note(s.tr(T_RECEIVING_DATA));
            break;
        case kDC3:
            if (!machineXoff())
                return;
            break;
        case kDC4:
            if (p.EndChar20)
                endOfProgram();
            break;
        case '%':
            if (m_line.size() < kLineCap)
                m_line.append('%');
            if (p.EndSecondPercent && m_percent)
                endOfProgram();
            else
                m_percent = true;
            break;
        default:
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
    if (m_station.profile().CommHandshake == 4)
        return false;
    m_station.sender().machineXon();
    return true;
}

bool ReceiveEngine::machineXoff()
{
    const int hs = m_station.profile().CommHandshake;
    if (hs == 4)
        return false;
    if (hs != 1)
        m_station.sender().machineXoff();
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
        start_receiving(m_savePending ? s.tr(T_RECEIVING_FILE) + u' ' + ProgramFile::fileNamePart(m_requestFileName)
                                      : s.tr(T_RECEIVING_DATA));
    }
    if (p.AutoServe && !p.ResetCommand.isEmpty() && line.contains(p.ResetCommand)) {
        m_savePending = false;
        m_action = ResetServer;
        m_line.clear();
        set_receive_or_send();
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
        if (const auto name = AutoServeRules::auto_save_file_name(line, p, s.store().userDir())) {
            m_requestFileName = *name;
            s.panel().show_file_name(*name);
            if (p.AutoServe)
                m_savePending = true;
        }
    }
    m_line.clear();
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
    const QString line = inputFilter ? inputFilter(received) : received;
    s.flags().firstLine = false;

    if (s.flags().directFile) {
        if (m_directFile.isOpen()) {
            const QByteArray bytes = line.toLatin1() + "\r\n";
            if (m_directFile.write(bytes) != bytes.size() || !m_directFile.flush()) {
                const QString why = m_directFile.fileName() + QStringLiteral(": ") + m_directFile.errorString();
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
            m_journal.append(line);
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
        finished_receiving();
        closeDirectFile();
        m_journal.discard();
        if (p.AutoServe) {
            m_action = ResetServer;
            s.document().clear();
            set_receive_or_send();
        }
        s.panel().enable_buttons();
        return;
    }
    if (p.AutoServe) {
        storePartialLine();
        autoServeFinish();
        return;
    }
    if (p.SendByLine == 1)
        s.sender().loopTimer().stop();
    f.lastLine = true;
    if (!m_line.isEmpty())
        storePartialLine();
    else if (inputFilter)
        inputFilter(QString());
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

void ReceiveEngine::autoServeFinish()
{
    Station &s = m_station;
    const AutoServeRequest r =
        AutoServeRules::get_receive_or_send(s.document().lines().mid(0, 10), s.profile(), s.store().userDir());
    m_action = r.action;
    switch (r.action) {
    case ResetServer:
        s.document().clear();
        break;
    case SendRequestFile:
        s.document().clear();
        m_requestFileName = r.fileName;
        get_file(m_requestFileName);
        break;
    case ReceiveFileToSave:
        s.document().clear();
        m_requestFileName = r.fileName;
        s.panel().show_file_name(r.shownName);
        m_savePending = true;
        break;
    default:
        if (m_savePending) {
            m_action = ResetServer;
            m_savePending = false;
            if (save_file(m_requestFileName)) {
                const QString saved = diskPathForSave(m_requestFileName);
                const FileResult logged = m_log.log_saved_file(saved, s.profile().LogProgNumber, s.profile().MaxLog,
                                                               s.store().userDir() + QStringLiteral("log.nc"));
                if (!logged.ok)
                    s.panel().Mess(QString(), logged.error, Panel::MessKind::Error);
            }
        } else {
            s.document().clear();
        }
        break;
    }
    set_receive_or_send();
}

// ---- auto serve --------------------------------------------------------------------------------

void ReceiveEngine::set_receive_or_send()
{
    Station &s = m_station;
    if (!s.profile().AutoServe)
        return;
    switch (m_action) {
    case WaitForCommand:
        s.panel().show_file_name(QString());
        ReceiveButtonClick();
        s.panel().note(s.tr(T_WAITING_FOR_SERVER_COMMAND));
        break;
    case SendRequestFile:
        s.panel().show_file_name(m_requestFileName);
        s.send_command();
        break;
    case ReceiveFileToSave:
        s.panel().show_file_name(m_requestFileName);
        ReceiveButtonClick();
        break;
    case ResetServer:
        s.panel().show_file_name(QString());
        if (s.portOpen())
            s.link().resetDevice();
        ReceiveButtonClick();
        s.panel().note(s.tr(T_WAITING_FOR_SERVER_COMMAND));
        s.document().clear();
        break;
    default:
        break;
    }
}

bool ReceiveEngine::loadIntoDocument(const QString &path)
{
    ProgramText text;
    if (!QFileInfo(path).isFile() || !ProgramFile::load(path, &text).ok)
        return false;
    m_station.document().setLines(text.lines);
    m_station.document().setModified(false);
    return true;
}

void ReceiveEngine::get_file(const QString &fileName)
{
    Station &s = m_station;
    if (loadIntoDocument(diskPathForRead(fileName)))
        return;
    // Missing or unreadable: the control gets a program that says so.
    const QString notFound = s.store().userDir() + QStringLiteral("notfound.nc");
    const FileResult written = ProgramFile::save(notFound, AutoServeRules::notFoundProgram(fileName, s.profile()));
    if (!written.ok) {
        m_requestFileName = notFound;
        s.panel().show_file_name(notFound);
        s.panel().note(written.error);
    }
    loadIntoDocument(notFound); // an older notfound.nc when this one could not be written
}

bool ReceiveEngine::save_file(const QString &fileName)
{
    Station &s = m_station;
    const QString path = diskPathForSave(fileName);
    const FileResult r = ProgramFile::save(path, s.document().lines(), "\r\n");
    if (!r.ok) {
        keepUnsavedProgram(r.error);
        return false;
    }
    m_journal.discard();
    s.document().setModified(false);
    s.panel().show_file_name(path);
    s.panel().note(s.tr(T_FILE_SAVED));
    Q_EMIT programSaved(path);
    return true;
}

void ReceiveEngine::keepUnsavedProgram(const QString &why)
{
    Station &s = m_station;
    QString kept;
    const QString journal = m_journal.path();
    m_journal.close();
    if (!journal.isEmpty() && QFileInfo::exists(journal)) {
        QString machine = QFileInfo(journal).completeBaseName().mid(QStringLiteral("recovery-").size());
        kept = s.store().userDir() + QStringLiteral("unsaved-") + machine + u'-' +
               QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QStringLiteral(".nc");
        if (!QFile::rename(journal, kept))
            kept.clear();
    }
    const QString text = why + (kept.isEmpty() ? QString() : QStringLiteral("; the program is kept in ") + kept);
    s.panel().note(text);
    s.panel().Mess(QString(), text, Panel::MessKind::Error);
}

void ReceiveEngine::set_auto_serve(bool on)
{
    Profile &p = m_station.profile();
    p.AutoServe = on;
    if (on)
        p.WaitForSignal = true;
}

void ReceiveEngine::resetFromMachine()
{
    m_savePending = false;
    m_action = ResetServer;
    set_receive_or_send();
}

void ReceiveEngine::cancelReception()
{
    Station &s = m_station;
    m_endOfFileTimer.stop();
    s.flags().sending = false;
    s.flags().cancel = true;
    if (s.profile().AutoServe) {
        m_action = ResetServer;
        set_receive_or_send();
        return;
    }
    m_finishedTimer.stop();
    s.stop_button();
}

} // namespace norvane
