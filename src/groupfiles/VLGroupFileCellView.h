#pragma once

#include <QDialog>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velune {

// One file or folder of the group files window: type icon, name with the search hits
// coloured, pin and deleted marks, size, uploader and date, the download (or, once on disk,
// show-in-folder) button and the per-entry menu button.
class VLGroupFileCellView : public QWidget {
    Q_OBJECT
public:
    // The download button's states, named as its images are.
    static inline const QString kShowFinder = QStringLiteral("GroupFileBtnShowFinder");
    static inline const QString kDownload = QStringLiteral("GroupFileBtnDownloadNormal");

    explicit VLGroupFileCellView(QWidget* parent = nullptr);
    ~VLGroupFileCellView() override;

    void setSearchStr(const QString& text) { m_searchStr = text; }
    const QString& searchStr() const { return m_searchStr; }
    void setContentDic(const QVariantMap& record);
    const QVariantMap& contentDic() const { return m_record; }
    void setDownloadBlock(std::function<void()> block) { m_downloadBlock = std::move(block); }
    void setMoreBlock(std::function<void()> block) { m_moreBlock = std::move(block); }
    void setMoreHidden(bool hidden);

    void clickDownloadBtn();
    void clickMoreBtn();

    // What the row shows, for the remote control and tests.
    QString downState() const; // kShowFinder, kDownload or empty when the button is hidden
    QString nameHtml() const;
    QString authorText() const;
    QPushButton* moreBtn() const { return m_moreBtn; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setDownButton(const QString& image);
    void fillAuthor();

    QVariantMap m_record;
    QString m_searchStr;
    QString m_downImage;
    std::function<void()> m_downloadBlock;
    std::function<void()> m_moreBlock;
    QLabel* m_iconImg;
    QLabel* m_topImg;
    QLabel* m_deleteIcon;
    QLabel* m_titleTF;
    QLabel* m_sizeTF;
    QLabel* m_authorTF;
    QLabel* m_timeTF;
    QPushButton* m_downBtn;
    QPushButton* m_moreBtn;
    QWidget* m_lead;
};

// The sheet in which a new folder's name or an entry's new name is typed; the group files
// window fills its texts and checks and sends the name.
class VLCreateFolderVC : public QDialog {
    Q_OBJECT
public:
    explicit VLCreateFolderVC(QWidget* parent = nullptr);

    // The refusal of a typed name: empty, one of the nine forbidden characters, or more than
    // 255 UTF-16 units.
    static std::optional<QString> refusalOf(const QString& name, bool folderName);

    QLineEdit* inputTF() const { return m_inputTF; }
    QLabel* titleTF() const { return m_titleTF; }
    void setSureBlock(std::function<void()> block) { m_sureBlock = std::move(block); }
    void clickSure();
    void clickCancel();

private:
    QLineEdit* m_inputTF;
    QLabel* m_titleTF;
    std::function<void()> m_sureBlock;
};

} // namespace velune
