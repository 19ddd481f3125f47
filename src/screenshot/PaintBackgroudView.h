#pragma once

#include <QHash>
#include <QWidget>

namespace velune {

class CaptureImageButton;

// The option panel under the toolbar: seven colour buttons (tags 2–8, the capture module's
// colour types) and three width buttons (tags 100–102 for 3, 6 and 9), on a white rounded
// panel whose pointer sits under the chosen tool.
class PaintBackgroudView : public QWidget {
public:
    explicit PaintBackgroudView(QWidget* parent = nullptr);

    void onColorButton(int tag);
    void onSizeButton(int tag);
    static QString getColorButtonImageNameWithTag(int tag);
    static QString getSizeImageNameWithTag(int tag);
    // Tool 0 pen, 1 arrow, 2 ellipse, 3 rectangle.
    void setPaintType(int type);
    void setPaintColor(int colorType);
    // 0, 1, 2 for the widths 3, 6, 9; other values are ignored.
    void setPaintSize(int index);

    float arrowOffset() const { return m_arrowOffset; }
    CaptureImageButton* buttonWithTag(int tag) const { return m_buttons.value(tag); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void initButton();
    void drawBackGroup(QPainter& painter);

    float m_arrowOffset = -20;
    QHash<int, CaptureImageButton*> m_buttons;
};

} // namespace velune
