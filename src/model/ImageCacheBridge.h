#pragma once

#include <QString>

// The few image-cache and URL rules the page markup needs.
namespace velune::imagecache {

// The thumbnail key of an image URL without password.
QString thumbKey(const QString& url, int width, int height);
// The cached file of a key when it exists; null otherwise.
QString filePathWithKey(const QString& key);
// The same in the cache of a type (0 general, 1 avatars), for a session.
QString filePathWithKey(const QString& key, const QString& sessionId, int type);
// The path the cache uses for a key, whether or not the file is there.
QString getFilePathWithKey(const QString& key);
// True for a URL on the enciphered cloud store's media host.
bool isEncryptedMediaURL(const QString& url);

} // namespace velune::imagecache
