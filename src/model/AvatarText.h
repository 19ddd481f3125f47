#pragma once

#include <QString>

// The drawn initials avatar of a user without a picture of their own.
namespace velune::avatartext {

// A drawn avatar is shown when the name is not empty and the picture is missing or the
// default "man.jpg".
bool canShowProfileImage(const QString& url, const QString& name);
// The text drawn in it: one character of the name, a Latin letter upper-cased.
QString profileName(const QString& name);
// Its colour class 0 to 5, from the name or the first part of the pinyin key.
int profileType(const QString& name, const QString& pinyin);

} // namespace velune::avatartext
