// The cursor overlay: shows which agent acts and what it does at the point of its last action.
// Payloads arrive as "cursor-update" events from the shell, or through
// window.__velkarinCursorUpdate(payload).
"use strict";

(() => {
  const LABELS = Object.freeze({
    move: "konumlanıyor",
    click: "tıklıyor",
    double_click: "çift tıklıyor",
    right_click: "sağ tıklıyor",
    type: "yazıyor",
    key: "tuş gönderiyor",
    scroll: "kaydırıyor",
    cursor_show: "etkin",
    idle: "hazır",
  });
  const PULSING = new Set(["click", "double_click", "right_click"]);

  const root = document.documentElement;
  const agentEl = document.getElementById("agent");
  const actionEl = document.getElementById("action");
  const pulseEl = document.getElementById("pulse");

  const trimmedText = (value) => (typeof value === "string" && value.trim() !== "" ? value.trim() : null);

  function pulse() {
    pulseEl.classList.remove("run");
    void pulseEl.offsetWidth; // a new click restarts the animation from its beginning
    pulseEl.classList.add("run");
  }

  function apply(payload) {
    if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return;
    const agent = trimmedText(payload.agentId) ?? "ajan";
    const action = typeof payload.action === "string" && payload.action !== "" ? payload.action : "move";
    const standard = Object.prototype.hasOwnProperty.call(LABELS, action) ? LABELS[action] : null;
    agentEl.textContent = agent.startsWith("@") ? agent : "@" + agent;
    actionEl.textContent = trimmedText(payload.label) ?? standard ?? action;
    root.dataset.action = action;
    if (PULSING.has(action)) pulse();
  }

  window.__velkarinCursorUpdate = apply;

  const events = window.__VELKARIN__ && window.__VELKARIN__.event;
  if (events && typeof events.listen === "function") {
    events.listen("cursor-update", (event) => apply(event && event.payload));
  }
})();
