/*
 * Parses the emotion list into two hashes, token to image name and image name to token, and
 * answers lookups from them. The shared manager reads the list once, at its first use, and keeps
 * the result. The adapter that installEmotionCatalogue registers holds no data of its own: it
 * forwards each question to that manager, so the text conversions work from the same mappings.
 */
#include "chat/emotion/EmotionManager.h"

#include "core/AppFolder.h"
#include "core/text/UtilToolsMarkers.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace velune {

namespace {

// The folder the login window unpacks the shipped emotions into.
constexpr char kEmotionVersion[] = "1.0";

class Catalogue : public UtilTools::EmotionCatalog {
public:
    QString getFileFrom(const QString& code) const override { return EmotionManager::instance().getFileFrom(code); }
    QString getTextWithEmotion(const QString& fileName) const override
    {
        return EmotionManager::instance().getTextFrom(fileName);
    }
    QString resourcePath(const QString& fileName) const override
    {
        const QString path = EmotionManager::imageResource(fileName);
        // An image name with no file among the resources gives a null path, whereas imageResource
        // builds its path unchecked.
        return QFile::exists(path) ? path : QString();
    }
};

} // namespace

EmotionListXmlParser::EmotionListXmlParser(const QString& path)
{
    // A list that cannot be opened leaves both hashes empty, so lookups return null strings and
    // count() is 0.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll());
}

EmotionListXmlParser EmotionListXmlParser::fromData(const QByteArray& data)
{
    EmotionListXmlParser parser;
    parser.parse(data);
    return parser;
}

void EmotionListXmlParser::parse(const QByteArray& data)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Emoticon"))
            continue;
        const auto attributes = xml.attributes();
        const QString text = attributes.value(QLatin1String("Text")).toString();
        const QString file = attributes.value(QLatin1String("File")).toString();
        // The two inserts are independent: if two tokens name the same file, both still find it,
        // but the file leads back only to the later token.
        dictFile2Text.insert(file, text);
        dictText2File.insert(text, file);
    }
    // A parse error ends reading; what was filed before it stays.
}

EmotionManager& EmotionManager::instance()
{
    static EmotionManager manager(listResource());
    return manager;
}

QString EmotionManager::listResource() { return QStringLiteral(":/velune/emotions/emotionList.xml"); }

QString EmotionManager::imageResource(const QString& fileName)
{
    return QStringLiteral(":/velune/emotions/emotions/") + fileName;
}

EmotionManager::EmotionManager(const QString& listPath) : xmlParser(listPath) {}

QString EmotionManager::getSandboxPathByText(const QString& text) const
{
    const QString file = getFileFrom(text);
    if (file.isNull())
        return {};
    // With version 1.0 the folder is ".LocalEmotionVersion_1.0/emotions", taken below the
    // application support directory.
    const QString folder = QStringLiteral("%1/emotions")
                               .arg(QStringLiteral(".LocalEmotionVersion_%1").arg(QLatin1String(kEmotionVersion)));
    return QDir(applicationSupportDirectory()).filePath(folder + QLatin1Char('/') + file);
}

void installEmotionCatalogue()
{
    UtilTools::setEmotionCatalog(std::make_shared<Catalogue>());
}

} // namespace velune
