#pragma once

#include <QWidget>

class QLabel;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace velune {

// The application's own preview of one file: a picture, the pages of a PDF or a text. One
// window for the process, registered under "VLFilePreviewWindow"; a new file replaces the
// shown one.
class VLFilePreviewWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the file; false when it cannot be read as its kind.
    static bool showFile(const QString& path);
    static VLFilePreviewWindow* shared();
    ~VLFilePreviewWindow() override;

    bool setFile(const QString& path);
    QString currentFile() const { return m_path; }
    // For tests: the kind on screen ("image", "pdf", "text") and the PDF's page count.
    QString shownKind() const;
    int pdfPageCount() const;

private:
    VLFilePreviewWindow();

    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_imageArea = nullptr;
    QLabel* m_image = nullptr;
    QPdfDocument* m_pdf = nullptr;
    QPdfView* m_pdfView = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QString m_path;
};

} // namespace velune
