#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace velune {

// Frees disk space and resets local data of the signed-in user: the image and video cache,
// the file cache and the address book. It shows the sizes, asks before cleaning files while
// transfers run (cleaning cancels them), and measures again after every run, so what it shows
// is what is on disk. The per-user folders are named by the IM id, which must be all digits;
// without one nothing is measured or cleaned. The window lives on the main thread; the folders
// are measured and removed on a worker and the tables emptied on the store's queue, with the
// run's progress shown, so a large cache never holds the window.
class VLCleanCacheWindowC : public QWidget {
public:
    explicit VLCleanCacheWindowC(QWidget* parent = nullptr);

    // Sets the paths from the signed-in user and starts measuring the folders.
    void updateData();
    // Whether a measure or a run is under way.
    bool isBusy() const { return m_busy; }
    // Runs then once nothing is under way any more (at once when nothing is).
    void whenSettled(std::function<void()> then);
    void handleBtnEnable();
    void clickCleanRightNow();
    void enableBtn() { handleBtnEnable(); }

    // The size in the items' and the total's texts: "0MB" for nothing, else the file-size text.
    static QString sizeText(quint64 bytes);

    // Null while there is no IM id of digits only.
    QString imageCachePath() const { return m_imageCachePath; }
    QString oldImageCachePath() const { return m_oldImageCachePath; }
    QString fileCachePath() const { return m_fileCachePath; }
    QString videoCachePath() const { return m_videoCachePath; }
    quint64 imageCacheSize() const { return m_imageCacheSize; }
    quint64 oldImageCacheSize() const { return m_oldImageCacheSize; }
    quint64 fileCacheSize() const { return m_fileCacheSize; }
    quint64 videoCacheSize() const { return m_videoCacheSize; }
    // The result text of the last run: what was cleaned and what failed; empty when it did
    // neither.
    QString lastResultText() const { return m_lastResult; }

    QLabel* totalCacheTF() const { return m_totalCacheTF; }
    QCheckBox* imageCacheBtn() const { return m_imageCacheBtn; }
    QCheckBox* fileCacheBtn() const { return m_fileCacheBtn; }
    QCheckBox* addressBookBtn() const { return m_addressBookBtn; }
    QPushButton* cleanBtn() const { return m_cleanBtn; }
    QProgressBar* progressBar() const { return m_progress; }

private:
    struct Run;
    bool anyChecked() const;
    // Measures on the worker, then shows the sizes and runs then.
    void measure(std::function<void()> then);
    void showTexts();
    void startRun(bool images, bool files, bool addressBook);
    void step(const std::shared_ptr<Run>& run);
    void finishRun(const std::shared_ptr<Run>& run);
    void setBusy(bool busy);

    QString m_imageCachePath, m_oldImageCachePath, m_fileCachePath, m_videoCachePath;
    quint64 m_imageCacheSize = 0, m_oldImageCacheSize = 0, m_fileCacheSize = 0, m_videoCacheSize = 0;
    QString m_lastResult;
    bool m_busy = false;
    std::vector<std::function<void()>> m_settled;
    QLabel* m_totalCacheTF;
    QCheckBox* m_imageCacheBtn;
    QCheckBox* m_fileCacheBtn;
    QCheckBox* m_addressBookBtn;
    QPushButton* m_cleanBtn;
    QProgressBar* m_progress;
};

} // namespace velune
