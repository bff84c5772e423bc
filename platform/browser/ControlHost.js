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

  // Where an element's content box is, in the top page's viewport (CSS pixels), and which part of
  // it can be seen; null when this frame's place in the top page cannot be known.
  function placement(element) {
    if (!apply(isConnected, element, [])) return '';
    const r = apply(boundingRect, element, []);
    let x = r.left + element.clientLeft;
    let y = r.top + element.clientTop;
    const width = element.clientWidth;
    const height = element.clientHeight;
    let clip = [0, 0, document.documentElement.clientWidth, document.documentElement.clientHeight];
    let view = window;
    try {
      while (view !== view.top) {
        const frame = view.frameElement;
        if (!frame) return '';
        const f = apply(boundingRect, frame, []);
        const dx = f.left + frame.clientLeft;
        const dy = f.top + frame.clientTop;
        x += dx;
        y += dy;
        clip = [clip[0] + dx, clip[1] + dy, clip[2], clip[3]];
        view = view.parent;
        const outer = [0, 0, view.document.documentElement.clientWidth, view.document.documentElement.clientHeight];
        const left = Math.max(clip[0], outer[0]);
        const top = Math.max(clip[1], outer[1]);
        const right = Math.min(clip[0] + clip[2], outer[2]);
        const bottom = Math.min(clip[1] + clip[3], outer[3]);
        clip = [left, top, Math.max(0, right - left), Math.max(0, bottom - top)];
      }
    } catch (e) {
      return '';
    }
    return [x, y, width, height].concat(clip).map(Math.round).join(',');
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
    if (windowed.size > 0) {
      nextFrame(track);
    } else {
      tracking = false;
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
      if (!tracking) {
        tracking = true;
        nextFrame(track);
      }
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
