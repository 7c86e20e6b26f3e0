#pragma once

namespace varnoke::shell {

// Put into every window's top frame at document start, wrapped as
// (function(config){ ... })({label, updateUrl, ipEchoUrl, token, handler}). Defines
// window.__VARNOKE__: invoke, listen, label, updateUrl, ipEchoUrl, dispatch; and marks
// drag regions (data-varnoke-drag-region; "false" excludes an element).
inline constexpr const char* kBridgeScript = R"JS(
  if (window.__VARNOKE__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers[config.handler];
  var listeners = new Map();
  function invoke(cmd, args) {
    if (!port) return Promise.reject('the native bridge is not available');
    var body;
    try {
      body = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, token: config.token });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return port.postMessage(body).then(function (reply) {
      var env = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (env && env.ok === true) return env.value === undefined ? null : env.value;
      throw env && typeof env.error === 'string' ? env.error : 'no answer';
    }, function (e) {
      throw String(e && e.message ? e.message : e);
    });
  }
  function listen(event, fn) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    var entry = function (payload) { fn(payload); };
    set.add(entry);
    return function () {
      var s = listeners.get(name);
      if (s) { s.delete(entry); if (s.size === 0) listeners.delete(name); }
    };
  }
  function dispatch(event, payload) {
    var set = listeners.get(String(event));
    if (!set) return;
    Array.from(set).forEach(function (fn) {
      try { fn(payload); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, '__VARNOKE__', {
    value: Object.freeze({ invoke: invoke, listen: listen, dispatch: dispatch,
                           label: config.label, updateUrl: config.updateUrl,
                           ipEchoUrl: config.ipEchoUrl }),
    writable: false, configurable: false, enumerable: false
  });
  var DRAG = 'data-varnoke-drag-region';
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !e.target || !e.target.getAttribute) return;
    var mark = e.target.getAttribute(DRAG);
    if (mark === null || mark === 'false') return;
    e.preventDefault();
    if (e.detail === 2) invoke('plugin:window|internal_toggle_maximize').catch(function () {});
    else invoke('plugin:window|start_dragging').catch(function () {});
  }, true);
)JS";

}  // namespace varnoke::shell
