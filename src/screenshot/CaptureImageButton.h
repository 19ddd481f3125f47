#pragma once

#include <QAbstractButton>

namespace velune {

// A borderless button that shows only its image, and its alternate image while pressed.
// Images are the tool's own resources by name.
class CaptureImageButton : public QAbstractButton {
public:
    CaptureImageButton(const QString& image, const QString& alternateImage, QWidget* parent);

    void setImage(const QString& image);
    const QString& image() const { return m_image; }
    void setAlternateImage(const QString& image);

    static QIcon imageNamed(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_image;
    QString m_alternate;
};

} // namespace velune
