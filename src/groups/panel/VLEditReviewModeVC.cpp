/*
 * Lets a manager pick one of three ways to handle join requests and sends the choice to the web
 * back end. The choice lives in m_gaudit (0 no review, 1 manager's review, 2 question) and in the
 * checked state of three buttons, which the click handlers keep in step. setGroup loads the stored
 * state, the OK button checks it and calls sendChange, and an accepted reply writes the new mode
 * to the group, saves it and posts a notification. Closing is left to the owner through myBlock.
 */
#include "groups/panel/VLEditReviewModeVC.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "groups/GKGroupHttp.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupPanelLayout.h"
#include "groups/panel/GroupPanelTexts.h"
#include "model/MTGroupEntity.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace pt = paneltexts;

VLEditReviewModeVC::VLEditReviewModeVC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLEditReviewModeVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLEditReviewModeVC { background-color: white; }"));
    auto* close = new QPushButton(QStringLiteral("‹"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setFixedSize(24, 24);
    auto* title = new QLabel(pt::kReviewTitle, this);
    const auto makeMode = [this](const QString& text, const QString& name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px; border: 1px solid #E1E1E1; }"
                                             "QPushButton:checked { border-color: #FF9800; color: #FF9800; }"));
        return button;
    };
    m_noCheck = makeMode(pt::kNoReview, QStringLiteral("noCheckBtn"));
    m_check = makeMode(pt::kManagerReview, QStringLiteral("checkBtn"));
    m_question = makeMode(pt::kQuestionReview, QStringLiteral("questionBtn"));
    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setFixedHeight(90);
    m_remine = new QLabel(pt::kQuestionReminder, this);
    m_remine->setObjectName(QStringLiteral("remineTF"));
    m_remine->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    setBorder(false);
    m_textView->hide();
    m_remine->hide();
    auto* cancel = new QPushButton(pt::kCancel, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* sure = new QPushButton(pt::kOk, this);
    sure->setObjectName(QStringLiteral("sureButton"));

    auto* head = new QHBoxLayout;
    head->addWidget(close);
    head->addWidget(title, 1, Qt::AlignCenter);
    // Balances the 24-pixel close button on the left, so the title sits in the middle.
    head->addSpacing(24);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(sure);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->addLayout(head);
    column->addWidget(m_noCheck);
    column->addWidget(m_check);
    column->addWidget(m_question);
    column->addWidget(m_textView);
    column->addWidget(m_remine);
    column->addStretch();
    column->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, [this] { clickCloseBtn(); });
    connect(cancel, &QPushButton::clicked, this, [this] { clickCloseBtn(); });
    connect(sure, &QPushButton::clicked, this, [this] { clickSureBtn(); });
    connect(m_noCheck, &QPushButton::clicked, this, [this] { clickNoCheckBtn(); });
    connect(m_check, &QPushButton::clicked, this, [this] { clickCheckBtn(); });
    connect(m_question, &QPushButton::clicked, this, [this] { clickQuestionBtn(); });
    // Runs for typed text and for setPlainText alike, so filling the box from code also refreshes
    // the red border and the reminder.
    connect(m_textView, &QPlainTextEdit::textChanged, this, [this] {
        // Cutting the text below fires textChanged again; the flag makes that inner call return at
        // once.
        if (m_cutting)
            return;
        const QString text = m_textView->toPlainText();
        // Typing stops at the limit and a longer paste is cut, never inside a character.
        if (visibleCharacterCount(text) > kQuestionLimit) {
            m_cutting = true;
            m_textView->setPlainText(firstVisibleCharacters(text, kQuestionLimit));
            // setPlainText puts the cursor at the start, so it is moved back to the end for
            // further typing.
            m_textView->moveCursor(QTextCursor::End);
            m_cutting = false;
        }
        checkEmptyQuestion();
    });
}

// Asks for the explicit hidden flag, so the answer is right even while the editor itself is not on
// screen.
bool VLEditReviewModeVC::questionBoxShown() const { return !m_textView->isHidden(); }

void VLEditReviewModeVC::setBorder(bool red)
{
    m_red = red;
    m_textView->setStyleSheet(red ? QStringLiteral("QPlainTextEdit { border: 1px solid rgb(255, 0, 0); border-radius: 5px; }")
                                  : QStringLiteral("QPlainTextEdit { border: 1px solid rgb(225, 225, 225); border-radius: 5px; }"));
}

void VLEditReviewModeVC::setGroup(const MTGroupEntityPtr& group)
{
    m_group = group;
    const auto extend = group ? group->groupExtend() : nullptr;
    // A group without extended data counts as mode 0, no review.
    m_gaudit = extend ? extend->gaudit() : 0;
    m_noCheck->setChecked(m_gaudit == 0);
    m_check->setChecked(m_gaudit == 1);
    m_question->setChecked(m_gaudit == 2);
    m_textView->setVisible(m_gaudit == 2);
    if (m_gaudit == 2 && extend && !extend->gauditQuestion().isEmpty())
        m_textView->setPlainText(extend->gauditQuestion());
    // A reminder left from an earlier group or an empty question is cleared, so the editor opens
    // without a warning.
    m_remine->hide();
    setBorder(false);
}

// Unchecks the other two buttons. The clicked one has already toggled itself, so a second click on
// the checked button leaves none checked, which clickSureBtn tests for. setChecked does not emit
// clicked, so no handler runs again.
void VLEditReviewModeVC::setMode(QPushButton* on)
{
    for (QPushButton* button : {m_noCheck, m_check, m_question})
        if (button != on)
            button->setChecked(false);
}

void VLEditReviewModeVC::clickNoCheckBtn()
{
    setMode(m_noCheck);
    m_textView->hide();
    m_remine->hide();
    m_gaudit = 0;
}

void VLEditReviewModeVC::clickCheckBtn()
{
    setMode(m_check);
    m_textView->hide();
    m_remine->hide();
    m_gaudit = 1;
}

// Shows the box, or hides it again when the click has just unchecked the button.
void VLEditReviewModeVC::clickQuestionBtn()
{
    setMode(m_question);
    m_textView->show();
    m_gaudit = 2;
    if (!m_question->isChecked()) {
        m_textView->hide();
        m_remine->hide();
        return;
    }
    const auto extend = m_group ? m_group->groupExtend() : nullptr;
    // The stored question is put back only into an empty box, so text the user has typed stays.
    // Filling it fires textChanged, which takes away the red border that checkEmptyQuestion has
    // just set.
    if (checkEmptyQuestion() && extend && extend->gaudit() == 2 && !extend->gauditQuestion().isEmpty())
        m_textView->setPlainText(extend->gauditQuestion());
}

// Sets or clears the warning as well as testing the text. Spaces count as text here.
bool VLEditReviewModeVC::checkEmptyQuestion()
{
    if (m_textView->toPlainText().isEmpty()) {
        setBorder(true);
        m_remine->show();
        return true;
    }
    if (!m_remine->isHidden()) {
        setBorder(false);
        m_remine->hide();
    }
    return false;
}

void VLEditReviewModeVC::clickCloseBtn()
{
    if (myBlock)
        myBlock();
}

void VLEditReviewModeVC::clickSureBtn()
{
    if (!m_group)
        return;
    if (!m_group->selfIsManager()) {
        VLTextPopoverManager::instance().showHudWithText(pt::kNoRights, this);
        return;
    }
    // m_gaudit keeps its last value when a button is unchecked, so the buttons themselves are
    // asked whether a mode is chosen.
    if (!m_noCheck->isChecked() && !m_check->isChecked() && !m_question->isChecked()) {
        VLTextPopoverManager::instance().showHudWithText(pt::kChooseMode, this);
        return;
    }
    const auto extend = m_group->groupExtend();
    const qint64 stored = extend ? extend->gaudit() : 0;
    const QString storedQuestion = extend ? extend->gauditQuestion() : QString();
    // Nothing is sent when both the mode and the text equal the stored ones. This test comes
    // before the one for an empty question, so an unchanged empty question just closes the editor.
    if (m_gaudit == stored && m_textView->toPlainText() == storedQuestion) {
        clickCloseBtn();
        return;
    }
    if (m_gaudit == 2 && checkEmptyQuestion())
        return;
    sendChange();
}

// Needs a group, which clickSureBtn has checked. The managers, name and description go along with
// their present values next to the new mode.
void VLEditReviewModeVC::sendChange()
{
    const auto extend = m_group->groupExtend();
    // A pasted question is held to the limit here too.
    const QString question = firstVisibleCharacters(m_textView->toPlainText(), kQuestionLimit);
    QJsonObject params{{QStringLiteral("userid"), UserData::instance().cUserId},
                       {QStringLiteral("groupId"), QStringLiteral("group_") + m_group->ID()},
                       {QStringLiteral("admins"), extend ? extend->managerIds().join(u',') : QString()},
                       {QStringLiteral("name"), m_group->name()},
                       {QStringLiteral("describe"), extend ? extend->gdescribe() : QString()},
                       {QStringLiteral("audit"), m_gaudit},
                       {QStringLiteral("userimid"), GKClientState::shareInstance().userID()},
                       {QStringLiteral("role"), QStringLiteral("0")}};
    if (m_gaudit == 2)
        params.insert(QStringLiteral("auditQuestion"), question);
    // The mode and question are fixed here, because the user can go on editing while the request
    // is under way.
    const qint64 mode = m_gaudit;
    GKHttpModule::httpsPostWithUrl(
        GKGroupHttp::url(QStringLiteral("group/v2/info/update.do")), GKHttpModule::envelope(params),
        [this, alive = std::weak_ptr<bool>(m_alive), group = m_group, mode, question](const QJsonObject& reply) {
            if (!GKGroupHttp::accepted(reply)) {
                if (!alive.expired())
                    VLTextPopoverManager::instance().showHudWithText(reply.value(QStringLiteral("message")).toString(), this);
                return;
            }
            // The weak pointer expires with the editor, so a late reply does not touch a destroyed
            // widget. The steps after this one use captured values only, so the group is updated
            // even if the editor is gone or myBlock destroys it.
            if (!alive.expired())
                clickCloseBtn();
            if (!group->groupExtend())
                group->setGroupExtend(std::make_shared<VLGroupExtend>());
            group->groupExtend()->setGaudit(mode);
            if (mode == 2)
                group->groupExtend()->setGauditQuestion(question);
            // The group is saved before the notification is posted, because the settings section
            // answers it by reading the mode from the stored group.
            MTGroupModule::shareInsatnce().addMaintainOriginEntities({group});
            NotificationCenter::defaultCenter().post(pt::kUpdateManagersReviewMode);
        },
        [](const WebError&) {});
}

} // namespace velune
