// The window shell's event interface, put into a window's pages by the shell before their own
// scripts run: window.__VELKARIN__.event.listen(name, handler) subscribes; the shell delivers an
// event by calling window.__velkarinEmit(name, payload), and each handler receives
// { event: name, payload }. listen returns a function that ends the subscription.
"use strict";

(() => {
  if (window.__VELKARIN__ && window.__VELKARIN__.event) return;
  const handlers = new Map();

  function listen(name, handler) {
    if (typeof handler !== "function") throw new TypeError("handler must be a function");
    const list = handlers.get(name) ?? [];
    list.push(handler);
    handlers.set(name, list);
    return () => {
      const current = handlers.get(name) ?? [];
      handlers.set(name, current.filter((h) => h !== handler));
    };
  }

  function emit(name, payload) {
    for (const handler of handlers.get(name) ?? []) {
      try {
        handler({ event: name, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const api = window.__VELKARIN__ ?? {};
  api.event = Object.freeze({ listen });
  window.__VELKARIN__ = api;
  Object.defineProperty(window, "__velkarinEmit", { value: emit });
})();
