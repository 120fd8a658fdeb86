// The Up and Down arrow buttons beside a list of the dialogs that reorder entries (Ctrl+Up,
// Ctrl+Down), in a column centred on the list.
#pragma once

#include <QKeySequence>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvane {

inline QVBoxLayout *makeUpDownButtons(QWidget *parent, QToolButton *&up, QToolButton *&down)
{
    auto button = [parent](const char *name, Qt::ArrowType arrow, const QString &tip, Qt::Key key) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QLatin1StringView(name));
        b->setArrowType(arrow);
        b->setToolTip(tip);
        b->setShortcut(QKeySequence(Qt::CTRL | key));
        return b;
    };
    up = button("UpButton", Qt::UpArrow, QStringLiteral("Up (Ctrl+Up)"), Qt::Key_Up);
    down = button("DownButton", Qt::DownArrow, QStringLiteral("Down (Ctrl+Down)"), Qt::Key_Down);
    auto *column = new QVBoxLayout;
    column->addStretch(1);
    column->addWidget(up);
    column->addWidget(down);
    column->addStretch(1);
    return column;
}

} // namespace norvane
