/*
 * Lays out one hit row of a history search and fills its avatar, name and time, while the text and
 * the stored message are left to the code that uses or derives from the row.
 */
#include "msgview/history/HistoryHitRow.h"

#include "im/GKTimeManager.h"
#include "model/MTMessageEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velune {

HistoryHitRow::HistoryHitRow(QWidget* parent) : QWidget(parent)
{
    m_icon = new VLDefaultAvatorImageView(this);
    m_icon->setFixedSize(30, 30);
    // The radius is half of the fixed 30 pixels, which makes the square a circle; change both
    // together.
    m_icon->setStyleSheet(QStringLiteral("border-radius: 15px;"));
    m_name = new QLabel(this);
    m_time = new QLabel(this);
    m_content = new QLabel(this);
    m_content->setTextFormat(Qt::RichText);
    auto* head = new QHBoxLayout;
    head->addWidget(m_name);
    head->addStretch();
    head->addWidget(m_time);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addLayout(head);
    lines->addWidget(m_content, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 10, 6);
    layout->setSpacing(10);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addLayout(lines, 1);
}

bool HistoryHitRow::showSender(const MTMessageEntity& message)
{
    const auto sender = ModelServices::users().getLocalAllUserByOriginID(message.senderID());
    // The lookup comes before both setters, so a failed one leaves avatar and name from the same
    // earlier person.
    if (!sender)
        return false;
    m_icon->setUser(*sender);
    peertext::setLabel(m_name, sender->showNickNameByMessage(&message));
    return true;
}

void HistoryHitRow::setTimeStamp(quint64 seconds)
{
    // Zero stands for no time and clears the label, where converting it would show a date of 1970.
    m_time->setText(seconds ? GKAddition::transformToFuzzyDateYearIsyyyy(QDateTime::fromSecsSinceEpoch(qint64(seconds)))
                            : QString());
}

} // namespace velune
