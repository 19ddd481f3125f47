/*
 * Runs the search field and its popover: typed text goes to the result view controller, and the
 * answer opens, sizes and places the popover under the field. Result counts arrive as
 * notifications and become a height after a short delay, while keys and outside clicks come in
 * through event filters. A picked result returns through selectTheSearchResultObject and goes to
 * the host's actions. The popover is a separate widget that is moved into the field's window when
 * placed, and the field deletes it. Delayed and queued work checks m_alive first, because it may
 * run after the field is gone.
 */
#include "search/SearchPopover.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "search/SearchTexts.h"
#include "ui/Alerts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velune {

namespace st = searchtexts;

// ---------------------------------------------------------------- height

PopoverHeight popoverHeightFor(const QList<QPair<QString, qint64>>& counts, double listViewHeight, double windowTop)
{
    // Adds up 12 of padding and, for each section with rows, 50 a row less 14. Sections of 3 and 2
    // rows give 12 + 136 + 86 = 234. The sum is capped at the room left by the list and the
    // window's position.
    PopoverHeight result;
    qint64 sum = 0;
    bool hasMore = false;
    for (const auto& [key, value] : counts) {
        sum += value;
        hasMore = hasMore || key == QLatin1String("moreCount");
    }
    // With no rows the fixed height is used and remember stays false, so the height kept from the
    // last real result list is not overwritten.
    if (sum == 0) {
        result.height = SearchPopover::kEmptyHeight;
        return result;
    }
    const double available = listViewHeight - 57 - 30;
    // With a list height of 687, available is 600. A window top 500 above the screen's bottom is
    // less than 700, so the limit becomes 400. The floor of 30 keeps the limit positive when the
    // window sits very low.
    const double limitValue = windowTop < available + 100 ? std::max(windowTop - 100, 30.0) : available;
    const qint64 limit = qint64(std::trunc(limitValue));
    qint64 h = 12;
    for (const auto& [key, value] : counts) {
        if (value == 0)
            continue;
        if (key == QLatin1String("moreCount")) {
            // Four hits give 12 + 200 + 70 = 282, or the limit if that is smaller. The show-more
            // list gets the same height as the popover around it.
            h = std::min(h + 50 * value + 70, limit);
            result.moreListHeight = int(h);
        } else {
            h += 50 * value - 14;
        }
        if (h > limit) {
            h = limit;
            break;
        }
    }
    result.height = int(h);
    // The show-more list covers the results for a while, so its height must not replace the one to
    // go back to.
    result.remember = !hasMore;
    return result;
}

// ---------------------------------------------------------------- popover

SearchPopover::SearchPopover(bool isChat, QWidget* listView, QWidget* parent)
    : QWidget(parent), m_isChat(isChat), m_listView(listView)
{
    setObjectName(QStringLiteral("searchFieldBg"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#searchFieldBg { background: white; border: 0.5px solid rgb(234, 234, 234); "
                                 "border-radius: 13px; }"));
    m_field = new GKSearchBaseView(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setNdelegate(this);
    // Key presses are handled in eventFilter before the line edit sees them, which lets the arrow
    // keys and Return drive the result list while the field keeps the focus.
    m_field->installEventFilter(this);
    auto* indicator = new QProgressBar(this);
    indicator->setObjectName(QStringLiteral("searchLoadingIndicator"));
    indicator->setRange(0, 0);
    indicator->setFixedSize(16, 16);
    indicator->setTextVisible(false);
    indicator->hide();
    m_indicator = indicator;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 2, 8, 2);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_indicator);

    // Made without a parent because the field may not be in its final window yet; placePopover
    // moves it there later.
    m_popover = new QWidget(nullptr);
    m_popover->setObjectName(QStringLiteral("searchPopover"));
    m_popover->setAttribute(Qt::WA_StyledBackground);
    m_popover->setStyleSheet(QStringLiteral("#searchPopover { background: white; border: 1px solid #E2E2E2; }"));
    m_popover->hide();
    m_search = new GKSearchViewController(m_popover);
    m_search->setDelegate(this);
    auto* popLayout = new QVBoxLayout(m_popover);
    popLayout->setContentsMargins(1, 1, 1, 1);
    popLayout->addWidget(m_search);

    connect(m_field, &QLineEdit::textChanged, this, [this] { handleSearchEvent(); });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, st::kUpdateSearchViewHeight, [this](const Notification& note) {
        // The notification centre is shared by all the fields, so one whose popover is hidden
        // ignores the show-more count. Plain result counts are taken even while hidden, so the
        // height is ready for the next opening.
        if (!m_popover->isVisible() && note.userInfo.contains(QStringLiteral("moreCount")))
            return;
        QList<QPair<QString, qint64>> counts;
        // The fixed order puts moreCount last. Keys missing from the notification are left out,
        // which popoverHeightFor treats like a zero.
        for (const char* key : {"fCount", "wCount", "gCount", "cHCount", "sNCount", "moreCount"}) {
            const QString k = QString::fromLatin1(key);
            if (note.userInfo.contains(k))
                counts.append({k, note.userInfo.value(k).toLongLong()});
        }
        later(kHeightDelayMs, [this, counts] { notificationUpdatePopoverHeightByDic(counts); });
    });
    center.addObserver(this, st::kUpdateSearchViewHeightMoreBack, [this](const Notification&) {
        notificationUpdatePopoverHeightMoreBack();
    });
    center.addObserver(this, st::kClickSearchResultCell, [this](const Notification&) { notificationClickSearchResultCell(); });
    // Clicks outside the popover land on other widgets, so the whole application has to be watched
    // to notice them.
    qApp->installEventFilter(this);
}

SearchPopover::~SearchPopover()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The window that took the popover over may have destroyed it already; the pointer is then
    // null and the delete does nothing. The result view controller is its child and goes with it.
    delete m_popover.data();
}

void SearchPopover::later(int delayMs, std::function<void()> fn)
{
    // Holding only a weak reference lets the timer outlive the field: once m_alive is gone, the
    // callback ends without calling fn, which usually captures this.
    std::weak_ptr<bool> alive = m_alive;
    std::shared_ptr<Timer> timer = Clock::instance().createTimer([alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
    // Finished timers are dropped before the new one is added. The new one is not active until
    // start, so pruning after the append would remove it too.
    m_timers.removeIf([](const std::shared_ptr<Timer>& t) { return !t->isActive(); });
    m_timers << timer;
    timer->start(delayMs, false);
}

void SearchPopover::handleSearchEvent()
{
    const QString text = m_field->text();
    // Text made of spaces alone counts as empty and closes the popover, but the search itself gets
    // the text untrimmed.
    if (text.trimmed().isEmpty()) {
        hiddenPopView();
        return;
    }
    m_indicator->show();
    // The text is captured to recognise late answers. If "ab" was sent and the field now holds
    // "abc", the answer to "ab" only hides the indicator and shows nothing.
    m_search->searchTextDidChanged(text, [this, text](bool ok) {
        m_indicator->hide();
        // Only the answer to what the field still holds is shown.
        if (!ok || m_field->text() != text)
            return;
        m_search->reloadData();
        p_showSearchResultViewByCheckStr(true);
        later(kSelectDelayMs, [this] { beginSelectOneRow(); });
    });
}

void SearchPopover::searchMouseDown()
{
    if (!m_field->text().isEmpty()) {
        handleSearchEvent();
        return;
    }
    // An empty field asks for results with an empty key. The popover is then shown with check off,
    // since the check would refuse to open it for an empty field.
    m_search->searchTextDidChanged(QString(), [this](bool ok) {
        if (!ok)
            return;
        m_search->reloadData();
        p_showSearchResultViewByCheckStr(false);
        later(kSelectDelayMs, [this] { beginSelectOneRow(); });
    });
}

void SearchPopover::p_showSearchResultViewByCheckStr(bool check)
{
    if (check && m_field->text().isEmpty())
        return;
    // New results replace the list of one chat's hits, which would otherwise still cover them.
    if (m_search->listVC())
        m_search->removeShowMoreList();
    if (!m_popover->isVisible())
        showPopWithView();
    else
        placePopover();
}

void SearchPopover::placePopover()
{
    QWidget* top = window();
    // True at the first showing and whenever the field has moved to another window. The position
    // below is in that window's coordinates, so the parent must be right first.
    if (m_popover->parentWidget() != top) {
        m_popover->setParent(top);
        m_popover->hide();
    }
    const QPoint at = mapTo(top, QPoint(0, height() + 4));
    m_popover->setGeometry(at.x(), at.y(), kPopoverWidth, m_popoverHeight);
    m_popover->raise();
}

void SearchPopover::showPopWithView()
{
    placePopover();
    m_popover->show();
    // The field keeps the focus while the popover is open, because the keys reach keyUp through
    // it. The cursor goes to the end without selecting, so typing carries on after the existing
    // text.
    m_field->setFocus();
    m_field->end(false);
}

void SearchPopover::hiddenPopView()
{
    // The hide waits for a later turn of the main queue, so the popover still counts as visible
    // right after this call.
    std::weak_ptr<bool> alive = m_alive;
    MainQueue::async([this, alive] {
        if (alive.expired())
            return;
        m_popover->hide();
    });
}

void SearchPopover::setPopoverHeight(int height)
{
    // The height is stored even while the popover is hidden, and placePopover uses it at the next
    // showing.
    m_popoverHeight = height;
    if (m_popover->isVisible())
        placePopover();
    emit popoverHeightChanged(height);
}

void SearchPopover::notificationUpdatePopoverHeightByDic(const QList<QPair<QString, qint64>>& counts)
{
    const QWidget* top = window();
    const QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    // The window's top edge counted from the bottom of the screen.
    const double windowTop = screen ? double(screen->geometry().bottom() + 1 - top->frameGeometry().top()) : 0;
    const double listHeight = m_listView ? m_listView->height() : 0;
    const PopoverHeight h = popoverHeightFor(counts, listHeight, windowTop);
    if (h.moreListHeight && m_search->listVC()) {
        ShowMoreListBase* more = m_search->listVC();
        more->setGeometry(more->x(), more->y(), m_search->width(), *h.moreListHeight);
    }
    if (h.remember)
        m_prePopoverHeight = h.height;
    setPopoverHeight(h.height);
}

void SearchPopover::notificationUpdatePopoverHeightMoreBack() { setPopoverHeight(int(m_prePopoverHeight)); }

void SearchPopover::notificationClickSearchResultCell()
{
    m_field->clear();
    hiddenPopView();
}

void SearchPopover::beginSelectOneRow()
{
    QListWidget* table = m_search->tableView();
    // A valid selection stays, so this delayed call does not undo a move made with the arrow keys
    // in the meantime.
    const int selected = table->currentRow();
    if (selected >= 0 && selected < table->count())
        return;
    if (table->count() > 1) {
        table->setCurrentRow(1);
        // Row 1 is selected but the list scrolls to row 0, which keeps the line above the
        // selection in view.
        table->scrollToItem(table->item(0));
    }
}

void SearchPopover::moveSelection(int step)
{
    const bool more = m_search->showMoreListShown();
    QListWidget* table = more ? m_search->listVC()->tableView() : m_search->tableView();
    const int n = table->count();
    if (n == 0)
        return;
    const int selected = table->currentRow();
    // Adding n before the second remainder keeps the result in range for negative steps. With 5
    // rows, down from 4 gives 0 and up from 0 gives 4. The early return above also keeps n from
    // being zero here.
    int next = ((selected + step) % n + n) % n;
    if (!more && m_search->isHeaderRow(next))
        next = ((selected + 2 * step) % n + n) % n;
    table->setCurrentRow(next);
    table->scrollToItem(table->item(next));
}

bool SearchPopover::keyUp(int key)
{
    if (!m_popover->isVisible())
        return false;
    const bool more = m_search->showMoreListShown();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // While an answer is awaited the rows belong to an earlier text, so Return is taken
        // without opening anything.
        if (m_indicator->isVisible())
            return true;
        QListWidget* table = more ? m_search->listVC()->tableView() : m_search->tableView();
        const int selected = table->currentRow();
        if (selected < 0 || selected >= table->count())
            return true;
        if (more) {
            m_search->listVC()->p_clickTheTableView();
            m_field->clear();
            hiddenPopView();
        } else {
            m_search->clickTheEnterKeyByIsChat(m_isChat);
        }
        return true;
    }
    case Qt::Key_Escape:
        // A transient popover closes on Esc; the typed text stays.
        hiddenPopView();
        return true;
    case Qt::Key_Left:
        // Left goes back from the show-more list to the results. Without that list the key is
        // handed on, so it moves the cursor in the field.
        if (!more)
            return false;
        m_search->removeShowMoreList();
        notificationUpdatePopoverHeightMoreBack();
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    default:
        return false;
    }
}

bool SearchPopover::eventFilter(QObject* watched, QEvent* event)
{
    // The filters are live before the popover is created and while it is being torn down, so
    // events can arrive with no popover to ask.
    if (!m_popover)
        return false;
    if (watched == m_field && event->type() == QEvent::KeyPress)
        return keyUp(static_cast<QKeyEvent*>(event)->key());
    // A click outside the popover and the field closes it, as a transient popover does.
    if (event->type() == QEvent::MouseButtonPress && m_popover->isVisible()) {
        // The application filter also sees objects that are not widgets, and the cast sorts those
        // out. Clicks on a top-level widget itself or in another window leave the popover open.
        // The click is not swallowed, so it still reaches the widget under the mouse.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() == false && !m_popover->isAncestorOf(widget) && widget != m_popover &&
            widget != m_field && !isAncestorOf(widget) && widget->window() == m_popover->window())
            m_popover->hide();
    }
    return QWidget::eventFilter(watched, event);
}

void SearchPopover::selectTheSearchResultObject(const SearchPick& object)
{
    // An empty pick opens nothing and leaves the popover as it is; it only returns the focus to
    // the field when the show-more list is up.
    if (std::holds_alternative<std::monostate>(object)) {
        if (m_search->showMoreListShown())
            m_field->setFocus();
        return;
    }
    hiddenPopView();
    if (m_isChat)
        m_field->clear();
    if (const auto* user = std::get_if<MTUserEntityPtr>(&object)) {
        // Picking oneself shows an alert instead of a chat and returns before the final clear. The
        // session list has emptied its field by then, while the contacts tab keeps the typed text.
        if (*user && m_actions.ownUserId && (*user)->userId() == m_actions.ownUserId()) {
            Alerts::instance().showAlert(st::kSelfTitle, st::kSelfText, st::kSelfButton);
            return;
        }
        if (*user && m_actions.openUser)
            m_actions.openUser(*user);
    } else if (const auto* group = std::get_if<MTGroupEntityPtr>(&object)) {
        if (*group && m_actions.openGroup)
            m_actions.openGroup(*group);
    } else if (const auto* session = std::get_if<MTSessionEntityPtr>(&object)) {
        if (*session && m_actions.openSession)
            m_actions.openSession(*session);
    } else if (const auto* node = std::get_if<OutlineviewDataPtr>(&object)) {
        if (*node && m_actions.showNode)
            m_actions.showNode(*node);
    }
    m_field->clear();
}

} // namespace velune
