/*
 * Builds the paged Configuration dialog, moves settings between its widgets and a SettingsForm,
 * and returns the result to the main window's station. The builders check, edit, radios and
 * colourBox file each widget in a map under its profile key name. loadForm and form() then pair
 * each name with a ProfileKey through keyNamed and read or write that member of the profile;
 * fields with no widget are carried over from the stored m_form copy. Every caption is held as a
 * texter in m_texts, so set_settings_form_language can redo all texts when the language changes.
 * The constructor builds the pages, fills the port list and sets the texts. loadForm must run
 * before the values shown mean anything, and Save, Cancel and reject hand the form back to the
 * station.
 */
#include "TSettingsDialog.h"

#include "TPrint_Columns.h"
#include "TPunch_d.h"
#include "WindowDialogs.h"
#include "config/Colour.h"
#include "config/UserFiles.h"
#include "serial/PortList.h"
#include "serial/PortMap.h"
#include "station/Station.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace norvane {

namespace {
// Background colour of every page, set in addPage and made visible by the auto-fill switched on at
// the end of the constructor.
const QColor kCream(255, 251, 240);

// The eight colours an address row can take (blue-green-red values); black stands for none.
struct NamedColour
{
    const char *name;
    qint32 value;
};
// The combo boxes keep these blue-green-red values as item data, and form() writes that data back
// as it is. Red is therefore 0x0000FF here. The order here is the order in the combo, and loadForm
// treats any item past the eighth as an extra added for a stored value.
constexpr NamedColour kRowColours[8] = {{"Black", 0x000000},  {"Red", 0x0000FF},  {"Lime", 0x00FF00},
                                        {"Yellow", 0x00FFFF}, {"Blue", 0xFF0000}, {"Fuchsia", 0xFF00FF},
                                        {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF}};

// Linear search over profileKeys() by exact name; nullptr when a widget's key names no profile
// key, and every caller then skips that widget.
const ProfileKey *keyNamed(const QString &name)
{
    for (const ProfileKey &k : profileKeys())
        if (name == QLatin1StringView(k.name))
            return &k;
    return nullptr;
}

// A 14 by 14 square in the colour, converted from blue-green-red for display, with a grey outline
// drawn at 0..13 so that it stays inside the pixmap.
QIcon swatch(qint32 bgr)
{
    QPixmap pm(14, 14);
    pm.fill(QColor::fromRgb(Colour::toRgb(bgr)));
    QPainter p(&pm);
    p.setPen(Qt::gray);
    p.drawRect(0, 0, 13, 13);
    return QIcon(pm);
}

// A folder shown so that it can wrap at every separator.
QString wrappable(const QString &path)
{
    QString out = path;
    // A zero-width space after each slash gives the word-wrapping folder labels a break point,
    // e.g. /a/b/ becomes / a/ b/ with an invisible space after each slash.
    out.replace(u'/', QStringLiteral("/\u200B"));
    return out;
}

// A caption with a keyboard mnemonic: one given by the text (a language may place its own "&")
// stays, otherwise the first letter.
QString withMnemonic(const QString &text) { return text.contains(u'&') ? text : u'&' + text; }

void setCheckedId(QButtonGroup *group, int id)
{
    // A stored id that matches a button simply checks it.
    QAbstractButton *b = group->button(id);
    if (b) {
        b->setChecked(true);
        return;
    }
    // A stored value that names no choice: no choice is shown, and the value passes through.
    group->setExclusive(false);
    for (QAbstractButton *o : group->buttons())
        o->setChecked(false);
    group->setExclusive(true);
}

// Indexed by the parity radio ids: 0 is Odd, 1 Even and 2 None, matching the captions bound in the
// Serial Format page. The profile stores the letter.
const char *const kParity[3] = {"O", "E", "N"};
} // namespace

// Parented to the main window, whose station, dialogs and print-column dialog the methods below
// use. The widgets get their values only from loadForm.
TSettingsDialog::TSettingsDialog(TPunch_d &window) : QDialog(&window), m_window(window)
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("Configuration"));
    setModal(true);

    auto *outer = new QVBoxLayout(this);
    auto *strip = new QHBoxLayout;
    // The strip above the pages shows the current format caption and the machine name in bold red.
    // The name is set each time the dialog is shown.
    m_currentFormatLabel = new QLabel(this);
    m_machineLabel = new QLabel(this);
    m_machineLabel->setObjectName(QStringLiteral("CurrentMachine"));
    QFont bold = m_machineLabel->font();
    bold.setBold(true);
    m_machineLabel->setFont(bold);
    QPalette red = m_machineLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_machineLabel->setPalette(red);
    strip->addWidget(m_currentFormatLabel);
    strip->addWidget(m_machineLabel, 1);
    outer->addLayout(strip);
    bindText(m_currentFormatLabel, [](const TextTable &t) -> QString { return t[T_CURRENT_FORMAT] + u':'; });

    auto *middle = new QHBoxLayout;
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("PageTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setFixedWidth(140);
    m_pages = new QStackedWidget(this);
    middle->addWidget(m_tree);
    middle->addWidget(m_pages, 1);
    outer->addLayout(middle, 1);
    // Tree items and pages are always added in pairs by addPage, so a top-level item's index is
    // its page's index.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            m_pages->setCurrentIndex(m_tree->indexOfTopLevelItem(item));
    });

    // ---- Serial Format ----
    {
        QWidget *page = addPage(T_SERIAL_FORMAT);
        auto *g = new QGridLayout(page);
        auto *baudBox = new QGroupBox(page);
        bindText(baudBox, T_BAUD_RATE);
        auto *bl = new QVBoxLayout(baudBox);
        m_baud = new QComboBox(baudBox);
        m_baud->setObjectName(QStringLiteral("CommBaudRate"));
        // The items are the rates as text, so loadForm chooses one with findText, and an unknown
        // rate leaves no item chosen.
        for (int rate : baudRates())
            m_baud->addItem(QString::number(rate));
        bl->addWidget(m_baud);
        g->addWidget(baudBox, 0, 0);

        auto *portBox = new QGroupBox(page);
        bindText(portBox, T_COMM_PORT_NUMBER);
        auto *pl = new QVBoxLayout(portBox);
        m_port = new QComboBox(portBox);
        m_port->setObjectName(QStringLiteral("CommPort"));
        // The port can be typed in. NoInsert keeps typed numbers out of the list, and their text
        // travels through currentText.
        m_port->setEditable(true);
        m_port->setInsertPolicy(QComboBox::NoInsert);
        pl->addWidget(m_port);
        g->addWidget(portBox, 0, 1);

        // Each radio set gets its own group box, which holds both the radio layout and the
        // buttons.
        auto group = [&](const char *key, TextKey title, const std::vector<std::pair<int, QString>> &choices,
                         int row, int col) {
            auto *box = new QGroupBox(page);
            bindText(box, title);
            radios(key, box, box, choices);
            g->addWidget(box, row, col);
            return box;
        };
        group("CommDataBits", T_DATA_BITS, {{7, QStringLiteral("7")}, {8, QStringLiteral("8")}}, 1, 0);
        group("CommStopBits", T_STOP_BITS, {{1, QStringLiteral("1")}, {2, QStringLiteral("2")}}, 1, 1);
        // The ids 0, 4 and 1 are the values stored for the handshake. The choice with id 1 has no
        // text of its own, and it is given the language's None text next.
        QGroupBox *hs =
            group("CommHandshake", T_HANDSHAKING,
                  {{0, QStringLiteral("Xon / Xoff")}, {4, QStringLiteral("RTS / CTS")}, {1, {}}}, 2, 0);
        bindText(m_radios.value(QStringLiteral("CommHandshake"))->button(1), T_NONE);
        (void)hs;
        // The ids 3, 2 and 1 are the stored format values; the list order is only the order shown.
        group("PunchType", T_FORMAT,
              {{3, QStringLiteral("ISO")}, {2, QStringLiteral("EIA")}, {1, QStringLiteral("ASCII")}}, 2, 1);
        group("EOB", T_END_OF_LINE,
              {{2, QStringLiteral("LF")}, {0, QStringLiteral("CR/LF")}, {1, QStringLiteral("LF/CR/CR")}}, 3,
              0);
        auto *parityBox = new QGroupBox(page);
        bindText(parityBox, T_PARITY);
        // Unlike the other radio sets, these ids are positions in kParity, and loadForm and form()
        // convert them to the stored letter and back.
        m_parity = radios("CommParity", parityBox, parityBox, {{0, {}}, {1, {}}, {2, {}}});
        bindText(m_parity->button(0), T_ODD);
        bindText(m_parity->button(1), T_Even);
        bindText(m_parity->button(2), T_NONE);
        g->addWidget(parityBox, 3, 1);
        g->setRowStretch(4, 1);
    }

    // ---- Files ----
    {
        QWidget *page = addPage(T_FILES);
        auto *v = new QVBoxLayout(page);
        auto *readLabel = new QLabel(page);
        bindText(readLabel, T_DEFAULT_READ_DIRECTORY);
        v->addWidget(readLabel);
        // folder is true here, so the "..." button opens a folder chooser; the tag matters only
        // for file pickers.
        v->addWidget(pickerRow(edit("DefaultDir", page), page, 0, true));
        auto *saveLabel = new QLabel(page);
        // A colon is added only when the language text lacks one, so the label never ends in two
        // colons.
        bindText(saveLabel, [](const TextTable &t) -> QString {
            const QString s = t[T_DEFAULT_SAVE_DIRECTORY];
            return s.endsWith(u':') ? s : s + u':';
        });
        v->addWidget(saveLabel);
        v->addWidget(pickerRow(edit("DefaultSaveDir", page), page, 0, true));
        auto *extBox = new QGroupBox(page);
        bindText(extBox, T_DEFAULT_FILE_EXTENSION);
        auto *el = new QHBoxLayout(extBox);
        el->addWidget(edit("DefaultExt", extBox));
        el->addWidget(check("FilterFiles", extBox, T_FILTER_FILES));
        v->addWidget(extBox);
        // The language combo is in none of the key maps. fillLanguageList fills it, and form()
        // reads it into languageFile.
        auto *langBox = new QGroupBox(QStringLiteral("Language Files"), page);
        auto *ll = new QVBoxLayout(langBox);
        m_language = new QComboBox(langBox);
        m_language->setObjectName(QStringLiteral("LanguageFile"));
        ll->addWidget(m_language);
        v->addWidget(langBox);
        v->addStretch(1);
    }

    // ---- Machine ----
    {
        QWidget *page = addPage(T_MACHINE);
        auto *v = new QVBoxLayout(page);
        auto *comments = new QGroupBox(page);
        bindText(comments, T_STRIP_COMMENTS);
        auto *cg = new QGridLayout(comments);
        cg->addWidget(check("SkipComments", comments, T_STRIP_COMMENTS_WHEN_SENDING), 0, 0, 1, 2);
        auto *startLabel = new QLabel(comments);
        bindText(startLabel, T_START_COMMENT_CHARACTER);
        auto *endLabel = new QLabel(comments);
        bindText(endLabel, T_END_COMMENT_CHARACTER);
        QLineEdit *startChar = edit("StartCommentChar", comments);
        QLineEdit *endChar = edit("EndCommentChar", comments);
        for (QLineEdit *e : {startChar, endChar}) {
            // The comment markers are single characters, so each box takes one.
            e->setMaxLength(1);
            e->setFixedWidth(40);
        }
        cg->addWidget(startLabel, 1, 0);
        cg->addWidget(startChar, 1, 1);
        cg->addWidget(endLabel, 2, 0);
        cg->addWidget(endChar, 2, 1);
        v->addWidget(comments);
        auto *extra = new QGroupBox(page);
        bindText(extra, T_SEND_EXTRA_CHARACTERS);
        auto *xg = new QGridLayout(extra);
        auto *before = new QLabel(extra);
        bindText(before, [](const TextTable &t) -> QString { return t[T_BEFORE_FILE] + u':'; });
        auto *after = new QLabel(extra);
        bindText(after, [](const TextTable &t) -> QString { return t[T_AFTER_FILE] + u':'; });
        xg->addWidget(before, 0, 0);
        xg->addWidget(edit("BeforeString", extra), 0, 1);
        xg->addWidget(after, 1, 0);
        xg->addWidget(edit("AfterString", extra), 1, 1);
        v->addWidget(extra);
        auto *strip = new QGroupBox(page);
        bindText(strip, T_STRIP_CHARACTERS);
        auto *sl = new QVBoxLayout(strip);
        sl->addWidget(edit("StripChars", strip));
        v->addWidget(strip);
        auto *delay = new QHBoxLayout;
        auto *delayLabel = new QLabel(page);
        bindText(delayLabel,
                 [](const TextTable &t) -> QString { return t[T_CHARACTER_DELAY_MILLISECONDS] + u':'; });
        // Kept as a member because loadForm fills it from the form's punchWaitText before the edit
        // loop, which writes only keys of string kind.
        m_punchWait = edit("PunchWait", page);
        m_punchWait->setFixedWidth(60);
        delay->addWidget(delayLabel);
        delay->addWidget(m_punchWait);
        delay->addStretch(1);
        v->addLayout(delay);
        v->addWidget(check("StripBlankLines", page, T_STRIP_BLANK_LINES));
        v->addStretch(1);
    }

    // ---- Start and End ----
    {
        QWidget *page = addPage(T_START_AND_END);
        auto *v = new QVBoxLayout(page);
        v->addWidget(check("WaitForSignal", page, T_WAIT_FOR_SIGNAL_FROM_MACHINE_BEFORE_SEND));
        auto *end = new QGroupBox(page);
        bindText(end, T_END_RECEIVE_FILE_ON);
        auto *eg = new QGridLayout(end);
        QCheckBox *c3 = check("EndChar3", end, T_CHAR);
        // bindText replaces the text bound by check() for the same box, so it reads e.g. "Char #3"
        // instead of only "Char".
        bindText(c3, [](const TextTable &t) -> QString { return t[T_CHAR] + QStringLiteral(" #3"); });
        QCheckBox *c20 = check("EndChar20", end, T_CHAR);
        bindText(c20, [](const TextTable &t) -> QString { return t[T_CHAR] + QStringLiteral(" #20"); });
        QCheckBox *c4 = check("EndChar4", end, T_CHAR);
        bindText(c4, [](const TextTable &t) -> QString { return t[T_CHAR] + QStringLiteral(" #4"); });
        QCheckBox *pct = check("EndSecondPercent", end, T_SECOND);
        bindText(pct, [](const TextTable &t) -> QString { return t[T_SECOND] + QStringLiteral(" %"); });
        eg->addWidget(c3, 0, 0);
        eg->addWidget(c20, 1, 0);
        eg->addWidget(c4, 2, 0);
        eg->addWidget(pct, 3, 0);
        eg->addWidget(check("EndOnString", end, T_STRING), 4, 0);
        eg->addWidget(edit("EndofReceiveString", end), 4, 1);
        // No text key is passed, so nothing is bound and the English caption set next is never
        // redone by a language change.
        QCheckBox *timer = check("AutoReceiveTimer", end);
        timer->setText(QStringLiteral("Seconds After"));
        eg->addWidget(timer, 5, 0);
        m_autoReceiveSeconds = edit("AutoReceiveSeconds", end);
        m_autoReceiveSeconds->setFixedWidth(60);
        eg->addWidget(m_autoReceiveSeconds, 5, 1, Qt::AlignLeft);
        v->addWidget(end);
        auto *add = new QGroupBox(page);
        bindText(add, T_ADD_AFTER_SENDING_FILE);
        auto *al = new QVBoxLayout(add);
        QCheckBox *dc4 = check("SendChar20", add, T_SEND);
        bindText(dc4, [](const TextTable &t) -> QString {
            return t[T_SEND] + u' ' + t[T_CHAR] + QStringLiteral(" #20");
        });
        al->addWidget(dc4);
        v->addWidget(add);
        v->addStretch(1);
    }

    // ---- Auto Serve ----
    {
        QWidget *page = addPage(T_AUTO_SERVE);
        auto *v = new QVBoxLayout(page);
        v->addWidget(check("AutoServe", page, T_USE_AUTO_SERVE_DNC));
        auto *cmds = new QGroupBox(page);
        bindText(cmds, T_SERVER_COMMAND_STRINGS);
        auto *cg = new QGridLayout(cmds);
        const std::pair<const char *, TextKey> rows[] = {
            {"GetCommand", T_GET_FILE},       {"SaveCommand", T_SAVE_FILE},
            {"AutoSaveCommand", T_AUTO_SAVE}, {"ResetCommand", T_RESET},
            {"LogCommand", T_GET_LOG},        {"LogProgNumber", T_LOG_PROGRAM_NUMBER}};
        int r = 0;
        for (const auto &[key, text] : rows) {
            auto *l = new QLabel(cmds);
            const TextKey k = text;
            // The key is copied into the lambda because the texter lives on after the loop. The
            // program-number label is the only one here without a colon.
            bindText(l, [k](const TextTable &t) -> QString {
                return k == T_LOG_PROGRAM_NUMBER ? t[k] : t[k] + u':';
            });
            cg->addWidget(l, r, 0);
            cg->addWidget(edit(key, cmds), r, 1);
            ++r;
        }
        v->addWidget(cmds);
        v->addStretch(1);
    }

    // ---- Editor ----
    {
        QWidget *page = addPage(T_EDITOR);
        auto *v = new QVBoxLayout(page);
        auto *ren = new QGroupBox(page);
        bindText(ren, T_RENUMBER);
        auto *rg = new QGridLayout(ren);
        auto *startLabel = new QLabel(ren);
        bindText(startLabel, T_START_NUMBER);
        auto *incLabel = new QLabel(ren);
        bindText(incLabel, T_INCREMENT);
        m_renumberStart = edit("RenumberStart", ren);
        m_renumberIncrement = edit("RenumberIncrement", ren);
        for (QLineEdit *e : {m_renumberStart, m_renumberIncrement}) {
            // Zero to three digits: "10" and "" are accepted, while "1000" or "-5" are rejected as
            // they are typed.
            e->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), e));
            e->setFixedWidth(60);
        }
        rg->addWidget(startLabel, 0, 0);
        rg->addWidget(m_renumberStart, 0, 1);
        rg->addWidget(incLabel, 1, 0);
        rg->addWidget(m_renumberIncrement, 1, 1);
        rg->addWidget(check("ExistingOnly", ren, T_EXISTING_ONLY), 0, 2);
        rg->addWidget(check("AddSpaces", ren, T_ADD_SPACES), 1, 2);
        rg->addWidget(check("IncludeComments", ren, T_INCLUDE_COMMENTS), 2, 2);
        v->addWidget(ren);
        auto fontGroup = [&](const char *sizeKey, const char *boldKey, TextKey title) {
            auto *box = new QGroupBox(page);
            bindText(box, title);
            // The radio ids 9 and 12 are the stored font sizes. The bold box is added to the
            // layout that radios() put on the same group box.
            QButtonGroup *g = radios(sizeKey, box, box, {{9, {}}, {12, {}}});
            bindText(g->button(9), T_SMALL);
            bindText(g->button(12), T_LARGE);
            box->layout()->addWidget(check(boldKey, box, T_BOLD));
            v->addWidget(box);
        };
        fontGroup("FontSize", "EditorBold", T_EDITOR_FONT);
        fontGroup("FileFontSize", "FileBold", T_FILE_LIST_FONT);
        v->addStretch(1);
    }

    // ---- Scripts (its texts stay English) ----
    {
        // A fixed-title page: its tree item carries -1, so language changes leave "Scripts" as it
        // is.
        QWidget *page = addPage(QStringLiteral("Scripts"));
        auto *v = new QVBoxLayout(page);
        const std::tuple<const char *, const char *, int> rows[] = {
            {"InputFilter", "Input Script: (runs for every received line)", 1},
            {"OutputFilter", "Output Script: (runs for every sent line)", 2},
            {"SendEvent", "Send Script: (runs once when send button pressed)", 3},
            {"ReceiveEvent", "Receive Script: (runs once when receive button pressed)", 4}};
        for (const auto &[key, text, tag] : rows) {
            v->addWidget(new QLabel(QString::fromLatin1(text), page));
            // The tags 1 to 4 make FileButtonClick offer script filter files.
            v->addWidget(pickerRow(edit(key, page), page, tag, false));
        }
        auto *help = new QPushButton(QStringLiteral("&Help"), page);
        // Not auto-default, so Enter still goes to Save while Help has the focus.
        help->setAutoDefault(false);
        connect(help, &QPushButton::clicked, this, [this] { m_window.showHelp(80); });
        v->addWidget(help, 0, Qt::AlignLeft);
        v->addStretch(1);
    }

    // ---- Sounds ----
    {
        QWidget *page = addPage(T_SOUNDS);
        auto *v = new QVBoxLayout(page);
        v->addWidget(check("UseSounds", page, T_PLAY_SOUND_FILES_FOR_EVENTS));
        // The tags are all above 4, so FileButtonClick offers wave files for these.
        const std::tuple<const char *, TextKey, int> rows[] = {
            {"FinishedSendWave", T_FINISHED_SENDING, 5},
            {"StartSendWave", T_START_SENDING, 6},
            {"FinishReceiveWave", T_FINISHED_RECEIVING, 8},
            {"WaitRemoteWave", T_WAITING_FOR_REMOTE_START, 9},
            {"StartReceiveWave", T_START_RECEIVING, 10}};
        for (const auto &[key, title, tag] : rows) {
            auto *box = new QGroupBox(page);
            bindText(box, title);
            auto *bl = new QVBoxLayout(box);
            bl->setContentsMargins(6, 2, 6, 2);
            bl->addWidget(pickerRow(edit(key, box), box, tag, false));
            v->addWidget(box);
        }
        v->addStretch(1);
    }

    // ---- Colors ----
    {
        QWidget *page = addPage(T_COLORS);
        auto *v = new QVBoxLayout(page);
        auto *box = new QGroupBox(page);
        bindText(box, T_HIGHLIGHT_ADDRESS);
        auto *g = new QGridLayout(box);
        const TextKey heads[4] = {T_ADDRESS, T_ADDRESS_COLOR, T_ADDRESS_BOLD, T_ADDRESS_BACKGROUND_COLOR};
        for (int c = 0; c < 4; ++c) {
            auto *l = new QLabel(box);
            bindText(l, heads[c]);
            g->addWidget(l, 0, c + 1);
        }
        // Rows 1 to 5 are address letters, and row 6 is for comments, with a label in place of the
        // letter box. The keys are built from the row, e.g. Address3, Color3, Bold3 and
        // BackColor3, or CommentColor, CommentBold and CommentBackColor.
        for (int k = 1; k <= 6; ++k) {
            const bool comment = k == 6;
            const QString n = QString::number(k);
            if (comment) {
                auto *l = new QLabel(box);
                bindText(l, T_COMMENTS);
                g->addWidget(l, k, 1);
            } else {
                QLineEdit *letter = edit(qPrintable(QStringLiteral("Address") + n), box);
                letter->setMaxLength(1);
                letter->setFixedWidth(40);
                g->addWidget(letter, k, 1);
            }
            g->addWidget(
                colourBox(qPrintable(comment ? QStringLiteral("CommentColor") : QStringLiteral("Color") + n),
                          box),
                k, 2);
            QCheckBox *b =
                check(qPrintable(comment ? QStringLiteral("CommentBold") : QStringLiteral("Bold") + n), box);
            g->addWidget(b, k, 3, Qt::AlignHCenter);
            g->addWidget(colourBox(qPrintable(comment ? QStringLiteral("CommentBackColor")
                                                      : QStringLiteral("BackColor") + n),
                                   box),
                         k, 4);
        }
        v->addWidget(box);
        v->addWidget(check("UseColorHighlight", page, T_USE_COLOR_HIGHLIGHT));
        // An empty, hidden group, reachable by its object name.
        auto *theme = new QGroupBox(QStringLiteral("Theme"), page);
        theme->setObjectName(QStringLiteral("ThemeGroup"));
        theme->hide();
        v->addWidget(theme);
        v->addStretch(1);
    }

    // ---- Advanced ----
    {
        QWidget *page = addPage(T_ADVANCED);
        auto *v = new QVBoxLayout(page);
        auto *method = new QGroupBox(page);
        bindText(method, T_OUTPUT_METHOD);
        QButtonGroup *m = radios("SendByLine", method, method, {{0, {}}, {1, {}}});
        bindText(m->button(0), [](const TextTable &t) -> QString {
            return t[T_SEND_BY_CHAR] + QStringLiteral(" (Normal)");
        });
        bindText(m->button(1), T_SEND_BY_LINE);
        v->addWidget(method);
        v->addWidget(check("UseSubprograms", page, T_USE_SUB_PROGRAMS));
        auto *setup = new QGroupBox(page);
        bindText(setup, T_SETUP_SHEET);
        // Id 1 is Print and 0 Preview. Because the profile's SetupPrint is a yes-or-no value,
        // loadForm and form() convert it themselves.
        m_setupPrint = radios("SetupPrint", setup, setup, {{1, {}}, {0, {}}});
        bindText(m_setupPrint->button(1), T_PRINT);
        bindText(m_setupPrint->button(0), T_PREVIEW);
        v->addWidget(setup);
        // Hidden, yet loadForm and form() still carry its value, so a Save keeps it.
        m_usbConverter = new QCheckBox(page);
        m_usbConverter->setObjectName(QStringLiteral("USBConverter"));
        bindText(m_usbConverter, T_USB_CONVERTER);
        m_usbConverter->hide();
        v->addWidget(m_usbConverter);
        auto *buffer = new QLabel(page);
        buffer->setObjectName(QStringLiteral("BufferSizeLabel"));
        bindText(buffer, T_COMM_PORT_BUFFER_SIZE);
        buffer->hide();
        v->addWidget(buffer);
        m_installFolder = new QLabel(page);
        m_installFolder->setObjectName(QStringLiteral("InstallFolderLabel"));
        m_userFolder = new QLabel(page);
        m_userFolder->setObjectName(QStringLiteral("UserFolderLabel"));
        // Both folder labels wrap at the break points from wrappable and can be selected with the
        // mouse for copying.
        for (QLabel *l : {m_installFolder, m_userFolder}) {
            l->setWordWrap(true);
            l->setMinimumHeight(40);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            v->addWidget(l);
        }
        v->addStretch(1);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    SaveButton = new QPushButton(this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    // Enter in any box triggers Save.
    SaveButton->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    bindText(SaveButton, [](const TextTable &t) -> QString { return withMnemonic(t[T_SAVE]); });
    bindText(CancelButton, [](const TextTable &t) -> QString { return withMnemonic(t[T_CANCEL]); });
    buttons->addWidget(SaveButton);
    buttons->addWidget(CancelButton);
    outer->addLayout(buttons);
    connect(SaveButton, &QPushButton::clicked, this, &TSettingsDialog::SaveButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TSettingsDialog::CancelButtonClick);

    // Without auto-fill a page would not paint the cream palette set in addPage.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setAutoFillBackground(true);
    // Choosing the first item fires the tree connection above, so page 0 is shown on opening.
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    resize(640, 480);

    // Ports first, then every bound text, which also sets the folder labels.
    get_com_ports();
    set_settings_form_language();
    updateFolderLabels();
}

TSettingsDialog::~TSettingsDialog() = default;

// ---- building -------------------------------------------------------------------------------

QWidget *TSettingsDialog::addPage(TextKey title)
{
    // The item gets an empty title here and its translated title from set_settings_form_language.
    QWidget *page = addPage(QString());
    QTreeWidgetItem *item = m_tree->topLevelItem(m_tree->topLevelItemCount() - 1);
    // A texter with no target: the text loop skips it, and bindText never replaces it, since a
    // match there needs a target. Its index therefore stays valid.
    m_texts.push_back({nullptr, [title](const TextTable &t) -> QString { return t[title]; }});
    // Tree items are no QObjects: the texter's index finds the item again.
    item->setData(0, Qt::UserRole, int(m_texts.size()) - 1);
    return page;
}

QWidget *TSettingsDialog::addPage(const QString &fixedTitle)
{
    auto *item = new QTreeWidgetItem(m_tree, {fixedTitle});
    // -1 marks a title that no language change rewrites.
    item->setData(0, Qt::UserRole, -1);
    auto *page = new QWidget(m_pages);
    QPalette p = page->palette();
    p.setColor(QPalette::Window, kCream);
    page->setPalette(p);
    m_pages->addWidget(page);
    return page;
}

void TSettingsDialog::bindText(QObject *target, Texter texter)
{
    // One texter per target: a second binding replaces the first, as the "Char #3" boxes rely on.
    // A null target always gets a new entry.
    for (auto &[t, f] : m_texts) {
        if (t == target && target) {
            f = std::move(texter);
            return;
        }
    }
    m_texts.push_back({target, std::move(texter)});
}

void TSettingsDialog::bindText(QObject *target, TextKey key)
{
    bindText(target, [key](const TextTable &t) -> QString { return t[key]; });
}

QCheckBox *TSettingsDialog::check(const char *key, QWidget *parent, TextKey text)
{
    auto *c = new QCheckBox(parent);
    c->setObjectName(QLatin1StringView(key));
    // TextKeyCount means no caption is bound, leaving the text to the caller.
    if (text != TextKeyCount)
        bindText(c, text);
    // The key is both the object name and the map key that loadForm and form() look up with
    // keyNamed. A repeated key replaces the earlier box in the map.
    m_checks.insert(QLatin1StringView(key), c);
    return c;
}

QLineEdit *TSettingsDialog::edit(const char *key, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1StringView(key));
    // Registered for loadForm and form(), which fill it only when the key is a profile key of
    // string kind.
    m_edits.insert(QLatin1StringView(key), e);
    return e;
}

QButtonGroup *TSettingsDialog::radios(const char *key, QWidget *parent, QWidget *box,
                                      const std::vector<std::pair<int, QString>> &choices)
{
    auto *group = new QButtonGroup(parent);
    group->setObjectName(QLatin1StringView(key));
    // The layout goes on box, which receives the buttons; the group itself only ties them together
    // and is looked up by key.
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(6, 2, 6, 2);
    for (const auto &[id, text] : choices) {
        auto *r = new QRadioButton(text, box);
        // Buttons are named key_id, e.g. EOB_2.
        r->setObjectName(QLatin1StringView(key) + u'_' + QString::number(id));
        group->addButton(r, id);
        l->addWidget(r);
    }
    m_radios.insert(QLatin1StringView(key), group);
    return group;
}

QComboBox *TSettingsDialog::colourBox(const char *key, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1StringView(key));
    for (const NamedColour &nc : kRowColours)
        c->addItem(swatch(nc.value), QLatin1StringView(nc.name), nc.value);
    m_colours.insert(QLatin1StringView(key), c);
    return c;
}

QWidget *TSettingsDialog::pickerRow(QLineEdit *box, QWidget *parent, int tag, bool folder)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(box, 1);
    auto *b = new QToolButton(row);
    b->setText(QStringLiteral("..."));
    // The button's name is the box's name plus Button, e.g. DefaultDirButton, and it carries the
    // tag as a property.
    b->setObjectName(box->objectName() + QStringLiteral("Button"));
    b->setProperty("tag", tag);
    h->addWidget(b);
    // A folder row opens the folder chooser, and a file row opens the file chooser with the tag
    // deciding the filter.
    if (folder)
        connect(b, &QToolButton::clicked, this, [this, box] { FolderButtonClick(box); });
    else
        connect(b, &QToolButton::clicked, this, [this, tag, box] { FileButtonClick(tag, box); });
    return row;
}

// ---- language, ports, languages ---------------------------------------------------------------

void TSettingsDialog::set_settings_form_language()
{
    // The tree titles come from the texters whose indexes addPage stored. A -1 index leaves a
    // fixed title alone.
    const TextTable &t = m_window.station().texts();
    setWindowTitle(t[T_SETTINGS]);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_tree->topLevelItem(i);
        const int texter = item->data(0, Qt::UserRole).toInt();
        if (texter >= 0)
            item->setText(0, m_texts[size_t(texter)].second(t));
    }
    for (const auto &[target, texter] : m_texts) {
        if (!target)
            continue;
        const QString text = texter(t);
        // The text goes to the title or text of the target's type; a target of any other type gets
        // nothing.
        if (auto *g = qobject_cast<QGroupBox *>(target))
            g->setTitle(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(target))
            b->setText(text);
        else if (auto *l = qobject_cast<QLabel *>(target))
            l->setText(text);
    }
    // The folder labels are built here rather than bound, because their paths are added to the
    // text.
    updateFolderLabels();
}

void TSettingsDialog::updateFolderLabels()
{
    const TextTable &t = m_window.station().texts();
    // The install folder gets a slash added; the user folder is shown as the store returns it.
    m_installFolder->setText(t[T_INSTALL_FOLDER] + QStringLiteral(": ") +
                             wrappable(UserFiles::withSlash(QCoreApplication::applicationDirPath())));
    m_userFolder->setText(t[T_USER_DATA_FOLDER] + QStringLiteral(": ") +
                          wrappable(m_window.station().store().userDir()));
}

void TSettingsDialog::get_com_ports()
{
    // The typed port is kept over the refill and put back at the end, even when it is not in the
    // new list.
    const QString typed = m_port->currentText();
    m_port->clear();
    const QString userDir = m_window.station().store().userDir();
    for (PortEntry e : PortList::get_com_ports(userDir)) {
        // Only port numbers from 1 to 255 make items.
        if (e.number < 1 || e.number > 255)
            continue; // a device without a port number cannot be chosen (Ports.ini can give it one)
        // A network device with no hint has its device name used as the hint.
        if (e.hint.isEmpty() && PortMap::isNetwork(e.device))
            e.hint = e.device;
        const QString item = QString::number(e.number);
        // A number that is already listed is skipped, so the first entry for a port supplies its
        // tooltip.
        if (m_port->findText(item) >= 0)
            continue;
        m_port->addItem(item);
        // The tooltip is set only for entries with a hint.
        m_port->setItemData(m_port->count() - 1, e.hint.isEmpty() ? QString() : PortList::itemText(e),
                            Qt::ToolTipRole);
    }
    m_port->setEditText(typed);
}

void TSettingsDialog::fillLanguageList(const QString &current)
{
    m_language->clear();
    // Default English always comes first, then the .lang files of the user folder sorted by name,
    // ignoring case.
    m_language->addItem(QLatin1StringView(TextTable::kDefaultEnglish));
    const QDir dir(m_window.station().store().userDir());
    m_language->addItems(
        dir.entryList({QStringLiteral("*.lang")}, QDir::Files, QDir::Name | QDir::IgnoreCase));
    // The match is case-sensitive, so "German.lang" does not choose "german.lang".
    int index = m_language->findText(current, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0 && !current.isEmpty() && current != QLatin1StringView(TextTable::kDefaultEnglish)) {
        // A language given with its own folder stays chosen rather than being lost by a Save.
        m_language->addItem(current);
        index = m_language->count() - 1;
    }
    // An empty name, or the default English name, falls back to item 0.
    m_language->setCurrentIndex(index < 0 ? 0 : index);
}

// ---- the form ---------------------------------------------------------------------------------

void TSettingsDialog::loadFromStation()
{
    const Station &s = m_window.station();
    loadForm(s.settingsForm());
}

void TSettingsDialog::loadForm(const SettingsForm &form)
{
    // The copy lets form() return every field that no widget shows exactly as loaded.
    m_form = form;
    const Profile &p = form.values;
    // A baud rate that is not listed leaves no item chosen, and form() then returns an empty baud
    // text.
    m_baud->setCurrentIndex(m_baud->findText(form.baudText));
    m_port->setEditText(form.portText);
    m_punchWait->setText(form.punchWaitText);
    m_renumberStart->setText(form.renumberStartText);
    m_renumberIncrement->setText(form.renumberIncrementText);
    m_autoReceiveSeconds->setText(form.autoReceiveSecondsText);
    fillLanguageList(form.languageFile);
    // Each check box whose key names a profile key is taken to be a yes-or-no member. std::get
    // throws std::bad_variant_access for any other kind.
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it)
        if (const ProfileKey *k = keyNamed(it.key()))
            it.value()->setChecked(p.*std::get<bool Profile::*>(k->member));
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        const ProfileKey *k = keyNamed(it.key());
        if (k && k->kind == KeyKind::String)
            it.value()->setText(p.*std::get<QString Profile::*>(k->member));
    }
    for (auto it = m_radios.cbegin(); it != m_radios.cend(); ++it) {
        const ProfileKey *k = keyNamed(it.key());
        if (!k || k->kind != KeyKind::Integer)
            continue;
        // A stored number that matches no button leaves the set with nothing chosen.
        setCheckedId(it.value(), p.*std::get<int Profile::*>(k->member));
    }
    int parity = -1;
    // The letter is matched exactly: "E" gives 1, and anything else leaves -1, so nothing is
    // chosen.
    for (int i = 0; i < 3; ++i)
        if (p.CommParity == QLatin1StringView(kParity[i]))
            parity = i;
    setCheckedId(m_parity, parity);
    setCheckedId(m_setupPrint, p.SetupPrint ? 1 : 0);
    for (auto it = m_colours.cbegin(); it != m_colours.cend(); ++it) {
        const ProfileKey *k = keyNamed(it.key());
        if (!k)
            continue;
        QComboBox *c = it.value();
        const qint32 v = p.*std::get<int Profile::*>(k->member);
        // A stored colour outside the eight is shown as it is written, so that Save keeps it.
        while (c->count() > 8)
            c->removeItem(8);
        // A value outside the table becomes a ninth item, named by Colour::toString and drawn with
        // its own swatch.
        int index = c->findData(v);
        if (index < 0) {
            c->addItem(swatch(v), Colour::toString(v), v);
            index = c->count() - 1;
        }
        c->setCurrentIndex(index);
    }
    m_usbConverter->setChecked(p.usbConverter);
}

SettingsForm TSettingsDialog::form() const
{
    // Fields with no widget keep the values loaded by loadForm.
    SettingsForm f = m_form;
    Profile &p = f.values;
    f.baudText = m_baud->currentIndex() >= 0 ? m_baud->currentText() : QString();
    f.portText = m_port->currentText();
    f.punchWaitText = m_punchWait->text();
    f.renumberStartText = m_renumberStart->text();
    f.renumberIncrementText = m_renumberIncrement->text();
    f.autoReceiveSecondsText = m_autoReceiveSeconds->text();
    f.languageFile = m_language->currentText();
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it)
        if (const ProfileKey *k = keyNamed(it.key()))
            p.*std::get<bool Profile::*>(k->member) = it.value()->isChecked();
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        const ProfileKey *k = keyNamed(it.key());
        if (k && k->kind == KeyKind::String)
            p.*std::get<QString Profile::*>(k->member) = it.value()->text();
    }
    for (auto it = m_radios.cbegin(); it != m_radios.cend(); ++it) {
        const ProfileKey *k = keyNamed(it.key());
        // A set with nothing chosen leaves its stored number unchanged.
        if (k && k->kind == KeyKind::Integer && it.value()->checkedId() != -1)
            p.*std::get<int Profile::*>(k->member) = it.value()->checkedId();
    }
    // Parity differs from the other radio sets: with nothing chosen it is written as empty, not
    // kept.
    p.CommParity =
        m_parity->checkedId() >= 0 ? QString::fromLatin1(kParity[m_parity->checkedId()]) : QString();
    // With neither choice made, the stored SetupPrint stays as it was.
    if (m_setupPrint->checkedId() != -1)
        p.SetupPrint = m_setupPrint->checkedId() == 1;
    for (auto it = m_colours.cbegin(); it != m_colours.cend(); ++it)
        if (const ProfileKey *k = keyNamed(it.key()))
            p.*std::get<int Profile::*>(k->member) = it.value()->currentData().toInt();
    p.usbConverter = m_usbConverter->isChecked();
    return f;
}

void TSettingsDialog::applyCreationRules()
{
    // A ticked EndChar20 clears EndSecondPercent. Both boxes are created by the constructor, so
    // both look-ups find a box.
    if (m_checks.value(QStringLiteral("EndChar20"))->isChecked())
        m_checks.value(QStringLiteral("EndSecondPercent"))->setChecked(false);
}

int TSettingsDialog::pageCount() const { return m_pages->count(); }

// Setting the tree item switches the page through the connection made in the constructor.
void TSettingsDialog::showPage(int index) { m_tree->setCurrentItem(m_tree->topLevelItem(index)); }

int TSettingsDialog::currentPage() const { return m_pages->currentIndex(); }

// ---- pickers ----------------------------------------------------------------------------------

void TSettingsDialog::FileButtonClick(int tag, QLineEdit *box)
{
    // The tags 1 to 4 are the script rows and get the filter-file pattern; the higher tags, from
    // the Sounds page, get wave files.
    const QString filter = tag <= 4 ? QStringLiteral("Filter Files (*.pcu);;All Files (*)")
                                    : QStringLiteral("Wave sound files (*.wav);;All files (*)");
    // The chooser always starts in the user folder, whatever the box holds.
    const QString path =
        m_window.windowDialogs().openFile(this, m_window.station().store().userDir(), filter);
    // A cancelled chooser gives an empty path and leaves the box unchanged.
    if (!path.isEmpty())
        box->setText(path);
}

void TSettingsDialog::FolderButtonClick(QLineEdit *box)
{
    const QString folder = m_window.windowDialogs().chooseFolder(this, box->text());
    // The chosen folder is stored with a final slash.
    if (!folder.isEmpty())
        box->setText(UserFiles::withSlash(folder));
}

// ---- showing, Save, Cancel --------------------------------------------------------------------

void TSettingsDialog::showEvent(QShowEvent *event)
{
    // The machine name is read again on each showing, since the active machine can change while
    // the dialog is closed.
    m_machineLabel->setText(m_window.station().machineName());
    // Adapters come and go: the list is taken again each time, keeping the typed port.
    get_com_ports();
    QDialog::showEvent(event);
}

void TSettingsDialog::SaveButtonClick()
{
    // The widgets' values, with fields that have no widget kept from loadForm.
    SettingsForm f = form();
    // The number of print columns is the print dialog's choice, stored with the settings.
    f.values.PrintColumns = m_window.printColumns()->get_columns();
    // f is what the station receives; after a successful save it is loaded back into the widgets.
    switch (m_window.station().save_settings_command(f)) {
    case Station::SettingsSaved::Saved:
        // The stored values, as the store rules left them (a port of 300 shows 1).
        loadForm(f);
        m_window.settingsSaved();
        accept();
        return;
    case Station::SettingsSaved::RefusedWhileSending:
        // Nothing is stored; what was typed stays as after Cancel.
        CancelButtonClick();
        return;
    case Station::SettingsSaved::Failed: return; // told in a box; the dialog stays open to put it right
    }
}

void TSettingsDialog::CancelButtonClick() { reject(); }

// Cancel ends here. The form as typed is handed to the station rather than thrown away, and the
// window is told before the dialog closes.
void TSettingsDialog::reject()
{
    m_window.station().keep_unsaved_settings(form());
    m_window.settingsKeptUnsaved();
    QDialog::reject();
}

} // namespace norvane
