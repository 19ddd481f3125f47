#include "model/Spelling.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace velune::spelling {

namespace {
// Building the transliterator takes a while and it is not safe for concurrent use; one shared
// instance behind a lock is enough for names and search keys.
std::mutex g_mutex;
std::unique_ptr<icu::Transliterator> g_translit;
bool g_failed = false;
} // namespace

QString transliterate(const QString& text)
{
    if (text.isEmpty())
        return text;
    std::lock_guard lock(g_mutex);
    if (!g_translit && !g_failed) {
        UErrorCode status = U_ZERO_ERROR;
        g_translit.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            g_translit.reset();
            g_failed = true;
        }
    }
    if (!g_translit)
        return text;
    icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    g_translit->transliterate(u);
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

QString spellForWord(const QString& word)
{
    QString s = transliterate(word);
    s.remove(u' ');
    return s;
}

QString briefSpellWord(const QStringList& syllables, int fullWords)
{
    QString out;
    int position = 0;
    for (const QString& syllable : syllables) {
        if (syllable.isEmpty())
            continue;
        if (position < fullWords)
            out += syllable;
        else
            out += syllable.at(0);
        ++position;
    }
    return out;
}

QString initials(const QString& pinyin)
{
    QString out;
    out.reserve(pinyin.size());
    for (QChar c : pinyin) {
        if (c >= u'a' && c <= u'z')
            continue;
        out += c;
    }
    if (out == QLatin1String("null"))
        return QString();
    return out;
}

} // namespace velune::spelling
