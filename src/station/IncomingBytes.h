// IncomingBytes: who takes the bytes that arrive on a station's link. Normally the receive
// engine (reception, auto-serve commands, the machine's DC1/DC3 and reset command during a
// send). A transfer that speaks its own protocol on the line (a binary transfer) installs its
// own consumer for its duration with Station::setIncomingBytes and hands the line back with
// setIncomingBytes(nullptr); the receive engine then sees nothing of that transfer.
#pragma once

namespace norvane {

class IncomingBytes
{
public:
    virtual ~IncomingBytes() = default;
    // Bytes are waiting on the station's link: the consumer reads them (link().readAll()).
    virtual void bytesArrived() = 0;
};

} // namespace norvane
