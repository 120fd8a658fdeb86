// The NC word operations and coordinate transforms that scripts apply to program lines, with
// fuzzed addresses, values and lines (the lines may come from a machine). Every operation takes
// any line; a transform that fails leaves the line as it was and says why; a line the
// operations rewrite can be read again.
#include "FuzzSupport.h"

#include "nctext/NcWords.h"
#include "nctext/NumberText.h"
#include "nctext/Transforms.h"

using namespace norvane;

namespace {

void checkTransform(const char *name, const LineResult &r, const QString &line)
{
    if (!r.ok && (r.line != line || r.error.isEmpty()))
        fuzz::fail(name, QStringLiteral("failed without keeping the line or without a reason: ") + line +
                             QStringLiteral(" -> ") + r.line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initOnce();
    fuzz::Input in(data, size);
    const int numFormat = in.integer(-2, 1000);
    const double oldValue = in.number();
    const double value = in.number();
    const double angle = in.number();
    const QString address = in.latin1(3);
    const QString extra = in.latin1(16);
    const QString line = QString::fromLatin1(in.rest());

    (void)GetComment_S(line);
    (void)StripComment_S(line);
    (void)StripSpaces_S(line);
    (void)AddSpaces_S(line);
    (void)HasAddress_S(address, line);
    (void)GetValue_S(address, line);
    (void)Remove_S(address, line);
    (void)Front_S(extra, line);
    (void)Rear_S(extra, line);
    (void)FormatNumber(value);
    (void)generalNumberText(value);
    (void)fixedNumberText(value, in.integer(0, 15));

    const QString replaced = ReplaceValue_S(address, value, line);
    (void)GetValue_S(address, replaced);
    const QString changed = ChangeV_S(address, oldValue, value, numFormat, line);
    (void)GetValue_S(address, changed);

    checkTransform("Offset_S", Offset_S(address, value, line), line);
    checkTransform("Scale_S", Scale_S(address, value, line), line);
    const LineResult turned = Rotate_S(angle, line);
    checkTransform("Rotate_S", turned, line);
    if (turned.ok)
        checkTransform("Rotate_S again", Rotate_S(angle, turned.line), turned.line);
    (void)rotatePoint({value, oldValue}, {angle, value}, angle);
    return 0;
}
