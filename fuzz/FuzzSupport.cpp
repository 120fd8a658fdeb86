/*
 * Gives every fuzz target a shared process setup, a crash path and a reader over the fuzzer's
 * bytes. initOnce builds the single QCoreApplication and installs a message handler that keeps
 * everything but fatal messages quiet. fail prints the broken property, runs the cleanup stored by
 * setCleanup once, and aborts. Input keeps a read position into the caller's buffer: each accessor
 * consumes bytes from the front, and past the end it reads zeros.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace norvane::fuzz {

namespace {

// Non-fatal messages are dropped, so only a qFatal reaches stderr and ends as an abort the fuzzer
// records.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

std::function<void()> &cleanupHook()
{
    // A function-local static exists before any target's first setCleanup call.
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setCleanup(std::function<void()> cleanup) { cleanupHook() = std::move(cleanup); }

void initOnce()
{
    // QCoreApplication keeps references to argc and argv for its whole life, so both must be
    // static.
    static int argc = 1;
    static char name[] = "norvane-fuzz";
    static char *argv[] = {name, nullptr};
    // The lambda runs only on the first call, so repeated calls build no second application.
    static QCoreApplication *app = [] {
        qInstallMessageHandler(quietMessages);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
}

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "\n*** %s\n%s\n", what, qPrintable(detail));
    std::fflush(stderr);
    // The hook is taken out before it runs, so a hook that itself calls fail does not run again.
    if (auto hook = std::exchange(cleanupHook(), {}))
        hook();
    std::abort();
}

int Input::integer(int lo, int hi)
{
    // One byte covers spans up to 256, larger spans take two. Example: integer(0, 4) with byte 12
    // gives 12 % 5 = 2; integer(-2, 1000) has span 1003 and reads two bytes.
    const quint32 span = quint32(hi - lo) + 1;
    quint32 v = byte();
    if (span > 256)
        v = (v << 8) | byte();
    return lo + int(v % span);
}

double Input::number()
{
    static const double edges[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   2.5,
                                   -0.125,
                                   1.00005,
                                   0.000001,
                                   0.00001,
                                   1e15,
                                   1e16,
                                   -1.5e20,
                                   99999.9999,
                                   -9999.9999,
                                   200000.5,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
    switch (byte() % 4) {
    case 0: { // a plain decimal with up to six places
        const qint16 whole = qint16((byte() << 8) | byte());
        // Example: bytes 0x30 0x39 give 12345, and a scale byte of 3 gives 12.345.
        return whole / std::pow(10.0, byte() % 7);
    }
    case 1: return edges[byte() % (sizeof edges / sizeof edges[0])];
    case 2: {
        // The four bytes are read big-endian as a signed value, then scaled to three decimal
        // places.
        const qint32 whole =
            qint32((quint32(byte()) << 24) | (quint32(byte()) << 16) | (byte() << 8) | byte());
        return whole / 1000.0;
    }
    default: {
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
}

QByteArray Input::bytes(int max)
{
    const size_t want = size_t(qMin<int>(byte(), max));
    // The length byte is capped first by max and then by what is left. Example: a length of 200
    // with max 2 asks for 2; with one byte left, 1 is read.
    const size_t n = qMin(want, m_size - qMin(m_pos, m_size));
    QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(n));
    m_pos += n;
    return out;
}

QByteArray Input::rest()
{
    if (empty())
        return {};
    QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos));
    m_pos = m_size;
    return out;
}

} // namespace norvane::fuzz
