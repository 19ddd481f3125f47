#pragma once

#include <QColor>
#include <QString>

// Text, colour, avatar and system helpers.
namespace velune::UtilTools {

// The 29 reserved URL characters percent-encoded; everything else, non-ASCII included, kept.
QString encodeURLString(const QString& text);
bool isHttpUrl(const QString& text);      // begins with http:// or https://
bool containHttpStr(const QString& text); // contains either anywhere
QString deleteSpecialChar(const QString& text);
// What is not a lower-case ASCII letter: "ZhangSan" gives "ZS".
QString getInitials(const QString& text);
// "0xb2b2b2" and "FF9800" alike; black for a null text.
QColor colorWithHexColorString(const QString& text);
// Escapes % _ \ & [ ] / with "/" for a LIKE pattern with ESCAPE '/'. The pattern travels as a
// bound parameter, so quotes are left as they are.
QString transSqlKeyword(const QString& keyword);
QString sha1(const QString& text);

// True when a drawn text avatar stands in for the photo (no photo, or the default one).
bool canShowProfileImageWithURLString(const QString& url, const QString& userName, const QString& userPinyin);
// Avatar colour style 0 to 5 from the name, or the pinyin when the name has no Latin start.
int getprofileTypeWithName(const QString& name, const QString& pinyin);

// The screen-recording permission; this platform has no such gate.
bool ScreeningRecordPermissionCheck();
// The privacy panes have no counterpart here; the request is logged.
void openSettingScreenCapture();
void openSettingMicrophone();

} // namespace velune::UtilTools
