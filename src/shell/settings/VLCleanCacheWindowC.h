#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace velune {

// Frees disk space and resets local data of the signed-in user: the image and video cache,
// the file cache and the address book. It shows the sizes, asks before cleaning files while
// transfers run (cleaning cancels them), and measures again after every run, so what it shows
// is what is on disk. The per-user folders are named by the IM id, which must be all digits;
// without one nothing is measured or cleaned. Main thread only.
class VLCleanCacheWindowC : public QWidget {
public:
    explicit VLCleanCacheWindowC(QWidget* parent = nullptr);

    // Sets the paths from the signed-in user and measures the folders.
    void updateData();
    void handleBtnEnable();
    void clickCleanRightNow();
    void enableBtn() { m_cleanBtn->setEnabled(anyChecked()); }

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
    // The success text of the last run; empty when it cleaned nothing.
    QString lastResultText() const { return m_lastResult; }

    QLabel* totalCacheTF() const { return m_totalCacheTF; }
    QCheckBox* imageCacheBtn() const { return m_imageCacheBtn; }
    QCheckBox* fileCacheBtn() const { return m_fileCacheBtn; }
    QCheckBox* addressBookBtn() const { return m_addressBookBtn; }
    QPushButton* cleanBtn() const { return m_cleanBtn; }

private:
    bool anyChecked() const;
    void measure();
    void showTexts();
    void cleanImages();
    void cleanFileData();
    void cleanAddressBook();
    void finishRun(QStringList names);

    QString m_imageCachePath, m_oldImageCachePath, m_fileCachePath, m_videoCachePath;
    quint64 m_imageCacheSize = 0, m_oldImageCacheSize = 0, m_fileCacheSize = 0, m_videoCacheSize = 0;
    QString m_lastResult;
    QLabel* m_totalCacheTF;
    QCheckBox* m_imageCacheBtn;
    QCheckBox* m_fileCacheBtn;
    QCheckBox* m_addressBookBtn;
    QPushButton* m_cleanBtn;
};

} // namespace velune
