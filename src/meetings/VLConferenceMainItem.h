#pragma once

#include "meetings/RTCMeettingModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velune {

class VLDefaultAvatorImageView;

// One tile of the meeting's grid: avatar, name ("我" for the own user), the microphone mark
// that lights while the member speaks, a phone mark for mobile members, and while the member
// shares a screen a veil inviting to watch. Reused for other members: every setModel() starts
// from a clean tile.
class VLConferenceMainItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 88;
    static inline const QColor kNameColour{255, 255, 255};
    static inline const QColor kScreenLabelColour{0, 255, 221};

    explicit VLConferenceMainItem(QWidget* parent = nullptr);

    void setModel(const GKMTUserModelPtr& entry);
    const GKMTUserModelPtr& model() const { return m_model; }
    void setVolume(int volume);
    int volume() const { return m_volume; }
    void setScreenAvailable(bool available);
    void refreshMuteBtnImage();

    // The microphone mark's click: 1 ↔ 2 (other states stay), then the callback.
    void muteClickAction();
    void screenClickAction();

    std::function<void(const GKMTUserModelPtr&)> muteClick;
    std::function<void(const GKMTUserModelPtr&)> screenClick;

    VLDefaultAvatorImageView* iconImgV() const { return m_icon; }
    QPushButton* screenBtn() const { return m_screenBtn; }
    QPushButton* muteBtn() const { return m_muteBtn; }
    QPushButton* nameBtn() const { return m_nameBtn; }
    QWidget* transportView() const { return m_transportView; }
    QWidget* nameBgView() const { return m_nameBgView; }
    // Names of the pictures shown, for their readers in tests.
    QString muteImageName() const { return m_muteImage; }
    QString nameImageName() const { return m_nameImage; }

    // The tile's name of a user: 5 characters or more become the first 4 and "...".
    static QString tileName(const QString& name);

private:
    void setMuteImage(const QString& name);

    GKMTUserModelPtr m_model;
    int m_volume = 0;
    VLDefaultAvatorImageView* m_icon = nullptr;
    QPushButton* m_screenBtn = nullptr;
    QPushButton* m_muteBtn = nullptr;
    QPushButton* m_nameBtn = nullptr;
    QWidget* m_transportView = nullptr;
    QWidget* m_nameBgView = nullptr;
    QString m_muteImage;
    QString m_nameImage;
};

} // namespace velune
