#pragma once

#include "contacts/OutlineviewData.h"
#include "login/VLUserModule.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace velune {

// What the card knows of the people around the signed-in user.
struct CardContext {
    QString ownImId;
    QString ownUserId; // user-centre id
    std::function<MTUserEntityPtr(const QString& imId)> friendOf;               // the friends map
    std::function<QList<UserCompanyInfo>(const QString& imId)> companiesOf;     // colleague entries
    std::function<MTUserEntityPtr(const QString& imId)> inRoster;               // friends, then companies
    std::function<MTUserEntityPtr(const QString& imId)> rosterOrTemporary;      // no robots
};

// The look of the user details card for one node: which parts show, their texts, the company
// rows and the layout constants. Constants and company rows left unset keep what the card
// showed before.
struct CardState {
    bool deleteFriend = false;
    bool addFriendBtn = false;
    bool sendButton = false;
    bool verifyButton = false;
    bool companyTable = false;
    bool firstTitle = false;
    bool secondTitle = false;
    bool markField = false;
    bool markEditable = false;
    bool fName = false, sName = false, tName = false;
    bool fRemark = false, sRemark = false, tRemark = false;
    bool sexVisible = false;
    QString verifyImage = QStringLiteral("sendMessageBtnNormal");
    QString name, avatarUrl, avatarName, avatarPinyin, sexImage;
    QString firstTitleText, secondTitleText, markText;
    QString fNameText, sNameText, tNameText, fRemarkText, sRemarkText, tRemarkText;
    std::optional<int> verityBtnTop, buttonTop, tableViewBottom;
    std::optional<QStringList> titleArray, stringArray; // 7 rows per company
    bool ownCard = false; // the remark row is 1 point high with hidden labels
    MTUserEntityPtr friendUser;
    MTUserEntityPtr cardOfUser;
};

namespace usercard {

// A name longer than 10 units shows its first 10 and "…".
QString shortName(const QString& name);
// "%@：%@" with newlines, carriage returns and tabs removed from the message.
QString messageLine(const QString& name, const QString& message);
// The add-friend test: the person, when in the roster or the temporary users with a
// user-centre id; never oneself.
MTUserEntityPtr addFriendCandidate(const QString& imId, const QString& avatar, const CardContext& ctx);

CardState layout(const OutlineviewData& node, const CardContext& ctx, bool isPersonCard);
// After a friend was deleted from the card.
void afterDelete(CardState& state, const MTUserEntityPtr& person, const CardContext& ctx);

// What an edit of the remark field asks for.
enum class RemarkEdit { NoChange, TooLong, Send };
RemarkEdit remarkEdit(const QString& text, const MTUserEntityPtr& person);
inline constexpr int kRemarkLimit = 10;

// The person the card shows: the node's user, or the roster person of a request.
MTUserEntityPtr personOf(const OutlineviewData& node, const CardContext& ctx);
QString imIdOf(const OutlineviewData& node);

} // namespace usercard

} // namespace velune
