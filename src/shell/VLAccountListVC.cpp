/*
 * Shows the remembered accounts as a list in which a click picks one and a button deletes one.
 * m_datas holds the names and is the source of the rows: setDatas and a deletion change it, then
 * reload rebuilds the whole table, so row numbers and list indexes agree. Results leave through
 * selectBlock and deletedBlock, and a deletion is also passed to VLUserConfig.
 */
#include "shell/VLAccountListVC.h"

#include "login/VLUserConfig.h"
#include "ui/AvatarViews.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace velune {

namespace {

// One row: avatar, name and the delete button; the row turns light orange under the pointer.
class VLAccountListCell : public QWidget {
public:
    VLAccountListCell(const QString& name, const QString& avatarUrl, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("VLAccountListCell"));
        // A plain QWidget subclass does not draw a style sheet background without this attribute,
        // and the hover colour would not show.
        setAttribute(Qt::WA_StyledBackground);
        paint(false);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 6, 0);
        layout->setSpacing(8);
        iconImg = new RemoteImageView(this);
        iconImg->setFixedSize(24, 24);
        iconImg->setScaledContents(true);
        iconImg->setImageWithURL(avatarUrl, QStringLiteral("commonIconHead30"), true, true, true, {},
                                 RemoteImageView::kAvatarCache);
        nameTF = new QLabel(name, this);
        nameTF->setObjectName(QStringLiteral("nameTF"));
        deleteBtn = new QToolButton(this);
        deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
        deleteBtn->setAutoRaise(true);
        // The button is a stock QToolButton, so the cell watches its enter and leave events from
        // outside to swap the icon.
        deleteBtn->installEventFilter(this);
        setDeleteImage(QStringLiteral("btnIconDeleteNormal16"));
        layout->addWidget(iconImg);
        layout->addWidget(nameTF, 1);
        layout->addWidget(deleteBtn);
    }

    RemoteImageView* iconImg;
    QLabel* nameTF;
    QToolButton* deleteBtn;

protected:
    void enterEvent(QEnterEvent*) override { paint(true); }
    void leaveEvent(QEvent*) override { paint(false); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == deleteBtn && event->type() == QEvent::Enter)
            setDeleteImage(QStringLiteral("btnIconDeleteHover16"));
        else if (watched == deleteBtn && event->type() == QEvent::Leave)
            setDeleteImage(QStringLiteral("btnIconDeleteNormal16"));
        // The event is passed on, not swallowed, so the button keeps its own hover and click
        // behaviour.
        return QWidget::eventFilter(watched, event);
    }

private:
    void paint(bool hover)
    {
        // The #VLAccountListCell selector matches the object name set in the constructor and keeps
        // the colour off the label and the button. Renaming one without the other loses the
        // background.
        setStyleSheet(hover ? QStringLiteral("#VLAccountListCell { background: rgb(255, 240, 217); }")
                            : QStringLiteral("#VLAccountListCell { background: white; }"));
    }
    void setDeleteImage(const QString& name)
    {
        // The name is kept as a property because the icon itself does not tell which image it was
        // made from.
        deleteBtn->setProperty("imageName", name);
        deleteBtn->setIcon(QIcon(QPixmap::fromImage(RemoteImageSources::instance().named(name))));
    }
};

} // namespace

VLAccountListVC::VLAccountListVC(VLUserConfig& config, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
{
    setObjectName(QStringLiteral("VLAccountListVC"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_table = new QListWidget(this);
    m_table->setFrameShape(QFrame::NoFrame);
    // Rows act on a click and do not stay selected; itemClicked is still emitted in this mode.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setStyleSheet(QStringLiteral("QListWidget { background: white; }"));
    layout->addWidget(m_table);
    // A press on the avatar or name passes through the cell to the list and counts as a row click.
    // The delete button takes its own press, so deleting does not also select.
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { clickRow(m_table->row(item)); });
}

void VLAccountListVC::setDatas(const QStringList& names)
{
    m_datas = names;
    reload();
}

void VLAccountListVC::reload()
{
    // Clearing also disposes of the cells set with setItemWidget, so pointers to them must not be
    // kept across a reload.
    m_table->clear();
    for (int row = 0; row < m_datas.size(); ++row) {
        const QString name = m_datas.at(row);
        auto* item = new QListWidgetItem(m_table);
        // Only the height matters here: rows of a vertical list stretch to the width of the view.
        item->setSizeHint(QSize(0, kRowHeight));
        auto* cell = new VLAccountListCell(name, m_config.userHeadUrlStrByName(name), m_table);
        // The row is found again by name: the list may have changed since the cell was made.
        connect(cell->deleteBtn, &QToolButton::clicked, this, [this, name] { clickDeleteBtn(int(m_datas.indexOf(name))); });
        m_table->setItemWidget(item, cell);
    }
}

void VLAccountListVC::clickRow(int row)
{
    // Covers a row that is no longer in the list and an owner that has set no selectBlock.
    if (row < 0 || row >= m_datas.size() || !selectBlock)
        return;
    selectBlock(m_datas.at(row));
}

void VLAccountListVC::clickDeleteBtn(int row)
{
    // indexOf gives -1 for a name that is already gone, so a late click on its button ends here.
    if (row < 0 || row >= m_datas.size())
        return;
    // The name is taken out before the rebuild, since the row number is stale afterwards. With a,
    // b, c and row 1, b is removed and c moves to row 1.
    const QString name = m_datas.takeAt(row);
    reload();
    m_config.deleteUserByName(name);
    // Called last, with the names that remain, when both the table and the config have dropped the
    // account. An empty list is passed on too, so the owner can react to the last deletion.
    if (deletedBlock)
        deletedBlock(m_datas);
}

} // namespace velune
