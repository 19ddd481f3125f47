#pragma once

#include "meetings/RTCMeettingModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velune {

class GKAddChatGroupWindowController;
class VLConferenceListCell;
class VLConferenceMainItem;

// The meeting window's content: the member count, the grid of tiles of the members in the
// room, the member list with the invited, and the sound, microphone, hang-up, screen-share and
// add-members buttons. It shows the running meeting's model and keeps no meeting state of its
// own. Main thread only.
class VLConferenceMainController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemSize = 88;
    static constexpr int kGridSpacing = 20;
    static constexpr int kGridInset = 20;
    static constexpr int kMaxMembers = 30;

    // The platform's answers on the microphone and on screen capture. A desktop session under
    // X11 asks neither, so both grant by default; tests put refusals in.
    static std::function<void(std::function<void(bool)>)>& microphonePermission();
    static std::function<bool()>& screenRecordingPermission();

    explicit VLConferenceMainController(QWidget* parent = nullptr);
    ~VLConferenceMainController() override;

    // ---- called by the meeting controller
    void refreshData();
    void refreshTableView();
    void setRemoteVoiceProgress(const QString& uid, int volume);
    void onUserSubStreamAvailable(const QString& uid, bool available);
    void resetScreenBtn();
    void clickHangUp();

    // ---- its own operations
    QStringList getOnLineUserImid() const;
    VLConferenceMainItem* getItemByUserId(const QString& uid) const;
    void authorMicphone(std::function<void(bool)> completion);
    void clickVoice();
    void clickMute();
    void clickScreedShare();
    void clickAddUser();
    void mouseEntered(QToolButton* button);
    void mouseExited(QToolButton* button);
    void tileMuteClicked(const GKMTUserModelPtr& entry);
    void tileScreenClicked(const GKMTUserModelPtr& entry);

    QString meetingName() const;
    QString usersText() const;
    QLabel* usersLab() const { return m_usersLab; }
    QWidget* topBgView() const { return m_topBgView; }
    QWidget* bottomBgView() const { return m_bottomBgView; }
    QScrollArea* collectionView() const { return m_collection; }
    QScrollArea* tableView() const { return m_table; }
    QToolButton* voiceBtn() const { return m_voiceBtn; }
    QToolButton* muteBtn() const { return m_muteBtn; }
    QToolButton* hangUpBtn() const { return m_hangUpBtn; }
    QToolButton* screenShareBtn() const { return m_screenShareBtn; }
    QToolButton* addUserBtn() const { return m_addUserBtn; }
    // The grid's tiles and the list's rows in order, as shown.
    QList<VLConferenceMainItem*> items() const;
    QList<VLConferenceListCell*> cells() const;
    // The name of the picture a button shows, and whether the share button is blocked.
    QString imageOf(QToolButton* button) const { return m_images.value(button); }
    bool screenShareHoverArea() const { return m_shareHover; }
    GKAddChatGroupWindowController* addGroupWndController() const { return m_picker.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setImage(QToolButton* button, const QString& name);
    void setTitle(QToolButton* button, const QString& title);
    void reloadGrid();
    void reloadTable();
    void layoutGrid();
    void hud(const QString& text);
    VLConferenceMainItem* ownItem() const;
    void setOwnMicrophone(bool on, bool viaTile);

    QWidget* m_topBgView = nullptr;
    QLabel* m_usersLab = nullptr;
    QScrollArea* m_collection = nullptr;
    QWidget* m_grid = nullptr;
    QScrollArea* m_table = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_bottomBgView = nullptr;
    QToolButton* m_voiceBtn = nullptr;
    QToolButton* m_muteBtn = nullptr;
    QToolButton* m_hangUpBtn = nullptr;
    QToolButton* m_screenShareBtn = nullptr;
    QToolButton* m_addUserBtn = nullptr;
    // Tiles and rows are kept and handed to whichever member comes next.
    QList<VLConferenceMainItem*> m_itemPool;
    int m_itemCount = 0;
    QList<VLConferenceListCell*> m_cellPool;
    int m_cellCount = 0;
    QHash<QToolButton*, QString> m_images;
    bool m_shareHover = true;
    QPointer<GKAddChatGroupWindowController> m_picker;
};

} // namespace velune
