// Panel: what a station needs from its front-end. The GUI main window implements it with its
// status line, LED and buttons; the headless tool prints status lines to stderr and answers
// questions with their safe default; tests record every call.
#pragma once

#include "config/Codes.h"

#include <QString>

namespace norvane {

struct Profile;

class Panel
{
public:
    virtual ~Panel() = default;

    // Message box kinds, as the program's own message box has them (answers: MessageAnswer).
    enum class MessKind { Information, Warning, Error, Confirmation, YesNo, OkCancel };

    virtual void note(const QString &text) = 0;                     // the status line
    virtual void settings_line(const QString &text) { (void)text; } // the serial settings line
    virtual void note_color(qint32 bgr) = 0;                        // status line colour, blue-green-red
    virtual void led(bool showon) = 0;                              // clear-to-send indicator
    virtual void enable_buttons() = 0;
    virtual void disable_buttons() = 0;
    virtual void set_clear_button(int button_type) = 0; // 1 "Clear", else "Cancel"
    virtual int clear_button_type() const = 0;
    virtual void show_file_name(const QString &path) = 0;
    virtual MessageAnswer Mess(const QString &title, const QString &body, MessKind kind) = 0;
    // The script function Stop: the text as a warning with the buttons Abort and Ignore; true
    // for Abort. Front-ends without such a box show the text and answer Abort.
    virtual bool ask_abort(const QString &text)
    {
        Mess(QString(), text, MessKind::Warning);
        return true;
    }
    // Offers to save unsaved editor text before it is replaced: None when saved or nothing to
    // save, No when the user declined, Cancel when the save was cancelled. Headless front-ends
    // have nothing to save.
    virtual MessageAnswer check_if_file_saved() { return MessageAnswer::None; }
    // Escape pressed since the last test; the test clears it.
    virtual bool take_escape() { return false; }
    // Plays a sound file; a missing or unplayable file is silent.
    virtual void play_sound(const QString &path) { (void)path; }
    // Applies a freshly loaded or stored profile to the views (editor and file-list fonts,
    // file filter, address colouring, print columns). Headless front-ends ignore it.
    virtual void apply_profile_view(const Profile &profile) { (void)profile; }
    // Asks where to save; empty when the user cancels. Headless front-ends cancel.
    virtual QString ask_save_file_name(const QString &folder, const QString &suggested, const QString &ext)
    {
        (void)folder, (void)suggested, (void)ext;
        return {};
    }
    // Asks which file to open, starting in `folder`; empty when the user cancels. Headless
    // front-ends cancel.
    virtual QString ask_open_file_name(const QString &folder)
    {
        (void)folder;
        return {};
    }
    // Send Binary's file: the open dialog for all files; empty when the user cancels. Headless
    // front-ends cancel.
    virtual QString ask_open_binary_file(const QString &folder)
    {
        (void)folder;
        return {};
    }
    // Receive Binary: shows the binary receive dialog modally (it drives the station's binary
    // transfer). Headless front-ends have none.
    virtual void show_binary_receive() {}
    // A yes/no question; true for Yes. Headless front-ends answer No, the safe default.
    virtual bool ask_yes_no(const QString &caption, const QString &text)
    {
        (void)caption, (void)text;
        return false;
    }
    // Loads a program file into the editor and makes it the current file; false (reported) when
    // it cannot be loaded. Front-ends without an editor of their own load nothing.
    virtual bool load_editor_file(const QString &path)
    {
        (void)path;
        return false;
    }
    // The text that Clear is about to remove, for the front-end to keep (the window puts it on
    // the clipboard so that a mistaken Clear can be undone by pasting).
    virtual void keep_cleared_text(const QString &text) { (void)text; }
    // The language changed: the front-end shows its texts in it.
    virtual void apply_language_view() {}
};

// Status line colours.
inline constexpr qint32 kStatusBlue = 0xFF0000; // auto serve on
inline constexpr qint32 kStatusRed = 0x0000FF;  // otherwise

} // namespace norvane
