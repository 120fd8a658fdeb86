// Led: the clear-to-send indicator LED1, a small circle with a grey outline, lime when the
// machine lets us transmit and red when it does not.
#pragma once

#include <QWidget>

namespace norvane {

class Led : public QWidget
{
    Q_OBJECT
public:
    explicit Led(QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return {13, 13}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_on = true;
};

} // namespace norvane
