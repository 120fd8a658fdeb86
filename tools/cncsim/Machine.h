// The simulated machine control: a receive buffer filled from the serial line at the line's real
// character rate and emptied at the control's own pace, XON/XOFF at its high and low water marks, a
// tape punch paced to the line that honours the PC's XON/XOFF, and a player for session steps.
// It counts the characters that arrive after each of its XOFFs and writes a report at the end.
//
// Use: fill Options, open the line (Line), then Machine(options, line).run(steps).
#pragma once

#include "LineFormat.h"
#include "Session.h"
#include "TapeCode.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace cncsim {

struct Options
{
    std::string device; // empty: make a pseudo-terminal pair of our own
    LineFormat line;
    bool unpaced = false; // read and punch as fast as the line takes it (benchmark baseline)
    bool xonXoff = true;
    int bufferSize = 256;
    int highMark = -1;      // -1: three quarters of the buffer
    int lowMark = -1;       // -1: a quarter of the buffer
    double drainCps = 0;    // characters per second the control takes from its buffer; 0: at once
    bool feedHold = false;  // start with the control taking nothing from its buffer
    bool panel = false;     // operator commands on stdin
    std::string reportPath; // "-" for stdout
    std::string outputPath;
    bool decode = false; // store received data decoded from the tape code
    PunchFormat punch;
    bool endOnDc4 = true;
    bool endOnPercent = true;
    int idleMs = 0;         // 0: no idle end
    int timeoutMs = 0;      // 0: no overall time limit
    int remoteStartMs = -1; // send DC1 this long after start (-1: never)
    int remoteRepeatMs = 0;
    int delayMs = 0; // pause before the first step
    int tickMs = 0;  // wake at most this often while the line is busy (a UART's FIFO); 0: every character
    std::string punchPath;
    std::string sessionPath;
    bool demo = false;
    int demoIntervalMs = 15000;
    std::string demoDir;

    int high() const { return highMark >= 0 ? highMark : bufferSize * 3 / 4; }
    int low() const { return lowMark >= 0 ? lowMark : bufferSize / 4; }
};

class Machine
{
public:
    // `fd` is the line (non-blocking); `holdFd` our own hold on the far side of a pty pair, or -1.
    Machine(const Options &options, int fd, int holdFd);

    // Plays the steps (and, in demo mode, requests without end). Returns the process exit code.
    int run(std::vector<Step> steps);

    static volatile std::sig_atomic_t s_stopSignal;

private:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;
    using Duration = std::chrono::duration<double>;

    struct Receive
    {
        Step step;
        std::string data;
        bool gotFirst = false;
        Time began, firstByte, lastByte, nextStart;
        int percents = 0;
        bool ending = false; // second "%" seen: end once its line end has passed and the line is quiet
        bool lineEndAfterEnd = false;
    };

    void beginStep(Time now);
    void finishReceive(const std::string &reason);
    void readLine(Time now);
    void onReceived(std::uint8_t byte, Time now);
    void onPunchInput(std::uint8_t byte, Time now);
    void drainBuffer(Time now);
    void punchOut(Time now);
    void sendControl(std::uint8_t c, Time now);
    void flushControl();
    void handlePanel();
    bool stepReads() const;
    double nextWake(Time now) const;
    void demoSteps();
    void linger();
    bool writeReport(Time now) const;

    const Options &m_opt;
    int m_fd;
    int m_holdFd;
    double m_charSec;
    double m_capSec;
    Time m_start;

    std::deque<Step> m_steps;
    bool m_inStep = false;
    Step m_step;
    Time m_stepBegan;
    Receive m_rx;
    Bytes m_punch;
    std::size_t m_punchPos = 0;
    Time m_txNext;
    bool m_pcXoff = false;

    Time m_wireTime; // when the last character read had fully arrived
    int m_fill = 0;
    double m_drainAcc = 0;
    Time m_lastDrain;
    bool m_held;
    bool m_xoffSent = false;
    std::string m_pendingControl;
    std::string m_panelLine;
    std::deque<std::uint8_t> m_inbox; // taken from the line, not yet treated by a step
    bool m_lineIdle = true;           // the line had nothing to read: wait for it
    bool m_writeBlocked = false;
    bool m_panelOpen;

    // figures for the report
    long long m_received = 0, m_punched = 0, m_ignored = 0, m_overflow = 0;
    long long m_parityErrors = 0, m_unknownCodes = 0;
    int m_dc3Sent = 0, m_dc1Sent = 0;
    std::vector<int> m_afterDc3;
    bool m_counting = false;
    double m_lateMax = 0; // the longest we read behind the line's character clock, seconds
    bool m_anyRx = false;
    Time m_firstRx, m_lastRx;
    bool m_anyTx = false;
    Time m_firstTx, m_lastTx;
    bool m_stepTxStarted = false;
    Time m_stepFirstTx;
    std::string m_end = "done";
    int m_exitCode = 0;
    int m_receives = 0;
    std::vector<std::map<std::string, std::string>> m_receiveLog;
    std::vector<std::map<std::string, std::string>> m_punchLog;
    int m_demoCount = 0;
};

} // namespace cncsim
