#include "TMy.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace norvane {

namespace {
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
    m_warning = picture(this, QStyle::SP_MessageBoxWarning, "WarningPicture");
    m_stop = picture(this, QStyle::SP_MessageBoxCritical, "StopPicture");
    m_question = picture(this, QStyle::SP_MessageBoxQuestion, "QuestionPicture");
    m_title = new QLabel(this);
    QFont tf = f;
    tf.setBold(true);
    tf.setPixelSize(15);
    m_title->setFont(tf);
    m_title->setWordWrap(true);
    m_title->setMinimumWidth(297);
    m_body = new QLabel(this);
    m_body->setWordWrap(true);
    m_body->setMinimumWidth(297);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
    connect(m_middle, &QPushButton::clicked, this, [this] { done(m_middleResult); });
    connect(m_right, &QPushButton::clicked, this, [this] { done(m_rightResult); });
}

QString TMy::spacedBody(const QString &body)
{
    QString out;
    out.reserve(body.size() + body.size() / 8);
    for (QChar c : body) {
        if (c == u'\\' || c == u'/') out.append(u' ');
        out.append(c);
    }
    return out;
}

void TMy::prepare(const QString &Title, const QString &Body, int MessageType)
{
    setWindowTitle(QStringLiteral("Norvane"));
    m_title->setText(Title);
    m_body->setText(spacedBody(Body));
    for (QWidget *w : {static_cast<QWidget *>(m_left), static_cast<QWidget *>(m_middle),
                       static_cast<QWidget *>(m_right), static_cast<QWidget *>(m_warning),
                       static_cast<QWidget *>(m_stop), static_cast<QWidget *>(m_question)})
        w->hide();
    QLabel *pic = m_warning;
    switch (MessageType) {
    case YesNo:
    case YesNoStop:
        m_middle->setText(QStringLiteral("Yes"));
        m_right->setText(QStringLiteral("No"));
        m_middleResult = 6;
        m_rightResult = 7;
        m_middle->show();
        pic = MessageType == YesNo ? m_question : m_stop;
        break;
    case OkCancel:
        m_middle->setText(QStringLiteral("OK"));
        m_right->setText(QStringLiteral("Cancel"));
        m_middleResult = 6;
        m_rightResult = 2;
        m_middle->show();
        pic = m_stop;
        break;
    default:
        m_right->setText(QStringLiteral("OK"));
        m_rightResult = 1;
        break;
    }
    m_right->show();
    m_right->setDefault(true);
    pic->show();
}

int TMy::Mess(const QString &Title, const QString &Body, int MessageType)
{
    prepare(Title, Body, MessageType);
    return exec();
}

QString TMy::pictureName() const
{
    if (!m_stop->isHidden()) return QStringLiteral("stop");
    if (!m_question->isHidden()) return QStringLiteral("question");
    return QStringLiteral("warning");
}

void TMy::reject()
{
    done(2);
}

int show_my_message(const QString &title, const QString &body, int kind, QWidget *parent)
{
    TMy box(parent);
    return box.Mess(title, body, kind);
}

} // namespace norvane
