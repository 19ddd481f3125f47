/*
 * Shows stored messages by contact, a page at a time, in one window kept for the process. A click
 * in the contact list emits selectObject, and the window hands that contact's session id to the
 * content pane. The pane asks pageSource for a page and draws the answer when it comes, dropping
 * answers that a later request has overtaken. Searching and refreshing work on m_allObjects, the
 * contacts last read from the source set by setContactsSource. Deleting a session runs in the
 * background, then reloads the pane and the list.
 */
#include "msgview/review/GKMessageReviewWindowController.h"

#include "core/GKClientState.h"
#include "db/MTDatabaseUtil.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "msgview/review/GKMessagesReviewContentModule.h"
#include "ui/AvatarFaces.h"
#include "ui/WindowPlacing.h"

#include <QFrame>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velune {

namespace {

const QColor kSeparator(232, 233, 232);
const QColor kOwnName(248, 150, 188);
// Just a starting height for a new text; p_addMessage measures the real one for each message.
constexpr int kRowTextHeight = 20;

// Kept apart from the window, so the source can be set before the window is first made.
std::function<QList<ReviewContact>()>& contactsSource()
{
    static std::function<QList<ReviewContact>()> source;
    return source;
}

// Made on first use and kept for the process (never destroyed after the application object).
GKMessageReviewWindowController*& shared()
{
    static GKMessageReviewWindowController* window = nullptr;
    return window;
}

// Gives back a line that is not shown yet; under a parent already visible, the caller must call
// show itself.
QFrame* separator(QWidget* parent, const QRect& frame)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("separator"));
    line->setGeometry(frame);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, kSeparator);
    line->setPalette(p);
    return line;
}

} // namespace

// The user's name wins when both are set, and a contact with neither has an empty name.
QString ReviewContact::name() const
{
    if (user)
        return user->realName();
    return group ? group->name() : QString();
}

// Here the group is asked first. An empty result means there is no session to read: askForPage and
// deleteSession both stop on it.
QString ReviewContact::sessionId() const
{
    // Group messages are stored under the group's session id, not its bare id.
    if (group && !group->ID().isEmpty())
        return MTSessionEntity::getSessionIDForOriginID(group->ID(), 2);
    if (user && !user->ID().isEmpty())
        return user->ID();
    return {};
}

// ---- contacts

class GKMessageReviewContactsViewController::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(contacts.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= contacts.size())
            return {};
        if (role == Qt::DisplayRole)
            return contacts.at(index.row()).name();
        if (role == Qt::SizeHintRole)
            return QSize(0, kRowHeight);
        return {};
    }

    // New contacts: the same sessions in the same order only repaint, so the view keeps its
    // selection and place; any other list resets.
    void setContacts(const QList<ReviewContact>& next)
    {
        // Compared by session id alone, so a changed name or avatar still counts as the same list.
        const bool same = next.size() == contacts.size() &&
                          std::equal(next.cbegin(), next.cend(), contacts.cbegin(), [](const ReviewContact& a, const ReviewContact& b) {
                              return a.sessionId() == b.sessionId();
                          });
        if (same) {
            // Stored even when the ids match, so that new names and avatars are drawn by the
            // repaint.
            contacts = next;
            if (!contacts.isEmpty())
                emit dataChanged(index(0), index(int(contacts.size()) - 1));
            return;
        }
        beginResetModel();
        contacts = next;
        // The waiting rows are numbers in the old list and would point at other contacts after a
        // reset. In the branch above the order is unchanged, so they stay valid.
        awaiting.clear();
        endResetModel();
    }

    // Gives the first row with this session id, or -1 when the contact has gone.
    int rowOf(const QString& sessionId) const
    {
        for (int row = 0; row < contacts.size(); ++row)
            if (contacts.at(row).sessionId() == sessionId)
                return row;
        return -1;
    }

    // A row drawn while its avatar is missing; its arrival repaints that row alone.
    void noteAvatar(const QString& key, int row)
    {
        // A set, because a row may be painted many times while it waits, and several rows may wait
        // for the same key.
        if (!key.isEmpty())
            awaiting[key].insert(row);
    }

    QList<ReviewContact> contacts;
    QHash<QString, QSet<int>> awaiting;
};

// Avatar and name over a 1-point line, as plain text.
class GKMessageReviewContactsViewController::Delegate : public QStyledItemDelegate {
public:
    Delegate(Model* model, AvatarFaces* faces, QObject* parent) : QStyledItemDelegate(parent), m_model(model), m_faces(faces) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.row() >= m_model->contacts.size())
            return;
        const ReviewContact& contact = m_model->contacts.at(index.row());
        // The style paints just the item's panel, which carries the selection colour; avatar and
        // name are drawn by hand on top of it.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, view);

        // The view uses the same painter for the other rows, so the pen, font and render hint set
        // here must be undone by restore.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect;
        AvatarFaces::Face face;
        if (contact.user)
            face = m_faces->face(*contact.user);
        else if (contact.group)
            face = m_faces->face(*contact.group);
        // Noted at each paint, because the arrival handler takes the key out of the map; a row
        // that is still waiting enters itself again when repainted.
        m_model->noteAvatar(face.key, index.row());
        AvatarFaces::paint(painter, QRect(rect.left() + 10, rect.top() + 6, 26, 26), face, option.font);

        // The text starts 8 to the right of the avatar, which ends at 10 + 26 = 36, and stops 6
        // short of the edge: a row 200 wide leaves 150 for the name before it is elided.
        const QRect name(rect.left() + 44, rect.top() + 9, rect.width() - 50, 20);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(contact.name(), Qt::ElideRight, name.width()));
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), kSeparator);
        painter->restore();
    }

private:
    Model* m_model;
    AvatarFaces* m_faces;
};

GKMessageReviewContactsViewController::GKMessageReviewContactsViewController(QWidget* parent) : QWidget(parent)
{
    m_table = new QListView(this);
    m_table->setObjectName(QStringLiteral("contactsTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    // Rows share one height, so the view need not measure each of them.
    m_table->setUniformItemSizes(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_model = new Model(this);
    // take removes the key together with its rows, so one arrival repaints each waiting row once.
    m_faces = new AvatarFaces(m_table->viewport(),
                              [this](const QString& key) { AvatarFaces::repaintRows(m_table, m_model->awaiting.take(key)); });
    m_table->setModel(m_model);
    m_table->setItemDelegate(new Delegate(m_model, m_faces, m_table));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    // Tied to the click and not to the selection, so a selection restored by updateContacts does
    // not load the messages again.
    connect(m_table, &QListView::clicked, this, [this](const QModelIndex& index) { p_clickTableView(index.row()); });
}

const QList<ReviewContact>& GKMessageReviewContactsViewController::contacts() const { return m_model->contacts; }

void GKMessageReviewContactsViewController::updateContacts(const QList<ReviewContact>& contacts)
{
    // A copy taken before the model changes, since the row it came from may then hold another
    // contact or be gone.
    const std::optional<ReviewContact> selected = selectedContact();
    QScrollBar* bar = m_table->verticalScrollBar();
    const int place = bar->value();
    m_model->setContacts(contacts);
    if (!selected)
        return;
    // A reset forgets the selection and the place: the same contact stays selected where it
    // now stands, and the list stays where it was unless that hides it.
    const int row = m_model->rowOf(selected->sessionId());
    // A selection that is still there means the list was the same and nothing was reset. A row of
    // -1 means the contact left the list, and then nothing is selected.
    if (row < 0 || selectedContact())
        return;
    const QModelIndex index = m_model->index(row);
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_table->doItemsLayout(); // the scroll range of the new rows, before the place is set
    bar->setValue(place);
    // Moves the list just when the selected row lies outside the visible part; otherwise the
    // restored place stands.
    m_table->scrollTo(index);
}

// Returns a copy, so the caller can keep it across later updates of the list.
std::optional<ReviewContact> GKMessageReviewContactsViewController::selectedContact() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_model->contacts.size())
        return std::nullopt;
    return m_model->contacts.at(rows.first().row());
}

void GKMessageReviewContactsViewController::p_clickTableView(int row)
{
    if (row < 0 || row >= m_model->contacts.size())
        return;
    emit selectObject(m_model->contacts.at(row));
}

// ---- messages

GKMessagesReviewContentViewController::GKMessagesReviewContentViewController(QWidget* parent) : QWidget(parent)
{
    // Public to replacement: a source takes a session, a page and a callback, and may answer at
    // once or later.
    pageSource = [](const QString& sessionId, qint64 page, PageDone done) {
        MTDatabaseUtil::instance().loadMessagePage(sessionId, page, kPageSize, std::move(done));
    };

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("messageScrollView"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_document = new QWidget;
    m_document->setObjectName(QStringLiteral("documentView"));
    m_scroll->setWidget(m_document);
    // A child of the scroll area and not of the document, so it stays in view while the rows are
    // cleared. Mouse events pass through it to what lies beneath.
    m_loadingField = new QLabel(QStringLiteral("正在加载…"), m_scroll);
    m_loadingField->setObjectName(QStringLiteral("loadingTextField"));
    m_loadingField->setAlignment(Qt::AlignCenter);
    m_loadingField->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_loadingField->hide();

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    m_dateField = new QLabel(bar);
    m_dateField->setObjectName(QStringLiteral("dateTextField"));
    row->addWidget(m_dateField);
    row->addStretch();
    // Each call also appends to the row, so the order of the calls, with the page field between
    // them, is the order on the bar.
    auto button = [&](const QString& name, const QString& title, void (GKMessagesReviewContentViewController::*action)()) {
        auto* b = new QPushButton(title, bar);
        b->setObjectName(name);
        b->setFlat(true);
        b->setFixedWidth(32);
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        row->addWidget(b);
        return b;
    };
    m_moreLast = button(QStringLiteral("moreLastPageButton"), QStringLiteral("«"), &GKMessagesReviewContentViewController::firstPage);
    // lastPage goes one page back, while lastestPage, tied to the » button below, goes to the end.
    m_last = button(QStringLiteral("lastPageButton"), QStringLiteral("‹"), &GKMessagesReviewContentViewController::lastPage);
    m_currentPageField = new QLineEdit(bar);
    m_currentPageField->setObjectName(QStringLiteral("currentPageTextField"));
    m_currentPageField->setFixedWidth(44);
    m_currentPageField->setAlignment(Qt::AlignCenter);
    row->addWidget(m_currentPageField);
    m_pageCountField = new QLabel(bar);
    m_pageCountField->setObjectName(QStringLiteral("pageCountTextField"));
    row->addWidget(m_pageCountField);
    m_next = button(QStringLiteral("nextPageButton"), QStringLiteral("›"), &GKMessagesReviewContentViewController::nextPage);
    m_moreNext = button(QStringLiteral("moreNextPageButton"), QStringLiteral("»"), &GKMessagesReviewContentViewController::lastestPage);
    connect(m_currentPageField, &QLineEdit::returnPressed, this, [this] { pageFieldEntered(m_currentPageField->text()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(bar);
    // Must come after the four buttons exist, since both setters run updateButtons. With page 0 of
    // 0 all four start hidden.
    setPageCount(0);
    setCurrentPage(0);
}

// Rounds up, so a partly filled page counts. If a page held 10 messages, 21 would give 30 / 10 = 3
// pages and 20 would give 29 / 10 = 2; no messages give 0.
qint64 GKMessagesReviewContentViewController::pageCountFor(quint64 messages)
{
    return qint64((messages + kPageSize - 1) / kPageSize);
}

void GKMessagesReviewContentViewController::updateSession(const QString& sessionId)
{
    // The count and the newest page come in one answer; until then the pane has no pages.
    m_sessionID = sessionId;
    setPageCount(0);
    setCurrentPage(0);
    clearDocument();
    // Page 0 asks for the newest page; the answer carries its real number, which showPage puts in
    // the field.
    askForPage(0);
}

// The number changes at once and the rows are cleared before the answer arrives. Pages below 1 ask
// for nothing, as when lastestPage runs with a count of 0.
void GKMessagesReviewContentViewController::updateForPage(qint64 page)
{
    setCurrentPage(page);
    clearDocument();
    if (page < 1) {
        ++m_asked; // nothing to draw: an answer still on its way is dropped
        setLoading(false);
        dropUnusedRows();
        return;
    }
    askForPage(page);
}

void GKMessagesReviewContentViewController::clearDocument()
{
    // The rows stay, hidden, for the next page.
    for (int i = 0; i < m_rowsInUse; ++i) {
        m_rows.at(i).name->hide();
        m_rows.at(i).text->hide();
        m_rows.at(i).line->hide();
    }
    m_rowsInUse = 0;
    // Back to the size of the viewport, so the next page starts at the top and growDocument
    // extends it from there.
    m_document->resize(m_scroll->viewport()->size());
    m_bottom = 0;
}

// Called once the page is drawn, when m_rowsInUse is final: a page of 5 messages after one of 20
// reuses 5 rows and deletes 15.
void GKMessagesReviewContentViewController::dropUnusedRows()
{
    while (m_rows.size() > m_rowsInUse) {
        const Row row = m_rows.takeLast();
        delete row.name;
        delete row.text;
        delete row.line;
    }
}

void GKMessagesReviewContentViewController::askForPage(qint64 page)
{
    // Raised even when the checks below stop the request, so an older answer is out of date either
    // way. If request 5 is still running when request 6 is made, the answer to 5 finds m_asked at
    // 6 and is dropped.
    const quint64 asked = ++m_asked;
    if (m_sessionID.isEmpty() || page < 0 || !pageSource) {
        setLoading(false);
        return;
    }
    // Set before the call, because a source that answers at once reaches showPage, which turns it
    // off again.
    setLoading(true);
    // The callback holds a QPointer, as the pane may be destroyed before the answer comes.
    pageSource(m_sessionID, page, [self = QPointer<GKMessagesReviewContentViewController>(this), asked,
                                   sessionId = m_sessionID](MTMessagePage answer) {
        // A later page or another session was asked for meanwhile: only its answer is drawn.
        if (!self || self->m_asked != asked || self->m_sessionID != sessionId)
            return;
        self->showPage(answer);
    });
}

void GKMessagesReviewContentViewController::showPage(const MTMessagePage& answer)
{
    setLoading(false);
    // Taken anew from each answer, so the number of pages follows messages added or deleted since
    // the last one.
    setPageCount(pageCountFor(answer.count));
    setCurrentPage(answer.page);
    if (!answer.messages.isEmpty() && answer.messages.first())
        setFirstDateOnContent(QDateTime::fromSecsSinceEpoch(qint64(answer.messages.first()->messageTime())));
    for (const MTMessageEntityPtr& message : answer.messages)
        if (message)
            p_addMessage(message);
    dropUnusedRows();
}

void GKMessagesReviewContentViewController::setLoading(bool loading)
{
    m_loading = loading;
    // No layout manages the label, so it is fitted to the scroll area each time.
    m_loadingField->setGeometry(m_scroll->rect());
    m_loadingField->setVisible(loading);
    if (loading)
        m_loadingField->raise();
}

void GKMessagesReviewContentViewController::nextPage()
{
    if (m_currentPage >= m_pageCount)
        return;
    updateForPage(m_currentPage + 1);
}

void GKMessagesReviewContentViewController::lastPage()
{
    if (m_currentPage <= 1)
        return;
    updateForPage(m_currentPage - 1);
}

void GKMessagesReviewContentViewController::firstPage()
{
    // A session without messages has no page 1.
    if (m_pageCount < 1)
        return;
    updateForPage(1);
}

// With no pages this passes 0, which clears the pane and asks for nothing.
void GKMessagesReviewContentViewController::lastestPage() { updateForPage(m_pageCount); }

void GKMessagesReviewContentViewController::pageFieldEntered(const QString& text)
{
    bool ok = false;
    const qint64 wanted = text.trimmed().toLongLong(&ok);
    // Text that is not a number puts the current page back in the field. The count is checked as
    // well because std::clamp needs its lower bound, 1, not to exceed the upper one. With 5 pages,
    // 9 goes to 5 and -3 goes to 1.
    if (!ok || m_pageCount < 1) {
        setCurrentPage(m_currentPage);
        return;
    }
    // Pages run from 1 to the count; anything outside goes to the nearest end.
    updateForPage(std::clamp<qint64>(wanted, 1, m_pageCount));
}

// Expects a message that is not null; showPage filters those out. A hidden row is reused if there
// is one, and a new one is built when all are taken, so fonts and palettes are set once per row.
void GKMessagesReviewContentViewController::p_addMessage(const MTMessageEntityPtr& message)
{
    if (m_rowsInUse == m_rows.size()) {
        Row row{new QLabel(m_document), new QTextBrowser(m_document), separator(m_document, {})};
        row.name->setObjectName(QStringLiteral("nameLine"));
        row.text->setObjectName(QStringLiteral("messageText"));
        row.text->setFrameShape(QFrame::NoFrame);
        // A click on a link must not make the browser replace the message with the link's target.
        row.text->setOpenLinks(false);
        // The widget gets the full height of its text, so it has nothing to scroll.
        row.text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row.text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QFont font = row.text->font();
        font.setPointSize(13);
        row.text->setFont(font);
        // Transparent through the palette: a style sheet of its own costs each text a style.
        row.text->viewport()->setAutoFillBackground(false);
        QPalette clear = row.text->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        row.text->setPalette(clear);
        // The text wraps at the width it shows in, which its height is measured at.
        row.text->resize(520, kRowTextHeight);
        m_rows.append(row);
    }
    const Row& row = m_rows.at(m_rowsInUse++);

    const QString time = QDateTime::fromSecsSinceEpoch(qint64(message->messageTime())).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const bool own = message->senderID() == GKClientState::shareInstance().userID();
    // The own name comes from the logged-in user and others from a lookup by id. If no user is
    // found, the line shows the sender's id.
    MTUserEntityPtr sender = own ? VLUserModule::shareInstance().myUserEntity()
                                 : ModelServices::users().getOriginEntityWithOriginID(message->senderID());
    QLabel* name = row.name;
    // Both values go in with one arg call, so a name that contains %2 is not filled in with the
    // time.
    name->setText(QStringLiteral("%1 %2").arg(sender ? sender->realName() : message->senderID(), time));
    name->setGeometry(17, int(m_bottom + 10), 300, 20);
    QPalette p = name->palette();
    p.setColor(QPalette::WindowText, own ? kOwnName : QColor(Qt::gray));
    name->setPalette(p);
    name->show();
    m_bottom += 30;

    QTextBrowser* text = row.text;
    text->setHtml(GKMessagesReviewContentModule::html(
        GKMessagesReviewContentModule::getAttributedStringFromShowMessage(message->messageContent())));
    // The width has to be set before the size is read, because the height depends on where the
    // lines wrap. It is rounded up so that the last line is not cut.
    text->document()->setTextWidth(520);
    const int height = int(std::ceil(text->document()->size().height()));
    text->setGeometry(15, int(m_bottom + 10), 520, height);
    text->show();
    m_bottom += 10 + height;
    growDocument();

    // For a first message with text 40 high: the name lies at 10, the text from 40 to 80, the line
    // at 90, and m_bottom ends at 92, where the next message begins.
    row.line->setGeometry(QRect(16, int(m_bottom + 10), 501, 2));
    row.line->show();
    m_bottom += 12;
    growDocument();
}

// Keeps 20 free below the content and does not shrink the document. At height 400, an m_bottom of
// 390 exceeds 380, so the height becomes 410.
void GKMessagesReviewContentViewController::growDocument()
{
    if (m_bottom > m_document->height() - 20)
        m_document->resize(m_scroll->viewport()->width(), int(m_bottom + 20));
}

void GKMessagesReviewContentViewController::setCurrentPage(qint64 page)
{
    m_currentPage = page;
    m_currentPageField->setText(QString::number(page));
    updateButtons();
}

void GKMessagesReviewContentViewController::setPageCount(qint64 count)
{
    m_pageCount = count;
    m_pageCountField->setText(QStringLiteral("页/ %1页").arg(count));
    updateButtons();
}

void GKMessagesReviewContentViewController::setFirstDateOnContent(const QDateTime& date)
{
    m_firstDateOnContent = date;
    m_dateField->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
}

// Depends on both numbers, so each setter calls it. On page 1 of 3 the two back buttons are hidden
// and the two forward ones shown; on page 3 it is the reverse.
void GKMessagesReviewContentViewController::updateButtons()
{
    const bool first = m_currentPage <= 1;
    m_last->setHidden(first);
    m_moreLast->setHidden(first);
    const bool end = m_currentPage >= m_pageCount;
    m_next->setHidden(end);
    m_moreNext->setHidden(end);
}

// ---- the window

GKMessageReviewWindowController& GKMessageReviewWindowController::instance()
{
    if (!shared())
        shared() = new GKMessageReviewWindowController();
    return *shared();
}

// Tells whether the window was made without making it, as instance would.
bool GKMessageReviewWindowController::exists() { return shared() != nullptr; }

// Does not touch a window already open; the new source is read the next time p_ininialContacts
// runs.
void GKMessageReviewWindowController::setContactsSource(std::function<QList<ReviewContact>()> source)
{
    contactsSource() = std::move(source);
}

GKMessageReviewWindowController::GKMessageReviewWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("GKMessageReviewWindow"));
    setWindowTitle(QStringLiteral("消息管理器"));
    resize(760, 560);

    auto* top = new QWidget(this);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(12, 8, 12, 8);
    m_search = new QLineEdit(top);
    m_search->setObjectName(QStringLiteral("searchTextField"));
    m_search->setPlaceholderText(QStringLiteral("搜索"));
    m_search->setClearButtonEnabled(true);
    // The two 12 margins of the row are taken off, so the field sits within the width of the list
    // below.
    m_search->setFixedWidth(kDividerPosition - 24);
    row->addWidget(m_search);
    row->addStretch();
    auto* refresh = new QPushButton(QStringLiteral("刷新"), top);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    auto* remove = new QPushButton(QStringLiteral("删除记录"), top);
    remove->setObjectName(QStringLiteral("deleteButton"));
    row->addWidget(refresh);
    row->addWidget(remove);

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("splitView"));
    m_split->setChildrenCollapsible(false);
    m_contacts = new GKMessageReviewContactsViewController(m_split);
    // The divider stays where the list ends: the list is exactly that wide.
    m_contacts->setFixedWidth(kDividerPosition);
    m_content = new GKMessagesReviewContentViewController(m_split);
    m_split->addWidget(m_contacts);
    m_split->addWidget(m_content);
    m_split->setSizes({kDividerPosition, width() - kDividerPosition});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(m_split, 1);

    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Return in an empty field does nothing; controlTextDidChange has already brought the full
        // list back by then.
        if (!m_search->text().isEmpty())
            p_searchContent(m_search->text());
    });
    connect(m_search, &QLineEdit::textChanged, this, &GKMessageReviewWindowController::controlTextDidChange);
    connect(refresh, &QPushButton::clicked, this, &GKMessageReviewWindowController::refreshMessageReview);
    connect(remove, &QPushButton::clicked, this, &GKMessageReviewWindowController::deleteSession);
    connect(m_contacts, &GKMessageReviewContactsViewController::selectObject, this,
            [this](const ReviewContact& contact) { m_content->updateSession(contact.sessionId()); });
    // Last, since it fills m_contacts.
    p_ininialContacts();
}

// A search result on show is kept as it is. Raising and activating brings forward a window that
// was already open behind others.
void GKMessageReviewWindowController::showWindow()
{
    // The contacts are read again each time the window comes up.
    if (!m_showSearchContent)
        p_ininialContacts();
    placeOnScreen(this);
    show();
    raise();
    activateWindow();
}

// Leaves search mode and replaces the list that p_searchUser looks through. Without a source the
// list is empty.
void GKMessageReviewWindowController::p_ininialContacts()
{
    m_showSearchContent = false;
    m_allObjects = contactsSource() ? contactsSource()() : QList<ReviewContact>();
    m_contacts->updateContacts(m_allObjects);
}

// The whole name must match, including case. The loop runs to the end, so of several contacts with
// the same name the last one is returned.
std::optional<ReviewContact> GKMessageReviewWindowController::p_searchUser(const QString& text) const
{
    std::optional<ReviewContact> found;
    for (const ReviewContact& contact : m_allObjects)
        if (contact.name() == text)
            found = contact;
    return found;
}

void GKMessageReviewWindowController::p_searchContent(const QString& text)
{
    if (text.isEmpty()) {
        p_ininialContacts();
        return;
    }
    // Searches the contacts last read, not the single row a former search left on show. Without a
    // match the list stays as it was.
    if (const auto found = p_searchUser(text)) {
        m_showSearchContent = true;
        m_contacts->updateContacts({*found});
    }
}

void GKMessageReviewWindowController::refreshMessageReview() { p_searchContent(m_search->text()); }

void GKMessageReviewWindowController::controlTextDidChange(const QString& text)
{
    // The flag keeps the source from being read again when the field is emptied without a search
    // result on show.
    if (text.isEmpty() && m_showSearchContent)
        p_ininialContacts();
}

void GKMessageReviewWindowController::deleteSession()
{
    const auto contact = m_contacts->selectedContact();
    if (!contact)
        return;
    // Copied now, because the selection may have changed by the time the deletion reports back.
    const QString sessionId = contact->sessionId();
    if (sessionId.isEmpty())
        return;
    MTDatabaseUtil::instance().deleteMessagesForSessionInBackground(
        sessionId, [self = QPointer<GKMessageReviewWindowController>(this), sessionId](bool removed) {
            // A failed deletion leaves the pane and the list as they are.
            if (!self || !removed)
                return;
            // The user may have opened another session meanwhile; that one is not reloaded.
            if (self->m_content->sessionID() == sessionId)
                self->m_content->updateSession(sessionId);
            self->p_searchContent(self->m_search->text());
        });
}

void GKMessageReviewWindowController::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragFrom = event->globalPosition().toPoint();
    QWidget::mousePressEvent(event);
}

void GKMessageReviewWindowController::mouseMoveEvent(QMouseEvent* event)
{
    // The window moves with a drag on any point of its background.
    if (event->buttons() & Qt::LeftButton) {
        // Global coordinates, because positions inside the window shift as it moves. A window at
        // (100, 100) dragged from (300, 200) to (310, 195) goes to (110, 95).
        const QPoint now = event->globalPosition().toPoint();
        move(pos() + (now - m_dragFrom));
        // The next move event measures from here, so each step adds just its own distance.
        m_dragFrom = now;
    }
    QWidget::mouseMoveEvent(event);
}

} // namespace velune
