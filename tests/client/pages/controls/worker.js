// A worker of a trusted site calls the control scheme itself, with every page stamp it may guess:
// dedicated and shared workers synchronously, a service worker (which has no XMLHttpRequest) with
// fetches. Answers what reached the host.
const CLASS = '%7BB3BB71A4-28D1-4B96-8BB3-79692BACA0EC%7D';
const STAMPS = ['', '1', '2', '3', '4', '5', '6', '7', '8'];
const OPS = ['open', 'create?doc=x&clsid=' + CLASS, 'lease?doc=x', 'get?doc=x&h=1&id=1&args=%5B%5D', 'release?doc=x&h=1'];

function attempt() {
  const reached = [];
  for (const stamp of STAMPS) {
    for (const op of OPS) {
      const xhr = new XMLHttpRequest();
      try {
        xhr.open('GET', 'control-host:' + op, false);
        if (stamp) xhr.setRequestHeader('X-Control-Page', stamp);
        xhr.send();
        if (xhr.responseText.indexOf('"ok":false') < 0) reached.push(op + ' ' + xhr.responseText);
      } catch (e) {
      }
    }
  }
  return reached;
}

async function attemptByFetch() {
  const reached = [];
  for (const stamp of STAMPS) {
    for (const op of OPS) {
      try {
        const answer = await fetch('control-host:' + op, stamp ? {headers: {'X-Control-Page': stamp}} : {});
        const text = await answer.text();
        if (text.indexOf('"ok":false') < 0) reached.push(op + ' ' + text);
      } catch (e) {
      }
    }
  }
  return reached;
}

if (typeof XMLHttpRequest === 'undefined') {
  self.addEventListener('message', (e) => e.waitUntil(attemptByFetch().then((r) => e.source.postMessage(r))));
} else {
  self.onconnect = (e) => e.ports[0].postMessage(attempt());
  self.onmessage = () => self.postMessage(attempt());
}
