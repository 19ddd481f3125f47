#pragma once

#include "core/text/RichText.h"

#include <QString>

#include <memory>
#include <optional>

// Inline image markers and emotion codes in message text, and search-hit highlighting.
namespace velune::UtilTools {

inline constexpr char kImageMarkerOpening[] = "&$#@~^@[{:";
inline constexpr char kImageMarkerClosing[] = ":}]&$~@#@";
inline constexpr double kInlineImageMaxWidth = 120;

// The emotion list as the chat input knows it; installed by the chat subsystem.
class EmotionCatalog {
public:
    virtual ~EmotionCatalog() = default;
    // The emotion image's file name for a code such as "[微笑]"; null when unknown.
    virtual QString getFileFrom(const QString& code) const = 0;
    // The code the list gives for a file name; null when unknown.
    virtual QString getTextWithEmotion(const QString& fileName) const = 0;
    // Where the image file of that name lies; null when there is none.
    virtual QString resourcePath(const QString& fileName) const = 0;
};
void setEmotionCatalog(std::shared_ptr<const EmotionCatalog> catalog);
std::shared_ptr<const EmotionCatalog> emotionCatalog();


QString composeImageMarker(const QString& urlOrPath);

// Emotion codes known to the list become emotion attachments of emotionWH points. With an
// attributed text given, that text is converted in place (and returned); content only serves
// the null test then. A null content gives empty text.
RichText changeEmotionTextToImageAttriStrByContent(const QString& content, RichText* attributed, int emotionWH);
// Markers become image attachments, "[图片]" (reply quotes, images not cached or not ours) or
// "[文件]" (not an image). A local path is shown only when it lies in the application folder.
RichText changeImageUrlToImageAttriStrByContent(const QString& content, bool isReplyMsg);
QString p_replaceImageUrlToText(const QString& content);
bool isOnlyOneImageByContent(const QString& content);
// Literal, case-insensitive hits in orange; a grey type label in front for files (21),
// locations (17), forms (18) and notices (10).
RichText matchHighlightByContent(const QString& text, const QString& key, std::optional<int> msgContentType);

// One image attachment for a local file, shown at most 120 points wide.
RichText imageAttributedString(const QString& path, const QString& realImageURL = QString(), bool compressImage = false);

} // namespace velune::UtilTools
