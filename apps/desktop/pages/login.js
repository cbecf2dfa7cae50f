// Sign-in page: the pasted link goes to the shell, which opens it only for the paired panel.
"use strict";

if (!window.didoDoruvir && window.velkarin) {
  window.didoDoruvir = {
    openLogin: (link) => window.velkarin.invoke("open_login", { link }),
  };
}

document.getElementById("login-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const error = document.getElementById("login-error");
  error.textContent = "";
  try {
    const bridge = window.didoDoruvir;
    const link = document.getElementById("link").value.trim();
    const result = bridge ? await bridge.openLogin(link) : { ok: false, error: null };
    if (!result.ok && result.error) error.textContent = result.error;
  } catch (failure) {
    error.textContent = failure && failure.message ? failure.message : String(failure);
  }
});
