#pragma once

#include "model/ModelServices.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class QWidget;

namespace velune {

// What the meeting controller reaches of a chat pane: its meeting bar (the announced meeting
// of its group and the join button's busy state).
class ChatMeetingBar {
public:
    virtual ~ChatMeetingBar() = default;
    virtual QString paneSessionID() const = 0;
    virtual MTSessionEntityPtr session() const = 0;
    // Asks the back end again whether the group has a meeting and shows or hides the bar.
    virtual void checkConferenceStatus() = 0;
    virtual void hideConferenceBar() = 0;
    // The announced meeting: the room information of the group's running meeting.
    virtual void setMeettingMTemp(const std::optional<QJsonObject>& roomInfo) = 0;
    // Ends the join button's busy state.
    virtual void stopIndicator() = 0;
    virtual QWidget* paneWidget() = 0;
};

} // namespace velune
