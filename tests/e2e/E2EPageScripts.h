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

// Brings the newest own message wholly into sight, scrolling only when it is not. The list's
// scroll closes an open menu when its event comes, a frame later: let the page paint before
// a menu is opened.
inline const QString kNewestOwnMessageInSight = QStringLiteral(R"JS(
(function () {
  var nodes = document.querySelectorAll('#messages > .msg.own');
  var node = nodes[nodes.length - 1];
  if (!node) return false;
  node.scrollIntoView({ block: 'nearest' });
  return true;
})()
)JS");

// Right-clicks the newest own message near its lower right corner, as a user does, and leaves
// its menu open: "inside" when every item lies inside the page, else the first cut item.
inline const QString kMenuOnNewestOwnMessage = QStringLiteral(R"JS(
(function () {
  var nodes = document.querySelectorAll('#messages > .msg.own');
  var node = nodes[nodes.length - 1];
  if (!node) return 'not shown';
  var bubble = node.querySelector('.bubble');
  var box = bubble.getBoundingClientRect();
  bubble.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
    clientX: box.right - 4, clientY: box.bottom - 2 }));
  var items = document.querySelectorAll('.menu .menu-item');
  if (!items.length) return 'no menu';
  var w = document.documentElement.clientWidth, h = document.documentElement.clientHeight;
  for (var k = 0; k < items.length; k++) {
    var r = items[k].getBoundingClientRect();
    if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h) return 'cut: ' + items[k].textContent;
  }
  return 'inside';
})()
)JS");

// The items of the page's open menu, or none.
inline const QString kOpenMenuItems = QStringLiteral(
    "Array.prototype.map.call(document.querySelectorAll('.menu .menu-item'), function (n) { return n.textContent; })");

} // namespace velune::e2e
