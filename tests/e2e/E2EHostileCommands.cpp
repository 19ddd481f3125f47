// Remote-control commands of the hostile-text scenario: every widget shown, every tool tip, menu
// item and list cell is read the way a person reads it, and whatever lays out the markup another
// person wrote is reported.

#include "E2ERemote.h"

#include "shell/main/ShellDesktop.h"
#include "support/ShownText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QTextEdit>

namespace velune::e2e {
namespace {

using test::readAsRich;
using test::shownMnemonicText;

// The tags of the hostile company's texts, as typed; a widget that lays them out shows none.
const QStringList& rawTags()
{
    // The entries are matched as substrings. The image and link tags are left open, so whatever
    // follows the prefix in the typed text still matches.
    static const QStringList tags{QStringLiteral("<b>粗</b>"), QStringLiteral("<i>斜</i>"),
                                  QStringLiteral("<img src=\"http://127.0.0.1:9"),
                                  QStringLiteral("<a href=\"http://127.0.0.1:9")};
    return tags;
}
bool hasRawTag(const QString& text)
{
    for (const QString& tag : rawTags())
        if (text.contains(tag))
            return true;
    return false;
}
// The text escaped once more than it should be: a person would read "&lt;b&gt;".
bool showsEntities(const QString& shown) { return shown.contains(QStringLiteral("&lt;b&gt;粗")); }

QString where(const QObject* object)
{
    // At most four names, outermost first, with the class name for an unnamed object: a nameless
    // QLabel in a parentless "head" gives "head/QLabel".
    QStringList path;
    for (const QObject* o = object; o && path.size() < 4; o = o->parent())
        path.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    return path.join(u'/');
}

// Gathers the findings of one scan. widget() sorts a widget by its class and passes its texts to
// the other methods, which either add to problems or raise literal.
struct Scan {
    QStringList problems;
    int literal = 0; // texts of others shown literally
    void text(const QObject* o, const QString& what, const QString& value, bool rich)
    {
        if (!value.contains(QStringLiteral("粗")))
            return;
        // With rich set, "<b>粗</b>" is a problem; with rich unset the same value is expected to be
        // shown as typed and counts as literal.
        const QString shown = test::shownText(value, rich ? Qt::RichText : Qt::PlainText);
        // The tags are looked for in the raw value, because a text that has been laid out no
        // longer shows them.
        if (rich && hasRawTag(value))
            problems << QStringLiteral("%1 %2 lays out markup: %3").arg(where(o), what, value.left(120));
        else if (showsEntities(shown))
            problems << QStringLiteral("%1 %2 shows entities: %3").arg(where(o), what, shown.left(120));
        else if (shown.contains(QStringLiteral("<b>粗")))
            ++literal;
    }
    // Qt tool tips choose between rich and plain by this same guess, so the tip is judged the way
    // Qt would draw it.
    void toolTip(const QObject* o, const QString& tip) { text(o, QStringLiteral("tool tip"), tip, Qt::mightBeRichText(tip)); }
    void mnemonic(const QObject* o, const QString& what, const QString& value)
    {
        // Past this check the text must still show "> & <": a single "&" is swallowed as a
        // shortcut marker, while "&&" is drawn as one "&".
        if (!value.contains(QStringLiteral("粗")))
            return;
        const QString shown = shownMnemonicText(value);
        if (!shown.contains(QStringLiteral("> & <")))
            problems << QStringLiteral("%1 %2 takes \"&\" as a mnemonic: %3").arg(where(o), what, value.left(120));
        else
            ++literal;
    }
    void menu(const QMenu* m)
    {
        for (const QAction* a : m->actions()) {
            mnemonic(m, QStringLiteral("menu item"), a->text());
            // An action without a tip of its own answers with one made from its text. A tip equal
            // to the text is passed as empty, which text() skips.
            toolTip(m, a->toolTip() == a->text() ? QString() : a->toolTip());
        }
    }
    void model(const QAbstractItemView* view, const QModelIndex& parent, int depth)
    {
        const QAbstractItemModel* m = view->model();
        // The root is depth 0, so four levels are read; with the row and column limits below this
        // bounds the walk through a large or endless model.
        if (!m || depth > 3)
            return;
        for (int row = 0; row < std::min(m->rowCount(parent), 300); ++row)
            for (int column = 0; column < std::min(m->columnCount(parent), 4); ++column) {
                const QModelIndex index = m->index(row, column, parent);
                toolTip(view, index.data(Qt::ToolTipRole).toString());
                // The standard cells draw their text as it is.
                if (index.data(Qt::DisplayRole).toString().contains(QStringLiteral("<b>粗")))
                    ++literal;
                // Qt models hang children on column 0 by convention, and going down from each
                // column could read the same rows again.
                if (column == 0)
                    model(view, index, depth + 1);
            }
    }
    // Children are not visited here; the caller hands over each widget itself.
    void widget(QWidget* w)
    {
        if (auto* label = qobject_cast<QLabel*>(w))
            text(label, QStringLiteral("label"), label->text(), readAsRich(label->text(), label->textFormat()));
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            mnemonic(button, QStringLiteral("button"), button->text());
        if (auto* menu = qobject_cast<QMenu*>(w))
            this->menu(menu);
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            model(view, view->rootIndex(), 0);
        if (auto* edit = qobject_cast<QTextEdit*>(w)) {
            // Markup that was laid out has lost its tags in the plain text, so the marker
            // character without "<b>" before it gives it away.
            const QString plain = edit->toPlainText();
            if (plain.contains(QStringLiteral("粗")) && !plain.contains(QStringLiteral("<b>粗")))
                problems << QStringLiteral("%1 text view lays out markup: %2").arg(where(edit), plain.left(120));
            else if (plain.contains(QStringLiteral("<b>粗")))
                ++literal;
        }
        toolTip(w, w->toolTip());
        if (w->isWindow() && w->windowTitle().contains(QStringLiteral("<b>粗")))
            ++literal;
    }
};

const bool registered = [] {
    // Everything on screen now, and the tray's menu.
    addCommand(QStringLiteral("literal.scan"), [](const QJsonObject& r) {
        // A fresh Scan for each request keeps the counts of one scan out of the next.
        Scan scan;
        QJsonArray windows;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            windows.append(top->objectName().isEmpty() ? QString::fromLatin1(top->metaObject()->className()) : top->objectName());
            // findChildren does not return the widget it is called on, so the window is scanned
            // separately.
            scan.widget(top);
            for (QWidget* w : top->findChildren<QWidget*>())
                if (w->isVisibleTo(top))
                    scan.widget(w);
        }
        // A closed menu is not visible and the loop above passes it over, so the tray's menu is
        // read directly.
        if (QMenu* tray = StatusItem::instance().menu())
            scan.menu(tray);
        // Several cells, or a dialog reached both as a window and as a child, can give the same
        // message. The literal count is not thinned, so it counts readings and not distinct texts.
        scan.problems.removeDuplicates();
        answer(r, {{"problems", QJsonArray::fromStringList(scan.problems)}, {"literal", scan.literal}, {"windows", windows}});
    });
    return true;
}();

} // namespace
} // namespace velune::e2e
