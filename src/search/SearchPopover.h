#pragma once

#include "search/GKSearchViewController.h"
#include "ui/GKSearchBaseView.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace velune {

class Timer;
struct Notification;

// The popover's height for the row counts of a result list (or {"moreCount": n} of the list of
// one chat's hits), in the room the window leaves.
struct PopoverHeight {
    int height = 0;
    std::optional<int> moreListHeight; // the show-more list's own height
    bool remember = false;             // the height to return to when that list closes
};
PopoverHeight popoverHeightFor(const QList<QPair<QString, qint64>>& counts, double listViewHeight, double windowTop);

// What the hosts do with a chosen result.
struct SearchHostActions {
    std::function<QString()> ownUserId; // the signed-in user's user-centre id
    std::function<void(const MTUserEntityPtr&)> openUser;
    std::function<void(const MTGroupEntityPtr&)> openGroup;
    std::function<void(const MTSessionEntityPtr&)> openSession;
    std::function<void(const OutlineviewDataPtr&)> showNode;
};

// The search field with its popover of global results, as the session list (isChat) and the
// contacts tab host it: the popover follows the result rows up to the room the window leaves,
// the arrow keys move through the rows, Return opens, a chosen result goes to the host.
class SearchPopover : public QWidget, public GKSearchDelegate, public GKSearchViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kPopoverWidth = 255;
    static constexpr int kEmptyHeight = 230;
    static constexpr int kHeightDelayMs = 100;
    static constexpr int kSelectDelayMs = 300;

    SearchPopover(bool isChat, QWidget* listView, QWidget* parent = nullptr);
    ~SearchPopover() override;

    void setActions(SearchHostActions actions) { m_actions = std::move(actions); }
    GKSearchBaseView* searchField() const { return m_field; }
    GKSearchViewController* searchViewController() const { return m_search; }
    QWidget* popover() const { return m_popover; }
    bool popoverShown() const { return m_popover->isVisible(); }
    QWidget* searchLoadingIndicator() const { return m_indicator; }
    qint64 prePopoverHeight() const { return m_prePopoverHeight; }

    void handleSearchEvent();
    void searchMouseDown() override;
    void p_showSearchResultViewByCheckStr(bool check);
    void showPopWithView();
    void hiddenPopView();
    void beginSelectOneRow();
    // Keys while the popover shows; true when the key was taken.
    bool keyUp(int key);
    void notificationUpdatePopoverHeightByDic(const QList<QPair<QString, qint64>>& counts);
    void notificationUpdatePopoverHeightMoreBack();
    void notificationClickSearchResultCell();

    // GKSearchViewControllerDelegate
    void selectTheSearchResultObject(const SearchPick& object) override;
    void clickMoreBtn() override { beginSelectOneRow(); }

signals:
    void popoverHeightChanged(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void later(int delayMs, std::function<void()> fn);
    void placePopover();
    void setPopoverHeight(int height);
    void moveSelection(int step);

    bool m_isChat;
    QPointer<QWidget> m_listView;
    GKSearchBaseView* m_field;
    QWidget* m_indicator;
    QPointer<QWidget> m_popover;
    GKSearchViewController* m_search;
    SearchHostActions m_actions;
    qint64 m_prePopoverHeight = 0;
    int m_popoverHeight = kEmptyHeight;
    QList<std::shared_ptr<Timer>> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
