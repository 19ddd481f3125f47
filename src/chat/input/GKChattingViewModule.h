#pragma once

#include "model/ModelServices.h"

#include <QTextCharFormat>
#include <QTextDocumentFragment>

#include <memory>
#include <optional>

class QTextDocument;

namespace velune {

// What the model asks of the pane: a copy of the input's content.
class GKChattingViewModuleDataSource {
public:
    virtual ~GKChattingViewModuleDataSource() = default;
    virtual QTextDocumentFragment getCurrentAttribute() const = 0;
};

// One chat's model: the paging anchor of its history page, the walk through its input
// history, and the preparation of the input before sending.
class GKChattingViewModule {
public:
    explicit GKChattingViewModule(const MTSessionEntityPtr& session);
    static std::shared_ptr<GKChattingViewModule> initWithSession(const MTSessionEntityPtr& session);

    const MTSessionEntityPtr& session() const { return m_session; }
    quint64 firstMessageID() const { return m_firstMessageID; }
    void setFirstMessageID(quint64 id) { m_firstMessageID = id; }
    bool loadingHistoryMessage() const { return m_loadingHistoryMessage; }
    void setLoadingHistoryMessage(bool loading) { m_loadingHistoryMessage = loading; }
    bool firstTimeToLoadMessage() const { return m_firstTimeToLoadMessage; }
    void setFirstTimeToLoadMessage(bool first) { m_firstTimeToLoadMessage = first; }
    quint64 inputHistoryMessageIndex() const { return m_inputHistoryMessageIndex; }
    void setInputHistoryMessageIndex(quint64 index) { m_inputHistoryMessageIndex = index; }
    const std::optional<QTextDocumentFragment>& currentContent() const { return m_currentContent; }
    void setDataSource(GKChattingViewModuleDataSource* source) { m_dataSource = source; }
    GKChattingViewModuleDataSource* dataSource() const { return m_dataSource; }

    // Older and newer entries of the session's input history; none leaves the input as it is.
    std::optional<QTextDocumentFragment> getLastInputHistoryMessages();
    std::optional<QTextDocumentFragment> getNextInputHistoryMessages();

    // Text runs made afresh (links marked, own attributes dropped), attachments the same objects.
    static std::unique_ptr<QTextDocument> getAttributedStringFromInputContent(const QTextDocument& content,
                                                                              bool compress);
    // Message text back into input content: known emotion tokens become emotions.
    static std::unique_ptr<QTextDocument> getTextAndEmotionAttributeFromText(const QString& text);
    // Pasted rich text keeps only bold and italic and takes the typing font, colours and
    // paragraph style.
    static void convertForPasteWithTraitsUsingAttributes(QTextDocument& pasted, const QTextCharFormat& typing,
                                                         const QTextBlockFormat& typingBlock = QTextBlockFormat());

private:
    std::optional<QTextDocumentFragment> m_currentContent;
    bool m_loadingHistoryMessage = false;
    bool m_firstTimeToLoadMessage = true;
    MTSessionEntityPtr m_session;
    quint64 m_firstMessageID = 0;
    quint64 m_inputHistoryMessageIndex = 0;
    GKChattingViewModuleDataSource* m_dataSource = nullptr;
};
using GKChattingViewModulePtr = std::shared_ptr<GKChattingViewModule>;

} // namespace velune
