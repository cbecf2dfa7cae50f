// Bots page: installs Chromium for bots (#… anything) or records a bot (#kaydet). It talks to its
// host through window.didoDoruvir; without one it installs its own, which explains where the work
// is done and closes back to the panel.
"use strict";

if (!window.didoDoruvir) {
  window.didoDoruvir = {
    onBotLine: () => {},
    chromiumStatus: async () => ({ browsersPath: "ms-playwright", installed: false }),
    installChromium: async () => ({
      ok: false,
      error: "Chromium kurulumu başsız/düğüm CLI üzerinden (`npx playwright install chromium`) yapılır.",
    }),
    record: async () => ({
      ok: false,
      error: "Canlı bot kaydı masaüstü düğümü (`velkarin-node`) üzerinden çalıştırılır.",
    }),
    closeBots: () => (window.velkarin ? window.velkarin.invoke("show_panel") : undefined),
  };
}

const host = window.didoDoruvir;
const byId = (id) => document.getElementById(id);
const errorText = (failure) => (failure && failure.message ? failure.message : String(failure));
const LOG_LINES = 40;

const recording = window.location.hash === "#kaydet";
byId("install").hidden = recording;
byId("record").hidden = !recording;
const log = byId(recording ? "record-log" : "install-log");
const lines = [];
host.onBotLine((line) => {
  lines.push(String(line));
  if (lines.length > LOG_LINES) lines.splice(0, lines.length - LOG_LINES);
  log.textContent = lines.join("\n");
});
const note = (line) => {
  lines.push(line);
  if (lines.length > LOG_LINES) lines.splice(0, lines.length - LOG_LINES);
  log.textContent = lines.join("\n");
};

const installButton = byId("install-button");
const closeButton = byId("install-close");

async function showStatus() {
  try {
    const status = await host.chromiumStatus();
    byId("browsers-path").textContent = status.browsersPath;
    if (status.installed) {
      installButton.disabled = true;
      installButton.textContent = "Kurulu";
      closeButton.textContent = "Kapat";
    }
  } catch (failure) {
    byId("install-error").textContent = errorText(failure);
  }
}

installButton.addEventListener("click", async () => {
  const error = byId("install-error");
  const progress = byId("install-progress");
  error.textContent = "";
  installButton.disabled = true;
  closeButton.disabled = true;
  progress.hidden = false;
  try {
    const result = await host.installChromium();
    if (result.ok) {
      installButton.textContent = "Kuruldu";
      closeButton.textContent = "Kapat";
      note("Chromium hazır. Bu bilgisayar artık bot çalıştırabilir.");
    } else {
      error.textContent = result.error || "";
      installButton.disabled = false;
    }
  } catch (failure) {
    error.textContent = errorText(failure);
    installButton.disabled = false;
  } finally {
    progress.hidden = true;
    closeButton.disabled = false;
  }
});

closeButton.addEventListener("click", () => host.closeBots());
byId("record-close").addEventListener("click", () => host.closeBots());

byId("record-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const error = byId("record-error");
  const notice = byId("record-notice");
  error.textContent = "";
  notice.textContent = "";
  try {
    const result = await host.record({ url: byId("record-url").value.trim(), name: byId("record-name").value.trim() });
    if (result.ok) {
      const inputs = result.inputs ? `, ${result.inputs} girdi` : "";
      const secrets = result.secrets ? `, ${result.secrets} şifre alanı` : "";
      notice.textContent = `${result.name} panele yüklendi (${result.steps} adım${inputs}${secrets}). Panelde açılıyor…`;
    } else {
      error.textContent = result.error || "";
    }
  } catch (failure) {
    error.textContent = errorText(failure);
  }
});

if (!recording) showStatus();
