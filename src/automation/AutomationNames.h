// AutomationNames: the fixed names of Norvane on the session bus. Clients compile against these;
// they never change between releases.
//
//   service   org.brightmill.Norvane
//   /Norvanex     org.brightmill.Norvane.Norvanex  the automation object (one per program; every
//                                                   client acts on the same editor and profile)
//   /NorvaneE     org.brightmill.Norvane.Events    CreateEvents() -> a new relay's path
//   /NorvaneE/<n> org.brightmill.Norvane.NorvaneE  an events relay (Advise, Unadvise, the four
//                                                   members)
//   /Window       org.brightmill.Norvane.Window    CopyData(number, text), ActiveMachine()
//   a sink:       org.brightmill.Norvane.NorvaneEEvents  OnGetFile(), OnBeforeSendLine(s) -> s
#pragma once

namespace norvane::bus {

inline constexpr char kService[] = "org.brightmill.Norvane";

inline constexpr char kNorvanexPath[] = "/Norvanex";
inline constexpr char kNorvanexInterface[] = "org.brightmill.Norvane.Norvanex";

inline constexpr char kEventsPath[] = "/NorvaneE";
inline constexpr char kEventsFactoryInterface[] = "org.brightmill.Norvane.Events";
inline constexpr char kRelayInterface[] = "org.brightmill.Norvane.NorvaneE";
inline constexpr char kSinkInterface[] = "org.brightmill.Norvane.NorvaneEEvents";

inline constexpr char kWindowPath[] = "/Window";
inline constexpr char kWindowInterface[] = "org.brightmill.Norvane.Window";

// The introspection annotation that carries a member's dispatch number.
inline constexpr char kDispIdAnnotation[] = "org.brightmill.Norvane.DispId";

// Error names. Every error carries a text that says what went wrong.
namespace error {
inline constexpr char kFailed[] = "org.brightmill.Norvane.Error.Failed"; // a member failed
inline constexpr char kFile[] = "org.brightmill.Norvane.Error.File";     // load or save failed
inline constexpr char kLineRange[] = "org.brightmill.Norvane.Error.LineOutOfRange";
inline constexpr char kBusy[] = "org.brightmill.Norvane.Error.Busy";         // a send is running
inline constexpr char kTooLarge[] = "org.brightmill.Norvane.Error.TooLarge"; // over a bus limit
inline constexpr char kAdvised[] = "org.brightmill.Norvane.Error.AlreadyAdvised";
inline constexpr char kNoSink[] = "org.brightmill.Norvane.Error.NoSuchName";  // sink not on the bus
inline constexpr char kLimit[] = "org.brightmill.Norvane.Error.LimitReached"; // too many relays
} // namespace error

} // namespace norvane::bus
