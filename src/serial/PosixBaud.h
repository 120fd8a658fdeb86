// PosixBaud: line rates that termios has no constant for (14400, 56000, 128000, 256000) are set
// through the kernel's arbitrary-rate interface, so the port runs at the rate the profile names.
#pragma once

namespace norvane {

// Sets input and output rate of an open tty to `baud`; false when the driver refuses.
bool setArbitraryBaud(int fd, int baud);

} // namespace norvane
