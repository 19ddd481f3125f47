#include "shell/settings/VLCleanCacheWindowC.h"

#include "core/AppFolder.h"
#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/image/MTImageCache.h"
#include "core/util/UtilToolsFiles.h"
#include "db/MTDatabaseUtil.h"
#include "shell/VLRunningActivities.h"
#include "shell/settings/SettingsTexts.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "web/MTSysConfigModule.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace velune {

namespace T = SettingsTexts;
using Kind = VLRunningActivities::Kind;

namespace {

// A folder named by the IM id may only come from an id of digits: an empty id would name
// the folder of every user, and "/" or ".." would leave it.
QString userFolder(const QString& stem, const QString& imId)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(imId).hasMatch())
        return QString();
    return QDir(applicationSupportDirectory()).filePath(stem + u'/' + imId);
}

void removeFolder(const QString& path)
{
    if (!path.isEmpty())
        QDir(path).removeRecursively(); // what cannot be removed is measured again afterwards
}

} // namespace

VLCleanCacheWindowC::VLCleanCacheWindowC(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLCleanCacheWindowC"));
    setWindowTitle(T::kCleanCacheTitle);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(236, 236, 236));
    setPalette(p);
    setFixedSize(420, 250);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 26, 36, 24);
    layout->setSpacing(12);
    m_totalCacheTF = new QLabel(this);
    m_totalCacheTF->setObjectName(QStringLiteral("totalCacheTF"));
    m_totalCacheTF->setWordWrap(true);
    QFont bold = m_totalCacheTF->font();
    bold.setBold(true);
    m_totalCacheTF->setFont(bold);
    layout->addWidget(m_totalCacheTF);
    m_imageCacheBtn = new QCheckBox(T::kImageCacheEmpty, this);
    m_imageCacheBtn->setObjectName(QStringLiteral("imageCacheBtn"));
    m_fileCacheBtn = new QCheckBox(T::kFileCacheEmpty, this);
    m_fileCacheBtn->setObjectName(QStringLiteral("fileCacheBtn"));
    m_addressBookBtn = new QCheckBox(T::kAddressBook, this);
    m_addressBookBtn->setObjectName(QStringLiteral("addressBookBtn"));
    for (QCheckBox* box : {m_imageCacheBtn, m_fileCacheBtn, m_addressBookBtn}) {
        connect(box, &QCheckBox::toggled, this, [this] { handleBtnEnable(); });
        layout->addWidget(box);
    }
    layout->addStretch(1);
    m_cleanBtn = new QPushButton(T::kCleanNow, this);
    m_cleanBtn->setObjectName(QStringLiteral("cleanBtn"));
    m_cleanBtn->setFixedHeight(30);
    m_cleanBtn->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(38,132,255); color: white; border: none; border-radius: 4px; }"
        "QPushButton:disabled { background: rgb(170,196,230); }"));
    connect(m_cleanBtn, &QPushButton::clicked, this, [this] { clickCleanRightNow(); });
    layout->addWidget(m_cleanBtn);
    handleBtnEnable();
}

bool VLCleanCacheWindowC::anyChecked() const
{
    return m_imageCacheBtn->isChecked() || m_fileCacheBtn->isChecked() || m_addressBookBtn->isChecked();
}

void VLCleanCacheWindowC::handleBtnEnable()
{
    m_cleanBtn->setEnabled(anyChecked());
}

void VLCleanCacheWindowC::updateData()
{
    const QString imId = GKClientState::shareInstance().userID();
    m_imageCachePath = userFolder(QStringLiteral("NewImageCache"), imId);
    m_fileCachePath = userFolder(QStringLiteral("FileCache"), imId);
    m_videoCachePath = userFolder(QStringLiteral("VideoCache"), imId);
    m_oldImageCachePath = QDir(applicationSupportDirectory()).filePath(QStringLiteral("ImageCache"));
    // Without a user the folders of nobody in particular are not touched.
    const bool signedIn = !m_imageCachePath.isEmpty();
    if (!signedIn)
        m_oldImageCachePath.clear();
    for (QCheckBox* box : {m_imageCacheBtn, m_fileCacheBtn, m_addressBookBtn})
        box->setEnabled(signedIn);
    measure();
    showTexts();
}

void VLCleanCacheWindowC::measure()
{
    const auto size = [](const QString& path) { return path.isEmpty() ? quint64(0) : UtilTools::folderSizeAtPath(path); };
    m_imageCacheSize = size(m_imageCachePath);
    m_oldImageCacheSize = size(m_oldImageCachePath);
    m_fileCacheSize = size(m_fileCachePath);
    m_videoCacheSize = size(m_videoCachePath);
}

QString VLCleanCacheWindowC::sizeText(quint64 bytes)
{
    // Nothing reads as the empty items do, so a total never says "0 B" beside them.
    return bytes == 0 ? T::kZeroSize : UtilTools::displayFileSize(bytes);
}

void VLCleanCacheWindowC::showTexts()
{
    const bool images = !m_imageCachePath.isEmpty() && QFileInfo(m_imageCachePath).isDir();
    // The old image cache counts in its item but not in the total, which is this user's alone.
    m_imageCacheBtn->setText(images ? T::kImageCacheFormat.arg(
                                          sizeText(m_videoCacheSize + m_imageCacheSize + m_oldImageCacheSize))
                                    : T::kImageCacheEmpty);
    const bool files = !m_fileCachePath.isEmpty() && QFileInfo(m_fileCachePath).isDir();
    m_fileCacheBtn->setText(files ? T::kFileCacheFormat.arg(sizeText(m_fileCacheSize)) : T::kFileCacheEmpty);
    m_totalCacheTF->setText(T::kTotalFormat.arg(sizeText(m_imageCacheSize + m_fileCacheSize + m_videoCacheSize)));
}

void VLCleanCacheWindowC::cleanImages()
{
    removeFolder(m_imageCachePath);
    removeFolder(m_oldImageCachePath);
    removeFolder(m_videoCachePath);
    MTImageCache::shareInstance().clearMemory();
    auto& activities = VLRunningActivities::instance();
    if (activities.isRunning(Kind::VideoDownloads))
        activities.cancel(Kind::VideoDownloads);
}

void VLCleanCacheWindowC::cleanFileData()
{
    removeFolder(m_fileCachePath);
    MTDatabaseUtil::instance().cleanFileTable();
}

void VLCleanCacheWindowC::cleanAddressBook()
{
    MTDatabaseUtil::instance().cleanAllAddressData();
}

void VLCleanCacheWindowC::clickCleanRightNow()
{
    if (m_imageCachePath.isEmpty())
        return;
    QStringList names;
    if (m_imageCacheBtn->isChecked()) {
        names << T::kCleanedImages;
        cleanImages();
    }
    auto& activities = VLRunningActivities::instance();
    if (m_fileCacheBtn->isChecked()) {
        if (activities.isRunning(Kind::FileDownloads) || activities.isRunning(Kind::FileUploads)) {
            QPointer<VLCleanCacheWindowC> self(this);
            Alerts::instance().showSheet(T::kAlertTitle, T::kCleanFilesQuestion, {T::kCleanButton, T::kCancel}, this,
                                         [self, names](int response) mutable {
                                             // Ended unanswered (a logout): nothing more is cleaned.
                                             if (!self || response == Alerts::kDismissed)
                                                 return;
                                             if (response == Alerts::kFirstButton) {
                                                 auto& running = VLRunningActivities::instance();
                                                 running.cancel(Kind::FileDownloads);
                                                 running.cancel(Kind::FileUploads);
                                                 names << T::kCleanedFiles;
                                                 self->cleanFileData();
                                             } else {
                                                 self->m_fileCacheBtn->setChecked(false);
                                             }
                                             if (self->m_addressBookBtn->isChecked()) {
                                                 names << T::kCleanedAddressBook;
                                                 self->cleanAddressBook();
                                             }
                                             self->finishRun(names);
                                         });
            return;
        }
        names << T::kCleanedFiles;
        cleanFileData();
    }
    if (m_addressBookBtn->isChecked()) {
        names << T::kCleanedAddressBook;
        cleanAddressBook();
    }
    finishRun(names);
}

void VLCleanCacheWindowC::finishRun(QStringList names)
{
    // What is left on disk, not what was meant to go.
    measure();
    showTexts();
    // Success is only claimed for something that was cleaned.
    m_lastResult = names.isEmpty() ? QString() : T::kCleanedFormat.arg(names.join(QStringLiteral("、")));
    if (!names.isEmpty())
        VLTextPopoverManager::instance().showHudWithText(m_lastResult, this);
    m_cleanBtn->setEnabled(false);
    QPointer<VLCleanCacheWindowC> self(this);
    Clock::instance().singleShot(2000, [self] {
        if (self)
            self->enableBtn();
    });
    if (names.isEmpty())
        return;
    // The next session sync is a full one, and the sessions list refreshes now.
    MTSysConfigModule::shareInstance().addSysConfigEntitiesToDBAndMaintainWithsysConfigName(T::kSessionsTime, QString(""));
    NotificationCenter::defaultCenter().post(T::kReloadRemoteSessions);
}

} // namespace velune
