#pragma once

#include "model/ModelServices.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>


namespace velune {

class VLGroupInfosViewC;

// What the information panel needs of the member picker: opening it for a kind (0 people
// added to a one-to-one chat, 1 members added, 2 members removed, 7 managers) over the pane.
// Until a picker is installed the tiles and rows that open it stay away.
struct GroupPickerRequest {
    int kind = 0;
    QWidget* pane = nullptr;
    MTSessionEntityPtr session;
    MTGroupEntityPtr group;
    QList<MTUserEntityPtr> groupUsers;
    MTUserEntityPtr singleUser;
};
using GroupPickerOpener = std::function<void(const GroupPickerRequest& request)>;

// The information panel of one chat pane: slides it in over the pane's right side below the
// head bar, catches clicks beside it to slide it away, tears it down after the slide, and
// answers what the panel and the group store announce for the pane's session. Lives as a
// child of the pane; the panel and the catcher live in the pane's window and go with it.
class GroupInfoPanelHost : public QObject {
    Q_OBJECT
public:
    // The pane's host, made on first use.
    static GroupInfoPanelHost& forPane(QWidget* pane);
    static GroupInfoPanelHost* existing(QWidget* pane);
    static void setPickerOpener(GroupPickerOpener opener);
    static bool hasPicker();
    // The group member limit of the web settings.
    static int memberLimit();
    // Whether the group is private for its members ("isPrivate"); unknown counts as private.
    static void setPrivacyLookup(std::function<qint64(const QString& sessionId)> lookup);

    ~GroupInfoPanelHost() override;

    void showPanel(const MTSessionEntityPtr& session);
    void closeGroupInfoView();
    VLGroupInfosViewC* panel() const;
    QWidget* clickCatcher() const;
    bool isShow() const { return m_isShow; }
    QPropertyAnimation* animation() const { return m_animation; }

    void handleTileClick(const QVariantList& entries, int tag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit GroupInfoPanelHost(QWidget* pane);
    void registerObservers();
    bool matches(const QString& sessionId) const;
    QString sessionId() const;
    QRect shownGeometry() const;
    void slide(bool in);
    void tearDown();

    QWidget* m_pane;
    MTSessionEntityPtr m_session;
    QPointer<VLGroupInfosViewC> m_panel;
    QPointer<QWidget> m_catcher;
    QPointer<QPropertyAnimation> m_animation;
    bool m_isShow = false;
};

} // namespace velune
