#pragma once

#include <QPushButton>

namespace velune {

// An on/off switch: a pill, orange when on and grey when off, with a white knob at the right
// when on and at the left when off, so the two states read apart at a glance.
class SwitchButton : public QPushButton {
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    static inline const QColor kOnColour = QColor(255, 152, 0);
    static inline const QColor kOffColour = QColor(216, 216, 216);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velune
