/*
 * Converts between XML property lists and QVariant trees. Reading pulls elements from a stream:
 * readValue turns one element into a value and calls itself, or readDict, for nested ones; an
 * error raised at any level ends all the loops, and parsePlist then returns an invalid value.
 * Writing walks the tree the same way and picks the element from the type each variant holds. The
 * file functions only add opening, reading and saving around these.
 */
#include "core/Plist.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace velune::vnc {

namespace {

// Far deeper than any list the viewer writes; a file nested deeper is refused before the
// reading, level by level, runs out of stack.
constexpr int kDepthAtMost = 256;

QVariant readValue(QXmlStreamReader& xml, int depth);

// Keys and values are siblings in the XML, so the key is held until the next element that is not a
// key: a key "a" followed by an integer 3 gives map["a"] = 3. The loop ends at the dict's own end
// tag. When a key occurs twice, the later value replaces the earlier.
QVariant readDict(QXmlStreamReader& xml, int depth)
{
    QVariantMap map;
    QString key;
    while (!xml.hasError() && xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
        } else {
            map.insert(key, readValue(xml, depth + 1));
            key.clear();
        }
    }
    return map;
}

QVariant readValue(QXmlStreamReader& xml, int depth)
{
    const auto name = xml.name();
    // The root is at depth 0 and each dict or array adds one, so a value inside 256 nested arrays
    // is still read and one inside 257 is refused.
    if (depth > kDepthAtMost) {
        xml.raiseError(QStringLiteral("nested deeper than %1 levels").arg(kDepthAtMost));
        return {};
    }
    if (name == QLatin1String("dict"))
        return readDict(xml, depth);
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (!xml.hasError() && xml.readNextStartElement())
            list.append(readValue(xml, depth + 1));
        return list;
    }
    if (name == QLatin1String("string"))
        return xml.readElementText();
    // Text that is not a number, or does not fit 64 bits, becomes 0 without an error.
    if (name == QLatin1String("integer"))
        return xml.readElementText().trimmed().toLongLong();
    if (name == QLatin1String("real"))
        return xml.readElementText().trimmed().toDouble();
    if (name == QLatin1String("true")) {
        // Moves past the end tag; otherwise the enclosing loop would take it for the end of its
        // own dict or array and stop early.
        xml.skipCurrentElement();
        return true;
    }
    if (name == QLatin1String("false")) {
        xml.skipCurrentElement();
        return false;
    }
    if (name == QLatin1String("data"))
        return QByteArray::fromBase64(xml.readElementText().toLatin1());
    if (name == QLatin1String("date"))
        return QDateTime::fromString(xml.readElementText().trimmed(), Qt::ISODate);
    xml.raiseError(QStringLiteral("unknown element %1").arg(name.toString()));
    return {};
}

// A carriage return goes as a character reference: a reader takes a raw one, as XML wants,
// for a line feed.
void writeText(QXmlStreamWriter& xml, const QString& name, const QString& text)
{
    xml.writeStartElement(name);
    qsizetype from = 0;
    // For "a\rb" the pass writes "a" and the reference and sets from to 2; the "b" is left for the
    // call after the loop. Text without a carriage return skips the loop and is written whole.
    for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0; cr = text.indexOf(QLatin1Char('\r'), from)) {
        xml.writeCharacters(text.mid(from, cr - from));
        xml.writeEntityReference(QStringLiteral("#xD"));
        from = cr + 1;
    }
    xml.writeCharacters(text.mid(from));
    xml.writeEndElement();
}

void writeValue(QXmlStreamWriter& xml, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        xml.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = v.toMap();
        // The map iterates in key order, so equal maps give the same text.
        for (auto it = map.begin(); it != map.end(); ++it) {
            writeText(xml, QStringLiteral("key"), it.key());
            writeValue(xml, it.value());
        }
        xml.writeEndElement();
        break;
    }
    case QMetaType::QVariantList:
    // A string list is written like any other array, so it reads back as a QVariantList of
    // strings.
    case QMetaType::QStringList: {
        xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant& item : v.toList())
            writeValue(xml, item);
        xml.writeEndElement();
        break;
    }
    case QMetaType::Bool:
        xml.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
        break;
    case QMetaType::Float:
        // Nine significant digits bring any float back exactly, as 17 do for a double. Written
        // with 17, the float 0.1 would show as 0.10000000149011612 instead of 0.100000001.
        xml.writeTextElement(QStringLiteral("real"), QString::number(double(v.toFloat()), 'g', 9));
        break;
    case QMetaType::Double:
        xml.writeTextElement(QStringLiteral("real"), QString::number(v.toDouble(), 'g', 17));
        break;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        // Converted to UTC so the text ends in Z and names the same moment in every time zone.
        // This format holds whole seconds, so milliseconds are lost.
        xml.writeTextElement(QStringLiteral("date"), v.toDateTime().toUTC().toString(Qt::ISODate));
        break;
    // Any other type goes out as its string form; an invalid variant becomes an empty string.
    default:
        writeText(xml, QStringLiteral("string"), v.toString());
        break;
    }
}

} // namespace

// An empty plist element gives an invalid value without an error, so only the error text tells it
// from a failure; on success error is left untouched.
QVariant parsePlist(const QByteArray& data, QString* error)
{
    QXmlStreamReader xml(data);
    QVariant root;
    if (xml.readNextStartElement() && xml.name() == QLatin1String("plist")) {
        if (xml.readNextStartElement())
            root = readValue(xml, 0);
    } else if (!xml.hasError()) {
        // Raised only when the reader has no error yet, so a message about malformed XML is not
        // overwritten.
        xml.raiseError(QStringLiteral("not a property list"));
    }
    if (xml.hasError()) {
        if (error)
            *error = xml.errorString();
        return {};
    }
    return root;
}

QVariant readPlist(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    return parsePlist(f.readAll(), error);
}

QByteArray serializePlist(const QVariant& root)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(xml, root);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

bool writePlist(const QString& path, const QVariant& root)
{
    // The data goes to a temporary file that commit() puts in place of the old one. A failed write
    // makes commit() return false and leaves the old file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(serializePlist(root));
    return f.commit();
}

} // namespace velune::vnc
