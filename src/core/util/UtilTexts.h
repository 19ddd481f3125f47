#pragma once

#include <QString>

// The utilities' user-visible texts, shared by the code and its tests.
namespace velune::UtilTexts {

inline QString folderNotSupported() { return QString::fromUtf8("暂不支持文件夹"); }
inline QString specialCharacterName() { return QString::fromUtf8("暂不支持带有特殊字符的文件名称"); }
// Filled with the limit in megabytes.
inline QString fileTooBig(int megabytes) { return QString::fromUtf8("文件大小不能超过%1M。").arg(megabytes); }
inline QString voiceCacheCreationFailed() { return QString::fromUtf8("语音缓存文件创建失败~"); }

// Placeholders of message text and the type labels of search hits.
inline QString imagePlaceholder() { return QString::fromUtf8("[图片]"); }
inline QString filePlaceholder() { return QString::fromUtf8("[文件]"); }
inline QString locationLabel() { return QString::fromUtf8("[位置]"); }
inline QString formLabel() { return QString::fromUtf8("[OA单据]"); }
inline QString noticeLabel() { return QString::fromUtf8("[公告]"); }

} // namespace velune::UtilTexts
