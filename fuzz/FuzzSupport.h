// FuzzSupport: what every fuzz target shares. One QCoreApplication per process (created by
// initOnce(), which each target calls first), Qt messages kept quiet except a fatal one, and
// Input, which takes typed values off the front of the fuzzer's bytes so one input can carry
// settings, numbers and text. An exhausted input gives zeros and empty texts, never an error.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace norvane::fuzz {

void initOnce();

// Reports a broken property with its details and aborts, so libFuzzer keeps the input. The
// cleanup set by the running target (removing its temporary files) runs first.
[[noreturn]] void fail(const char *what, const QString &detail);
void setCleanup(std::function<void()> cleanup);

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    quint8 byte() { return empty() ? 0 : m_data[m_pos++]; }
    bool flag() { return byte() & 1; }
    // A value in [lo, hi].
    int integer(int lo, int hi);
    // A number an NC line or a script could carry (plain, tiny, huge, an exact tie), one of the
    // values that break number writers (infinities, NaN, denormals), or any bit pattern.
    double number();
    // A length byte, then up to that many bytes.
    QByteArray bytes(int max = 255);
    QByteArray rest();
    // Texts as they come off a line (Latin-1) or out of a file or script (UTF-8).
    QString latin1(int max = 255) { return QString::fromLatin1(bytes(max)); }
    QString utf8(int max = 255) { return QString::fromUtf8(bytes(max)); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace norvane::fuzz
