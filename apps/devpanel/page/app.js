// The devpanel page: lists devices, sends a JSON message to one, and shows the traffic live.
// It talks only to the control surface of the devpanel that served it; the control token comes
// from the address fragment (#token=…), which the browser never sends anywhere.
"use strict";

const MAX_ROWS = 500;          // traffic rows kept on the page
const MAX_SHOWN_CHARS = 20000; // longer messages are cut on screen
const POLL_MS = 25000;         // how long one events request may wait for news

const token = new URLSearchParams(location.hash.slice(1)).get("token") || "";
const state = { devices: [], selected: "", next: 0 };

const $ = (id) => document.getElementById(id);

async function api(method, path, body) {
  const init = { method, headers: { "x-devpanel-token": token } };
  if (body !== undefined) {
    init.headers["content-type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  const data = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(data.error || "HTTP " + response.status);
  return data;
}

function setStatus(text, isError) {
  const status = $("status");
  status.textContent = text;
  status.classList.toggle("error", Boolean(isError));
}

function pretty(value) {
  const text = JSON.stringify(value, null, 2);
  if (text.length <= MAX_SHOWN_CHARS) return text;
  return text.slice(0, MAX_SHOWN_CHARS) + "\n… (" + text.length + " karakter, kısaltıldı)";
}

function renderDevices() {
  const list = $("device-list");
  const select = $("device-select");
  list.replaceChildren();
  select.replaceChildren();
  $("no-devices").hidden = state.devices.length > 0;
  if (!state.selected && state.devices.length > 0) state.selected = state.devices[0].deviceId;
  for (const device of state.devices) {
    const item = document.createElement("li");
    const dot = document.createElement("span");
    dot.className = "dot" + (device.connected ? " on" : "");
    item.append(dot, device.deviceId + (device.name ? " · " + device.name : ""));
    const level = device.level === null ? "seviye yok" : device.level + (device.hardFloor === false ? " · sert sınır kapalı" : "");
    const meta = document.createElement("div");
    meta.className = "muted";
    meta.textContent = level + " · " + device.connections + " bağlantı";
    item.append(meta);
    item.classList.toggle("selected", device.deviceId === state.selected);
    item.addEventListener("click", () => {
      state.selected = device.deviceId;
      renderDevices();
    });
    list.append(item);

    const option = document.createElement("option");
    option.value = device.deviceId;
    option.textContent = device.deviceId + (device.connected ? "" : " (bağlı değil)");
    option.selected = device.deviceId === state.selected;
    select.append(option);
  }
  for (const row of $("events").children) applyFilter(row);
  const current = state.devices.find((d) => d.deviceId === state.selected);
  const hello = $("hello");
  hello.hidden = !(current && current.hello);
  hello.textContent = current && current.hello ? pretty(current.hello) : "";
}

async function refreshDevices() {
  try {
    state.devices = (await api("GET", "/control/devices")).devices;
    renderDevices();
  } catch (error) {
    setStatus(error.message, true);
  }
}

const ARROWS = { in: "← cihazdan", out: "→ cihaza" };
const STATE_TEXTS = {
  connected: "bağlandı",
  disconnected: "bağlantı kapandı",
  paired: "eşleşti",
  registered: "kaydedildi",
};

function eventRow(event) {
  const item = document.createElement("li");
  const isMessage = event.kind === "in" || event.kind === "out";
  item.className = isMessage ? event.kind : "state";
  item.dataset.deviceId = event.deviceId;
  const meta = document.createElement("div");
  meta.className = "meta";
  const arrow = document.createElement("span");
  arrow.className = "arrow";
  arrow.textContent = isMessage ? ARROWS[event.kind] : STATE_TEXTS[event.kind] || event.kind;
  let summary = " · " + event.deviceId + " · " + event.at.slice(11, 23);
  if (isMessage && event.message && typeof event.message === "object" && event.message.t) {
    summary += " · " + event.message.t;
  }
  if (event.kind === "disconnected") summary += " · kod " + event.code + (event.reason ? " · " + event.reason : "");
  meta.append(arrow, summary);
  item.append(meta);
  if (isMessage) {
    const body = document.createElement("pre");
    body.className = "json";
    body.textContent = event.message !== undefined
      ? pretty(event.message)
      : event.preview + "\n… (" + event.bytes + " bayt, kısaltıldı)";
    item.append(body);
  }
  applyFilter(item);
  return item;
}

function applyFilter(item) {
  const only = $("only-selected").checked;
  item.hidden = only && item.dataset.deviceId !== state.selected;
}

async function pollEvents() {
  for (;;) {
    try {
      const data = await api("GET", "/control/events?after=" + state.next + "&timeoutMs=" + POLL_MS);
      setStatus("bağlı");
      state.next = data.next;
      const list = $("events");
      let devicesChanged = false;
      for (const event of data.events) {
        list.prepend(eventRow(event));
        if (event.kind !== "out" && (event.kind !== "in" || (event.message && event.message.t === "hello"))) {
          devicesChanged = true;
        }
      }
      while (list.children.length > MAX_ROWS) list.lastElementChild.remove();
      if (devicesChanged) await refreshDevices();
    } catch (error) {
      setStatus("devpanel'e ulaşılamıyor: " + error.message, true);
      await new Promise((resolve) => setTimeout(resolve, 2000));
    }
  }
}

function template(name) {
  const id = "istek-" + Date.now();
  switch (name) {
    case "ping": return { t: "ping" };
    case "config": return { t: "config", level: "approve", hardFloor: true };
    case "list_dir": return { t: "call", id, action: "list_dir", params: { path: "." } };
    case "read_file": return { t: "call", id, action: "read_file", params: { path: ".bashrc", maxBytes: 4096 } };
    case "term_dirs": return { t: "term_dirs", id: "dirs-" + Date.now() };
    default: return null;
  }
}

async function send() {
  const result = $("send-result");
  let message;
  try {
    message = JSON.parse($("message").value);
  } catch (error) {
    result.textContent = "JSON değil: " + error.message;
    return;
  }
  try {
    await api("POST", "/control/send", { deviceId: $("device-select").value, message });
    result.textContent = "gönderildi";
  } catch (error) {
    result.textContent = error.message;
  }
}

function start() {
  if (!token) {
    $("no-token").hidden = false;
    setStatus("denetim anahtarı yok", true);
    return;
  }
  $("send").addEventListener("click", send);
  $("device-select").addEventListener("change", (e) => {
    state.selected = e.target.value;
    renderDevices();
  });
  $("template").addEventListener("change", (e) => {
    const message = template(e.target.value);
    if (message) $("message").value = JSON.stringify(message, null, 2);
  });
  $("only-selected").addEventListener("change", () => {
    for (const item of $("events").children) applyFilter(item);
  });
  $("clear").addEventListener("click", () => $("events").replaceChildren());
  refreshDevices();
  pollEvents();
}

start();
