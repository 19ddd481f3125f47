/*
 * Measures and cleans the signed-in user's caches without blocking the window. updateData derives
 * the folder paths from the user's id and measures them; a click on the clean button builds a Run,
 * a list of asynchronous steps that step starts one after another, and finishRun reports the
 * result and measures again. Folder work goes to a worker queue and comes back through the main
 * queue, where the members are touched. m_busy spans each measure and each run and keeps the clean
 * button off, and callbacks hold a QPointer because the window may be gone when they arrive.
 */
#include "shell/settings/VLCleanCacheWindowC.h"

#include "core/AppFolder.h"
#include "core/Clock.h"
#include "core/DispatchQueue.h"
#include "core/MainQueue.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/image/MTImageCache.h"
#include "core/util/UtilToolsFiles.h"
#include "db/MTDatabaseUtil.h"
#include "shell/VLRunningActivities.h"
#include "shell/settings/SettingsTexts.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "upload/MTVideoCache.h"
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
    // Id "1024" with stem "FileCache" gives FileCache/1024 in the application support folder; an
    // id such as "12a" gives a null path, which the rest of this class reads as no user.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(imId).hasMatch())
        return QString();
    return QDir(applicationSupportDirectory()).filePath(stem + u'/' + imId);
}

// Folders are measured and removed here, never on the GUI thread: a large cache takes long.
DispatchQueue& worker()
{
    static DispatchQueue queue(QStringLiteral("velune.cache-clean"));
    return queue;
}

// False when something of the folder is left; what is left is measured again afterwards.
bool removeFolder(const QString& path)
{
    // An empty path or a folder that does not exist counts as success, so a user who never had a
    // video cache does not see a failure.
    return path.isEmpty() || !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

} // namespace

// One run of the clean button: its steps in order, each ending with whether it did its part.
struct VLCleanCacheWindowC::Run {
    // start must call its callback once, with whether the step worked. If it never does, the run
    // does not go on and the window stays busy.
    struct Step {
        int item; // index into names
        std::function<void(std::function<void(bool)>)> start;
    };
    QStringList names;
    // One entry for each name, true at first and false for good once one of that item's steps
    // fails.
    QList<bool> ok;
    std::vector<Step> steps;
    // Index of the step to start next, which is also the number of steps finished when a step's
    // callback arrives.
    size_t next = 0;
    bool images = false;
};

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
    // The clean button is created further down, so the slot must not be triggered before then;
    // nothing toggles the boxes in this constructor.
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
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("cleanProgress"));
    m_progress->setFormat(T::kCleaning);
    m_progress->setTextVisible(true);
    m_progress->hide();
    layout->addWidget(m_progress);
    layout->addWidget(m_cleanBtn);
    // No box is ticked yet, so this leaves the button disabled.
    handleBtnEnable();
}

bool VLCleanCacheWindowC::anyChecked() const
{
    return m_imageCacheBtn->isChecked() || m_fileCacheBtn->isChecked() || m_addressBookBtn->isChecked();
}

void VLCleanCacheWindowC::handleBtnEnable()
{
    m_cleanBtn->setEnabled(anyChecked() && !m_busy);
}

// Going idle also runs the callbacks that whenSettled has kept, though not at once but from the
// main queue.
void VLCleanCacheWindowC::setBusy(bool busy)
{
    m_busy = busy;
    handleBtnEnable();
    if (busy)
        return;
    // After what the run does at its end (the caller's then), which may start more.
    QPointer<VLCleanCacheWindowC> self(this);
    MainQueue::async([self] {
        // If the caller has started more work by now, the callbacks stay in m_settled for the next
        // time the window goes idle.
        if (!self || self->m_busy)
            return;
        // Moved out before the loop, so a callback that calls whenSettled again does not change
        // the list being walked. A moved-from vector has no guaranteed content, hence the clear.
        auto settled = std::move(self->m_settled);
        self->m_settled.clear();
        for (auto& then : settled)
            then();
    });
}

void VLCleanCacheWindowC::whenSettled(std::function<void()> then)
{
    if (!m_busy)
        then();
    else
        m_settled.push_back(std::move(then));
}

void VLCleanCacheWindowC::updateData()
{
    const QString imId = GKClientState::shareInstance().userID();
    m_imageCachePath = userFolder(QStringLiteral("NewImageCache"), imId);
    m_fileCachePath = userFolder(QStringLiteral("FileCache"), imId);
    m_videoCachePath = userFolder(QStringLiteral("VideoCache"), imId);
    // This folder has no id in its path, so it would exist for a signed-out user as well and has
    // to be cleared separately below.
    m_oldImageCachePath = QDir(applicationSupportDirectory()).filePath(QStringLiteral("ImageCache"));
    // Without a user the folders of nobody in particular are not touched.
    const bool signedIn = !m_imageCachePath.isEmpty();
    if (!signedIn)
        m_oldImageCachePath.clear();
    for (QCheckBox* box : {m_imageCacheBtn, m_fileCacheBtn, m_addressBookBtn})
        box->setEnabled(signedIn);
    m_totalCacheTF->setText(T::kMeasuring);
    // Runs without a user too: empty paths measure as 0, and the texts lose the sizes of the
    // previous user.
    measure([] {});
}

void VLCleanCacheWindowC::measure(std::function<void()> then)
{
    // Set before the work is queued, so no cleaning can start between the request and its result.
    setBusy(true);
    // The order matters: sizes[0] to sizes[3] are read back by these positions.
    const QStringList paths{m_imageCachePath, m_oldImageCachePath, m_fileCachePath, m_videoCachePath};
    QPointer<VLCleanCacheWindowC> self(this);
    worker().async([self, paths, then = std::move(then)] {
        QList<quint64> sizes;
        for (const QString& path : paths)
            sizes << (path.isEmpty() ? quint64(0) : UtilTools::folderSizeAtPath(path));
        MainQueue::async([self, paths, sizes, then] {
            if (!self)
                return;
            // Sizes of folders that are no longer this window's are dropped (another user).
            if (paths == QStringList{self->m_imageCachePath, self->m_oldImageCachePath, self->m_fileCachePath,
                                     self->m_videoCachePath}) {
                self->m_imageCacheSize = sizes[0];
                self->m_oldImageCacheSize = sizes[1];
                self->m_fileCacheSize = sizes[2];
                self->m_videoCacheSize = sizes[3];
            }
            self->showTexts();
            // Goes idle before then runs, so then finds the button as its boxes call for and may
            // change it or start more work.
            self->setBusy(false);
            then();
        });
    });
}

QString VLCleanCacheWindowC::sizeText(quint64 bytes)
{
    // Nothing reads as the empty items do, so a total never says "0 B" beside them.
    return bytes == 0 ? T::kZeroSize : UtilTools::displayFileSize(bytes);
}

// With 10 MB of images, 20 MB of videos, 5 MB in the old image cache and 8 MB of files, the image
// item shows 35 MB and the total 38 MB.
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

void VLCleanCacheWindowC::clickCleanRightNow()
{
    // An empty image path stands for no signed-in user, since all the user folders come from the
    // same id.
    if (m_imageCachePath.isEmpty() || m_busy)
        return;
    const bool images = m_imageCacheBtn->isChecked();
    const bool addressBook = m_addressBookBtn->isChecked();
    auto& activities = VLRunningActivities::instance();
    if (m_fileCacheBtn->isChecked() &&
        (activities.isRunning(Kind::FileDownloads) || activities.isRunning(Kind::FileUploads))) {
        QPointer<VLCleanCacheWindowC> self(this);
        Alerts::instance().showSheet(T::kAlertTitle, T::kCleanFilesQuestion, {T::kCleanButton, T::kCancel}, this,
                                     [self, images](int response) {
                                         // Ended unanswered (a logout): nothing more is cleaned.
                                         if (!self || response == Alerts::kDismissed)
                                             return;
                                         // Cancel only spares the files: their box is unticked and
                                         // the run still cleans the other ticked items.
                                         const bool files = response == Alerts::kFirstButton;
                                         if (files) {
                                             auto& running = VLRunningActivities::instance();
                                             // Transfers are stopped before the run starts, so
                                             // that they do not write into the folder being
                                             // removed.
                                             running.cancel(Kind::FileDownloads);
                                             running.cancel(Kind::FileUploads);
                                         } else {
                                             self->m_fileCacheBtn->setChecked(false);
                                         }
                                         self->startRun(images, files, self->m_addressBookBtn->isChecked());
                                     });
        return;
    }
    startRun(images, m_fileCacheBtn->isChecked(), addressBook);
}

void VLCleanCacheWindowC::startRun(bool images, bool files, bool addressBook)
{
    // Checked again because a measure may have started while the question was open.
    if (m_busy)
        return;
    auto run = std::make_shared<Run>();
    QPointer<VLCleanCacheWindowC> self(this);
    // Makes a step that removes one folder on the worker and reports back on the main queue. The
    // path is copied into the step, so a later updateData cannot redirect a run that has begun.
    const auto onWorker = [self](const QString& path) {
        return [self, path](std::function<void(bool)> done) {
            worker().async([self, path, done = std::move(done)] {
                const bool removed = removeFolder(path);
                MainQueue::async([done, removed] { done(removed); });
            });
        };
    };
    // Adds a name to the result text and returns its index. Several steps can share one index and
    // then succeed or fail as one item.
    const auto item = [&](const QString& name) {
        run->names << name;
        run->ok << true;
        return int(run->names.size() - 1);
    };
    if (images) {
        const int at = item(T::kCleanedImages);
        run->images = true;
        for (const QString& path : {m_imageCachePath, m_oldImageCachePath, m_videoCachePath})
            run->steps.push_back({at, onWorker(path)});
    }
    if (files) {
        // The files item needs both steps, the folder and its database table; if either fails, the
        // item is reported as failed.
        const int at = item(T::kCleanedFiles);
        run->steps.push_back({at, onWorker(m_fileCachePath)});
        run->steps.push_back({at, [](std::function<void(bool)> done) {
                                  MTDatabaseUtil::instance().cleanFileTableInBackground(std::move(done));
                              }});
    }
    if (addressBook) {
        const int at = item(T::kCleanedAddressBook);
        run->steps.push_back({at, [](std::function<void(bool)> done) {
                                  MTDatabaseUtil::instance().cleanAllAddressDataInBackground(std::move(done));
                              }});
    }
    setBusy(true);
    // One unit for each step: with all three boxes ticked there are 3 + 2 + 1 = 6.
    m_progress->setRange(0, int(run->steps.size()));
    m_progress->setValue(0);
    m_progress->setVisible(!run->steps.empty());
    step(run);
}

void VLCleanCacheWindowC::step(const std::shared_ptr<Run>& run)
{
    // Also true at once for a run without steps, as when only the files were ticked and the user
    // cancelled. Such a run just measures again and shows no result text.
    if (run->next == run->steps.size()) {
        finishRun(run);
        return;
    }
    // The index moves on before the step starts, so a callback that comes back at once already
    // finds the right position.
    const auto& next = run->steps[run->next++];
    QPointer<VLCleanCacheWindowC> self(this);
    next.start([self, run, item = next.item](bool ok) {
        // When the window is gone, the steps not yet started are dropped.
        if (!self)
            return;
        run->ok[item] = run->ok[item] && ok;
        self->m_progress->setValue(int(run->next));
        self->step(run);
    });
}

void VLCleanCacheWindowC::finishRun(const std::shared_ptr<Run>& run)
{
    // Done even if a folder could not be removed completely, since what is held in memory may
    // refer to files that are gone.
    if (run->images) {
        MTImageCache::shareInstance().clearMemory();
        MTVideoCache::shareInstance().forgetAll();
        auto& activities = VLRunningActivities::instance();
        if (activities.isRunning(Kind::VideoDownloads))
            activities.cancel(Kind::VideoDownloads);
    }
    // If a video folder could not be removed but the files were cleaned, the text reads
    // "文件清理成功~，图片、视频清理失败".
    QStringList cleaned, failed;
    for (int i = 0; i < run->names.size(); ++i)
        (run->ok[i] ? cleaned : failed) << run->names[i];
    // Success is only claimed for what was cleaned; a wipe that failed says so.
    QStringList parts;
    if (!cleaned.isEmpty())
        parts << T::kCleanedFormat.arg(cleaned.join(QStringLiteral("、")));
    if (!failed.isEmpty())
        parts << T::kCleanFailedFormat.arg(failed.join(QStringLiteral("、")));
    m_lastResult = parts.join(QStringLiteral("，"));
    // One cleaned item is enough, even if it is only the images.
    if (!cleaned.isEmpty()) {
        // The next session sync is a full one, and the sessions list refreshes now.
        MTSysConfigModule::shareInstance().addSysConfigEntitiesToDBAndMaintainWithsysConfigName(T::kSessionsTime,
                                                                                                QString(""));
        NotificationCenter::defaultCenter().post(T::kReloadRemoteSessions);
    }
    // What is left on disk, not what was meant to go.
    QPointer<VLCleanCacheWindowC> self(this);
    // measure calls this only while the window exists, so self is not checked here. The timer
    // below runs later and has to check again.
    measure([self] {
        self->m_progress->hide();
        if (!self->m_lastResult.isEmpty())
            VLTextPopoverManager::instance().showHudWithText(self->m_lastResult, self);
        // Going idle has just enabled the button again; it is held back for 2 seconds after the
        // result appears.
        self->m_cleanBtn->setEnabled(false);
        Clock::instance().singleShot(2000, [self] {
            if (self)
                self->enableBtn();
        });
    });
}

} // namespace velune
