// Runs in every document of a browser's pages (every frame), after the control host's script and
// before the page's own scripts. Pages written for the system's old browser rely on habits of that
// browser: they create XMLHTTP and XMLDOM objects with `new ActiveXObject(...)`, attach handlers
// with attachEvent, open dialogs with showModalDialog, print through the WebBrowser object. Each
// habit is answered here from the engine's own facilities, so it gives a page nothing it could not
// do already; the few that need the program (dialogs, printing) go to the browser over the habits
// scheme, whose host checks the caller on each request. A document written by script runs a copy
// that the document which reached it started (adopted).
(function install(adopted, windowTicket) {
  'use strict';
  const MARKER = Symbol.for('platform.page-habits');
  if (Object.prototype.hasOwnProperty.call(window, MARKER)) return;
  const SCHEME = '%SCHEME%:';
  const UNKNOWN_WINDOW = '脚本写入的空白窗口在打开它的脚本运行完之前不支持此功能';
  // Who calls: the browser whose window this is. A copy came from the document that wrote this
  // one, maybe in another window: its window's top document knows. A blank window's learns its
  // browser from the program once the opening script has run; until then it is known by the
  // ticket its opener got for the window.open that made it.
  let claimed = '';
  const ticket = typeof windowTicket === 'string' && /^[0-9a-f]{32}$/.test(windowTicket) ? windowTicket : '';
  function caller() {
    if (!adopted) return 'b=%BROWSER%';
    if (window.top === window) {
      if (claimed !== '') return 'b=' + claimed;
      return ticket !== '' ? 'b=%BROWSER%&w=' + ticket : '';
    }
    try {
      const top = window.top[MARKER];
      if (top) return top.caller();
    } catch (e) {
      // a top of another origin
    }
    return 'b=%BROWSER%';
  }
  function claim(token) {
    if (adopted && window.top === window && claimed === '' && typeof token === 'string' && /^[0-9a-f]{32}$/.test(token))
      claimed = token;
  }
  Object.defineProperty(window, MARKER, {value: Object.freeze({caller: caller, claim: claim})});
  // The arguments of the dialog this browser shows, encoded; null in other browsers and in windows
  // that a dialog's page opened.
  const DIALOG_ARGUMENTS = adopted ? null : %DIALOG%;

  const apply = Reflect.apply;
  const define = (target, name, descriptor) =>
    Object.defineProperty(target, name, Object.assign({configurable: true, enumerable: false}, descriptor));
  const method = (target, name, f) => define(target, name, {value: f, writable: true});
  const XHR = XMLHttpRequest;
  const xhrProto = XHR.prototype;
  const xhrOpen = xhrProto.open;
  const xhrSend = xhrProto.send;
  const xhrStatus = Object.getOwnPropertyDescriptor(xhrProto, 'status').get;
  const xhrText = Object.getOwnPropertyDescriptor(xhrProto, 'responseText').get;
  const jsonParse = JSON.parse;
  const jsonStringify = JSON.stringify;
  const encode = encodeURIComponent;
  const warn = console.warn;

  function request(op, params) {
    const who = caller();
    if (who === '') throw new Error(UNKNOWN_WINDOW);
    let url = SCHEME + op + '?' + who;
    for (const name in params) url += '&' + name + '=' + encode(params[name]);
    const xhr = new XHR();
    apply(xhrOpen, xhr, ['GET', url, false]);
    apply(xhrSend, xhr, []);
    if (apply(xhrStatus, xhr, []) !== 200) throw new Error('浏览器没有应答');
    const answer = jsonParse(apply(xhrText, xhr, []));
    if (!answer.ok) throw new Error(answer.error);
    return answer;
  }

  // ---- Values that cross to a dialog: every value a structured clone keeps, as JSON ----------

  const bytesToText = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const textToBytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const typedArrays = {
    Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
    Float32Array, Float64Array, BigInt64Array, BigUint64Array, DataView,
  };

  function encodeValue(value) {
    const seen = new Map();
    const lost = [];
    function walk(v, path) {
      switch (typeof v) {
        case 'undefined':
          return {$: 'u'};
        case 'boolean':
        case 'string':
          return v;
        case 'number':
          return Number.isFinite(v) && !Object.is(v, -0) ? v : {$: 'n', v: String(Object.is(v, -0) ? '-0' : v)};
        case 'bigint':
          return {$: 'b', v: String(v)};
        case 'function':
        case 'symbol':
          lost.push(path);
          return {$: 'u'};
      }
      if (v === null) return null;
      if (seen.has(v)) return {$: 'ref', i: seen.get(v)};
      const id = seen.size;
      seen.set(v, id);
      const tag = Object.prototype.toString.call(v).slice(8, -1);
      if (tag === 'Date') return {$: 'd', i: id, v: v.getTime()};
      if (tag === 'RegExp') return {$: 'r', i: id, s: v.source, f: v.flags};
      if (tag === 'Boolean' || tag === 'Number' || tag === 'String') return {$: 'p', i: id, t: tag, v: walk(v.valueOf())};
      if (tag === 'ArrayBuffer') return {$: 'ab', i: id, v: bytesToText(new Uint8Array(v))};
      if (ArrayBuffer.isView(v)) {
        return {$: 'ta', i: id, t: tag, v: bytesToText(new Uint8Array(v.buffer, v.byteOffset, v.byteLength))};
      }
      if (tag === 'Error') return {$: 'e', i: id, n: v.name, m: v.message};
      if (tag === 'Map') return {$: 'm', i: id, v: Array.from(v, ([k, x], n) => [walk(k, path + '.key' + n), walk(x, path + '.' + n)])};
      if (tag === 'Set') return {$: 's', i: id, v: Array.from(v, (x, n) => walk(x, path + '.' + n))};
      if (Array.isArray(v)) return {$: 'a', i: id, v: Array.from(v, (x, n) => walk(x, path + '[' + n + ']'))};
      if (tag !== 'Object' && tag !== 'Arguments') {
        // Windows, elements, blobs: a structured clone refuses them too.
        lost.push(path);
        return {$: 'u'};
      }
      const out = {};
      for (const key of Object.keys(v)) out[key] = walk(v[key], path + '.' + key);
      return {$: 'o', i: id, v: out};
    }
    const text = jsonStringify(walk(value, 'value'));
    if (lost.length > 0) {
      apply(warn, console, ['对话框参数中不能复制的值当作 undefined：' + lost.join(', ')]);
    }
    return text;
  }

  function decodeValue(text) {
    const made = [];
    function walk(v) {
      if (v === null || typeof v !== 'object') return v;
      switch (v.$) {
        case 'u':
          return undefined;
        case 'n':
          return v.v === '-0' ? -0 : Number(v.v);
        case 'b':
          return BigInt(v.v);
        case 'ref':
          return made[v.i];
        case 'd':
          return (made[v.i] = new Date(v.v));
        case 'r':
          return (made[v.i] = new RegExp(v.s, v.f));
        case 'p':
          return (made[v.i] = Object(walk(v.v)));
        case 'ab':
          return (made[v.i] = textToBytes(v.v).buffer);
        case 'ta': {
          const bytes = textToBytes(v.v);
          const Type = typedArrays[v.t] || Uint8Array;
          const size = Type === DataView ? 1 : Type.BYTES_PER_ELEMENT;
          return (made[v.i] = new Type(bytes.buffer, 0, Type === DataView ? bytes.length : bytes.length / size));
        }
        case 'e': {
          const Type = {EvalError, RangeError, ReferenceError, SyntaxError, TypeError, URIError}[v.n] || Error;
          return (made[v.i] = new Type(v.m));
        }
        case 'm': {
          const map = (made[v.i] = new Map());
          for (const [k, x] of v.v) map.set(walk(k), walk(x));
          return map;
        }
        case 's': {
          const set = (made[v.i] = new Set());
          for (const x of v.v) set.add(walk(x));
          return set;
        }
        case 'a': {
          const array = (made[v.i] = []);
          v.v.forEach((x, n) => (array[n] = walk(x)));
          return array;
        }
        case 'o': {
          const object = (made[v.i] = {});
          for (const key of Object.keys(v.v)) object[key] = walk(v.v[key]);
          return object;
        }
        default:
          return undefined;
      }
    }
    return walk(jsonParse(text));
  }

  // ---- XMLDOM: the engine's XML documents with the members the old DOM had ---------------------

  const XmlSerializer = XMLSerializer;
  const Parser = DOMParser;
  const xmlStates = new WeakMap();  // document → its loading state and properties
  const XHTML = 'http://www.w3.org/1999/xhtml';

  function documentOf(node) {
    return node.nodeType === Node.DOCUMENT_NODE ? node : node.ownerDocument;
  }
  function isXmlNode(node) {
    const doc = node instanceof Node ? documentOf(node) : null;
    return doc !== null && !(doc instanceof HTMLDocument);
  }
  function stateOf(doc) {
    let state = xmlStates.get(doc);
    if (!state) {
      state = {async: true, parseError: parseErrorOf(null), language: 'XPath', namespaces: {}, declaration: '',
               preserveWhiteSpace: false};
      xmlStates.set(doc, state);
    }
    return state;
  }

  function parseErrorOf(fault) {
    return Object.freeze({
      errorCode: fault ? -1072896659 : 0,
      reason: fault ? fault.reason : '',
      line: fault ? fault.line : 0,
      linepos: fault ? fault.linepos : 0,
      filepos: 0,
      srcText: fault ? fault.srcText : '',
      url: fault ? fault.url || '' : '',
    });
  }

  // The text as an XML document, or the fault the engine's parser found.
  function parseXml(text, url) {
    const parsed = new Parser().parseFromString(text, 'text/xml');
    const error = parsed.getElementsByTagNameNS(XHTML, 'parsererror')[0];
    if (!error) return {doc: parsed};
    const said = error.textContent;
    const where = /line (\d+) at column (\d+):\s*([^\n]*)/.exec(said);
    const line = where ? Number(where[1]) : 0;
    return {
      fault: {
        reason: where ? where[3].trim() : said.trim(),
        line: line,
        linepos: where ? Number(where[2]) : 0,
        srcText: line > 0 ? (String(text).split(/\r?\n/)[line - 1] || '') : '',
        url: url,
      },
    };
  }

  function takeContent(doc, text, url) {
    const state = stateOf(doc);
    const result = parseXml(String(text), url);
    doc.replaceChildren();
    if (result.fault) {
      state.parseError = parseErrorOf(result.fault);
      state.declaration = '';
      return false;
    }
    state.parseError = parseErrorOf(null);
    const declaration = /^\uFEFF?\s*(<\?xml\s[^?]*\?>)/.exec(String(text));
    state.declaration = declaration ? declaration[1] : '';
    for (const node of Array.from(result.doc.childNodes)) doc.appendChild(doc.importNode(node, true));
    if (!state.preserveWhiteSpace) dropBlankText(doc);
    return true;
  }

  // The old DOM dropped text nodes of white space only, unless asked to keep them.
  function dropBlankText(doc) {
    const walker = doc.createTreeWalker(doc, NodeFilter.SHOW_TEXT);
    const blank = [];
    while (walker.nextNode()) {
      if (/^\s*$/.test(walker.currentNode.data)) blank.push(walker.currentNode);
    }
    for (const node of blank) node.remove();
  }

  function fireReadyState(doc) {
    const handler = doc.onreadystatechange;
    if (typeof handler === 'function') apply(handler, doc, []);
  }

  // A document of the old DOM's members: an engine XML document, so everything standard works too.
  function decorateXmlDocument(doc) {
    const state = stateOf(doc);
    define(doc, 'async', {get: () => state.async, set: (v) => (state.async = !!v)});
    define(doc, 'parseError', {get: () => state.parseError});
    define(doc, 'preserveWhiteSpace', {get: () => state.preserveWhiteSpace, set: (v) => (state.preserveWhiteSpace = !!v)});
    define(doc, 'readyState', {value: 4, writable: true});
    define(doc, 'validateOnParse', {value: false, writable: true});
    define(doc, 'resolveExternals', {value: false, writable: true});
    define(doc, 'onreadystatechange', {value: null, writable: true});
    method(doc, 'loadXML', function loadXML(text) {
      return takeContent(doc, text, '');
    });
    method(doc, 'load', function load(url) {
      const address = new URL(String(url), document.baseURI).href;
      const xhr = new XHR();
      const finish = () => {
        const ok = xhr.status >= 200 && xhr.status < 300 && takeContent(doc, xhr.responseText, address);
        if (!ok && state.parseError.errorCode === 0) {
          state.parseError = parseErrorOf({reason: '无法读取 ' + address + '（' + xhr.status + '）', line: 0, linepos: 0,
                                           srcText: '', url: address});
          doc.replaceChildren();
        }
        doc.readyState = 4;
        return ok;
      };
      apply(xhrOpen, xhr, ['GET', address, state.async]);
      if (!state.async) {
        try {
          apply(xhrSend, xhr, []);
        } catch (e) {
          state.parseError = parseErrorOf({reason: String(e && e.message), line: 0, linepos: 0, srcText: '', url: address});
          doc.replaceChildren();
          return false;
        }
        const ok = finish();
        fireReadyState(doc);
        return ok;
      }
      doc.readyState = 1;
      xhr.onloadend = () => {
        finish();
        fireReadyState(doc);
      };
      apply(xhrSend, xhr, []);
      return true;
    });
    method(doc, 'setProperty', function setProperty(name, value) {
      if (name === 'SelectionLanguage') {
        state.language = String(value);
      } else if (name === 'SelectionNamespaces') {
        state.namespaces = {};
        const re = /xmlns(?::([\w.-]+))?\s*=\s*(['"])(.*?)\2/g;
        for (let m = re.exec(String(value)); m; m = re.exec(String(value))) state.namespaces[m[1] || ''] = m[3];
      }
    });
    method(doc, 'getProperty', function getProperty(name) {
      if (name === 'SelectionLanguage') return state.language;
      if (name === 'SelectionNamespaces') {
        return Object.keys(state.namespaces).map((p) => 'xmlns' + (p ? ':' + p : '') + "='" + state.namespaces[p] + "'").join(' ');
      }
      return undefined;
    });
    method(doc, 'createNode', function createNode(type, name, namespace) {
      const ns = namespace ? String(namespace) : null;
      switch (typeof type === 'string' ? {element: 1, attribute: 2, text: 3, cdatasection: 4, processinginstruction: 7,
                                           comment: 8, documentfragment: 11}[type.toLowerCase()] : Number(type)) {
        case 1:
          return ns ? doc.createElementNS(ns, name) : doc.createElement(name);
        case 2:
          return ns ? doc.createAttributeNS(ns, name) : doc.createAttribute(name);
        case 3:
          return doc.createTextNode('');
        case 4:
          return doc.createCDATASection('');
        case 7:
          return doc.createProcessingInstruction(name, '');
        case 8:
          return doc.createComment('');
        case 11:
          return doc.createDocumentFragment();
        default:
          throw new TypeError('createNode：不支持的节点类型 ' + type);
      }
    });
    return doc;
  }

  function createXmlDocument() {
    return decorateXmlDocument(document.implementation.createDocument(null, null, null));
  }

  function selection(context, expression, single) {
    const doc = documentOf(context);
    const namespaces = xmlStates.has(doc) ? stateOf(doc).namespaces : {};
    const resolver = (prefix) => namespaces[prefix] || null;
    if (single) {
      return doc.evaluate(String(expression), context, resolver, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    }
    const found = doc.evaluate(String(expression), context, resolver, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const list = [];
    for (let i = 0; i < found.snapshotLength; ++i) list.push(found.snapshotItem(i));
    let cursor = 0;
    method(list, 'item', (i) => list[i] === undefined ? null : list[i]);
    method(list, 'nextNode', () => (cursor < list.length ? list[cursor++] : null));
    method(list, 'reset', () => {
      cursor = 0;
    });
    return list;
  }

  function xmlText(node) {
    if (node.nodeType === Node.DOCUMENT_NODE) {
      const state = xmlStates.get(node);
      const body = Array.from(node.childNodes, xmlText).join('\r\n');
      const declared = node.firstChild && node.firstChild.nodeType === Node.PROCESSING_INSTRUCTION_NODE &&
                       node.firstChild.target.toLowerCase() === 'xml';
      return state && state.declaration && !declared ? state.declaration + '\r\n' + body : body;
    }
    // The engine's serializer refuses a declaration made as a node, which the old DOM allowed.
    if (node.nodeType === Node.PROCESSING_INSTRUCTION_NODE) return '<?' + node.target + ' ' + node.data + '?>';
    if (node.nodeType === Node.ATTRIBUTE_NODE) {
      return node.name + '="' + node.value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;') + '"';
    }
    return new XmlSerializer().serializeToString(node);
  }

  function transform(node, style) {
    const processor = new XSLTProcessor();
    processor.importStylesheet(style);
    const out = processor.transformToDocument(node);
    if (!out) throw new Error('transformNode：样式表不能转换此节点');
    const root = out.documentElement;
    // Text output comes back as a <pre> of the engine.
    if (root && root.namespaceURI === XHTML && root.localName === 'pre' && root.id === 'transformiix:result') return root.textContent;
    return Array.from(out.childNodes, (n) => new XmlSerializer().serializeToString(n)).join('');
  }

  // Members that nodes of XML documents have in the old DOM. Nodes of the page's own HTML document
  // keep what they are: the getters answer undefined there, as for any unknown name.
  function xmlMember(name, get, set) {
    define(Node.prototype, name, {
      get() {
        return isXmlNode(this) ? apply(get, this, []) : undefined;
      },
      set(value) {
        if (set && isXmlNode(this)) {
          apply(set, this, [value]);
        } else {
          define(this, name, {value: value, writable: true, enumerable: true});
        }
      },
    });
  }
  xmlMember('xml', function () {
    return xmlText(this);
  });
  xmlMember('text', function () {
    return this.nodeType === Node.DOCUMENT_NODE ? (this.documentElement ? this.documentElement.textContent : '') : this.textContent;
  }, function (value) {
    this.textContent = String(value);
  });
  xmlMember('baseName', function () {
    return this.localName || '';
  });
  xmlMember('nodeTypedValue', function () {
    return this.nodeValue !== null ? this.nodeValue : this.textContent;
  });
  xmlMember('selectSingleNode', function () {
    const node = this;
    return function selectSingleNode(expression) {
      return selection(node, expression, true);
    };
  });
  xmlMember('selectNodes', function () {
    const node = this;
    return function selectNodes(expression) {
      return selection(node, expression, false);
    };
  });
  xmlMember('transformNode', function () {
    const node = this;
    return function transformNode(style) {
      return transform(node, style);
    };
  });

  // ---- XMLHTTP: the engine's request, with the old object's ready states --------------------

  function XmlHttpRequest() {
    const self = this;
    let xhr = null;
    let state = 0;
    let async = true;
    let xml = null;
    const advance = (to) => {
      while (state < to) {
        state += 1;
        const handler = self.onreadystatechange;
        if (typeof handler === 'function') apply(handler, self, []);
      }
    };
    this.onreadystatechange = null;
    define(this, 'readyState', {get: () => state});
    define(this, 'status', {get: () => (xhr ? xhr.status : 0)});
    define(this, 'statusText', {get: () => (xhr ? xhr.statusText : '')});
    define(this, 'responseText', {get: () => (xhr && xhr.readyState >= 3 ? xhr.responseText : '')});
    define(this, 'responseXML', {
      get() {
        if (!xhr || xhr.readyState < 4) return null;
        if (xml === null) {
          xml = createXmlDocument();
          xml.loadXML(xhr.responseText);
        }
        return xml;
      },
    });
    method(this, 'open', function open(verb, url, isAsync, user, password) {
      xhr = new XHR();
      xml = null;
      state = 0;
      async = isAsync === undefined ? true : !!isAsync;
      const args = [String(verb), String(url), async];
      if (user !== undefined) args.push(user, password);
      apply(xhrOpen, xhr, args);
      if (async) xhr.onreadystatechange = () => advance(xhr.readyState === 4 ? 4 : Math.min(xhr.readyState, 3));
      advance(1);
    });
    method(this, 'send', function send(body) {
      if (!xhr) throw new Error('send：请先调用 open');
      const payload = body instanceof Node && isXmlNode(body) ? xmlText(body) : body === undefined ? null : body;
      apply(xhrSend, xhr, [payload]);
      if (!async) advance(4);
    });
    method(this, 'setRequestHeader', (name, value) => xhr.setRequestHeader(name, value));
    method(this, 'getResponseHeader', (name) => (xhr ? xhr.getResponseHeader(name) : null));
    method(this, 'getAllResponseHeaders', () => (xhr ? xhr.getAllResponseHeaders() : ''));
    method(this, 'abort', () => {
      if (xhr) {
        xhr.onreadystatechange = null;
        xhr.abort();
      }
      state = 0;
    });
  }

  // ---- ActiveXObject: these built-ins here, every other id to the control host -----------------

  const builtIns = new Map();
  for (const id of ['Microsoft.XMLHTTP', 'Msxml2.XMLHTTP', 'Msxml2.XMLHTTP.3.0', 'Msxml2.XMLHTTP.6.0']) {
    builtIns.set(id.toLowerCase(), () => new XmlHttpRequest());
  }
  for (const id of ['Microsoft.XMLDOM', 'Msxml2.DOMDocument', 'Msxml2.DOMDocument.3.0', 'Msxml2.DOMDocument.6.0',
                    'Microsoft.FreeThreadedXMLDOM', 'Msxml2.FreeThreadedDOMDocument']) {
    builtIns.set(id.toLowerCase(), createXmlDocument);
  }
  const HostActiveXObject = window.ActiveXObject;
  function ActiveXObject(progId) {
    if (!new.target) throw new TypeError("Constructor ActiveXObject requires 'new'");
    const builtIn = builtIns.get(String(progId).toLowerCase());
    if (builtIn) return builtIn();
    if (typeof HostActiveXObject !== 'function') throw new Error('控件 ' + progId + ' 没有安装，请管理员安装后再试');
    return Reflect.construct(HostActiveXObject, [progId]);
  }
  define(window, 'ActiveXObject', {value: ActiveXObject, writable: true});

  // ---- attachEvent: handlers called as the old browser called them ---------------------------

  const attached = new WeakMap();  // target → "type" → handler → listener
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  const eventType = (name) => String(name).replace(/^on/i, '').toLowerCase();
  function attachEvent(name, handler) {
    if (typeof handler !== 'function') return false;
    const type = eventType(name);
    let byType = attached.get(this);
    if (!byType) attached.set(this, (byType = new Map()));
    let byHandler = byType.get(type);
    if (!byHandler) byType.set(type, (byHandler = new Map()));
    if (byHandler.has(handler)) return true;
    // The old browser called them on the window, with window.event set for the call.
    const listener = (event) => apply(handler, window, [event]);
    byHandler.set(handler, listener);
    apply(addListener, this, [type, listener]);
    return true;
  }
  function detachEvent(name, handler) {
    const byHandler = attached.has(this) ? attached.get(this).get(eventType(name)) : undefined;
    const listener = byHandler ? byHandler.get(handler) : undefined;
    if (!listener) return;
    byHandler.delete(handler);
    apply(removeListener, this, [eventType(name), listener]);
  }
  for (const proto of [Window.prototype, Document.prototype, Element.prototype]) {
    method(proto, 'attachEvent', attachEvent);
    method(proto, 'detachEvent', detachEvent);
  }
  // Older engines lacked some of the event's old members.
  const eventProto = Event.prototype;
  if (!('srcElement' in eventProto)) define(eventProto, 'srcElement', {get() { return this.target; }});
  if (!('returnValue' in eventProto)) {
    define(eventProto, 'returnValue', {get() { return !this.defaultPrevented; }, set(v) { if (v === false) this.preventDefault(); }});
  }
  if (!('cancelBubble' in eventProto)) {
    define(eventProto, 'cancelBubble', {get() { return false; }, set(v) { if (v) this.stopPropagation(); }});
  }

  // ---- document.createElement("<tag attr=...>") ---------------------------------------------

  const createElement = Document.prototype.createElement;
  method(Document.prototype, 'createElement', {
    createElement(name) {
      if (typeof name === 'string' && /^\s*</.test(name) && this instanceof HTMLDocument) {
        const template = apply(createElement, this, ['template']);
        template.innerHTML = name;
        const made = template.content.firstElementChild;
        if (!made) throw new DOMException("The tag name provided ('" + name + "') is not a valid name.", 'InvalidCharacterError');
        return this.adoptNode(made);
      }
      return apply(createElement, this, arguments);
    },
  }.createElement);

  // ---- Printing: the print command of pages and the WebBrowser object ------------------------

  const execCommand = Document.prototype.execCommand;
  method(Document.prototype, 'execCommand', {
    execCommand(command) {
      if (String(command).toLowerCase() === 'print' && this.defaultView) {
        this.defaultView.print();
        return true;
      }
      return apply(execCommand, this, arguments);
    },
  }.execCommand);

  const WEB_BROWSER = /^\s*clsid:\s*\{?8856F961-340A-11D0-A96B-00C04FD705A2\}?\s*$/i;
  const objectProto = HTMLObjectElement.prototype;
  const objectParent = Object.getPrototypeOf(objectProto);
  function execWB(command, option) {
    request('execwb', {cmd: Number(command) | 0, opt: Number(option) | 0});
  }
  for (const name of ['ExecWB', 'execWB', 'execwb']) {
    define(objectProto, name, {
      get() {
        const classId = this.getAttribute('classid');
        // Other objects' members of that name belong to their controls.
        return typeof classId === 'string' && WEB_BROWSER.test(classId) ? execWB : Reflect.get(objectParent, name, this);
      },
      set(value) {
        define(this, name, {value: value, writable: true, enumerable: true});
      },
    });
  }

  // ---- Closing a window still being written -------------------------------------------------

  // The engine stops writing a document once its window is asked to close, so a print page whose
  // own script prints and closes its window (inside the opener's document.write) would lose what
  // follows that script. The close waits until the document is whole, as it did in the old browser.
  if (adopted && ticket !== '' && window.top === window) {
    const readyState = Object.getOwnPropertyDescriptor(Document.prototype, 'readyState').get;
    const nativeClose = window.close;
    let closeAsked = false;
    method(window, 'close', {
      close() {
        if (apply(readyState, document, []) === 'complete') return apply(nativeClose, window, []);
        if (closeAsked) return undefined;
        closeAsked = true;
        // Whatever closes windows then: the program's own close, once it is there.
        apply(addListener, window, ['load', () => setTimeout(() => window.close())]);
        return undefined;
      },
    }.close);
  }

  // ---- Dialogs -------------------------------------------------------------------------------

  function dialog(modal) {
    return function (url, args, features) {
      const address = new URL(url === undefined ? 'about:blank' : String(url), document.baseURI).href;
      const answer = request('dialog', {url: address, args: encodeValue(args), features: features === undefined ? '' : String(features),
                                        modal: modal ? 1 : 0});
      return modal && typeof answer.value === 'string' ? decodeValue(answer.value) : undefined;
    };
  }
  method(window, 'showModalDialog', {
    showModalDialog(url, args, features) {
      return apply(dialog(true), this, [url, args, features]);
    },
  }.showModalDialog);
  method(window, 'showModelessDialog', {
    showModelessDialog(url, args, features) {
      return apply(dialog(false), this, [url, args, features]);
    },
  }.showModelessDialog);

  if (DIALOG_ARGUMENTS !== null && window === window.top) {
    const args = decodeValue(DIALOG_ARGUMENTS);
    define(window, 'dialogArguments', {get: () => args});
    let returned;
    define(window, 'returnValue', {get: () => returned, set: (v) => (returned = v), enumerable: true});
    // The browser reads it when the dialog closes.
    define(window, '%RETURN%', {value: () => encodeValue(returned)});
  }

%WRITTEN_DOCUMENTS%
  // A blank window that a script opens may be written and scripted before that script ends: its
  // copy carries a ticket for the window, which the program pairs with the window the engine makes.
  const isBlank = (url) => url === undefined || url === null || String(url) === '' || String(url) === 'about:blank';
  adoptWrittenDocuments(install, MARKER, {
    announce(url) {
      if (!isBlank(url)) return '';  // the window loads a document of its own, which knows its browser
      try {
        const given = String(request('opening', {}).ticket);
        return /^[0-9a-f]{32}$/.test(given) ? given : '';
      } catch (e) {
        return '';
      }
    },
    settle(windowTicket, made) {
      try {
        request('opened', {ticket: windowTicket, made: made ? 1 : 0});
      } catch (e) {
        // the written document's calls say why
      }
    },
  });
})(false);
