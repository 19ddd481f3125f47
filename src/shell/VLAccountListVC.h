#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QListWidget;

namespace velune {

class VLUserConfig;

// The drop-down list of remembered accounts under the login window's account field: one row
// per account with its avatar, its name and a delete button.
class VLAccountListVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;

    explicit VLAccountListVC(VLUserConfig& config, QWidget* parent = nullptr);

    void setDatas(const QStringList& names);
    QStringList datas() const { return m_datas; }
    // Called with the chosen account name.
    std::function<void(const QString& name)> selectBlock;
    // Called with the names left after one was deleted.
    std::function<void(const QStringList& remaining)> deletedBlock;

    QListWidget* tableView() const { return m_table; }
    void clickRow(int row);
    void clickDeleteBtn(int row);

private:
    void reload();

    VLUserConfig& m_config;
    QListWidget* m_table;
    QStringList m_datas;
};

} // namespace velune
