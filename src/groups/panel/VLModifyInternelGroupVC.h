#pragma once

#include "model/ModelServices.h"

#include <QVariantList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace velune {

// Turns an ordinary group into the internal group of a company every member belongs to, and
// back. The change goes over IM as a command; a system notice tells the members.
class VLModifyInternelGroupVC : public QWidget {
    Q_OBJECT
public:
    explicit VLModifyInternelGroupVC(QWidget* parent = nullptr);
    ~VLModifyInternelGroupVC() override;

    void setGroup(const MTGroupEntityPtr& group, const QList<MTUserEntityPtr>& groupUsers);
    std::function<void()> myBlock;

    // The companies of the first list found in every list (an empty list empties the result).
    static QVariantList commonCompanies(const QList<QVariantList>& perMember);
    // The menu image of each entry: enterprises cycle through four images, teams share one.
    static QStringList companyImages(const QVariantList& companies);

    void setDataSource();
    void handlePopBtn(int index);
    void clickChangeTypeBtn();
    void clickCloseBtn();

    const QVariantList& companyList() const { return m_companyList; }
    int selectIndex() const { return m_selectIndex; }
    QLabel* groupTypeTF() const { return m_groupTypeTF; }
    QLabel* internelGroupNameTF() const { return m_internelName; }
    QComboBox* companyPopBtn() const { return m_companyPop; }
    QPushButton* changeTypeBtn() const { return m_changeType; }

private:
    void showState();
    void settingActionWithStatus(bool makeInternal, const QString& companyName, const QString& companyId);
    // The type notice in the group's chat; it does not need the editor, which may be gone.
    static void changeInternelGroupWithCompanyName(const QString& groupId, const QString& companyName, bool makeInternal);
    void applied(bool makeInternal, const QString& companyName);

    MTGroupEntityPtr m_group;
    QList<MTUserEntityPtr> m_groupUsers;
    QVariantList m_companyList;
    std::optional<QVariantMap> m_selectCompany;
    int m_selectIndex = 0;
    QLabel* m_groupTypeTF = nullptr;
    QLabel* m_internelName = nullptr;
    QComboBox* m_companyPop = nullptr;
    QPushButton* m_changeType = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
