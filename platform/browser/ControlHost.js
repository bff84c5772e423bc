// Runs in every document of a hosted page (every frame) before the page's own scripts. It lets the
// page create registered controls, as <object classid="clsid:..."> elements and through
// `new ActiveXObject(progid)`, and script their members by name. Every request goes synchronously to
// the host through the control scheme; the host decides on each one whether the calling frame may
// do it. The secrets here are the page's key to open a document and the document's token, which the
// host gives at the first creation: markup and workers cannot know them, so only this script's own
// requests reach a control. A document written by script runs a copy that the document which
// reached it started (adopted): a blank window's copy shows its controls once the host has told it
// which window it is.
(function install(copied) {
  'use strict';
  // What a window whose documents run this script holds: the way for scripts of other documents of
  // the page to reach the controls of this one's elements.
  const MARKER = Symbol.for('platform.control-host');
  if (Object.prototype.hasOwnProperty.call(window, MARKER)) return;
  const SCHEME = '%SCHEME%:';
  // The page's key to open a document: only this script knows it.
  const OPEN_KEY = '%OPEN_KEY%';
  // The engine cuts URLs at 2 MB; longer arguments go up in parts first.
  const MAX_URL = 1500000;

  const apply = Reflect.apply;
  const XHR = XMLHttpRequest;
  const xhrOpen = XHR.prototype.open;
  const xhrSend = XHR.prototype.send;
  const xhrStatus = Object.getOwnPropertyDescriptor(XHR.prototype, 'status').get;
  const xhrText = Object.getOwnPropertyDescriptor(XHR.prototype, 'responseText').get;
  const jsonParse = JSON.parse;
  const jsonStringify = JSON.stringify;
  const encode = encodeURIComponent;
  const getAttribute = Element.prototype.getAttribute;
  const localName = Object.getOwnPropertyDescriptor(Element.prototype, 'localName').get;
  const ownerDocument = Object.getOwnPropertyDescriptor(Node.prototype, 'ownerDocument').get;
  const defaultView = Object.getOwnPropertyDescriptor(Document.prototype, 'defaultView').get;
  const boundingRect = Element.prototype.getBoundingClientRect;
  const isConnected = Object.getOwnPropertyDescriptor(Node.prototype, 'isConnected').get;
  const warn = console.warn;
  const ObjectElement = HTMLObjectElement;
  const objectProto = ObjectElement.prototype;
  const nextFrame = window.requestAnimationFrame.bind(window);
  const adopted = Object.getOwnPropertyDescriptor(Document.prototype, 'adoptedStyleSheets');
  const setStyle = CSSStyleDeclaration.prototype.setProperty;
  const includes = Array.prototype.includes;
  const hasOwn = Object.prototype.hasOwnProperty;
  const selectAll = Document.prototype.querySelectorAll;
  const messageData = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
  const messageSource = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'source').get;
  const stopImmediately = Event.prototype.stopImmediatePropagation;
  const randomValues = Crypto.prototype.getRandomValues;
  const randomSource = crypto;
  const computedStyle = window.getComputedStyle;
  const frameWindowGetters = [HTMLIFrameElement, HTMLFrameElement].map(
      (Frame) => Object.getOwnPropertyDescriptor(Frame.prototype, 'contentWindow').get);
  const clientGetter = (name) => Object.getOwnPropertyDescriptor(Element.prototype, name).get;
  const clientLeft = clientGetter('clientLeft');
  const clientTop = clientGetter('clientTop');
  const clientWidth = clientGetter('clientWidth');
  const clientHeight = clientGetter('clientHeight');

  let documentToken = '';
  let uploads = 0;
  // A blank window's copy: the window the host named it, once it did.
  let windowClaim = '';

  // async: true, or the function called when the request ends.
  function request(op, params, async) {
    let url = SCHEME + op + '?doc=' + documentToken;
    for (const name in params) url += '&' + name + '=' + encode(params[name]);
    const xhr = new XHR();
    apply(xhrOpen, xhr, ['GET', url, !!async]);
    if (typeof async === 'function') xhr.onloadend = async;
    apply(xhrSend, xhr, []);
    if (async) return null;
    if (apply(xhrStatus, xhr, []) !== 200) throw new Error('控件宿主没有应答');
    return jsonParse(apply(xhrText, xhr, []));
  }

  // The arguments as a JSON text, inline or uploaded in parts ("@<id>").
  function argumentsParam(control, args) {
    const text = jsonStringify(args);
    if (text.length <= MAX_URL / 9 || encode(text).length <= MAX_URL) return text;
    const id = 'u' + ++uploads;
    let start = 0;
    let size = MAX_URL;
    while (start < text.length) {
      let end = Math.min(text.length, start + size);
      // Never split a surrogate pair: encodeURIComponent refuses half of one.
      if (end < text.length && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800) --end;
      const part = text.slice(start, end);
      if (encode(part).length > MAX_URL) {
        size = Math.max(1, Math.floor(size / 2));
        continue;
      }
      const answer = request('part', {h: control.handle, up: id, data: part});
      if (!answer.ok) throw new Error(answer.error);
      start = end;
    }
    return '@' + id;
  }

  // The box where an element's content shows: an object's client box, a frame's content box.
  function contentBox(element, isFrame) {
    const r = apply(boundingRect, element, []);
    let x = r.left + apply(clientLeft, element, []);
    let y = r.top + apply(clientTop, element, []);
    let width = apply(clientWidth, element, []);
    let height = apply(clientHeight, element, []);
    if (isFrame) {
      const style = apply(computedStyle, window, [element]);
      const left = parseFloat(style.paddingLeft) || 0;
      const top = parseFloat(style.paddingTop) || 0;
      x += left;
      y += top;
      width -= left + (parseFloat(style.paddingRight) || 0);
      height -= top + (parseFloat(style.paddingBottom) || 0);
    }
    return [x, y, Math.max(0, width), Math.max(0, height)];
  }

  function viewportOf(doc) {
    const root = doc.documentElement;
    return root ? [0, 0, apply(clientWidth, root, []), apply(clientHeight, root, [])] : [0, 0, 0, 0];
  }

  // Where an element's box is and which part of it can be seen, in CSS pixels of the viewport of
  // the highest window this script reaches: the top page's, or, below a frame of another origin,
  // that frame's, whose place in the top page only its parent knows and gives the host (the
  // frame's name for it ends the text). Empty when its place cannot be known.
  function placement(element, isFrame) {
    if (!apply(isConnected, element, [])) return '';
    const box = contentBox(element, isFrame);
    let clip = viewportOf(document);
    let view = window;
    let via = '';
    try {
      while (view !== view.top) {
        const frame = view.frameElement;
        if (!frame) {
          via = view === window ? frameVia() : view[MARKER].frameVia();
          break;
        }
        const f = contentBox(frame, true);
        box[0] += f[0];
        box[1] += f[1];
        clip = [clip[0] + f[0], clip[1] + f[1], clip[2], clip[3]];
        view = view.parent;
        const outer = viewportOf(view.document);
        const left = Math.max(clip[0], outer[0]);
        const top = Math.max(clip[1], outer[1]);
        const right = Math.min(clip[0] + clip[2], outer[2]);
        const bottom = Math.min(clip[1] + clip[3], outer[3]);
        clip = [left, top, Math.max(0, right - left), Math.max(0, bottom - top)];
      }
    } catch (e) {
      return '';
    }
    const numbers = box.concat(clip).map(Math.round);
    if (via !== '') numbers.push(via);
    return numbers.join(',');
  }

  // ---- Frames of another origin ----------------------------------------------------------------
  // A frame below a parent of another origin cannot learn where it is. It names itself to its
  // parent once, with a random name; the parent's copy of this script finds the frame element of
  // the sender and tells the host that frame's box as it sees it, whenever it changes, and the
  // host places the frame's controls inside that box alone. Nobody but the parent speaks for the
  // frame's place, and nobody places a frame's control beyond the box its parent gives it.
  const FRAME_MESSAGE = 'platform.control-frame';
  let frameName = '';
  function frameVia() {
    if (frameName === '') {
      const bytes = new Uint8Array(16);
      apply(randomValues, randomSource, [bytes]);
      frameName = Array.from(bytes, (b) => (b < 16 ? '0' : '') + b.toString(16)).join('');
      window.parent.postMessage({[FRAME_MESSAGE]: frameName}, '*');
    }
    return frameName;
  }

  // This document's frames that named themselves: frame element → {via, where}.
  const framed = new Map();
  function frameWindow(element) {
    for (const get of frameWindowGetters) {
      try {
        return apply(get, element, []);
      } catch (e) {
        // not a frame of that kind
      }
    }
    return null;
  }
  function reportFrame(via, where) {
    try {
      openDocument();
      request('frame', {via: via, rect: where}, true);
    } catch (e) {
      // The host is not there: the frame's controls stay hidden.
    }
  }
  // Listened to before any of the page's listeners can be; the names go no further.
  const addListener = EventTarget.prototype.addEventListener;
  const onFrameName = (event) => {
    const data = apply(messageData, event, []);
    if (typeof data !== 'object' || data === null || !apply(hasOwn, data, [FRAME_MESSAGE])) return;
    apply(stopImmediately, event, []);
    const via = data[FRAME_MESSAGE];
    if (typeof via !== 'string' || !/^[0-9a-f]{32}$/.test(via)) return;
    const source = apply(messageSource, event, []);
    for (const frame of apply(selectAll, document, ['iframe, frame'])) {
      if (frameWindow(frame) !== source) continue;
      const known = framed.get(frame);
      if (known && known.via !== via) reportFrame(known.via, '');
      framed.set(frame, {via: via, where: undefined});
      startTracking();
      return;
    }
  };
  const listenForFrameNames = () => apply(addListener, window, ['message', onFrameName, true]);
  listenForFrameNames();
  // Opening a document drops every listener of its window, and writing a document that no script
  // has open opens it. A written document's copy opens it first and listens again, before anything
  // written runs.
  if (copied) {
    const docProto = Document.prototype;
    const nativeOpen = docProto.open;
    const nativeClose = docProto.close;
    let scriptOpened = false;
    const wrap = (name, before, after) => {
      const native = docProto[name];
      Object.defineProperty(docProto, name, {
        value: {
          [name]() {
            const mine = this === document;
            if (mine && before) before(arguments);
            const result = apply(native, this, arguments);
            if (mine && after) after(arguments);
            return result;
          },
        }[name],
        writable: true,
        enumerable: true,
        configurable: true,
      });
    };
    const openFirst = () => {
      if (scriptOpened) return;
      apply(nativeOpen, document, []);
      scriptOpened = true;
      listenForFrameNames();
    };
    wrap('write', openFirst, null);
    wrap('writeln', openFirst, null);
    // With three arguments it opens a window instead.
    wrap('open', null, (args) => {
      if (args.length >= 3) return;
      scriptOpened = true;
      listenForFrameNames();
    });
    wrap('close', null, () => {
      scriptOpened = false;
    });
  }

  const states = new WeakMap();  // element → its control
  const windowed = new Set();    // elements whose control shows a window
  let tracking = false;

  function classIdOf(element) {
    const text = apply(getAttribute, element, ['classid']);
    if (typeof text !== 'string') return null;
    const match = /^\s*clsid:\s*\{?([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})\}?\s*$/i.exec(text);
    return match ? '{' + match[1] + '}' : null;
  }

  function makeControl(answer, element) {
    const control = {handle: answer.handle, members: new Map(), methods: new Map(), element: element,
                     mark: answer.mark};
    for (const m of answer.members) control.members.set(m.name.toLowerCase(), m);
    return control;
  }

  // The document's token, asked for once; its lease, held open by the host while this document
  // lives, tells the host when the document went, and everything it made goes with it.
  function openDocument() {
    if (documentToken !== '') return;
    // A blank window opened by script: its controls wait for the host to learn which window it is.
    const params = {key: OPEN_KEY};
    if (copied && window.top === window) params.window = 1;
    const answer = request('open', params);
    if (!answer.ok) throw new Error(answer.error);
    const token = answer.doc;
    documentToken = token;
    // The lease ends with the document, or when the page rewrites it (document.open): whatever it
    // held went with it, and the next control opens the document again.
    request('lease', {}, () => {
      if (documentToken !== token) return;
      documentToken = '';
      for (const element of windowed) states.delete(element);
      windowed.clear();
      // The host forgot what this document told it of its frames: told again.
      for (const entry of framed.values()) entry.where = undefined;
    });
    if (windowClaim !== '') request('claim', {ticket: windowClaim});
  }

  // The host names the window a blank window's copy runs in.
  function claimWindow(ticket) {
    if (!copied || window.top !== window || typeof ticket !== 'string' || windowClaim !== '') return;
    windowClaim = ticket;
    if (documentToken === '') return;
    request('claim', {ticket: ticket});
    for (const element of windowed) states.get(element).where = undefined;
  }

  function create(params, element) {
    let answer;
    try {
      openDocument();
      answer = request('create', params);
    } catch (e) {
      answer = {ok: false, error: String(e && e.message)};
    }
    if (!answer.ok) {
      apply(warn, console, [answer.error]);
      return {failed: true, error: answer.error};
    }
    return makeControl(answer, element);
  }

  function invoke(control, op, member, args) {
    const params = {h: control.handle, id: member.id, args: argumentsParam(control, args)};
    if (control.element) params.rect = placement(control.element);
    const answer = request(op, params);
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }

  function method(control, member) {
    let f = control.methods.get(member.id);
    if (!f) {
      f = function () {
        return invoke(control, 'call', member, Array.from(arguments));
      };
      control.methods.set(member.id, f);
    }
    return f;
  }

  function memberOf(control, name) {
    return control && !control.failed && typeof name === 'string' ? control.members.get(name.toLowerCase()) : undefined;
  }

  function release(element) {
    const control = states.get(element);
    states.delete(element);
    windowed.delete(element);
    if (control && !control.failed) request('release', {h: control.handle}, true);
  }

  function track() {
    for (const element of windowed) {
      const control = states.get(element);
      if (!apply(isConnected, element, [])) {
        release(element);
        continue;
      }
      const where = placement(element);
      if (where !== control.where) {
        control.where = where;
        request('rect', {h: control.handle, rect: where}, true);
      }
    }
    for (const [frame, entry] of framed) {
      if (!apply(isConnected, frame, [])) {
        framed.delete(frame);
        reportFrame(entry.via, '');
        continue;
      }
      const where = placement(frame, true);
      if (where !== entry.where) {
        entry.where = where;
        reportFrame(entry.via, where);
      }
    }
    if (windowed.size > 0 || framed.size > 0) {
      nextFrame(track);
    } else {
      tracking = false;
    }
  }

  function startTracking() {
    if (!tracking) {
      tracking = true;
      nextFrame(track);
    }
  }

  // The fallback's elements take no room and its text no lines; a box that had its size from the
  // fallback keeps that size.
  function hideFallback(element) {
    const width = element.clientWidth;
    const height = element.clientHeight;
    element.style.fontSize = '0';
    element.style.lineHeight = '0';
    for (const child of element.children) child.style.setProperty('display', 'none', 'important');
    if (element.clientWidth === 0 && width > 0) element.style.width = width + 'px';
    if (element.clientHeight === 0 && height > 0) element.style.height = height + 'px';
  }

  // In print an element with a control shows its control's mark (a colour) and nothing else: the host
  // finds the mark in the pages the engine printed and draws the control there itself, so that the
  // control's pixels never enter the page.
  let printSheet = null;
  function markForPrint(element, mark) {
    if (typeof mark !== 'string') return;
    if (printSheet === null) {
      printSheet = new CSSStyleSheet();
      printSheet.replaceSync(
          '@media print { object[style*="--control-print-mark"] { visibility: visible !important;' +
          ' background: var(--control-print-mark) padding-box !important; opacity: 1 !important;' +
          ' -webkit-print-color-adjust: exact !important; print-color-adjust: exact !important;' +
          ' break-inside: avoid !important; } }');
    }
    const sheets = apply(adopted.get, document, []);
    if (!apply(includes, sheets, [printSheet])) apply(adopted.set, document, [[...sheets, printSheet]]);
    apply(setStyle, element.style, ['--control-print-mark', mark]);
  }

  // The control of an <object> element, created at its first use.
  function controlOf(element) {
    let control = states.get(element);
    if (control !== undefined) return control;
    const clsid = classIdOf(element);
    if (clsid === null) return undefined;
    control = create({clsid: clsid, rect: placement(element)}, element);
    states.set(element, control);
    if (!control.failed) {
      // The control's window takes the element's box; the fallback content is not rendered.
      if (getComputedStyle(element).display === 'inline') element.style.display = 'inline-block';
      element.style.visibility = 'hidden';
      hideFallback(element);
      markForPrint(element, control.mark);
      windowed.add(element);
      startTracking();
    }
    return control;
  }

  // An <object> element of any window of this origin: the engine wraps an element of another
  // document for the script that reaches it first, so the element may not be of this window's kind.
  function isObjectElement(value) {
    if (value === objectProto || typeof value !== 'object' || value === null) return false;
    try {
      return apply(localName, value, []) === 'object';
    } catch (e) {
      return false;
    }
  }

  // The members of an element's control, for this document's elements.
  const members = {
    get(element, name) {
      const control = controlOf(element);
      const member = memberOf(control, name);
      if (!member) return {found: false};
      return {found: true, value: member.kind === 'method' ? method(control, member) : invoke(control, 'get', member, [])};
    },
    set(element, name, value) {
      const control = controlOf(element);
      const member = memberOf(control, name);
      if (!member || member.kind !== 'property') return false;
      invoke(control, 'put', member, [value]);
      return true;
    },
    claim: claimWindow,
    frameVia: frameVia,
  };
  Object.defineProperty(window, MARKER, {value: Object.freeze(members)});

  // Whose controls an element's are: its own document's copy of this script answers for them.
  function membersOf(element) {
    const doc = apply(ownerDocument, element, []);
    if (doc === document) return members;
    const view = doc === null ? null : apply(defaultView, doc, []);
    if (view === null) return null;
    try {
      adoptWindow(view);
      return view[MARKER] || null;
    } catch (e) {
      return null;
    }
  }

  // Members of a control answer on its element: the element stays what it is for the page, and any
  // name its own interfaces do not know goes to the control.
  const elementProto = Object.getPrototypeOf(objectProto);
  Object.setPrototypeOf(objectProto, new Proxy(elementProto, {
    get(target, name, receiver) {
      if (typeof name === 'string' && !(name in target) && isObjectElement(receiver)) {
        const owner = membersOf(receiver);
        const answer = owner ? owner.get(receiver, name) : {found: false};
        if (answer.found) return answer.value;
      }
      return Reflect.get(target, name, receiver);
    },
    set(target, name, value, receiver) {
      if (typeof name === 'string' && !(name in target) && isObjectElement(receiver)) {
        const owner = membersOf(receiver);
        if (owner && owner.set(receiver, name, value)) return true;
      }
      return Reflect.set(target, name, value, receiver);
    },
  }));

  // Elements the parser or a script put into the document get their control even if no script
  // touches them; released when they leave it.
  function scan(node) {
    if (isObjectElement(node)) {
      controlOf(node);
    } else if (node.querySelectorAll) {
      for (const element of node.querySelectorAll('object[classid]')) controlOf(element);
    }
  }
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (apply(isConnected, node, [])) scan(node);
      }
    }
  }).observe(document, {childList: true, subtree: true});

  const windowless = new FinalizationRegistry((handle) => request('release', {h: handle}, true));

  function ActiveXObject(progId) {
    if (!new.target) throw new TypeError("Constructor ActiveXObject requires 'new'");
    const control = create({progid: String(progId)}, null);
    if (control.failed) throw new Error(control.error);
    const object = new Proxy({}, {
      get(target, name) {
        const member = memberOf(control, name);
        if (member) return member.kind === 'method' ? method(control, member) : invoke(control, 'get', member, []);
        return target[name];
      },
      set(target, name, value) {
        const member = memberOf(control, name);
        if (member && member.kind === 'property') {
          invoke(control, 'put', member, [value]);
        } else {
          target[name] = value;
        }
        return true;
      },
      has(target, name) {
        return memberOf(control, name) !== undefined || name in target;
      },
    });
    windowless.register(object, control.handle);
    return object;
  }
  Object.defineProperty(window, 'ActiveXObject', {value: ActiveXObject, writable: true, configurable: true});

%WRITTEN_DOCUMENTS%
  const adoptWindow = adoptWrittenDocuments(install, MARKER);
  // A copy that came after the page wrote its elements finds them here.
  if (copied) scan(document);
})(false);
