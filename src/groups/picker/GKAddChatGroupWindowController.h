#pragma once

#include "groups/picker/GKAddChatGroupModel.h"
#include "groups/picker/PickerRules.h"

#include <QDialog>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace velune {

class GKAddChatGroupOperations;

// The member picker: a window-modal sheet with the candidate tree (or the search's matches)
// on the left and the picked entries on the right, for one of eight operations (groupType).
// It refuses picks over the mode's limit, checks the group again at OK, announces the choice
// and runs the operation. Openers use MemberPicker (MemberPicker.h).
class GKAddChatGroupWindowController : public QDialog {
    Q_OBJECT
public:
    explicit GKAddChatGroupWindowController(QWidget* parent = nullptr);
    ~GKAddChatGroupWindowController() override;

    PickerMode groupType = PickerMode::CreateGroup;
    QList<MTUserEntityPtr> groupUsers;
    MTUserEntityPtr singleUser;
    QList<MTMessageEntityPtr> forwardMsgs;
    QString conferenceName;
    bool hasPressOK = false;

    // Created empty on first read when none was set.
    std::shared_ptr<GKAddChatGroupModel> model();
    void setModel(std::shared_ptr<GKAddChatGroupModel> model) { m_model = std::move(model); }

    // Loads the sources for the mode and shows the sheet over the opener's window.
    void beginSheet();

    // ---- actions ----
    void clickTheOutlineView(QTreeWidgetItem* item);
    // Picks or unpicks the first candidate row with the selection key, as a click on it;
    // false when no row shows it.
    bool clickRowWithKey(const QString& key);
    void pressOKBtnOnAddChatGroup();
    void pressCancelBtnOnAddChatGroup();
    void searchTextChanged(const QString& text);
    void updateUI();
    void setCountLab();

    // ---- views ----
    QTreeWidget* mainOutlineView() const { return m_tree; }
    QListWidget* selectUserTableView() const { return m_picked; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* titleTF() const { return m_title; }
    QLabel* selectedNumTF() const { return m_count; }
    QPushButton* sureBtn() const { return m_ok; }
    QPushButton* cancelBtn() const { return m_cancel; }
    QWidget* loadingIndicator() const { return m_loading; }
    // The item a candidate row shows; null for none.
    const PickerItem* itemOf(QTreeWidgetItem* row) const;
    // The last refusal shown over the picker.
    QString lastHud() const { return m_lastHud; }

signals:
    // The sheet ended: accepted by OK (after the checks), or not.
    void sheetEnded(bool accepted);

private:
    void windowDidLoad();
    void reloadTree();
    void addRows(QTreeWidgetItem* parent, const QList<PickerItem>& items);
    void refreshIcons();
    void reloadPicked();
    QString iconFor(const PickerItem& item) const;
    QList<MTUserEntityPtr> membersWithoutMe() const;
    void showHud(const QString& text);
    void endSheet(bool accepted);

    std::shared_ptr<GKAddChatGroupModel> m_model;
    std::shared_ptr<GKAddChatGroupOperations> m_operations;
    QTreeWidget* m_tree;
    QListWidget* m_picked;
    QLineEdit* m_search;
    QLabel* m_title;
    QLabel* m_count;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QWidget* m_loading;
    QSplitter* m_split;
    std::vector<PickerItem> m_rows;
    QSet<const GKAddChatGroup*> m_expanded;
    QString m_lastHud;
    bool m_ended = false;
};

} // namespace velune
