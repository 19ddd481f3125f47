// The message list of the chat, history and favourites pages.
//
// The client hands records over as JSON; every field is inserted as text, except the few the
// client has already escaped into markup (the message text, the notice texts, the reply
// summary). Even those go through a parser that keeps only pictures and plain text, so nothing
// in a message can run a script or reach a link the client would not open.
(function () {
  'use strict';

  var page = document.body.getAttribute('data-page') || 'chat';
  var list = document.getElementById('messages');
  var spinner = document.getElementById('loading');
  var parser = new DOMParser();

  var byKey = {};        // "S<server id>" / "L<local id>" -> element
  var own = {};          // the signed-in user's record
  var manager = { isManager: '0', managerTime: 60 };
  var serverOffset = 0;  // server seconds minus local seconds
  var loadingOlder = false;
  var loadingNewer = false;
  var recordOnly = false;
  var menu = null;

  function post(action, data) {
    var message = { body: action };
    if (data !== undefined) message.data = data;
    window.webkit.messageHandlers.veluneMacJS.postMessage(message);
  }

  // Menu entries only for what the client handles (it lists those before the page loads).
  function handled(action) {
    return (window.vlPageActions || []).indexOf(action) >= 0;
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function parseJson(text, fallback) {
    if (text === null || text === undefined) return fallback;
    if (typeof text !== 'string') return text;
    try { return JSON.parse(text); } catch (e) { return fallback; }
  }

  function decodePercent(text) {
    try { return decodeURIComponent(text); } catch (e) { return text; }
  }

  // ---- markup: text the client escaped, shown through an inert parser ----

  // The plain text of an escaped field ("&lt;b&gt;" shows as "<b>").
  function markupText(text) {
    if (text === null || text === undefined) return '';
    return parser.parseFromString('<body>' + String(text), 'text/html').body.textContent;
  }

  var KEPT = { IMG: ['src', 'class', 'width', 'height'], BR: [] };

  function safeSource(src) {
    var s = String(src).trim();
    return /^(\/|file:|https?:|data:image\/)/i.test(s);
  }

  // Pictures and text of a marked-up field; any other element keeps only its text.
  function markupNodes(html, mentions) {
    var doc = parser.parseFromString('<body>' + String(html === null || html === undefined ? '' : html), 'text/html');
    var out = document.createDocumentFragment();
    copyClean(doc.body, out, mentions || []);
    return out;
  }

  function copyClean(from, to, mentions) {
    for (var n = from.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 3) {
        appendText(to, n.nodeValue, mentions);
      } else if (n.nodeType === 1 && KEPT[n.tagName]) {
        var copy = document.createElement(n.tagName.toLowerCase());
        var keep = KEPT[n.tagName];
        for (var i = 0; i < keep.length; i++) {
          var value = n.getAttribute(keep[i]);
          if (value === null) continue;
          if (keep[i] === 'src' && !safeSource(value)) continue;
          if ((keep[i] === 'width' || keep[i] === 'height') && !/^[0-9.]+$/.test(value)) continue;
          copy.setAttribute(keep[i], value);
        }
        if (copy.tagName === 'IMG' && !copy.getAttribute('src')) continue;
        to.appendChild(copy);
      } else if (n.nodeType === 1) {
        copyClean(n, to, mentions);
      }
    }
  }

  // Text with its links (http, https, mailto only) and @-names made clickable.
  var LINK = /(https?:\/\/[^\s<>"'\u3000-\u303f\uff00-\uffef]+|mailto:[^\s<>"']+)/i;

  function appendText(to, text, mentions) {
    while (text.length) {
      var best = null;
      var m = LINK.exec(text);
      if (m) best = { index: m.index, length: m[0].length, link: m[0] };
      for (var i = 0; i < mentions.length; i++) {
        var name = mentions[i].name;
        if (!name) continue;
        var at = text.indexOf(name);
        if (at >= 0 && (!best || at < best.index)) best = { index: at, length: name.length, mention: mentions[i] };
      }
      if (!best) { to.appendChild(document.createTextNode(text)); return; }
      if (best.index > 0) to.appendChild(document.createTextNode(text.slice(0, best.index)));
      var piece = text.substr(best.index, best.length);
      if (best.link) {
        var a = el('span', 'link', piece);
        a.setAttribute('data-url', best.link);
        to.appendChild(a);
      } else {
        var s = el('span', 'at', piece);
        s.setAttribute('data-imid', String(best.mention.imid));
        to.appendChild(s);
      }
      text = text.slice(best.index + best.length);
    }
  }

  // ---- records ----

  function keyOf(r) {
    if (r.ServerID) return 'S' + r.ServerID;
    if (r.ID) return 'L' + r.ID;
    return '';
  }

  function findNode(r) {
    // A favourite is itself, whatever message it saved (one message may be saved twice).
    if (r.collectId) return byKey['C' + r.collectId] || null;
    if (r.ServerID && byKey['S' + r.ServerID]) return byKey['S' + r.ServerID];
    if (r.ID && byKey['L' + r.ID]) return byKey['L' + r.ID];
    if (r.collectId && byKey['C' + r.collectId]) return byKey['C' + r.collectId];
    return null;
  }

  function remember(node, r) {
    if (r.collectId) { byKey['C' + r.collectId] = node; return; }
    if (r.ServerID) byKey['S' + r.ServerID] = node;
    if (r.ID) byKey['L' + r.ID] = node;
    if (r.collectId) byKey['C' + r.collectId] = node;
  }

  function forget(node) {
    Object.keys(byKey).forEach(function (k) { if (byKey[k] === node) delete byKey[k]; });
  }

  function twoDigits(n) { return (n < 10 ? '0' : '') + n; }

  function timeText(seconds) {
    var d = new Date(Number(seconds) * 1000);
    var now = new Date(Date.now() + serverOffset * 1000);
    var hm = twoDigits(d.getHours()) + ':' + twoDigits(d.getMinutes());
    if (d.toDateString() === now.toDateString()) return hm;
    var md = twoDigits(d.getMonth() + 1) + '-' + twoDigits(d.getDate());
    if (d.getFullYear() === now.getFullYear()) return md + ' ' + hm;
    return d.getFullYear() + '/' + md.replace('-', '/') + ' ' + hm;
  }

  // A date that says the day too, for lists that span many days.
  function fullTimeText(seconds) {
    var d = new Date(Number(seconds) * 1000);
    return d.getFullYear() + '-' + twoDigits(d.getMonth() + 1) + '-' + twoDigits(d.getDate()) + ' ' +
      twoDigits(d.getHours()) + ':' + twoDigits(d.getMinutes());
  }

  function avatarOf(r) {
    var info = r.userInfo || {};
    var box;
    if (info.avatar_100) {
      box = el('img', 'avatar');
      if (safeSource(info.avatar_100)) box.setAttribute('src', info.avatar_100);
    } else {
      var color = Number(info.avatarBgColor);
      box = el('div', 'avatar letter color' + (color >= 0 ? color % 6 : 0), info.avatarName || '');
    }
    box.setAttribute('data-uid', r.SenderID || '');
    return box;
  }

  function isOwn(r) { return !!r.SenderID && r.SenderID === r.ownerId; }

  function noticeLine(r, text) {
    var row = el('div', 'msg notice');
    row.appendChild(el('span', 'notice-text', text));
    if (r.isShowReEditBtn) {
      var again = el('span', 'reedit', '重新编辑');
      again.setAttribute('data-action', 'reedit');
      row.appendChild(again);
    }
    return row;
  }

  function contentOf(r) {
    var type = Number(r.MsgContentType);
    var box = el('div', 'bubble type' + type);
    var mentions = [];
    var text = r.MessageContent;
    if (r.at_imids && r.at_imids.length) {
      text = decodePercent(text || '');
      mentions = r.at_imids.map(function (m) { return { imid: m.imid, name: decodePercent(m.name || '') }; });
    }
    switch (type) {
      case 0: case 1: case 12: case 200:
        box.appendChild(markupNodes(text, mentions));
        break;
      case 2: {
        var voice = parseJson(r.MessageContent, {}) || {};
        box.appendChild(el('span', 'voice', '\u25B6 ' + (Number(voice.length) || 0) + '\u2033'));
        box.setAttribute('data-action', 'voice');
        box.setAttribute('data-path', voice.path || '');
        break;
      }
      case 10:
        box.appendChild(el('div', 'card-title', '群公告 ' + markupText(r.noticeTitle)));
        box.appendChild(el('div', 'card-text', markupText(r.noticeContent)));
        box.setAttribute('data-action', 'notice');
        break;
      case 16: {
        var poster = el('img', 'video-frame');
        if (r.videoImgUrl && safeSource(r.videoImgUrl)) poster.setAttribute('src', r.videoImgUrl);
        box.appendChild(poster);
        var mark = r.video_state === 'downed' ? '\u25B6' : r.video_state === 'downing' ? (Number(r.progress) || 0) + '%' : '\u2193';
        box.appendChild(el('div', 'video-state', mark));
        if (r.timelen) box.appendChild(el('div', 'video-length', (Number(r.timelen) || 0) + 's'));
        box.setAttribute('data-action', 'video');
        break;
      }
      case 17:
        box.appendChild(el('div', 'card-title', '[位置] ' + markupText(r.locName || r.name || r.address || '')));
        if (r.address) box.appendChild(el('div', 'card-text', markupText(r.address)));
        box.setAttribute('data-action', 'location');
        break;
      case 18:
        box.appendChild(el('div', 'card-title', markupText(r.title || r.oa_title || 'OA')));
        if (r.content) box.appendChild(el('div', 'card-text', markupText(r.content)));
        box.setAttribute('data-action', 'oa');
        break;
      case 20: {
        var head = el('div', 'card-head');
        head.appendChild(el('div', 'avatar letter color' + ((Number(r.avatarBgColor) >= 0 ? Number(r.avatarBgColor) : 0) % 6), r.avatarName || ''));
        head.appendChild(el('div', 'card-title', r.cardname || ''));
        box.appendChild(head);
        box.appendChild(el('div', 'card-foot', '个人名片'));
        box.setAttribute('data-action', 'card');
        break;
      }
      case 21: {
        var ext = String(r.file_name || '').split('.');
        box.appendChild(el('div', 'file-icon', ext.length > 1 ? ext.pop().slice(0, 4).toUpperCase() : 'FILE'));
        box.appendChild(el('div', 'card-title file-name', markupText(r.file_name)));
        box.appendChild(el('div', 'card-text file-state', fileState(r)));
        if (r.file_state === 'downing' || r.file_state === 'uploading') {
          var bar = el('div', 'file-progress');
          var fill = el('div', 'file-progress-fill');
          fill.style.width = filePercent(r) + '%';
          bar.appendChild(fill);
          box.appendChild(bar);
        }
        box.setAttribute('data-action', 'file');
        break;
      }
      case 22: {
        box.appendChild(el('div', 'card-title', (r.boundle_title || '') + '的聊天记录'));
        (r.boundle_summary || []).forEach(function (line) {
          box.appendChild(el('div', 'card-text', typeof line === 'string' ? line : (line && line.content) || ''));
        });
        box.appendChild(el('div', 'card-foot', '聊天记录'));
        box.setAttribute('data-action', 'record');
        break;
      }
      case 24: {
        var quote = el('div', 'quote');
        quote.appendChild(el('span', 'quote-name', (r.reply_name || '') + '：'));
        quote.appendChild(markupNodes(r.reply_summary));
        quote.setAttribute('data-action', 'quote');
        box.appendChild(quote);
        var answer = el('div', 'reply-text');
        answer.appendChild(markupNodes(text, mentions));
        box.appendChild(answer);
        break;
      }
      default:
        box.appendChild(document.createTextNode(markupText(text)));
    }
    return box;
  }

  function filePercent(r) {
    var size = Number(r.file_size) || 0;
    var done = Number(r.file_progress) || 0;
    return size > 0 ? Math.min(100, Math.floor(done * 100 / size)) : 0;
  }

  // Sizes read as the group files and the client's windows write them: "3.3 MB".
  function sizeText(size) {
    var units = ['kB', 'MB', 'GB', 'TB'];
    if (size < 1024) return size + ' B';
    var value = size / 1024, unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; ++unit; }
    return value.toFixed(1) + ' ' + units[unit];
  }

  function fileState(r) {
    var states = { notDown: '未下载', waitDown: '等待下载', downed: '已下载', downFail: '下载失败', cancelDown: '已取消下载',
                   downInvalid: '已失效', waitUpload: '等待发送', uploaded: '已发送', uploadFail: '发送失败',
                   cancelUpload: '已取消发送' };
    var state = r.file_state || '';
    var text = state === 'downing' ? '下载中 ' + filePercent(r) + '%' : state === 'uploading' ? '发送中 ' + filePercent(r) + '%'
             : (states[state] || state);
    return sizeText(Number(r.file_size) || 0) + ' ' + text;
  }

  // What a click on a file message asks for, by its transfer state.
  function fileOperation(r) {
    var state = r.file_state || '';
    if (state === 'uploading' || state === 'waitUpload') return 'cancelUpload';
    if (state === 'downing' || state === 'waitDown') return 'cancelDown';
    if (state === 'uploadFail' || state === 'cancelUpload') return isOwn(r) ? 'upload' : null;
    if (state === 'downed' || state === 'uploaded') return 'openFile';
    if (state === 'downInvalid') return null;
    return 'down';
  }

  function postFile(r, state) {
    post('operateFile', { state: state, file_unique: r.file_unique || '', messageServerId: r.ServerID || 0,
                          messageID: r.ID || 0, needShowDownFileWindow: false, sourceType: 'file' });
  }

  function stateMark(r) {
    var mark = el('span', 'state');
    var state = Number(r.SendState);
    if (isOwn(r) && state === 2) {
      mark.className = 'state failed';
      mark.textContent = '!';
      mark.setAttribute('data-action', 'resend');
    } else if (isOwn(r) && state !== 1) {
      mark.className = 'state sending';
    }
    return mark;
  }

  function build(r) {
    var type = Number(r.MsgContentType);
    var row;
    if (type === 11) {
      row = noticeLine(r, markupText(r.MessageContent));
    } else if (type === 13 || type === 15) {
      row = noticeLine(r, markupText(r.MessageContent));
    } else {
      // A favourite is an item of a list, not a turn of a conversation: each reads from the
      // left, with where it came from and when it was saved.
      var favourite = page === 'collect';
      row = el('div', 'msg ' + (favourite ? 'other favourite' : isOwn(r) ? 'own' : 'other'));
      row.appendChild(avatarOf(r));
      var body = el('div', 'body');
      var head = el('div', 'head');
      if (favourite) {
        var from = r.collectTitle || (r.userInfo && r.userInfo.name) || '';
        if (from) head.appendChild(el('span', 'name source', '来自 ' + from));
        head.appendChild(el('span', 'time', fullTimeText(r.collectTime || r.MessageTime)));
      } else {
        if (!isOwn(r) || page !== 'chat') {
          var sender = el('span', 'name sender', (r.userInfo && r.userInfo.name) || '');
          sender.setAttribute('data-uid', r.SenderID || '');
          head.appendChild(sender);
        }
        head.appendChild(el('span', 'time', timeText(r.MessageTime)));
      }
      body.appendChild(head);
      var line = el('div', 'line');
      line.appendChild(contentOf(r));
      line.appendChild(stateMark(r));
      body.appendChild(line);
      row.appendChild(body);
      if (r.searchStr) highlight(body, String(r.searchStr));
    }
    if (r.isChatLocation) row.classList.add('located');
    row.__record = r;
    return row;
  }

  function highlight(root, key) {
    if (!key) return;
    var lower = key.toLowerCase();
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    var hits = [];
    for (var n = walker.nextNode(); n; n = walker.nextNode())
      if (n.nodeValue.toLowerCase().indexOf(lower) >= 0) hits.push(n);
    hits.forEach(function (node) {
      var text = node.nodeValue;
      var frag = document.createDocumentFragment();
      var at;
      while ((at = text.toLowerCase().indexOf(lower)) >= 0) {
        if (at) frag.appendChild(document.createTextNode(text.slice(0, at)));
        frag.appendChild(el('mark', 'hit', text.substr(at, key.length)));
        text = text.slice(at + key.length);
      }
      if (text) frag.appendChild(document.createTextNode(text));
      node.parentNode.replaceChild(frag, node);
    });
  }

  function place(r, top) {
    if (!r || typeof r !== 'object') return;
    var node = build(r);
    var old = findNode(r);
    if (old) {
      forget(old);
      old.parentNode.replaceChild(node, old);
    } else if (top) {
      list.insertBefore(node, firstMessage());
    } else {
      list.appendChild(node);
    }
    remember(node, r);
  }

  function firstMessage() {
    for (var n = list.firstChild; n; n = n.nextSibling)
      if (n !== spinner) return n;
    return null;
  }

  function nearBottom() { return list.scrollHeight - list.scrollTop - list.clientHeight < 60; }
  function toBottom() { list.scrollTop = list.scrollHeight; }

  // render({"top", "msg": JSON text of the records}), or, from the older view,
  // render(JSON text of an array of record texts, top).
  function render(arg, positionalTop) {
    arg = parseJson(arg, {}) || {};
    var records, top;
    if (Array.isArray(arg)) {
      records = arg.map(function (r) { return parseJson(r, null); }).filter(function (r) { return r && typeof r === 'object'; });
      top = positionalTop === true || positionalTop === 1 || positionalTop === 'true';
    } else {
      records = parseJson(arg.msg, []) || [];
      top = arg.top === true || arg.top === 1 || arg.top === 'true';
    }
    loadingOlder = false;
    loadingNewer = false;
    spinner.hidden = true;
    var before = list.scrollHeight;
    var stick = nearBottom();
    var mine = false;
    records.forEach(function (r) {
      if (isOwn(r)) mine = true;
      place(r, top);
    });
    if (top) list.scrollTop += list.scrollHeight - before;
    else if (stick || mine) toBottom();
    var located = list.querySelector('.located');
    if (located && located.scrollIntoView && !located.__shown) {
      located.__shown = true;
      located.scrollIntoView({ block: 'center' });
    }
  }

  // ---- what the client calls ----

  window.renderMessage = render;
  window.renderHistoryMessage = render;

  window.clearMessage = function () {
    byKey = {};
    Array.prototype.slice.call(list.children).forEach(function (n) { if (n !== spinner) list.removeChild(n); });
  };

  window.scrollRecordBottom = toBottom;
  window.justShowMsgRecord = function () { recordOnly = true; spinner.hidden = true; };
  window.notShowMsgRecord = function () { recordOnly = false; };

  window.updateStatus = function (localId, state, serverId) {
    var node = byKey['L' + localId] || (Number(serverId) ? byKey['S' + serverId] : null);
    if (!node || !node.__record) return;
    var r = node.__record;
    r.SendState = Number(state);
    if (Number(serverId)) r.ServerID = Number(serverId);
    place(r, false);
  };

  window.messageCancelUpdate = function (serverId, text, canEdit, time) {
    var node = byKey['S' + serverId];
    if (!node) return;
    var r = node.__record || {};
    r.MsgContentType = 13;
    r.MessageContent = text;
    r.MessageTime = Number(time) || r.MessageTime;
    r.isShowReEditBtn = String(canEdit) === '1';
    r.at_imids = [];
    place(r, false);
  };

  window.setManagerFlag = function (json) {
    var flag = parseJson(json, null);
    if (flag) manager = flag;
  };

  window.webViewBoundChange = function () {};

  function updateRecord(arg) {
    arg = parseJson(arg, null);
    if (!arg) return;
    var records = Array.isArray(arg) ? arg : [parseJson(arg.msg, null)];
    records.forEach(function (r) { if (r && findNode(r)) place(r, false); });
  }
  window.updateFile = updateRecord;
  window.updateVideo = updateRecord;
  window.updateCollectVideo = updateRecord;

  function reloadImages(id, retry) {
    var node = byKey['S' + id] || byKey['C' + id];
    if (!node) return;
    Array.prototype.forEach.call(node.querySelectorAll('img'), function (img) {
      if (retry) img.setAttribute('data-retry', String(retry));
      // A picture that failed shows the placeholder; its own address is kept beside it.
      var src = img.getAttribute('data-src') || img.getAttribute('src');
      if (!src) return;
      img.removeAttribute('data-failed');
      img.removeAttribute('data-src');
      img.removeAttribute('src');
      img.setAttribute('src', src);
    });
  }
  // The retry functions mark the pictures, so that a second failure asks once more and a third not at all.
  ['updateEncryptImage', 'updateEncryptReplyImage', 'updateEncryptImageAgain1', 'updateEncryptReplyImageAgain1',
   'updateEncryptImageAgain2', 'updateEncryptReplyImageAgain2', 'updateEncryptVideo', 'updateEncryptCollectVideo']
    .forEach(function (name) {
      var retry = /Again1$/.test(name) ? 1 : /Again2$/.test(name) ? 2 : 0;
      window[name] = function (id) { reloadImages(id, retry); };
    });

  window.removeResendMsgById = function (id) {
    var node = byKey['L' + id] || byKey['S' + id];
    if (node) { forget(node); node.parentNode.removeChild(node); }
  };

  window.removeCollectMsgById = function (id) {
    var node = byKey['C' + id];
    if (node) { forget(node); node.parentNode.removeChild(node); }
  };

  window.voicePlayEnded = function (path) {
    Array.prototype.forEach.call(document.querySelectorAll('.playing'), function (n) {
      if (n.getAttribute('data-path') === path) n.classList.remove('playing');
    });
  };

  window.removeRightMenu = function () {
    if (menu && menu.parentNode) menu.parentNode.removeChild(menu);
    menu = null;
  };

  // Answers of the client to "get" and "is" actions.
  window.VLCallBack = {
    values: {},
    getOwnInfo: function (value) { own = parseJson(value, {}) || {}; this.values.getOwnInfo = value; },
    getServerTime: function (value) {
      var t = Number(value);
      if (t) serverOffset = t - Date.now() / 1000;
      this.values.getServerTime = value;
    },
    isPrivacyGroup: function (value) { this.values.isPrivacyGroup = value; },
    isRobot: function (value) { this.values.isRobot = value; }
  };

  // ---- what the page asks of the client ----

  function recordOf(node) {
    while (node && !node.__record) node = node.parentNode;
    return node ? node.__record : null;
  }

  function act(target, r) {
    var action = target.getAttribute('data-action');
    var id = r.ServerID;
    switch (action) {
      case 'voice': {
        // A second click on the playing voice stops it; another voice takes its place.
        if (target.classList.contains('playing')) {
          target.classList.remove('playing');
          post('clickStopPlayAudio', '');
        } else {
          Array.prototype.forEach.call(document.querySelectorAll('.playing'), function (n) { n.classList.remove('playing'); });
          target.classList.add('playing');
          post('clickPlayAudio', target.getAttribute('data-path') || '');
        }
        break;
      }
      case 'notice': post('clickLookNotice', JSON.stringify({ ServerID: id, noticeTitle: r.noticeTitle, noticeContent: r.noticeContent })); break;
      case 'video': {
        var frame = target.querySelector('img');
        post('operateVideo', { state: 'play', messageServerId: id, video_state: r.video_state || '',
                               imgW: frame ? frame.naturalWidth : 0, imgH: frame ? frame.naturalHeight : 0 });
        break;
      }
      case 'location': post('clickLookLocation', JSON.stringify(r)); break;
      case 'oa': post('openOAUrl', JSON.stringify({ messageServerId: id })); break;
      case 'card': post('clickLookUserCard', JSON.stringify({ cardimid: r.cardimid, cardname: r.cardname })); break;
      case 'file': {
        var operation = fileOperation(r);
        if (operation) postFile(r, operation);
        break;
      }
      case 'record': post('clickLookMsgRecord', JSON.stringify({ ServerID: r.collectId || String(id) })); break;
      case 'quote': post('clickLookReplyMsgByJson', JSON.stringify({ msgAtLeft: !isOwn(r), reply_msgid: r.reply_msgid, ServerID: id })); break;
      case 'resend': post('clickToResendMsg', JSON.stringify({ messageServerId: id || r.ID })); break;
      case 'reedit': post('clickReEditMsgByServerID', String(id)); break;
      default: return false;
    }
    return true;
  }

  list.addEventListener('click', function (event) {
    window.removeRightMenu();
    var t = event.target;
    var r = recordOf(t);
    if (t.classList.contains('link')) { post('openURL', t.getAttribute('data-url')); return; }
    if (t.classList.contains('at')) { post('clickAtNameOfUser', JSON.stringify({ imid: t.getAttribute('data-imid') })); return; }
    if (t.classList.contains('avatar') || t.classList.contains('sender')) { post('viewInfoWithUid', t.getAttribute('data-uid')); return; }
    if (t.tagName === 'IMG' && !t.classList.contains('u-face') && r) {
      post('previewImagesForURL', { src: t.getAttribute('src'), messageServerId: r.ServerID });
      return;
    }
    for (var n = t; n && n !== list; n = n.parentNode)
      if (n.getAttribute && n.getAttribute('data-action') && r && act(n, r)) return;
  });

  list.addEventListener('contextmenu', function (event) {
    var t = event.target;
    var r = recordOf(t);
    event.preventDefault();
    window.removeRightMenu();
    if (!r || !(r.ServerID || r.collectId)) return;
    if (t.classList.contains('avatar')) {
      if (page === 'chat' && !isOwn(r)) post('atUserWithUid', r.SenderID);
      return;
    }
    var type = Number(r.MsgContentType);
    if (type === 11 || type === 13) return;
    var items = [];
    if (t.tagName === 'IMG' && !t.classList.contains('u-face')) {
      var src = t.getAttribute('data-src') || t.getAttribute('src') || '';
      items.push(['另存为', function () {
        post('saveAnotherWithFileSrc', JSON.stringify({ fileSrc: src, messageServerId: r.ServerID, sourceType: 'image', isFile: false }));
      }]);
      if (page === 'chat' && handled('addCustomEmoji'))
        items.push(['添加表情', function () {
          post('addCustomEmoji', JSON.stringify({ fileSrc: src, messageServerId: r.ServerID }));
        }]);
    }
    if (type === 21 && (r.file_state === 'downed' || r.file_state === 'uploaded')) {
      items.push(['打开', function () { postFile(r, 'openFile'); }]);
      items.push(['打开文件夹', function () { postFile(r, 'openFileFolder'); }]);
      items.push(['另存为', function () { postFile(r, 'saveAnotherFile'); }]);
    }
    if (page === 'chat') items.push(['回复', function () { post('replyOneMessage', String(r.ServerID)); }]);
    if (handled('forwardMessages'))
      items.push(['转发', function () { post('forwardMessages', JSON.stringify([r.collectId || r.ServerID])); }]);
    if (page !== 'collect' && handled('clickToCollectMsg'))
      items.push(['收藏', function () { post('clickToCollectMsg', String(r.ServerID)); }]);
    if (page === 'chat' && (isOwn(r) || manager.isManager === '1'))
      items.push(['撤回', function () { post('cancelMessage', String(r.ServerID)); }]);
    if (page === 'collect' && r.collectId && handled('clickToDeleteCollectMsg'))
      items.push(['删除', function () { post('clickToDeleteCollectMsg', String(r.collectId)); }]);
    menu = el('div', 'menu');
    items.forEach(function (item) {
      var entry = el('div', 'menu-item', item[0]);
      entry.addEventListener('click', function (e) { e.stopPropagation(); window.removeRightMenu(); item[1](); });
      menu.appendChild(entry);
    });
    placeMenu(menu, event.clientX, event.clientY);
  });

  // A menu opens at the pointer; where it would leave the viewport it opens to the pointer's
  // other side and is then held inside, so that every item can be reached wherever the click
  // was. One taller than the viewport scrolls.
  function placeMenu(node, x, y) {
    var root = document.documentElement;
    var width = root.clientWidth || window.innerWidth;
    var height = root.clientHeight || window.innerHeight;
    node.style.maxHeight = height + 'px';
    node.style.left = '0px';
    node.style.top = '0px';
    document.body.appendChild(node);
    var w = node.offsetWidth, h = node.offsetHeight;
    if (x + w > width) x -= w;
    if (y + h > height) y -= h;
    node.style.left = Math.max(0, Math.min(x, width - w)) + 'px';
    node.style.top = Math.max(0, Math.min(y, height - h)) + 'px';
  }

  // A picture that does not load gets the placeholder and, twice at most, another try from the client.
  document.addEventListener('error', function (event) {
    var img = event.target;
    if (!img || img.tagName !== 'IMG' || img.classList.contains('avatar')) return;
    var r = recordOf(img);
    if (img.getAttribute('data-failed')) return;
    img.setAttribute('data-failed', '1');
    img.setAttribute('data-src', img.getAttribute('src') || '');
    img.setAttribute('src', 'html_message_default_img.png');
    var tries = Number(img.getAttribute('data-retry') || 0);
    if (r && r.ServerID && tries < 2)
      post('webViewTestErrorInfo', (tries ? 'H5替换失败Again1,' : 'H5替换失败First,') + r.ServerID);
  }, true);

  // A selection of the list goes to the client as ordered text and picture items, so that a
  // paste into the input brings the pictures along.
  document.addEventListener('copy', function (event) {
    var sel = window.getSelection();
    if (!sel || !sel.rangeCount || sel.isCollapsed) return;
    var range = sel.getRangeAt(0);
    if (!list.contains(range.commonAncestorContainer)) return;
    Array.prototype.forEach.call(list.querySelectorAll('img'), function (img) {
      var r = recordOf(img);
      if (r && r.ServerID && sel.containsNode(img, true)) img.setAttribute('data-msgid', String(r.ServerID));
    });
    var items = [];
    function addText(text) {
      if (!text) return;
      var last = items[items.length - 1];
      if (last && last.type === 'text') last.path += text;
      else items.push({ type: 'text', path: text });
    }
    function walk(node) {
      for (var n = node.firstChild; n; n = n.nextSibling) {
        if (n.nodeType === 3) { addText(n.nodeValue); continue; }
        if (n.nodeType !== 1) continue;
        if (n.classList.contains('avatar') || n.classList.contains('head') || n.classList.contains('state') ||
            n.classList.contains('menu')) continue;
        if (n.tagName === 'IMG') {
          var item = { type: 'image', path: n.getAttribute('data-src') || n.getAttribute('src') || '' };
          if (n.getAttribute('data-msgid')) item.messageServerId = n.getAttribute('data-msgid');
          items.push(item);
        } else if (n.tagName === 'BR') {
          addText('\n');
        } else {
          if (n.classList.contains('msg') && items.length) addText('\n');
          walk(n);
        }
      }
    }
    walk(range.cloneContents());
    if (!items.length) return;
    event.preventDefault();
    post('beginCopy', JSON.stringify(items));
  });

  // Pictures grow their rows as they load: a list that showed its newest row keeps showing it.
  var atBottom = true;
  list.addEventListener('load', function (event) {
    if (event.target && event.target.tagName === 'IMG' && atBottom) toBottom();
  }, true);

  var scrolling = false;
  list.addEventListener('scroll', function () {
    atBottom = nearBottom();
    if (!scrolling) { scrolling = true; post('webViewStartScroll'); setTimeout(function () { scrolling = false; }, 400); }
    window.removeRightMenu();
    if (recordOnly) return;
    if (page === 'collect') {
      // Favourites come newest first: the next page is below.
      if (nearBottom() && !loadingOlder && firstMessage()) {
        loadingOlder = true;
        post('loadMoreCollectMessagePullUp');
      }
      return;
    }
    if (list.scrollTop < 40 && !loadingOlder && firstMessage()) {
      loadingOlder = true;
      spinner.hidden = false;
      post(page === 'chat' ? 'loadMoreHistoryMessage' : page === 'collect' ? 'loadMoreCollectMessagePullUp' : 'loadMoreHistoryMessagePullDown');
    } else if (page === 'history' && nearBottom() && !loadingNewer && firstMessage()) {
      loadingNewer = true;
      post('loadMoreHistoryMessagePullUp');
    }
  });

  post('getOwnInfo');
  post('getServerTime');
})();
