// The line encoder and the control strings: a program line (any bytes, from a file or a
// script) put into a tape code with the machine's strip set, comment rule and end of block;
// and the "<code>" notation of before/after strings and strip sets. A translated control
// string means exactly its bytes; an ISO line has even parity in every 7-bit character.
#include "FuzzSupport.h"

#include "config/Profile.h"
#include "nctext/ControlString.h"
#include "send/LineEncoder.h"

#include <bit>

using namespace norvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initOnce();
    fuzz::Input in(data, size);
    Profile p;
    p.PunchType = in.integer(0, 4);
    p.EOB = in.integer(-1, 4);
    p.SkipComments = in.flag();
    p.StartCommentChar = in.latin1(2);
    p.EndCommentChar = in.latin1(2);
    const QString control = in.latin1(64);
    const QByteArray line = in.rest();

    // Control strings: the translation is all or nothing, and its bytes written back in the
    // "<code>" notation translate to the same bytes.
    const ControlStringResult t = translate_control_string(control);
    if (t.bytes) {
        QString spelled;
        for (const char c : *t.bytes)
            spelled += u'<' + QString::number(quint8(c)) + u'>';
        const ControlStringResult again = translate_control_string(spelled);
        if (!again.bytes || *again.bytes != *t.bytes)
            fuzz::fail("control string does not translate back", control);
        if (!control.contains(u'<') && *t.bytes != toWireText(control))
            fuzz::fail("plain text changed by the control-string translation", control);
        p.stripSet = *t.bytes;
    } else if (t.error.isEmpty()) {
        fuzz::fail("control string failed without a reason", control);
    }

    const std::optional<QByteArray> encoded = LineEncoder::encode(line, p);
    if (!encoded)
        return 0;
    const QByteArray eob = LineEncoder::endOfBlock(p.endOfBlock(), p.tapeCode());
    if (!encoded->endsWith(eob))
        fuzz::fail("encoded line lacks its end of block", QString::fromLatin1(line.toHex()));
    if (p.PunchType == 3) {
        const std::optional<QByteArray> prepared = LineEncoder::prepare(line, p);
        const QByteArray body = encoded->left(encoded->size() - eob.size());
        if (!prepared || prepared->size() != body.size())
            fuzz::fail("ISO line length differs from the prepared line", QString::fromLatin1(line.toHex()));
        for (qsizetype i = 0; i < body.size(); ++i)
            if (quint8(prepared->at(i)) < 128 && (std::popcount(quint8(body[i])) & 1))
                fuzz::fail("ISO character with odd parity", QString::fromLatin1(line.toHex()));
    }
    return 0;
}
