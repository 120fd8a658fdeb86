/*
 * Draws the indicator as a filled circle in a fixed 13-pixel square and repaints at once when its
 * state changes.
 */
#include "Led.h"

#include <QPainter>

namespace norvane {

Led::Led(QWidget *parent) : QWidget(parent) { setFixedSize(13, 13); }

void Led::setOn(bool on)
{
    m_on = on;
    repaint();
}

void Led::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::gray);
    p.setBrush(m_on ? QColor(0, 255, 0) : QColor(255, 0, 0));
    p.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

} // namespace norvane
