// Scripts run on the chat page by the test and by the test client alike.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace velune::e2e {

// A JavaScript literal of the text.
inline QString jsString(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Right-clicks the first message row whose record r satisfies the JavaScript condition, and
// picks the menu item by its label: "picked", "no such item" or "not shown".
inline QString menuPickScript(const QString& condition, const QString& label)
{
    return QStringLiteral(R"JS(
(function (label) {
  var nodes = document.querySelectorAll('#messages > .msg');
  for (var i = 0; i < nodes.length; i++) {
    var r = nodes[i].__record;
    if (!r || !(%1)) continue;
    var bubble = nodes[i].querySelector('.bubble');
    var box = bubble.getBoundingClientRect();
    bubble.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
      clientX: box.left + 4, clientY: box.top + 4 }));
    var items = document.querySelectorAll('.menu .menu-item');
    for (var k = 0; k < items.length; k++)
      if (items[k].textContent === label) { items[k].click(); return 'picked'; }
    return 'no such item';
  }
  return 'not shown';
})(%2)
)JS")
        .arg(condition, jsString(label));
}

} // namespace velune::e2e
