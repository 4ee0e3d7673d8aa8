/*
 * Holds the JavaScript bridge that is injected into pages; bridge_script returns it as a view. The
 * script posts JSON messages with numeric ids through the orvanta message handler and keeps each
 * pending promise by its id. It exposes a frozen window.__ORVANTA__ object with invoke, listen,
 * window actions and ready. Native code answers by calling window.__ORVANTA_DELIVER__ with a JSON
 * array whose reply items settle pending requests and whose event items go to listeners.
 */
#include "platform/linux/bridge_script.hpp"

namespace orv::platform {
namespace {

// The early check on window.__ORVANTA__ makes a second injection do nothing. A reply's value is
// itself a JSON string: if it cannot be parsed, the promise is rejected with 'invalid reply', and
// any ok value other than true rejects with the value. A listener that throws has its error
// rethrown from a timer, so the remaining listeners still run. Window actions attach an empty
// catch, so an ignored refusal raises no unhandled rejection.
constexpr std::string_view kScript = R"js((() => {
  'use strict';
  if (window.__ORVANTA__) return;
  const channel = window.webkit.messageHandlers.orvanta;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const post = (msg) => channel.postMessage(JSON.stringify(msg));

  const request = (msg) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      post(Object.assign({}, msg, { id }));
    } catch (e) {
      pending.delete(id);
      reject(String(e));
    }
  });

  const later = (e) => setTimeout(() => { throw e; }, 0);

  const onReply = (m) => {
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    let value;
    try {
      value = JSON.parse(m.value);
    } catch (e) {
      p.reject('invalid reply');
      return;
    }
    (m.ok === true ? p.resolve : p.reject)(value);
  };

  const onEvent = (m) => {
    const set = listeners.get(m.event);
    if (!set || set.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(m.payload);
    } catch (e) {
      return;
    }
    for (const handler of Array.from(set)) {
      try { handler(payload); } catch (e) { later(e); }
    }
  };

  const deliver = (batch) => {
    const items = JSON.parse(batch);
    for (const m of items) {
      if (m.kind === 'reply') onReply(m);
      else if (m.kind === 'event') onEvent(m);
    }
  };

  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== 'function') return Promise.reject('handler is not a function');
    const entry = (payload) => handler(payload);
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    set.add(entry);
    return Promise.resolve(() => {
      const s = listeners.get(name);
      if (s) s.delete(entry);
    });
  };

  // Window actions answer too, but callers may ignore them: a refusal must not surface as an
  // unhandled rejection.
  const windowAction = (op) => {
    const p = request({ kind: 'window', op });
    p.catch(() => {});
    return p;
  };

  const api = Object.freeze({
    invoke: (cmd, args) => request({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args }),
    listen,
    window: Object.freeze({
      minimize: () => windowAction('minimize'),
      toggleMaximize: () => windowAction('toggleMaximize'),
      close: () => windowAction('close'),
      startDragging: () => windowAction('startDragging'),
      isMaximized: () => request({ kind: 'window', op: 'isMaximized' }),
    }),
    ready: () => { try { post({ kind: 'ready' }); } catch (e) { later(e); } },
  });

  Object.defineProperty(window, '__ORVANTA_DELIVER__', { value: deliver, writable: false, configurable: false });
  Object.defineProperty(window, '__ORVANTA__', { value: api, writable: false, configurable: false, enumerable: true });
})();
)js";

}  // namespace

// The view refers to a string literal with static storage, so it stays valid for the whole run of
// the program.
std::string_view bridge_script() { return kScript; }

}  // namespace orv::platform
