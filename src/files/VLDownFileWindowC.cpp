/*
 * Shows one file or video message with a button that first receives it and then reveals it in the
 * file manager. setMessage fills the labels and returns to the receiving state, and clickToDown
 * hands the message to the video or the file download manager. The window holds no link to the
 * transfer: its end arrives as a notification, which downComplete matches to the message by
 * concernsMe. The button's text doubles as the window's state, since clickToDown reads it to
 * choose between receiving and opening.
 */
#include "files/VLDownFileWindowC.h"

#include "core/NotificationCenter.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileDesktop.h"
#include "files/FileModule.h"
#include "files/FileServicesSeams.h"
#include "files/FilesTexts.h"
#include "files/VLDownFileQueueManager.h"
#include "files/VLDownVideoManager.h"
#include "model/MTMessageEntity.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace ft = filetexts;
namespace fm = filemessage;

VLDownFileWindowC::VLDownFileWindowC(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(ft::kDownFileWindowKey);
    setStyleSheet(QStringLiteral("VLDownFileWindowC { background-color: white; }"));
    setFixedSize(360, 230);
    m_iconImg = new QLabel(this);
    m_iconImg->setFixedSize(48, 56);
    m_iconImg->setAlignment(Qt::AlignCenter);
    m_iconImg->setStyleSheet(QStringLiteral("background-color: #5b8ff9; color: white; border-radius: 4px; font-size: 11px;"));
    m_titleLab = new QLabel(this);
    m_titleLab->setObjectName(QStringLiteral("titleLab"));
    m_titleLab->setWordWrap(true);
    m_sizeLab = new QLabel(this);
    m_sizeLab->setObjectName(QStringLiteral("sizeLab"));
    m_sizeLab->setStyleSheet(QStringLiteral("color: #888888;"));
    m_downBtn = new QPushButton(this);
    m_downBtn->setObjectName(QStringLiteral("downBtn"));
    m_downBtn->setFixedSize(200, 40);
    m_downBtn->setStyleSheet(QStringLiteral("QPushButton { background-color: #FF9800; color: white; border-radius: 20px; }"
                                            "QPushButton:disabled { background-color: #FFC46B; }"));
    connect(m_downBtn, &QPushButton::clicked, this, [this] { clickToDown(); });
    m_proIndicator = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator; this window shows no percentage.
    m_proIndicator->setRange(0, 0);
    m_proIndicator->setFixedSize(200, 6);
    m_proIndicator->setTextVisible(false);
    m_proIndicator->hide();

    auto* head = new QHBoxLayout;
    head->addWidget(m_iconImg);
    auto* labels = new QVBoxLayout;
    labels->addWidget(m_titleLab);
    labels->addWidget(m_sizeLab);
    head->addLayout(labels, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->addLayout(head);
    layout->addStretch();
    layout->addWidget(m_proIndicator, 0, Qt::AlignHCenter);
    layout->addWidget(m_downBtn, 0, Qt::AlignHCenter);

    auto& center = NotificationCenter::defaultCenter();
    // Files and videos report under different names, but both go to downComplete, which sorts out
    // what concerns this window.
    center.addObserver(this, ft::kDownloadCompletion, [this](const Notification& note) { downComplete(note); });
    center.addObserver(this, ft::kVideoState, [this](const Notification& note) { downComplete(note); });
}

// The observers capture this, so they have to be gone before the window is.
VLDownFileWindowC::~VLDownFileWindowC() { NotificationCenter::defaultCenter().removeObserver(this); }

// Asks for the bar's own hidden flag, so the answer does not depend on the window itself being on
// screen.
bool VLDownFileWindowC::spinnerVisible() const { return !m_proIndicator->isHidden(); }

// A null message or one of another kind leaves the window as it was, because both return before
// m_message is replaced.
void VLDownFileWindowC::setMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    const QJsonObject content = fm::content(*message);
    if (message->msgContentType() == MsgContentVideo) {
        m_fileType = ft::kTypeVideo;
        m_titleLab->setText(ft::kTypeVideo);
        m_iconImg->setText(QStringLiteral("VIDEO"));
        // A "timelen" of "12" shows as "12s"; text that is not a number shows as "0s".
        m_sizeLab->setText(QStringLiteral("%1s").arg(fm::text(content, QStringLiteral("timelen")).toLongLong()));
    } else if (message->msgContentType() == MsgContentFile) {
        m_fileType = ft::kTypeFile;
        const QString name = fm::text(content, QStringLiteral("file_name"));
        peertext::setLabel(m_titleLab, name);
        const QString suffix = QFileInfo(name).suffix().toUpper();
        // Five letters at most go on the icon: "plan.numbers" gives "NUMBE", and a name without a
        // suffix gives "FILE".
        peertext::setLabel(m_iconImg, suffix.isEmpty() ? QStringLiteral("FILE") : suffix.left(5));
        m_iconImg->setProperty("imageName", UtilTools::getImageNameWithFileName(name));
        m_sizeLab->setText(UtilTools::displayFileSize(fm::text(content, QStringLiteral("file_size")).toULongLong()));
    } else {
        return;
    }
    // A new message starts from its own state: nothing received yet.
    if (m_message != message) {
        // Messages are compared by pointer, so setting the same object again keeps the disabled
        // button and the spinner of a transfer under way.
        m_filePath.clear();
        m_downBtn->setEnabled(true);
        m_proIndicator->hide();
    }
    m_message = message;
    m_downBtn->setText(ft::kReceiveFormat.arg(m_fileType));
}

// The two words looked for here must stay part of the receive and open texts in filetexts, or the
// click does nothing.
void VLDownFileWindowC::clickToDown()
{
    const QString title = m_downBtn->text();
    if (title.contains(QStringLiteral("接收"))) {
        if (!m_message)
            return;
        if (m_message->msgContentType() != MsgContentVideo && m_message->msgContentType() != MsgContentFile)
            return;
        // Done before the manager is called, so downComplete has the last word on button and
        // spinner; the disabled button also keeps a second click from asking again.
        m_downBtn->setEnabled(false);
        m_proIndicator->show();
        if (m_message->msgContentType() == MsgContentVideo)
            VLDownVideoManager::instance().addMessageInfoToDownManager(m_message);
        else
            VLDownFileQueueManager::instance().addMessageInfoToDownManager(m_message, false, true);
    } else if (title.contains(QStringLiteral("打开"))) {
        // Checked at the click, since the file may have been moved or deleted after the download.
        if (!m_filePath.isEmpty() && QFileInfo::exists(m_filePath))
            FileServicesSeams::instance().revealFile(m_filePath);
        else
            VLTextPopoverManager::instance().showHudWithText(ft::kFileMissing, this, 2.0);
    }
}

// The same object matches at once; otherwise the ids decide, because the notification may carry
// another object for the same video or file.
bool VLDownFileWindowC::concernsMe(const MTMessageEntityPtr& message) const
{
    if (!m_message || !message)
        return false;
    if (message == m_message)
        return true;
    if (m_message->msgContentType() == MsgContentVideo)
        return VLDownVideoManager::videoIdOf(*message) == VLDownVideoManager::videoIdOf(*m_message);
    const QString mine = fm::text(fm::content(*m_message), QStringLiteral("file_unique"));
    // An empty id matches nothing, or two files without an id would pass for the same one.
    return !mine.isEmpty() && fm::text(fm::content(*message), QStringLiteral("file_unique")) == mine;
}

void VLDownFileWindowC::downComplete(const Notification& note)
{
    // Progress of videos carries no state; only ends of this window's own message count.
    if (!note.userInfo.contains(ft::kState) || !concernsMe(note.userInfo.value(ft::kMessage).value<MTMessageEntityPtr>()))
        return;
    m_downBtn->setEnabled(true);
    m_proIndicator->hide();
    // Any state other than downed, such as the empty one of a failed video, brings the receive
    // text back so the user can try again.
    if (note.userInfo.value(ft::kState).toString() == filestate::downed) {
        m_filePath = note.userInfo.value(ft::kPath).toString();
        m_downBtn->setText(ft::kOpenFormat.arg(m_fileType));
    } else {
        m_filePath.clear();
        m_downBtn->setText(ft::kReceiveFormat.arg(m_fileType));
    }
}

} // namespace velune
