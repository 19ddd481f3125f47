/*
 * Shows one entry of the group files list and keeps its download button in step with the
 * transfers; a small dialog here asks for names and holds the rules they must pass. setContentDic
 * takes a record and refills the widgets, so a row can show different entries during its life.
 * Callbacks that land later therefore compare the record they were meant for with the one now
 * shown. The search text must be set before the record, because the name is highlighted while the
 * record is filled in. Starting a download, opening the menu and confirming a name are left to
 * blocks that the owner sets.
 */
#include "groupfiles/VLGroupFileCellView.h"

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileDesktop.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLFileResumeManager.h"
#include "model/MTUserEntity.h"
#include "model/ModelServices.h"
#include "ui/Alerts.h"
#include "ui/RichTextHtml.h"
#include "ui/PeerText.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QPointer>
#include <QVBoxLayout>

namespace velune {

namespace gf = groupfiletexts;

VLGroupFileCellView::VLGroupFileCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupFileCellViewName"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(72);
    // An empty spacer at the left edge; setContentDic gives it 10 pixels for a file and none for a
    // folder.
    m_lead = new QWidget(this);
    m_iconImg = new QLabel(this);
    m_iconImg->setFixedSize(36, 36);
    m_topImg = new QLabel(QStringLiteral("顶"), this);
    m_topImg->setObjectName(QStringLiteral("topImg"));
    m_topImg->setStyleSheet(QStringLiteral("color: white; background-color: #ff8a00; border-radius: 3px; padding: 0 3px;"));
    m_deleteIcon = new QLabel(QStringLiteral("已删除"), this);
    m_deleteIcon->setObjectName(QStringLiteral("deleteIcon"));
    m_deleteIcon->setStyleSheet(QStringLiteral("color: white; background-color: #b2b2b2; border-radius: 3px; padding: 0 3px;"));
    m_titleTF = new QLabel(this);
    m_titleTF->setObjectName(QStringLiteral("titleTF"));
    m_titleTF->setTextFormat(Qt::RichText);
    // A rich-text label takes the mouse for its links by default; the row's click must reach the list.
    m_titleTF->setTextInteractionFlags(Qt::NoTextInteraction);
    m_sizeTF = new QLabel(this);
    m_sizeTF->setObjectName(QStringLiteral("sizeTF"));
    m_authorTF = new QLabel(this);
    m_authorTF->setObjectName(QStringLiteral("authorTF"));
    m_timeTF = new QLabel(this);
    m_timeTF->setObjectName(QStringLiteral("timeTF"));
    m_downBtn = new QPushButton(this);
    m_downBtn->setObjectName(QStringLiteral("downBtn"));
    m_downBtn->setFlat(true);
    m_downBtn->setFixedSize(28, 28);
    m_moreBtn = new QPushButton(QStringLiteral("···"), this);
    m_moreBtn->setObjectName(QStringLiteral("moreBtn"));
    m_moreBtn->setFlat(true);
    m_moreBtn->setFixedSize(28, 28);
    m_moreBtn->setToolTip(QStringLiteral("更多"));
    connect(m_downBtn, &QPushButton::clicked, this, [this] { clickDownloadBtn(); });
    connect(m_moreBtn, &QPushButton::clicked, this, [this] { clickMoreBtn(); });

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(m_titleTF);
    titleRow->addWidget(m_topImg);
    titleRow->addWidget(m_deleteIcon);
    titleRow->addStretch();
    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(16);
    infoRow->addWidget(m_sizeTF);
    infoRow->addWidget(m_authorTF);
    infoRow->addWidget(m_timeTF);
    infoRow->addStretch();
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addStretch();
    text->addLayout(titleRow);
    text->addLayout(infoRow);
    text->addStretch();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(m_lead);
    row->addWidget(m_iconImg);
    // The stretch gives the text column the spare width, which keeps the two buttons at the right
    // edge.
    row->addLayout(text, 1);
    row->addWidget(m_downBtn);
    row->addWidget(m_moreBtn);

    // Only the record shown at the moment reacts.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, gf::kDownSuccess, [this](const Notification& n) {
        if (n.userInfo.value(gf::kUrl).toString() != m_record.value(gf::kUrl).toString())
            return;
        // The url is compared again when the queued block runs: by then the row may have been
        // refilled with another entry, or deleted, in which case the QPointer is null.
        MainQueue::async([alive = QPointer<VLGroupFileCellView>(this), url = n.userInfo.value(gf::kUrl).toString()] {
            if (alive && alive->m_record.value(gf::kUrl).toString() == url)
                alive->setDownButton(kShowFinder);
        });
    });
    // A failed download brings back the button that clickDownloadBtn hid. A record with state 1 is
    // left out, since setContentDic offers no download for a deleted entry.
    center.addObserver(this, gf::kDownFail, [this](const Notification& n) {
        if (n.userInfo.value(gf::kUrl).toString() != m_record.value(gf::kUrl).toString() ||
            m_record.value(gf::kState).toInt() == 1)
            return;
        MainQueue::async([alive = QPointer<VLGroupFileCellView>(this), url = n.userInfo.value(gf::kUrl).toString()] {
            if (alive && alive->m_record.value(gf::kUrl).toString() == url)
                alive->setDownButton(kDownload);
        });
    });
    setStyleSheet(QStringLiteral("VLGroupFileCellViewName { background-color: white; }"));
}

// The observers capture this, so they must be gone before the row is.
VLGroupFileCellView::~VLGroupFileCellView() { NotificationCenter::defaultCenter().removeObserver(this); }

// Keeps the state as well as drawing it: clickDownloadBtn chooses its action by m_downImage. An
// empty image hides the button, and an image other than kShowFinder is drawn as a download.
void VLGroupFileCellView::setDownButton(const QString& image)
{
    m_downImage = image;
    if (image.isEmpty()) {
        m_downBtn->hide();
        return;
    }
    m_downBtn->setIcon(style()->standardIcon(image == kShowFinder ? QStyle::SP_DirOpenIcon : QStyle::SP_ArrowDown));
    m_downBtn->setToolTip(image == kShowFinder ? QStringLiteral("打开文件夹") : QStringLiteral("下载"));
    m_downBtn->show();
}

// clickDownloadBtn hides the button without changing m_downImage, so the hidden flag has to be
// asked first. isHidden is true just for a widget hidden itself, so the answer also holds while
// the window is not on screen.
QString VLGroupFileCellView::downState() const { return m_downBtn->isHidden() ? QString() : m_downImage; }
QString VLGroupFileCellView::nameHtml() const { return m_titleTF->text(); }
QString VLGroupFileCellView::authorText() const { return m_authorTF->text(); }

void VLGroupFileCellView::setMoreHidden(bool hidden) { m_moreBtn->setVisible(!hidden); }

// Fills the row afresh from the record. Every part is set in both directions, shown or hidden,
// filled or cleared, because a reused row still carries the look of its former entry.
void VLGroupFileCellView::setContentDic(const QVariantMap& record)
{
    m_record = record;
    // A pin time other than 0 means the entry is pinned.
    m_topImg->setVisible(record.value(gf::kTopTime).toLongLong() != 0);
    const bool deleted = record.value(gf::kState).toInt() != 0;
    // A disabled label draws its pixmap greyed, which marks the icon of a deleted entry.
    m_iconImg->setEnabled(!deleted);
    m_deleteIcon->setVisible(deleted);
    const QString dark = deleted ? QStringLiteral("#b2b2b2") : QStringLiteral("#030303");
    const QString grey = deleted ? QStringLiteral("#b2b2b2") : QStringLiteral("#888888");
    m_titleTF->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(dark));
    m_sizeTF->setStyleSheet(QStringLiteral("color: %1;").arg(dark));
    m_authorTF->setStyleSheet(QStringLiteral("color: %1;").arg(grey));
    m_timeTF->setStyleSheet(QStringLiteral("color: %1;").arg(grey));

    const bool folder = record.value(gf::kFolder).toInt() != 0;
    const QString url = record.value(gf::kUrl).toString();
    if (folder) {
        m_lead->setFixedWidth(0);
        m_sizeTF->clear();
        setDownButton(QString());
    } else {
        m_lead->setFixedWidth(10);
        m_sizeTF->setText(UtilTools::vlByteCountFormatter(record.value(gf::kSize).toLongLong()));
        auto& manager = VLFileResumeManager::sharedManager();
        // The order of the cases matters. A file found on disk can be shown in its folder even
        // when the group's entry is deleted; otherwise a deleted or queued entry gets no button,
        // and the rest can be downloaded. A recorded path whose file has vanished counts as not
        // downloaded.
        const QString path = manager.history().downloadedPath(url);
        if (!path.isEmpty() && QFileInfo::exists(path))
            setDownButton(kShowFinder);
        else if (deleted || manager.isInDownQueue(url))
            setDownButton(QString());
        else
            setDownButton(kDownload);
    }
    // The time is in seconds since the epoch; a missing or zero value leaves the date blank
    // instead of showing 1970.
    const qint64 created = record.value(gf::kCreateTime).toLongLong();
    m_timeTF->setText(created > 0 ? QDateTime::fromSecsSinceEpoch(created).toString(QStringLiteral("yyyy-MM-dd")) : QString());
    m_iconImg->setPixmap(style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon).pixmap(32, 32));
    m_iconImg->setToolTip(folder ? QStringLiteral("Chat_FileType_iconFolder")
                                 : UtilTools::getImageNameWithFileName(record.value(gf::kName).toString()));
    fillAuthor();

    const QString name = record.value(gf::kName).toString();
    // The plain name is shortened before markup is added, since cutting finished HTML could split
    // a tag. Eliding in the middle keeps the extension in view, and the tooltip carries the full
    // name. A hit inside the part cut out is not coloured.
    const QString shown = fontMetrics().elidedText(name, Qt::ElideMiddle, 320);
    // The label reads its text as HTML, so a name without highlighting must be escaped: "a<b>.txt"
    // would otherwise lose its "<b>".
    if (!m_searchStr.isEmpty() && !shown.isEmpty())
        m_titleTF->setText(richTextHtml(UtilTools::matchHighlightByContent(shown, m_searchStr, std::nullopt), 14));
    else
        m_titleTF->setText(shown.toHtmlEscaped());
    peertext::setToolTip(m_titleTF, name);
}

// Looks for the uploader among the known users, then in the temporary-user cache, and asks for the
// name just when both fail.
void VLGroupFileCellView::fillAuthor()
{
    const QString creator = m_record.value(gf::kCreator).toString();
    const QString groupId = m_record.value(gf::kGroupId).toString();
    auto& users = ModelServices::users();
    MTUserEntityPtr user = users.getOriginEntityWithOriginID(creator);
    if (!user)
        user = users.getTempUserByImId(creator);
    if (user) {
        peertext::setLabel(m_authorTF, user->showNickNameBySessionId(groupId));
        return;
    }
    // Cleared before the request, so that a reused row does not show the former entry's uploader
    // while the name is on its way.
    m_authorTF->clear();
    if (creator.isEmpty())
        return;
    // The fetched name lands in the temporary-user cache; a reused row checks its record.
    QPointer<VLGroupFileCellView> self(this);
    users.getTempUserNameForImid(creator, [self, creator, groupId] {
        if (!self || self->m_record.value(gf::kCreator).toString() != creator)
            return;
        // The cache may still hold nobody after the request; the uploader then stays blank.
        if (const auto fetched = ModelServices::users().getTempUserByImId(creator))
            peertext::setLabel(self->m_authorTF, fetched->showNickNameBySessionId(groupId));
    });
}

void VLGroupFileCellView::clickDownloadBtn()
{
    if (m_downImage == kShowFinder) {
        auto& manager = VLFileResumeManager::sharedManager();
        const QString url = m_record.value(gf::kUrl).toString();
        const QString path = manager.history().downloadedPath(url);
        // Checked again at the click, because the file can be moved or deleted after the row was
        // filled.
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            FileDesktop::revealFile(path);
            return;
        }
        Alerts::instance().showAlert(gf::kTip, gf::kFileGone, gf::kConfirm);
        // The lost path is dropped from the history, and the button goes back to offering a
        // download, or disappears when the entry is deleted.
        manager.history().forgetDownloadedPath(url);
        setDownButton(m_record.value(gf::kState).toInt() != 0 ? QString() : kDownload);
        return;
    }
    if (m_downloadBlock) {
        // Hidden before the block runs, so that a second click cannot ask for the same file again.
        // The success or failure notification for this url shows the button again.
        m_downBtn->hide();
        m_downloadBlock();
    }
}

void VLGroupFileCellView::clickMoreBtn()
{
    if (m_moreBlock)
        m_moreBlock();
}

void VLGroupFileCellView::enterEvent(QEnterEvent* event)
{
    setStyleSheet(QStringLiteral("VLGroupFileCellViewName { background-color: rgb(247, 247, 247); }"));
    QWidget::enterEvent(event);
}

void VLGroupFileCellView::leaveEvent(QEvent* event)
{
    setStyleSheet(QStringLiteral("VLGroupFileCellViewName { background-color: white; }"));
    QWidget::leaveEvent(event);
}

VLCreateFolderVC::VLCreateFolderVC(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("VLCreateFolderVC"));
    // Blocks the window the dialog belongs to and leaves the application's other windows usable.
    setWindowModality(Qt::WindowModal);
    setFixedSize(340, 150);
    m_titleTF = new QLabel(this);
    m_titleTF->setObjectName(QStringLiteral("titleTF"));
    m_inputTF = new QLineEdit(this);
    m_inputTF->setObjectName(QStringLiteral("inputTF"));
    auto* sure = new QPushButton(gf::kSure, this);
    sure->setObjectName(QStringLiteral("sureBtn"));
    // As the default button it also answers Return typed in the name field.
    sure->setDefault(true);
    auto* cancel = new QPushButton(gf::kCancel, this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    connect(sure, &QPushButton::clicked, this, [this] { clickSure(); });
    connect(cancel, &QPushButton::clicked, this, [this] { clickCancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(sure);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_titleTF);
    layout->addWidget(m_inputTF);
    layout->addStretch();
    layout->addLayout(buttons);
}

// Gives the text of the first rule broken, or nothing when the name can be used. The order is
// empty, forbidden characters, then length, so a name that breaks two rules is reported for the
// earlier one.
std::optional<QString> VLCreateFolderVC::refusalOf(const QString& name, bool folderName)
{
    if (name.isEmpty())
        return gf::kEnterName;
    // A file's name is held to the same rules: it becomes a file name on every downloader's disk.
    if (UtilTools::isNotFileNameRole(name))
        return folderName ? gf::kBadFolderChars : gf::kBadFileChars;
    // size() counts UTF-16 units, not visible characters: 255 letters pass and 256 are refused,
    // and so are 128 emoji that take two units each.
    if (name.size() >= 256)
        return folderName ? gf::kFolderNameTooLong : gf::kFileNameTooLong;
    return std::nullopt;
}

// Does not close the dialog. The block checks the name and accepts the dialog itself, so a refused
// name stays in the field to be corrected.
void VLCreateFolderVC::clickSure()
{
    if (m_sureBlock)
        m_sureBlock();
}

void VLCreateFolderVC::clickCancel() { reject(); }

} // namespace velune
