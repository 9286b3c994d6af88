// A small stand-in for the interface's desktop shell services, speaking the bridge protocol.
const pending = new Map();
let nextId = 1;
window.__kalvoBridge = {
  resolve(id, value) {
    pending.get(id)?.resolve(value);
    pending.delete(id);
  },
  reject(id, text) {
    pending.get(id)?.reject(new Error(text));
    pending.delete(id);
  },
};
window.kalvoCall = function (kind, name, args) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.kalvo.postMessage(JSON.stringify({ id, kind, name, args }));
  });
};
// Every call's outcome, for the tests: {ok: value} or {err: text}.
window.kalvoTry = async function (kind, name, args) {
  try {
    return { ok: await window.kalvoCall(kind, name, args) };
  } catch (e) {
    return { err: e.message };
  }
};

window.__events = [];
for (const name of ['drag-enter', 'drag-over', 'drop', 'drag-leave']) {
  window.addEventListener('kalvo:' + name, (e) => {
    window.__events.push({ name, detail: e.detail });
    log(name + ' ' + JSON.stringify(e.detail));
  });
}

function log(text) {
  document.getElementById('log').textContent += text + '\n';
}
window.kalvoLog = log;

document.getElementById('open').addEventListener('click', async () => {
  window.__lastOpen = await window.kalvoTry('open-dialog', '', {
    filterName: 'Ficheiros Excel',
    extensions: ['xlsx', 'xls', 'xlsm'],
  });
  log('open ' + JSON.stringify(window.__lastOpen));
});
document.getElementById('save').addEventListener('click', async () => {
  window.__lastSave = await window.kalvoTry('save-dialog', '', {
    defaultName: 'secclass-v2.0.xml',
    filterName: 'XML',
    extensions: ['xml'],
  });
  log('save ' + JSON.stringify(window.__lastSave));
});

// Local storage survives a restart outside automation: each start counts itself, and names the
// count in a request the shell's debug log shows.
const visits = Number(localStorage.getItem('visits') || 0) + 1;
localStorage.setItem('visits', String(visits));
const info = await window.kalvoCall('app-info', `visit-${visits}`, {});
document.getElementById('status').textContent = `${info.name} ${info.version} — pronto`;
window.__hideSplash();
