#pragma once

// For test binaries that link the user-interface library.

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "ui/AvatarViews.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <utility>

namespace velune::test {

// Avatars from a cache the test fills and a network it answers by hand; widgets made meanwhile
// are counted.
struct CountingAvatars : RemoteImageSources, ImageDownloader, QObject {
    QHash<QString, QImage> cache;
    QList<std::pair<QString, Completion>> asked;
    int cacheReads = 0;
    int widgetsMade = 0;
    CountingAvatars()
    {
        RemoteImageSources::setInstance(this);
        qApp->installEventFilter(this);
    }
    ~CountingAvatars() override { RemoteImageSources::setInstance(nullptr); }
    QImage fromCache(const QString& key, bool, bool, const QString&, unsigned) override
    {
        ++cacheReads;
        return cache.value(key);
    }
    // Read when asked, answered on the main queue as the product's worker does: the test sees
    // the picture only once the event loop turns, without a thread of its own.
    void fromCacheAsync(const QString& key, bool checkIsGif, bool cached, const QString& sessionId, unsigned type,
                        std::function<void(const QImage&)> done) override
    {
        MainQueue::async([image = fromCache(key, checkIsGif, cached, sessionId, type), done = std::move(done)] { done(image); });
    }
    ImageDownloader* downloader() override { return this; }
    void loadFileWithURL(const QString& url, bool, bool, bool, const QString&, unsigned, Completion done) override
    {
        asked.append({url, std::move(done)});
    }
    // As the image download does: the file lands in the cache, the asker hears (of an error
    // when one is given), and every list of the client is told.
    void arrive(int i, const QImage& image, const QString& error = {})
    {
        if (!image.isNull())
            cache.insert(asked[i].first, image);
        asked[i].second(QString(), image, error);
        NotificationCenter::defaultCenter().post(QStringLiteral("GKNotificationNotifyReloadList"));
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++widgetsMade;
        return false;
    }
};

// What a widget paints from now on: the region of its paint events, and how many there were.
struct PaintedRegion : QObject {
    QRegion region;
    int events = 0;
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    void clear()
    {
        region = {};
        events = 0;
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
            ++events;
        }
        return false;
    }
};

} // namespace velune::test
