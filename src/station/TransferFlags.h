// TransferFlags: the shared state of a station's transfers. Loops that process events between
// bytes or lines talk to the rest of the program only through these flags.
#pragma once

namespace norvane {

struct TransferFlags
{
    bool sending = false;     // a send is running
    bool cancel = false;      // the transfer in progress is to stop; every loop tests it
    bool clearToSend = false; // the machine lets us transmit (LED1)
    bool waitingForDC1 = false;
    bool waitingForCTS = false;
    bool sendRequested = false;
    bool dripFeed = false;
    bool directFile = false; // a Direct File transfer streams a disk file
    bool binaryTransfer = false;
    bool closing = false;
    bool reopen = false;    // reopen the port before the next transfer; raised by every profile load
    bool firstLine = false; // read by scripts
    bool lastLine = false;
};

} // namespace norvane
