// The splash's timing, run by the document before the interface starts: the splash stays at
// least 1.2 s after this script ran and goes at the latest 2.6 s after it, fading out.
(function () {
  'use strict';
  // The browser tests set __velmoSplashNoWait before the page loads, so that only the splash's
  // own tests wait for it.
  var noWait = window.__velmoSplashNoWait === true;
  var MIN_MS = noWait ? 0 : 1200;
  var MAX_MS = 2600;
  var REMOVE_AFTER_MS = noWait ? 0 : 420;
  var now = function () {
    return window.performance && performance.now ? performance.now() : Date.now();
  };
  var loadedAt = now();
  var hidden = false;
  var scheduled = false;

  function hide() {
    if (hidden) return;
    hidden = true;
    var splash = document.getElementById('velmo-splash');
    if (!splash) return;
    splash.classList.add('velmo-hide');
    setTimeout(function () {
      if (splash.parentNode) splash.parentNode.removeChild(splash);
    }, REMOVE_AFTER_MS);
  }

  window.__hideSplash = function () {
    if (hidden) return;
    var elapsed = now() - loadedAt;
    if (elapsed >= MIN_MS) {
      hide();
    } else if (!scheduled) {
      scheduled = true;
      setTimeout(hide, MIN_MS - elapsed);
    }
  };

  setTimeout(window.__hideSplash, MAX_MS);
})();
