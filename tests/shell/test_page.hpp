/*
 * Holds the two pages that the shell's real-window tests serve, each as an HTML entry string and a
 * module script string. The test page first checks that the bridge object exists and is frozen. It
 * then runs invokes whose replies, failures and ordered events the shell side controls through t_
 * commands, and posts malformed messages straight to the message handler. It also tries fetches,
 * local storage, a pop-up, an iframe and a top-level navigation, and finally reports through
 * t_report and closes the window. The drag page has the shell move and resize the window with real
 * input and records the resize events it receives.
 */
#pragma once
// The page of the shell's window test: an entry document and a module script loaded in CORS mode
// (as Vite emits it), which walks through the bridge and reports what it saw.

namespace orv::platform::test {

// The anchor is a fixed box at 100,100 sized 300 by 150, so its centre is 250,175, the point the
// script has t_xdo click. target=_blank makes that click a new-window request.
inline constexpr const char* kTestIndexHtml = R"html(<!doctype html>
<html lang="zh-CN">
<head><meta charset="UTF-8"><title>Orvanta</title>
<script type="module" crossorigin src="/assets/test.js"></script></head>
<body><div id="root"></div>
<a id="blank" href="http://127.0.0.1:1420/" target="_blank"
   style="position:fixed;left:100px;top:100px;width:300px;height:150px;display:block;background:#ccc">new window</a>
</body>
</html>
)html";

// Runs as a module with top-level await. settle turns each promise into {ok, v} or {ok, e}, so a
// rejection is recorded instead of stopping the script. The second order listener is removed at
// once, so droppedSeen should be 0. After the junk posts, one more echo shows the bridge still
// answers. t_wait_refusals is called with navigation counts 0, 1 and 2 as the clicked pop-up, the
// iframe and the top-level navigation follow one another.
inline constexpr const char* kTestScript = R"js(
const o = window.__ORVANTA__;
const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
const r = {};
r.hasBridge = typeof o === 'object' && typeof o.invoke === 'function';
r.frozen = Object.isFrozen(o) && Object.isFrozen(o.window);

const order = [];
await o.listen('order', (p) => order.push(p.n));
const dropped = [];
const unlisten = await o.listen('order', (p) => dropped.push(p.n));
unlisten();

r.echo = await settle(o.invoke('t_echo', { text: '中文 "quoted" </script>', n: 1.5, list: [1, null, true] }));
r.forbidden = await settle(o.invoke('t_forbidden', {}));
r.unknown = await settle(o.invoke('t_unknown'));
r.failObject = await settle(o.invoke('t_fail_object', {}));
r.failText = await settle(o.invoke('t_fail_text', {}));
r.orderReply = await settle(o.invoke('t_order', {}));
r.orderSeen = order.slice();
r.droppedSeen = dropped.length;
r.maximized = await settle(o.window.isMaximized());
r.minimize = await settle(o.window.minimize());

const channel = window.webkit.messageHandlers.orvanta;
for (const junk of ['not json', 42, { kind: 'invoke', id: 1, cmd: 't_echo' }, '{"kind":"invoke","id":"x","cmd":"t_echo"}',
                    '['.repeat(100000), '{"kind":"window","id":5,"op":"close","extra":' + '['.repeat(500) + ']'.repeat(500) + '}']) {
  channel.postMessage(junk);
}
r.afterJunk = await settle(o.invoke('t_echo', { after: true }));

r.fetchMissing = await fetch('/missing.js').then((x) => x.status, () => 'error');
r.fetchType = await fetch('/assets/test.js').then((x) => x.headers.get('content-type'), () => 'error');
localStorage.setItem('k', 'v');
r.storage = localStorage.getItem('k');

// Without a user gesture WebKit blocks pop-ups itself; a real click reaches the shell's policy.
r.opened = window.open('http://127.0.0.1:1420/') === null;
await o.invoke('t_xdo', { args: ['mousemove', '--window', '{xid}', '250', '175', 'click', '1'] });
r.waitWindow = await settle(o.invoke('t_wait_refusals', { navigation: 0, newWindow: 1 }));
const frame = document.createElement('iframe');
frame.src = 'http://127.0.0.1:1420/';
document.body.appendChild(frame);
r.waitFrame = await settle(o.invoke('t_wait_refusals', { navigation: 1, newWindow: 1 }));
location.href = 'http://127.0.0.1:1420/';
r.waitTop = await settle(o.invoke('t_wait_refusals', { navigation: 2, newWindow: 1 }));
r.href = location.href;

o.ready();
await o.invoke('t_report', r);
o.window.close();
)js";

}  // namespace orv::platform::test

namespace orv::platform::test {

// A page with a title bar that starts a window move on a press, for resizing and dragging the
// window with real pointer input.
inline constexpr const char* kDragIndexHtml = R"html(<!doctype html>
<html lang="zh-CN">
<head><meta charset="UTF-8"><title>Orvanta</title>
<style>html,body{margin:0;height:100%}#bar{height:40px;background:#ddd}</style>
<script type="module" crossorigin src="/assets/test.js"></script></head>
<body><div id="bar">Orvanta</div></body>
</html>
)html";

// A press with the primary button on the 40-pixel bar starts a window move, then tells the shell
// through t_drag_started. resizedAtReply counts the window-resized events already received when
// t_resize replied. fits() compares the page's inner size with the size that reply returned.
inline constexpr const char* kDragScript = R"js(
const o = window.__ORVANTA__;
const r = {};
const resized = [];
await o.listen('window-resized', (p) => resized.push(p));
document.getElementById('bar').addEventListener('mousedown', (e) => {
  if (e.button === 0) o.window.startDragging().then(() => o.invoke('t_drag_started', {}));
});
r.before = [window.innerWidth, window.innerHeight];

r.drag = await o.invoke('t_drag', {});

r.resize = await o.invoke('t_resize', {});
r.resizedAtReply = resized.length;
// The page learns its new size a little after the window has it.
const fits = () => window.innerWidth === r.resize[0] && window.innerHeight === r.resize[1];
if (!fits()) {
  await new Promise((done) => window.addEventListener('resize', function f() {
    if (fits()) { window.removeEventListener('resize', f); done(); }
  }));
}
r.after = [window.innerWidth, window.innerHeight];
r.resized = resized.slice();
await o.invoke('t_report', r);
o.window.close();
)js";

}  // namespace orv::platform::test
