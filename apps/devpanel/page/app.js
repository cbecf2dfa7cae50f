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

// Ready-made requests, one for each message type the node acts on. `answer` says what the node
// sends back: the page shows it beside the send button, so that a message that gets no answer
// (a `config`, a `term_in`, an unknown type, an invalid message) is not mistaken for a lost one.
const TEMPLATES = {
  ping: { answer: "pong", make: () => ({ t: "ping" }) },
  config: { answer: "yanıt beklenmez (bir durum satırı ve gerekirse term_caps)", make: () => ({ t: "config", level: "approve", hardFloor: true }) },
  run: {
    answer: "run_event akışı, bir exit ya da error ile biter",
    make: (id) => ({
      t: "run", id,
      body: { runId: id, agentId: "deneme", cli: "claude", prompt: "Merhaba, bu bir deneme turu.", model: "sonnet", conversationId: null, timeoutSec: 120 },
    }),
  },
  run_cancel: { answer: "çalışan tur için tek bir error (tur iptal edildi)", make: () => ({ t: "run_cancel", id: "tur-kimligi" }) },
  list_dir: { answer: "result", make: (id) => ({ t: "call", id, action: "list_dir", params: { path: "." } }) },
  read_file: { answer: "result", make: (id) => ({ t: "call", id, action: "read_file", params: { path: "notlar.txt", maxBytes: 4096 } }) },
  write_file: { answer: "result (seviye auto değilse onay ister)", make: (id) => ({ t: "call", id, action: "write_file", params: { path: "notlar.txt", content: "merhaba\n", overwrite: true } }) },
  run_command: { answer: "result", make: (id) => ({ t: "call", id, action: "run_command", params: { command: "echo merhaba", timeoutSec: 10 } }) },
  open_url: { answer: "result", make: (id) => ({ t: "call", id, action: "open_url", params: { url: "https://example.com" } }) },
  screenshot: { answer: "result", make: (id) => ({ t: "call", id, action: "screenshot", params: {} }) },
  desktop_act: { answer: "result", make: (id) => ({ t: "call", id, action: "desktop_act", params: { type: "move", x: 100, y: 100 } }) },
  browser_read: { answer: "result", make: (id) => ({ t: "call", id, action: "browser_read", params: {} }) },
  mirror_vaults: { answer: "result", make: (id) => ({ t: "mirror", id, op: "mirror_vaults" }) },
  mirror_list: { answer: "result", make: (id) => ({ t: "mirror", id, op: "mirror_list", root: "/kasa/yolu" }) },
  keys_list: { answer: "result", make: (id) => ({ t: "keys", id, op: "keys_list" }) },
  verify: {
    answer: "result",
    make: (id) => ({
      t: "verify", id, agentId: "deneme",
      steps: [{ id: "test", label: "Testler", run: "echo tamam", kind: "test" }],
    }),
  },
  bot_run: {
    answer: "bot_event akışı, tek bir exit ile biter",
    make: () => ({
      t: "bot_run", runId: "bot-" + Date.now(), botId: "deneme-botu",
      manifest: { name: "deneme-botu", version: "1.0.0", sites: [] },
      files: { "index.ts": "export default async function run() { return { ok: true }; }\n" },
      input: {}, secrets: {}, timeoutSec: 60,
    }),
  },
  bot_cancel: { answer: "çalışan bot için exit", make: () => ({ t: "bot_cancel", runId: "bot-kimligi" }) },
  term_open: { answer: "term_opened ya da term_exit", make: () => ({ t: "term_open", id: "kabuk-1", cols: 100, rows: 30 }) },
  term_in: { answer: "yanıt beklenmez; çıktı term_out olarak gelir", make: () => ({ t: "term_in", id: "kabuk-1", data: "echo merhaba\r" }) },
  term_resize: { answer: "yanıt beklenmez", make: () => ({ t: "term_resize", id: "kabuk-1", cols: 120, rows: 40 }) },
  term_close: { answer: "term_exit", make: () => ({ t: "term_close", id: "kabuk-1" }) },
  term_dirs: { answer: "result", make: () => ({ t: "term_dirs", id: "dirs-" + Date.now() }) },
};

// What the node answers to `message`, as far as the page can tell before sending it.
function expectedAnswer(message) {
  if (message === null || typeof message !== "object" || Array.isArray(message)) return "yanıt yok: ileti bir JSON nesnesi değil, düğüm yok sayar";
  const type = message.t;
  if (typeof type !== "string") return "yanıt yok: t alanı yok, düğüm yok sayar";
  if (type === "call") return "result";
  if (type === "welcome") return "yanıt beklenmez";
  for (const [name, entry] of Object.entries(TEMPLATES)) {
    if (name === type || entry.make("x").t === type) return entry.answer;
  }
  return "yanıt yok: bilinmeyen ileti türü, düğüm yok sayar";
}

function template(name) {
  const entry = TEMPLATES[name];
  return entry ? entry.make("istek-" + Date.now()) : null;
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
    result.textContent = "gönderildi · beklenen: " + expectedAnswer(message);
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
