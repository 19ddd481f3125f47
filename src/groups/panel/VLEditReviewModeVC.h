#pragma once

#include "model/ModelServices.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velune {

// How a request to join a web-managed group is handled: no review, a manager's review, or a
// question the applicant answers before the review. A manager changes it here; the web back
// end's acceptance updates the stored group and closes the editor, anything else leaves the
// editor open with the user's choices.
class VLEditReviewModeVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQuestionLimit = 100;

    explicit VLEditReviewModeVC(QWidget* parent = nullptr);

    // Sets the buttons and the question from the group's stored mode.
    void setGroup(const MTGroupEntityPtr& group);
    std::function<void()> myBlock;

    void clickNoCheckBtn();
    void clickCheckBtn();
    void clickQuestionBtn();
    void clickSureBtn();
    void clickCloseBtn();
    // True when the question is empty (the box shows red and the reminder).
    bool checkEmptyQuestion();

    qint64 gaudit() const { return m_gaudit; }
    QPushButton* noCheckBtn() const { return m_noCheck; }
    QPushButton* checkBtn() const { return m_check; }
    QPushButton* questionBtn() const { return m_question; }
    QPlainTextEdit* textView() const { return m_textView; }
    QLabel* remineTF() const { return m_remine; }
    bool questionBoxShown() const;
    bool borderIsRed() const { return m_red; }

private:
    void setMode(QPushButton* on);
    void setBorder(bool red);
    void sendChange();

    MTGroupEntityPtr m_group;
    qint64 m_gaudit = 0;
    QPushButton* m_noCheck = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_question = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    QLabel* m_remine = nullptr;
    bool m_red = false;
    bool m_cutting = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
