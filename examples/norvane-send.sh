#!/bin/sh
# norvane-send.sh FILE [MACHINE]
# Drives a running Norvane over the session bus with gdbus: loads FILE into the editor, chooses
# MACHINE (when given), sends the program and waits for the end of the send by watching the
# status line (DNCStatus). Exits 0 after "Finished Sending", 1 when the send was cancelled or
# failed, 2 on wrong use. The status texts are those of the English language file.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 FILE [MACHINE]" >&2
    exit 2
fi
file=$1
machine=${2:-}
case $file in
/*) ;;
*) file=$(pwd)/$file ;;
esac

obj="--session --dest org.brightmill.Norvane --object-path /Norvanex"
x=org.brightmill.Norvane.Norvanex
props=org.freedesktop.DBus.Properties

# A text as a quoted GVariant string.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/[\\\\']/\\\\&/g")"; }
# The text of a string property as gdbus prints it: (<'text'>,)
text_of() { sed -e "s/^(<'//" -e "s/'>,)\$//"; }

gdbus call $obj --method $x.LoadFile "$(quote "$file")" >/dev/null
if [ -n "$machine" ]; then
    gdbus call $obj --method $props.Set $x CurrentMachine "<$(quote "$machine")>" >/dev/null
    current=$(gdbus call $obj --method $props.Get $x CurrentMachine | text_of)
    if [ "$current" != "$machine" ]; then
        echo "No machine named $machine" >&2
        exit 1
    fi
fi

gdbus call $obj --method $x.Note "'Sending $(basename "$file")'" >/dev/null
gdbus call $obj --method $x.Send >/dev/null
while :; do
    status=$(gdbus call $obj --method $props.Get $x DNCStatus | text_of)
    case $status in
    "Finished Sending"*)
        echo "$status"
        exit 0
        ;;
    "Send Cancelled"* | "Error"* | "Cannot"*)
        echo "$status" >&2
        exit 1
        ;;
    esac
    sleep 0.2
done
