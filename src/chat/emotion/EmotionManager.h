#pragma once

#include <QHash>
#include <QString>

namespace velune {

// Reads an emotion list ("Emoticons" with one "Emoticon" per emotion, its attributes "Text",
// the token, and "File", the image name) into both directions at once. A later entry with
// the same token or file replaces the earlier mapping; a broken file keeps what was read
// before the fault.
class EmotionListXmlParser {
public:
    explicit EmotionListXmlParser(const QString& path);
    static EmotionListXmlParser fromData(const QByteArray& data);

    QString getFileFrom(const QString& text) const { return dictText2File.value(text); }
    QString getTextFrom(const QString& file) const { return dictFile2Text.value(file); }
    int count() const { return int(dictText2File.size()); }

private:
    EmotionListXmlParser() = default;
    void parse(const QByteArray& data);

    QHash<QString, QString> dictFile2Text;
    QHash<QString, QString> dictText2File;
};

// The built-in emotions: token to image name and back, where an image lies among the
// application's resources, and where the chat page finds it in the unpacked emotion folder.
class EmotionManager {
public:
    static EmotionManager& instance();
    // The shipped list and images (Qt resources).
    static QString listResource();
    static QString imageResource(const QString& fileName);

    explicit EmotionManager(const QString& listPath);

    QString getFileFrom(const QString& text) const { return xmlParser.getFileFrom(text); }
    QString getTextFrom(const QString& file) const { return xmlParser.getTextFrom(file); }
    // The image path for the chat page; null for a token the list does not hold. Whether the
    // file is there is not looked at.
    QString getSandboxPathByText(const QString& text) const;
    int count() const { return xmlParser.count(); }

private:
    EmotionListXmlParser xmlParser;
};

// Makes the catalogue known to the text conversions.
void installEmotionCatalogue();

} // namespace velune
