#pragma once

#include "model/ModelServices.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velune {

struct Notification;

// Offers to receive one file or video message, then to show it in the file manager. It
// follows the end of its own message's transfer only.
class VLDownFileWindowC : public QWidget {
    Q_OBJECT
public:
    explicit VLDownFileWindowC(QWidget* parent = nullptr);
    ~VLDownFileWindowC() override;

    void setMessage(const MTMessageEntityPtr& message);
    const MTMessageEntityPtr& message() const { return m_message; }
    void clickToDown();
    void downComplete(const Notification& note);

    QLabel* titleLab() const { return m_titleLab; }
    QLabel* sizeLab() const { return m_sizeLab; }
    QPushButton* downBtn() const { return m_downBtn; }
    bool spinnerVisible() const;
    const QString& filePath() const { return m_filePath; }

private:
    bool concernsMe(const MTMessageEntityPtr& message) const;

    MTMessageEntityPtr m_message;
    QString m_fileType;
    QString m_filePath;
    QLabel* m_titleLab = nullptr;
    QLabel* m_sizeLab = nullptr;
    QLabel* m_iconImg = nullptr;
    QPushButton* m_downBtn = nullptr;
    QProgressBar* m_proIndicator = nullptr;
};

} // namespace velune
