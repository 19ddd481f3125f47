// The pages post to the client as window.webkit.messageHandlers.veluneMacJS.postMessage(m).
// Here that handler is a web-channel object; messages posted before the channel is up wait.
// Under the older view the handler calls the view's window.native instead.
(function () {
  'use strict';
  var queue = [];
  var target = null;
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  // The older view installs window.native and answers at once; its shim keeps the handler.
  if (window.native && window.native.__velune) return;
  window.webkit.messageHandlers.veluneMacJS = {
    postMessage: function (message) {
      if (target) target.postMessage(message);
      else queue.push(message);
    }
  };
  function connect() {
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined' || !qt.webChannelTransport) return false;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      target = channel.objects.veluneMacJS;
      var waiting = queue;
      queue = [];
      waiting.forEach(function (m) { target.postMessage(m); });
    });
    return true;
  }
  if (!connect()) document.addEventListener('DOMContentLoaded', connect);
})();
