#pragma once

#include "model/ModelServices.h"

#include <QWidget>

class QLabel;

namespace velune {

class VLDefaultAvatorImageView;

// A hit of a history search: round avatar, sender and time on top, the text below. The history
// window's list and the list of one chat's hits in the search pop-up both show it.
class HistoryHitRow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryHitRow(QWidget* parent = nullptr);

    // The sender from the roster; false (nothing changed) when the roster does not know him.
    bool showSender(const MTMessageEntity& message);
    // The fuzzy date with four-digit years, or nothing without a time.
    void setTimeStamp(quint64 seconds);

    const MTMessageEntityPtr& message() const { return m_message; }
    QLabel* nameTF() const { return m_name; }
    QLabel* contentTF() const { return m_content; }
    QLabel* timeTF() const { return m_time; }
    VLDefaultAvatorImageView* iconImgV() const { return m_icon; }

protected:
    VLDefaultAvatorImageView* m_icon;
    QLabel* m_name;
    QLabel* m_content;
    QLabel* m_time;
    MTMessageEntityPtr m_message;
};

} // namespace velune
