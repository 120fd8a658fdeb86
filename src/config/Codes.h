// Codes: the numbered choices of a machine profile and of a transfer, as types. DNC.ini (and
// the automation interface) keep the numbers; code that decides something asks these types and
// their helpers ("does this handshake wait for CTS?") instead of comparing numbers.
//
// A profile may hold a number that no choice names (the store writes back whatever the file
// had): such a value converts to the enum unchanged and answers false to every helper, so it is
// treated as the engines have always treated an unknown number.
//
// Use: `profile.handshake()`, `profile.tapeCode()`, ... give the typed value; `storedCode(x)`
// gives the number back for DNC.ini, status texts and signals to other processes.
#pragma once

#include <type_traits>

namespace norvane {

// CommHandshake: how the send is paced and how the port's flow control is set.
enum class Handshake : int {
    XonXoff = 0,       // DC1/DC3 watched by the send itself
    None = 1,          // no flow control
    DriverXonXoff = 2, // DC1/DC3 handled by the port driver once the send runs
    Dtr = 3,           // DTR handshake
    RtsCts = 4,        // the driver holds transmission while CTS is low
    RtsCtsWait = 5,    // RTS/CTS where the send itself waits for CTS
    XonXoffAlt = 6,    // as XonXoff
};

// The send is paced by the machine's CTS line (and a waiting send starts when CTS rises).
constexpr bool usesCts(Handshake h) { return h == Handshake::RtsCts || h == Handshake::RtsCtsWait; }
// The send is paced by the machine's DC1/DC3.
constexpr bool usesSoftwareFlow(Handshake h)
{
    return h == Handshake::XonXoff || h == Handshake::DriverXonXoff || h == Handshake::XonXoffAlt;
}
// The port driver itself holds transmission while CTS is low (the send need not read DC1/DC3).
constexpr bool driverHoldsForCts(Handshake h) { return h == Handshake::RtsCts; }
// The send never waits for the machine once it runs (no flow control of either kind).
constexpr bool neverHeld(Handshake h) { return h == Handshake::None || h == Handshake::Dtr; }

// PunchType: the tape code of every byte on the line.
enum class TapeCode : int {
    Ascii = 1,
    Eia = 2, // by the EIA code table
    Iso = 3, // even parity in the eighth bit
};

// The tape code as the settings line names it; empty for a number no choice names.
constexpr const char *tapeCodeName(TapeCode c)
{
    switch (c) {
    case TapeCode::Ascii: return "ASCII";
    case TapeCode::Eia: return "EIA";
    case TapeCode::Iso: return "ISO";
    }
    return "";
}

// EOB: the end-of-block bytes after every line.
enum class EndOfBlock : int {
    CrLf = 0,
    LfCrCr = 1,
    Lf = 2,
    Cr = 3, // set only through the automation interface
};

// SendByLine: how a send writes its lines.
enum class OutputMethod : int {
    ByCharacter = 0, // one loop writing byte by byte, processing events between bytes
    ByLine = 1,      // one whole line per tick of the line timer
};

// How a send ended, as the station reports it.
enum class SendOutcome : int {
    Finished = 0,
    Cancelled = 1,   // Stop, Cancel, Escape, the machine's reset command or a bad before/after string
    WriteFailed = 2, // the link refused a write, or the port could not be opened
};

// What the auto-serve dispatcher does next with the program just received.
enum class AutoServeAction : int {
    WaitForCommand = 0,    // no request found: keep listening
    SendRequestFile = 1,   // send the requested file (or the log, or the not-found program)
    ReceiveFileToSave = 2, // receive the next program and save it under the request name
    ResetServer = 3,       // back to waiting for a command
};

// The answer of a message box or of the offer to save unsaved text. None: no question was
// needed (nothing to save, or it was saved).
enum class MessageAnswer : int {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Yes = 6,
    No = 7,
};

// The stored number of any of these codes.
template <typename Code>
requires std::is_enum_v<Code>
constexpr int storedCode(Code code) { return static_cast<int>(code); }

} // namespace norvane
