#pragma once

#include <QString>

// What the favourites page shows, shared by code and tests.
namespace velune::favouritestexts {

inline const QString kSearchPlaceholder = QStringLiteral("搜索");
inline const QString kRefresh = QStringLiteral("刷新");
inline const QString kLoading = QStringLiteral("正在加载…");
inline const QString kNoFavourites = QStringLiteral("暂无收藏");
inline const QString kFoundFormat = QStringLiteral("找到 %1 条相关记录");

} // namespace velune::favouritestexts
