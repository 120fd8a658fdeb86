/*
 * Builds the program's message box. MessageText is a read-only QTextEdit that works out its height
 * for a given width by laying out a clone of its document at that width, capped so that a long
 * text scrolls. TMy places a column of pictures, the title, the body and a row of buttons in a
 * grid. prepare() first hides every picture and button, then always shows the right button and
 * shows the middle one only for the two-button kinds, recording the number each returns through
 * done(). Mess() prepares the box and runs it modally, showEvent() centres it and keeps it on the
 * screen, and show_my_message() builds a fresh box for each call.
 */
#include "TMy.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace norvane {

namespace {
// Width in pixels at which the text is measured for the size hint; it is also the least width
// either text may shrink to.
constexpr int kTextWidth = 297;
constexpr int kMaxTextHeight = 400; // a longer text scrolls
} // namespace

MessageText::MessageText(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A long path with no spaces breaks at the edge of the box instead of making the box wider.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    document()->setDocumentMargin(0);
    // Drawn on the box's own background, as a label would be.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Height-for-width lets the grid call heightForWidth(), so the box grows taller as the wrapped
    // text needs.
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setMinimumWidth(kTextWidth);
}

void MessageText::setText(const QString &text)
{
    // Plain text, so any markup in a title or body shows as written; updateGeometry() makes the
    // layout ask again for the height of the new text.
    setPlainText(text);
    updateGeometry();
}

int MessageText::lineCountForWidth(int width) const
{
    // Measuring works on a clone, so the shown document's layout and width are not touched; the
    // widget's font, a zero margin and the same wrap option are set on it so it wraps as the shown
    // text does.
    std::unique_ptr<QTextDocument> d(document()->clone());
    d->setDefaultFont(font());
    d->setDocumentMargin(0);
    d->setDefaultTextOption(document()->defaultTextOption());
    d->setTextWidth(width);
    (void)d->size(); // lays the text out
    int lines = 0;
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
        lines += b.layout() ? b.layout()->lineCount() : 0;
    return lines;
}

int MessageText::heightForWidth(int width) const
{
    std::unique_ptr<QTextDocument> d(document()->clone());
    d->setDefaultFont(font());
    d->setDocumentMargin(0);
    d->setDefaultTextOption(document()->defaultTextOption());
    // The frame's width on both sides is taken off before wrapping and added back to the height.
    // The text width is kept at least 1, so a zero or negative width still lays out.
    d->setTextWidth(std::max(1, width - 2 * frameWidth()));
    // The result is capped: a text 600 pixels high at this width reports 400, and the rest
    // scrolls.
    return std::min(kMaxTextHeight, int(std::ceil(d->size().height())) + 2 * frameWidth());
}

QSize MessageText::sizeHint() const { return {kTextWidth, heightForWidth(kTextWidth)}; }

// Lets the layout shrink a text down to a single line of its font.
QSize MessageText::minimumSizeHint() const { return {kTextWidth, fontMetrics().height()}; }

namespace {
// Makes a 32-pixel standard icon of the current style in a fixed 40-pixel label; the object name
// lets the label be found by name.
QLabel *picture(QWidget *parent, QStyle::StandardPixmap which, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1StringView(name));
    l->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
    l->setFixedSize(40, 40);
    return l;
}
} // namespace

TMy::TMy(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Norvane"));
    setMinimumSize(397, 149);
    QFont f(QStringLiteral("Tahoma"));
    setFont(f);
    // All three pictures are made once and stacked in one column; prepare() shows exactly one of
    // them.
    m_warning = picture(this, QStyle::SP_MessageBoxWarning, "WarningPicture");
    m_stop = picture(this, QStyle::SP_MessageBoxCritical, "StopPicture");
    m_question = picture(this, QStyle::SP_MessageBoxQuestion, "QuestionPicture");
    m_title = new MessageText(this);
    m_title->setObjectName(QStringLiteral("TitleText"));
    QFont tf = f;
    tf.setBold(true);
    // The title is bold and given a pixel size, so it does not follow the point size of the dialog
    // font.
    tf.setPixelSize(15);
    m_title->setFont(tf);
    m_body = new MessageText(this);
    m_body->setObjectName(QStringLiteral("BodyText"));
    m_left = new QPushButton(this);
    m_middle = new QPushButton(this);
    m_right = new QPushButton(this);
    m_middle->setObjectName(QStringLiteral("MiddleButton"));
    m_right->setObjectName(QStringLiteral("RightButton"));

    auto *grid = new QGridLayout(this);
    auto *pics = new QVBoxLayout;
    pics->addWidget(m_warning);
    pics->addWidget(m_stop);
    pics->addWidget(m_question);
    pics->addStretch();
    grid->addLayout(pics, 0, 0, 2, 1);
    grid->addWidget(m_title, 0, 1);
    grid->addWidget(m_body, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_left);
    buttons->addWidget(m_middle);
    buttons->addWidget(m_right);
    grid->addLayout(buttons, 2, 0, 1, 2);
    // A click closes the box with the number prepare() recorded for that button for the current
    // kind.
    connect(m_middle, &QPushButton::clicked, this, [this] { done(m_middleResult); });
    connect(m_right, &QPushButton::clicked, this, [this] { done(m_rightResult); });
}

void TMy::prepare(const QString &Title, const QString &Body, int MessageType)
{
    setWindowTitle(QStringLiteral("Norvane"));
    m_title->setText(Title);
    m_body->setText(Body);
    // An empty body is hidden, so the box is only as tall as its title needs.
    m_body->setVisible(!Body.isEmpty());
    // Everything starts hidden, so a box that is reused shows nothing left over from an earlier
    // message.
    for (QWidget *w : {static_cast<QWidget *>(m_left), static_cast<QWidget *>(m_middle),
                       static_cast<QWidget *>(m_right), static_cast<QWidget *>(m_warning),
                       static_cast<QWidget *>(m_stop), static_cast<QWidget *>(m_question)})
        w->hide();
    // The warning picture belongs to Ok and to any unknown kind; the default branch leaves it as
    // is.
    QLabel *pic = m_warning;
    switch (MessageType) {
    case YesNo:
    case YesNoStop:
        m_middle->setText(QStringLiteral("Yes"));
        m_right->setText(QStringLiteral("No"));
        // 6 for Yes and 7 for No, the numbers Mess() returns for this kind.
        m_middleResult = 6;
        m_rightResult = 7;
        m_middle->show();
        pic = MessageType == YesNo ? m_question : m_stop;
        break;
    case OkCancel:
        m_middle->setText(QStringLiteral("OK"));
        m_right->setText(QStringLiteral("Cancel"));
        // The OK of an OK-Cancel box gives 6, the same number as Yes, and Cancel gives 2.
        m_middleResult = 6;
        m_rightResult = 2;
        m_middle->show();
        pic = m_stop;
        break;
    // Every other kind, ScriptError included, gets a single OK button returning 1. m_middleResult
    // keeps its earlier value, but the middle button stays hidden.
    default:
        m_right->setText(QStringLiteral("OK"));
        m_rightResult = 1;
        break;
    }
    m_right->show();
    // The right button (No, Cancel or OK) is the default and has the focus, so Enter gives that
    // answer.
    m_right->setDefault(true);
    m_right->setFocus();
    pic->show();
    // Fits the box to the new texts before it is shown.
    adjustSize();
}

int TMy::Mess(const QString &Title, const QString &Body, int MessageType)
{
    prepare(Title, Body, MessageType);
    return exec();
}

QString TMy::pictureName() const
{
    // Tells which picture is shown by finding the label that is not hidden; it is warning when
    // neither of the other two is shown.
    if (!m_stop->isHidden())
        return QStringLiteral("stop");
    if (!m_question->isHidden())
        return QStringLiteral("question");
    return QStringLiteral("warning");
}

void TMy::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the window the message belongs to (or on the screen), kept on the screen.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect frame = frameGeometry();
    // An owner that is not visible is no use as a centre, so the free area of the screen is used
    // instead.
    if (owner && owner->isVisible())
        frame.moveCenter(owner->frameGeometry().center());
    else if (const QScreen *s = screen())
        frame.moveCenter(s->availableGeometry().center());
    // std::max keeps the upper bound of the clamp at or above its lower bound when the box is
    // larger than the area, and then its left or top edge sits on the area's edge. For example,
    // with an area from 0 to 1919 wide, a 400-wide box at left 1700 moves to 1519.
    if (const QScreen *s = owner ? owner->screen() : screen()) {
        const QRect area = s->availableGeometry();
        frame.moveLeft(
            std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        frame.moveTop(
            std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    }
    // Moves by the frame's top-left corner, because frameGeometry() includes the title bar.
    move(frame.topLeft());
}

// Escape and the title bar's close both come through here, so either one returns 2, the Cancel
// number.
void TMy::reject() { done(2); }

int show_my_message(const QString &title, const QString &body, int kind, QWidget *parent)
{
    // A box on the stack for each message, so no state carries over and the box is destroyed when
    // exec() returns.
    TMy box(parent);
    return box.Mess(title, body, kind);
}

} // namespace norvane
