// MemoryLink: a link that keeps everything written to it in memory and never holds the line
// (CTS high, nothing received, no line time to wait for). A dry run sends through it to get the
// exact bytes a send would put on the wire.
#pragma once

#include "Link.h"

namespace norvane {

class MemoryLink : public Link
{
    Q_OBJECT
public:
    explicit MemoryLink(QString device = QStringLiteral("memory"), QObject *parent = nullptr)
        : Link(std::move(device), parent)
    {
    }

    const QByteArray &written() const { return m_written; }
    void reserve(qsizetype bytes) { m_written.reserve(bytes); }
    QByteArray takeWritten() { return std::exchange(m_written, {}); }

    bool open() override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setFlowControl(const FlowControl &flow) override
    {
        m_flow = flow;
        return true;
    }
    qint64 write(const char *data, qint64 size) override
    {
        if (!m_open)
            return -1;
        m_written.append(data, size);
        return size;
    }
    using Link::write;
    QByteArray readAll() override { return {}; }
    void purgeRead() override {}
    void purgeReadWrite() override {}
    void setDTR(bool) override {}
    void setRTS(bool) override {}
    void setXon() override {}
    bool cts() const override { return true; }
    void resetDevice() override {}
    int outputQueued() const override { return 0; }
    // Memory has no line rate: a send through it is never paced and never waits.
    qint64 characterNs() const override { return 0; }

private:
    QByteArray m_written;
    bool m_open = false;
};

} // namespace norvane
