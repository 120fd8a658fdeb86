// HeadlessPanel: the Panel of the headless tool. Status lines go to a stream (stderr), each on
// its own line, optionally prefixed (a timestamp and the machine name when serving several
// machines); questions get their safe default answer; message boxes are printed. Panels of
// stations on different threads may share one stream: each line is written whole.
#pragma once

#include "Panel.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>

namespace norvane {

class HeadlessPanel : public Panel
{
public:
    explicit HeadlessPanel(FILE *out = stderr) : m_out(out) {}

    // Called for every printed line to build its prefix.
    void setPrefix(std::function<QString()> prefix) { m_prefix = std::move(prefix); }
    void setQuiet(bool quiet) { m_quiet = quiet; }
    const QString &lastNote() const { return m_lastNote; }

    void note(const QString &text) override;
    void note_color(qint32) override {}
    void led(bool) override {}
    void enable_buttons() override { m_clearType = 1; }
    void disable_buttons() override {}
    void set_clear_button(int button_type) override { m_clearType = button_type; }
    int clear_button_type() const override { return m_clearType; }
    void show_file_name(const QString &) override {}
    MessageAnswer Mess(const QString &title, const QString &body, MessKind kind) override;

    // Writes `line` and a line end to `out` in one piece and flushes, whoever else writes there.
    static void writeLine(FILE *out, QByteArray line);

private:
    void print(const QString &line);

    FILE *m_out;
    std::function<QString()> m_prefix;
    QString m_lastNote;
    int m_clearType = 1;
    bool m_quiet = false;
};

} // namespace norvane
