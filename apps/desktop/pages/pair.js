// Start page: sign in through the panel, or pair by the code the panel shows.
"use strict";

if (!window.didoDoruvir && window.velkarin) {
  window.didoDoruvir = {
    info: () => window.velkarin.invoke("info"),
    pair: (payload) => window.velkarin.invoke("pair", { payload }),
    startLogin: () => window.velkarin.invoke("start_login"),
  };
}

const bridge = () => window.didoDoruvir;
const byId = (id) => document.getElementById(id);
const errorText = (failure) => (failure && failure.message ? failure.message : String(failure));

async function fillFromInfo() {
  if (!bridge()) return;
  try {
    const info = await bridge().info();
    if (info.hostname) byId("name").value = info.hostname;
    if (info.panelUrl) byId("panel-url").value = info.panelUrl;
  } catch (failure) {
    byId("pair-error").textContent = errorText(failure);
  }
}

byId("login").addEventListener("click", async () => {
  const button = byId("login");
  const error = byId("login-error");
  error.textContent = "";
  button.disabled = true;
  try {
    const result = bridge() ? await bridge().startLogin() : { ok: false, error: null };
    if (!result.ok) error.textContent = result.error || "Giriş sayfası açılamadı.";
  } catch (failure) {
    error.textContent = errorText(failure);
  } finally {
    button.disabled = false;
  }
});

byId("pair-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const button = byId("pair");
  const error = byId("pair-error");
  error.textContent = "";
  button.disabled = true;
  try {
    const payload = {
      panelUrl: byId("panel-url").value.trim(),
      code: byId("code").value.trim(),
      name: byId("name").value.trim(),
    };
    const result = bridge() ? await bridge().pair(payload) : { ok: false, error: null };
    if (!result.ok && result.error) error.textContent = result.error;
  } catch (failure) {
    error.textContent = errorText(failure);
  } finally {
    button.disabled = false;
  }
});

fillFromInfo();
