// RecordingPanel: a Panel that records every call, for tests. Message boxes and questions
// answer with the next scripted answer (default: Ok / No).
#pragma once

#include "station/Panel.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

namespace norvane {

class RecordingPanel : public Panel
{
public:
    struct Message
    {
        QString title, body;
        MessKind kind;
    };

    QStringList notes;
    QList<qint32> colours;
    QList<bool> leds;
    int enableCount = 0, disableCount = 0, viewApplied = 0;
    int clearType = 1;
    QString fileName;
    QList<Message> messages;
    QList<MessageAnswer> answers; // scripted answers for Mess, consumed in order
    bool escapePending = false;
    QStringList sounds;

    QStringList settingsLines;
    QStringList loadedFiles;  // load_editor_file calls; a file that exists loads
    QStringList keptTexts;    // what Clear handed over
    QStringList yesNoAsked;   // "caption|text" of each yes/no question
    QList<bool> yesNoAnswers; // scripted answers, default No
    QStringList openPaths;    // scripted answers of the open dialog, default cancelled
    int languageViews = 0;

    void note(const QString &text) override { notes.append(text); }
    void settings_line(const QString &text) override { settingsLines.append(text); }
    void note_color(qint32 bgr) override { colours.append(bgr); }
    void led(bool on) override { leds.append(on); }
    void enable_buttons() override
    {
        ++enableCount;
        clearType = 1;
    }
    void disable_buttons() override { ++disableCount; }
    void set_clear_button(int t) override { clearType = t; }
    int clear_button_type() const override { return clearType; }
    void show_file_name(const QString &path) override { fileName = path; }
    MessageAnswer Mess(const QString &title, const QString &body, MessKind kind) override;
    QStringList abortAsked;   // the texts of Stop boxes
    QList<bool> abortAnswers; // scripted answers of Stop boxes, default Abort
    bool ask_abort(const QString &text) override
    {
        abortAsked.append(text);
        return abortAnswers.isEmpty() || abortAnswers.takeFirst();
    }
    bool take_escape() override
    {
        const bool e = escapePending;
        escapePending = false;
        return e;
    }
    void play_sound(const QString &path) override { sounds.append(path); }
    void apply_profile_view(const Profile &) override { ++viewApplied; }
    bool load_editor_file(const QString &path) override
    {
        loadedFiles.append(path);
        return QFileInfo(path).isFile();
    }
    void keep_cleared_text(const QString &text) override { keptTexts.append(text); }
    bool ask_yes_no(const QString &caption, const QString &text) override
    {
        yesNoAsked.append(caption + u'|' + text);
        return !yesNoAnswers.isEmpty() && yesNoAnswers.takeFirst();
    }
    QString ask_open_file_name(const QString &) override
    {
        return openPaths.isEmpty() ? QString() : openPaths.takeFirst();
    }
    void apply_language_view() override { ++languageViews; }

    QString lastNote() const { return notes.isEmpty() ? QString() : notes.last(); }
};

} // namespace norvane
