  // ---- Documents written by script -------------------------------------------------------------
  // The engine runs the scripts of a page only in documents it loads. A frame without an address
  // and a blank window that a page fills with document.write are documents of the page's origin
  // that the engine never loaded: the document that reaches one runs its own copy of this script
  // there, before the page can touch it (when it takes the frame's window or document, opens the
  // window, or the frame joins the document). `install` is the script's own function; its copy runs
  // as `install(true)`. `marker` names what a document that runs the script holds on its window.
  // `windows`, if given, follows each window.open: announce(url) before it, giving a ticket (or
  // ''), and settle(ticket, made) after it, made telling whether it made a new blank window, whose
  // copy then runs as `install(true, ticket)`.
  // Returns the function that brings a window the script, if it is of this origin and lacks it.
  function adoptWrittenDocuments(install, marker, windows) {
    const apply = Reflect.apply;
    const hasOwn = Object.prototype.hasOwnProperty;
    const createElement = Document.prototype.createElement;
    const appendChild = Node.prototype.appendChild;
    const removeChild = Node.prototype.removeChild;
    const setText = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent').set;
    const rootOf = Object.getOwnPropertyDescriptor(Document.prototype, 'documentElement').get;
    const parentOf = Object.getOwnPropertyDescriptor(Node.prototype, 'parentNode').get;
    const selectAll = Document.prototype.querySelectorAll;
    const elementSelectAll = Element.prototype.querySelectorAll;
    const localName = Object.getOwnPropertyDescriptor(Element.prototype, 'localName').get;
    const nonceOf = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'nonce').get;
    const setAttribute = Element.prototype.setAttribute;
    const currentScript = Object.getOwnPropertyDescriptor(Document.prototype, 'currentScript').get;
    const selectOne = Document.prototype.querySelector;
    const warn = console.warn;
    const text = apply(Function.prototype.toString, install, []);
    const source = (ticket) => '(' + text + ')(true' + (ticket ? ", '" + ticket + "'" : '') + ');';
    const urlOf = Object.getOwnPropertyDescriptor(Document.prototype, 'URL').get;
    const frameWindows = [];
    for (const Frame of [HTMLIFrameElement, HTMLFrameElement]) {
      frameWindows.push(Object.getOwnPropertyDescriptor(Frame.prototype, 'contentWindow').get);
    }

    // The page's own nonce, which its content security policy may ask of every inline script: the
    // copy runs as one of the page's scripts, and the policy stays as strict as the page made it.
    function pageNonce() {
      for (const find of [() => apply(currentScript, document, []),
                          () => apply(selectOne, document, ['script[nonce]'])]) {
        try {
          const script = find();
          const nonce = script ? apply(nonceOf, script, []) : '';
          if (nonce) return nonce;
        } catch (e) {
          // not an HTML script
        }
      }
      return '';
    }

    function adopt(win, ticket) {
      let doc;
      try {
        if (win === null || win === undefined || apply(hasOwn, win, [marker])) return;
        doc = win.document;  // a window's own, which no page can replace
      } catch (e) {
        return;  // another origin's: the engine gives its documents the script
      }
      if (!doc) return;
      // Run as a script of that document, so that it lives in that window; the text goes again at
      // once and the element with it.
      const script = apply(createElement, doc, ['script']);
      const nonce = pageNonce();
      if (nonce) apply(setAttribute, script, ['nonce', nonce]);
      apply(setText, script, [source(ticket)]);
      const parent = apply(rootOf, doc, []) || doc;
      try {
        apply(appendChild, parent, [script]);
      } finally {
        apply(setText, script, ['']);
        if (apply(parentOf, script, []) === parent) apply(removeChild, parent, [script]);
      }
      if (!apply(hasOwn, win, [marker])) {
        apply(warn, console, ['此网页的内容安全策略不允许没有 nonce 的内联脚本：由脚本写入的文档中没有控件，也没有旧式浏览器的用法']);
      }
    }

    function frameWindow(element) {
      for (const get of frameWindows) {
        try {
          return apply(get, element, []);
        } catch (e) {
          // not a frame of that kind
        }
      }
      return null;
    }

    for (const Frame of [HTMLIFrameElement, HTMLFrameElement]) {
      for (const name of ['contentWindow', 'contentDocument']) {
        const descriptor = Object.getOwnPropertyDescriptor(Frame.prototype, name);
        const get = descriptor.get;
        descriptor.get = {
          [name]() {
            // Scripts injected earlier wrap the same getter: theirs go first, in their order.
            const value = apply(get, this, []);
            adopt(frameWindow(this));
            return value;
          },
        }[name];
        Object.defineProperty(Frame.prototype, name, descriptor);
      }
    }

    // A window that window.open made just now: of this origin, with its first, empty document,
    // and without the script yet.
    function isNewBlank(win) {
      try {
        return win !== null && win !== undefined && !apply(hasOwn, win, [marker]) &&
               apply(urlOf, win.document, []) === 'about:blank';
      } catch (e) {
        return false;  // another origin's
      }
    }

    const open = window.open;
    Object.defineProperty(window, 'open', {
      value: {
        open() {
          const ticket = windows ? windows.announce(arguments[0]) : '';
          let opened = null;
          try {
            opened = apply(open, this, arguments);
          } finally {
            const made = ticket !== '' && isNewBlank(opened);
            adopt(opened, made ? ticket : '');
            if (ticket !== '') windows.settle(ticket, made);
          }
          return opened;
        },
      }.open,
      writable: true,
      enumerable: true,
      configurable: true,
    });

    // Frames that join the document, however they came.
    function scanFrames(node) {
      let name = '';
      try {
        name = apply(localName, node, []);
      } catch (e) {
        return;  // not an element
      }
      if (name === 'iframe' || name === 'frame') adopt(frameWindow(node));
      for (const frame of apply(elementSelectAll, node, ['iframe, frame'])) adopt(frameWindow(frame));
    }
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) scanFrames(node);
      }
    }).observe(document, {childList: true, subtree: true});
    for (const frame of apply(selectAll, document, ['iframe, frame'])) adopt(frameWindow(frame));
    return adopt;
  }
