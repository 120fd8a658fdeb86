// The expression evaluator as settings fields, NC addresses and scripts feed it: any text,
// including deep nesting, long numbers and characters outside ASCII. A result is always one of
// the three statuses, and a valid result is a finite number (an overflow is a math error); the
// address reader takes any line and any address letter. NORVANE_FUZZ_FINITE=0 turns the finite
// check off while the evaluator still lets infinities through.
#include "FuzzSupport.h"

#include "nctext/Evaluator.h"

#include <cmath>

using namespace norvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initOnce();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const Evaluation e = evaluateWithStatus(text);
    if (e.status != Evaluation::Valid && e.status != Evaluation::SyntaxError &&
        e.status != Evaluation::MathError)
        fuzz::fail("evaluator status out of range",
                   text + QStringLiteral(" -> ") + QString::number(e.status));
    static const bool finiteChecked = qEnvironmentVariable("NORVANE_FUZZ_FINITE") != QLatin1StringView("0");
    if (finiteChecked && e.status == Evaluation::Valid && !std::isfinite(e.value))
        fuzz::fail("evaluator gave a number that is not finite as valid", text);
    // The plain form gives 0 for every failure.
    const double plain = evaluate(text);
    if (e.status != Evaluation::Valid && plain != 0)
        fuzz::fail("failed evaluation gave a value", text);
    (void)roundHalfEven(e.value);

    // The value after an address: the first character is the address, the rest the line.
    if (!text.isEmpty())
        (void)addressValue(text.front(), text.mid(1));
    return 0;
}
