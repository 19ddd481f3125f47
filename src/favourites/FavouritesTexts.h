#pragma once

#include <QString>

// What the favourites page shows, shared by code and tests.
namespace velune::favouritestexts {

inline const QString kSearchPlaceholder = QStringLiteral("搜索");
inline const QString kRefresh = QStringLiteral("刷新");
inline const QString kLoading = QStringLiteral("正在加载…");
inline const QString kNoFavourites = QStringLiteral("暂无收藏");
// The page itself could not be loaded; the refresh button loads it again.
inline const QString kPageFailed = QStringLiteral("收藏加载失败，请点击刷新重试");
inline const QString kFoundFormat = QStringLiteral("找到 %1 条相关记录");

} // namespace velune::favouritestexts
