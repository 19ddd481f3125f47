#pragma once

#include <QObject>
#include <QTextObjectInterface>

class QTextDocument;

namespace velune {

// Lays out and draws the input's attachments (emotions, pictures, files) inside a document.
class InputObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

    // Registers a handler owned by the document on its layout.
    static void install(QTextDocument& document);
};

} // namespace velune
