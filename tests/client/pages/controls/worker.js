// A worker of a trusted site calls the control scheme itself, with every page stamp it may guess.
function attempt() {
  var CLASS = '%7BB3BB71A4-28D1-4B96-8BB3-79692BACA0EC%7D';
  var reached = [];
  for (var stamp of ['', '1', '2', '3', '4', '5', '6', '7', '8']) {
    for (var op of ['open', 'create?doc=x&clsid=' + CLASS, 'lease?doc=x', 'get?doc=x&h=1&id=1&args=%5B%5D',
                    'release?doc=x&h=1']) {
      var xhr = new XMLHttpRequest();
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
self.onconnect = function (e) { e.ports[0].postMessage(attempt()); };
self.onmessage = function () { self.postMessage(attempt()); };
