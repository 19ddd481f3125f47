// A switch shows its state by its knob's side as well as by its colour.

#include "ui/SwitchButton.h"

#include <gtest/gtest.h>

#include <QImage>

namespace velune {
namespace {

TEST(SwitchButton, TheKnobSitsLeftWhenOffAndRightWhenOn)
{
    SwitchButton button;
    button.resize(36, 20);
    const auto drawn = [&] {
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image);
        return image;
    };
    const QColor white(Qt::white);
    const QImage off = drawn();
    EXPECT_EQ(off.pixelColor(10, 10), white) << "knob at the left";
    EXPECT_NE(off.pixelColor(26, 10), white);
    button.setChecked(true);
    const QImage on = drawn();
    EXPECT_EQ(on.pixelColor(26, 10), white) << "knob at the right";
    EXPECT_NE(on.pixelColor(10, 10), white);
    EXPECT_NE(on.pixelColor(10, 10), off.pixelColor(26, 10)) << "on and off differ in colour too";
}

} // namespace
} // namespace velune
