// ScriptEvents: the moments at which a station's event scripts run. The script host implements
// it and is installed with Station::setScriptEvents; a station without one runs no scripts. The
// engines call it, so they stay free of the script engine.
//
// beforeSend: the Send command has prepared the port and decided whether the transfer starts at
// once; the send script runs and the output script is loaded before the first line goes out. A
// script may take the send over (it sends the program itself) or withdraw it (the cancel flag).
// beforeReceive: the Receive command (also each time auto serve arms receiving again) has
// reopened the port; the receive script runs and the input script is loaded before the cancel
// flag is cleared and receiving begins.
#pragma once

namespace norvane {

class ScriptEvents
{
public:
    virtual ~ScriptEvents() = default;
    virtual void beforeSend() = 0;
    virtual void beforeReceive() = 0;
};

} // namespace norvane
